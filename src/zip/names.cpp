/*
 * Finds the first reason why a set of zip member names could not each be extracted to a path of
 * its own, and words it as a message. Names are checked one by one, then compared byte for byte,
 * then under readings that each add a step to the one before. For a reading every name is reduced
 * to a key, and the sorted keys show two members with one key or a file that another member needs
 * as a folder. The weakest reading that shows a clash words the message, so the order of the steps
 * matters. Names without the UTF-8 flag get a second key last, from their CP437 text.
 */
#include "zip/names.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "util/quote.hpp"
#include "util/utf8.hpp"

namespace morra::util {
namespace {

// Code page 437's characters for the bytes 0x80 to 0xFF; the bytes below
// are ASCII.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool isAscii(std::string_view text) {
  // Where char is signed, a byte from 0x80 up is negative and would pass the comparison without
  // the cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The components of a name, split at "/" and "\"; the empty one after a
// trailing separator (a folder's) is left out, so "" gives one empty
// component.
std::vector<std::string_view> componentsOf(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The end of the name closes the last component as a separator would, so there is at least one
  // component and callers may use front().
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isFolderSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  // Only one trailing empty component goes: "a/" gives "a", while "a//" keeps an empty second
  // component, which nameFault refuses.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool isDriveLetter(std::string_view component) {
  // "C:x" counts as well as "C:", since Windows reads both as relative to a drive.
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// The fault of one name by itself.
std::optional<std::string> nameFault(const NamedMember& member) {
  const std::string_view name = member.name;
  if (name.find('\0') != std::string_view::npos) return "zip: NUL byte in member name " + quote(name);
  const std::string shown = displaySafe(name);
  if (member.utf8Flag && !isValidUtf8(name)) {
    return "zip: member name " + shown + " is flagged as UTF-8 but is not valid UTF-8";
  }
  const std::vector<std::string_view> parts = componentsOf(name);
  // "/" alone splits into two empty components and loses the second, so it is reported here as a
  // leading separator.
  if (parts.front().empty()) {
    if (name.empty()) return std::string("zip: a member has an empty name");
    return "zip: member name " + shown + " starts with a folder separator";
  }
  if (isDriveLetter(parts.front())) return "zip: member name " + shown + " starts with a drive letter";
  for (std::string_view part : parts) {
    // An empty component, "." and ".." would all pass the dots and spaces test below, so they are
    // told apart first to get their own messages.
    if (part.empty()) return "zip: member name " + shown + " has an empty path component";
    if (part == "." || part == "..") return "zip: member name " + shown + " has a \"" + std::string(part) + "\" path component";
    if (part.find_first_not_of(". ") == std::string_view::npos) {
      return "zip: member name " + shown + " has a path component of dots and spaces only";
    }
  }
  return std::nullopt;
}

// text mapped by utf8proc with options; text itself when it cannot be
// mapped (utf8proc refuses invalid UTF-8).
std::string utf8procMapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(options));
  // utf8proc_map allocates the result with malloc and leaves freeing it to the caller; the owner
  // is set before the length is tested so that every return frees it.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(out, &std::free);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

// The readings of a name, each adding to the ones before.
enum class Reading { Separators, Normalised, CaseFolded, TrimmedComponents, Cp437 };

// "a\b\" becomes "a/b". A folder "a/" and a file "a" therefore share a key, and clashOf has to go
// back to the stored name to see which is a folder.
std::string separatorsRead(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::string normalised(std::string key) {
  // ASCII text is already in normal form C. Otherwise "e" followed by U+0301 becomes the single
  // character U+00E9, so both spellings get one key.
  if (isAscii(key)) return key;
  return utf8procMapped(key, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string caseFolded(std::string key) {
  // utf8proc would return invalid UTF-8 unmapped, with its ASCII letters still in both cases. Such
  // names, possible only without the UTF-8 flag, have A to Z lowered and their other bytes kept.
  if (isAscii(key) || !isValidUtf8(key)) {
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return key;
  }
  // Full case folding can change the length: "ß" becomes "ss", so "Straße" and "STRASSE" both give
  // "strasse".
  return utf8procMapped(key, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

// "a. /b.." becomes "a/b", while the leading dot of ".x" stays. Only "/" is taken as a separator,
// so separatorsRead must have run before.
std::string componentsTrimmed(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '/') {
      std::string_view part = key.substr(start, i - start);
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
      out += part;
      if (i < key.size()) out += '/';
      start = i + 1;
    }
  }
  return out;
}

// The key of name under every reading up to and including upTo.
std::string keyOf(std::string_view name, Reading upTo) {
  // The comparisons below rely on the order of Reading's values. With TrimmedComponents, "Docs\A.
  // " becomes "Docs/A. ", then "docs/a. ", then "docs/a".
  std::string key = separatorsRead(name);
  if (upTo >= Reading::Normalised) key = normalised(std::move(key));
  if (upTo >= Reading::CaseFolded) key = caseFolded(std::move(key));
  if (upTo >= Reading::TrimmedComponents) key = componentsTrimmed(key);
  return key;
}

// How two names that clash under a reading differ, in the message's words.
std::string_view differenceOf(Reading reading) {
  switch (reading) {
    case Reading::Separators:
      return "differ only in their folder separators";
    case Reading::Normalised:
      return "differ only in their Unicode normal form (NFC, NFD)";
    case Reading::CaseFolded:
      return "differ only in case";
    case Reading::TrimmedComponents:
      return "differ only in trailing dots and spaces";
    case Reading::Cp437:
      return "are alike once a name without the UTF-8 flag is read as CP437";
  }
  return "";
}

// How a file and a member in a folder of its name meet under a reading.
std::string_view meetingOf(Reading reading) {
  switch (reading) {
    case Reading::Separators:
      // Here the names meet as they stand, so the message needs no condition. The other phrases
      // begin with a space because they are appended directly to it.
      return "";
    case Reading::Normalised:
      return " once Unicode names are normalised (NFC, NFD)";
    case Reading::CaseFolded:
      return " once case is ignored";
    case Reading::TrimmedComponents:
      return " once trailing dots and spaces are dropped";
    case Reading::Cp437:
      return " once a name without the UTF-8 flag is read as CP437";
  }
  return "";
}

// A key with the index of its member in the caller's span. The index survives sorting, and lets
// one member hold two keys in the CP437 reading.
struct Keyed {
  std::string key;
  std::size_t member;
};

// The first clash among the keys of one reading: two members with one key,
// or a file whose key is a folder of another member's key.
std::optional<std::string> clashOf(std::vector<Keyed>& keys, std::span<const NamedMember> members, Reading reading) {
  // Sorting puts equal keys side by side for the first loop and is what lower_bound in the second
  // depends on. The caller's vector is reordered.
  std::sort(keys.begin(), keys.end(),
            [](const Keyed& a, const Keyed& b) { return a.key < b.key || (a.key == b.key && a.member < b.member); });
  for (std::size_t i = 1; i < keys.size(); ++i) {
    // One member's two keys may be equal in the CP437 reading, which is no clash.
    if (keys[i].key != keys[i - 1].key || keys[i].member == keys[i - 1].member) continue;
    std::string_view first = members[keys[i - 1].member].name, second = members[keys[i].member].name;
    // The two names are shown in byte order, whichever of them comes first in the archive.
    if (second < first) std::swap(first, second);
    return "zip: member names " + std::string(differenceOf(reading)) + ": " + displaySafe(first) + ", " +
           displaySafe(second);
  }
  for (const Keyed& entry : keys) {
    // Every folder above the entry is looked up: for "a/b/c" these are "a" and "a/b".
    for (std::size_t slash = entry.key.find('/'); slash != std::string::npos; slash = entry.key.find('/', slash + 1)) {
      const std::string_view folder = std::string_view(entry.key).substr(0, slash);
      // The loop above has returned if two members shared a key, so the first hit is the only
      // member with this one.
      auto hit = std::lower_bound(keys.begin(), keys.end(), folder,
                                  [](const Keyed& k, std::string_view key) { return k.key < key; });
      if (hit == keys.end() || hit->key != folder || hit->member == entry.member) continue;
      // A member stored as "a/" has the key "a" and may well have "a/b" below it; only a file
      // there is a clash.
      if (isFolderName(members[hit->member].name)) continue;
      return "zip: member " + displaySafe(members[entry.member].name) + " lies in a folder that member " +
             displaySafe(members[hit->member].name) + " names as a file" + std::string(meetingOf(reading));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // A first estimate: characters from U+0800 up, such as the box drawing ones, take three bytes in
  // UTF-8, and the string then grows.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Byte 0x82 takes entry 2, 0x00E9, which is written as the two bytes C3 A9.
      appendUtf8(out, kCp437High[byte - 0x80]);
    }
  }
  return out;
}

std::optional<std::string> memberNamesFault(std::span<const NamedMember> members) {
  // This comes before any key is made: with components of only dots and spaces refused, trimming
  // cannot leave an empty component in a key.
  for (const NamedMember& member : members) {
    if (auto fault = nameFault(member)) return fault;
  }
  {
    // Byte for byte.
    std::vector<std::string_view> names;
    names.reserve(members.size());
    for (const NamedMember& member : members) names.push_back(member.name);
    std::sort(names.begin(), names.end());
    // Identical names would also share a key under the first reading, whose message would wrongly
    // say that they differ in their separators.
    if (auto twin = std::adjacent_find(names.begin(), names.end()); twin != names.end()) {
      return "zip: two members named " + displaySafe(*twin);
    }
  }
  std::vector<Keyed> keys;
  keys.reserve(members.size());
  // The last reading's keys by member index; keys itself cannot serve for the comparison, as
  // clashOf sorts it.
  std::vector<std::string> previous(members.size());
  for (Reading reading : {Reading::Separators, Reading::Normalised, Reading::CaseFolded, Reading::TrimmedComponents}) {
    keys.clear();
    bool changed = reading == Reading::Separators;
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::string key = keyOf(members[i].name, reading);
      if (key != previous[i]) changed = true;
      previous[i] = key;
      keys.push_back(Keyed{std::move(key), i});
    }
    // A reading that changed no key finds no clash the one before missed.
    if (!changed) continue;
    if (auto clash = clashOf(keys, members, reading)) return clash;
  }
  // Names without the UTF-8 flag read as CP437 too, beside their byte for
  // byte reading (still in keys).
  bool anyCp437 = false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // A flagged name is UTF-8 by its own account, and ASCII bytes read the same in CP437, so
    // neither needs a second key.
    if (members[i].utf8Flag || isAscii(members[i].name)) continue;
    // An unflagged name of the single byte 0x82 gets the key "é" here, and so meets a flagged
    // member named "é".
    keys.push_back(Keyed{keyOf(cp437ToUtf8(members[i].name), Reading::TrimmedComponents), i});
    anyCp437 = true;
  }
  if (anyCp437) {
    if (auto clash = clashOf(keys, members, Reading::Cp437)) return clash;
  }
  return std::nullopt;
}

}  // namespace morra::util
