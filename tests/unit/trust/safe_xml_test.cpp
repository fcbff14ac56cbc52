// Hostile XML given as a trusted list: each is refused with a clear problem
// before anything expands or is loaded, and nothing crashes. (How fast is
// the benchmark's to say, not a test's.)
#include "trust/safe_xml.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/e2e.hpp"
#include "trust/list_reading.hpp"
#include "trust/trusted_lists.hpp"

namespace morra::testing {
namespace {

// Builds a well-formed document whose only oddity is its depth: deepNesting(2) gives
// "<a><a></a></a>". With no text or attributes in it, nothing but the nesting can be objected to.
std::string deepNesting(int levels) {
  std::string xml;
  for (int i = 0; i < levels; ++i) xml += "<a>";
  for (int i = 0; i < levels; ++i) xml += "</a>";
  return xml;
}

TEST(SafeXml, HostileDocumentsEndFastWithAClearProblem) {
  struct Case {
    const char* label;
    std::string xml;
    std::string problem;
  };
  // Each entity from lol1 on names the one before it ten times, so lol9 stands for 10^9 copies of
  // "lol", about 3 GB for one reference. It is referenced both in an attribute and in element
  // text, as a parser expands the two on different paths.
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
      " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
      " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
      " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
      " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
      " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
      "]>\n<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\" a=\"&lol9;\">&lol9;</TrustServiceStatusList>\n";
  // Shared by three cases: the declaration itself is refused, whatever stands in it, so the file
  // and the URL it names don't come into play.
  const std::string dtd = "has a DTD (a document type declaration is refused)";
  const std::vector<Case> cases = {
      {"billion laughs", billionLaughs, dtd},
      {"external entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE t [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
       "<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\">&x;</TrustServiceStatusList>\n",
       dtd},
      {"external DTD", "<!DOCTYPE t SYSTEM \"http://example.test/t.dtd\"><t/>", dtd},
      {"deep nesting", deepNesting(100000), "nested deeper than 64 elements"},
      {"not XML", "hello", "not well-formed XML: Start tag expected, '<' not found (line 1)"},
      {"undeclared prefix", "<x:t/>", "not well-formed XML: Namespace prefix x on t is not defined (line 1)"},
      {"empty", "", "not well-formed XML: Document is empty (line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const trust::ListReading reading = trust::readTrustedList("hostile.xml", c.xml);
    EXPECT_EQ(reading.report.problem, c.problem);
    EXPECT_FALSE(reading.signatureValid);
    // A refused document still gives a reading with a report, but no service may be taken from it.
    EXPECT_TRUE(reading.services.empty());
  }
  // The bound is inclusive: exactly kMaxListDepth levels still parse. The parser is called
  // directly here, because bare <a> elements are no trusted list.
  EXPECT_TRUE(trust::parseSafeXml(deepNesting(trust::kMaxListDepth)));
}

// A 100 MB file in the folder is refused by its size before it is read.
TEST(SafeXml, AHundredMegabyteListIsRefusedUnread) {
  ScratchDir dir;
  {
    // The inner block closes the stream, so the whole size is on disk before the folder is read.
    std::ofstream big(dir.path() / "big.xml", std::ios::binary);
    big << "<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\">";
    // Seeking past the end leaves a gap that reads as zero bytes; 100 << 20 is 104857600, well
    // above the limit of 33554432 (32 << 20), and file systems with sparse files store hardly any
    // of it.
    big.seekp(100 << 20);
    big << "</TrustServiceStatusList>";
  }
  auto lists = trust::readTrustedLists(dir.path().string(), {});
  // A bad file does not fail the call: it becomes the problem in that file's report.
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->lists.size(), 1u);
  EXPECT_EQ(lists->lists[0].problem, "larger than 33554432 bytes");
}

TEST(SafeXml, AFolderThatCannotBeReadIsAnError) {
  // Here the folder itself is missing, so there is no report to carry the problem and the call
  // returns an error.
  auto lists = trust::readTrustedLists("/nonexistent/lists", {});
  ASSERT_FALSE(lists);
  EXPECT_EQ(lists.error().message, "open /nonexistent/lists: No such file or directory");
}

}  // namespace
}  // namespace morra::testing
