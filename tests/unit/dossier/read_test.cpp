// The reading stage of a dossier zip: the exhibit name form, classification
// by base name, members that cannot be read, and the bounds on inflated
// bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

#include "dossier/read.hpp"
#include "support/zip_writer.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::ZipEntry;

// Leaves the other fields of the entry at their defaults; tests that need deflate, a corrupt CRC
// or another method set those on the copy they get back.
ZipEntry stored(const std::string& name, const std::string& data) { return ZipEntry{.name = name, .data = data}; }

// The exhibits read into memory: base name -> bytes.
std::map<std::string, std::string> heldExhibits(const DossierContents& contents) {
  std::map<std::string, std::string> held;
  for (const auto& [name, exhibit] : contents.exhibits) {
    // get_if gives null when the variant holds the other kind, so unreadable exhibits are left out
    // here and turn up in unreadableExhibits instead.
    if (const auto* bytes = std::get_if<ExhibitBytes>(&exhibit)) held.emplace(name, bytes->bytes);
  }
  return held;
}

// The exhibits that cannot be read: base name -> why.
std::map<std::string, std::string> unreadableExhibits(const DossierContents& contents) {
  std::map<std::string, std::string> unreadable;
  for (const auto& [name, exhibit] : contents.exhibits) {
    if (const auto* why = std::get_if<UnreadableExhibit>(&exhibit)) unreadable.emplace(name, why->reason);
  }
  return unreadable;
}

// Folders do not count for the class: the index, the exhibit and the cover are each found below
// one. A directory entry falls in no class. "Exhibit-2-b.zip" fails on its capital and
// "exhibit-3-.zip" on the missing name after the number, so both are unexpected members.
TEST(DossierRead, ClassifiesByBaseNameInArchiveOrder) {
  std::string zip = buildZip({
      stored("readme.txt", "r"),
      stored("sub/dossier-index.json", "{\"dossier\":{\"Title\":\"eerste\"}}"),
      stored("a/exhibit-1-x.zip", "first"),
      testing::directoryEntry("up/"),
      stored("docs/bewijsdossier.pdf", "%PDF"),
      stored("Exhibit-2-b.zip", "u"),
      stored("exhibit-3-.zip", "u"),
      stored("notes/readme.txt", "r"),
  });
  auto contents = readDossier(zip);
  ASSERT_TRUE(contents) << contents.error().message;
  EXPECT_TRUE(contents->cover);
  EXPECT_TRUE(contents->indexPresent);
  EXPECT_EQ(contents->index.Dossier.Title, "eerste");
  ASSERT_EQ(heldExhibits(*contents).size(), 1u);
  EXPECT_EQ(heldExhibits(*contents).at("exhibit-1-x.zip"), "first");
  // Holds base names in archive order, so "notes/readme.txt" is listed as a second "readme.txt".
  // Such a repeat is allowed here; for exhibits and the index it refuses the dossier.
  EXPECT_EQ(contents->unexpected,
            (std::vector<std::string>{"readme.txt", "Exhibit-2-b.zip", "exhibit-3-.zip", "readme.txt"}));
}

