// The decoder of manifest.json, through the manifest check: the input
// conventions, the decoding rules case by case, read errors before decoding
// errors, and the bound on the member's bytes.
#include <gtest/gtest.h>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "common/input_bounds.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_writer.hpp"
#include "util/json_reader.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::Files;
using testing::ZipEntry;

// The one schema text the check accepts, compared exactly. The strings below are built from it
// when the program starts, in the order they are defined, so it has to stay above them.
const std::string kSchema = "quillharbor.morra/manifest@v1";

// A manifest whose other fields are all well formed, so that a test varies the list alone. The
// argument is pasted in as raw JSON: "[]" gives an empty list, and broken text gives a broken
// manifest.
std::string manifestWith(const std::string& artifactsJson) {
  return "{\"schema\":\"" + kSchema + "\",\"sourceUrl\":\"https://e.org/\",\"capturedAt\":\"t\",\"artifacts\":" +
         artifactsJson + "}";
}

// The manifest check, through the evidence pipeline, of a bundle whose one
// member is manifest.json holding text.
Evidence checkManifestText(const std::string& text) {
  // The zip holds nothing but manifest.json, so an entry the text lists under another name has no
  // member to match. That is recorded in the result and is not a fault, which lets the tests look
  // at decoded entries without supplying their files.
  return verifyEvidenceBytes(buildZip(Files{{"manifest.json", text}}), {});
}

// The key and value without braces, so that a case can put them at any place in the root object.
// With them in the text the schema check is met, and whatever still fails comes from decoding.
const std::string kSchemaKey = "\"schema\":\"" + kSchema + "\"";
// The error when decoding succeeds but leaves the schema empty. It has no "parse manifest.json: "
// prefix, which is how the tests tell a failed schema check from a failed decode.
const std::string kWrongSchema = "unexpected manifest schema \"\" (want \"" + kSchema + "\")";

TEST(ManifestJSON, DecodesWithTheInputConventions) {
  // The bytes c5 bf are U+017F, the long s, which folds to a plain s. That key therefore reads as
  // "size", a name that counts inside an entry but is unknown at the root, so its value is
  // skipped. The text after the closing brace is not read either: the first JSON value ends there.
  Evidence e = checkManifestText(
      "{\"SCHEMA\":\"" + kSchema +
      "\",\"SourceURL\":\"u\",\"capturedat\":\"c\",\"extra\":[1,{\"x\":2}],\"\xc5\xbfize\":1,"
      "\"artifacts\":[{\"NAME\":\"a\",\"Sha256\":\"h\",\"SIZE\":-3},null]} trailing garbage {");
  // Entry "a" has no member in the zip, and still there is no fault. The assertion stops the test
  // here on failure, so the fields below are read only from a completed check.
  ASSERT_EQ(e.fault, EvidenceFault::None) << e.error;
  const BundleResult& r = e.bundle;
  EXPECT_EQ(r.Manifest.Schema, kSchema);
  EXPECT_EQ(r.Manifest.SourceURL, "u");
  EXPECT_EQ(r.Manifest.CapturedAt, "c");
  // Tests that a list was given at all, not that it has entries; the next test separates the two.
  ASSERT_TRUE(r.Manifest.Artifacts);
  // The null entry counts, so two elements give two checks. This must hold before index 1 is read
  // below.
  ASSERT_EQ(r.Artifacts.size(), 2u);
  EXPECT_EQ(r.Artifacts[0].Name, "a");
  EXPECT_EQ(r.Artifacts[0].ExpectedHash, "h");
  // The decoder puts no lower bound of zero on a size: -3 arrives unchanged as the expected size.
  EXPECT_EQ(r.Artifacts[0].ExpectedSize, -3);
  EXPECT_EQ(r.Artifacts[1].Name, "");  // a null entry is an empty entry
}

