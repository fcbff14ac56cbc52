// Small hostile inputs that once cost minutes or gigabytes, one row each,
// generated here at a size that shows the bound: just past it the input ends
// with its clear error or bounded result, at it the input still works. The
// same inputs at full size are benchmark rows (bench/), not timed here.
#include <gtest/gtest.h>

#include <functional>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "bundle/package.hpp"
#include "common/input_bounds.hpp"
#include "ots/ots_reader.hpp"
#include "support/bundle_builder.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "timeline/linediff.hpp"
#include "timestamp/tsr_reader.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::derChildren;
using testing::derElement;
using testing::derParse;
using testing::ZipEntry;

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string& token() {
  static const std::string bytes = [] {
    testing::TokenOptions options;
    options.message = "bundle";
    return testing::tokenOf(testing::makeResponse(testing::testPki().tsaEcdsa(), options));
  }();
  return bytes;
}

// The token with its certificates, or its SignerInfos, each repeated n times.
std::string manyCertificates(std::size_t n) {
  return testing::editSignedData(token(), [n](std::vector<std::string>& fields) {
    fields[3] = derElement(0xa0, repeat(derChildren(derParse(fields[3]).content).front().whole, n));
  });
}
std::string manySigners(std::size_t n) {
  return testing::editSignedData(token(), [n](std::vector<std::string>& fields) {
    fields.back() = derElement(0x31, repeat(derChildren(derParse(fields.back()).content).front().whole, n));
  });
}

std::string tokenOutcome(const std::string& bytes) {
  auto read = readBareToken(bytes);
  return read ? "read" : "error: " + read.error().message;
}

// A package whose timestamp.tsr and bundle.zip.ots inflate to the given
// sizes; what ExtractPackage kept of each, and the zip reader's error for
// each member it passed over; and whether the pipeline checked the same.
std::string sidecarOutcome(std::uint64_t tokenSize, std::uint64_t proofSize) {
  const std::string package = buildZip(std::vector<ZipEntry>{
      {.name = "bundle.zip", .data = testing::buildBundle({{"a", "x"}})},
      {.name = "timestamp.tsr", .data = std::string(tokenSize, '\0'), .deflate = true},
      {.name = "bundle.zip.ots", .data = std::string(proofSize, '\0'), .deflate = true},
  });
  const ExtractedPackage extracted = ExtractPackage(package);
  auto zip = util::ZipArchive::openBytes(package);
  std::string out;
  auto describe = [&](const char* name, const std::optional<std::string>& kept, std::size_t member, std::uint64_t bound) {
    out += name;
    if (kept) {
      out += " kept " + std::to_string(kept->size()) + ";";
      return;
    }
    auto read = zip->read(member, bound);
    out += " skipped: " + (read ? std::string("readable") : read.error().message) + ";";
  };
  describe("tsr", extracted.tsr, 1, kMaxTokenBytes);
  describe("ots", extracted.ots, 2, kMaxProofBytes);
  // The pipeline checks exactly the sidecars that were kept.
  const Evidence evidence = verifyEvidenceBytes(package, {});
  if (evidence.tsr.has_value() != extracted.tsr.has_value()) out += " pipeline disagrees on tsr;";
  if (evidence.ots.has_value() != extracted.ots.has_value()) out += " pipeline disagrees on ots;";
  return out;
}

// A bundle whose manifest lists member a listings times (a is read once
// however often it is listed) and then missing names until entries.
std::string manifestOutcome(std::size_t listings, std::size_t entries) {
  testing::Files listed(listings, {"a", std::string(100000, 'a')});
  for (std::size_t i = listings; i < entries; ++i) listed.emplace_back("gone-" + std::to_string(i), "");
  const std::string zip = buildZip(testing::Files{{"manifest.json", testing::manifestFor(listed)}, {"a", std::string(100000, 'a')}});
  auto result = VerifyBundleZipBytes(zip);
  if (!result) return "error: " + result.error().message;
  std::size_t passed = 0;
  for (const ArtifactCheck& check : result->Artifacts) passed += check.Pass ? 1 : 0;
  return std::to_string(passed) + " passed, " + std::to_string(result->MissingFiles.size()) + " missing";
}

// Two texts of lines distinct lines each, all different.
std::string diffOutcome(std::size_t lines) {
  std::string before;
  std::string after;
  for (std::size_t i = 0; i < lines; ++i) {
    before += "o" + std::to_string(i) + "\n";
    after += "n" + std::to_string(i) + "\n";
  }
  const LineDiffResult diff = LineDiff(before, after);
  return diff.Method + " +" + std::to_string(diff.Added) + " -" + std::to_string(diff.Removed) + " in " +
         std::to_string(diff.MiddleLines);
}

