// The trusted lists of a folder, judged together: the real LOTL, NL and BE
// lists as published, and throw-away lists signed by keys of the tests' PKI.
#include "trust/trusted_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "support/trusted_list_builder.hpp"
#include "trust/list_reading.hpp"
#include "util/sha256.hpp"

namespace morra::testing {
namespace {

using trust::TrustedLists;

// Matches on the end of the file name, since lists read from a folder carry their path. A suffix
// must fit one file only: "nl.xml" does not match "lotl.xml". The pointer leads into lists, so
// lists must outlive it; nullptr means no match.
const trust::ListReport* reportOf(const TrustedLists& lists, const std::string& suffix) {
  for (const trust::ListReport& list : lists.lists)
    if (list.file.ends_with(suffix)) return &list;
  return nullptr;
}

// Wants the exact name and gives the first service that has it, or nullptr. The pointer is good
// only as long as lists is.
const trust::TrustService* serviceNamed(const TrustedLists& lists, const std::string& name) {
  for (const trust::TrustService& service : lists.services)
    if (service.name == name) return &service;
  return nullptr;
}

// Times are compared as text, so expected values can be written as the lists write them, such as
// "2025-06-01T00:00:00Z".
std::string at(const util::Instant& t) { return util::formatRFC3339Seconds(t); }

TEST(RealTrustedLists, TheLotlAndTheNlAndBeListsVerify) {
  // No signer is given, so the LOTL can only verify through a signer pinned in the program, and NL
  // and BE through what the LOTL names.
  auto lists = trust::readTrustedLists(testData("trusted-lists"), {});
  ASSERT_TRUE(lists) << lists.error().message;
  const trust::ListReport* lotl = reportOf(*lists, "/eu-lotl.xml");
  const trust::ListReport* nl = reportOf(*lists, "/TSL_NL.xml");
  const trust::ListReport* be = reportOf(*lists, "/TSL_BE.xml");
  ASSERT_TRUE(lotl && nl && be);
  EXPECT_TRUE(lotl->isLotl);
  EXPECT_EQ(lotl->territory, "EU");
  for (const trust::ListReport* list : {lotl, nl, be}) {
    SCOPED_TRACE(list->file);
    EXPECT_TRUE(list->signatureVerified) << list->problem;
    EXPECT_EQ(list->problem, "");
  }
  EXPECT_EQ(nl->territory, "NL");
  // These dates belong to the stored copies of the lists; replacing a copy in the test data means
  // changing them here too.
  EXPECT_EQ(at(*nl->issued), "2026-02-10T13:30:21Z");
  EXPECT_EQ(at(*nl->nextUpdate), "2026-08-10T12:30:21Z");
  EXPECT_EQ(at(*lotl->issued), "2026-08-03T13:16:38Z");
  // The README beside the lists is no list, and says so.
  const trust::ListReport* readme = reportOf(*lists, "/README.md");
  // The folder is not filtered by file extension: a file that is no list still gets a report, so a
  // stray file shows up instead of vanishing.
  ASSERT_NE(readme, nullptr);
  EXPECT_FALSE(readme->signatureVerified);
  EXPECT_TRUE(readme->problem.starts_with("not well-formed XML: ")) << readme->problem;
}

TEST(RealTrustedLists, TheNlQuoVadisAndDigiCertServicesWithTheirHistories) {
  auto lists = trust::readTrustedLists(testData("trusted-lists"), {});
  ASSERT_TRUE(lists);
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> history;  // status word, from
    std::size_t certificates;
  };
  // Histories run from oldest to newest, so the last pair is the status now in force: "QuoVadis EU
  // TSA 01" was granted in 2018 and is withdrawn from 2025-04-17.
  const std::vector<Case> cases = {
      {"QuoVadis EU TSA 01", {{"granted", "2018-03-22T09:00:00Z"}, {"withdrawn", "2025-04-17T07:00:00Z"}}, 2},
      {"QuoVadis EU TSA 02", {{"granted", "2018-03-21T23:00:00Z"}, {"withdrawn", "2024-05-17T09:00:27Z"}}, 2},
      {"QuoVadis EU RSA TSA 1", {{"granted", "2023-02-07T12:00:08Z"}, {"withdrawn", "2025-02-12T10:00:00Z"}}, 1},
      {"QuoVadis EU ECC TSA 1", {{"granted", "2023-02-07T12:00:58Z"}}, 1},
      {"DigiCert QuoVadis EU RSA TSA 1", {{"granted", "2024-05-17T09:00:25Z"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const trust::TrustService* service = serviceNamed(*lists, c.name);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->territory, "NL");
    EXPECT_EQ(service->provider, "DigiCert Europe Netherlands B.V.");
    EXPECT_TRUE(service->listVerified);
    EXPECT_EQ(service->certificates.size(), c.certificates);
    // Fatal on a mismatch, because the loop below indexes both histories by the same i.
    ASSERT_EQ(service->history.size(), c.history.size());
    for (std::size_t i = 0; i < c.history.size(); ++i) {
      EXPECT_EQ(service->history[i].type, trust::kQtstType);
      // The status is a URI and the table holds only its last segment. The slash is part of the
      // comparison, so a longer word that merely ends in "granted" would not pass.
      EXPECT_TRUE(service->history[i].status.ends_with("/" + c.history[i].first)) << service->history[i].status;
      EXPECT_EQ(at(service->history[i].from), c.history[i].second);
    }
  }
  // A name with a trailing space in the list is read trimmed.
  EXPECT_NE(serviceNamed(*lists, "QuoVadis EU RSA TSA 2"), nullptr);
}

// One changed byte anywhere the signature covers (a text node, the
// signature value, an attribute) fails that list's signature, and that list
// alone.
TEST(RealTrustedLists, OneChangedByteFailsTheSignature) {
  const std::string original = readTestFile(testData("trusted-lists/TSL_NL.xml"));
  struct Case {
    const char* label;
    std::string needle;  // the first occurrence gets one byte changed, at offset
    std::size_t offset;
  };
  // The offset counts from the start of the needle. In "QuoVadis EU TSA 01", 9 is the E of EU,
  // giving "QuoVadis AU TSA 01"; in xml:lang="en", 10 is the e. The <ds:SignatureValue> tag is 19
  // characters long, so 25 lands on the seventh character after it.
  const std::vector<Case> cases = {
      {"text node", "QuoVadis EU TSA 01", 9},
      {"signature value", "<ds:SignatureValue>", 25},
      {"attribute", "xml:lang=\"en\"", 10},
      {"status URI", "Svcstatus/withdrawn", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string changed = original;
    const std::size_t pos = changed.find(c.needle);
    ASSERT_NE(pos, std::string::npos);
    char& byte = changed[pos + c.offset];
    // The new byte differs from the old one whatever that was, and the length stays the same. A
    // letter in these places leaves the XML well-formed, so the failure must come from the
    // signature and not from the parser.
    byte = byte == 'A' ? 'B' : 'A';
    const trust::ListReading reading = trust::readTrustedList("TSL_NL.xml", changed);
    EXPECT_FALSE(reading.signatureValid);
    EXPECT_EQ(reading.report.problem, "signature does not verify");
  }
  // The control: the same text unchanged passes, so the failures above come from the one byte.
  // signatureValid speaks of the signature alone, as no LOTL is at hand here; whether the signer
  // is accepted is settled by judgeTrustedLists.
  const trust::ListReading intact = trust::readTrustedList("TSL_NL.xml", original);
  EXPECT_TRUE(intact.signatureValid) << intact.report.problem;
}

// The throw-away world: a LOTL signer, a national-list signer and a QTST.
struct World {
  // The signers mix EC and RSA keys, so lists signed with either kind are read and judged.
  Identity lotlSigner = listSigner("Test LOTL signer", KeyType::EcP256);
  Identity nlSigner = listSigner("Test NL list signer", KeyType::Rsa2048);
  // Signs correctly but is named by no LOTL and given to no judgement, which separates a good
  // signature from an accepted signer.
  Identity stranger = listSigner("Someone else", KeyType::EcP256);

  // Static, as it runs while World's members are still being initialised and so must not depend on
  // them.
  static Identity listSigner(const std::string& name, KeyType key) {
    CertOptions options;
    options.subject = {{"CN", name}};
    options.key = key;
    options.extendedKeyUsage = "";
    return makeCertificate(options, nullptr);
  }

  // The content names nlSigner for NL whoever signs, so the signer argument changes who vouches
  // for the pointer and not what it says.
  std::string lotl(const Identity& signer) const {
    LotlOptions options;
    options.pointers = {{"NL", {nlSigner.certDER}}};
    return signTrustedList(lotlXml(options), signer);
  }
  // One provider with one service: withdrawn since 2025-06-01, with an earlier period from
  // 2020-01-01 in its history. The reader joins the two into a single history of two entries,
  // oldest first.
  std::string nl(const Identity& signer) const {
    TlService qtst;
    qtst.name = "Test QTST";
    qtst.certificatesDer = {testPki().tsaRsa().certDER};
    qtst.status = kTlWithdrawn;
    qtst.from = "2025-06-01T00:00:00Z";
    TlPeriod granted;
    granted.from = "2020-01-01T00:00:00Z";
    qtst.history = {granted};
    NationalListOptions options;
    options.providers = {{"Test Provider", {qtst}}};
    return signTrustedList(nationalListXml(options), signer);
  }
};

const World& world() {
  // Made once and shared: judge() hands over this lotlSigner's certificate, so the lists must be
  // signed by the very same keys. A second World would have other keys and its lists would be
  // refused.
  static const World w;
  return w;
}

// Runs the two stages the folder reader would need, without a folder: each text is read on its
// own, then all readings are judged together, since a national list depends on the LOTL. With
// giveLotlSigner false no signer is given and only the pinned ones count.
TrustedLists judge(const std::vector<std::pair<std::string, std::string>>& files, bool giveLotlSigner = true) {
  std::vector<trust::ListReading> readings;
  for (const auto& [name, xml] : files) readings.push_back(trust::readTrustedList(name, xml));
  return trust::judgeTrustedLists(std::move(readings),
                                  giveLotlSigner ? std::vector<std::string>{world().lotlSigner.certDER}
                                                 : std::vector<std::string>{});
}

TEST(ThrowAwayTrustedLists, AGivenLotlSignerVouchesForTheNationalList) {
  // The chain under test: the given certificate accepts the LOTL, the LOTL's pointer for NL names
  // nlSigner, and that accepts the national list. The cases of the next test break it at one link
  // each.
  const TrustedLists lists = judge({{"lotl.xml", world().lotl(world().lotlSigner)}, {"nl.xml", world().nl(world().nlSigner)}});
  ASSERT_EQ(lists.lists.size(), 2u);
  EXPECT_TRUE(lists.lists[0].signatureVerified) << lists.lists[0].problem;
  EXPECT_TRUE(lists.lists[1].signatureVerified) << lists.lists[1].problem;
  // The one service comes from the national list; the LOTL adds none of its own.
  ASSERT_EQ(lists.services.size(), 1u);
  const trust::TrustService& service = lists.services[0];
  EXPECT_TRUE(service.listVerified);
  EXPECT_EQ(service.provider, "Test Provider");
  EXPECT_EQ(service.certificates, std::vector<std::string>{testPki().tsaRsa().certDER});
  ASSERT_EQ(service.history.size(), 2u);
  EXPECT_EQ(service.history[0].status, kTlGranted);
  EXPECT_EQ(at(service.history[0].from), "2020-01-01T00:00:00Z");
  EXPECT_EQ(service.history[1].status, kTlWithdrawn);
}

TEST(ThrowAwayTrustedLists, UntrustedSignersAreReported) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    bool giveLotlSigner;
    std::string lotlProblem, nlProblem;
  };
  const World& w = world();
  // A refused LOTL takes the national list down with it, although that list is properly signed:
  // its problem is then the same as when no LOTL is there at all.
  const std::vector<Case> cases = {
      {"national list signed by a key the LOTL does not name",
       {{"lotl.xml", w.lotl(w.lotlSigner)}, {"nl.xml", w.nl(w.stranger)}},
       true,
       "",
       "signed by a certificate the list of trusted lists does not name for NL"},
      {"LOTL signed by another key",
       {{"lotl.xml", w.lotl(w.stranger)}, {"nl.xml", w.nl(w.nlSigner)}},
       true,
       "signed by a certificate that is not a pinned or given signer of the list of trusted lists",
       "no verified list of trusted lists"},
      {"the LOTL signer not given",
       {{"lotl.xml", w.lotl(w.lotlSigner)}, {"nl.xml", w.nl(w.nlSigner)}},
       false,
       "signed by a certificate that is not a pinned or given signer of the list of trusted lists",
       "no verified list of trusted lists"},
      {"no LOTL", {{"nl.xml", w.nl(w.nlSigner)}}, true, "", "no verified list of trusted lists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TrustedLists lists = judge(c.files, c.giveLotlSigner);
    const trust::ListReport* lotl = reportOf(lists, "lotl.xml");
    // The "no LOTL" case has no such report, so its empty lotlProblem is not compared with
    // anything.
    if (lotl != nullptr) {
      EXPECT_EQ(lotl->problem, c.lotlProblem);
      EXPECT_EQ(lotl->signatureVerified, c.lotlProblem.empty());
    }
    const trust::ListReport* nl = reportOf(lists, "nl.xml");
    ASSERT_NE(nl, nullptr);
    EXPECT_EQ(nl->problem, c.nlProblem);
    EXPECT_FALSE(nl->signatureVerified);
    // Services of an unverified list are still handed out, marked by listVerified. Whoever uses
    // services must look at that flag, as being in the result proves nothing.
    ASSERT_EQ(lists.services.size(), 1u);
    EXPECT_FALSE(lists.services[0].listVerified);
  }
}

// Signature wrapping: what an attacker adds where the signature does not
// reach is refused, or never read.
TEST(ThrowAwayTrustedLists, WrappingAttacksAreRefused) {
  const World& w = world();
  // Signed once and edited afterwards, so every change below is made without the signer's key.
  const std::string signedNl = w.nl(w.nlSigner);
  // A complete service entry with the status granted, so that it would turn up under its own name
  // if the reader searched the whole document for services.
  const std::string hiddenService =
      "<TSPService xmlns=\"http://uri.etsi.org/02231/v2#\"><ServiceInformation><ServiceTypeIdentifier>" +
      std::string(kTlQtst) + "</ServiceTypeIdentifier><ServiceName><Name xml:lang=\"en\">Hidden QTST</Name>"
      "</ServiceName><ServiceStatus>" + kTlGranted + "</ServiceStatus><StatusStartingTime>2020-01-01T00:00:00Z"
      "</StatusStartingTime></ServiceInformation></TSPService>";
  struct Case {
    const char* label;
    std::string xml;
    std::string problem;
  };
  // Changes the first occurrence only. A needle that is not found is recorded as a failure and the
  // text comes back unchanged; an ASSERT is not possible here, as it needs a function returning
  // void.
  auto replaced = [&](const std::string& needle, const std::string& with) {
    std::string out = signedNl;
    const std::size_t pos = out.find(needle);
    EXPECT_NE(pos, std::string::npos) << needle;
    return pos == std::string::npos ? out : out.replace(pos, needle.size(), with);
  };
  // The signed list wrapped inside an unsigned one whose data says otherwise.
  NationalListOptions evil;
  TlService evilService;
  evilService.name = "Evil QTST";
  evil.providers = {{"Evil", {evilService}}};
  std::string unsignedOuter = nationalListXml(evil);
  // Replacing zero characters inserts: the signed list goes in just before the outer closing tag,
  // which rfind finds as the last one. substr starts at the signed root element, since an XML
  // declaration is not allowed in the middle of a document.
  unsignedOuter.replace(unsignedOuter.rfind("</TrustServiceStatusList>"), 0,
                        "<Extra>" + signedNl.substr(signedNl.find("<TrustServiceStatusList")) + "</Extra>");
  // The expected problems name the count or the shape at fault, not a signature that fails to
  // verify, so these checks must speak first. The element in namespace "urn:x" is counted as well:
  // the count goes by local name, and a foreign namespace does not hide a second list.
  const std::vector<Case> cases = {
      {"a service inside the signature's Object", replaced("</ds:Object>", hiddenService + "</ds:Object>"),
       "signature of an unaccepted shape: trusted-list elements inside the signature"},
      {"a second TrustServiceStatusList inside the Object",
       replaced("</ds:Object>", "<TrustServiceStatusList xmlns=\"urn:x\"/></ds:Object>"),
       "holds 2 TrustServiceStatusList elements (one is accepted)"},
      {"the signed list wrapped in an unsigned one", unsignedOuter,
       "holds 2 TrustServiceStatusList elements (one is accepted)"},
      {"a second TrustServiceProviderList",
       replaced("</TrustServiceStatusList>", "<TrustServiceProviderList/></TrustServiceStatusList>"),
       "not a trusted list: 2 TrustServiceProviderList elements in one TrustServiceStatusList"},
      {"a second signature", replaced("<ds:Signature ",
                                         "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"x\"/>"
                                         "<ds:Signature "),
       "holds 2 signatures (one is accepted)"},
      {"a third reference",
       replaced("</ds:SignedInfo>",
                "<ds:Reference URI=\"#TL-NL\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                "<ds:DigestValue>AA==</ds:DigestValue></ds:Reference></ds:SignedInfo>"),
       "signature of an unaccepted shape: a reference other than the whole document and its SignedProperties "
       "(URI \"#TL-NL\")"},
      {"an XPath transform", replaced("<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>",
                                      "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"/>"),
       "signature of an unaccepted shape: the whole-document reference's transforms are not enveloped-signature and "
       "exclusive canonicalisation"},
      {"a duplicated SignedProperties Id", replaced("<TSLVersionIdentifier>", "<TSLVersionIdentifier xml:id=\"xades-sig-1\">"),
       "signature of an unaccepted shape: two elements share the Id \"xades-sig-1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The LOTL is genuine and names the signer of the original list, so the refusal can only come
    // from the edit.
    const TrustedLists lists = judge({{"lotl.xml", w.lotl(w.lotlSigner)}, {"nl.xml", c.xml}});
    const trust::ListReport* nl = reportOf(lists, "nl.xml");
    ASSERT_NE(nl, nullptr);
    EXPECT_EQ(nl->problem, c.problem);
    EXPECT_FALSE(nl->signatureVerified);
    // Passes with no services too: a refused list may yield none, but whatever it yields must be
    // unverified and must not include the hidden entry.
    for (const trust::TrustService& service : lists.services) {
      EXPECT_FALSE(service.listVerified);
      EXPECT_NE(service.name, "Hidden QTST");
    }
  }
}

}  // namespace
}  // namespace morra::testing
