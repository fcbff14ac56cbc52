// The manifest check: JSON decoding, member matching, digests and sizes,
// provenance gating and cleaning, and the small report helpers.
#include <gtest/gtest.h>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "common/report_labels.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_writer.hpp"
#include "util/json_reader.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::Files;
using testing::sha256HexOf;
using testing::ZipEntry;

const std::string kSchema = "quillharbor.morra/manifest@v1";

std::string entryJson(const std::string& name, const std::string& sha, long long size) {
  return "{\"name\":\"" + name + "\",\"sha256\":\"" + sha + "\",\"size\":" + std::to_string(size) + "}";
}

std::string manifestWith(const std::string& artifactsJson) {
  return "{\"schema\":\"" + kSchema + "\",\"sourceUrl\":\"https://e.org/\",\"capturedAt\":\"t\",\"artifacts\":" +
         artifactsJson + "}";
}

// The manifest check, through the evidence pipeline, of a bundle whose one
// member is manifest.json holding text.
Evidence checkManifestText(const std::string& text) {
  return verifyEvidenceBytes(buildZip(Files{{"manifest.json", text}}), {});
}

const std::string kSchemaKey = "\"schema\":\"" + kSchema + "\"";
const std::string kWrongSchema = "unexpected manifest schema \"\" (want \"" + kSchema + "\")";

TEST(ManifestJSON, DecodesWithTheInputConventions) {
  Evidence e = checkManifestText(
      "{\"SCHEMA\":\"" + kSchema +
      "\",\"SourceURL\":\"u\",\"capturedat\":\"c\",\"extra\":[1,{\"x\":2}],\"\xc5\xbfize\":1,"
      "\"artifacts\":[{\"NAME\":\"a\",\"Sha256\":\"h\",\"SIZE\":-3},null]} trailing garbage {");
  ASSERT_EQ(e.fault, EvidenceFault::None) << e.error;
  const BundleResult& r = e.bundle;
  EXPECT_EQ(r.Manifest.Schema, kSchema);
  EXPECT_EQ(r.Manifest.SourceURL, "u");
  EXPECT_EQ(r.Manifest.CapturedAt, "c");
  ASSERT_TRUE(r.Manifest.Artifacts);
  ASSERT_EQ(r.Artifacts.size(), 2u);
  EXPECT_EQ(r.Artifacts[0].Name, "a");
  EXPECT_EQ(r.Artifacts[0].ExpectedHash, "h");
  EXPECT_EQ(r.Artifacts[0].ExpectedSize, -3);
  EXPECT_EQ(r.Artifacts[1].Name, "");  // a null entry is an empty entry
}

TEST(ManifestJSON, NullMissingAndEmpty) {
  Evidence absent = checkManifestText("{" + kSchemaKey + "}");
  ASSERT_EQ(absent.fault, EvidenceFault::None) << absent.error;
  EXPECT_FALSE(absent.bundle.Manifest.Artifacts);
  Evidence nullList = checkManifestText("{" + kSchemaKey + ",\"artifacts\":null}");
  ASSERT_EQ(nullList.fault, EvidenceFault::None) << nullList.error;
  EXPECT_FALSE(nullList.bundle.Manifest.Artifacts);
  Evidence emptyList = checkManifestText("{" + kSchemaKey + ",\"artifacts\":[]}");
  ASSERT_EQ(emptyList.fault, EvidenceFault::None) << emptyList.error;
  ASSERT_TRUE(emptyList.bundle.Manifest.Artifacts);
  EXPECT_TRUE(emptyList.bundle.Artifacts.empty());
  // Decoded, with every field empty: the schema is what fails.
  for (const char* text : {"null", "{\"schema\":null}"}) {
    SCOPED_TRACE(text);
    Evidence e = checkManifestText(text);
    EXPECT_EQ(e.fault, EvidenceFault::Bundle);
    EXPECT_EQ(e.error, kWrongSchema);
  }
}

