// End-to-end tests of the timeline command: flags, refusals, ordering, the
// chain of verified captures and the recomputed differences.
#include <gtest/gtest.h>

#include <map>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

const std::string kUrl = "https://example.org/page";
const std::string kCalendar = "https://calendar.example";

const std::string kUsage =
    "usage: morra-verify timeline [--allow-mixed-source] [--require-pinned-tsa] [--ots-require-bitcoin] [--html] "
    "<pkg1.zip> <pkg2.zip> ...\n"
    "  -allow-mixed-source\n"
    "    \tsta captures van verschillende bron-URLs toe (luide waarschuwing)\n"
    "  -at-token-time\n"
    "    \tcheck the TSA chain at the token's own time instead of now (long-term evidence)\n"
    "  -html\n"
    "    \tschrijf één zelfstandig HTML-document in plaats van het tekstrapport\n"
    "  -ots-require-bitcoin\n"
    "    \tvereis een bitcoin-attestatie in elke .ots\n"
    "  -require-pinned-tsa\n"
    "    \tvereis dat de TSA-keten een ingebouwde root bereikt\n";

const std::string kTooFew = "timeline: geef minstens 2 bewijspakketten van dezelfde monitor\n";

const std::string kFooter =
    "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n"
    "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";

std::string header(int total, int verified, bool mixed = false) {
  return "=== Geverifieerde wijzigingsgeschiedenis ===\n"
         "bewijspakketten : " +
         std::to_string(total) + "  (" + std::to_string(verified) + " geverifieerd, " +
         std::to_string(total - verified) +
         " NIET geverifieerd)\n"
         "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later "
         "dan')\n" +
         (mixed ? "WAARSCHUWING     : gemengde bron-URLs (--allow-mixed-source).\n" : "") + "\n";
}

// The lines of one entry that has no token: label, claimed time, source.
std::string verified(const std::string& capturedAt, const std::string& url = kUrl) {
  return "[GEVERIFIEERD    ]  " + capturedAt + " (geclaimd)\n   bron     : " + url + "\n";
}
std::string unverified(const std::string& capturedAt, const std::string& url = kUrl) {
  return "[NIET GEVERIFIEERD]  " + capturedAt + " (geclaimd)\n   bron     : " + url + "\n" +
         "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n";
}
std::string delta(int added, int removed) {
  return "   Δ t.o.v. vorige geverifieerde capture: +" + std::to_string(added) + " −" + std::to_string(removed) +
         "  (onafhankelijk herberekend uit de geverifieerde teksten)\n";
}
const std::string kNoChange = "   Δ t.o.v. vorige geverifieerde capture: geen wijziging in de tekst\n";