// Two texts of one line each, bytes long together.
std::string longLinesOutcome(std::size_t bytes) {
  const LineDiffResult diff = LineDiff(std::string(bytes / 2, 'o'), std::string(bytes - bytes / 2, 'n'));
  return diff.Method + " +" + std::to_string(diff.Added) + " -" + std::to_string(diff.Removed) + " in " +
         std::to_string(diff.MiddleBytes) + " bytes";
}

std::string proofOutcome(const std::string& tree) {
  otsParser reader(tree);
  auto list = reader.parseTimestamp(std::string(32, 'd'));
  return list ? std::to_string(list->size()) + " attestations" : "error: " + list.error().message;
}
std::string costlyProof(std::size_t hexlify, std::size_t reverse) {
  namespace ots = testing::ots;
  return ots::repeat(ots::op(ots::kHexlify), hexlify) + ots::repeat(ots::op(ots::kReverse), reverse) + ots::bitcoin(1);
}

struct Case {
  const char* label;
  std::function<std::string()> run;
  std::string want;
};

TEST(HostileInputs, EndWithinTheirBounds) {
  const std::size_t members = 2;  // manifest.json and a
  const std::size_t entryLimit = members + kMaxManifestEntriesBeyondMembers;
  const std::string tooLarge = "zip: member larger than ";
  const Case cases[] = {
      // A token of many certificates and many SignerInfos: each signer's
      // certificate is looked up, never searched for among all of them.
      {"certificates_at_the_bound", [] { return tokenOutcome(manyCertificates(kMaxCertificatesPerToken)); }, "read"},
      {"certificates_past_the_bound", [] { return tokenOutcome(manyCertificates(kMaxCertificatesPerToken + 1)); },
       "error: pkcs7: more than 64 certificates"},
      {"signers_at_the_bound", [] { return tokenOutcome(manySigners(kMaxSignersPerToken)); }, "read"},
      {"signers_past_the_bound", [] { return tokenOutcome(manySigners(kMaxSignersPerToken + 1)); },
       "error: pkcs7: more than 16 signers"},
      // A package's sidecars have the bounds of the same files given by flag.
      {"sidecars_at_their_bounds", [] { return sidecarOutcome(kMaxTokenBytes, kMaxProofBytes); },
       "tsr kept 16777216;ots kept 67108864;"},
      {"sidecars_past_their_bounds", [] { return sidecarOutcome(kMaxTokenBytes + 1, kMaxProofBytes + 1); },
       "tsr skipped: " + tooLarge + "16777216 bytes;ots skipped: " + tooLarge + "67108864 bytes;"},
      // Two page texts too far apart to compare line by line.
      {"diff_at_the_line_limit", [] { return diffOutcome(kMaxDiffLines / 2); }, "coarse +250000 -250000 in 500000"},
      {"diff_past_the_line_limit", [] { return diffOutcome(kMaxDiffLines / 2 + 1); }, "too-large +0 -0 in 500002"},
      {"diff_at_the_byte_limit", [] { return longLinesOutcome(kMaxDiffBytes); }, "lcs +1 -1 in 8388608 bytes"},
      {"diff_past_the_byte_limit", [] { return longLinesOutcome(kMaxDiffBytes + 1); },
       "too-large +0 -0 in 8388609 bytes"},
      // One member listed again and again is read once.
      {"member_listed_many_times", [] { return manifestOutcome(2000, 2000); }, "2000 passed, 0 missing"},
      // A manifest of far more entries than the zip has members.
      {"entries_at_the_bound", [entryLimit] { return manifestOutcome(1, entryLimit); },
       "1 passed, " + std::to_string(entryLimit - 1) + " missing"},
      {"entries_past_the_bound", [entryLimit] { return manifestOutcome(1, entryLimit + 1); },
       "error: parse manifest.json: more than " + std::to_string(entryLimit) + " artifacts"},
      // A small proof that hexlifies and reverses its message: its budget
      // grows with its own size.
      {"costly_small_proof",
       [] { return proofOutcome(costlyProof(20, 8)); },
       "error: operations process more than " + std::to_string(processedBudget(costlyProof(20, 8).size())) +
           " bytes"},
      {"small_proof_within_its_budget", [] { return proofOutcome(costlyProof(10, 2)); }, "1 attestations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run(), c.want);
  }
}

}  // namespace
}  // namespace morra::verify