TEST(ManifestJSON, RejectsWrongTypesAndBrokenText) {
  for (const char* text : {"", "   ", "[1]", "\"schema\"", "{\"schema\":1}", "{\"artifacts\":{}}",
                           "{\"artifacts\":[1]}", "{\"artifacts\":[{\"size\":\"5\"}]}",
                           "{\"artifacts\":[{\"size\":5.0}]}", "{\"artifacts\":[{\"size\":1e3}]}",
                           "{\"artifacts\":[{\"size\":9223372036854775808}]}", "{\"schema\":\"x\"",
                           "{\"schema\":'x'}", "{\"a\":1,}"}) {
    SCOPED_TRACE(text);
    Evidence e = checkManifestText(text);
    EXPECT_EQ(e.fault, EvidenceFault::Bundle);
    EXPECT_TRUE(e.error.starts_with("parse manifest.json: ")) << e.error;
  }
}

TEST(ManifestJSON, DeepNestingIsAnErrorNotACrash) {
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
    return "error: " + (e.error.starts_with(kPrefix) ? e.error.substr(kPrefix.size()) : e.error);
  }
  const BundleResult& r = e.bundle;
  std::string out = "schema=" + r.Manifest.Schema + " source=" + r.Manifest.SourceURL + " captured=" + r.Manifest.CapturedAt;
  if (!r.Manifest.Artifacts) return out + " artifacts=none";
  out += " artifacts=[";
  for (const ArtifactCheck& c : r.Artifacts) {
    out += "(" + c.Name + "," + c.ExpectedHash + "," + std::to_string(c.ExpectedSize) + ")";
  }
  return out + "]";
}

struct DecodeCase {
  const char* label;
  std::string text;
  std::string want;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class ManifestDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ManifestDecoding, DecodesOrFailsExactly) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(describe(checkManifestText(c.text)), c.want);
}

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Decoded with every field empty: the schema check fails.
const std::string kEmpty = "error: " + kWrongSchema;
// Decoded with the schema alone.
const std::string kSchemaOnly = "schema=" + kSchema + " source= captured= artifacts=none";
const std::string kS = "schema=" + kSchema + " source= captured=";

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
  struct Case {
    const char* label;
    std::string text;
    bool deflate;
    bool corruptCrc;
    std::size_t pad;  // spaces after the text
    std::string error;
  };
  const std::string valid = manifestWith("[]");
  const std::string crc = "parse manifest.json: zip: CRC error";
  const std::string large = "parse manifest.json: zip: member larger than 67108864 bytes";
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
    std::string text = c.text;
    text.append(c.pad, ' ');
    const std::string zip =
        buildZip({ZipEntry{.name = "manifest.json", .data = text, .deflate = c.deflate, .corruptCrc = c.corruptCrc}});
    auto result = VerifyBundleZipBytes(zip);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().message, c.error) << c.label;
  }
}

// A JSON member that inflates past the bound is unreadable, whatever its
// first value.
TEST(VerifyBundleZipBytes, ManifestAboveTheBoundIsUnreadable) {
  std::string manifest = manifestWith("[]");
  manifest.resize(kMaxManifestBytes + 1, ' ');
  const std::string zip = buildZip({ZipEntry{.name = "manifest.json", .data = manifest, .deflate = true}});
  auto result = VerifyBundleZipBytes(zip);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "parse manifest.json: zip: member larger than 67108864 bytes");

  manifest.pop_back();
  auto atBound = VerifyBundleZipBytes(buildZip({ZipEntry{.name = "manifest.json", .data = manifest, .deflate = true}}));
  ASSERT_TRUE(atBound) << atBound.error().message;
  EXPECT_TRUE(atBound->Pass);
}

