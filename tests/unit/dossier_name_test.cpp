// The exhibit package name form: exhibit-, ASCII digits, -, at least one
// character other than a line feed, .zip at the end; case-sensitive.
#include <gtest/gtest.h>

#include "dossier/read.hpp"

namespace morra::verify {
namespace {

struct NameCase {
  std::string name;
  bool matches;
};

TEST(ExhibitName, Table) {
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
