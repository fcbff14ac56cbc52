// End to end: verify --ots with --ots-require-bitcoin, --btc-headers and
// --btc-block, in human and JSON mode, on proofs built over a test bundle.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::testing {
namespace {

// Drives the verify command over proofs made for one small bundle and compares exit code, standard
// output and standard error with exact expected text. SetUp stores the bundle and derives from it
// the digest, the root its Bitcoin branch leads to and the proof tree. The tests join a header and
// a tree into a proof file and name that file on the command line. The expected sections are put
// together from the same fixture values, so a changed bundle carries through to the digests and
// roots, but not to the literal bundle report here.
const std::string kBundleReport =
    "source:     https://example.org/page\n"
    "captured:   2026-11-01T10:00:00Z\n"
    "artifacts:  1\n"
    "\n"
    "  [OK  ] page.html          b633a587c652d023…\n"
    "\n"
    "result:     PASS  (1 pass, 0 fail, 0 extra, 0 missing)\n";

const std::string kCalendar = "https://alice.example/cal";
// Goes into the proofs only: the expected texts and the block arguments spell out 800000, so a
// change here must be made there too.
const std::uint64_t kHeight = 800000;

// Works on raw bytes, so it must run before the hex encoding: bytes ab 12 become 12 ab, while
// turning the hex text round would give 21ba.
std::string reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }
std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a signed char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Googletest makes a new fixture object for each test, so the members below are filled anew every
// time and no test sees another's files through them.
class OtsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bundle = buildBundle({{"page.html", "<html></html>"}});
    // The digest must be taken over the same bytes that are written here, or every proof would
    // report a mismatch.
    bundlePath_ = dir_.write("bundle.zip", bundle);
    digest_ = util::sha256(bundle);
    digestHex_ = util::hexLower(digest_);
    // The bitcoin branch commits to SHA-256(digest || 01).
    const std::string root = util::sha256(digest_ + "\x01");
    // The same 32 bytes are kept in two spellings: internal order is what the reports print as the
    // root, explorer order is what the contradiction messages print. The program is expected to
    // accept either as block data.
    rootInternal_ = util::hexLower(root);
    rootExplorer_ = util::hexLower(reversed(root));
    // After the fork the first branch is a pending attestation on the digest itself; the second
    // appends 01, hashes and ends in the Bitcoin attestation. The operations must stay in step
    // with the root computed above.
    goodTree_ =
        ots::fork() + ots::pending(kCalendar) + ots::append("\x01") + ots::op(ots::kSha256) + ots::bitcoin(kHeight);
  }

  std::string write(const std::string& name, const std::string& data) { return dir_.write(name, data); }

  // The section for a proof over the bundle with goodTree_; contradicted
  // when the block data gives its block another root.
  std::string goodSection(const std::string& path, bool pass, bool contradicted = false) const {
    // The explicit std::string is needed because two character pointers can't be added. The
    // verdict and the contradiction mark are separate arguments, so a caller that expects a
    // contradiction must pass false for pass as well.
    return "\nots:        " + std::string(pass ? "PASS" : "FAIL") +
           "\n"
           "  ots file:        " +
           path +
           "\n"
           "  bundle sha256:   " +
           digestHex_.substr(0, 16) +
           "…\n"
           "  ots digest:      " +
           digestHex_.substr(0, 16) +
           "…  (match)\n"
           "  status:          mixed\n"
           "  attestations:    2\n"
           "    [1] pending  uri=" +
           kCalendar +
           "\n"
           "    [2] bitcoin  block=800000  root=" +
           rootInternal_.substr(0, 16) + "…" + (contradicted ? "  (CONTRADICTS the block data)" : "") + "\n";
  }

  // The manifest member of the JSON document, as the program writes it.
  std::string manifestJson() const {
    // Runs without a proof, so the document holds only the manifest and the overall verdict;
    // cutting off that fixed start and end leaves the member's value.
    RunResult r = runMorra({"verify", "--json", bundlePath_});
    const std::string prefix = "{\"manifest\":";
    const std::string suffix = ",\"pass\":true}\n";
    // An EXPECT rather than an ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(r.out.starts_with(prefix) && r.out.ends_with(suffix)) << r.out;
    return r.out.substr(prefix.size(), r.out.size() - prefix.size() - suffix.size());
  }

  ScratchDir dir_;
  std::string bundlePath_;
  // Raw bytes, not hex: proof headers and the root computation take it in this form.
  std::string digest_;
  std::string digestHex_;
  std::string rootInternal_;
  std::string rootExplorer_;
  // Holds no header, so that a test can put one in front or add bytes behind.
  std::string goodTree_;
};