TEST(ReadProvenanceJSON, DecodesTheTwoKeysOnly) {
  auto p = readProvenanceJSON(
      "{\"status\":200,\"USERAGENT\":\"UA\",\"tlsCertificate\":{\"subject\":\"s\",\"issuer\":\"i\",\"validFrom\":\"f\","
      "\"validTo\":\"t\",\"fingerprintSha256\":\"fp\",\"chainValidatedAtCapture\":true}}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->UserAgent, "UA");
  ASSERT_TRUE(p->TLSCert);
  EXPECT_EQ(p->TLSCert->Subject, "s");
  EXPECT_TRUE(p->TLSCert->ChainValidatedAtCapture);
  EXPECT_FALSE(readProvenanceJSON("{\"tlsCertificate\":{\"chainValidatedAtCapture\":\"yes\"}}"));
  auto noCert = readProvenanceJSON("{\"tlsCertificate\":null}");
  ASSERT_TRUE(noCert);
  EXPECT_FALSE(noCert->TLSCert);
}

// The decoding rules of response.json, case by case.
std::string describe(const Result<Provenance>& p) {
  if (!p) return "error: " + p.error().message;
  std::string out = "ua=" + p->UserAgent;
  if (!p->TLSCert) return out + " cert=none";
  const TLSCertInfo& c = *p->TLSCert;
  return out + " cert=(" + c.Subject + "," + c.Issuer + "," + c.ValidFrom + "," + c.ValidTo + "," +
         c.FingerprintSha256 + "," + (c.ChainValidatedAtCapture ? "true" : "false") + ")";
}

class ProvenanceDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ProvenanceDecoding, DecodesOrFailsExactly) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(describe(readProvenanceJSON(c.text)), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProvenanceDecoding,
    ::testing::Values(
        DecodeCase{"all_fields",
                   R"({"userAgent":"UA","tlsCertificate":{"subject":"s","issuer":"i","validFrom":"f","validTo":"t",)"
                   R"("fingerprintSha256":"fp","chainValidatedAtCapture":true}})",
                   "ua=UA cert=(s,i,f,t,fp,true)"},
        DecodeCase{"null_root", "null", "ua= cert=none"},
        DecodeCase{"empty_object", "{}", "ua= cert=none"},
        DecodeCase{"empty_certificate", R"({"tlsCertificate":{}})", "ua= cert=(,,,,,false)"},
        // Two keys naming one field, in any letter case: an error naming the
        // second key as written, at either level.
        DecodeCase{"repeated_user_agent", R"({"userAgent":"a","USERAGENT":"b","userAgent":null})",
                   "error: duplicate key \"USERAGENT\""},
        DecodeCase{"repeated_certificate",
                   R"({"tlsCertificate":{"subject":"a","issuer":"i","chainValidatedAtCapture":true},)"
                   R"("tlsCertificate":{"subject":"b","chainValidatedAtCapture":null}})",
                   "error: duplicate key \"tlsCertificate\""},
        DecodeCase{"certificate_null_then_again",
                   R"({"tlsCertificate":{"subject":"a"},"tlsCertificate":null,"tlsCertificate":{"issuer":"i"}})",
                   "error: duplicate key \"tlsCertificate\""},
        DecodeCase{"certificate_then_null", R"({"userAgent":"u","tlsCertificate":{"subject":"a"},"TLSCertificate":null})",
                   "error: duplicate key \"TLSCertificate\""},
        DecodeCase{"repeated_certificate_fields",
                   R"({"tlsCertificate":{"subject":"a","chainValidatedAtCapture":true,"ChainValidatedAtCapture":false}})",
                   "error: duplicate key \"ChainValidatedAtCapture\""},
        // Wrong types, with the field named; the first one in document order.
        DecodeCase{"root_array", "[]", "error: json: cannot decode array into field response of type object"},
        DecodeCase{"root_string", R"("x")", "error: json: cannot decode string into field response of type object"},
        DecodeCase{"user_agent_number", R"({"userAgent":5})",
                   "error: json: cannot decode number into field userAgent of type string"},
        DecodeCase{"user_agent_object", R"({"userAgent":{}})",
                   "error: json: cannot decode object into field userAgent of type string"},
        DecodeCase{"certificate_array", R"({"tlsCertificate":[]})",
                   "error: json: cannot decode array into field tlsCertificate of type object"},
        DecodeCase{"certificate_string", R"({"tlsCertificate":"x"})",
                   "error: json: cannot decode string into field tlsCertificate of type object"},
        DecodeCase{"subject_bool", R"({"tlsCertificate":{"subject":true}})",
                   "error: json: cannot decode bool into field subject of type string"},
        DecodeCase{"valid_to_array", R"({"tlsCertificate":{"validTo":[]}})",
                   "error: json: cannot decode array into field validTo of type string"},
        DecodeCase{"fingerprint_number", R"({"tlsCertificate":{"fingerprintSha256":1}})",
                   "error: json: cannot decode number into field fingerprintSha256 of type string"},
        DecodeCase{"chain_string", R"({"tlsCertificate":{"chainValidatedAtCapture":"yes"}})",
                   "error: json: cannot decode string into field chainValidatedAtCapture of type bool"},
        DecodeCase{"chain_number", R"({"tlsCertificate":{"chainValidatedAtCapture":1}})",
                   "error: json: cannot decode number into field chainValidatedAtCapture of type bool"},
        DecodeCase{"chain_object", R"({"tlsCertificate":{"chainValidatedAtCapture":{}}})",
                   "error: json: cannot decode object into field chainValidatedAtCapture of type bool"},
        DecodeCase{"first_error_wins", R"({"tlsCertificate":{"issuer":1},"userAgent":2})",
                   "error: json: cannot decode number into field issuer of type string"},
        DecodeCase{"type_error_then_broken_text", R"({"userAgent":1,)",
                   "error: json: parse error at line 1, column 16: syntax error while parsing object key - unexpected "
                   "end of input; expected string literal"},
        // Unknown keys are skipped whatever they hold; names count only at
        // their own level.
        DecodeCase{"unknown_keys_ignored",
                   R"({"status":200,"headers":{"userAgent":5,"tlsCertificate":[1]},"userAgent":"u",)"
                   R"("tlsCertificate":{"extra":{"subject":1},"subject":"s","userAgent":[]},"subject":{}})",
                   "ua=u cert=(s,,,,,false)"},
        DecodeCase{"case_folded_keys",
                   "{\"USERAGENT\":\"u\",\"TLSCERTIFICATE\":{\"\xc5\xbfubject\":\"s\",\"Issuer\":\"i\",\"VALIDFROM\":\"f\","
                   "\"validto\":\"t\",\"FingerPrintSHA256\":\"fp\",\"chainvalidatedatcapture\":true}}",
                   "ua=u cert=(s,i,f,t,fp,true)"},
        DecodeCase{"trailing_text_ignored", R"({"userAgent":"a"} trailing)", "ua=a cert=none"},
        DecodeCase{"nesting_above_bound", R"({"x":)" + nestedArrays(util::kMaxJsonDepth) + "}",
                   "error: json: nesting too deep"},
        DecodeCase{"nesting_at_bound", R"({"x":)" + nestedArrays(util::kMaxJsonDepth - 1) + R"(,"userAgent":"u"})",
                   "ua=u cert=none"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.label); });

