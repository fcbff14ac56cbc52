// End-to-end: `batch` over folders and lists: each line what verify --json
// says of the input, in input order whatever the jobs, the bad inputs as
// lines of their own, shards that add up, resume after a torn line, and the
// usage errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "util/hex.hpp"

namespace morra::testing {
namespace {

namespace fs = std::filesystem;

// The token covers the bundle's own bytes, so one made for another bundle does not fit. The tests
// below use that on purpose: a foreign token must lead to "messageImprint mismatch", which also
// shows that the token was read at all.
std::string tokenFor(const std::string& bundle) {
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {testPki().intermediate().certDER};
  return makeResponse(testPki().tsaEcdsa(), options);
}

// Holds nothing but a pending attestation. Such a proof does not fail its bundle: b-bare.zip below
// has one beside it and is expected to pass.
std::string proofFor(const std::string& bundle) {
  return ots::proofFor(bundle, ots::pending("https://calendar.example"));
}

// Besides the bundle and its two proofs the package holds notes.txt, which neither proof is made
// for. Verify lists it under uncoveredFiles, and the package still passes.
std::string packageOf(const std::string& bundle) {
  return buildZip(Files{{"bundle.zip", bundle}, {"timestamp.tsr", tokenFor(bundle)}, {"bundle.zip.ots", proofFor(bundle)},
                        {"notes.txt", "n"}});
}

// An unterminated last line comes back just like a terminated one, and empty text gives no lines.
// Where the final newline matters, the tests compare the whole output instead.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The summary with its figures of time and rate masked.
std::string masked(const std::string& err) {
  static const std::regex figures(R"(in [0-9.]+ s: [0-9.]+ inputs/s, [0-9.]+ MB/s)");
  // Text without such figures comes back unchanged, so a summary of another form shows up in full
  // in the failed comparison. The counts and the byte total stay unmasked, as the tests know them.
  return std::regex_replace(err, figures, "in T s: R inputs/s, M MB/s");
}

// Checks the lines against the published schema, through a Python script, so the test needs
// python3 on the path. Both output streams of the script go into the failure message.
void expectValidLines(const std::string& jsonLines) {
  ScratchDir dir;
  const std::string path = dir.write("out.jsonl", jsonLines);
  RunResult r = runCommand({"python3", std::string(MORRA_SOURCE_DIR) + "/tests/shell/validate_json.py",
                            std::string(MORRA_SOURCE_DIR) + "/doc/morra-verify.schema.json", "batch", path});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// verify --json's members of the input, for a batch line: the document
// without its braces and its "pass".
std::string verifyMembers(const std::vector<std::string>& args) {
  RunResult r = runMorra(args);
  // The exit code is left unchecked, because callers also ask for the members of inputs that fail.
  EXPECT_EQ(r.err, "");
  const std::string& doc = r.out;
  // Searches from the end, so that an earlier "pass" inside the document would stay part of the
  // result.
  const auto pass = doc.rfind(",\"pass\":");
  EXPECT_NE(pass, std::string::npos) << doc;
  // Skips the opening brace and stops before the comma in front of "pass". For {"a":1,"pass":true}
  // pass is 6, and the 5 characters from index 1 are "a":1.
  return doc.substr(1, pass - 1);
}

// Builds one folder with an input of each kind and compares a single batch run with separate
// verify runs on the same files. The same files then serve a run from a list and a run with a
// stricter flag, so a change to the tree shifts the expectations of all three.
TEST(Batch, EachLineIsWhatVerifySaysAndBadInputsAreLinesOfTheirOwn) {
  ScratchDir dir;
  const fs::path root = dir.path() / "archive";
  fs::create_directories(root / "sub");
  const std::string good = buildBundle({{"page.html", "<p>good</p>"}});
  const std::string other = buildBundle({{"page.html", "<p>other</p>"}});
  // The stream is a temporary that is closed at the end of its statement, so the file is complete
  // on disk before put returns its path.
  auto put = [&](const std::string& name, const std::string& data) {
    std::ofstream(root / name, std::ios::binary) << data;
    return (root / name).string();
  };
  // The prefixes a- to g- fix the order of the expected lines; sub/h.zip sorts after them.
  const std::string package = put("a-package.zip", packageOf(good));
  const std::string bare = put("b-bare.zip", good);
  // Sidecars are matched by the full zip name plus their extension. They get no lines of their
  // own, but show in the members of the line for b-bare.zip.
  put("b-bare.zip.tsr", tokenFor(good));
  put("b-bare.zip.ots", proofFor(good));
  const std::string forged = put("c-forged.zip", other);
  put("c-forged.zip.tsr", tokenFor(good));  // the token of another bundle
  // The index member is what marks a dossier here. The exhibit inside is no real zip, and no line
  // is expected for it.
  put("d-dossier.zip", buildZip(Files{{"dossier-index.json", "{}"}, {"exhibits/x.zip", "x"}}));
  put("e-orphan.zip.ots", proofFor(good));
  put("f-junk.zip", "not a zip");
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here. Batch has
  // to refuse the file by its type, or the run would hang.
  ASSERT_EQ(::mkfifo((root / "g-fifo.zip").c_str(), 0600), 0);
  const std::string nested = put("sub/h.zip", good);
  // Neither a zip nor a sidecar, so it adds no line and is not among the 8 inputs.
  put("sub/readme.txt", "no input");

  const std::string top = root.string();
  RunResult r = runMorra({"batch", "--jobs", "3", top});
  EXPECT_EQ(r.exitCode, 1);
  const std::string pkg = verifyMembers({"verify", "--json", package});
  // Verify is told of the sidecars by flag, while batch has to find them beside the zip. Equal
  // members therefore show that it found both.
  const std::string withSidecars =
      verifyMembers({"verify", "--json", "--tsr", bare + ".tsr", "--ots", bare + ".ots", bare});
  const std::string forgedMembers = verifyMembers({"verify", "--json", "--tsr", forged + ".tsr", forged});
  const std::string alone = verifyMembers({"verify", "--json", nested});
  // In a batch line path, kind and pass come first and verify's members follow, which is why
  // verifyMembers cuts off the verdict at the end of the document.
  EXPECT_EQ(r.out,
            "{\"path\":\"" + package + "\",\"kind\":\"package\",\"pass\":true," + pkg + "}\n" +
                "{\"path\":\"" + bare + "\",\"kind\":\"bundle\",\"pass\":true," + withSidecars + "}\n" +
                "{\"path\":\"" + forged + "\",\"kind\":\"bundle\",\"pass\":false," + forgedMembers + "}\n" +
                "{\"path\":\"" + top + "/d-dossier.zip\",\"kind\":\"dossier\",\"pass\":false,\"error\":\"a dossier, "
                "not a bundle or package: check it with verify-dossier\"}\n"
                "{\"path\":\"" + top + "/e-orphan.zip.ots\",\"kind\":\"sidecar\",\"pass\":false,\"error\":\"sidecar "
                "without its bundle: no " + top + "/e-orphan.zip\"}\n"
                "{\"path\":\"" + top + "/f-junk.zip\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"open zip: zip: "
                "not a valid zip file\"}\n"
                "{\"path\":\"" + top + "/g-fifo.zip\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"open zip: read " +
                top + "/g-fifo.zip: not a regular file\"}\n" +
                "{\"path\":\"" + nested + "\",\"kind\":\"bundle\",\"pass\":true," + alone + "}\n");
  // Agreement of batch with verify would also hold if both left something out, so these two checks
  // make sure that the findings are really there.
  EXPECT_NE(pkg.find("\"uncoveredFiles\":[\"notes.txt\"]"), std::string::npos) << pkg;
  EXPECT_NE(forgedMembers.find("messageImprint mismatch"), std::string::npos) << forgedMembers;
  // The byte total takes in the dossier, although it counts as unreadable, but not the junk file,
  // the FIFO or the sidecars. The 8 inputs are 3 passed (package, bare, nested), 1 failed (forged)
  // and 4 unreadable (dossier, orphan, junk, FIFO).
  const auto bytes = fs::file_size(package) + fs::file_size(bare) + fs::file_size(forged) +
                     fs::file_size(root / "d-dossier.zip") + fs::file_size(nested);
  EXPECT_EQ(masked(r.err), "batch: 8 inputs: 3 passed, 1 failed, 4 unreadable; " + std::to_string(bytes) +
                               " bytes in T s: R inputs/s, M MB/s\n");
  expectValidLines(r.out);

  // A path given that vanished, and a list with an empty entry and a path
  // that is not UTF-8: lines and a warning, and the run goes on.
  const std::string list = dir.write("list", nested + "\n\n" + top + "/gone.zip\n" + top + "/bad-\xff.zip\n");
  RunResult fromList = runMorra({"batch", "--from", list, bare});
  EXPECT_EQ(fromList.exitCode, 1);
  // The path from the command line comes first, then the list in its own order: sub/h.zip stays
  // ahead of gone.zip, so listed paths are not sorted. For the name that is no UTF-8, pathBytes
  // keeps in hex the byte that the replacement character loses.
  EXPECT_EQ(fromList.out,
            "{\"path\":\"" + bare + "\",\"kind\":\"bundle\",\"pass\":true," + withSidecars + "}\n" +
                "{\"path\":\"" + nested + "\",\"kind\":\"bundle\",\"pass\":true," + alone + "}\n" +
                "{\"path\":\"" + top + "/gone.zip\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"open zip: open " +
                top + "/gone.zip: no such file or directory\"}\n" +
                "{\"path\":\"" + top + "/bad-\\ufffd.zip\",\"pathBytes\":\"" + util::hexLower(top + "/bad-\xff.zip") +
                "\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"path is not valid UTF-8\"}\n");
  EXPECT_EQ(masked(fromList.err), "warning: " + list + ": entry 2: empty, skipped\nbatch: 4 inputs: 2 passed, 0 "
                                  "failed, 2 unreadable; " + std::to_string(fs::file_size(bare) + fs::file_size(nested)) +
                                  " bytes in T s: R inputs/s, M MB/s\n");
  expectValidLines(fromList.out);

  // Every verify flag applies to every input.
  RunResult strict = runMorra({"batch", "--require-pinned-tsa", package, nested});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.out,
            "{\"path\":\"" + package + "\",\"kind\":\"package\",\"pass\":false," +
                verifyMembers({"verify", "--json", "--require-pinned-tsa", package}) + "}\n" + "{\"path\":\"" + nested +
                "\",\"kind\":\"bundle\",\"pass\":false," +
                verifyMembers({"verify", "--json", "--require-pinned-tsa", nested}) + "}\n");
}

// Many inputs of uneven size: the same lines in the same (path) order with
// one job or many, each input once.
TEST(Batch, InputOrderWhateverTheJobs) {
  ScratchDir dir;
  const fs::path root = dir.path() / "archive";
  std::set<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    // Spreads 15 files over each of four folders, so the order of creation differs from the path
    // order that the output must have.
    const fs::path folder = root / ("f" + std::to_string(i % 4));
    fs::create_directories(folder);
    // Uneven page sizes let parallel jobs finish out of turn: i = 6 gives 47514 bytes, i = 7 wraps
    // round to 5433, and i = 0 gives an empty page.
    const std::string bundle = buildBundle({{"page.html", std::string(static_cast<std::size_t>((i * 7919) % 50000), 'p')}});
    const fs::path path = folder / ("c" + std::to_string(i) + ".zip");
    std::ofstream(path, std::ios::binary) << (i % 3 == 0 ? packageOf(bundle) : bundle);
    expected.insert(path.string());
  }
  RunResult one = runMorra({"batch", "--jobs", "1", root.string()});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  const auto lines = linesOf(one.out);
  ASSERT_EQ(lines.size(), 60u);
  std::vector<std::string> paths;
  // The text {"path":" is 9 characters long, so the path starts at index 9 and runs to the next
  // quote. This holds as long as the paths need no JSON escapes.
  for (const std::string& line : lines) paths.push_back(line.substr(9, line.find('"', 9) - 9));
  // The order is that of the path bytes, not of the numbers: in f1, c13.zip comes before c5.zip.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  // With 60 lines counted above, equality with a set of 60 distinct paths also rules out an input
  // written twice.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
  for (const char* jobs : {"2", "5", "16"}) {
    RunResult many = runMorra({"batch", "--jobs", jobs, root.string()});
    EXPECT_EQ(many.exitCode, 0);
    EXPECT_EQ(many.out, one.out) << jobs << " jobs";
  }
}

// The shards of a run add up to the whole, each input in exactly one; a
// shard killed midway (a torn last line) and resumed adds up too.
TEST(Batch, ShardsAndResumeAddUpToTheWhole) {
  ScratchDir dir;
  const fs::path root = dir.path() / "archive";
  fs::create_directories(root / "x");
  for (int i = 0; i < 30; ++i) {
    // Even numbers go into the top folder and odd ones into x, so the shards have to divide a tree
    // and not one flat folder.
    std::ofstream(root / (i % 2 ? "x" : ".") / ("c" + std::to_string(i) + ".zip"), std::ios::binary)
        << buildBundle({{"page.html", "<p>" + std::to_string(i) + "</p>"}});
  }
  const std::string top = root.string();
  RunResult whole = runMorra({"batch", top});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // A multiset ignores order, which differs between the joined shards and the whole run, but keeps
  // duplicates, so an input checked by two shards would show.
  std::multiset<std::string> all;
  for (const std::string& line : linesOf(whole.out)) all.insert(line);
  ASSERT_EQ(all.size(), 30u);

  std::multiset<std::string> shards;
  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    RunResult part = runMorra({"batch", "--shard", shard, top + "/"});
    EXPECT_EQ(part.exitCode, 0);
    EXPECT_LT(linesOf(part.out).size(), 30u) << shard;
    for (const std::string& line : linesOf(part.out)) {
      // The walk from "top/" writes the same paths as from "top".
      shards.insert(line);
    }
  }
  EXPECT_EQ(shards, all);