std::string numbered(const std::string& prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// An evidence package of bundle.zip and a proof still pending: it passes on
// its manifest and its one time anchor, and the report shows no anchor line.
std::string package(const Files& bundleFiles, const std::string& capturedAt, const std::string& url = kUrl) {
  const std::string bundle = buildBundle(bundleFiles, url, capturedAt);
  return buildZip(Files{{"bundle.zip", bundle}, {"bundle.zip.ots", ots::proofFor(bundle, ots::pending(kCalendar))}});
}
std::string textPackage(const std::string& text, const std::string& capturedAt, const std::string& url = kUrl) {
  return package({{"text.txt", text}}, capturedAt, url);
}

// The packages the cases refer to as "@name".
const std::map<std::string, std::string>& fixtures() {
  static const std::map<std::string, std::string> all = [] {
    std::map<std::string, std::string> f;
    f["a"] = textPackage("Welkom\nOpeningstijden: 9-17\n", "2026-11-01T08:00:00Z");
    // Equal to a once line ends and trailing blanks are normalised.
    f["b-same"] = textPackage("Welkom\r\nOpeningstijden: 9-17  \t\r\n", "2026-11-01T09:00:00Z");
    f["c"] = textPackage("Welkom\nOpeningstijden: 9-18\nNieuw: zondag open\n", "2026-11-01T10:00:00Z");
    // The manifest's digest of text.txt does not match the member.
    f["b-broken"] = buildZip(Files{
        {"bundle.zip", buildZip(Files{{"manifest.json", manifestFor({{"text.txt", "origineel"}}, kUrl,
                                                                    "2026-11-01T09:00:00Z")},
                                      {"text.txt", "vervalst"}})}});
    f["bare"] = buildBundle({{"text.txt", "x"}}, kUrl, "2026-11-01T07:00:00Z");
    f["no-manifest"] = buildZip(Files{{"bundle.zip", buildZip(Files{{"text.txt", "x"}})}});
    f["notext-1"] = package({{"page.html", "<p>1</p>"}}, "2026-11-02T08:00:00Z");
    f["notext-2"] = package({{"page.html", "<p>2</p>"}}, "2026-11-02T09:00:00Z");
    // Only a text.txt at the top of the bundle counts as the page text.
    f["nested-text"] = package({{"sub/text.txt", "Welkom\n"}}, "2026-11-02T10:00:00Z");
    f["other-url"] = textPackage("Welkom\n", "2026-11-01T11:00:00Z", "https://example.org/andere");
    f["no-url"] = textPackage("Welkom\nOpeningstijden: 9-17\n", "2026-11-01T12:00:00Z", "");
    f["no-time"] = textPackage("Welkom\n", "");
    f["z0830"] = textPackage("om half negen\n", "2026-11-01T08:30:00Z");
    f["p0900"] = textPackage("om negen uur\n", "2026-11-01T09:00:00+02:00");
    f["tie-1"] = textPackage("een\n", "2026-11-03T08:00:00Z");
    f["tie-2"] = textPackage("twee\n", "2026-11-03T08:00:00Z");
    f["big-old"] = textPackage(numbered("oud ", 2000), "2026-11-04T08:00:00Z");
    f["big-new"] = textPackage(numbered("nieuw ", 3001), "2026-11-04T09:00:00Z");
    f["ctrl-1"] = textPackage("a\n", "2026-11-05T08:00:00Z", "https://example.org/\x1b[2Jpage");
    f["ctrl-2"] = textPackage("\x1b[31mrood\n", "2026-11-05T09:00:00Z\x07", "https://example.org/\x1b[2Jpage");
    return f;
  }();
  return all;
}

struct Case {
  const char* label;
  std::vector<std::string> args;  // after "timeline"; "@name" is a fixture's path, "{dir}" the scratch folder
  int exitCode;
  std::string out;  // "{dir}" stands for the scratch folder
  std::string err;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::string replaceDir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size())) {
    text.replace(at, 5, dir);
  }
  return text;
}

class TimelineTest : public ::testing::TestWithParam<Case> {};

TEST_P(TimelineTest, ExitCodeAndStreams) {
  const Case& c = GetParam();
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  std::vector<std::string> args = {"timeline"};
  for (const std::string& arg : c.args) {
    if (arg.starts_with("@")) {
      const std::string name = arg.substr(1);
      args.push_back(scratch.write(name + ".zip", fixtures().at(name)));
    } else {
      args.push_back(replaceDir(arg, dir));
    }
  }
  RunResult r = runMorra(args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, replaceDir(c.out, dir));
  EXPECT_EQ(r.err, replaceDir(c.err, dir));
}

