// The evidence pipeline: one opening, one member index and one digest per
// piece of evidence, packages checked in place.
#include "bundle/evidence.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::Files;
using testing::ZipEntry;

// The tests share this one bundle. Tokens and proofs are made over its exact bytes, so a check of
// them succeeds only when the pipeline hashes these same bytes.
const std::string kBundle = testing::buildBundle({{"text.txt", "Welkom\n"}});

// Signs the bundle's bytes as the message of a timestamp response and adds the intermediate
// certificate to the chain the response carries.
std::string tokenFor(const std::string& bundle) {
  testing::TokenOptions options;
  options.message = bundle;
  options.chainDER = {testing::testPki().intermediate().certDER};
  return testing::makeResponse(testing::testPki().tsaEcdsa(), options);
}

// The only attestation is a pending one, which names no block. Tests that use this proof can
// expect its hash to match, but never that it proves a time.
std::string proofFor(const std::string& bundle) {
  return testing::ots::proofFor(bundle, testing::ots::pending("https://calendar.example"));
}

// Both checks compare against the one digest, and it is the bundle file's.
TEST(Evidence, BareBundleHashedOnceForBothChecks) {
  testing::ScratchDir dir;
  EvidenceOptions options;
  // A bare bundle has no sidecars inside it, so the token and the proof come in by path.
  options.tsrPath = dir.write("t.tsr", tokenFor(kBundle));
  options.otsPath = dir.write("p.ots", proofFor(kBundle));
  Evidence evidence = verifyEvidenceFile(dir.write("bundle.zip", kBundle), options);
  ASSERT_EQ(evidence.fault, EvidenceFault::None) << evidence.error;
  EXPECT_FALSE(evidence.isPackage);
  EXPECT_EQ(evidence.bundleSha256, testing::sha256HexOf(kBundle));
  ASSERT_TRUE(evidence.tsr);
  ASSERT_TRUE(evidence.ots);
  EXPECT_EQ(evidence.tsr->BundleSHA256, evidence.bundleSha256);
  EXPECT_EQ(evidence.ots->BundleSHA256, evidence.bundleSha256);
  EXPECT_TRUE(evidence.pass());
  // The token alone makes this true, since the proof is still pending.
  EXPECT_TRUE(evidence.anchored());
}

TEST(Evidence, StoredAndDeflatedPackagesGiveTheSameFindings) {
  testing::ScratchDir dir;
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated bundle.zip" : "stored bundle.zip");
    // The bundle sits in a folder and one member has no role in a package. The first must still be
    // found by its base name, and the second must be reported as uncovered.
    const std::string package =
        buildZip(std::vector<ZipEntry>{{.name = "pkg/bundle.zip", .data = kBundle, .deflate = deflate},
                                       {.name = "timestamp.tsr", .data = tokenFor(kBundle)},
                                       {.name = "bundle.zip.ots", .data = proofFor(kBundle)},
                                       {.name = "notes/readme.txt", .data = "r"}});
    EvidenceOptions options;
    options.textMember = "text.txt";
    // The same package goes in once as a file and once as bytes in memory, so with both storage
    // methods four runs must agree.
    for (const Evidence& evidence :
         {verifyEvidenceFile(dir.write("pkg.zip", package), options), verifyEvidenceBytes(package, options)}) {
      ASSERT_EQ(evidence.fault, EvidenceFault::None) << evidence.error;
      EXPECT_TRUE(evidence.isPackage);
      EXPECT_EQ(evidence.bundleSha256, testing::sha256HexOf(kBundle));
      ASSERT_TRUE(evidence.tsr);
      EXPECT_EQ(evidence.tsr->TSRPath, "timestamp.tsr");
      ASSERT_TRUE(evidence.ots);
      EXPECT_EQ(evidence.ots->OTSPath, "bundle.zip.ots");
      // The uncovered member is listed by its base name, without the notes folder; the bundle and
      // its two sidecars are not listed.
      EXPECT_EQ(evidence.uncovered, std::vector<std::string>{"readme.txt"});
      EXPECT_EQ(evidence.text, std::optional<std::string>("Welkom\n"));
      EXPECT_TRUE(evidence.anchored());
    }
  }
}