TEST_F(OtsCli, HumanReport) {
  const std::string good = write("good.ots", ots::header(digest_) + goodTree_);
  const std::string pending = write("pending.ots", ots::header(digest_) + ots::pending(kCalendar));
  // Three bytes behind a complete tree: the report notes the count, and the proof still passes
  // even when Bitcoin is required.
  const std::string trailing = write("trailing.ots", ots::header(digest_) + goodTree_ + "abc");
  // Thirteen bytes, fewer than the 31 wanted for the magic, which is where the "have 13" in the
  // expected error comes from.
  const std::string garbage = write("garbage.ots", "no proof here");
  const std::string otherDigest = util::sha256("other");
  // With no operation between header and attestation, the root is the digest itself, so the
  // expected section prints the same sixteen digits for both.
  const std::string other = write("other.ots", ots::header(otherDigest) + ots::bitcoin(kHeight));
  const std::string headersInternal = write("internal.txt", "# trusted\n800000 " + rootInternal_ + "\n");
  // A comment and a blank line give no block rows: an error when the file is the only block data,
  // but accepted when --btc-block supplies a row.
  const std::string headersComments = write("comments.txt", "# nothing yet\n\n");
  const std::string headersBad = write("bad.txt", "80a000 " + rootInternal_ + "\n");
  const std::string confirmed =
      "  btc confirm:     1 block(s) match supplied roots [800000] (independent Bitcoin confirmation)\n";
  // The verdict is fixed at FAIL because both cases using this section ask for Bitcoin evidence
  // that a pending attestation can't give.
  const std::string pendingSection = "\nots:        FAIL\n  ots file:        " + pending +
                                     "\n  bundle sha256:   " + digestHex_.substr(0, 16) +
                                     "…\n  ots digest:      " + digestHex_.substr(0, 16) +
                                     "…  (match)\n  status:          pending\n  attestations:    1\n"
                                     "    [1] pending  uri=" +
                                     kCalendar + "\n";
  const std::string missing = (dir_.path() / "missing").string();

  // Each row gives a label, the arguments, the exit code, standard output and standard error. Exit
  // code 1 comes with a full report that fails; 2 means unusable input, with an error and no
  // report. When the file and --btc-block both name block 800000, the flag wins: the file's
  // correct root is set aside for "beef" and the proof is contradicted. The explorer-order row
  // also covers spaces around height and root.
  expectRuns({
      {"proof_alone", {"verify", "--ots", good, bundlePath_}, 0, kBundleReport + goodSection(good, true), ""},
      {"explorer_order_upper_case",
       {"verify", "--ots", good, "--btc-block", " 800000 : " + upper(rootExplorer_), bundlePath_},
       0,
       kBundleReport + goodSection(good, true) + confirmed,
       ""},
      {"headers_file_internal_order",
       {"verify", "--ots", good, "--btc-headers", headersInternal, bundlePath_},
       0,
       kBundleReport + goodSection(good, true) + confirmed,
       ""},
      {"block_value_beats_the_file",
       {"verify", "--ots", good, "--btc-headers", headersInternal, "--btc-block=800000:beef", bundlePath_},
       1,
       kBundleReport + goodSection(good, false, true) +
           "  btc confirm:     no supplied block matched the proof\n"
           "  ! btc-headers: block 800000: proof commits to " +
           rootExplorer_ + ", supplied beef\n",
       ""},
      {"comment_only_headers_are_an_error",
       {"verify", "--ots", good, "--btc-headers", headersComments, bundlePath_},
       2,
       "",
       "error: btc-headers: no block rows in " + headersComments + "\n"},
      {"comment_only_headers_with_a_block_value",
       {"verify", "--ots", good, "--btc-headers", headersComments, "--btc-block", "800000:" + rootInternal_,
        bundlePath_},
       0,
       kBundleReport + goodSection(good, true) + confirmed,
       ""},
      {"require_bitcoin_with_pending_only",
       {"verify", "--ots", pending, "--ots-require-bitcoin", bundlePath_},
       1,
       kBundleReport + pendingSection + "  ! bitcoin attestation required but none present (run `ots upgrade`)\n",
       ""},
      {"block_data_for_a_pending_proof",
       {"verify", "--ots", pending, "--btc-block", "800000:" + rootInternal_, bundlePath_},
       1,
       kBundleReport + pendingSection +
           "  btc confirm:     no supplied block matched the proof\n"
           "  ! btc-headers: none of the supplied block heights appear in this proof\n",
       ""},
      {"trailing_bytes_still_pass",
       {"verify", "--ots", trailing, "--ots-require-bitcoin", bundlePath_},
       0,
       kBundleReport + goodSection(trailing, true) + "  ! trailing bytes after tree: 3\n",
       ""},
      {"not_a_proof",
       {"verify", "--ots", garbage, bundlePath_},
       1,
       kBundleReport + "\nots:        FAIL\n  ots file:        " + garbage +
           "\n  bundle sha256:   " + digestHex_.substr(0, 16) +
           "…\n  ots digest:        (mismatch)\n  status:          \n  attestations:    (none)\n"
           "  ! bad magic: unexpected EOF (want 31, have 13)\n",
       ""},
      {"proof_for_other_bytes",
       {"verify", "--ots", other, bundlePath_},
       1,
       kBundleReport + "\nots:        FAIL\n  ots file:        " + other + "\n  bundle sha256:   " +
           digestHex_.substr(0, 16) + "…\n  ots digest:      " + util::hexLower(otherDigest).substr(0, 16) +
           "…  (mismatch)\n  status:          bitcoin\n  attestations:    1\n"
           "    [1] bitcoin  block=800000  root=" +
           util::hexLower(otherDigest).substr(0, 16) + "…\n  ! file digest mismatch: bundle sha256=" + digestHex_ +
           " ots sha256=" + util::hexLower(otherDigest) + "\n",
       ""},
      {"block_value_without_colon",
       {"verify", "--ots", good, "--btc-block", "800000", bundlePath_},
       2,
       "",
       "error: --btc-block \"800000\": want height:merkleroot\n"},
      {"block_value_bad_height",
       {"verify", "--ots", good, "--btc-block", "8e5:ab", bundlePath_},
       2,
       "",
       "error: --btc-block: bad height \"8e5\"\n"},
      {"headers_bad_height",
       {"verify", "--ots", good, "--btc-headers", headersBad, bundlePath_},
       2,
       "",
       "error: btc-headers: bad height \"80a000\"\n"},
      {"headers_missing",
       {"verify", "--ots", good, "--btc-headers", missing, bundlePath_},
       2,
       "",
       "error: read btc-headers: open " + missing + ": no such file or directory\n"},
      {"proof_missing",
       {"verify", "--ots", missing, bundlePath_},
       2,
       "",
       "error: read ots: open " + missing + ": no such file or directory\n"},
  });
}