INSTANTIATE_TEST_SUITE_P(
    Timeline, TimelineTest,
    ::testing::Values(
        // Flags and argument count.
        Case{"help", {"-h"}, 0, "", kUsage},
        Case{"help_after_flag", {"--allow-mixed-source", "--help", "@a"}, 0, "", kUsage},
        Case{"undefined_flag", {"--nope", "@a", "@c"}, 2, "", "flag provided but not defined: -nope\n" + kUsage},
        Case{"bad_boolean",
             {"--allow-mixed-source=ja", "@a", "@c"},
             2,
             "",
             "invalid boolean value \"ja\" for -allow-mixed-source: parse error\n" + kUsage},
        Case{"no_paths", {}, 2, "", kTooFew},
        Case{"one_path", {"--require-pinned-tsa", "@a"}, 2, "", kTooFew},

        // Chain of verified captures: B equals A after normalisation, C
        // differs from B; the command-line order does not matter.
        Case{"abc_chain",
             {"@c", "@a", "@b-same"},
             0,
             header(3, 3) + verified("2026-11-01T08:00:00Z") + "\n" + verified("2026-11-01T09:00:00Z") + kNoChange +
                 "\n" + verified("2026-11-01T10:00:00Z") + delta(2, 1) +
                 "       - Openingstijden: 9-17\n"
                 "       + Openingstijden: 9-18\n"
                 "       + Nieuw: zondag open\n"
                 "\n" +
                 kFooter,
             ""},
        // An unverified capture breaks the chain: nothing compares A with C.
        Case{"unverified_breaks_chain",
             {"@a", "@b-broken", "@c"},
             1,
             header(3, 2) + verified("2026-11-01T08:00:00Z") + "\n" + unverified("2026-11-01T09:00:00Z") + "\n" +
                 verified("2026-11-01T10:00:00Z") + "\n" + kFooter,
             ""},
        // Entries that cannot be verified at all come first, in command-line
        // order, and also break the chain for the capture after them.
        Case{"errors_first",
             {"@a", "{dir}/ontbreekt.zip", "@c", "@bare", "@no-manifest"},
             1,
             header(5, 2) + "[FOUT]              {dir}/ontbreekt.zip\n" +
                 "   kon niet lezen: open {dir}/ontbreekt.zip: no such file or directory\n\n" +
                 "[FOUT]              {dir}/bare.zip\n" +
                 "   geen bewijspakket.zip (verwacht bundle.zip + timestamp.tsr + bundle.zip.ots)\n\n" +
                 "[FOUT]              {dir}/no-manifest.zip\n" + "   manifest: manifest.json missing from bundle\n\n" +
                 verified("2026-11-01T08:00:00Z") + "\n" + verified("2026-11-01T10:00:00Z") + delta(2, 1) +
                 "       - Openingstijden: 9-17\n"
                 "       + Openingstijden: 9-18\n"
                 "       + Nieuw: zondag open\n"
                 "\n" +
                 kFooter,
             ""},
        Case{"directory_is_unreadable",
             {"{dir}", "@a"},
             1,
             header(2, 1) + "[FOUT]              {dir}\n" + "   kon niet lezen: read {dir}: is a directory\n\n" +
                 verified("2026-11-01T08:00:00Z") + "\n" + kFooter,
             ""},
        Case{"no_text_in_either",
             {"@notext-1", "@notext-2"},
             0,
             header(2, 2) + verified("2026-11-02T08:00:00Z") + "\n" + verified("2026-11-02T09:00:00Z") + kNoChange +
                 "\n" + kFooter,
             ""},
        Case{"nested_text_is_no_page_text",
             {"@notext-2", "@nested-text"},
             0,
             header(2, 2) + verified("2026-11-02T09:00:00Z") + "\n" + verified("2026-11-02T10:00:00Z") + kNoChange +
                 "\n" + kFooter,
             ""},

        // Ordering by the claimed time as text; ties keep command-line order.
        Case{"order_by_text_not_instant",
             {"@p0900", "@z0830"},
             0,
             header(2, 2) + verified("2026-11-01T08:30:00Z") + "\n" + verified("2026-11-01T09:00:00+02:00") +
                 delta(1, 1) + "       - om half negen\n       + om negen uur\n\n" + kFooter,
             ""},
        Case{"ties_keep_order",
             {"@tie-2", "@tie-1"},
             0,
             header(2, 2) + verified("2026-11-03T08:00:00Z") + "\n" + verified("2026-11-03T08:00:00Z") +
                 delta(1, 1) + "       - twee\n       + een\n\n" + kFooter,
             ""},
        Case{"ties_keep_order_reversed",
             {"@tie-1", "@tie-2"},
             0,
             header(2, 2) + verified("2026-11-03T08:00:00Z") + "\n" + verified("2026-11-03T08:00:00Z") +
                 delta(1, 1) + "       - een\n       + twee\n\n" + kFooter,
             ""},
        Case{"empty_claimed_time_first",
             {"@a", "@no-time"},
             0,
             header(2, 2) + verified("(geen tijd)") + "\n" + verified("2026-11-01T08:00:00Z") + delta(1, 0) +
                 "       + Openingstijden: 9-17\n\n" + kFooter,
             ""},

        // Source URLs.
        Case{"mixed_sources_refused",
             {"@a", "@other-url", "@c"},
             2,
             "",
             "timeline: de captures hebben VERSCHILLENDE bron-URLs — dit is geen coherente geschiedenis:\n"
             "  - https://example.org/andere\n"
             "  - https://example.org/page\n"
             "Gebruik --allow-mixed-source om toch door te gaan.\n"},
        Case{"mixed_sources_refused_despite_unverified",
             {"@b-broken", "@other-url"},
             2,
             "",
             "timeline: de captures hebben VERSCHILLENDE bron-URLs — dit is geen coherente geschiedenis:\n"
             "  - https://example.org/andere\n"
             "  - https://example.org/page\n"
             "Gebruik --allow-mixed-source om toch door te gaan.\n"},
        // A flag after the paths is one more path, so it allows nothing.
        Case{"flag_after_paths_is_a_path",
             {"@a", "@other-url", "--allow-mixed-source"},
             2,
             "",
             "timeline: de captures hebben VERSCHILLENDE bron-URLs — dit is geen coherente geschiedenis:\n"
             "  - https://example.org/andere\n"
             "  - https://example.org/page\n"
             "Gebruik --allow-mixed-source om toch door te gaan.\n"},
        Case{"mixed_sources_allowed",
             {"--allow-mixed-source", "@other-url", "@a"},
             0,
             header(2, 2, true) + verified("2026-11-01T08:00:00Z") + "\n" +
                 verified("2026-11-01T11:00:00Z", "https://example.org/andere") + delta(0, 1) +
                 "       - Openingstijden: 9-17\n\n" + kFooter,
             ""},
        Case{"empty_source_is_no_source",
             {"@no-url", "@a"},
             0,
             header(2, 2) + verified("2026-11-01T08:00:00Z") + "\n" + verified("2026-11-01T12:00:00Z", "") +
                 kNoChange + "\n" + kFooter,
             ""},

        // Sizes above the exact limit give the counts and the fixed notice.
        Case{"coarse_notice",
             {"@big-new", "@big-old"},
             0,
             header(2, 2) + verified("2026-11-04T08:00:00Z") + "\n" + verified("2026-11-04T09:00:00Z") +
                 delta(3001, 2000) +
                 "       @@ te groot voor regel-voor-regel weergave; recompute met de losse teksten @@\n\n" + kFooter,
             ""},
        // Input values cannot reach the terminal as control sequences.
        Case{"control_characters_escaped",
             {"@ctrl-1", "@ctrl-2"},
             0,
             header(2, 2) + verified("2026-11-05T08:00:00Z", "https://example.org/\\x1b[2Jpage") + "\n" +
                 verified("2026-11-05T09:00:00Z\\a", "https://example.org/\\x1b[2Jpage") + delta(1, 1) +
                 "       - a\n       + \\x1b[31mrood\n\n" + kFooter,
             ""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// The text shown is the member whose digest the manifest check confirmed:
// of two text.txt members that is the later one, never an earlier forgery.
TEST(TimelineText, ComesFromTheHashedMember) {
  ScratchDir dir;
  const std::string t1 = "2026-11-06T08:00:00Z", t2 = "2026-11-06T09:00:00Z";
  const std::string second = buildZip(Files{{"manifest.json", manifestFor({{"text.txt", "twee\n"}}, kUrl, t2)},
                                            {"text.txt", "vervalst\n"},
                                            {"text.txt", "twee\n"}});
  const std::string secondPackage =
      buildZip(Files{{"bundle.zip", second}, {"bundle.zip.ots", ots::proofFor(second, ots::pending(kCalendar))}});
  RunResult r = runMorra({"timeline", dir.write("a.zip", textPackage("een\n", t1)), dir.write("b.zip", secondPackage)});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, header(2, 2) + verified(t1) + "\n" + verified(t2) + delta(1, 1) +
                       "       - een\n       + twee\n\n" + kFooter);
}

}  // namespace
}  // namespace morra::testing