// A stored bundle.zip that fails its CRC-32 is passed over, as one that
// cannot be read: an earlier one is used, and without one there is no package.
// A second bundle.zip, even one that cannot be read here, is one that
// another reader may hand out: the package fails, naming both.
TEST(Evidence, BundleFailingItsCrcIsNoPackageAndShadowsNone) {
  testing::ScratchDir dir;
  const std::string other = testing::buildBundle({{"text.txt", "Anders\n"}});
  // Both members have the base name bundle.zip. The damaged CRC of the second does not take it out
  // of the comparison, so the pair is still refused.
  const std::string twoBundles =
      buildZip(std::vector<ZipEntry>{{.name = "bundle.zip", .data = kBundle},
                                     {.name = "x/bundle.zip", .data = other, .corruptCrc = true},
                                     {.name = "bundle.zip.ots", .data = proofFor(kBundle)}});
  const std::string twoPath = dir.write("two.zip", twoBundles);
  for (bool packagesOnly : {false, true}) {
    EvidenceOptions options;
    // The outcome must not depend on the kinds accepted: a repeated bundle.zip is a Bundle fault
    // in both modes, not NotAPackage and not a fall back to reading the outer zip as a bare
    // bundle.
    options.kinds = packagesOnly ? EvidenceKinds::PackagesOnly : EvidenceKinds::BundleOrPackage;
    Evidence evidence = verifyEvidenceFile(twoPath, options);
    EXPECT_EQ(evidence.fault, EvidenceFault::Bundle);
    EXPECT_EQ(evidence.error, "open zip: zip: members of the same base name: bundle.zip, x/bundle.zip");
  }

  // With its only bundle.zip unreadable the file is no package. When bare bundles are accepted it
  // is then read as one, and fails because the outer zip has no manifest.json; with PackagesOnly
  // it ends as NotAPackage.
  const std::string onlyBad = buildZip(std::vector<ZipEntry>{{.name = "bundle.zip", .data = kBundle, .corruptCrc = true}});
  const std::string path = dir.write("bad.zip", onlyBad);
  Evidence bare = verifyEvidenceFile(path, EvidenceOptions{});
  EXPECT_EQ(bare.fault, EvidenceFault::Bundle);
  EXPECT_EQ(bare.error, "manifest.json missing from bundle");
  EvidenceOptions packagesOnly;
  packagesOnly.kinds = EvidenceKinds::PackagesOnly;
  EXPECT_EQ(verifyEvidenceFile(path, packagesOnly).fault, EvidenceFault::NotAPackage);
}

// A stored exhibit is checked as a span of the dossier file.
TEST(Evidence, SpanOfAFile) {
  testing::ScratchDir dir;
  const std::string package = buildZip(Files{{"bundle.zip", kBundle}, {"bundle.zip.ots", proofFor(kBundle)}});
  const std::string dossier = dir.write("d.zip", buildZip(Files{{"cover.pdf", "%PDF"}, {"exhibit-1-a.zip", package}}));
  auto zip = util::ZipArchive::openFile(dossier);
  ASSERT_TRUE(zip);
  // Members are counted from zero, so 1 is the exhibit behind cover.pdf.
  auto span = zip->storedSpan(1);
  ASSERT_TRUE(span);
  // The span must refer to a range of the dossier on disk, or the checks below would not exercise
  // reading from a file.
  EXPECT_FALSE(span->inMemory());
  EvidenceOptions options;
  options.kinds = EvidenceKinds::PackagesOnly;
  options.wantDigest = true;
  Evidence evidence = verifyEvidenceSpan(*span, options);
  ASSERT_EQ(evidence.fault, EvidenceFault::None) << evidence.error;
  EXPECT_TRUE(evidence.isPackage);
  EXPECT_EQ(evidence.bundleSha256, testing::sha256HexOf(kBundle));
  EXPECT_TRUE(evidence.pass());
  EXPECT_FALSE(evidence.anchored());  // a pending proof proves no time

  // The same span read as a bare bundle is hashed over the range alone.
  const std::string bundleDossier = dir.write("b.zip", buildZip(Files{{"x", "y"}, {"exhibit-1-a.zip", kBundle}}));
  auto bundleZip = util::ZipArchive::openFile(bundleDossier);
  ASSERT_TRUE(bundleZip);
  auto bundleSpan = bundleZip->storedSpan(1);
  ASSERT_TRUE(bundleSpan);
  EvidenceOptions bareOptions;
  // This bundle has no token or proof to compare with, so the digest is asked for explicitly.
  bareOptions.wantDigest = true;
  Evidence bare = verifyEvidenceSpan(*bundleSpan, bareOptions);
  ASSERT_EQ(bare.fault, EvidenceFault::None) << bare.error;
  EXPECT_FALSE(bare.isPackage);
  EXPECT_EQ(bare.bundleSha256, testing::sha256HexOf(kBundle));
  EXPECT_FALSE(bare.anchored());  // no anchor at all
  EXPECT_TRUE(bare.pass());
}