TEST(CleanText, DropsControlsAndCutsAtTheLimit) {
  EXPECT_EQ(cleanText(std::string("a\tb\r\nc\0d\xc2\x85" "e\x7f", 12), 512), "a bcde");
  EXPECT_EQ(cleanText("x\xffy", 512), "x\xef\xbf\xbdy");
  EXPECT_EQ(cleanText(std::string(600, 'a'), 512).size(), 512u);
  std::string twoByte;
  for (int i = 0; i < 300; ++i) twoByte += "\xc3\xa9";
  EXPECT_EQ(cleanText(twoByte, 512).size(), 512u);
  std::string threeByte;
  for (int i = 0; i < 300; ++i) threeByte += "\xe2\x9c\x93";
  EXPECT_EQ(cleanText(threeByte, 512).size(), 513u);
  EXPECT_EQ(cleanText("  spaced  ", 512), "  spaced  ");
}

TEST(ShortHash, CutsAfterSixteenBytes) {
  EXPECT_EQ(shortHash(""), "");
  EXPECT_EQ(shortHash("0123456789abcdef"), "0123456789abcdef");
  EXPECT_EQ(shortHash("0123456789abcdef0"), "0123456789abcdef\xe2\x80\xa6");
  EXPECT_EQ(passLabel(true), "PASS");
  EXPECT_EQ(passLabel(false), "FAIL");
}

