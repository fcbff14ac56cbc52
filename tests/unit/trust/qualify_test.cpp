// The qualification of a token's signer against trusted lists built here:
// which service names the signer, the period in force at genTime, and the
// order of the reasons.
#include "trust/qualify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pki.hpp"

namespace morra::trust {
namespace {

using morra::testing::CertOptions;
using morra::testing::makeCertificate;
using morra::testing::testPki;
using Answer = Qualification::Answer;

// Runs qualifyToken over hand-made services and compares its answer, reason and dates. cases
// builds the table from the small helpers period and service, with certificates of the test PKI,
// and one test walks through it; two further tests look at the short reason names and at a signer
// that does not parse. For types and statuses, the reasons quote the tail of these URIs, such as
// "TSA/TSS-QC" or "withdrawn", so the constants and the expected texts must change together.
constexpr const char* kTssQc = "http://uri.etsi.org/TrstSvc/Svctype/TSA/TSS-QC";
constexpr const char* kCaQc = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
constexpr const char* kWithdrawn = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn";
// A status from before the eIDAS lists. The two cases that use it put it ahead of a granted
// period, and the later one expects grantedSince to be 2016 and not 2010: accredited time is not
// counted as granted.
constexpr const char* kAccredited = "http://uri.etsi.org/TrstSvc/eSigDir-1999-93-EC-TrustedList/Svcstatus/accredited";

// Midnight at the start of the day. Two cases rely on a genTime and a period start made from the
// same date being exactly equal.
util::Instant day(int year, int month, int dayOfMonth) { return util::instantFromCivil(year, month, dayOfMonth, 0, 0, 0, 0); }

// A period has a start but no end; it lasts until a later one begins.
ServicePeriod period(const char* type, const char* status, util::Instant from) { return {type, status, from}; }

// The test PKI's intermediate under another key: the same subject, so only
// the signature tells it from the real issuer.
const std::string& impostorCa() {
  static const std::string der = [] {
    CertOptions options;
    // The subject has to equal that of the test PKI's intermediate. If the names drift apart, the
    // case would be refused for the name and would no longer exercise the signature check.
    options.subject = {{"C", "NL"}, {"O", "Morra Test"}, {"CN", "Morra Test Intermediate"}};
    options.ca = true;
    options.key = morra::testing::KeyType::EcP256;
    options.extendedKeyUsage = "";
    return makeCertificate(options, nullptr).certDER;
  }();
  return der;
}

// Territory and provider are fixed here and checked again for each Yes in the table test. The list
// counts as verified unless a case says otherwise.
TrustService service(std::string name, std::vector<std::string> certificates, std::vector<ServicePeriod> history,
                     bool verified = true) {
  return TrustService{.territory = "NL",
                      .provider = "Morra Test Provider",
                      .name = std::move(name),
                      .certificates = std::move(certificates),
                      .history = std::move(history),
                      .listVerified = verified};
}

// grantedSince has a default so that the No rows can leave it out; the test looks at it only for a
// Yes.
struct Case {
  const char* label;
  std::vector<TrustService> services;
  util::Instant genTime;
  Answer answer;
  std::string text;           // Yes: the service's name; No: the reason
  util::Instant grantedSince = {};  // Yes only
};

// The signer throughout: the ECDSA time-stamping certificate, issued by the
// test PKI's intermediate.
std::vector<Case> cases() {
  const std::string signer = testPki().tsaEcdsa().certDER;
  const std::string ca = testPki().intermediate().certDER;
  const std::string root = testPki().root().certDER;
  // A certificate from the same PKI that is neither the signer nor its issuer, so a service
  // holding only this one must not match.
  const std::string other = testPki().tlsServer().certDER;
  // Both the start of the granted periods and the date named in the expected reason. A genTime
  // equal to it already qualifies, as the accredited_then_granted_after_eidas row shows.
  const util::Instant eidas = day(2016, 7, 1);
  const std::vector<ServicePeriod> granted = {period(kQtstType, kGrantedStatus, eidas)};
  // The period in force is the latest one starting at or before genTime, whatever the order of the
  // history: granted from 2016 and withdrawn from 2023 gives withdrawn in March 2024, even when
  // listed the other way round. Adjacent granted periods form one run, so starts in 2017 and 2019
  // give 2017. For one service, an unverified list is reported before the eIDAS date, and that
  // date before an unsuitable status. Across services, a Yes wins over an earlier No; otherwise
  // the first matching service gives the reason.
  return {
      {"equal_certificate", {service("unit", {signer}, granted)}, day(2024, 3, 1), Answer::Yes, "unit", eidas},
      {"issued_by_the_identity", {service("ca", {ca}, granted)}, day(2024, 3, 1), Answer::Yes, "ca", eidas},
      {"identity_among_several", {service("ca", {other, ca}, granted)}, day(2024, 3, 1), Answer::Yes, "ca", eidas},
      // The root issued the intermediate, not the signer.
      {"issuer_of_the_issuer", {service("root", {root}, granted)}, day(2024, 3, 1), Answer::No, "not on any list given"},
      {"same_name_other_key", {service("impostor", {impostorCa()}, granted)}, day(2024, 3, 1), Answer::No,
       "not on any list given"},
      {"no_match", {service("other", {other}, granted)}, day(2024, 3, 1), Answer::No, "not on any list given"},
      {"no_services", {}, day(2024, 3, 1), Answer::No, "not on any list given"},
      {"history_starts_after_gentime", {service("late", {signer}, {period(kQtstType, kGrantedStatus, day(2025, 1, 1))})},
       day(2024, 3, 1), Answer::No, "not on any list given"},
      {"withdrawn_before_gentime",
       {service("unit", {signer}, {period(kQtstType, kGrantedStatus, eidas), period(kQtstType, kWithdrawn, day(2023, 1, 1))})},
       day(2024, 3, 1), Answer::No, "status withdrawn at the token's time"},
      {"withdrawn_after_gentime",
       {service("unit", {signer}, {period(kQtstType, kGrantedStatus, eidas), period(kQtstType, kWithdrawn, day(2025, 1, 1))})},
       day(2024, 3, 1), Answer::Yes, "unit", eidas},
      {"withdrawn_at_gentime_exactly",
       {service("unit", {signer}, {period(kQtstType, kGrantedStatus, eidas), period(kQtstType, kWithdrawn, day(2024, 3, 1))})},
       day(2024, 3, 1), Answer::No, "status withdrawn at the token's time"},
      {"history_out_of_order",
       {service("unit", {signer}, {period(kQtstType, kWithdrawn, day(2023, 1, 1)), period(kQtstType, kGrantedStatus, eidas)})},
       day(2024, 3, 1), Answer::No, "status withdrawn at the token's time"},
      {"accredited_then_granted_before_eidas",
       {service("unit", {signer}, {period(kQtstType, kAccredited, day(2010, 1, 1)), period(kQtstType, kGrantedStatus, eidas)})},
       day(2015, 6, 1), Answer::No, "made before 1 July 2016, when eIDAS began to apply"},
      {"accredited_then_granted_after_eidas",
       {service("unit", {signer}, {period(kQtstType, kAccredited, day(2010, 1, 1)), period(kQtstType, kGrantedStatus, eidas)})},
       day(2016, 7, 1), Answer::Yes, "unit", eidas},
      {"granted_run_counts_as_one",
       {service("unit", {signer},
                {period(kQtstType, kWithdrawn, day(2012, 1, 1)), period(kQtstType, kGrantedStatus, day(2017, 1, 1)),
                 period(kQtstType, kGrantedStatus, day(2019, 5, 1))})},
       day(2020, 1, 1), Answer::Yes, "unit", day(2017, 1, 1)},
      {"tss_qc_type", {service("old", {signer}, {period(kTssQc, kGrantedStatus, eidas)})}, day(2024, 3, 1), Answer::No,
       "the service was of type TSA/TSS-QC at the token's time, not a qualified time-stamping service (QTST)"},
      {"a_qc_ca_issued_it", {service("ca", {ca}, {period(kCaQc, kGrantedStatus, eidas)})}, day(2024, 3, 1), Answer::No,
       "the service was of type CA/QC at the token's time, not a qualified time-stamping service (QTST)"},
      {"unverified_list", {service("unit", {signer}, granted, false)}, day(2024, 3, 1), Answer::No,
       "the list's signature did not verify"},
      // The list's signature comes before what the list says.
      {"unverified_list_before_eidas", {service("unit", {signer}, {period(kTssQc, kWithdrawn, day(2010, 1, 1))}, false)},
       day(2015, 1, 1), Answer::No, "the list's signature did not verify"},
      {"yes_wins_over_an_earlier_no",
       {service("withdrawn", {signer}, {period(kQtstType, kWithdrawn, eidas)}), service("granted", {ca}, granted)},
       day(2024, 3, 1), Answer::Yes, "granted", eidas},
      {"first_no_in_list_order",
       {service("other", {other}, granted), service("tssqc", {signer}, {period(kTssQc, kGrantedStatus, eidas)}),
        service("withdrawn", {ca}, {period(kQtstType, kWithdrawn, eidas)})},
       day(2024, 3, 1), Answer::No,
       "the service was of type TSA/TSS-QC at the token's time, not a qualified time-stamping service (QTST)"},
  };
}

TEST(QualifyToken, Cases) {
  const std::string signer = testPki().tsaEcdsa().certDER;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    // Only the services matter to these cases, so the lists themselves stay empty. Whether a list
    // was verified travels with each service.
    const TrustedLists lists{.lists = {}, .services = c.services};
    const Qualification q = qualifyToken(lists, signer, c.genTime);
    // A wrong answer ends the test here, since the fields compared below have a different meaning
    // for Yes and for No.
    ASSERT_EQ(q.answer, c.answer);
    if (c.answer == Answer::Yes) {
      EXPECT_EQ(q.service, c.text);
      EXPECT_EQ(q.provider, "Morra Test Provider");
      EXPECT_EQ(q.territory, "NL");
      EXPECT_EQ(q.grantedSince, c.grantedSince);
      // A Yes must leave the reason empty, even when an earlier service in the list was refused.
      EXPECT_EQ(q.reason, "");
    } else {
      EXPECT_EQ(q.reason, c.text);
    }
  }
}

// Besides the sentence for people, the result carries an enum value and a short detail. Each
// service here fails on one point only, the status in the first and the type in the second, so the
// value cannot stem from the other rule.
TEST(QualifyToken, ReasonsCarryTheirShortNames) {
  const std::string signer = testPki().tsaEcdsa().certDER;
  const TrustedLists withdrawn{
      .lists = {}, .services = {service("unit", {signer}, {period(kQtstType, kWithdrawn, day(2017, 1, 1))})}};
  const Qualification q = qualifyToken(withdrawn, signer, day(2024, 3, 1));
  EXPECT_EQ(q.why, Qualification::Why::NotGranted);
  EXPECT_EQ(q.detail, "withdrawn");
  const TrustedLists tssQc{.lists = {}, .services = {service("old", {signer}, {period(kTssQc, kGrantedStatus, day(2017, 1, 1))})}};
  const Qualification t = qualifyToken(tssQc, signer, day(2024, 3, 1));
  EXPECT_EQ(t.why, Qualification::Why::NotQtst);
  EXPECT_EQ(t.detail, "TSA/TSS-QC");
}

// The service lists the very bytes passed as signer, so a plain comparison would find a match in a
// granted period. The expected answer shows that the signer must first parse as a certificate; the
// empty signer is treated the same way.
TEST(QualifyToken, SignerThatIsNoCertificateIsOnNoList) {
  const TrustedLists lists{.lists = {},
                           .services = {service("unit", {"not a certificate"}, {period(kQtstType, kGrantedStatus, day(2017, 1, 1))})}};
  EXPECT_EQ(qualifyToken(lists, "not a certificate", day(2024, 3, 1)).reason, "not on any list given");
  EXPECT_EQ(qualifyToken(lists, "", day(2024, 3, 1)).reason, "not on any list given");
}

}  // namespace
}  // namespace morra::trust