// The display name is the --ots path exactly as typed.
TEST_F(OtsCli, RelativeProofPath) {
  const std::string good = write("good.ots", ots::header(digest_) + goodTree_);
  const std::string relative = std::filesystem::relative(good).string();
  // If the path were still absolute, the run would no longer show that a relative path is printed
  // unchanged.
  ASSERT_FALSE(relative.starts_with("/"));
  expectRuns(
      {{"relative", {"verify", "--ots", relative, bundlePath_}, 0, kBundleReport + goodSection(relative, true), ""}});
}

TEST_F(OtsCli, JsonDocument) {
  const std::string good = write("good.ots", ots::header(digest_) + goodTree_);
  const std::string garbage = write("garbage.ots", "");
  // Taken from the program's own output, so these cases check the ots member and the verdicts, not
  // the content of the manifest.
  const std::string manifest = manifestJson();
  // Each attestation with its state: the bitcoin one as the block data
  // leaves it.
  auto attestations = [&](const std::string& state) {
    // The pending entry carries the bundle digest as its root, because its branch applies no
    // operation; the Bitcoin entry carries the value after the append and the hash.
    return "[{\"kind\":\"pending\",\"state\":\"pending\",\"uri\":\"" + kCalendar + "\",\"merkleRoot\":\"" +
           digestHex_ + "\"},{\"kind\":\"bitcoin\",\"state\":\"" + state +
           "\",\"blockHeight\":800000,\"merkleRoot\":\"" + rootInternal_ + "\"}]";
  };
  // The extra row for block 5, which the proof doesn't contain, does no harm as long as block
  // 800000 matches. A supplied "AB" comes back in lower case. For the empty proof the attestations
  // are null and btcHeadersProvided is left out, although a block was given. In each case the
  // outer verdict follows the one inside ots.
  expectRuns({
      {"confirmed",
       {"verify", "--json", "--ots", good, "--ots-require-bitcoin", "--btc-block", "800000:" + rootExplorer_,
        "--btc-block", "5:ab", bundlePath_},
       0,
       "{\"manifest\":" + manifest + ",\"ots\":{\"otsPath\":\"" + good + "\",\"bundleSha256\":\"" + digestHex_ +
           "\",\"otsFileSha256\":\"" + digestHex_ + "\",\"hashesMatch\":true,\"attestations\":" +
           attestations("confirmed") + ",\"status\":\"mixed\",\"requireBitcoin\":true,\"btcHeadersProvided\":true,\"btcConfirmed\":[800000],"
           "\"pass\":true},\"pass\":true}\n",
       ""},
      {"mismatch",
       {"verify", "--json", "--ots", good, "--btc-block", "800000:AB", bundlePath_},
       1,
       "{\"manifest\":" + manifest + ",\"ots\":{\"otsPath\":\"" + good + "\",\"bundleSha256\":\"" + digestHex_ +
           "\",\"otsFileSha256\":\"" + digestHex_ + "\",\"hashesMatch\":true,\"attestations\":" +
           attestations("contradicted") + ",\"status\":\"mixed\",\"requireBitcoin\":false,\"btcHeadersProvided\":true,"
           "\"btcMismatch\":[\"block 800000: proof commits to " +
           rootExplorer_ +
           ", supplied ab\"],\"pass\":false,\"errors\":[\"btc-headers: block 800000: proof commits to " +
           rootExplorer_ + ", supplied ab\"]},\"pass\":false}\n",
       ""},
      {"empty_proof",
       {"verify", "--json", "--ots", garbage, "--btc-block", "800000:ab", bundlePath_},
       1,
       "{\"manifest\":" + manifest + ",\"ots\":{\"otsPath\":\"" + garbage + "\",\"bundleSha256\":\"" + digestHex_ +
           "\",\"otsFileSha256\":\"\",\"hashesMatch\":false,\"attestations\":null,\"status\":\"\","
           "\"requireBitcoin\":false,\"pass\":false,\"errors\":[\"bad magic: unexpected EOF (want 31, have 0)\"]},"
           "\"pass\":false}\n",
       ""},
  });
}

}  // namespace
}  // namespace morra::testing