TEST(ManifestJSON, NullMissingAndEmpty) {
  // Three inputs, two outcomes: a missing key and a null both leave the manifest without a list,
  // while [] gives a list with no entries. None of the three is an error.
  Evidence absent = checkManifestText("{" + kSchemaKey + "}");
  ASSERT_EQ(absent.fault, EvidenceFault::None) << absent.error;
  EXPECT_FALSE(absent.bundle.Manifest.Artifacts);
  Evidence nullList = checkManifestText("{" + kSchemaKey + ",\"artifacts\":null}");
  ASSERT_EQ(nullList.fault, EvidenceFault::None) << nullList.error;
  EXPECT_FALSE(nullList.bundle.Manifest.Artifacts);
  Evidence emptyList = checkManifestText("{" + kSchemaKey + ",\"artifacts\":[]}");
  ASSERT_EQ(emptyList.fault, EvidenceFault::None) << emptyList.error;
  // The list is there although it is empty. Code that treated an empty list as an absent one would
  // fail here, while the next line would still hold.
  ASSERT_TRUE(emptyList.bundle.Manifest.Artifacts);
  EXPECT_TRUE(emptyList.bundle.Artifacts.empty());
  // Decoded, with every field empty: the schema is what fails.
  for (const char* text : {"null", "{\"schema\":null}"}) {
    SCOPED_TRACE(text);
    // A null root decodes like {}, and a null schema like a missing one. Neither is a type error,
    // so both texts get as far as the schema check.
    Evidence e = checkManifestText(text);
    EXPECT_EQ(e.fault, EvidenceFault::Bundle);
    EXPECT_EQ(e.error, kWrongSchema);
  }
}

// Checks only where the error comes from; the exact texts are in the ManifestDecoding cases. No
// text here carries the accepted schema, so the prefix also shows that decoding fails before the
// schema is compared. Sizes 5.0 and 1e3 are whole numbers but not written as integers, and
// 9223372036854775808 is one more than an int64 can hold.
TEST(ManifestJSON, RejectsWrongTypesAndBrokenText) {
  for (const char* text : {"", "   ", "[1]", "\"schema\"", "{\"schema\":1}", "{\"artifacts\":{}}",
                           "{\"artifacts\":[1]}", "{\"artifacts\":[{\"size\":\"5\"}]}",
                           "{\"artifacts\":[{\"size\":5.0}]}", "{\"artifacts\":[{\"size\":1e3}]}",
                           "{\"artifacts\":[{\"size\":9223372036854775808}]}", "{\"schema\":\"x\"",
                           "{\"schema\":'x'}", "{\"a\":1,}"}) {
    // Names the text in a failure message, since the assertions in the loop are the same for each
    // one.
    SCOPED_TRACE(text);
    Evidence e = checkManifestText(text);
    EXPECT_EQ(e.fault, EvidenceFault::Bundle);
    EXPECT_TRUE(e.error.starts_with("parse manifest.json: ")) << e.error;
  }
}

TEST(ManifestJSON, DeepNestingIsAnErrorNotACrash) {
  // The brackets match, so the text is well formed and depth is all that can be wrong with it:
  // 100000 arrays inside the root object. They sit under an unknown key, which shows that the
  // bound also holds for values the decoder skips. Without a bound, a decoder that recursed once
  // per level could run out of stack.
  std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  Evidence e = checkManifestText(deep);
  EXPECT_EQ(e.fault, EvidenceFault::Bundle);
  EXPECT_EQ(e.error, "parse manifest.json: json: nesting too deep");
}

// The decoding rules of manifest.json, case by case, through the manifest
// check: the decoded records written out as one line, or the exact error
// text (a decoding error without its "parse manifest.json: " prefix).
std::string describe(const Evidence& e) {
  if (e.fault != EvidenceFault::None) {
    constexpr std::string_view kPrefix = "parse manifest.json: ";
    // Just the decoding prefix is cut. An error from the schema check does not start with it and
    // stays whole, so the two kinds remain distinct in the output. The parentheses keep the choice
    // between the two strings apart from the "+" before it.
    return "error: " + (e.error.starts_with(kPrefix) ? e.error.substr(kPrefix.size()) : e.error);
  }
  const BundleResult& r = e.bundle;
  // Values are written without quotes, so an empty field shows as nothing after its "=": a
  // manifest with the schema alone has " source= captured=" in the middle.
  std::string out = "schema=" + r.Manifest.Schema + " source=" + r.Manifest.SourceURL + " captured=" + r.Manifest.CapturedAt;
  // Keeps a missing or null list, "none", apart from an empty one, which comes out as "[]".
  if (!r.Manifest.Artifacts) return out + " artifacts=none";
  out += " artifacts=[";
  // Walks the checks of the result and not the manifest's own list, so the line also shows that
  // each entry became one check, in the same order. The list [null,{"name":"a"}] gives
  // (,,0)(a,,0).
  for (const ArtifactCheck& c : r.Artifacts) {
    out += "(" + c.Name + "," + c.ExpectedHash + "," + std::to_string(c.ExpectedSize) + ")";
  }
  return out + "]";
}