// One bundle per case, checked in memory.
struct BundleCase {
  const char* label;
  std::vector<ZipEntry> members;
  bool pass;
  std::vector<std::string> reasons;  // per check, in manifest order
  std::vector<std::string> extra;
  std::vector<std::string> missing;
  const char* error = nullptr;  // the check ends with this error instead
};

void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.label; }

ZipEntry member(const std::string& name, const std::string& data) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  return e;
}

class BundleChecks : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleChecks, RecordsEveryFault) {
  const BundleCase& c = GetParam();
  auto result = VerifyBundleZipBytes(buildZip(c.members));
  if (c.error != nullptr) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    return;
  }
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->Pass, c.pass);
  std::vector<std::string> reasons;
  for (const auto& check : result->Artifacts) reasons.push_back(check.Reason);
  EXPECT_EQ(reasons, c.reasons);
  EXPECT_EQ(result->ExtraFiles, c.extra);
  EXPECT_EQ(result->MissingFiles, c.missing);
}

const std::string kPage = "<html>page</html>";
const std::string kPageSha = sha256HexOf(kPage);

ZipEntry withCorruptCrc(ZipEntry e) {
  e.corruptCrc = true;
  return e;
}

ZipEntry deflated(ZipEntry e) {
  e.deflate = true;
  return e;
}

ZipEntry withMethod(ZipEntry e, std::uint16_t method) {
  e.method = method;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Manifest, BundleChecks,
    ::testing::Values(
        BundleCase{"empty_list", {member("manifest.json", manifestWith("[]"))}, true, {}, {}, {}},
        BundleCase{"all_match",
                   {member("manifest.json", manifestWith("[" + entryJson("page.html", kPageSha, 17) + "]")),
                    deflated(member("page.html", kPage))},
                   true,
                   {""},
                   {},
                   {}},
        BundleCase{"lists_itself",
                   {member("manifest.json", manifestWith("[" + entryJson("manifest.json", kPageSha, 17) + "]"))},
                   false,
                   {"missing from zip"},
                   {},
                   {"manifest.json"}},
        BundleCase{"directory_entry_is_extra",
                   {member("manifest.json", manifestWith("[]")), testing::directoryEntry("img/")},
                   false,
                   {},
                   {"img/"},
                   {}},
        BundleCase{"upper_case_digest",
                   {member("manifest.json", manifestWith("[" + entryJson("p", "AB" + kPageSha.substr(2), 17) + "]")),
                    member("p", kPage)},
                   false,
                   {"hash mismatch"},
                   {},
                   {}},
        BundleCase{"size_zero_for_nonempty",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 0) + "]")),
                    member("p", kPage)},
                   false,
                   {"size mismatch: manifest 0, bundle 17"},
                   {},
                   {}},
        BundleCase{"hash_and_size_differ_reports_hash",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 1) + "]")),
                    member("p", "other")},
                   false,
                   {"hash mismatch"},
                   {},
                   {}},
        // Two members of one name: readers differ on which one they give.
        BundleCase{"duplicate_member_refused",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    member("p", "first"), member("p", kPage)},
                   false,
                   {},
                   {},
                   {},
                   "open zip: zip: two members named p"},
        BundleCase{"listed_twice_two_checks",
                   {member("manifest.json",
                           manifestWith("[" + entryJson("p", kPageSha, 17) + "," + entryJson("p", kPageSha, 17) + "]")),
                    member("p", kPage)},
                   true,
                   {"", ""},
                   {},
                   {}},
        BundleCase{"directory_part_counts",
                   {member("manifest.json", manifestWith("[" + entryJson("page.html", kPageSha, 17) + "]")),
                    member("capture/page.html", kPage)},
                   false,
                   {"missing from zip"},
                   {"capture/page.html"},
                   {"page.html"}},
        BundleCase{"sorted_extra_and_missing",
                   {member("manifest.json",
                           manifestWith("[" + entryJson("z", kPageSha, 17) + "," + entryJson("b", kPageSha, 17) + "]")),
                    member("y", "1"), member("a", "2"), member("sub/manifest.json", "3")},
                   false,
                   {"missing from zip", "missing from zip"},
                   {"a", "sub/manifest.json", "y"},
                   {"b", "z"}},
        BundleCase{"crc_mismatch_is_read_failure",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    withCorruptCrc(member("p", kPage))},
                   false,
                   {"read failed: zip: CRC error"},
                   {},
                   {}},
        BundleCase{"unsupported_method_is_read_failure",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    withMethod(member("p", kPage), 7)},
                   false,
                   {"read failed: zip: Compression method not supported"},
                   {},
                   {}},
        BundleCase{"two_manifests_refused",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    member("manifest.json", manifestWith("[]"))},
                   false,
                   {},
                   {},
                   {},
                   "open zip: zip: two members named manifest.json"}),
    [](const ::testing::TestParamInfo<BundleCase>& p) { return std::string(p.param.label); });

