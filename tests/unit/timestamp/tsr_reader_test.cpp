// The token reader: the forms it accepts, the signature rules with their
// messages, and hostile encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "support/pki.hpp"
#include "timestamp/tsr_reader.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"

namespace morra::verify {
namespace {

using namespace morra::testing;

// Builds time-stamp tokens with the test PKI, alters them in chosen places, and checks what
// readTimeStampToken returns. Many cases start from the one token that ecdsaToken keeps: the edit
// helpers open its DER, change a field and wrap it again. Where a case is about a single rule, the
// edited attributes are signed anew, so that the rule decides the outcome and not a broken
// signature. Accepted tokens are compared with the values in baseOptions, refused ones mainly by
// their exact message, and the last tests cover flipped bits, cut input and deep nesting.
constexpr std::int64_t kGenTime = 1797244800;  // 2026-12-14T10:40:00Z
const std::string kMessage = "stamped bytes";
const std::string kWrongTag = "error:068000A8:asn1 encoding routines::wrong tag";

// The accepted-forms test depends on these numbers: the message gives the imprint, the 250000
// microseconds give the fraction of genTime, and the three accuracy parts add up to one figure.
// The intermediate in chainDER is the second certificate that test counts. Changing a value here
// means changing the expectations there.
TokenOptions baseOptions() {
  TokenOptions options;
  options.message = kMessage;
  options.chainDER = {testPki().intermediate().certDER};
  options.genTimeUnix = kGenTime;
  options.genTimeMicros = 250000;
  options.precisionDigits = 3;
  options.accuracySeconds = 1;
  options.accuracyMillis = 500;
  options.accuracyMicros = 250;
  return options;
}

// The ECDSA authority's bare token, made once.
const std::string& ecdsaToken() {
  // A function-local static is built on first use and keeps the same bytes from then on. Tests
  // need that: the digest-mismatch case hashes the content in a separate call, and the flip tests
  // look up offsets in these exact bytes.
  static const std::string token = tokenOf(makeResponse(testPki().tsaEcdsa(), baseOptions()));
  return token;
}

// Takes the already encoded content octets, not dotted text, and adds tag and length. The dotted
// constants below serve the other purpose, comparison with what attributeType returns.
std::string oid(const std::string& bytes) { return derElement(0x06, bytes); }
const std::string kOidMd5("\x2a\x86\x48\x86\xf7\x0d\x02\x05", 8);
const std::string kOidDsaSha1("\x2a\x86\x48\xce\x38\x04\x03", 7);
const std::string kOidData("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01", 9);
const std::string kOidMessageDigest = "1.2.840.113549.1.9.4";
const std::string kOidSigningTime = "1.2.840.113549.1.9.5";

// Overwrites each attribute of the given type in place, so the order and number of attributes stay
// as they were. If none has that type, the list is left untouched.
std::string replaceAttribute(std::vector<std::string>& attributes, const std::string& type, const std::string& with) {
  for (std::string& a : attributes) {
    if (attributeType(a) == type) a = with;
  }
  return {};
}

// Shared by the cases where an attribute is well formed but points elsewhere: a v1 or a v2 naming
// another certificate, a right hash with a wrong issuer and serial, and a right v1 beside a wrong
// v2.
const std::string kEssMismatch = "pkcs7: signing certificate attribute does not identify the signer certificate";

std::string ess(const Identity& cert, EssVersion version, const Identity* issuerSerialOf) {
  return signingCertificateAttribute(cert, version, issuerSerialOf);
}

// The ECDSA authority's token with its signing-certificate attributes
// replaced by these, signed anew.
std::string withSigningCertificates(const std::string& token, const std::vector<std::string>& essAttributes) {
  return editSignedAttributes(
      token,
      [&](std::vector<std::string>& attributes) {
        // Both versions are removed first, so the token ends up with exactly the attributes passed
        // in. An empty list therefore yields a correctly signed token with no such attribute,
        // which the missing-attribute case uses.
        std::erase_if(attributes, [](const std::string& a) {
          const std::string type = attributeType(a);
          return type == kOidSigningCertificate || type == kOidSigningCertificateV2;
        });
        attributes.insert(attributes.end(), essAttributes.begin(), essAttributes.end());
      },
      &testPki().tsaEcdsa());
}

// The TSTInfo of a token with one of its fields replaced.
std::string withTstField(const std::string& token, std::size_t index, const std::string& field) {
  // derParse removes the outer SEQUENCE and derChildren splits its content, so index counts the
  // TSTInfo's own fields from 0. The tests use 2 for the imprint and 4 for genTime.
  std::vector<DerItem> fields = derChildren(derParse(encapsulatedContent(token)).content);
  std::string content;
  // The other fields are copied with their original tag and length bytes, so only the chosen one
  // changes. The outer SEQUENCE is then encoded afresh, because its length may differ. The
  // signature is not renewed, which is why this helper is used on a token without certificates.
  for (std::size_t i = 0; i < fields.size(); ++i) content += i == index ? field : fields[i].whole;
  return replaceContent(token, derElement(0x30, content));
}

// The bytes come from a function, so each token is built inside the loop, under the trace that
// names its case. signerIndex is the position of the signer's certificate among the certificates
// as the token carries them.
struct AcceptCase {
  const char* label;
  std::function<std::string()> bytes;
  std::string signerName;
  std::size_t signerIndex;
};

TEST(TokenReader, AcceptsTheTokenForms) {
  const AcceptCase cases[] = {
      {"response", [] { return makeResponse(testPki().tsaEcdsa(), baseOptions()); }, "Morra Test ECDSA TSA", 0},
      {"bare token", [] { return ecdsaToken(); }, "Morra Test ECDSA TSA", 0},
      {"BER token", [] { return toBER(ecdsaToken()); }, "Morra Test ECDSA TSA", 0},
      {"RSA signer with SHA-512",
       [] {
         TokenOptions options = baseOptions();
         options.signerDigest = "sha512";
         return makeResponse(testPki().tsaRsa(), options);
       },
       "Morra Test TSA", 0},
      {"RSA signer with SHA-1",
       [] {
         TokenOptions options = baseOptions();
         options.signerDigest = "sha1";
         return makeResponse(testPki().tsaRsa(), options);
       },
       "Morra Test TSA", 0},
      {"signer's certificate not first", [] { return moveFirstCertificateLast(ecdsaToken()); }, "Morra Test ECDSA TSA",
       1},
      {"signed attributes out of DER order, signed as they stand",
       [] {
         // Passing the authority as the last argument signs the reversed attributes in their new
         // order, so this token is valid. The same edit without that argument is the subject of
         // the next test.
         return editSignedAttributes(
             ecdsaToken(), [](std::vector<std::string>& a) { std::reverse(a.begin(), a.end()); },
             &testPki().tsaEcdsa());
       },
       "Morra Test ECDSA TSA", 0},
      {"signing certificate v2 without issuer and serial",
       [] { return withSigningCertificates(ecdsaToken(), {ess(testPki().tsaEcdsa(), EssVersion::V2, nullptr)}); },
       "Morra Test ECDSA TSA", 0},
      {"signing certificate v1 and v2 both naming the signer",
       [] {
         const Identity& tsa = testPki().tsaEcdsa();
         return withSigningCertificates(ecdsaToken(), {ess(tsa, EssVersion::V1, &tsa), ess(tsa, EssVersion::V2, &tsa)});
       },
       "Morra Test ECDSA TSA", 0},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto token = readTimeStampToken(c.bytes());
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(token->imprint, util::sha256(kMessage));
    EXPECT_EQ(token->genTime, util::instantFromUnix(kGenTime, 250000000));
    // Accuracy is a total in nanoseconds: 1 s + 500 ms + 250 µs is 1000000000 + 500000000 + 250000
    // = 1500250000. The genTime check above works alike, 250000 µs becoming 250000000 ns.
    EXPECT_EQ(token->accuracy, 1500250000);
    // The two are the signer's certificate and the intermediate from chainDER. With only two,
    // moving the first one last puts the signer at index 1, as its case expects.
    ASSERT_EQ(token->certificates.size(), 2u);
    EXPECT_EQ(token->signerIndex, c.signerIndex);
    const auto& subject = token->certificates[token->signerIndex].subject();
    // The authority's common name is expected as the last entry of the subject.
    EXPECT_EQ(subject.back().value, c.signerName);
  }
}

// Signing over the attributes re-sorted into DER order would accept this
// token, whose attributes were reordered after signing; taken as they stand
// the signature does not cover them.
TEST(TokenReader, SignatureCoversTheAttributesAsReceived) {
  std::string reordered =
      editSignedAttributes(ecdsaToken(), [](std::vector<std::string>& a) { std::reverse(a.begin(), a.end()); });
  auto token = readTimeStampToken(reordered);
  ASSERT_FALSE(token);
  EXPECT_FALSE(token.error().message.empty());
  // The content and its digest attribute were not touched, so the digest rule still holds. Ruling
  // out its message shows that the refusal comes from the signature check, whose wording is left
  // open.
  EXPECT_EQ(token.error().message.find("pkcs7: Message digest mismatch"), std::string::npos);
}

// The expected message is a function as well, because some texts can only be put together at run
// time, from the token's digest or from the validity dates of a test certificate.
struct RejectCase {
  const char* label;
  std::function<std::string()> bytes;
  std::function<std::string()> message;
};

TEST(TokenReader, RejectsWithTheRuleMessages) {
  // Turns a constant text into the function that RejectCase wants. The inner lambda captures its
  // own copy, so it stays valid after fixed has returned.
  auto fixed = [](std::string m) { return [m] { return m; }; };
  const RejectCase cases[] = {
      {"empty input", [] { return std::string(); }, fixed("pkcs7: input data is empty")},
      {"another content type", [] { return derElement(0x30, oid(kOidData) + derElement(0xa0, derElement(0x04, "x"))); },
       fixed("pkcs7: cannot parse data: unimplemented content type")},
      {"signed content that is no TSTInfo by its type",
       [] {
         // The content still decodes as a TSTInfo and its digest still
         // matches; only the declared type differs.
         return editSignedData(ecdsaToken(), [](std::vector<std::string>& f) {
           std::vector<DerItem> encap = derChildren(derParse(f[2]).content);
           // f holds the SignedData fields, and index 2 is the encapsulated content info. Only its
           // type is exchanged; the content element is carried over byte for byte.
           f[2] = derElement(0x30, oid(kOidData) + encap.at(1).whole);
         });
       },
       fixed("tstinfo: encapsulated content type \"1.2.840.113549.1.7.1\" is not id-ct-TSTInfo")},
      {"trailing bytes after a bare token", [] { return ecdsaToken() + '\0'; },
       fixed("asn1: syntax error: trailing data")},
      {"a rejection response", [] { return makeRejection(); }, fixed(kWrongTag)},
      {"a response granted with modifications",
       [] { return derElement(0x30, derElement(0x30, derElement(0x02, "\x01")) + ecdsaToken()); }, fixed(kWrongTag)},
      {"a response with trailing bytes", [] { return wrapResponse(ecdsaToken()) + '\0'; }, fixed(kWrongTag)},
      {"no signers",
       [] {
         // The signer infos are the last field of SignedData, whatever optional fields come before
         // them. An empty SET there is still well formed, so the token parses and fails on the
         // signer rule.
         return editSignedData(ecdsaToken(), [](std::vector<std::string>& f) { f.back() = derElement(0x31, ""); });
       },
       fixed("pkcs7: Message has no signers")},
      {"no certificate for the signer",
       [] {
         return editSignedData(ecdsaToken(), [](std::vector<std::string>& f) {
           // Index 3 is the certificates field. It keeps one valid certificate, the
           // intermediate's, so the case tests a signer that cannot be found and not an absent
           // field.
           f[3] = derElement(0xa0, testPki().intermediate().certDER);
         });
       },
       fixed("pkcs7: No certificate for signer")},
      {"digest algorithm outside the four",
       [] {
         return editSignerInfo(ecdsaToken(), [](std::vector<std::string>& f) {
           // Index 2 of a SignerInfo is the digest algorithm. The explicit length 2 is needed
           // because the parameters end in a zero byte, at which a plain literal would be cut. The
           // expected text speaks of decryption although the digest is the cause; it is compared
           // word for word all the same.
           f[2] = derElement(0x30, oid(kOidMd5) + std::string("\x05\x00", 2));
         });
       },
       fixed("pkcs7: cannot decrypt data: only RSA, DES, DES-EDE3, AES-256-CBC and AES-128-GCM supported")},
      {"message digest attribute missing",
       [] {
         return editSignedAttributes(
             ecdsaToken(),
             [](std::vector<std::string>& a) {
               // The remaining attributes are signed again below, so the absent digest is the only
               // thing the reader can object to.
               std::erase_if(a, [](const std::string& x) { return attributeType(x) == kOidMessageDigest; });
             },
             &testPki().tsaEcdsa());
       },
       fixed("pkcs7: attribute type not in attributes")},
      {"message digest differs",
       [] {
         // The false digest has the right size, 32 bytes of 0xab, and the attributes carrying it
         // are properly signed. Only the comparison with the content's real digest can catch it.
         const std::string forged = derElement(0x30, oid(std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04", 9)) +
                                                         derElement(0x31, derElement(0x04, std::string(32, '\xab'))));
         return editSignedAttributes(
             ecdsaToken(), [&](std::vector<std::string>& a) { replaceAttribute(a, kOidMessageDigest, forged); },
             &testPki().tsaEcdsa());
       },
       [] {
         // The actual digest is that of the encapsulated content, unchanged by the edit. The
         // message prints both digests as upper-case hex, while hexLower gives lower case, hence
         // the conversion. Each 0xab byte becomes "AB", 64 characters for 32 bytes.
         std::string actual = util::sha256(encapsulatedContent(ecdsaToken()));
         std::string upper = util::hexLower(actual);
         std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
         std::string expected;
         for (int i = 0; i < 32; ++i) expected += "AB";
         return "pkcs7: Message digest mismatch\n\tExpected: " + expected + "\n\tActual  : " + upper;
       }},
      {"signing time before the certificate's validity",
       [] {
         return editSignedAttributes(
             ecdsaToken(),
             [](std::vector<std::string>& a) {
               replaceAttribute(a, kOidSigningTime, signingTimeAttribute(978307200));  // 2001-01-01
             },
             &testPki().tsaEcdsa());
       },
       [] {
         // The validity dates are read from the certificate itself, so the expected text keeps
         // matching when the test PKI is made with other dates.
         auto cert = Certificate::parseDER(testPki().tsaEcdsa().certDER);
         return "pkcs7: signing time \"2001-01-01T00:00:00Z\" is outside of certificate validity \"" +
                util::formatRFC3339Seconds(cert->notBefore()) + "\" to \"" +
                util::formatRFC3339Seconds(cert->notAfter()) + "\"";
       }},
      {"no signed attributes: the content is signed, no certificate bound",
       [] {
         const std::string content = encapsulatedContent(ecdsaToken());
         return editSignerInfo(ecdsaToken(), [&](std::vector<std::string>& fields) {
           // Erasing index 3 moves the later fields down by one: the signature, normally at index
           // 5, is at 4 in the next line. It is made over the content itself, as CMS defines for a
           // signer without signed attributes, so the signature is right and only the missing
           // binding is refused.
           fields.erase(fields.begin() + 3);  // [0] signed attributes
           fields[4] = derElement(0x04, signWith(testPki().tsaEcdsa(), "sha256", content));
         });
       },
       fixed("pkcs7: signer has no signed attributes")},
      {"signing certificate attribute missing",
       [] { return withSigningCertificates(ecdsaToken(), {}); },
       fixed("pkcs7: signing certificate attribute missing")},
      {"signing certificate v1 names another certificate",
       [] {
         // Hash, issuer and serial all come from the same other certificate, so the attribute is
         // consistent in itself and wrong only for this signer.
         const Identity& other = testPki().tsaRsa();
         return withSigningCertificates(ecdsaToken(), {ess(other, EssVersion::V1, &other)});
       },
       fixed(kEssMismatch)},
      {"signing certificate v2 names another certificate",
       [] {
         const Identity& other = testPki().tsaRsa();
         return withSigningCertificates(ecdsaToken(), {ess(other, EssVersion::V2, &other)});
       },
       fixed(kEssMismatch)},
      {"signing certificate v2: the signer's hash, another issuer and serial",
       [] {
         return withSigningCertificates(ecdsaToken(),
                                        {ess(testPki().tsaEcdsa(), EssVersion::V2, &testPki().intermediate())});
       },
       fixed(kEssMismatch)},
      {"signing certificate v1 right, v2 naming another certificate",
       [] {
         // One matching attribute does not outweigh another that contradicts it: each one present
         // has to name the signer. The accepted case with v1 and v2 both right is the counterpart.
         const Identity& tsa = testPki().tsaEcdsa();
         return withSigningCertificates(ecdsaToken(),
                                        {ess(tsa, EssVersion::V1, &tsa), ess(testPki().root(), EssVersion::V2, nullptr)});
       },
       fixed(kEssMismatch)},
      {"signing certificate attribute that is no sequence",
       [] {
         // The attribute has the expected type, but its value is an OCTET STRING where a SEQUENCE
         // belongs. The expected message, a prefix followed by the decoder's error, shows that a
         // bad encoding is reported apart from a mismatch.
         const std::string bad = derElement(
             0x30, oid(std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x10\x02\x2f", 11)) +
                       derElement(0x31, derElement(0x04, "x")));
         return withSigningCertificates(ecdsaToken(), {bad});
       },
       fixed("pkcs7: malformed signing certificate attribute: asn1: structure error: tags don't match")},
      {"unsupported signature algorithm",
       [] {
         // Index 4 of a SignerInfo is the signature algorithm. Signed attributes and signature
         // stay as they were, so the earlier rules are still met when the algorithm is judged.
         return editSignerInfo(ecdsaToken(),
                               [](std::vector<std::string>& f) { f[4] = derElement(0x30, oid(kOidDsaSha1)); });
       },
       fixed("pkcs7: unsupported algorithm \"1.2.840.10040.4.3\"")},
      {"no signed attributes, an RSA signer with MD5",
       [] {
         // Without signed attributes nothing binds the certificate: refused
         // before the digest is looked at.
         return editSignerInfo(tokenOf(makeResponse(testPki().tsaRsa(), baseOptions())),
                               [](std::vector<std::string>& f) {
                                 // Index 2 lies before the erased field, so the digest algorithm
                                 // keeps its position in the next line.
                                 f.erase(f.begin() + 3);
                                 f[2] = derElement(0x30, oid(kOidMd5) + std::string("\x05\x00", 2));
                               });
       },
       fixed("pkcs7: signer has no signed attributes")},
      {"imprint under another hash",
       [] {
         TokenOptions options = baseOptions();
         // The authority signs this token in the normal way; what is refused is the hash named
         // inside the TSTInfo, not the signer's digest.
         options.imprintHash = "md5";
         return tokenOf(makeResponse(testPki().tsaEcdsa(), options));
       },
       fixed("Time-Stamp response uses unknown hash function")},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto token = readTimeStampToken(c.bytes());
    ASSERT_FALSE(token);
    // The whole message is compared, so the table also fixes which rule speaks first when an input
    // breaks more than one.
    EXPECT_EQ(token.error().message, c.message());
  }
}

// OpenSSL dates the signing-time attribute at signing, so an expired
// certificate's fresh token fails the signing-time rule.
TEST(TokenReader, RefusesASigningTimeAfterTheCertificateExpired) {
  auto token = readTimeStampToken(tokenOf(makeResponse(testPki().tsaExpired(), baseOptions())));
  ASSERT_FALSE(token);
  auto cert = Certificate::parseDER(testPki().tsaExpired().certDER);
  // The time in the middle of the message is the moment the test runs and cannot be written down
  // beforehand, so only the text before and after it is compared.
  const std::string suffix = "\" is outside of certificate validity \"" +
                             util::formatRFC3339Seconds(cert->notBefore()) + "\" to \"" +
                             util::formatRFC3339Seconds(cert->notAfter()) + "\"";
  EXPECT_TRUE(token.error().message.starts_with("pkcs7: signing time \"")) << token.error().message;
  EXPECT_TRUE(token.error().message.ends_with(suffix)) << token.error().message;
}

TEST(TokenReader, ABrokenSignatureCarriesOpenSSLsMessage) {
  std::string broken = editSignerInfo(ecdsaToken(), [](std::vector<std::string>& f) {
    std::string signature = derParse(f[5]).content;
    // The third byte from the end lies in the second integer of the ECDSA signature. Its tags and
    // lengths stay intact, so the signature still decodes and fails in the verification itself.
    signature[signature.size() - 3] ^= 0x01;
    f[5] = derElement(0x04, signature);
  });
  auto bare = readTimeStampToken(broken);
  ASSERT_FALSE(bare);
  // OpenSSL words this message, so the test asks only that there is one.
  EXPECT_FALSE(bare.error().message.empty());
  // In a response, the failure sends the reader to the bare form, whose
  // message is the one reported.
  auto response = readTimeStampToken(wrapResponse(broken));
  ASSERT_FALSE(response);
  // The bare form meets a response's outer structure where it expects a token, hence the wrong
  // tag. The signature failure itself is not visible in this message.
  EXPECT_EQ(response.error().message, kWrongTag);
}

// Without certificates no signature is checked, so the TSTInfo can be edited.
TEST(TokenReader, ReadsTheTSTInfoFields) {
  TokenOptions options = baseOptions();
  options.includeCerts = false;
  const std::string token = tokenOf(makeResponse(testPki().tsaEcdsa(), options));
  // Index 4 is genTime and 0x18 is the tag of GeneralizedTime. The text goes in unchecked, which
  // lets the cases pass times that no authority would write.
  auto genTime = [&](const std::string& text) { return withTstField(token, 4, derElement(0x18, text)); };
  struct Case {
    const char* label;
    std::string bytes;
    util::Instant genTime;  // when message is empty
    std::string message;    // "*": any message
  };
  // The offset case reads 11:40 at +0100, which is 10:40 UTC and so kGenTime again. Nine fraction
  // digits are kept exactly, while a tenth is refused and not rounded. 30 February has the right
  // shape and fails only as a date. The empty imprint keeps a complete algorithm identifier, so
  // the missing hash is its only defect.
  const Case cases[] = {
      {"nanoseconds kept", genTime("20261214104000.123456789Z"), util::instantFromUnix(kGenTime, 123456789), ""},
      {"an offset", genTime("20261214114000+0100"), util::instantFromUnix(kGenTime, 0), ""},
      {"finer than nanoseconds", genTime("20261214104000.1234567891Z"), {}, "tstinfo: malformed genTime"},
      {"no zone", genTime("20261214104000"), {}, "tstinfo: malformed genTime"},
      {"no such day", genTime("20260230104000Z"), {}, "tstinfo: malformed genTime"},
      {"empty imprint",
       withTstField(
           token, 2,
           derElement(0x30, derElement(0x30, oid("\x60\x86\x48\x01\x65\x03\x04\x02\x01") + std::string("\x05\x00", 2)) +
                                derElement(0x04, ""))),
       {},
       "Time-Stamp response contains no hashed message"},
      {"not a TSTInfo", replaceContent(token, "garbage"), {}, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = readTimeStampToken(c.bytes);
    if (c.message.empty()) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->genTime, c.genTime);
      EXPECT_TRUE(read->certificates.empty());
    } else {
      ASSERT_FALSE(read);
      if (c.message != "*") {
        EXPECT_EQ(read.error().message, c.message);
      }
    }
  }
}

// A flipped bit anywhere is accepted or refused cleanly; inside the signed
// content, the signed attributes or the signature it never yields a token
// that verifies.
TEST(TokenReader, FlipsInTheSignedPartsNeverVerify) {
  const std::string& token = ecdsaToken();
  // Offsets into the token, with end exclusive.
  struct Span {
    const char* what;
    std::size_t begin, end;
  };
  // Finds a part by its bytes, which gives the right offsets only if those bytes occur once. The
  // second search starts one byte after the first hit, so overlapping repeats are noticed too.
  auto spanOf = [&](const char* what, const std::string& part) {
    const std::size_t at = token.find(part);
    EXPECT_NE(at, std::string::npos) << what;
    EXPECT_EQ(token.find(part, at + 1), std::string::npos) << what << " is not unique";
    return Span{what, at, at + part.size()};
  };
  // SignerInfo fields: version, sid, digestAlgorithm, [0] signed attributes,
  // signatureAlgorithm, signature.
  const DerItem signedData = derParse(derChildren(derParse(token).content).at(1).content);
  // The signer infos are the last field of SignedData, and the token's single signer is the first
  // child of that set.
  const DerItem signerInfo = derChildren(derChildren(signedData.content).back().content).at(0);
  const std::vector<DerItem> signerFields = derChildren(signerInfo.content);
  const Span signedSpans[] = {
      spanOf("TSTInfo", encapsulatedContent(token)),
      spanOf("signed attributes", signerFields.at(3).whole),
      spanOf("signature", signerFields.at(5).whole),
  };
  std::size_t covered = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    std::string flipped = token;
    // One bit is changed in each byte in turn, always on a fresh copy, so two flips are not
    // combined. Bytes outside the spans are read as well: either verdict is allowed there, but the
    // reader must return.
    flipped[i] ^= 0x40;
    auto read = readTimeStampToken(flipped);
    for (const Span& span : signedSpans) {
      if (i < span.begin || i >= span.end) continue;
      ++covered;
      EXPECT_FALSE(read) << "a flip at byte " << i << " in the " << span.what << " still verifies";
    }
  }
  // Guards against a test that passes by checking nothing, for instance because the spans came out
  // empty.
  EXPECT_GT(covered, 200u);
}

// A thread remembers the certificates it parsed and the certificates fields
// OpenSSL accepted: a token whose certificates this thread has seen, with a
// flipped bit anywhere, reads exactly as on a thread that has seen none.
TEST(TokenReader, RememberedCertificatesChangeNoVerdict) {
  const std::string& token = ecdsaToken();
  // Fills this thread's memory before the first flip, so that the comparison is between a thread
  // that knows the certificates and one that does not from the start.
  ASSERT_TRUE(readTimeStampToken(token));
  // Reduces a result to one string, so that acceptance, the time read and the error text are all
  // compared at once.
  auto verdict = [](const Result<TimeStampToken>& read) {
    return read ? "accepted at " + util::formatRFC3339Nano(read->genTime) : read.error().message;
  };
  for (std::size_t i = 0; i < token.size(); ++i) {
    std::string flipped = token;
    flipped[i] ^= 0x40;
    std::string fresh;
    // The memory is per thread, so a new thread for each byte starts without any. It is joined
    // before fresh is read, which also keeps the captured locals alive while it runs.
    std::thread([&] { fresh = verdict(readTimeStampToken(flipped)); }).join();
    EXPECT_EQ(verdict(readTimeStampToken(flipped)), fresh) << "a flip at byte " << i;
  }
}

// Hostile encodings end in an error, never in a crash or a hang.
TEST(TokenReader, SurvivesHostileEncodings) {
  const std::string response = wrapResponse(ecdsaToken());
  for (const std::string* whole : {&ecdsaToken(), &response}) {
    // Runs over the proper prefixes, from the empty input to one byte short. The full length is
    // left out because it is a valid token.
    for (std::size_t length = 0; length < whole->size(); ++length) {
      auto token = readTimeStampToken(whole->substr(0, length));
      ASSERT_FALSE(token) << "prefix of " << length << " bytes accepted";
      ASSERT_FALSE(token.error().message.empty());
    }
  }
  std::string deepIndefinite;
  // Each level opens an indefinite length that is not closed, giving 200000 bytes of pure nesting.
  // A reader that recursed once per level without a limit could exhaust the stack.
  for (int i = 0; i < 100000; ++i) deepIndefinite += "\x30\x80";
  std::string deepDefinite = derElement(0x04, "x");
  for (int i = 0; i < 2000; ++i) deepDefinite = derElement(0x30, deepDefinite);
  // The innermost byte is a tag without a length, so the nesting ends in a broken element. Wrapped
  // as signed data below, it reaches the code behind the content-type check.
  std::string deepInSignedData = "\x05";
  for (int i = 0; i < 200; ++i) deepInSignedData = derElement(0x30, deepInSignedData);
  deepInSignedData = derElement(0x30, oid("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02") + derElement(0xa0, deepInSignedData));
  // The two long-form lengths announce far more than is there: 0xffffffff bytes with two left, and
  // eight bytes of 0xff, where adding an offset would overflow 64 bits. Explicit sizes keep zero
  // bytes inside the strings.
  const std::string hostile[] = {
      deepIndefinite,
      deepDefinite,
      deepInSignedData,
      std::string("\x30\x84\xff\xff\xff\xff\x06\x00", 8),
      std::string("\x30\x88\xff\xff\xff\xff\xff\xff\xff\xff", 10),
      std::string("\x30\x80", 2),
      std::string("\xff\xff\xff\xff", 4),
      std::string(4096, '\x30'),
      "not a token at all",
  };
  for (const std::string& bytes : hostile) {
    auto token = readTimeStampToken(bytes);
    ASSERT_FALSE(token);
    EXPECT_FALSE(token.error().message.empty());
  }

  // OpenSSL takes content of an unknown type whole; the walker's own nesting
  // cap stops it.
  std::string deepAny = "\x05";
  for (int i = 0; i < 5000; ++i) deepAny = derElement(0x30, deepAny);
  auto token = readTimeStampToken(derElement(0x30, oid("\x2a\x03\x04") + derElement(0xa0, deepAny)));
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message, "asn1: structure error: nesting too deep");
}

}  // namespace
}  // namespace morra::verify