  // A first run killed after 10 lines and half of the 11th, with a foreign
  // line in between: the resumed run writes exactly the rest.
  const auto lines = linesOf(whole.out);
  std::string earlier;
  for (std::size_t i = 0; i < 10; ++i) earlier += lines[i] + "\n";
  earlier += "not a batch line\n";
  const std::string torn = lines[10].substr(0, lines[10].size() / 2);
  const std::string out = dir.write("out.jsonl", earlier + torn);
  RunResult resumed = runMorra({"batch", "--resume", out, top});
  EXPECT_EQ(resumed.exitCode, 0);
  std::string rest;
  // Starts at 10, because the input of the torn line counts as not done and is checked again,
  // which leaves 20 lines. No newline comes before them, as this output goes to a stream apart
  // from the torn file.
  for (std::size_t i = 10; i < lines.size(); ++i) rest += lines[i] + "\n";
  EXPECT_EQ(resumed.out, rest);
  // The warning counts the foreign line but not the torn tail. The totals take in the 10 recorded
  // lines, so they read like those of a full run.
  EXPECT_EQ(std::regex_replace(masked(resumed.err), std::regex("; [0-9]+ bytes"), "; B bytes"),
            "warning: " + out + ": 1 line(s) that are no batch line ignored (the first is line 11)\n" +
                "batch: 30 inputs: 30 passed, 0 failed, 0 unreadable; B bytes in T s: R inputs/s, M MB/s; 10 already "
                "recorded\n");