// Names that another reader could resolve to other bytes than the ones
// checked: the dossier is refused, naming them.
TEST(DossierRead, ShadowedAndUnreadableExhibitsAreRefused) {
  ZipEntry badCrc = stored("exhibit-2-b.zip", "bytes");
  badCrc.corruptCrc = true;
  // The first two errors come from comparing base names across folders. The third comes from
  // opening the zip, hence its prefix, and there the capital name is listed first although it was
  // added second.
  const struct {
    const char* label;
    std::vector<ZipEntry> members;
    const char* error;
  } cases[] = {
      {"exhibit in another folder", {stored("exhibit-1-notice.zip", "a"), stored("forged/exhibit-1-notice.zip", "b")},
       "zip: members of the same base name: exhibit-1-notice.zip, forged/exhibit-1-notice.zip"},
      {"two indexes", {stored("dossier-index.json", "{}"), stored("sub/dossier-index.json", "{}")},
       "zip: members of the same base name: dossier-index.json, sub/dossier-index.json"},
      {"case, which the zip reader refuses", {stored("exhibit-1-a.zip", "a"), stored("EXHIBIT-1-A.ZIP", "b")},
       "geen leesbare .zip: zip: member names differ only in case: EXHIBIT-1-A.ZIP, exhibit-1-a.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto contents = readDossier(buildZip(c.members));
    ASSERT_FALSE(contents);
    EXPECT_EQ(contents.error().message, c.error);
  }
  // An exhibit whose bytes fail their CRC-32 is unreadable as a whole, with
  // its reason, never a shorter exhibit.
  auto contents = readDossier(buildZip({stored("exhibit-1-a.zip", "a"), badCrc}));
  ASSERT_TRUE(contents) << contents.error().message;
  // A bad checksum in one exhibit does not refuse the dossier: reading succeeds and the reason is
  // kept under the exhibit's name.
  EXPECT_EQ(unreadableExhibits(*contents).at("exhibit-2-b.zip"), "zip: CRC error");
  EXPECT_FALSE(heldExhibits(*contents).contains("exhibit-2-b.zip"));
}

// Puts two kinds of failure side by side: members whose bytes read but fail the CRC, and members
// whose method has no reader. What happens next depends on the class of the member.
TEST(DossierRead, UnreadableAndBrokenMembers) {
  ZipEntry badCrc = stored("dossier-index.json", "{\"dossier\":{\"Title\":\"t\"}}");
  badCrc.corruptCrc = true;
  // A large deflated member, so the read error is also tried on data that has to be inflated.
  ZipEntry badCrcDeflated = stored("readme.txt", std::string(100000, 'z'));
  badCrcDeflated.deflate = true;
  badCrcDeflated.corruptCrc = true;
  ZipEntry unsupported = stored("bewijsdossier.pdf", "%PDF");
  unsupported.method = 6;  // imploded: no reader for it
  ZipEntry unsupportedOther = stored("other.txt", "o");
  unsupportedOther.method = 6;
  ZipEntry unsupportedExhibit = stored("exhibit-3-c.zip", "c");
  unsupportedExhibit.method = 6;
  auto contents =
      readDossier(buildZip({badCrc, badCrcDeflated, unsupported, unsupportedOther, unsupportedExhibit}));
  ASSERT_TRUE(contents) << contents.error().message;
  // A read error of a member other than an exhibit keeps every byte that
  // was read; a member that cannot be opened is in no class at all, unless it
  // is an exhibit: that one is recorded with why it cannot be read.
  EXPECT_TRUE(contents->indexPresent);
  // The title is there although the CRC of the index is wrong, because its bytes are kept and
  // still decode.
  EXPECT_EQ(contents->index.Dossier.Title, "t");
  // "readme.txt" is listed despite its CRC, while "other.txt" could not be opened and is missing.
  EXPECT_EQ(contents->unexpected, std::vector<std::string>{"readme.txt"});
  ASSERT_EQ(unreadableExhibits(*contents).size(), 1u);
  EXPECT_FALSE(unreadableExhibits(*contents).at("exhibit-3-c.zip").empty());
  // hasExhibit also answers true for an exhibit that cannot be read, so a caller can tell a broken
  // exhibit from an absent one.
  EXPECT_TRUE(contents->hasExhibit("exhibit-3-c.zip"));
  // The PDF has the right name but cannot be opened, so it does not count as a cover.
  EXPECT_FALSE(contents->cover);
}

// An index that does not decode, be it empty or with Number given as text, leaves the dossier
// readable. It then counts as absent, and no half-filled entries remain.
TEST(DossierRead, EmptyOrBrokenIndexIsAbsent) {
  for (const std::string& text : {std::string(), std::string("{\"exhibits\":[{\"Number\":\"3\"}]}")}) {
    SCOPED_TRACE(text);
    auto contents = readDossier(buildZip({stored("dossier-index.json", text)}));
    ASSERT_TRUE(contents);
    EXPECT_FALSE(contents->indexPresent);
    EXPECT_TRUE(contents->index.Exhibits.empty());
  }
}

TEST(DossierRead, Errors) {
  struct Case {
    std::string zip;
    std::string message;
  };
  const Case cases[] = {
      {"", "geen leesbare .zip"},
      {"PK\x03\x04 not really", "geen leesbare .zip"},
      {buildZip({stored("exhibit-1-a.zip", "x"), stored("notes..txt", "n")}), "verdacht pad in zip: \"notes..txt\""},
      {buildZip({stored("/etc/passwd", "n")}), "verdacht pad in zip: \"/etc/passwd\""},
      {buildZip({stored("a\t..\\b\"", "n")}), "verdacht pad in zip: \"a\\t..\\\\b\\\"\""},
      {buildZip({stored("x\xE2\x80\xAE../y", "n")}), "verdacht pad in zip: \"x\\u202e../y\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto contents = readDossier(c.zip);
    ASSERT_FALSE(contents);
    EXPECT_EQ(contents.error().message, c.message);
  }
}

TEST(DossierRead, MemberBoundSkipsTheMember) {
  // The total is set far above what the kept member needs, so that the bound for one member
  // decides every outcome here.
  DossierReadLimits limits{.memberBytes = 1000, .totalBytes = 1u << 20};
  // Its 200000 zero bytes compress well; the bound is held against the inflated size.
  ZipEntry bomb = stored("exhibit-2-bomb.zip", std::string(200000, '\0'));
  bomb.deflate = true;
  auto contents = readDossier(buildZip({
                                  stored("exhibit-1-a.zip", std::string(1000, 'a')),
                                  bomb,
                                  stored("bewijsdossier.pdf", std::string(1001, 'p')),
                                  stored("big.txt", std::string(1001, 'b')),
                              }),
                              limits);
  ASSERT_TRUE(contents);
  // The first exhibit has exactly 1000 bytes and is kept, so the bound is inclusive.
  EXPECT_EQ(heldExhibits(*contents).size(), 1u);
  EXPECT_TRUE(heldExhibits(*contents).contains("exhibit-1-a.zip"));
  EXPECT_EQ(unreadableExhibits(*contents), (std::map<std::string, std::string>{
                                      {"exhibit-2-bomb.zip", "larger than the bound of 1000 bytes for one dossier member"}}));
  // At 1001 bytes the PDF and "big.txt" are one byte over. Unlike an exhibit they leave no reason
  // behind: the cover counts as missing and the other member is not listed.
  EXPECT_FALSE(contents->cover);
  EXPECT_TRUE(contents->unexpected.empty());
}

// The first exhibit takes 800 of the 1500 bytes, and the second would bring the total to 1600.
// From there on the budget stays closed: the third has just 10 bytes, which would fit beside the
// first 800, but is refused as well.
TEST(DossierRead, TotalBoundSkipsEveryLaterNonEmptyMember) {
  DossierReadLimits limits{.memberBytes = 1000, .totalBytes = 1500};
  auto contents = readDossier(buildZip({
                                  stored("exhibit-1-a.zip", std::string(800, 'a')),
                                  stored("exhibit-2-b.zip", std::string(800, 'b')),
                                  stored("exhibit-3-c.zip", std::string(10, 'c')),
                                  stored("empty.txt", ""),
                              }),
                              limits);
  ASSERT_TRUE(contents);
  EXPECT_EQ(heldExhibits(*contents).size(), 1u);
  EXPECT_TRUE(heldExhibits(*contents).contains("exhibit-1-a.zip"));
  const std::string over = "the dossier's members together exceed the bound of 1500 bytes";
  EXPECT_EQ(unreadableExhibits(*contents),
            (std::map<std::string, std::string>{{"exhibit-2-b.zip", over}, {"exhibit-3-c.zip", over}}));
  // An empty member adds nothing to the total, so it is still classified after the bound was
  // passed.
  EXPECT_EQ(contents->unexpected, std::vector<std::string>{"empty.txt"});
}

// The exhibit package name form: exhibit-, ASCII digits, -, at least one
// character other than a line feed, .zip at the end; case-sensitive.

struct NameCase {
  std::string name;
  bool matches;
};

TEST(ExhibitName, Table) {
  // The digits end at the first dash after them and the rest is free, so "exhibit-1-2-x.zip" fits.
  // One character before .zip is enough, even a dot or a byte that is no valid UTF-8. The number
  // is matched as text, so thirty digits are no overflow. A line feed is refused both inside the
  // name and after .zip.
  const NameCase cases[] = {
      {"exhibit-1-homepage.zip", true},
      {"exhibit-0042-a.zip", true},
      {"exhibit-1-a.zip.zip", true},
      {"exhibit-1-2-x.zip", true},
      {"exhibit-1--.zip", true},
      {"exhibit-1-..zip", true},
      {"exhibit-1-\r.zip", true},
      {"exhibit-1-\xC3\xA9.zip", true},
      {"exhibit-1-\xFF.zip", true},
      {"exhibit-123456789012345678901234567890-a.zip", true},

      {"Exhibit-1-a.zip", false},
      {"exhibit-1-a.ZIP", false},
      {"exhibit-a-b.zip", false},
      {"exhibit-1-.zip", false},
      {"exhibit--a.zip", false},
      {"exhibit-1a-b.zip", false},
      {"exhibit-1.zip", false},
      {"exhibit-1-a.zipx", false},
      {"exhibit-1-a\n.zip", false},
      {"exhibit-1-a.zip\n", false},
      {"exhibit-\xD9\xA1-a.zip", false},  // ARABIC-INDIC DIGIT ONE is no ASCII digit
      {"exhibit-\xEF\xBC\x91-a.zip", false},  // FULLWIDTH DIGIT ONE
      {" exhibit-1-a.zip", false},
      {"xexhibit-1-a.zip", false},
      {"exhibit-", false},
      {"", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isExhibitName(c.name), c.matches);
  }
}

}  // namespace
}  // namespace morra::verify
