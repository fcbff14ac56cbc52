#pragma once
// The rules a zip's member names must meet so that every common extractor
// (bsdtar, unzip, 7z, Python's zipfile; on Linux, Windows and macOS) writes
// each member to a file of its own, at the path its name says, and no two
// members to one file.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morra::util {

// Readers take "\\" for "/" in names written on Windows (libarchive in
// every name): both separate folders, and a name that ends in either is a
// folder's.
inline bool isFolderSeparator(char c) { return c == '/' || c == '\\'; }
inline bool isFolderName(std::string_view name) { return !name.empty() && isFolderSeparator(name.back()); }

// A member's stored name and whether its UTF-8 flag (bit 11 of the general
// purpose flags) is set.
struct NamedMember {
  std::string_view name;
  bool utf8Flag = false;
};

// The first name rule the members break, as a message that names the member
// and the rule; none when they break none. A name on its own must:
// - hold no NUL byte, and be valid UTF-8 when it is flagged so;
// - read as a relative path with "/" and "\" alike as folder separators: no
//   leading separator, no drive letter ("C:"), and no component that is
//   empty, ".", "..", or of dots and spaces only (which Windows strips to
//   nothing); one trailing separator marks a folder.
// No two members may name one file, or a file and a folder below it, once
// an extractor has read their names: with "\" read as "/" and a trailing
// separator dropped, in Unicode normal form C, with letter case folded,
// with every component's trailing dots and spaces stripped, and with a name
// that lacks the UTF-8 flag read as CP437 as well as byte for byte. Each
// reading adds to the ones before it; a clash is reported under the first
// reading that shows it.
std::optional<std::string> memberNamesFault(std::span<const NamedMember> members);

// The text of bytes read as code page 437, as UTF-8: how Python's zipfile
// reads a name without the UTF-8 flag.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace morra::util