  // Resuming a complete output does nothing.
  RunResult again = runMorra({"batch", "--resume", dir.write("done.jsonl", whole.out), top});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "");
}

// Every sidecar found or given is checked with its zip, or its zip's line
// fails saying why: none is passed over.
TEST(Batch, EverySidecarIsCheckedOrFailsTheLine) {
  ScratchDir dir;
  const std::string good = buildBundle({{"page.html", "<p>good</p>"}});
  // A token that cannot fit x.zip: if batch passed over it, the bundle would pass and the case
  // would fail.
  const std::string otherToken = tokenFor(buildBundle({{"page.html", "<p>other</p>"}}));
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::pair<std::string, std::string>> links;  // name, the file it names
    std::string given;                                       // the PATH given, below the case's folder
    std::string line;      // the line, "D" for the folder; "VERIFY:" and verify's arguments for a checked zip
    const char* summary;   // "passed, failed, unreadable"
  };
  // The two tokens in two cases both fit the zip, so the error can only come from there being two.
  // That case needs a file system that tells upper from lower case; elsewhere the second file
  // would overwrite the first.
  const Case cases[] = {
      {"linked token", {{"x.zip", good}, {"other.tsr", otherToken}}, {{"x.zip.tsr", "other.tsr"}}, "",
       R"({"path":"D/x.zip","kind":"bundle","pass":false,"error":"sidecar D/x.zip.tsr: a symbolic link, not followed"})",
       "0 passed, 0 failed, 1 unreadable"},
      {"token in upper case", {{"x.zip", good}, {"x.zip.TSR", otherToken}}, {}, "", "VERIFY:--tsr D/x.zip.TSR D/x.zip",
       "0 passed, 1 failed, 0 unreadable"},
      {"two tokens in two cases", {{"x.zip", good}, {"x.zip.TSR", tokenFor(good)}, {"x.zip.tsr", tokenFor(good)}}, {},
       "",
       R"({"path":"D/x.zip","kind":"bundle","pass":false,"error":"sidecars D/x.zip.TSR and D/x.zip.tsr: two tokens for one zip"})",
       "0 passed, 0 failed, 1 unreadable"},
      {"token beside a package", {{"p.zip", packageOf(good)}, {"p.zip.tsr", otherToken}}, {}, "",
       R"({"path":"D/p.zip","kind":"package","pass":false,"error":"sidecar D/p.zip.tsr: the package holds its own timestamp.tsr"})",
       "0 passed, 0 failed, 1 unreadable"},
      {"token given alone", {{"x.zip", good}, {"x.zip.tsr", otherToken}}, {}, "x.zip.tsr",
       "VERIFY:--tsr D/x.zip.tsr D/x.zip", "0 passed, 1 failed, 0 unreadable"},
      {"linked orphan", {{"other.tsr", otherToken}}, {{"y.zip.tsr", "other.tsr"}}, "",
       R"({"path":"D/y.zip.tsr","kind":"sidecar","pass":false,"error":"sidecar without its bundle: no D/y.zip"})",
       "0 passed, 0 failed, 1 unreadable"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder for each case keeps the files of one out of the run of another.
    const fs::path folder = dir.path() / ("case-" + std::to_string(number++));
    fs::create_directories(folder);
    const std::string top = folder.string();
    for (const auto& [name, bytes] : c.files) std::ofstream(folder / name, std::ios::binary) << bytes;
    for (const auto& [name, target] : c.links) fs::create_symlink(folder / target, folder / name);
    // Stays empty for the orphan, which has no zip; the expected byte total is then 0.
    const std::string zip = fs::exists(folder / "x.zip") ? top + "/x.zip" : fs::exists(folder / "p.zip") ? top + "/p.zip" : "";
    // Replaces every "D/" in the text, so a case may use these two characters for nothing but its
    // folder.
    auto inFolder = [&top](std::string text) { return std::regex_replace(text, std::regex("D/"), top + "/"); };
    std::string line = inFolder(c.line);
    // The prefix is 7 characters long, and the rest is split at white space, so no argument may
    // hold a blank. The line built here is fixed to a failing bundle, the one outcome such a case
    // can expect.
    if (line.starts_with("VERIFY:")) {
      std::vector<std::string> args{"verify", "--json"};
      std::istringstream words(line.substr(7));
      for (std::string word; words >> word;) args.push_back(word);
      line = "{\"path\":\"" + zip + "\",\"kind\":\"bundle\",\"pass\":false," + verifyMembers(args) + "}";
      EXPECT_NE(line.find("messageImprint mismatch"), std::string::npos) << line;
    }
    RunResult r = runMorra({"batch", c.given.empty() ? top : top + "/" + c.given});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, line + "\n");
    // The bytes of the zip count even where a sidecar error replaces its verdict.
    const std::string bytes = zip.empty() ? "0" : std::to_string(fs::file_size(zip));
    EXPECT_EQ(masked(r.err), "batch: 1 inputs: " + std::string(c.summary) + "; " + bytes +
                                 " bytes in T s: R inputs/s, M MB/s\n");
    expectValidLines(r.out);
  }
}