// Only an anchor that proves a time counts: a passing token, or a proof
// whose bitcoin attestation block data confirmed.
TEST(Evidence, AnchoredOnlyByAProvenTime) {
  testing::ScratchDir dir;
  const std::string digest = testing::sha256HexOf(kBundle);
  // The proof goes from the bundle's digest straight to the attestation with no operation between
  // them, so the root that block 871234 must have is the digest itself.
  const std::string atBlock = testing::ots::proofFor(kBundle, testing::ots::bitcoin(871234));
  const std::string pendingProof = proofFor(kBundle);
  struct Case {
    const char* label;
    Files members;
    std::optional<BlockTable> blocks;
    bool tokenProves, proofProves, anchored;
  };
  // The last two rows differ only in the height of the block data: the digest listed at 871234
  // confirms the attestation, while the same digest at 871235 says nothing about it.
  const Case cases[] = {
      {"token", {{"bundle.zip", kBundle}, {"timestamp.tsr", tokenFor(kBundle)}}, std::nullopt, true, false, true},
      {"pending_proof", {{"bundle.zip", kBundle}, {"bundle.zip.ots", pendingProof}}, std::nullopt, false, false, false},
      {"unconfirmed_block", {{"bundle.zip", kBundle}, {"bundle.zip.ots", atBlock}}, std::nullopt, false, false, false},
      {"confirmed_block", {{"bundle.zip", kBundle}, {"bundle.zip.ots", atBlock}}, BlockTable{{871234, digest}}, false,
       true, true},
      {"block_data_for_another_height", {{"bundle.zip", kBundle}, {"bundle.zip.ots", atBlock}},
       BlockTable{{871235, digest}}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EvidenceOptions options;
    options.kinds = EvidenceKinds::PackagesOnly;
    // The callback hands out a pointer into the case, which outlives the call. Without block data
    // the option stays unset, as in the unconfirmed_block row.
    if (c.blocks) options.blocks = [&c]() -> Result<const std::optional<BlockTable>*> { return &c.blocks; };
    Evidence evidence = verifyEvidenceFile(dir.write(std::string(c.label) + ".zip", buildZip(c.members)), options);
    ASSERT_EQ(evidence.fault, EvidenceFault::None) << evidence.error;
    // Token and proof are checked apart, so a row cannot pass because the wrong one of them
    // anchored it.
    EXPECT_EQ(evidence.tokenProvesTime(), c.tokenProves);
    EXPECT_EQ(evidence.proofProvesTime(), c.proofProves);
    EXPECT_EQ(evidence.anchored(), c.anchored);
  }
}

// Another file renamed into the evidence's place once it is open reaches no
// check: the member checks, the whole-file digest and the token check all
// read the original through its one descriptor, and cannot disagree.
TEST(Evidence, FileRenamedIntoPlaceAfterOpeningCannotSplitTheChecks) {
  // Text and source URL both differ from those of kBundle, so the manifest that was read shows
  // which file it came from.
  const std::string forgedBundle = testing::buildBundle({{"text.txt", "Vervalst\n"}}, "https://forged.example/");
  // The sidecars are made for kBundle whichever bundle is packed. Any check that read the
  // replacement's bundle would therefore get a digest that does not match them.
  auto packageOf = [](const std::string& bundle) {
    return buildZip(Files{{"bundle.zip", bundle}, {"timestamp.tsr", tokenFor(kBundle)}, {"bundle.zip.ots", proofFor(kBundle)}});
  };
  struct Case {
    const char* name;
    std::string genuine;
    std::string forged;
  };
  const Case cases[] = {
      {"bare bundle", kBundle, forgedBundle},
      {"package", packageOf(kBundle), packageOf(forgedBundle)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own directory, because the rename uses up one file and replaces the
    // other.
    testing::ScratchDir dir;
    const std::string path = dir.write("evidence.zip", c.genuine);
    const std::string forgedPath = dir.write("forged.zip", c.forged);
    EvidenceOptions options;
    options.tsrPath = dir.write("t.tsr", tokenFor(kBundle));
    options.otsPath = dir.write("p.ots", proofFor(kBundle));
    bool swapped = false;
    // The rename runs after the pipeline has opened the file and before its checks. It moves the
    // path to other content, while a descriptor that is already open keeps reading the first file.
    // The flag records that the hook ran and the rename succeeded.
    options.afterOpen = [&] { swapped = std::rename(forgedPath.c_str(), path.c_str()) == 0; };
    Evidence evidence = verifyEvidenceFile(path, options);
    ASSERT_TRUE(swapped);
    // The path now leads to the other bytes, so the expectations below can hold only if nothing
    // opened it a second time.
    EXPECT_EQ(testing::readTestFile(path), c.forged);
    ASSERT_EQ(evidence.fault, EvidenceFault::None) << evidence.error;
    EXPECT_EQ(evidence.bundle.Manifest.SourceURL, "https://example.org/page");
    EXPECT_EQ(evidence.bundleSha256, testing::sha256HexOf(kBundle));
    ASSERT_TRUE(evidence.tsr);
    EXPECT_TRUE(evidence.tsr->HashesMatch);
    EXPECT_TRUE(evidence.pass());
  }
}

}  // namespace
}  // namespace morra::verify
