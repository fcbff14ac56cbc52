// End-to-end tests of list-qualified: the real lists as published, and a
// throw-away LOTL, national list and time-stamping authority.
#include <gtest/gtest.h>

#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "support/trusted_list_builder.hpp"
#include "util/sha256.hpp"

namespace morra::testing {
namespace {

// Runs the list-qualified command on folders of trusted lists and checks exit code, report and
// error output. The stored real lists are checked by fragments, lists made on the spot by the
// whole text. For those, one key signs the LOTL and another the national list, whose signer's
// certificate the LOTL carries, so trust passes from the given signer to the LOTL and on to the
// national list. Wrong usage and unusable input come last, where the report stays empty.
Identity listSigner(const std::string& name) {
  CertOptions options;
  options.subject = {{"CN", name}};
  options.key = KeyType::EcP256;
  options.extendedKeyUsage = "";
  return makeCertificate(options, nullptr);
}

TEST(ListQualified, RealListsVerifyAndNameTheNlServices) {
  const std::string dir = testData("trusted-lists");
  RunResult r = runMorra({"list-qualified", "--trusted-lists", dir});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A fragment spans neighbouring lines, so their order and indentation count while the rest of
  // the report is free. The NL list is expected both out of date and verified, with exit code 0: a
  // passed next update does not fail the run.
  for (const std::string& part :
       {dir + "/TSL_NL.xml\n  territory:   NL\n  issued:      2026-02-10T13:30:21Z\n"
              "  next update: 2026-08-10T12:30:21Z (out of date)\n  signature:   verified\n",
        dir + "/eu-lotl.xml\n  territory:   EU (list of trusted lists)\n  issued:      2026-08-03T13:16:38Z\n",
        std::string("NL  DigiCert Europe Netherlands B.V.: QuoVadis EU TSA 01\n  list:        verified\n"),
        std::string("  history:\n    2018-03-22T09:00:00Z  granted\n    2025-04-17T07:00:00Z  withdrawn\n"),
        std::string("\nresult: the list of trusted lists and 2 national lists verified\n")}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n---\n" << r.out;
  }
  RunResult json = runMorra({"list-qualified", "--json", "--trusted-lists", dir});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_NE(json.out.find("{\"territory\":\"NL\",\"provider\":\"DigiCert Europe Netherlands B.V.\",\"name\":"
                          "\"QuoVadis EU TSA 01\",\"listVerified\":true,\"certificates\":[{\"subject\":"),
            std::string::npos)
      << json.out;
  EXPECT_TRUE(json.out.ends_with(",\"pass\":true}\n"));
}

TEST(ListQualified, ThrowAwayListsGiveTheExactReport) {
  const Identity lotlSigner = listSigner("Test LOTL signer");
  const Identity nlSigner = listSigner("Test NL signer");
  const Identity& tsa = testPki().tsaEcdsa();
  LotlOptions lotl;
  // Names nlSigner for NL; without this certificate in the LOTL nothing would vouch for the
  // signature of the national list.
  lotl.pointers = {{"NL", {nlSigner.certDER}}};
  TlService qtst;
  qtst.name = "Test QTST";
  qtst.certificatesDer = {tsa.certDER};
  qtst.status = kTlWithdrawn;
  qtst.from = "2025-06-01T00:00:00Z";
  // An earlier period beside the current status. The report is expected to put the two in order of
  // date: 2020-01-01 granted, then 2025-06-01 withdrawn.
  TlPeriod granted;
  granted.from = "2020-01-01T00:00:00Z";
  qtst.history = {granted};
  // A service of another type at the same provider. The expected count of time-stamping services
  // stays 1, so this one must be left out.
  TlService other;
  other.name = "Test CA";
  other.type = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
  NationalListOptions nl;
  nl.nextUpdate = "2026-06-01T00:00:00Z";
  nl.providers = {{"Test Provider", {qtst, other}}};

  ScratchDir scratch;
  const std::string dir = (scratch.path() / "lists").string();
  std::filesystem::create_directory(dir);
  // The signer's file lies beside the lists folder, not in it, so the folder holds just the two
  // lists the report counts.
  const std::string signerPath = scratch.write("lotl-signer.pem", lotlSigner.certPEM());
  const std::string lotlPath = (scratch.path() / "lists" / "a-lotl.xml").string();
  const std::string nlPath = (scratch.path() / "lists" / "b-nl.xml").string();
  scratch.write("lists/a-lotl.xml", signTrustedList(lotlXml(lotl), lotlSigner));
  scratch.write("lists/b-nl.xml", signTrustedList(nationalListXml(nl), nlSigner));

  const std::string lists =
      "trusted lists read: 2\n" + lotlPath +
      "\n  territory:   EU (list of trusted lists)\n  issued:      2026-01-01T00:00:00Z\n"
      "  next update: 2099-01-01T00:00:00Z\n" +
      "  signature:   %LOTL%\n" + nlPath +
      "\n  territory:   NL\n  issued:      2026-01-01T00:00:00Z\n  next update: 2026-06-01T00:00:00Z (out of date)\n"
      "  signature:   %NL%\n\n";
  const std::string services =
      "qualified time-stamping services (http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST): 1\n"
      "NL  Test Provider: Test QTST\n  list:        %LIST%\n  certificate: CN=Morra Test ECDSA TSA,OU=Time,O=Morra Test,C=NL\n"
      "    SHA-256:   " + util::sha256Hex(tsa.certDER) +
      "\n  history:\n    2020-01-01T00:00:00Z  granted\n    2025-06-01T00:00:00Z  withdrawn\n\n";
  // Fills the three markers in a copy of the template. Each marker must occur in the text: find
  // would otherwise give npos and replace would throw.
  auto filled = [&](std::string text, const std::string& lotlLine, const std::string& nlLine,
                    const std::string& listWord) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"%LOTL%", lotlLine}, {"%NL%", nlLine},
                                     {"%LIST%", listWord}})
      text.replace(text.find(key), key.size(), value);
    return text;
  };
  const std::string notPinned =
      "not trusted: signed by a certificate that is not a pinned or given signer of the list of trusted lists";
  // Same folder, one option apart. Without --lotl-signer the LOTL fails and the national list
  // falls with it, although its own signature is unchanged; the service is still listed, but as
  // not trusted, and the exit code becomes 1.
  expectRuns({
      {"the LOTL signer given",
       {"list-qualified", "--trusted-lists", dir, "--lotl-signer", signerPath},
       0,
       filled(lists + services, "verified", "verified", "verified") +
           "result: the list of trusted lists and 1 national list verified\n",
       ""},
      {"the LOTL signed by a key not pinned",
       {"list-qualified", "--trusted-lists", dir},
       1,
       filled(lists + services, notPinned, "not trusted: no verified list of trusted lists", "not trusted") +
           "result: no verified list of trusted lists\n",
       ""},
  });
}