// --resume on its own torn output, on an output that records a failure, on
// paths that only their bytes tell apart, and on a FIFO.
TEST(Batch, ResumeCountsWhatItSkipsAndMatchesExactBytes) {
  ScratchDir dir;
  const fs::path root = dir.path() / "archive";
  fs::create_directories(root);
  const std::string top = root.string();
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
    std::ofstream(root / name, std::ios::binary) << buildBundle({{"page.html", name}});
  }
  RunResult whole = runMorra({"batch", top});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const auto lines = linesOf(whole.out);
  ASSERT_EQ(lines.size(), 3u);

  // Appended to its own output torn inside the second line: that line ends
  // before the new ones, and a later run finds one foreign line.
  const std::string torn = lines[1].substr(0, lines[1].size() / 2);
  const std::string out = dir.write("out.jsonl", lines[0] + "\n" + torn);
  // The shell gets the paths as arguments, which spares quoting them. The redirection must append:
  // with a single > the shell would empty the file before batch could read what is recorded.
  RunResult appended = runCommand({"sh", "-c", "exec \"$0\" batch --resume \"$1\" \"$2\" >>\"$1\"", MORRA_BINARY, out, top});
  EXPECT_EQ(appended.exitCode, 0) << appended.err;
  // Batch first writes the newline that ends the torn line. Without it the new line for b.zip
  // would be glued to the fragment, and both would be lost to a later run.
  EXPECT_EQ(readTestFile(out), lines[0] + "\n" + torn + "\n" + lines[1] + "\n" + lines[2] + "\n");
  RunResult after = runMorra({"batch", "--resume", out, top});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out, "");
  // The fragment now has its newline, so it counts as a foreign line, unlike a torn tail. The
  // total is 0 bytes, as no zip was checked.
  EXPECT_EQ(masked(after.err), "warning: " + out + ": 1 line(s) that are no batch line ignored (the first is line 2)\n"
                               "batch: 3 inputs: 3 passed, 0 failed, 0 unreadable; 0 bytes in T s: R inputs/s, M MB/s; "
                               "3 already recorded\n");

  // A failure recorded is a failure of the audit, and counts as recorded.
  std::string failedLine = lines[0];
  // The 11 is the length of "pass":true with its quotes. The first match is the verdict of the
  // line, which stands ahead of verify's members.
  failedLine.replace(failedLine.find("\"pass\":true"), 11, "\"pass\":false");
  const std::string errorLine =
      "{\"path\":\"" + top + "/b.zip\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"read zip: gone\"}";
  // Neither recorded input is tried again, although both zips would pass now. Only c.zip is
  // checked, and the recorded failures still make the exit code 1.
  RunResult failed = runMorra({"batch", "--resume", dir.write("failed.jsonl", failedLine + "\n" + errorLine + "\n"), top});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, lines[2] + "\n");
  EXPECT_EQ(masked(failed.err), "batch: 3 inputs: 1 passed, 1 failed, 1 unreadable; " +
                                    std::to_string(fs::file_size(root / "c.zip")) +
                                    " bytes in T s: R inputs/s, M MB/s; 2 already recorded\n");

  // "a\x80.zip" (no UTF-8) and "a\uFFFD.zip" are both written "a\ufffd.zip";
  // the bytes tell them apart.
  const fs::path names = dir.path() / "names";
  fs::create_directories(names);
  const std::string notUtf8 = names.string() + "/a\x80.zip", replacement = names.string() + "/a\xef\xbf\xbd.zip";
  std::ofstream(notUtf8, std::ios::binary) << buildBundle({{"page.html", "x"}});
  std::ofstream(replacement, std::ios::binary) << buildBundle({{"page.html", "y"}});
  RunResult both = runMorra({"batch", names.string()});
  EXPECT_EQ(both.exitCode, 1);
  const auto bothLines = linesOf(both.out);
  ASSERT_EQ(bothLines.size(), 2u);
  // The byte 0x80 sorts before 0xEF, so the name that is no UTF-8 comes first. Its line has
  // pathBytes and the other has not, which is how a resumed run can tell the two records apart.
  EXPECT_EQ(bothLines[0], "{\"path\":\"" + names.string() + "/a\\ufffd.zip\",\"pathBytes\":\"" + util::hexLower(notUtf8) +
                              "\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"path is not valid UTF-8\"}");
  EXPECT_TRUE(bothLines[1].starts_with("{\"path\":\"" + replacement + "\",\"kind\":\"bundle\",\"pass\":true,"))
      << bothLines[1];
  expectValidLines(both.out);
  // Records one of the two lines and expects just the other. The exit code is 1 both times, as the
  // unreadable name counts whether it is recorded or found anew.
  for (std::size_t recordedLine : {0u, 1u}) {
    SCOPED_TRACE(recordedLine);
    RunResult resumed = runMorra({"batch", "--resume", dir.write("names.jsonl", bothLines[recordedLine] + "\n"),
                                  names.string()});
    EXPECT_EQ(resumed.out, bothLines[1 - recordedLine] + "\n");
    EXPECT_EQ(resumed.exitCode, 1);
  }

  // A FIFO is refused at once, before any input.
  const fs::path fifo = dir.path() / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Exit code 2 stands for a run that could not be done, as against 1 for inputs that did not
  // pass.
  expectRuns({{"resume_is_a_fifo", {"batch", "--resume", fifo.string(), top}, 2, "",
               "error: read " + fifo.string() + ": not a regular file\n"}});
}

