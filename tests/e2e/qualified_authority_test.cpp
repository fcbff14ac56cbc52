// End-to-end: tokens of a throw-away time-stamping authority judged by
// throw-away trusted lists (a LOTL signed by a key given with --lotl-signer,
// a national list signed by the key the LOTL names for its territory), in
// every report: the yes of a granted QTST, whether the list names the
// authority's own certificate or the CA that issued it, and each no the
// lists can give. The text and JSON runs are compared whole with the same
// run without --trusted-lists plus the qualified line (or object), so
// nothing else may change; the HTML and the failing JSON by their lines.
// The tokens carry fixed times, so that the reports are fixed too.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "support/trusted_list_builder.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

// The tokens' genTime, between the list periods below; the authority's
// certificates are valid then (from kPkiNotBeforeUnix on).
constexpr std::int64_t kGenTimeUnix = 1772443800;  // 2026-03-02T09:30:00Z
const std::string kCaptured = "2026-03-02T09:30:00Z";
// The second capture of the timeline, and its token's time.
constexpr std::int64_t kLaterGenTimeUnix = 1777882500;  // 2026-05-04T08:15:00Z
const std::string kLaterCaptured = "2026-05-04T08:15:00Z";

const std::string kProvider = "Morra Test Trust B.V.";
const std::string kService = "Morra Test QTST";

// The folders of lists the cases use, by name, and the evidence whose tokens
// testPki().tsaEcdsa() made.
struct Authority {
  ScratchDir dir;
  std::string lotlSigner;  // the LOTL signer's certificate (PEM), for --lotl-signer
  std::string bundle;      // a bare bundle; its token is token.tsr
  std::string token, package, dossier, firstCapture, secondCapture;
  // Packages of an authority listed since before eIDAS: its token of the
  // last second before 2016-07-01 and of the first second from then on.
  std::string beforeEidas, fromEidas;
  std::string lists(const std::string& name) const { return (dir.path() / ("lists-" + name)).string(); }
  Authority();
};

Identity listSigner(const std::string& name) {
  CertOptions options;
  options.subject = {{"CN", name}, {"O", "Morra Test"}, {"C", "NL"}};
  options.key = KeyType::EcP256;
  options.extendedKeyUsage = "";
  return makeCertificate(options, nullptr);
}

std::string tokenFor(const std::string& bundle, std::int64_t genTimeUnix, const Identity& tsa = testPki().tsaEcdsa()) {
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {testPki().intermediate().certDER};
  options.genTimeUnix = genTimeUnix;
  return makeResponse(tsa, options);
}

std::string packageOf(const std::string& bundle, std::int64_t genTimeUnix,
                      const Identity& tsa = testPki().tsaEcdsa()) {
  return buildZip(Files{{"bundle.zip", bundle}, {"timestamp.tsr", tokenFor(bundle, genTimeUnix, tsa)}});
}