TEST(VerifyBundleZipBytes, ErrorsThatEndTheCheck) {
  struct Case {
    std::string zip;
    std::string message;
  };
  const Case cases[] = {
      {"", "open zip: zip: not a valid zip file"},
      {"not a zip at all", "open zip: zip: not a valid zip file"},
      {buildZip(Files{}), "manifest.json missing from bundle"},
      {buildZip(Files{{"sub/manifest.json", manifestWith("[]")}}), "manifest.json missing from bundle"},
      {buildZip(Files{{"manifest.json", "{\"schema\":\" " + kSchema + "\"}"}}),
       "unexpected manifest schema \" quillharbor.morra/manifest@v1\" (want \"quillharbor.morra/manifest@v1\")"},
      {buildZip(Files{{"manifest.json", "{\"schema\":\"Quillharbor.morra/manifest@v1\"}"}}),
       "unexpected manifest schema \"Quillharbor.morra/manifest@v1\" (want \"quillharbor.morra/manifest@v1\")"},
      {buildZip(Files{{"manifest.json", "{}"}}),
       "unexpected manifest schema \"\" (want \"quillharbor.morra/manifest@v1\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = VerifyBundleZipBytes(c.zip);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
  auto typeError = VerifyBundleZipBytes(buildZip(Files{{"manifest.json", manifestWith("[{\"size\":\"1\"}]")}}));
  ASSERT_FALSE(typeError);
  EXPECT_TRUE(typeError.error().message.starts_with("parse manifest.json: ")) << typeError.error().message;
}

TEST(VerifyBundleZipBytes, ProvenanceOnlyWhileThePassHolds) {
  const std::string response =
      "{\"userAgent\":\"UA\\twith\\r\\ncontrols\\u0000\\u0085\",\"tlsCertificate\":{\"subject\":\"CN=x\"}}";
  Files files = {{"response.json", response}};
  auto passing = VerifyBundleZipBytes(testing::buildBundle(files));
  ASSERT_TRUE(passing);
  ASSERT_TRUE(passing->Provenance);
  EXPECT_EQ(passing->Provenance->UserAgent, "UA withcontrols");
  EXPECT_EQ(passing->Provenance->TLSCert->Subject, "CN=x");

  // Unlisted response.json: an extra member, and no provenance.
  auto unlisted = VerifyBundleZipBytes(buildZip(Files{{"manifest.json", manifestWith("[]")}, {"response.json", response}}));
  ASSERT_TRUE(unlisted);
  EXPECT_FALSE(unlisted->Pass);
  EXPECT_FALSE(unlisted->Provenance);

  // Empty user agent and no certificate: nothing to show.
  auto empty = VerifyBundleZipBytes(testing::buildBundle({{"response.json", "{\"userAgent\":\"\"}"}}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Pass);
  EXPECT_FALSE(empty->Provenance);

  // Undecodable response.json: silent.
  auto broken = VerifyBundleZipBytes(testing::buildBundle({{"response.json", "{\"userAgent\":5}"}}));
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->Pass);
  EXPECT_FALSE(broken->Provenance);
}

}  // namespace
}  // namespace morra::verify
