/*
 * Builds HTML reports by joining strings. Raw values enter through htmlText, which rewrites hidden
 * characters and then escapes markup; htmlCode and htmlDigest call it themselves, while htmlStatus
 * and htmlFact insert their arguments as they are. The document head opens html and body and
 * embeds the style sheet, and the tail adds the footer and closes both, so a report written in
 * parts needs head, body and tail in that order.
 */
#include "util/html.hpp"

#include "util/quote.hpp"

namespace morra::util {
namespace {

// Characters that displaySafe keeps but that can break or reorder a line as
// a reader sees it: U+2028, U+2029 (line and paragraph separators), U+200E,
// U+200F (direction marks) and U+061C (Arabic letter mark). In UTF-8, with
// their escape forms.
struct Hidden {
  // The UTF-8 sequence to find: two bytes for U+061C, three for the others.
  std::string_view bytes;
  // The replacement is plain ASCII with a literal backslash and holds no character that htmlEscape
  // changes.
  std::string_view shown;
};
constexpr Hidden kHidden[] = {
    {"\xe2\x80\xa8", "\\u2028"}, {"\xe2\x80\xa9", "\\u2029"}, {"\xe2\x80\x8e", "\\u200e"},
    {"\xe2\x80\x8f", "\\u200f"}, {"\xd8\x9c", "\\u061c"},
};

// Goes into the style element unescaped, so it must never contain a closing style tag. The class
// names are shared with the markup below: pass, fail and status with htmlStatus, digest with
// htmlDigest. The fonts are looked up on the reader's system, because the document's policy blocks
// loading any. In the print rules, print-color-adjust keeps the coloured backgrounds that browsers
// may otherwise drop on paper.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light; }
body { font: 11pt/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #111; margin: 2em auto; max-width: 60em; padding: 0 1em; }
h1 { font-size: 1.5em; margin: 0 0 .4em; }
h2 { font-size: 1.2em; margin: 1.4em 0 .4em; border-bottom: 1px solid #bbb; }
h3 { font-size: 1.05em; margin: 1em 0 .3em; }
code, .mono { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: .92em; }
.digest { word-break: break-all; }
.banner { border: 3px solid; border-radius: 6px; padding: .7em 1em; margin: 1em 0; font-weight: bold; font-size: 1.15em; }
.banner p { margin: .2em 0; }
.banner .detail { font-weight: normal; font-size: .85em; }
.pass { color: #0b5d1e; border-color: #0b5d1e; background: #e6f4ea; }
.fail { color: #8a1111; border-color: #8a1111; background: #fbe9e9; }
.status { display: inline-block; font-weight: bold; padding: 0 .4em; border: 1px solid; border-radius: 3px; }
table { border-collapse: collapse; margin: .4em 0; width: 100%; }
th, td { text-align: left; vertical-align: top; padding: .2em .5em; border-bottom: 1px solid #ddd; }
th { background: #f2f2f2; }
table.facts th { width: 14em; background: none; font-weight: normal; color: #444; }
.proves { border-left: 4px solid #888; padding: .3em .8em; background: #f6f6f6; margin: .6em 0; }
.warn { font-weight: bold; color: #8a4b00; }
.errors li { color: #8a1111; }
.diff { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: .9em; border: 1px solid #ccc; margin: .4em 0; }
.diff div { white-space: pre-wrap; word-break: break-word; padding: 0 .4em; }
.diff .add { background: #e6f4ea; color: #0b5d1e; }
.diff .del { background: #fbe9e9; color: #8a1111; text-decoration: line-through; text-decoration-thickness: 1px; }
.diff .sign { display: inline-block; width: 1.4em; font-weight: bold; text-decoration: none; }
figure.capture-image { margin: .6em 0; }
figure.capture-image img { display: block; max-width: 100%; height: auto; border: 1px solid #ccc; }
figure.capture-image figcaption { font-size: .85em; color: #444; margin-top: .2em; }
svg { width: 100%; height: auto; border: 1px solid #ddd; }
svg text { font: 11px "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
footer { margin-top: 2.5em; border-top: 1px solid #bbb; padding-top: .5em; font-size: .85em; color: #444; }
@page { size: A4; margin: 16mm 14mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; font-size: 10pt; }
  .pass, .fail, .diff .add, .diff .del, th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  section.exhibit { break-before: page; }
  h2, h3 { break-after: avoid; }
  table, .diff div, .banner, figure { break-inside: avoid; }
}
)";

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again. A second
// call would do that: "<" becomes "&lt;" and then "&amp;lt;", which the reader sees as "&lt;".
// Bytes of multi-byte characters pass through unchanged.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string htmlText(std::string_view text) {
  // displaySafe leaves valid UTF-8 only, so the byte sequences below can
  // only be the characters themselves.
  std::string safe = displaySafe(text);
  for (const Hidden& hidden : kHidden) {
    // The search resumes after the inserted text: a separator found at position 4 is replaced by
    // six characters, so the next search starts at 10. Each replacement changes the string's
    // length, which is why pos is found anew each time.
    for (std::size_t pos = safe.find(hidden.bytes); pos != std::string::npos;
         pos = safe.find(hidden.bytes, pos + hidden.shown.size())) {
      safe.replace(pos, hidden.bytes.size(), hidden.shown);
    }
  }
  // Escaping comes last, so that markup characters still present after the replacements become
  // references too.
  return htmlEscape(safe);
}

std::string htmlStatus(bool good, std::string_view words) {
  return std::string("<span class=\"status ") + (good ? "pass" : "fail") + "\">" + std::string(words) + "</span>";
}

// Neither argument is escaped here, so a raw value must go through htmlText or htmlCode first.
std::string htmlFact(std::string_view label, std::string_view valueMarkup) {
  return "<tr><th scope=\"row\">" + std::string(label) + "</th><td>" + std::string(valueMarkup) + "</td></tr>\n";
}

std::string htmlCode(std::string_view text) { return "<code>" + htmlText(text) + "</code>"; }

std::string htmlDigest(std::string_view hex) { return "<code class=\"digest\">" + htmlText(hex) + "</code>"; }

std::string htmlDocumentHead(std::string_view lang, std::string_view title) {
  std::string out;
  // The charset is declared before the title and body, so a browser decodes them, and the footer's
  // middle dot, as UTF-8.
  out += "<!DOCTYPE html>\n<html lang=\"" + std::string(lang) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
  // base-uri and form-action are listed separately because default-src does not cover them. The
  // inline style needs 'unsafe-inline' to apply at all.
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "img-src data:; base-uri 'none'; form-action 'none'\">\n";
  out += "<meta name=\"referrer\" content=\"no-referrer\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + std::string(title) + "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  return out;
}

std::string htmlDocumentTail(std::string_view lang, const HtmlFooter& footer) {
  // Only the exact value "nl" selects Dutch; any other value gets the English words. Pass the same
  // lang as to the head, or the footer's language will differ from the one the html element
  // declares.
  const bool dutch = lang == "nl";
  std::string out;
  out += "<footer>\n<p>";
  out += dutch ? "Gemaakt door " : "Made by ";
  out += "<code>" + htmlText(footer.version) + "</code>";
  out += dutch ? " · tijdstip van verificatie: " : " · time of verification: ";
  out += "<code>" + htmlText(footer.verifiedAt) + "</code></p>\n<p>";
  out += dutch ? "Opdracht: " : "Command: ";
  out += "<code>" + htmlText(footer.commandLine) + "</code></p>\n</footer>\n</body>\n</html>\n";
  return out;
}

std::string htmlDocument(std::string_view lang, std::string_view title, std::string_view body,
                         const HtmlFooter& footer) {
  std::string out = htmlDocumentHead(lang, title);
  out += body;
  out += htmlDocumentTail(lang, footer);
  return out;
}

}  // namespace morra::util