TEST(ListQualified, UsageAndInputErrors) {
  ScratchDir scratch;
  const std::string notCert = scratch.write("not-a-cert.pem", "hello");
  const std::string usage =
      "usage: morra-verify list-qualified --trusted-lists <dir> [--lotl-signer <cert>]... [--json]\n"
      "  -json\n    \twrite one JSON document instead of the report\n"
      "  -lotl-signer value\n"
      "    \ta further LOTL signing certificate (PEM or DER), as the Official Journal announces it\n"
      "  -trusted-lists string\n    \tfolder of downloaded EU trusted lists (the LOTL and national lists)\n";
  // The first three cases print the usage on the error output; help differs from the two mistakes
  // by exit code 0. The last two name the bad input without the usage. In the last the folder
  // exists, so the signer file is what stops the run.
  expectRuns({
      {"no folder", {"list-qualified"}, 2, "", usage},
      {"a positional argument", {"list-qualified", "--trusted-lists", "x", "y"}, 2, "", usage},
      {"help", {"list-qualified", "-h"}, 0, "", usage},
      {"a folder that does not exist",
       {"list-qualified", "--trusted-lists", "/nonexistent/lists"},
       2,
       "",
       "error: open /nonexistent/lists: No such file or directory\n"},
      {"a signer file with no certificate",
       {"list-qualified", "--trusted-lists", scratch.path().string(), "--lotl-signer", notCert},
       2,
       "",
       "error: lotl-signer " + notCert + ": no certificate (PEM or DER)\n"},
  });
}

}  // namespace
}  // namespace morra::testing
