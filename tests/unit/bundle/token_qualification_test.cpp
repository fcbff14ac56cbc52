// The qualification step after a token's check: when it runs, what a token
// that does not stand gets, and what --require-qualified makes of it.
#include "bundle/token_qualification.hpp"

#include <gtest/gtest.h>

#include "support/pki.hpp"

namespace morra::verify {
namespace {

using morra::testing::testPki;

// A token result whose signature verified, made by the ECDSA test authority
// at a time within its certificate.
TSRResult standing() {
  TSRResult r;
  r.SignatureValid = true;
  r.SignerDER = testPki().tsaEcdsa().certDER;
  // The time matters as much as the signer: moving it to 2019, as gentime_before_the_signer does,
  // puts it before the certificate and the token no longer stands.
  r.TimestampUTC = util::instantFromCivil(2024, 3, 1, 0, 0, 0, 0);
  r.Pass = true;
  return r;
}

// One verified list service that holds the given certificate, granted from 2016-07-01 and so
// before the token's time in 2024. Territory, provider, name and that date reappear in the
// expected text "yes — P (NL), S, granted since 2016-07-01".
trust::TrustedLists listsNaming(const std::string& der) {
  trust::TrustService service;
  service.territory = "NL";
  service.provider = "P";
  service.name = "S";
  service.certificates = {der};
  service.history = {{trust::kQtstType, trust::kGrantedStatus, util::instantFromCivil(2016, 7, 1, 0, 0, 0, 0)}};
  service.listVerified = true;
  return trust::TrustedLists{.lists = {}, .services = {service}};
}

TEST(QualifyCheckedToken, NeitherListsNorDemandLeaveTheResultAlone) {
  TSRResult r = standing();
  // With null lists and no demand, Qualified stays unset, which differs from an answer of
  // NotChecked.
  qualifyCheckedToken(r, nullptr, false);
  EXPECT_FALSE(r.Qualified);
  EXPECT_TRUE(r.Pass);
  EXPECT_TRUE(r.Errors.empty());
}

TEST(QualifyCheckedToken, Cases) {
  // The list names the intermediate's certificate and not the signer's own, so a yes here is
  // reached through the signer's chain.
  const trust::TrustedLists naming = listsNaming(testPki().intermediate().certDER);
  const trust::TrustedLists empty;
  struct Case {
    const char* label;
    // Changes a fresh standing() result before the check, so no case sees what another one did. A
    // plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(TSRResult&);
    // Null means that no lists were given, which yields NotChecked when qualification is demanded;
    // lists without services yield No.
    const trust::TrustedLists* lists;
    bool required;
    Qualification::Answer answer;
    std::string text;  // qualificationText
  };
  const Case cases[] = {
      {"yes", [](TSRResult&) {}, &naming, true, Qualification::Answer::Yes, "yes — P (NL), S, granted since 2016-07-01"},
      {"empty_lists", [](TSRResult&) {}, &empty, false, Qualification::Answer::No, "no — not on any list given"},
      {"imprint_plays_no_part", [](TSRResult& r) { r.HashesMatch = false; r.Pass = false; }, &naming, false,
       Qualification::Answer::Yes, "yes — P (NL), S, granted since 2016-07-01"},
      {"signature_unverified", [](TSRResult& r) { r.SignatureValid = false; }, &naming, false,
       Qualification::Answer::No, "no — the token's chain did not verify"},
      {"unreadable_token", [](TSRResult& r) { r = TSRResult{}; }, &naming, false, Qualification::Answer::No,
       "no — the token's chain did not verify"},
      {"anchor_chain_failed", [](TSRResult& r) { r.TrustAnchorPath = "root.pem"; r.ChainVerified = false; }, &naming,
       false, Qualification::Answer::No, "no — the token's chain did not verify"},
      {"anchor_chain_verified", [](TSRResult& r) { r.TrustAnchorPath = "root.pem"; r.ChainVerified = true; }, &naming,
       false, Qualification::Answer::Yes, "yes — P (NL), S, granted since 2016-07-01"},
      {"gentime_before_the_signer",
       [](TSRResult& r) { r.TimestampUTC = util::instantFromCivil(2019, 1, 1, 0, 0, 0, 0); }, &naming, false,
       Qualification::Answer::No, "no — the token's chain did not verify"},
      {"no_lists_but_demanded", [](TSRResult&) {}, nullptr, true, Qualification::Answer::NotChecked,
       "not checked (no --trusted-lists)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TSRResult r = standing();
    c.spoil(r);
    // Taken after spoil, since imprint_plays_no_part starts with Pass already false: its answer is
    // still Yes, and that must not turn Pass back to true.
    const bool passedBefore = r.Pass;
    const std::size_t errorsBefore = r.Errors.size();
    qualifyCheckedToken(r, c.lists, c.required);
    ASSERT_TRUE(r.Qualified);
    EXPECT_EQ(r.Qualified->answer, c.answer);
    EXPECT_EQ(qualificationText(*r.Qualified), c.text);
    // In the table only no_lists_but_demanded comes here. It gains the single error "qualified:
    // not checked (no --trusted-lists)" and loses its pass.
    if (c.required && c.answer != Qualification::Answer::Yes) {
      EXPECT_FALSE(r.Pass);
      ASSERT_EQ(r.Errors.size(), errorsBefore + 1);
      EXPECT_EQ(r.Errors.back(), "qualified: " + c.text);
    } else {
      EXPECT_EQ(r.Pass, passedBefore);
      EXPECT_EQ(r.Errors.size(), errorsBefore);
    }
  }
}

// Covers what the table leaves out, a demand met by a No from lists that were given.
TEST(QualifyCheckedToken, RequiredNoFailsTheToken) {
  const trust::TrustedLists empty;
  TSRResult r = standing();
  qualifyCheckedToken(r, &empty, true);
  EXPECT_FALSE(r.Pass);
  EXPECT_EQ(r.Errors, std::vector<std::string>{"qualified: no — not on any list given"});
}

TEST(QualifyMissingToken, SaysWhyNothingWasChecked) {
  const trust::TrustedLists empty;
  TSRResult r;
  // A result without a token gets an answer only when lists were given; with null lists and no
  // demand, Qualified stays unset, as for a checked token.
  qualifyMissingToken(r, &empty, false);
  ASSERT_TRUE(r.Qualified);
  EXPECT_EQ(qualificationText(*r.Qualified), "not checked (no time-stamp token)");
  TSRResult none;
  qualifyMissingToken(none, nullptr, false);
  EXPECT_FALSE(none.Qualified);
}

}  // namespace
}  // namespace morra::verify
