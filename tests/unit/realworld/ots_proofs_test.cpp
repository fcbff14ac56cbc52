// Proofs made by the public OpenTimestamps calendars and the project's own
// examples (tests/data/ots/realworld, see its README): the readable ones list
// their attestations in file order and their bitcoin attestations confirm
// against real block Merkle roots; the others are refused with their entry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <sstream>

#include "cli/block_table_flags.hpp"
#include "ots/block_data.hpp"
#include "ots/ots.hpp"
#include "support/e2e.hpp"
#include "util/json_writer.hpp"

namespace morra::verify {
namespace {

using testing::readTestFile;
using testing::testData;

std::string realworld(const std::string& relative) { return testData("ots/realworld/" + relative); }

// The stamped file's bytes; large pages are kept gzip-compressed.
std::string stampedBytes(const std::string& relative) {
  // An empty name marks a case whose stamped file is not kept. The proof is then checked against
  // zero bytes, so its digest can't match if the check gets that far.
  if (relative.empty()) return "";
  std::string path = realworld(relative);
  if (!relative.ends_with(".gz")) return readTestFile(path);
  gzFile file = gzopen(path.c_str(), "rb");
  // GoogleTest turns the exception into a failure of the running test, with the path in its
  // message.
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buffer[1 << 16];
  // Signed because gzread returns the number of uncompressed bytes, 0 at the end and a negative
  // value on error. Both of the latter end the loop, and the cast to size_t is made for positive
  // counts alone.
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  gzclose(file);
  return out;
}

// The relative path of the proof also serves as the name given to the check. Bitcoin is not
// required, so proofs that are still pending can pass. As the outer result is checked with EXPECT,
// a default result is returned on failure and the caller's own checks still run.
OTSResult verifyReal(const std::string& proof, const std::string& stamped, const std::optional<BlockTable>& blocks) {
  auto result = VerifyOTSBytes(stampedBytes(stamped), readTestFile(realworld(proof)), false, proof, blocks);
  EXPECT_TRUE(result);
  return result ? *result : OTSResult{};
}

// Writes one line per attestation in the order of the list, so a single comparison covers kind,
// value, order and count. A kind other than these three adds no line and would show up as a
// missing one.
std::string summary(const OTSResult& r) {
  std::string out;
  // A tree that was not read is kept apart from a tree with an empty list, which would give an
  // empty string.
  if (!r.Attestations) return "(not read)";
  for (const Attestation& a : *r.Attestations) {
    if (a.Kind == "bitcoin") out += "bitcoin " + std::to_string(a.BlockHeight) + "\n";
    if (a.Kind == "pending") out += "pending " + a.URI + "\n";
    if (a.Kind == "unknown") out += "unknown " + a.UnknownTag + "\n";
  }
  return out;
}

struct Readable {
  const char* proof;
  const char* stamped;
  const char* status;
  // The text that summary must give for this proof, with a newline after each attestation.
  const char* attestations;
};
// Shows the proof's path in failure messages, which matters because the cases themselves are
// numbered and not named.
void PrintTo(const Readable& c, std::ostream* os) { *os << c.proof; }

const std::string kAlice = "https://alice.btc.calendar.opentimestamps.org";
const std::string kBob = "https://bob.btc.calendar.opentimestamps.org";
const std::string kFinney = "https://finney.calendar.eternitywall.com";
const std::string kCatallaxy = "https://btc.calendar.catallaxy.com";

// The status follows from the lines beside it: bitcoin with pending is mixed, and unknown lines
// count for nothing next to a pending one. So unknown-notary is unknown while
// known-and-unknown-notary is pending. A new row is picked up by both parameterised tests below,
// with no other change.
const Readable kReadable[] = {
    {"official/incomplete.txt.ots", "official/incomplete.txt", "pending",
     "pending https://alice.btc.calendar.opentimestamps.org\n"},
    {"official/incomplete-upgraded.txt.ots", "official/incomplete-upgraded.txt", "mixed",
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 428648\n"},
    {"official/two-calendars.txt.ots", "official/two-calendars.txt", "pending",
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "pending https://bob.btc.calendar.opentimestamps.org\n"},
    {"official/merkle1.txt.ots", "official/merkle1.txt", "pending",
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "pending https://bob.btc.calendar.opentimestamps.org\n"},
    {"official/merkle2.txt.ots", "official/merkle2.txt", "pending",
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "pending https://bob.btc.calendar.opentimestamps.org\n"},
    {"official/merkle3.txt.ots", "official/merkle3.txt", "pending",
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "pending https://bob.btc.calendar.opentimestamps.org\n"},
    {"official/unknown-notary.txt.ots", "official/unknown-notary.txt", "unknown", "unknown 0102030405060708\n"},
    {"official/known-and-unknown-notary.txt.ots", "official/known-and-unknown-notary.txt", "pending",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "unknown 0102030405060708\n"},
    {"official/ltc-and-btc.txt.ots", "official/ltc-and-btc.txt", "pending",
     "pending https://finney.calendar.eternitywall.com\n"
     "pending https://ltc.calendar.catallaxy.com\n"},
    // The same unknown attestation twice on one node: listed twice.
    {"official/hello-world-ltc.txt.ots", "official/hello-world-ltc.txt", "pending",
     "pending https://ots.ltc.catallaxy.com\n"
     "unknown 06869a0d73d71b45\n"
     "unknown 06869a0d73d71b45\n"},
    {"official/osdsp.txt.ots", "official/osdsp.txt", "mixed",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "pending https://btc.calendar.catallaxy.com\n"
     "bitcoin 523364\n"
     "pending https://finney.calendar.eternitywall.com\n"},
    // One block height named by three calendars.
    {"official/osdsp-unpruned.txt.ots", "official/osdsp-unpruned.txt", "mixed",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "bitcoin 523367\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 523367\n"
     "pending https://btc.calendar.catallaxy.com\n"
     "bitcoin 523364\n"
     "pending https://finney.calendar.eternitywall.com\n"
     "bitcoin 523367\n"},
    {"manubot/deep-review-1abf4cc4-index.html.ots", "manubot/deep-review-1abf4cc4-index.html.gz", "mixed",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "bitcoin 499967\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 500042\n"
     "pending https://finney.calendar.eternitywall.com\n"
     "bitcoin 500041\n"},
    {"manubot/deep-review-1caf1121-index.html.ots", "manubot/deep-review-1caf1121-index.html.gz", "mixed",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "bitcoin 465695\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 465795\n"},
    {"manubot/rootstock-52211e13-index.html.ots", "manubot/rootstock-52211e13-index.html.gz", "mixed",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "bitcoin 612863\n"
     "pending https://finney.calendar.eternitywall.com\n"
     "bitcoin 612870\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 612864\n"
     "pending https://btc.calendar.catallaxy.com\n"},
    {"manubot/rootstock-e786e68a-index.html.ots", "manubot/rootstock-e786e68a-index.html.gz", "mixed",
     "pending https://finney.calendar.eternitywall.com\n"
     "bitcoin 826503\n"
     "pending https://btc.calendar.catallaxy.com\n"
     "bitcoin 827356\n"
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "bitcoin 826360\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 826444\n"},
    // The same page before its upgrade.
    {"manubot/rootstock-e786e68a-index.html.pending.ots", "manubot/rootstock-e786e68a-index.html.gz", "pending",
     "pending https://finney.calendar.eternitywall.com\n"
     "pending https://btc.calendar.catallaxy.com\n"
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"},
    {"manubot/yt-04a9eb7f-index.html.ots", "manubot/yt-04a9eb7f-index.html.gz", "mixed",
     "pending https://bob.btc.calendar.opentimestamps.org\n"
     "bitcoin 826914\n"
     "pending https://btc.calendar.catallaxy.com\n"
     "pending https://finney.calendar.eternitywall.com\n"
     "bitcoin 826765\n"
     "pending https://alice.btc.calendar.opentimestamps.org\n"
     "bitcoin 826809\n"},
};

// Holds no state. Both TEST_P bodies on this fixture run once for each row of kReadable.
class OtsRealProof : public ::testing::TestWithParam<Readable> {};

TEST_P(OtsRealProof, ReadsInFileOrder) {
  const Readable& c = GetParam();
  // Without a block table, Pass means that the digest matches and the tree reads. It says nothing
  // yet about whether a block really holds the root.
  OTSResult r = verifyReal(c.proof, c.stamped, std::nullopt);
  EXPECT_TRUE(r.HashesMatch);
  EXPECT_TRUE(r.Pass);
  // GoogleTest evaluates the streamed part when the check has failed, so front() is not called on
  // an empty list.
  EXPECT_TRUE(r.Errors.empty()) << r.Errors.front();
  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(summary(r), c.attestations);
}

INSTANTIATE_TEST_SUITE_P(Calendars, OtsRealProof, ::testing::ValuesIn(kReadable));

// The same root in both byte orders, taken from two columns of the file and not computed from each
// other, so the tests don't lean on reverseHex. The explorer form is the internal one with its
// bytes reversed.
struct BlockRoots {
  std::string explorer;
  std::string internal;
};

// The rows of blocks.tsv whose status says the root was checked against a
// full block header with valid proof of work.
std::map<std::uint64_t, BlockRoots> confirmedBlocks() {
  std::map<std::uint64_t, BlockRoots> blocks;
  std::istringstream in(readTestFile(realworld("blocks.tsv")));
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::istringstream cells(line);
    // Splitting at tabs keeps empty cells in the middle of a row but yields none after a final
    // tab. Rows can therefore come out short, which is why the size is tested before columns[3] is
    // read.
    for (std::string cell; std::getline(cells, cell, '\t');) columns.push_back(cell);
    // Testing the prefix lets a note follow the word CONFIRMED in the status. Rows with any other
    // status are left out, so no test relies on their roots.
    if (columns.size() < 4 || !columns[3].starts_with("CONFIRMED")) continue;
    // std::stoull throws if the first cell is not a number, which fails the test. A later row for
    // the same height replaces the earlier one.
    blocks[std::stoull(columns[0])] = {columns[1], columns[2]};
  }
  return blocks;
}

std::string upper(std::string s) {
  // Goes through unsigned char because std::toupper takes no negative values but EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every bitcoin attestation of a readable proof whose height has a confirmed
// root confirms, with the roots given in a headers file in explorer order or
// as --btc-block values in internal order and upper case.
TEST_P(OtsRealProof, BitcoinAttestationsConfirm) {
  const Readable& c = GetParam();
  const auto blocks = confirmedBlocks();
  // Guards the test against passing for nothing: with few or no confirmed rows, the expected lists
  // below would shrink to empty ones.
  ASSERT_GE(blocks.size(), 13u);

  // The text exercises the file format as well: a comment line first, then rows that end in CR LF,
  // which must not become part of the root.
  std::string headersFile = "# height explorer-order root\n";
  std::vector<std::string> blockValues;
  for (const auto& [height, roots] : blocks) {
    headersFile += std::to_string(height) + " " + roots.explorer + "\r\n";
    // The other route gives height:root values in internal order and upper case, so the two tables
    // hold different text for the same blocks.
    blockValues.push_back(std::to_string(height) + ":" + upper(roots.internal));
  }
  testing::ScratchDir dir;
  auto fromFile = cli::parseBTCHeaders(dir.write("headers.txt", headersFile), {});
  auto fromValues = cli::parseBTCHeaders("", blockValues);
  // Both parses must have succeeded before the tables are dereferenced in the loop below.
  ASSERT_TRUE(fromFile && fromValues);

  // A first run without a table supplies the attestations from which the expected heights are
  // taken. Heights without a confirmed root are left out. Repeats are kept, so a height that three
  // calendars name, such as 523367 in osdsp-unpruned, is expected three times if its root is
  // confirmed.
  OTSResult plain = verifyReal(c.proof, c.stamped, std::nullopt);
  std::vector<std::uint64_t> expected;
  // value_or returns a vector of its own, which the loop keeps alive. If the tree was not read,
  // the loop runs over nothing.
  for (const Attestation& a : plain.Attestations.value_or(std::vector<Attestation>{})) {
    if (a.Kind == "bitcoin" && blocks.contains(a.BlockHeight)) expected.push_back(a.BlockHeight);
  }
  for (const auto& table : {*fromFile, *fromValues}) {
    OTSResult r = verifyReal(c.proof, c.stamped, table);
    EXPECT_TRUE(r.BTCHeadersProvided);
    // Compared as a sequence, so confirmations must follow the file's order and not the order of
    // heights: the first manubot proof names 500042 before 500041.
    EXPECT_EQ(r.BTCConfirmed, expected);
    EXPECT_TRUE(r.BTCMismatch.empty());
    // A table is always supplied here, so a proof without any attestation at a supplied height
    // fails. The pending proofs, which passed without a table, are therefore expected to fail now.
    EXPECT_EQ(r.Pass, !expected.empty());
  }
}

// The root of the neighbouring block is refused, and the message shows the
// committed root in explorer order.
TEST(OtsRealProofs, WrongRootIsAMismatch) {
  const auto blocks = confirmedBlocks();
  // Height 612863 is given the root of 612864. The proof has attestations at both heights, but the
  // table has no row for 612864, so that one is passed over and nothing confirms.
  BlockTable table{{612863, blocks.at(612864).explorer}};
  OTSResult r =
      verifyReal("manubot/rootstock-52211e13-index.html.ots", "manubot/rootstock-52211e13-index.html.gz", table);
  EXPECT_FALSE(r.Pass);
  EXPECT_TRUE(r.BTCConfirmed.empty());
  // The committed root comes from blocks.tsv and not from the proof, so the message is checked
  // against an independent source.
  const std::string mismatch =
      "block 612863: proof commits to " + blocks.at(612863).explorer + ", supplied " + blocks.at(612864).explorer;
  EXPECT_EQ(r.BTCMismatch, std::vector<std::string>{mismatch});
  EXPECT_EQ(r.Errors, std::vector<std::string>{"btc-headers: " + mismatch});
}

// A proof whose hexlify grows a message to 4,112 bytes on the way to its
// attestation stays well inside the reader's bounds.
TEST(OtsRealProofs, LargeMessageReads) {
  // The limit that gives this file its name is not one of this reader's. The proof passes against
  // the kept empty file with a single pending attestation, since bitcoin is not required.
  OTSResult r = verifyReal("invalid/exceeds-max-msg-length.ots", "official/empty", std::nullopt);
  EXPECT_TRUE(r.Pass);
  ASSERT_TRUE(r.Attestations);
  ASSERT_EQ(r.Attestations->size(), 1u);
  EXPECT_EQ((*r.Attestations)[0].URI, "https://alice.btc.calendar.opentimestamps.org");
}

TEST(OtsRealProofs, OutsideTheReadableSubset) {
  struct Case {
    const char* proof;
    const char* stamped;
    const char* entry;
    bool afterMismatch;  // the stamped file is not kept: the digest mismatch comes first
  };
  // Refusals of the header come before the digests are compared, so cases such as bitcoin.pdf.ots
  // have one entry although their stamped file is missing. The header of andytoshi.ots reads, so
  // its digest is compared with that of zero bytes and fails, and only then does the tree stop at
  // op 0x09.
  const Case cases[] = {
      {"official/hello-world.txt.ots", "official/hello-world.txt",
       "parse tree: ripemd160 not supported by this verifier", false},
      {"official/bad-stamp.txt.ots", "official/bad-stamp.txt", "parse tree: ripemd160 not supported by this verifier",
       false},
      {"official/empty.ots", "official/empty", "parse tree: ripemd160 not supported by this verifier", false},
      {"official/different-blockchains.txt.ots", "official/different-blockchains.txt",
       "parse tree: keccak256 not supported by this verifier", false},
      {"official/hello-world-eth.txt.ots", "official/hello-world-eth.txt",
       "parse tree: keccak256 not supported by this verifier", false},
      {"official/bitcoin.pdf.ots", "", "file-hash op 0x02 not supported by this verifier", false},
      {"official/sha1/a-or-b.ots", "official/sha1/a", "file-hash op 0x02 not supported by this verifier", false},
      {"official/ripemd160-README.md.ots", "official/ripemd160-README.md",
       "file-hash op 0x03 not supported by this verifier", false},
      {"invalid/andytoshi.ots", "", "parse tree: unknown op 0x09", true},
      {"invalid/bad-major-version.ots", "", "unsupported ots version 255", false},
      {"invalid/hello-world-v0-2016.txt.ots", "invalid/hello-world-v0-2016.txt", "unsupported ots version 0", false},
      {"invalid/invalid-file-digest-type.ots", "", "unsupported file-hash op 0xf3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proof);
    OTSResult r = verifyReal(c.proof, c.stamped, std::nullopt);
    EXPECT_FALSE(r.Pass);
    EXPECT_FALSE(r.Attestations);
    EXPECT_EQ(r.Status, "");
    // Stops this test when the count is off, so front() and back() below have an entry to return.
    ASSERT_EQ(r.Errors.size(), c.afterMismatch ? 2u : 1u);
    // The refusal ends the check, so it is the last entry whether or not a mismatch stands before
    // it.
    EXPECT_EQ(r.Errors.back(), c.entry);
    if (c.afterMismatch) {
      EXPECT_TRUE(r.Errors.front().starts_with("file digest mismatch: ")) << r.Errors.front();
    }
  }
}

// The real proof of 2017 confirmed by proof of work from the one header of
// block 465695, a pinned checkpoint: the attestation at 465795 is passed over
// as a height no block data names; a row that agrees may stand beside it, one
// that differs is refused before any report.
TEST(OtsRealProofs, ConfirmedByProofOfWork) {
  const std::string proofName = "manubot/deep-review-1caf1121-index.html.ots";
  const std::string proof = readTestFile(realworld(proofName));
  const std::string stamped = stampedBytes("manubot/deep-review-1caf1121-index.html.gz");
  // The root in explorer order. Its last bytes, 7f bb 8b 73 ec ef 3f fb, read backwards are the
  // fb3fefec738bbb7f at the start of the root in the report below, which shows the internal order.
  const std::string explorerRoot = "a1a32e5fd1f08493f26a07cf0d215587c44768875854c8f37fbb8b73ecef3ffb";
  verify::BTCChainSource flags;
  flags.path = testData("bitcoin/block-465695.hex");

  // The same expectations hold for both rounds, without rows and with one agreeing row, so a row
  // that agrees must not change the outcome.
  for (const std::optional<BlockTable>& rows : {std::optional<BlockTable>(), std::optional<BlockTable>(BlockTable{{465695, explorerRoot}})}) {
    auto chain = verify::BTCChainOnce(flags, false).forProof(proof, rows);
    // Two things are tested: that forProof gave no error and that it gave a chain. The check below
    // takes a pointer to that chain, so the variable must live until VerifyOTSBytes has returned.
    ASSERT_TRUE(chain && *chain) << (chain ? "" : chain.error().message);
    auto result = VerifyOTSBytes(stamped, proof, true, proofName, rows, &**chain);
    ASSERT_TRUE(result);
    const OTSResult& r = *result;
    EXPECT_TRUE(r.Pass);
    EXPECT_TRUE(r.Errors.empty()) << r.Errors.front();
    // Height 465795 is missing here without causing an error, and require-bitcoin is met by the
    // one confirmed block.
    EXPECT_EQ(r.BTCConfirmed, std::vector<std::uint64_t>{465695});
    ASSERT_EQ(r.BTCChain.size(), 1u);
    const BTCChainBlock& block = r.BTCChain[0];
    // Attestations are numbered from 1 in file order. The pending one from the first calendar is 1
    // and the one for block 465695 is 2, the number that the report prints in brackets.
    EXPECT_EQ(block.Attestation, 2u);
    EXPECT_EQ(block.BlockHeight, 465695u);
    EXPECT_EQ(block.BlockHash, "000000000000000000c0549b2a8adbefbf6c909f61fdc4d6087c44a549cf8201");
    EXPECT_EQ(block.BlockTime, "2017-05-10T03:32:10Z");
    // The file supplies a single header, so none lies above the block.
    EXPECT_EQ(block.HeadersOnTop, 0u);
    EXPECT_TRUE(block.Confirmed);

    const std::string report = FormatHumanReport(r);
    // The three lines are searched for as one string, so nothing may come between them. The second
    // bitcoin line is cut after root=, and so its root is left open, while the first must carry
    // the proof-of-work note.
    EXPECT_NE(report.find("    [2] bitcoin  block=465695  root=fb3fefec738bbb7f…  confirmed by proof of work: "
                          "0000…8201, 2017-05-10T03:32:10Z, linked up to the checkpoint at height 465695\n"
                          "    [3] pending  uri=https://alice.btc.calendar.opentimestamps.org\n"
                          "    [4] bitcoin  block=465795  root="),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  btc confirm:     1 block(s) match supplied roots [465695] (independent Bitcoin "
                          "confirmation)\n"),
              std::string::npos)
        << report;
    std::ostringstream json;
    util::JsonWriter writer(json);
    writeJSON(writer, r);
    // Flushed before the stream's text is read, so that the search sees everything that was
    // written.
    writer.flush();
    // Fixes the key order and the number types as well as the values. The closing bracket shows
    // that the list has one element and that 465795 gets none.
    EXPECT_NE(json.str().find("\"btcChain\":[{\"attestation\":2,\"blockHeight\":465695,\"blockHash\":"
                              "\"000000000000000000c0549b2a8adbefbf6c909f61fdc4d6087c44a549cf8201\",\"blockTime\":"
                              "\"2017-05-10T03:32:10Z\",\"headersOnTop\":0,\"rule\":\"linked-to-checkpoint\","
                              "\"checkpointHeight\":465695,\"confirmed\":true}]"),
              std::string::npos)
        << json.str();
  }

  // The conflict surfaces in forProof, before VerifyOTSBytes is called, so there is no result with
  // Errors to look at. The message gives the chain's root in explorer order and the supplied text
  // unchanged.
  auto disagreeing = verify::BTCChainOnce(flags, false).forProof(proof, BlockTable{{465695, "beef"}});
  ASSERT_FALSE(disagreeing);
  EXPECT_EQ(disagreeing.error().message, "btc-chain: block 465695: the chain's root " + explorerRoot + ", supplied beef");
}

}  // namespace
}  // namespace morra::verify
