// The timeline's report lines: token lines, late claims and texts read on
// demand, each capture written before the next text is read.
#include "timeline/timeline_report.hpp"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/timeline_entries.hpp"

namespace morra::verify {
namespace {

using testing::at;
using testing::entry;

TEST(FormatTimelineReport, TokenLinesLateClaimsAndTextsReadOnDemand) {
  // A verified capture claimed ten minutes after its token, with a proof.
  tlEntry first = entry("1.zip", "2026-11-01T10:10:00Z", true);
  first.tsaT = at("2026-11-01T10:00:00Z");
  first.otsInfo = "blok 812345 (onbevestigd)";
  // An unverified capture claimed late too: the warning is still written.
  tlEntry second = entry("2.zip", "2026-11-01T11:10:00Z", false);
  second.tsaT = at("2026-11-01T11:00:00Z");
  // A token that gave the zero time: shown, but never a late claim.
  tlEntry third = entry("3.zip", "2026-11-01T12:00:00Z", true);
  third.tsaT = util::Instant{};
  // Claimed four minutes after its token and verified; it follows a verified
  // capture, so it gets a difference.
  tlEntry fourth = entry("4.zip", "2026-11-01T13:04:00Z", true);
  fourth.tsaT = at("2026-11-01T13:00:00Z");
  fourth.otsInfo = "in afwachting";
  // Its text cannot be read again as the same bundle: no longer verified,
  // which the counts at the top, written before, cannot show; the end does.
  tlEntry fifth = entry("5.zip", "2026-11-01T14:00:00Z", true);

  const std::map<std::string, std::string> texts = {{"3.zip", "c\n"}, {"4.zip", "c\nd\n"}};
  std::vector<std::string> asked;
  CaptureText read = [&](const tlEntry& e) -> std::optional<std::string> {
    asked.push_back(e.path);
    auto it = texts.find(e.path);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  };

  const std::string want =
      "=== Geverifieerde wijzigingsgeschiedenis ===\n"
      "bewijspakketten : 5  (4 geverifieerd, 1 NIET geverifieerd)\n"
      "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later "
      "dan')\n"
      "\n"
      "[GEVERIFIEERD    ]  2026-11-01T10:10:00Z (geclaimd)\n"
      "   bron     : https://example.org/page\n"
      "   RFC-3161 : 2026-11-01 10:00:00 UTC    OTS : blok 812345 (onbevestigd)\n"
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
      "   RFC-3161 : 2026-11-01 13:00:00 UTC    OTS : in afwachting\n"
      "   Δ t.o.v. vorige geverifieerde capture: +1 −0  (onafhankelijk herberekend uit de geverifieerde teksten)\n"
      "       + d\n"
      "\n"
      "[NIET GEVERIFIEERD]  2026-11-01T14:00:00Z (geclaimd)\n"
      "   bron     : https://example.org/page\n"
      "   ✗ bij herlezen een andere bundle SHA-256: het pakket is intussen gewijzigd\n"
      "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n"
      "\n"
      "⚠ bij herlezen gewijzigd: 1 capture(s); na herlezen 3 geverifieerd, 2 NIET geverifieerd (de telling bovenaan "
      "is die van de eerste lezing).\n"
      "\n"
      "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n"
      "2 van de 5 captures zijn NIET geverifieerd (zie hierboven): over hun inhoud toont dit niets aan.\n"
      "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";
  std::vector<tlEntry> entries = {first, second, third, fourth, fifth};
  std::ostringstream out;
  writeTimelineReport(entries, false, read, out);
  EXPECT_EQ(out.str(), want);
  // The first capture has no verified neighbour: its text is never read.
  EXPECT_EQ(asked, (std::vector<std::string>{"3.zip", "4.zip", "5.zip"}));
  EXPECT_FALSE(entries[4].pass);
}

// Every form writes a capture's part before the next text is read, so the
// report holds one pair at a time, whatever the number of captures.
TEST(WriteTimeline, EachCaptureWrittenBeforeTheNextTextIsRead) {
  std::vector<tlEntry> entries = {entry("1.zip", "2026-11-01T10:00:00Z", true),
                                  entry("2.zip", "2026-11-01T11:00:00Z", true),
                                  entry("3.zip", "2026-11-01T12:00:00Z", true)};
  const std::map<std::string, std::string> texts = {{"1.zip", "een\n"}, {"2.zip", "twee\n"}, {"3.zip", "drie\n"}};
  struct Form {
    const char* label;
    std::function<void(std::vector<tlEntry>&, const CaptureText&, std::ostream&)> write;
    std::string secondChange;  // how the change of 2.zip shows in this form
  };
  const Form forms[] = {
      {"text", [](auto& e, const CaptureText& t, std::ostream& o) { writeTimelineReport(e, false, t, o); },
       "       + twee\n"},
      {"json", [](auto& e, const CaptureText& t, std::ostream& o) { writeTimelineJson(e, false, t, o); },
       R"({"kind":"added","text":"twee"})"},
      {"html",
       [](auto& e, const CaptureText& t, std::ostream& o) { writeTimelineHtml(e, false, t, util::HtmlFooter{}, o); },
       "<span class=\"sign\">+</span>twee</div>"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    std::vector<tlEntry> copy = entries;
    std::ostringstream out;
    bool secondWrittenFirst = false;
    CaptureText read = [&](const tlEntry& e) -> std::optional<std::string> {
      if (e.path == "3.zip") secondWrittenFirst = out.str().find(form.secondChange) != std::string::npos;
      return texts.at(e.path);
    };
    form.write(copy, read, out);
    EXPECT_TRUE(secondWrittenFirst) << out.str();
    EXPECT_NE(out.str().find(form.secondChange), std::string::npos);
  }
}

}  // namespace
}  // namespace morra::verify