// The fixture: every folder of lists, and the evidence.
Authority::Authority() {
  const Identity lotlKey = listSigner("Morra Test LOTL signer");
  const Identity nlSigner = listSigner("Morra Test NL signer");
  const Identity strangerSigner = listSigner("Morra Test stranger");
  lotlSigner = dir.write("lotl-signer.pem", lotlKey.certPEM());
  LotlOptions lotl;
  lotl.pointers = {{"NL", {nlSigner.certDER}}};
  const std::string signedLotl = signTrustedList(lotlXml(lotl), lotlKey);

  const std::string unit = testPki().tsaEcdsa().certDER;
  const std::string issuer = testPki().intermediate().certDER;
  auto qtst = [](const std::string& identity) {
    TlService service;
    service.name = kService;
    service.certificatesDer = {identity};
    return service;
  };
  auto withdrawnFrom = [&](const std::string& from) {
    TlService service = qtst(unit);
    service.status = kTlWithdrawn;
    service.from = from;
    service.history = {TlPeriod{.from = "2019-01-01T00:00:00Z", .certificatesDer = {unit}}};
    return service;
  };
  TlService tssQc = qtst(unit);
  tssQc.type = "http://uri.etsi.org/TrstSvc/Svctype/TSA/TSS-QC";
  TlService lateStart = qtst(unit);
  lateStart.from = "2026-04-01T00:00:00Z";
  // Accredited under the older scheme, a QTST granted when eIDAS began to
  // apply, as the real lists record the authorities of that time.
  CertOptions oldOptions;
  oldOptions.subject = {{"C", "NL"}, {"O", "Morra Test"}, {"OU", "Time"}, {"CN", "Morra Test 2015 TSA"}};
  oldOptions.key = KeyType::EcP256;
  oldOptions.notBeforeUnix = 1420070400;  // 2015-01-01T00:00:00Z
  const Identity oldTsa = makeCertificate(oldOptions, &testPki().intermediate());
  TlService sinceEidas = qtst(oldTsa.certDER);
  sinceEidas.from = "2016-07-01T00:00:00Z";
  sinceEidas.history = {TlPeriod{.type = "http://uri.etsi.org/TrstSvc/Svctype/TSA",
                                 .status = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/accredited",
                                 .from = "2012-01-01T00:00:00Z",
                                 .certificatesDer = {oldTsa.certDER}}};
  // Each folder: the LOTL and the NL list, which holds one service.
  struct Folder {
    const char* name;
    TlService service;
    const Identity* listSigner;  // signs the NL list
    const Identity* lotlSigner;  // signs the LOTL; none: the one given with --lotl-signer
    std::string nextUpdate = "2099-01-01T00:00:00Z";
  };
  const Folder folders[] = {
      {"unit", qtst(unit), &nlSigner, nullptr},
      {"issuer", qtst(issuer), &nlSigner, nullptr},
      {"withdrawn-before", withdrawnFrom("2025-06-01T00:00:00Z"), &nlSigner, nullptr},
      {"withdrawn-after", withdrawnFrom("2026-09-01T00:00:00Z"), &nlSigner, nullptr},
      {"out-of-date", qtst(unit), &nlSigner, nullptr, "2026-06-01T00:00:00Z"},
      {"stranger", qtst(unit), &strangerSigner, nullptr},
      {"lotl-stranger", qtst(unit), &nlSigner, &strangerSigner},
      {"tss-qc", tssQc, &nlSigner, nullptr},
      {"late-start", lateStart, &nlSigner, nullptr},
      {"eidas", sinceEidas, &nlSigner, nullptr},
  };
  for (const Folder& folder : folders) {
    NationalListOptions nl;
    nl.territory = "NL";
    nl.nextUpdate = folder.nextUpdate;
    nl.providers = {{kProvider, {folder.service}}};
    const std::string name = std::string("lists-") + folder.name;
    dir.write(name + "/eu-lotl.xml",
              folder.lotlSigner ? signTrustedList(lotlXml(lotl), *folder.lotlSigner) : signedLotl);
    dir.write(name + "/TSL_NL.xml", signTrustedList(nationalListXml(nl), *folder.listSigner));
  }

  const std::string first =
      buildBundle({{"page.html", "<html>qualified</html>"}}, "https://example.org/page", kCaptured);
  bundle = dir.write("bundle.zip", first);
  token = dir.write("token.tsr", tokenFor(first, kGenTimeUnix));
  const std::string firstPackage = packageOf(first, kGenTimeUnix);
  package = dir.write("package.zip", firstPackage);
  dossier = dir.write("bewijsdossier.zip",
                      buildZip(Files{{"dossier-index.json",
                                      R"({"dossier":{"id":"D-1","title":"Zaak"},"exhibits":[{"number":1,"ref":"E1",)"
                                      R"("source":"https://example.org/page","capturedAt":")" +
                                          kCaptured + R"(","bundleSha256":")" + sha256HexOf(first) +
                                          R"(","package":"exhibit-1-a.zip"}]})"},
                                     {"exhibit-1-a.zip", firstPackage}}));
  firstCapture = dir.write("capture-1.zip", firstPackage);
  const std::string later =
      buildBundle({{"page.html", "<html>qualified, later</html>"}}, "https://example.org/page", kLaterCaptured);
  secondCapture = dir.write("capture-2.zip", packageOf(later, kLaterGenTimeUnix));
  beforeEidas = dir.write("before-eidas.zip", packageOf(first, 1467331199, oldTsa));  // 2016-06-30T23:59:59Z
  fromEidas = dir.write("from-eidas.zip", packageOf(first, 1467331200, oldTsa));      // 2016-07-01T00:00:00Z
}

