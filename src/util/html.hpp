#pragma once
// The pieces every HTML report is made of: escaping of text that comes from
// the evidence, and the inert document around a report's body.
#include <string>
#include <string_view>

namespace morra::util {

// The text with &, <, >, " and ' written as character references; safe in
// element content and in quoted attribute values.
std::string htmlEscape(std::string_view text);

// A value from an input file for an HTML report: first made safe for display
// as in the text report (displaySafe: controls, bidirectional controls and
// invalid bytes in escape form), then the line and paragraph separators and
// the invisible direction marks in the same \uNNNN form, then escaped.
std::string htmlText(std::string_view text);

// Small pieces of markup the reports share. Labels and words are this
// program's own markup-free texts; values go through htmlText.
// A status in words, coloured: <span class="status pass">words</span>.
std::string htmlStatus(bool good, std::string_view words);
// One row of a table of facts; valueMarkup is markup already.
std::string htmlFact(std::string_view label, std::string_view valueMarkup);
// A value from the evidence in a code element.
std::string htmlCode(std::string_view text);
// A digest in full, in a code element that may wrap anywhere.
std::string htmlDigest(std::string_view hex);

// What the footer of a report says about its making.
struct HtmlFooter {
  std::string commandLine;  // as the user could type it again
  std::string version;      // "morra-verify 0.5.5"
  std::string verifiedAt;   // RFC 3339, UTC
};

// A whole HTML5 document: lang is "en" or "nl" (and picks the footer's
// words), title and body are markup already escaped. The document loads
// nothing: a Content-Security-Policy allows only its own inline style and
// data: images, and it holds no script.
std::string htmlDocument(std::string_view lang, std::string_view title, std::string_view body,
                         const HtmlFooter& footer);
// The same document in two parts around the body, for a report written as
// it goes: htmlDocument is htmlDocumentHead, the body and htmlDocumentTail.
std::string htmlDocumentHead(std::string_view lang, std::string_view title);
std::string htmlDocumentTail(std::string_view lang, const HtmlFooter& footer);

}  // namespace morra::util