// One row of the table: a manifest text and the exact line describe must return for it.
struct DecodeCase {
  // Also the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* label;
  std::string text;
  std::string want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it a failure would print the bytes of the struct in place of the label.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

// Has no members: each case builds its own zip, and nothing is carried from one to the next.
class ManifestDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ManifestDecoding, DecodesOrFailsExactly) {
  const DecodeCase& c = GetParam();
  // One comparison serves success and failure alike, because describe turns both into text. A case
  // that should fail but decodes shows its decoded fields in the message.
  EXPECT_EQ(describe(checkManifestText(c.text)), c.want);
}

// Depth 3 gives "[[[]]]". The depth must not be negative. Where it is used, the enclosing objects
// count as well: under a root key, kMaxJsonDepth - 1 arrays reach the bound exactly. Inside an
// entry, kMaxJsonDepth - 2 arrays plus the root, the list and the entry make one too many.
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Decoded with every field empty: the schema check fails.
const std::string kEmpty = "error: " + kWrongSchema;
// Decoded with the schema alone.
const std::string kSchemaOnly = "schema=" + kSchema + " source= captured= artifacts=none";
// The start of an expected line, for cases that go on with their own " artifacts=[...]".
const std::string kS = "schema=" + kSchema + " source= captured=";

// Columns in the expected errors count from 1 and name the character that broke the text: in
// {"a":1,} the closing brace is the eighth. When input ends too early, it is the column after the
// last character, so the 13 characters of {"schema":"x" give 14. A duplicate is named after its
// escapes are decoded. Some literals are split after a \x escape, as in "a\xff" "b", because a
// following b would be read as another hex digit. The label function at the end gives each test
// its readable name.
INSTANTIATE_TEST_SUITE_P(
    Rules, ManifestDecoding,
    ::testing::Values(
        // Two keys naming one field, in any letter case and whatever the
        // values: an error naming the second key as written.
        DecodeCase{"repeated_string_case_variant", R"({"schema":"a","SCHEMA":"b","sourceUrl":"u","sourceurl":"v"})",
                   "error: duplicate key \"SCHEMA\""},
        DecodeCase{"repeated_string_then_null", R"({"schema":"a","schema":null})", "error: duplicate key \"schema\""},
        DecodeCase{"repeated_list", R"({"artifacts":[{"name":"x"},{"name":"y"}],"artifacts":[{"name":"z"}]})",
                   "error: duplicate key \"artifacts\""},
        DecodeCase{"repeated_list_then_empty", R"({"artifacts":[{"name":"x"}],"Artifacts":[]})",
                   "error: duplicate key \"Artifacts\""},
        DecodeCase{"repeated_list_then_null", R"({"artifacts":[{"name":"x"}],"artifacts":null})",
                   "error: duplicate key \"artifacts\""},
        DecodeCase{"null_list_then_list", R"({"artifacts":null,"artifacts":[{"name":"x"}]})",
                   "error: duplicate key \"artifacts\""},
        DecodeCase{"repeated_entry_fields", R"({"artifacts":[{"name":"a","size":1,"Name":"b"}]})",
                   "error: duplicate key \"Name\""},
        DecodeCase{"repeated_in_second_entry", R"({"artifacts":[{"name":"a","size":1},{"size":2,"SIZE":3}]})",
                   "error: duplicate key \"SIZE\""},
        DecodeCase{"same_field_in_each_entry", R"({"artifacts":[{"name":"a"},{"name":"b"}],)" + kSchemaKey + "}",
                   kS + " artifacts=[(a,,0)(b,,0)]"},
        DecodeCase{"repeated_unknown_key", "{" + kSchemaKey + R"(,"note":1,"note":2,"NOTE":3})", kSchemaOnly},
        // Null for every kind of field.
        DecodeCase{"null_root", "null", kEmpty},
        DecodeCase{"null_schema", R"({"schema":null})", kEmpty},
        DecodeCase{"null_strings", "{" + kSchemaKey + R"(,"sourceUrl":null,"capturedAt":null})", kSchemaOnly},
        DecodeCase{"null_entry_fields", "{" + kSchemaKey + R"(,"artifacts":[{"name":null,"sha256":null,"size":null}]})",
                   kS + " artifacts=[(,,0)]"},
        DecodeCase{"null_entries", "{" + kSchemaKey + R"(,"artifacts":[null,{"name":"a"},null]})",
                   kS + " artifacts=[(,,0)(a,,0)(,,0)]"},
        DecodeCase{"empty_object", "{}", kEmpty},
        // Integers: the whole int64 range, nothing else.
        DecodeCase{"size_range",
                   "{" + kSchemaKey +
                       R"(,"artifacts":[{"size":-9223372036854775808},{"size":9223372036854775807},{"size":-0}]})",
                   kS + " artifacts=[(,,-9223372036854775808)(,,9223372036854775807)(,,0)]"},
        // Wrong types, with the field named.
        DecodeCase{"root_array", "[1]", "error: json: cannot decode array into field manifest of type object"},
        DecodeCase{"root_string", R"("x")", "error: json: cannot decode string into field manifest of type object"},
        DecodeCase{"root_number", "12", "error: json: cannot decode number into field manifest of type object"},
        DecodeCase{"root_bool", "true", "error: json: cannot decode bool into field manifest of type object"},
        DecodeCase{"schema_number", R"({"schema":1})", "error: json: cannot decode number into field schema of type string"},
        DecodeCase{"schema_bool", R"({"Schema":false})", "error: json: cannot decode bool into field schema of type string"},
        DecodeCase{"schema_object", R"({"schema":{"a":"b"}})",
                   "error: json: cannot decode object into field schema of type string"},
        DecodeCase{"schema_array", R"({"schema":["x"]})", "error: json: cannot decode array into field schema of type string"},
        DecodeCase{"source_number", R"({"sourceUrl":1.5})",
                   "error: json: cannot decode number into field sourceUrl of type string"},
        DecodeCase{"captured_array", R"({"capturedAt":[]})",
                   "error: json: cannot decode array into field capturedAt of type string"},
        DecodeCase{"list_object", R"({"artifacts":{}})", "error: json: cannot decode object into field artifacts of type array"},
        DecodeCase{"list_string", R"({"artifacts":"a"})", "error: json: cannot decode string into field artifacts of type array"},
        DecodeCase{"list_number", R"({"artifacts":0})", "error: json: cannot decode number into field artifacts of type array"},
        DecodeCase{"entry_number", R"({"artifacts":[{},1]})",
                   "error: json: cannot decode number into field artifacts of type object"},
        DecodeCase{"entry_array", R"({"artifacts":[[]]})", "error: json: cannot decode array into field artifacts of type object"},
        DecodeCase{"entry_bool", R"({"artifacts":[true]})", "error: json: cannot decode bool into field artifacts of type object"},
        DecodeCase{"name_number", R"({"artifacts":[{"name":7}]})",
                   "error: json: cannot decode number into field name of type string"},
        DecodeCase{"sha_object", R"({"artifacts":[{"sha256":{}}]})",
                   "error: json: cannot decode object into field sha256 of type string"},
        DecodeCase{"size_string", R"({"artifacts":[{"size":"5"}]})",
                   "error: json: cannot decode string into field size of type int64"},
        DecodeCase{"size_fraction", R"({"artifacts":[{"size":5.0}]})",
                   "error: json: cannot decode number into field size of type int64"},
        DecodeCase{"size_exponent", R"({"artifacts":[{"size":1e3}]})",
                   "error: json: cannot decode number into field size of type int64"},
        DecodeCase{"size_above_int64", R"({"artifacts":[{"size":9223372036854775808}]})",
                   "error: json: cannot decode number into field size of type int64"},
        DecodeCase{"size_below_int64", R"({"artifacts":[{"size":-9223372036854775809}]})",
                   "error: json: cannot decode number into field size of type int64"},
        DecodeCase{"size_bool", R"({"artifacts":[{"size":true}]})",
                   "error: json: cannot decode bool into field size of type int64"},
        DecodeCase{"size_array", R"({"artifacts":[{"size":[1]}]})",
                   "error: json: cannot decode array into field size of type int64"},
        // The first wrong type in document order is the one reported, even
        // when a later repeated key would replace the value.
        DecodeCase{"first_error_wins", R"({"sourceUrl":1,"schema":2})",
                   "error: json: cannot decode number into field sourceUrl of type string"},
        DecodeCase{"error_in_replaced_list", R"({"artifacts":[{"size":"1"}],"artifacts":[]})",
                   "error: json: cannot decode string into field size of type int64"},
        DecodeCase{"error_before_later_entry", R"({"artifacts":[{"name":1},{"size":"1"}]})",
                   "error: json: cannot decode number into field name of type string"},
        // Broken text outranks a wrong type met earlier.
        DecodeCase{"type_error_then_broken_text", R"({"schema":1,"x":})",
                   "error: json: parse error at line 1, column 17: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        DecodeCase{"type_error_then_too_deep", R"({"schema":1,"x":)" + nestedArrays(util::kMaxJsonDepth) + "}",
                   "error: json: nesting too deep"},
        // Unknown keys are skipped whatever they hold; known names count only
        // at their own level.
        DecodeCase{"unknown_keys_ignored",
                   R"({"extra":{"schema":1,"artifacts":5,"deep":[{"a":[1,{"b":null}]}]},)" + kSchemaKey +
                       R"(,"n":18446744073709551615,)"
                       R"("f":-1.5e300,"artifacts":[{"x":[{"name":1}],"name":"a","sha256":"h","other":{"size":"x"}}],"z":true})",
                   kS + " artifacts=[(a,h,0)]"},
        DecodeCase{"entry_names_only_in_entries", "{" + kSchemaKey + R"(,"name":1,"size":"x","sha256":[]})", kSchemaOnly},
        DecodeCase{"root_names_not_in_entries", "{" + kSchemaKey + R"(,"artifacts":[{"schema":1,"artifacts":5}]})",
                   kS + " artifacts=[(,,0)]"},
        // Keys compare regardless of letter case, by simple case folding.
        DecodeCase{"case_folded_keys",
                   "{\"SCHEMA\":\"" + kSchema + "\",\"\xc5\xbf" "ourceURL\":\"u\",\"CapturedAT\":\"c\",\"ARTIFACTS\":[{\"NaMe\":\"n\","
                   "\"\xc5\xbfHA256\":\"h\",\"\xc5\xbfize\":3}]}",
                   "schema=" + kSchema + " source=u captured=c artifacts=[(n,h,3)]"},
        DecodeCase{"escaped_key", R"({"\u0073chema":")" + kSchema + "\"}", kSchemaOnly},
        DecodeCase{"escaped_duplicate_key", R"({"\u0073chema":"a","s\u0063hema":"b"})", "error: duplicate key \"schema\""},
        DecodeCase{"near_miss_keys",
                   "{\"schemas\":\"a\",\"schem\":\"b\",\" schema\":\"c\",\"sch\xc3\xa9ma\":\"d\",\"schema\xff\":\"e\","
                   "\"\\u212Aschema\":\"f\",\"artifacts \":5," + kSchemaKey + "}",
                   kSchemaOnly},
        // Invalid UTF-8 in values reads as U+FFFD.
        DecodeCase{"invalid_utf8_value", "{" + kSchemaKey + ",\"sourceUrl\":\"a\xff" "b\",\"artifacts\":[{\"name\":\"\xc3\"}]}",
                   "schema=" + kSchema + " source=a\xef\xbf\xbd" "b captured= artifacts=[(\xef\xbf\xbd,,0)]"},
        DecodeCase{"invalid_utf8_schema", "{\"schema\":\"a\xff" "b\"}",
                   "error: unexpected manifest schema \"a\xef\xbf\xbd" "b\" (want \"" + kSchema + "\")"},
        // Only the first JSON value is read.
        DecodeCase{"trailing_text_ignored", "{" + kSchemaKey + R"(} {"schema":"b"} ] garbage)", kSchemaOnly},
        // Nesting: the bound counts every open object and array.
        DecodeCase{"nesting_at_bound", "{" + kSchemaKey + R"(,"x":)" + nestedArrays(util::kMaxJsonDepth - 1) + "}",
                   kSchemaOnly},
        DecodeCase{"nesting_above_bound", R"({"x":)" + nestedArrays(util::kMaxJsonDepth) + "}",
                   "error: json: nesting too deep"},
        DecodeCase{"nesting_in_entry_above_bound", R"({"artifacts":[{"x":)" + nestedArrays(util::kMaxJsonDepth - 2) + "}]}",
                   "error: json: nesting too deep"},
        // Broken text.
        DecodeCase{"empty_text", "",
                   "error: json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        DecodeCase{"unclosed", R"({"schema":"x")",
                   "error: json: parse error at line 1, column 14: syntax error while parsing object - unexpected end of input; expected '}'"},
        DecodeCase{"trailing_comma", R"({"a":1,})",
                   "error: json: parse error at line 1, column 8: syntax error while parsing object key - unexpected '}'; expected string literal"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.label); });

