#pragma once
// Parsing an untrusted XML document (a trusted list) with libxml2 in its
// safe form: the size is bounded before parsing, the element depth while
// parsing, the network is never used, no DTD is loaded and no entity is
// substituted, and a document that declares a document type at all is
// refused the moment the parser meets the declaration (so neither "billion
// laughs" nor an external entity ever expands). Includes xml_handles.hpp:
// for .cpp files only.
#include <cstddef>
#include <string_view>

#include "trust/xml_handles.hpp"
#include "util/error.hpp"

namespace morra::trust {

// The largest trusted list read. National lists reach several MB (Germany's
// is over 4 MiB, the LOTL about 0.5 MiB); eight times the largest leaves
// room for growth while a hostile 100 MB file is refused before it is read.
inline constexpr std::size_t kMaxListBytes = 32u << 20;
// The deepest element nesting accepted. A trusted list nests about a dozen
// levels (TrustServiceStatusList > ... > ServiceHistoryInstance > ... >
// extensions); libxml2's own default (256) would already stop a hostile
// document, this stops it earlier and with our words.
inline constexpr int kMaxListDepth = 64;

// The parsed document, owning its tree. Errors: "larger than N bytes",
// "has a DTD (a document type declaration is refused)", "nested deeper than
// N elements", "not well-formed XML: <libxml2's message> (line L)".
Result<XmlDocPtr> parseSafeXml(std::string_view bytes);

}  // namespace morra::trust
