// Decoding of dossier-index.json: strict types, keys in any letter case, one
// JSON value per document, Number as a signed 64-bit integer.
#include <gtest/gtest.h>

#include "dossier/index.hpp"

namespace morra::verify {
namespace {

// One document and what decoding it must give. Just the first exhibit is compared in detail; for
// the others the count has to do.
struct Accepted {
  const char* label;
  std::string text;
  std::string title;
  std::size_t entries;
  std::int64_t firstNumber;
  std::string firstPackage;
  std::string firstSha;
};

// Makes googletest name a failing case by its label instead of dumping its bytes.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.label; }

class DossierIndexAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(DossierIndexAccepted, Decodes) {
  const Accepted& c = GetParam();
  auto index = decodeDossierIndex(c.text);
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(index->Dossier.Title, c.title);
  // Has to stop the test on a mismatch, since the checks below read Exhibits[0].
  ASSERT_EQ(index->Exhibits.size(), c.entries);
  // With no exhibits there is no first entry to compare, and the first* fields of the case go
  // unused.
  if (c.entries == 0) return;
  EXPECT_EQ(index->Exhibits[0].Number, c.firstNumber);
  EXPECT_EQ(index->Exhibits[0].Package, c.firstPackage);
  EXPECT_EQ(index->Exhibits[0].BundleSha256, c.firstSha);
}

// Null is accepted at every level: for the document, for the dossier, for the list, for a field
// and for a whole entry. A null entry still counts, so a list of one object and one null has two
// entries. Absent or null fields keep their defaults, 0 for Number and empty text for the rest.
// The two int64 cases sit on the exact ends of the range; the values one step further are among
// the rejected documents.
INSTANTIATE_TEST_SUITE_P(
    Index, DossierIndexAccepted,
    ::testing::Values(
        Accepted{"field_names",
                 R"({"Dossier":{"ID":"d1","Title":"Zaak 7","Description":"x","Opgesteld":"y"},)"
                 R"("Exhibits":[{"Number":1,"Ref":"E1","Source":"s","CapturedAt":"t","BundleSha256":"ab",)"
                 R"("Note":"n","Package":"exhibit-1-a.zip"},{"Number":2}]})",
                 "Zaak 7", 2, 1, "exhibit-1-a.zip", "ab"},
        Accepted{"keys_in_other_cases",
                 R"({"DOSSIER":{"title":"T"},"exhibits":[{"package":"p.zip","BUNDLESHA256":"CD","nUmBeR":3}]})", "T",
                 1, 3, "p.zip", "CD"},
        Accepted{"key_with_long_s_folds_to_s", "{\"exhibits\":[{\"bundle\xC5\xBFha256\":\"ef\"}]}", "", 1, 0, "",
                 "ef"},
        Accepted{"unknown_keys_ignored",
                 R"({"version":[1,{"x":null}],"dossier":{"extra":true},"exhibits":[{"Package":"p","more":1.5}]})", "",
                 1, 0, "p", ""},
        Accepted{"null_fields_stay_empty",
                 R"({"dossier":null,"exhibits":[{"Number":null,"Package":null,"BundleSha256":null},null]})", "", 2, 0,
                 "", ""},
        Accepted{"null_exhibits", R"({"dossier":{"Title":"T"},"exhibits":null})", "T", 0, 0, "", ""},
        Accepted{"null_document", "null", "", 0, 0, "", ""},
        Accepted{"white_space_around", " \n\t{\"dossier\":{\"Title\":\"T\"}}\r\n ", "T", 0, 0, "", ""},
        Accepted{"same_key_in_different_objects",
                 R"({"exhibits":[{"Number":1,"Package":"a"},{"Number":2,"Package":"b"}],"dossier":{"Title":"T"}})",
                 "T", 2, 1, "a", ""},
        Accepted{"int64_max", R"({"exhibits":[{"Number":9223372036854775807}]})", "", 1, INT64_MAX, "", ""},
        Accepted{"int64_min", R"({"exhibits":[{"Number":-9223372036854775808}]})", "", 1, INT64_MIN, "", ""},
        Accepted{"negative_zero", R"({"exhibits":[{"Number":-0}]})", "", 1, 0, "", ""}),
    [](const ::testing::TestParamInfo<Accepted>& p) { return std::string(p.param.label); });

// Two keys of one object that name the same field, letter case aside, make
// the index unreadable with the key as the document writes it.
TEST(DossierIndexRejected, DuplicateKeys) {
  // The second text of each pair is the later of the two keys, in its own spelling. A null value
  // does not excuse the repeat, as DOSSIER shows, and neither does a field in between, as with
  // package after Number.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"exhibits":[{"Number":1}],"Exhibits":[{"Number":5}]})", "Exhibits"},
      {R"({"dossier":{"Title":"a"},"DOSSIER":null})", "DOSSIER"},
      {R"({"dossier":{"Title":"a","title":"b"}})", "title"},
      {R"({"exhibits":[{"Package":"a","Number":1,"package":"b"}]})", "package"},
      {"{\"exhibits\":[{\"BundleSha256\":\"a\",\"bundle\xC5\xBFha256\":\"b\"}]}", "bundle\xC5\xBFha256"},
  };
  for (const auto& [text, key] : cases) {
    SCOPED_TRACE(text);
    auto index = decodeDossierIndex(text);
    // Must end the test when decoding succeeds, because there is no error to read then.
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message, "parse dossier-index.json: duplicate key \"" + key + "\"");
  }
  // The number of entries is bounded.
  std::string many = "{\"exhibits\":[{}";
  // Starts at 1 because the text already holds one entry, {}. The loop adds kMaxIndexEntries - 1
  // nulls, which brings the list exactly to the bound.
  for (std::size_t i = 1; i < kMaxIndexEntries; ++i) many += ",null";
  auto atBound = decodeDossierIndex(many + "]}");
  ASSERT_TRUE(atBound);
  EXPECT_EQ(atBound->Exhibits.size(), kMaxIndexEntries);
  // The same list with one entry more, which is refused as a whole instead of being cut off at the
  // bound.
  auto beyond = decodeDossierIndex(many + ",{}]}");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message,
            "parse dossier-index.json: more than " + std::to_string(kMaxIndexEntries) + " exhibit entries");
  // Unknown keys may repeat.
  EXPECT_TRUE(decodeDossierIndex(R"({"x":1,"x":2,"exhibits":[{"y":1,"Y":2}]})"));
}

