// The timeline's token-dependent pieces: the late-claim rule, the
// OpenTimestamps summary and the report lines they feed.
#include "cli/timeline.hpp"

#include <gtest/gtest.h>

namespace morra::cli {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid RFC 3339. The tests pass
// literals only; a typo in one of them is undefined behaviour and not a failed expectation.
util::Instant at(const char* text) { return *util::parseRFC3339(text); }

// The claim stays text because isLateClaim takes it as text and has to cope with claims that do
// not parse. The token time is turned into an Instant before the call.
struct LateCase {
  const char* capturedAt;
  const char* tokenTime;  // nullptr: the zero point in time
  bool late;
};

TEST(IsLateClaim, MoreThanFiveMinutesAfterTheToken) {
  // The limit itself is still in time: 10:05:00 against a 10:00:00 token is not late, one
  // nanosecond more is. Offsets are applied before comparing, so 11:05+01:00 is 10:05Z and in
  // time, while 12:05:01+02:00 is 10:05:01Z and late. A claim before the token, or one that does
  // not parse, is not late.
  const LateCase cases[] = {
      {"2026-11-01T10:10:00Z", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T10:04:00Z", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T10:05:00Z", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T10:05:00.000000001Z", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T10:05:00.5Z", "2026-11-01T10:00:00.5Z", false},
      {"2026-11-01T10:05:00.6Z", "2026-11-01T10:00:00.5Z", true},
      {"2026-11-01T11:05:00+01:00", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T12:05:01+02:00", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T09:05:01-01:00", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T08:00:00Z", "2026-11-01T10:00:00Z", false},
      {"1 november 2026 10:30", "2026-11-01T10:00:00Z", false},
      {"2026-11-01 10:30:00", "2026-11-01T10:00:00Z", false},
      {"", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T10:30:00Z", nullptr, false},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(std::string(c.capturedAt) + " vs " + (c.tokenTime ? c.tokenTime : "zero"));
    // An absent token time becomes the default Instant, which lies in year 1. A plain subtraction
    // would find every modern claim late against it, so the last case pins down that it counts as
    // no token at all.
    util::Instant token = c.tokenTime ? at(c.tokenTime) : util::Instant{};
    EXPECT_EQ(isLateClaim(c.capturedAt, token), c.late);
  }
}

// A height of 0 stands for an attestation without a block, which otsSummary leaves out of its list
// of blocks.
verify::Attestation attestation(const char* kind, std::uint64_t height) {
  verify::Attestation a;
  a.Kind = kind;
  a.BlockHeight = height;
  return a;
}

TEST(OtsSummary, HeightsOrStatus) {
  verify::OTSResult result;
  result.Status = "pending";
  EXPECT_EQ(otsSummary(result), "pending") << "tree not read";

  result.Attestations = std::vector<verify::Attestation>{attestation("pending", 0), attestation("unknown", 0)};
  EXPECT_EQ(otsSummary(result), "pending") << "no block height";

  result.Attestations = std::vector<verify::Attestation>{
      attestation("bitcoin", 812345), attestation("pending", 0), attestation("bitcoin", 800001)};
  EXPECT_EQ(otsSummary(result), "blok 812345,800001") << "attestation order, zero heights left out";

  result.Attestations = std::vector<verify::Attestation>{};
  result.Status.clear();
  EXPECT_EQ(otsSummary(result), "");
}

tlEntry entry(const char* capturedAt, bool pass, const char* text) {
  tlEntry e;
  e.path = "pkg.zip";
  e.capturedAt = capturedAt;
  e.sourceURL = "https://example.org/page";
  e.pass = pass;
  e.text = text;
  return e;
}

TEST(FormatTimelineReport, TokenLinesAndLateClaims) {
  // A verified capture claimed ten minutes after its token, with a proof.
  tlEntry first = entry("2026-11-01T10:10:00Z", true, "a\n");
  first.tsaT = at("2026-11-01T10:00:00Z");
  first.tsaTime = "2026-11-01 10:00:00 UTC";
  first.otsInfo = "blok 812345,800001";
  // An unverified capture claimed late too: the warning is still written.
  tlEntry second = entry("2026-11-01T11:10:00Z", false, "b\n");
  second.tsaT = at("2026-11-01T11:00:00Z");
  second.tsaTime = "2026-11-01 11:00:00 UTC";
  // A token that gave the zero time: shown, but never a late claim.
  tlEntry third = entry("2026-11-01T12:00:00Z", true, "c\n");
  third.tsaTime = "0001-01-01 00:00:00 UTC";
  // Claimed four minutes after its token and verified; it follows a verified
  // capture, so it gets a difference.
  tlEntry fourth = entry("2026-11-01T13:04:00Z", true, "c\nd\n");
  fourth.tsaT = at("2026-11-01T13:00:00Z");
  fourth.tsaTime = "2026-11-01 13:00:00 UTC";
  fourth.otsInfo = "pending";

  const std::string want =
      "=== Geverifieerde wijzigingsgeschiedenis ===\n"
      "bewijspakketten : 4  (3 geverifieerd, 1 NIET geverifieerd)\n"
      "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later "
      "dan')\n"
      "\n"
      "[GEVERIFIEERD    ]  2026-11-01T10:10:00Z (geclaimd)\n"
      "   bron     : https://example.org/page\n"
      "   RFC-3161 : 2026-11-01 10:00:00 UTC    OTS : blok 812345,800001\n"
      "   ⚠ geclaimde vastlegtijd ligt NA het RFC-3161-tijdstempel — controleer.\n"
      "\n"
      "[NIET GEVERIFIEERD]  2026-11-01T11:10:00Z (geclaimd)\n"
      "   bron     : https://example.org/page\n"
      "   RFC-3161 : 2026-11-01 11:00:00 UTC    OTS : -\n"
      "   ⚠ geclaimde vastlegtijd ligt NA het RFC-3161-tijdstempel — controleer.\n"
      "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n"
      "\n"
      "[GEVERIFIEERD    ]  2026-11-01T12:00:00Z (geclaimd)\n"
      "   bron     : https://example.org/page\n"
      "   RFC-3161 : 0001-01-01 00:00:00 UTC    OTS : -\n"
      "\n"
      "[GEVERIFIEERD    ]  2026-11-01T13:04:00Z (geclaimd)\n"
      "   bron     : https://example.org/page\n"
      "   RFC-3161 : 2026-11-01 13:00:00 UTC    OTS : pending\n"
      "   Δ t.o.v. vorige geverifieerde capture: +1 −0  (onafhankelijk herberekend uit de geverifieerde teksten)\n"
      "       + d\n"
      "\n"
      "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n"
      "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";
  EXPECT_EQ(formatTimelineReport({first, second, third, fourth}, false), want);
}

}  // namespace
}  // namespace morra::cli