// A read error anywhere in manifest.json is the error, whatever the decoder
// made of the bytes before it, and the member is read past its first value.
TEST(VerifyBundleZipBytes, ManifestReadErrorsComeFirst) {
  // One member and how it is stored. The same text can be combined with a good or bad checksum,
  // compression and padding, to show which error wins.
  struct Case {
    const char* label;
    std::string text;
    bool deflate;
    bool corruptCrc;
    std::size_t pad;  // spaces after the text
    std::string error;
  };
  // Passes when stored intact, so in the cases that use it the error can come only from reading
  // the member.
  const std::string valid = manifestWith("[]");
  const std::string crc = "parse manifest.json: zip: CRC error";
  // The bound is 64 * 1024 * 1024 bytes, written out in digits, so this text has to follow if the
  // bound changes.
  const std::string large = "parse manifest.json: zip: member larger than 67108864 bytes";
  // The checksum covers the whole member, so it can be judged only once the last byte is read.
  // With 300000 spaces after a valid value, a reader that stopped at the closing brace would miss
  // the bad one. The too-large case holds 11 bytes plus kMaxManifestBytes spaces, and its broken
  // JSON goes unreported. The last case has no read error, so the decoder's own error shows: 10
  // characters and 300000 spaces put the end of input at column 300011.
  const Case cases[] = {
      {"valid_bad_crc", valid, false, true, 0, crc},
      {"valid_bad_crc_deflated", valid, true, true, 0, crc},
      {"broken_bad_crc", "{\"schema\":", false, true, 0, crc},
      {"wrong_type_bad_crc", R"({"schema":1})", true, true, 0, crc},
      {"crc_error_after_the_value", valid, true, true, 300000, crc},
      {"broken_and_too_large", "{\"schema\":[", true, false, kMaxManifestBytes, large},
      {"broken", "{\"schema\":", true, false, 300000,
       "parse manifest.json: json: parse error at line 1, column 300011: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const Case& c : cases) {
    // A copy, because the table is const and the padding is added for this case alone.
    std::string text = c.text;
    text.append(c.pad, ' ');
    // Designated initializers must follow the order in which ZipEntry declares its members; the
    // ones not named keep their defaults.
    const std::string zip =
        buildZip({ZipEntry{.name = "manifest.json", .data = text, .deflate = c.deflate, .corruptCrc = c.corruptCrc}});
    auto result = VerifyBundleZipBytes(zip);
    // A failure here ends the whole test, so the remaining cases do not run. It also guards the
    // next line, which may read the error only when there is no result.
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().message, c.error) << c.label;
  }
}

// A JSON member that inflates past the bound is unreadable, whatever its
// first value.
TEST(VerifyBundleZipBytes, ManifestAboveTheBoundIsUnreadable) {
  std::string manifest = manifestWith("[]");
  // Fills up with spaces after the closing brace. The JSON value stays valid and ends early, which
  // leaves the size, one byte over, as the sole reason to fail.
  manifest.resize(kMaxManifestBytes + 1, ' ');
  const std::string zip = buildZip({ZipEntry{.name = "manifest.json", .data = manifest, .deflate = true}});
  auto result = VerifyBundleZipBytes(zip);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "parse manifest.json: zip: member larger than 67108864 bytes");

  // One space less makes the member exactly kMaxManifestBytes long. The bound is inclusive, so
  // this one must be read.
  manifest.pop_back();
  auto atBound = VerifyBundleZipBytes(buildZip({ZipEntry{.name = "manifest.json", .data = manifest, .deflate = true}}));
  ASSERT_TRUE(atBound) << atBound.error().message;
  // Nothing is listed and the zip holds nothing besides manifest.json, so there is no entry to
  // fail and no extra member.
  EXPECT_TRUE(atBound->Pass);
}

}  // namespace
}  // namespace morra::verify
