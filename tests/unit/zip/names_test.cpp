// Member names that an extractor writes elsewhere than they say, or two of
// which it writes to one file: refused when the archive is opened.
#include <gtest/gtest.h>

#include "support/zip_writer.hpp"
#include "zip/zip.hpp"
#include "zip/names.hpp"

namespace morra::util {
namespace {

using testing::buildZip;
using testing::ZipEntry;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Without a second argument the flag stays nullopt, so the case doesn't state which encoding the
// name is in. Cases that depend on the encoding pass true or false, which says whether the name is
// marked as UTF-8.
ZipEntry file(std::string name, std::optional<bool> utf8Flag = std::nullopt) {
  return ZipEntry{.name = std::move(name), .data = "bytes", .utf8Flag = utf8Flag};
}

ZipEntry folder(std::string name) {
  ZipEntry entry = testing::directoryEntry(name);
  if (name.ends_with('\\')) entry.externalAttributes = 040755u << 16;
  return entry;
}

// Each row is built into an archive of its own and opened, so a refusal can come only from that
// row's names. Rows with one member test a rule about the name itself; rows with two mostly test
// names that collide, and the expected message then cites both.
TEST(ZipNames, RefusedAtOpeningWithTheMemberAndTheRule) {
  // Both spell the same visible name. The first holds U+00E9 as the bytes c3 a9, the second a
  // plain e followed by the combining accent U+0301, bytes cc 81. Compared byte by byte they
  // differ, so only normalization finds the collision.
  const std::string nfc = "caf\xc3\xa9.html", nfd = "cafe\xcc\x81.html";
  const struct {
    const char* label;
    // An unflagged name counts under both of its readings. The bytes c3 a9 collide with a flagged
    // name holding the two CP437 characters they stand for, and in another row with a flagged name
    // that holds the same two bytes plus a trailing dot.
    std::vector<ZipEntry> members;
    // Where names differ only in some respect, the message lists them in byte order, not member
    // order: page.html is added before PAGE.html, yet PAGE.html comes first because P (0x50) sorts
    // below p (0x70). A new row must follow that order.
    const char* fault;  // nullptr: opens
  } cases[] = {
      {"plain names, folders and dots inside names",
       {folder("a/"), file("a/page.html"), file("a/..b"), file("a/.hidden"), file("a/b.c.d"), folder("w\\"),
        file(nfc)},
       nullptr},
      {"dot component", {file("page.html"), file("./page.html")},
       "zip: member name ./page.html has a \".\" path component"},
      {"dot components", {file("././page.html")}, "zip: member name ././page.html has a \".\" path component"},
      {"dot component in a folder", {file("a/page.html"), file("a/./page.html")},
       "zip: member name a/./page.html has a \".\" path component"},
      {"trailing dot component", {file("page.html/.")}, "zip: member name page.html/. has a \".\" path component"},
      {"backslash dot", {file(".\\page.html")}, "zip: member name .\\page.html has a \".\" path component"},
      {"backslash trailing dot", {file("page.html\\.")}, "zip: member name page.html\\. has a \".\" path component"},
      {"dot dot", {file("a/../page.html")}, "zip: member name a/../page.html has a \"..\" path component"},
      {"dot dot folder", {folder("../x/")}, "zip: member name ../x/ has a \"..\" path component"},
      {"leading slash", {file("/page.html")}, "zip: member name /page.html starts with a folder separator"},
      {"leading backslash", {file("\\page.html")}, "zip: member name \\page.html starts with a folder separator"},
      {"drive letter", {file("C:page.html")}, "zip: member name C:page.html starts with a drive letter"},
      {"drive letter and backslash", {file("c:\\page.html")}, "zip: member name c:\\page.html starts with a drive letter"},
      {"empty component", {file("a//page.html")}, "zip: member name a//page.html has an empty path component"},
      {"empty name", {file("")}, "zip: a member has an empty name"},
      {"dots and spaces", {file("a/. ./page.html")},
       "zip: member name a/. ./page.html has a path component of dots and spaces only"},
      {"flagged but not UTF-8", {file("page\xff.html", true)},
       "zip: member name page\\xff.html is flagged as UTF-8 but is not valid UTF-8"},
      {"case", {file("page.html"), file("PAGE.html")}, "zip: member names differ only in case: PAGE.html, page.html"},
      {"case beyond ASCII", {file("\xc3\xa9t\xc3\xa9.html"), file("\xc3\x89T\xc3\x89.html")},
       "zip: member names differ only in case: \xc3\x89T\xc3\x89.html, \xc3\xa9t\xc3\xa9.html"},
      {"case of a folder", {file("A/page.html"), file("a/PAGE.HTML")},
       "zip: member names differ only in case: A/page.html, a/PAGE.HTML"},
      {"NFC and NFD", {file(nfc), file(nfd)},
       "zip: member names differ only in their Unicode normal form (NFC, NFD): cafe\xcc\x81.html, "
       "caf\xc3\xa9.html"},
      {"trailing dot", {file("page.html"), file("page.html.")},
       "zip: member names differ only in trailing dots and spaces: page.html, page.html."},
      {"trailing space of a folder", {file("a/page.html"), file("a /page.html")},
       "zip: member names differ only in trailing dots and spaces: a /page.html, a/page.html"},
      {"CP437 reading of an unflagged name",
       {file("\xc3\xa9.html", false), file("\xe2\x94\x9c\xe2\x8c\x90.html", true)},
       "zip: member names are alike once a name without the UTF-8 flag is read as CP437: \xc3\xa9.html, "
       "\xe2\x94\x9c\xe2\x8c\x90.html"},
      {"unflagged names read both ways", {file("\xc3\xa9.html", false), file("\xc3\xa9.html.", true)},
       "zip: member names differ only in trailing dots and spaces: \xc3\xa9.html, \xc3\xa9.html."},
      {"a file and a folder of its name", {file("a"), file("a/page.html")},
       "zip: member a/page.html lies in a folder that member a names as a file"},
      {"a file and a folder of its name, case folded", {file("A"), file("a/page.html")},
       "zip: member a/page.html lies in a folder that member A names as a file once case is ignored"},
      {"a file and a folder entry", {file("a"), folder("a/")},
       "zip: member names differ only in their folder separators: a, a/"},
      {"separators", {file("a/page.html"), file("a\\page.html")},
       "zip: member names differ only in their folder separators: a/page.html, a\\page.html"},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since all rows share the same assertion lines.
    SCOPED_TRACE(c.label);
    auto zip = ZipArchive::openBytes(buildZip(c.members));
    if (c.fault == nullptr) {
      // The message operand is evaluated only when the expectation fails, so error() isn't called
      // on an archive that opened.
      EXPECT_TRUE(zip) << zip.error().message;
    } else {
      // Must stop here if the archive opened, because the next line reads error(). A fatal failure
      // leaves the whole test, so later rows don't run.
      ASSERT_FALSE(zip);
      // The full text is compared, so a name refused under the wrong rule fails too. A byte that
      // isn't valid UTF-8 is expected as escaped text: 0xff appears as the four characters \xff.
      EXPECT_EQ(zip.error().message, c.fault);
    }
  }
}

// The flag is stored twice, in the local header and in the central directory. Readers that trust
// different copies would decode one name in two ways, so a mismatch is refused whichever side has
// the flag set.
TEST(ZipNames, LocalHeaderMustAgreeOnTheUtf8Flag) {
  const std::string name = "caf\xc3\xa9.html";
  for (bool central : {false, true}) {
    ZipEntry entry = file(name, central);
    // Always the opposite of the central flag, so the two passes cover local set with central
    // clear, and the reverse.
    entry.localUtf8Flag = !central;
    auto zip = ZipArchive::openBytes(buildZip({entry}));
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().message,
              "zip: member " + name + ": its local header and the central directory disagree on the UTF-8 flag");
  }
}

// The expected values match Python's cp437 codec, which its zipfile module uses for names without
// the UTF-8 flag.
TEST(ZipNames, Cp437IsPythonsCodePage) {
  // ASCII passes through unchanged. Each higher byte becomes one character of its own: c3 turns
  // into U+251C (e2 94 9c) and a9 into U+2310 (e2 8c 90), the pair used in the collision row
  // above.
  EXPECT_EQ(cp437ToUtf8("a\xc3\xa9"), "a\xe2\x94\x9c\xe2\x8c\x90");
  // The first and last bytes of the upper half: 0x80 is U+00C7, and 0xff is the no-break space
  // U+00A0.
  EXPECT_EQ(cp437ToUtf8("\x80\xff"), "\xc3\x87\xc2\xa0");
}

// A stored name with a NUL byte is refused: readers that stop at the NUL
// would take it for another name.
TEST(ZipStructureMore, NamesWithANulByteAreRefused) {
  // The explicit length 3 keeps the NUL and the b; built from the literal alone, the string would
  // end at the NUL and the member would be named just a.
  auto zip = ZipArchive::openBytes(buildZip(Pairs{{std::string("a\0b", 3), "data"}}));
  ASSERT_FALSE(zip);
  // The message shows the NUL as the four characters \x00, so the text holds no NUL itself.
  EXPECT_EQ(zip.error().message, "zip: NUL byte in member name \"a\\x00b\"");
}

}  // namespace
}  // namespace morra::util