TEST(Batch, UsageErrorsAndFlagFiles) {
  ScratchDir dir;
  const std::string usage = runMorra({"batch", "-h"}).err;
  // A search from the end that is limited to position 0 is a test for a prefix. It is an ASSERT
  // because the cases below append this text to their expected messages.
  ASSERT_EQ(usage.rfind("usage: morra-verify batch [--jobs N] [--shard I/N] [--resume <out.jsonl>] "
                        "[--from <list> [--null]] ",
                        0),
            0u)
      << usage;
  // A good zip goes with nearly every case, so that the error comes from the flag and not from the
  // input; the empty standard output shows that it was not checked first.
  const std::string zip = dir.write("a.zip", buildBundle({{"p", "p"}}));
  // Errors in the use of flags end with the usage text, while a bad anchor, block, list or resume
  // file gives a single error line. Shards count from 0, so 4/4 is the first value out of range
  // and 3/4 the last one allowed.
  expectRuns({
      {"shard_out_of_range", {"batch", "--shard", "4/4", zip}, 2, "", "--shard \"4/4\": want I/N with 0 <= I < N\n" + usage},
      {"shard_no_number", {"batch", "--shard", "x", zip}, 2, "", "--shard \"x\": want I/N with 0 <= I < N\n" + usage},
      {"jobs_zero", {"batch", "--jobs", "0", zip}, 2, "", "-jobs \"0\": want a number from 1 to 256\n" + usage},
      {"jobs_word", {"batch", "--jobs=many", zip}, 2, "", "-jobs \"many\": want a number from 1 to 256\n" + usage},
      {"null_without_list", {"batch", "--null", zip}, 2, "", "flag -null needs -from\n" + usage},
      {"no_inputs", {"batch"}, 2, "", usage},
      {"unknown_flag", {"batch", "--tsr", "t.tsr", zip}, 2, "", "flag provided but not defined: -tsr\n" + usage},
      {"missing_anchor", {"batch", "--tsa-root", "/nonexistent/root.pem", zip}, 2, "",
       "error: read anchor: open /nonexistent/root.pem: no such file or directory\n"},
      {"bad_block", {"batch", "--btc-block", "x", zip}, 2, "", "error: --btc-block \"x\": want height:merkleroot\n"},
      {"missing_list", {"batch", "--from", "/nonexistent/list", zip}, 2, "",
       "error: open /nonexistent/list: no such file or directory\n"},
      {"resume_is_a_folder", {"batch", "--resume", dir.path().string(), zip}, 2, "",
       "error: read " + dir.path().string() + ": is a directory\n"},
  });
}

// Every write to /dev/full fails for lack of space. The zip itself is good, yet the run must end
// with 2 and the write error alone, without a summary that would suggest a complete output.
TEST(Batch, OutputThatCannotBeWrittenEndsTheRun) {
  ScratchDir dir;
  const std::string zip = dir.write("a.zip", buildBundle({{"p", "p"}}));
  RunResult r = runMorra({"batch", zip}, Stdout::DevFull);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "error: write: no space left on device\n");
}

}  // namespace
}  // namespace morra::testing