const Authority& authority() {
  static const Authority a;
  return a;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// text with line inserted after every line that starts with after; fails
// the test when there is none.
std::string withLineAfter(std::string text, const std::string& after, const std::string& line) {
  bool found = false;
  for (std::size_t at = text.find("\n" + after); at != std::string::npos; at = text.find("\n" + after, at + 1)) {
    at = text.find('\n', at + 1);
    text.insert(at + 1, line);
    found = true;
  }
  EXPECT_TRUE(found) << after << " in\n" << text;
  return text;
}

// json with member inserted before the "Pass" of every rfc3161 object;
// fails the test when there is none.
std::string withQualifiedObject(std::string json, const std::string& member) {
  bool found = false;
  for (std::size_t at = json.find("\"rfc3161\":"); at != std::string::npos; at = json.find("\"rfc3161\":", at + 1)) {
    json.insert(json.find("\"Pass\":", at), member);
    found = true;
  }
  EXPECT_TRUE(found) << json;
  return json;
}

// Runs args with the lists of folder name and the LOTL signer added.
RunResult runWithLists(const std::string& command, const std::string& name, const std::vector<std::string>& args) {
  const Authority& a = authority();
  return runMorra(joined({command, "--trusted-lists", a.lists(name), "--lotl-signer", a.lotlSigner}, args));
}

void validAgainstSchema(const std::string& kind, const std::string& document) {
  ScratchDir dir;
  const std::string path = dir.write("document.json", document);
  const RunResult r = runCommand({"python3", std::string(MORRA_SOURCE_DIR) + "/tests/shell/validate_json.py",
                                  std::string(MORRA_SOURCE_DIR) + "/doc/morra-verify.schema.json", kind, path});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// What each folder of lists says of the token, in English, in Dutch and as
// the JSON object.
struct Answer {
  const char* lists;
  bool yes;
  std::string text;   // after "qualified: "
  std::string dutch;  // after "gekwalificeerd: "
  std::string json;   // the qualified member, with its comma
};

const std::vector<Answer>& answers() {
  static const std::vector<Answer> all = {
      {"unit", true, "yes — Morra Test Trust B.V. (NL), Morra Test QTST, granted since 2019-01-01",
       "ja — Morra Test Trust B.V. (NL), Morra Test QTST, verleend sinds 2019-01-01",
       R"("qualified":{"answer":"yes","provider":"Morra Test Trust B.V.","territory":"NL",)"
       R"("service":"Morra Test QTST","grantedSince":"2019-01-01T00:00:00Z"},)"},
      // The list names the CA that issues the authority's certificates.
      {"issuer", true, "yes — Morra Test Trust B.V. (NL), Morra Test QTST, granted since 2019-01-01",
       "ja — Morra Test Trust B.V. (NL), Morra Test QTST, verleend sinds 2019-01-01",
       R"("qualified":{"answer":"yes","provider":"Morra Test Trust B.V.","territory":"NL",)"
       R"("service":"Morra Test QTST","grantedSince":"2019-01-01T00:00:00Z"},)"},
      {"withdrawn-before", false, "no — status withdrawn at the token's time",
       "nee — status ingetrokken op het moment van het token",
       R"("qualified":{"answer":"no","reason":"status withdrawn at the token's time"},)"},
      // Withdrawn since, granted at genTime: the history counts.
      {"withdrawn-after", true, "yes — Morra Test Trust B.V. (NL), Morra Test QTST, granted since 2019-01-01",
       "ja — Morra Test Trust B.V. (NL), Morra Test QTST, verleend sinds 2019-01-01",
       R"("qualified":{"answer":"yes","provider":"Morra Test Trust B.V.","territory":"NL",)"
       R"("service":"Morra Test QTST","grantedSince":"2019-01-01T00:00:00Z"},)"},
      // Out of date since: still read, its history counts.
      {"out-of-date", true, "yes — Morra Test Trust B.V. (NL), Morra Test QTST, granted since 2019-01-01",
       "ja — Morra Test Trust B.V. (NL), Morra Test QTST, verleend sinds 2019-01-01",
       R"("qualified":{"answer":"yes","provider":"Morra Test Trust B.V.","territory":"NL",)"
       R"("service":"Morra Test QTST","grantedSince":"2019-01-01T00:00:00Z"},)"},
      // The NL list signed by a key the LOTL does not name for NL.
      {"stranger", false, "no — the list's signature did not verify",
       "nee — de handtekening van de lijst is niet geverifieerd",
       R"("qualified":{"answer":"no","reason":"the list's signature did not verify"},)"},
      // The LOTL signed by a key neither pinned nor given: no list is trusted.
      {"lotl-stranger", false, "no — the list's signature did not verify",
       "nee — de handtekening van de lijst is niet geverifieerd",
       R"("qualified":{"answer":"no","reason":"the list's signature did not verify"},)"},
      {"tss-qc", false,
       "no — the service was of type TSA/TSS-QC at the token's time, not a qualified time-stamping service (QTST)",
       "nee — de dienst was van het type TSA/TSS-QC op het moment van het token, geen gekwalificeerde "
       "tijdstempeldienst (QTST)",
       R"("qualified":{"answer":"no","reason":"the service was of type TSA/TSS-QC at the token's time, )"
       R"json(not a qualified time-stamping service (QTST)"},)json"},
      // A history that starts after genTime says nothing of it.
      {"late-start", false, "no — not on any list given", "nee — op geen van de gegeven lijsten",
       R"("qualified":{"answer":"no","reason":"not on any list given"},)"},
  };
  return all;
}

TEST(QualifiedAuthority, VerifyPackageAndBareBundle) {
  const Authority& a = authority();
  struct Input {
    const char* label;
    std::vector<std::string> args;
  };
  const Input inputs[] = {{"package", {a.package}}, {"bundle_and_tsr", {"--tsr", a.token, a.bundle}}};
  for (const Input& input : inputs) {
    const RunResult plain = runMorra(joined({"verify"}, input.args));
    ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    const RunResult plainJson = runMorra(joined({"verify", "--json"}, input.args));
    for (const Answer& answer : answers()) {
      SCOPED_TRACE(std::string(input.label) + " " + answer.lists);
      const std::string listed = withLineAfter(plain.out, "  pinned tsa:", "  qualified: " + answer.text + "\n");
      std::string required = listed;
      if (!answer.yes) {
        required = withLineAfter(required, "  qualified:", "  ! qualified: " + answer.text + "\n");
        required.replace(required.find("rfc3161:    PASS"), 16, "rfc3161:    FAIL");
      }
      const RunResult r = runWithLists("verify", answer.lists, input.args);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, listed);
      EXPECT_EQ(r.err, "");
      const RunResult req = runWithLists("verify", answer.lists, joined({"--require-qualified"}, input.args));
      EXPECT_EQ(req.exitCode, answer.yes ? 0 : 1);
      EXPECT_EQ(req.out, required);
      EXPECT_EQ(req.err, "");

      const RunResult json = runWithLists("verify", answer.lists, joined({"--json"}, input.args));
      EXPECT_EQ(json.exitCode, 0);
      EXPECT_EQ(json.out, withQualifiedObject(plainJson.out, answer.json));
      EXPECT_EQ(json.err, "");
      validAgainstSchema("verify", json.out);
    }
  }
}

// The whole report once, as a reader sees it.
TEST(QualifiedAuthority, VerifyReportInFull) {
  const Authority& a = authority();
  expectRuns({{"granted",
               {"verify", "--trusted-lists", a.lists("unit"), "--lotl-signer", a.lotlSigner, a.package},
               0,
               "source:     https://example.org/page\n"
               "captured:   2026-03-02T09:30:00Z\n"
               "artifacts:  1\n"
               "\n"
               "  [OK  ] page.html          91e9d8c9af77db47…\n"
               "\n"
               "result:     PASS  (1 pass, 0 fail, 0 extra, 0 missing)\n"
               "\n"
               "rfc3161:    PASS\n"
               "  tsr file:        timestamp.tsr\n"
               "  bundle sha256:   13b1423aa81ba84c…\n"
               "  token sha256:    13b1423aa81ba84c…  (match)\n"
               "  signature:       valid\n"
               "  timestamp:       2026-03-02T09:30:00Z  (accuracy ±0s)\n"
               "  tsa:             Morra Test ECDSA TSA\n"
               "  pinned tsa:      no shipped root matched\n"
               "  qualified: yes — Morra Test Trust B.V. (NL), Morra Test QTST, granted since 2019-01-01\n",
               ""}});
}

// A listed authority whose chain to the anchor given fails: the list's
// answer is not given.
TEST(QualifiedAuthority, ChainFailureComesFirst) {
  const Authority& a = authority();
  const std::vector<std::string> args = {"--tsa-root", a.lotlSigner, a.package};
  const RunResult plain = runMorra(joined({"verify"}, args));
  ASSERT_EQ(plain.exitCode, 1) << plain.out;
  const RunResult r = runWithLists("verify", "unit", args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, withLineAfter(plain.out, "  pinned tsa:", "  qualified: no — the token's chain did not verify\n"));
  EXPECT_EQ(r.err, plain.err);
}

// Either side of 2016-07-01, one authority on one list.
TEST(QualifiedAuthority, EidasStart) {
  const Authority& a = authority();
  struct Case {
    const char* label;
    std::string package;
    std::string answer;
  };
  const Case cases[] = {
      {"the last second before", a.beforeEidas, "no — made before 1 July 2016, when eIDAS began to apply"},
      {"the first second", a.fromEidas,
       "yes — Morra Test Trust B.V. (NL), Morra Test QTST, granted since 2016-07-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult plain = runMorra({"verify", c.package});
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const RunResult r = runWithLists("verify", "eidas", {c.package});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, withLineAfter(plain.out, "  pinned tsa:", "  qualified: " + c.answer + "\n"));
    EXPECT_EQ(r.err, "");
  }
}

TEST(QualifiedAuthority, RequireQualifiedJsonCarriesTheError) {
  const Authority& a = authority();
  const RunResult r = runWithLists("verify", "withdrawn-before", {"--json", "--require-qualified", a.package});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(R"("qualified":{"answer":"no","reason":"status withdrawn at the token's time"},"Pass":false,)"
                       R"("Errors":["qualified: no — status withdrawn at the token's time"]})"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with(",\"pass\":false}\n")) << r.out;
  validAgainstSchema("verify", r.out);
}

TEST(QualifiedAuthority, HtmlShowsTheLine) {
  const Authority& a = authority();
  struct Case {
    const char* lists;
    std::string fact;
  };
  const Case cases[] = {
      {"unit", "<th scope=\"row\">qualified</th><td><span class=\"status pass\">yes — Morra Test Trust B.V. (NL), "
               "Morra Test QTST, granted since 2019-01-01</span></td></tr>\n"},
      {"withdrawn-before", "<th scope=\"row\">qualified</th><td><span class=\"status fail\">no — status withdrawn "
                           "at the token&#39;s time</span></td></tr>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lists);
    const RunResult r = runWithLists("verify", c.lists, {"--html", a.package});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.fact), std::string::npos) << r.out;
  }
}

TEST(QualifiedAuthority, DossierAndTimelineInDutch) {
  const Authority& a = authority();
  const RunResult plainDossier = runMorra({"verify-dossier", a.dossier});
  const RunResult plainTimeline = runMorra({"timeline", a.firstCapture, a.secondCapture});
  ASSERT_EQ(plainDossier.exitCode, 0) << plainDossier.out;
  ASSERT_EQ(plainTimeline.exitCode, 0) << plainTimeline.out;
  const RunResult plainDossierJson = runMorra({"verify-dossier", "--json", a.dossier});
  const RunResult plainTimelineJson = runMorra({"timeline", "--json", a.firstCapture, a.secondCapture});
  for (const Answer& answer : answers()) {
    const std::string lists = answer.lists;
    if (lists != "unit" && lists != "issuer" && lists != "withdrawn-before") continue;
    SCOPED_TRACE(lists);
    const std::string line = "   gekwalificeerd: " + answer.dutch + "\n";
    const RunResult dossier = runWithLists("verify-dossier", lists, {a.dossier});
    EXPECT_EQ(dossier.exitCode, 0);
    EXPECT_EQ(dossier.out, withLineAfter(plainDossier.out, "   vastgelegd (geclaimd):", line));
    EXPECT_EQ(dossier.err, "");
    const RunResult timeline = runWithLists("timeline", lists, {a.firstCapture, a.secondCapture});
    EXPECT_EQ(timeline.exitCode, 0);
    EXPECT_EQ(timeline.out, withLineAfter(plainTimeline.out, "   RFC-3161 :", line));
    EXPECT_EQ(timeline.err, "");

    const RunResult dossierJson = runWithLists("verify-dossier", lists, {"--json", a.dossier});
    EXPECT_EQ(dossierJson.out, withQualifiedObject(plainDossierJson.out, answer.json));
    validAgainstSchema("dossier", dossierJson.out);
    const RunResult timelineJson = runWithLists("timeline", lists, {"--json", a.firstCapture, a.secondCapture});
    EXPECT_EQ(timelineJson.out, withQualifiedObject(plainTimelineJson.out, answer.json));
    validAgainstSchema("timeline", timelineJson.out);
  }
}

// batch's summary line with its speed figures masked.
std::string masked(const std::string& err) {
  static const std::regex figures(R"(in [0-9.]+ s: [0-9.]+ inputs/s, [0-9.]+ MB/s)");
  return std::regex_replace(err, figures, "in T s: R inputs/s, M MB/s");
}

TEST(QualifiedAuthority, BatchLines) {
  const Authority& a = authority();
  const RunResult plain = runMorra({"batch", "--jobs", "1", a.package});
  for (const Answer& answer : answers()) {
    SCOPED_TRACE(answer.lists);
    const RunResult r = runWithLists("batch", answer.lists, {"--jobs", "1", a.package});
    EXPECT_EQ(r.exitCode, plain.exitCode);
    EXPECT_EQ(r.out, withQualifiedObject(plain.out, answer.json));
    EXPECT_EQ(masked(r.err), masked(plain.err));
    validAgainstSchema("batch", r.out);

    const RunResult required =
        runWithLists("batch", answer.lists, {"--jobs", "1", "--require-qualified", a.package});
    if (answer.yes) {
      EXPECT_EQ(required.exitCode, plain.exitCode);
      EXPECT_EQ(required.out, r.out);
    } else {
      EXPECT_EQ(required.exitCode, 1);
      const std::string reason = answer.text.substr(std::string("no — ").size());
      EXPECT_NE(required.out.find(answer.json + "\"Pass\":false,\"Errors\":[\"qualified: no — " + reason + "\"]"),
                std::string::npos)
          << required.out;
      validAgainstSchema("batch", required.out);
    }
  }
}

}  // namespace
}  // namespace morra::testing
