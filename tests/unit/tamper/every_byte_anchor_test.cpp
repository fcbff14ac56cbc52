// Every byte of a valid time-stamp token and of a valid proof, changed one at
// a time in a few ways: each change either fails the check or leaves exactly
// the evidence the original carries (the same signed TSTInfo from the same
// signer; the same file digest, attestations and confirmed blocks). A change
// that passes with other evidence is a second reading of the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ots/ots.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "timestamp/rfc3161.hpp"
#include "timestamp/tsr_reader.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

using namespace morra::testing;

struct Change {
  const char* name;
  std::function<std::uint8_t(std::uint8_t)> apply;
};

// The low bit moves a length or a tag by one; the high bit turns a short
// length into a long form and back; zero ends strings and empties lengths.
const Change kChanges[] = {
    {"xor 0x01", [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x01); }},
    {"xor 0x80", [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x80); }},
    {"set 0x00", [](std::uint8_t) { return std::uint8_t{0x00}; }},
};

// Calls check with every changed copy of bytes; returns how many passed.
std::size_t forEveryChange(const std::string& bytes,
                           const std::function<bool(const std::string&, std::size_t, const char*)>& check) {
  std::size_t passed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto original = static_cast<std::uint8_t>(bytes[i]);
    for (const Change& change : kChanges) {
      const std::uint8_t changed = change.apply(original);
      if (changed == original) continue;
      std::string copy = bytes;
      copy[i] = static_cast<char>(changed);
      if (check(copy, i, change.name)) ++passed;
    }
  }
  return passed;
}

TEST(EveryByte, OfATimeStampToken) {
  const auto pki = testPki();
  const std::string bundle = "the bundle's bytes";
  TokenOptions options;
  options.message = bundle;
  options.accuracyMillis = 500;
  // The signer's certificate alone, under the intermediate as trust anchor:
  // every byte costs a full read, so the token is kept small.
  const std::string response = makeResponse(pki.tsaEcdsa(), options);
  const std::string anchor = pki.intermediate().certPEM();

  auto original = readTimeStampToken(response);
  ASSERT_TRUE(original) << original.error().message;
  const std::string signerDER = original->certificates[original->signerIndex].der();
  auto baseline = verifyTSRCore(bundle, response, anchor, "anchor.pem", "t.tsr", false);
  ASSERT_TRUE(baseline);
  ASSERT_TRUE(baseline->Pass) << baseline->Errors[0];

  // The response holds the bare token whole: a change inside it is read
  // first as part of the response, then as a bare token.
  const std::size_t passed = forEveryChange(response, [&](const std::string& changed, std::size_t at, const char* how) {
    // The reader runs first in the check, so a token it refuses fails the
    // check; only the tokens it reads need the whole check.
    auto token = readTimeStampToken(changed);
    if (!token) return false;
    auto r = verifyTSRCore(bundle, changed, anchor, "anchor.pem", "t.tsr", false);
    if (!r || !r->Pass) return false;
    EXPECT_EQ(util::hexLower(token->tstInfo), util::hexLower(original->tstInfo))
        << "another TSTInfo passed: byte " << at << ", " << how;
    EXPECT_EQ(token->certificates[token->signerIndex].der(), signerDER)
        << "another signer passed: byte " << at << ", " << how;
    EXPECT_EQ(r->TimestampUTC, baseline->TimestampUTC);
    EXPECT_EQ(r->TokenSHA256, baseline->TokenSHA256);
    return true;
  });
  // Unsigned fields (versions, the digest algorithm list) may change without
  // changing the evidence; most changes must fail.
  EXPECT_LT(passed, response.size());
}

TEST(EveryByte, OfAProof) {
  const std::string bundle = "the bundle's bytes";
  // append, prepend, sha256, reverse, hexlify, sha1 and sha256 again, then a
  // bitcoin attestation at a height of three varint bytes.
  const std::string tree = ots::append("after") + ots::prepend("before") + ots::op(ots::kSha256) +
                           ots::op(ots::kReverse) + ots::op(ots::kHexlify) + ots::op(ots::kSha1) +
                           ots::op(ots::kSha256) + ots::bitcoin(812345);
  const std::string proof = ots::proofFor(bundle, tree);
  auto first = VerifyOTSBytes(bundle, proof, true, "p.ots", std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Attestations);
  ASSERT_EQ(first->Attestations->size(), 1u);
  const BlockTable blocks{{812345, (*first->Attestations)[0].MerkleRoot}};
  auto baseline = VerifyOTSBytes(bundle, proof, true, "p.ots", blocks);
  ASSERT_TRUE(baseline);
  ASSERT_TRUE(baseline->Pass) << baseline->Errors[0];
  ASSERT_EQ(baseline->BTCConfirmed, std::vector<std::uint64_t>{812345});

  const std::size_t passed = forEveryChange(proof, [&](const std::string& changed, std::size_t at, const char* how) {
    auto r = VerifyOTSBytes(bundle, changed, true, "p.ots", blocks);
    if (!r || !r->Pass) return false;
    SCOPED_TRACE("byte " + std::to_string(at) + ", " + how);
    EXPECT_EQ(r->OTSFileSHA256, baseline->OTSFileSHA256);
    EXPECT_EQ(r->BTCConfirmed, baseline->BTCConfirmed);
    EXPECT_EQ(r->Errors, baseline->Errors);
    EXPECT_TRUE(r->Attestations);
    if (!r->Attestations) return true;
    EXPECT_EQ(r->Attestations->size(), baseline->Attestations->size());
    for (std::size_t i = 0; i < r->Attestations->size() && i < baseline->Attestations->size(); ++i) {
      const Attestation& a = (*r->Attestations)[i];
      const Attestation& b = (*baseline->Attestations)[i];
      EXPECT_EQ(a.Kind, b.Kind);
      EXPECT_EQ(a.BlockHeight, b.BlockHeight);
      EXPECT_EQ(a.MerkleRoot, b.MerkleRoot);
      EXPECT_EQ(a.URI, b.URI);
      EXPECT_EQ(a.UnknownTag, b.UnknownTag);
    }
    return true;
  });
  // Every byte of this proof is part of its commitment: no change passes.
  EXPECT_EQ(passed, 0u);
}

}  // namespace
}  // namespace morra::verify
