// The decoder of response.json and the cleaning of the texts it gives.
#include <gtest/gtest.h>

#include <string>

#include "bundle/provenance.hpp"
#include "util/json_reader.hpp"

namespace morra::verify {
namespace {

// One input and the exact line describe() must give for it, so a single string comparison covers
// decoded values and errors alike.
struct DecodeCase {
  // Also the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores, or GoogleTest rejects the suite.
  const char* label;
  std::string text;
  std::string want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Printing the label alone keeps long inputs, such as the nested arrays, out of the
// test output.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

// A depth of 3 gives "[[[]]]". The cases put the arrays inside an object, which takes one level
// itself: kMaxJsonDepth - 1 arrays just fit, and kMaxJsonDepth arrays are one level too deep.
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadProvenanceJSON, DecodesTheTwoKeysOnly) {
  // "status" is a key the decoder does not know and passes over, while "USERAGENT" still fills
  // UserAgent because keys match in any letter case.
  auto p = readProvenanceJSON(
      "{\"status\":200,\"USERAGENT\":\"UA\",\"tlsCertificate\":{\"subject\":\"s\",\"issuer\":\"i\",\"validFrom\":\"f\","
      "\"validTo\":\"t\",\"fingerprintSha256\":\"fp\",\"chainValidatedAtCapture\":true}}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->UserAgent, "UA");
  ASSERT_TRUE(p->TLSCert);
  EXPECT_EQ(p->TLSCert->Subject, "s");
  EXPECT_TRUE(p->TLSCert->ChainValidatedAtCapture);
  // A string where the bool belongs fails the whole decoding; the field is not left at false with
  // the rest kept.
  EXPECT_FALSE(readProvenanceJSON("{\"tlsCertificate\":{\"chainValidatedAtCapture\":\"yes\"}}"));
  // A null certificate counts as an absent one: decoding succeeds and TLSCert stays empty.
  auto noCert = readProvenanceJSON("{\"tlsCertificate\":null}");
  ASSERT_TRUE(noCert);
  EXPECT_FALSE(noCert->TLSCert);
}

// The decoding rules of response.json, case by case.
std::string describe(const Result<Provenance>& p) {
  // An error has to be handled first, since the value may be read only when decoding succeeded.
  // The forms stay distinct: no certificate gives "cert=none", while a certificate without fields
  // gives "cert=(,,,,,false)".
  if (!p) return "error: " + p.error().message;
  std::string out = "ua=" + p->UserAgent;
  if (!p->TLSCert) return out + " cert=none";
  const TLSCertInfo& c = *p->TLSCert;
  return out + " cert=(" + c.Subject + "," + c.Issuer + "," + c.ValidFrom + "," + c.ValidTo + "," +
         c.FingerprintSha256 + "," + (c.ChainValidatedAtCapture ? "true" : "false") + ")";
}

// The fixture holds no state of its own; it only hands each DecodeCase to the test body through
// GetParam().
class ProvenanceDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The whole text is compared, error messages included, so a change to the wording, the field names
// or the reported column in the decoder or the JSON reader shows up here.
TEST_P(ProvenanceDecoding, DecodesOrFailsExactly) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(describe(readProvenanceJSON(c.text)), c.want);
}

// Broken text outranks an earlier type error: {"userAgent":1, has 15 characters, so the reported
// error is the end of input at column 16, not the number in userAgent. Between two type errors the
// earlier wins, so issuer is named before userAgent. In case_folded_keys the bytes c5 bf are
// U+017F, the long s, which folds to "s" and makes that key match subject. The lambda at the end
// turns each label into the test's name.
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
  // The length of 12 is given because the NUL would otherwise end the text after "c", and the
  // literal is split so that "e" is not read as part of the hex escape \x85. The tab turns into a
  // space; CR, LF, NUL, U+0085 (c2 85) and DEL vanish.
  EXPECT_EQ(cleanText(std::string("a\tb\r\nc\0d\xc2\x85" "e\x7f", 12), 512), "a bcde");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, written ef bf bd, rather than dropped.
  EXPECT_EQ(cleanText("x\xffy", 512), "x\xef\xbf\xbdy");
  EXPECT_EQ(cleanText(std::string(600, 'a'), 512).size(), 512u);
  std::string twoByte;
  // 300 characters of two bytes make 600 bytes; 256 of them fill the limit of 512 exactly, which
  // shows that the limit counts bytes and not characters.
  for (int i = 0; i < 300; ++i) twoByte += "\xc3\xa9";
  EXPECT_EQ(cleanText(twoByte, 512).size(), 512u);
  std::string threeByte;
  for (int i = 0; i < 300; ++i) threeByte += "\xe2\x9c\x93";
  // Characters are kept whole, so the result can pass the limit: 170 of three bytes make 510,
  // still below 512, and the next one brings it to 513. A caller must not size a fixed buffer by
  // the limit alone.
  EXPECT_EQ(cleanText(threeByte, 512).size(), 513u);
  // Spaces at either end survive, as the cleaning does not trim.
  EXPECT_EQ(cleanText("  spaced  ", 512), "  spaced  ");
}

}  // namespace
}  // namespace morra::verify