// One bad value costs the whole index, even beside a good title. Number has to be written as a
// plain integer: 1.0 and 1e2 are refused although their values are whole, and 9223372036854775808
// is one above the largest that fits. After the document just white space may follow, so a second
// value "{}" or a stray x is an error as well.
TEST(DossierIndexRejected, WholeDocumentUnreadable) {
  const std::pair<const char*, std::string> cases[] = {
      {"number_as_text", R"({"dossier":{"Title":"T"},"exhibits":[{"Number":"3"}]})"},
      {"number_with_fraction", R"({"exhibits":[{"Number":1.0}]})"},
      {"number_with_exponent", R"({"exhibits":[{"Number":1e2}]})"},
      {"number_above_range", R"({"exhibits":[{"Number":9223372036854775808}]})"},
      {"number_below_range", R"({"exhibits":[{"Number":-9223372036854775809}]})"},
      {"number_as_bool", R"({"exhibits":[{"Number":true}]})"},
      {"text_field_as_number", R"({"exhibits":[{"Package":7}]})"},
      {"title_as_number", R"({"dossier":{"Title":1}})"},
      {"dossier_as_array", R"({"dossier":[]})"},
      {"exhibits_as_object", R"({"exhibits":{}})"},
      {"entry_as_text", R"({"exhibits":["exhibit-1-a.zip"]})"},
      {"document_as_array", "[]"},
      {"document_as_text", "\"index\""},
      {"trailing_value", R"({"dossier":{"Title":"T"}} {})"},
      {"trailing_garbage", R"({}x)"},
      {"empty", ""},
      {"only_white_space", " \n"},
      {"truncated", R"({"exhibits":[{"Number":1})"},
  };
  for (const auto& [label, text] : cases) {
    // The label is traced rather than the text, since the empty and the white-space documents
    // would show nothing.
    SCOPED_TRACE(label);
    EXPECT_FALSE(decodeDossierIndex(text));
  }
}

}  // namespace
}  // namespace morra::verify
