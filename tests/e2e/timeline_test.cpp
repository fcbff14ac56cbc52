// End-to-end tests of the timeline command: flags, refusals, ordering, the
// chain of verified captures and the recomputed differences.
#include <gtest/gtest.h>

#include <map>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "util/time.hpp"

namespace morra::testing {
namespace {

// Default source of the fixtures and helpers below. Captures in one run must share it, or the
// command refuses them unless --allow-mixed-source is given.
const std::string kUrl = "https://example.org/page";
const std::string kCalendar = "https://calendar.example";

const std::string kUsage =
    "usage: morra-verify timeline [--json] [--html] [--allow-mixed-source] [--require-pinned-tsa] [--ots-require-bitcoin] "
    "[--tsa-root <root.pem>] [--trusted-lists <dir>] [--lotl-signer <cert>] [--require-qualified] "
    "[--btc-headers <file>] [--btc-block <h:root>] <pkg1.zip> <pkg2.zip> ...\n"
    "  -allow-mixed-source\n"
    "    \tsta captures van verschillende bron-URLs toe (luide waarschuwing)\n"
    "  -at-token-time\n"
    "    \tcontroleer de TSA-keten op het tijdstip van het token in plaats van nu (langetermijnbewijs)\n"
    "  -btc-block value\n"
    "    \thoogte:merkleroot om tegen de bewijzen te bevestigen (herhaalbaar)\n"
    "  -btc-chain string\n"
    "    \tblokheaders (80 bytes binair, of één hexadecimale header per regel) om bitcoin-attestaties door proof of work "
    "te bevestigen\n"
    "  -btc-checkpoint value\n"
    "    \thoogte:blokhash van een blok na de ingebouwde checkpoints, van je eigen node (herhaalbaar)\n"
    "  -btc-headers string\n"
    "    \tbestand met vertrouwde regels \"hoogte merkleroot\" om bitcoin-attestaties te bevestigen\n"
    "  -btc-min-depth N\n"
    "    \teen blok boven het hoogste checkpoint is bevestigd met N headers erbovenop; daaronder alleen gekoppeld tot "
    "aan het volgende checkpoint (standaard 6)\n"
    "  -html\n"
    "    \tschrijf één zelfstandig HTML-document in plaats van het tekstrapport\n"
    "  -json\n"
    "    \tschrijf één JSON-document in plaats van het rapport\n"
    "  -lotl-signer CERT\n"
    "    \tLOTL-ondertekeningscertificaat CERT (PEM of DER) uit het Publicatieblad, vertrouwd naast de ingebouwde "
    "(herhaalbaar)\n"
    "  -ots-require-bitcoin\n"
    "    \tvereis een bitcoin-attestatie in elke .ots\n"
    "  -require-pinned-tsa\n"
    "    \tvereis dat de TSA-keten een ingebouwde root bereikt\n"
    "  -require-qualified\n"
    "    \tvereis een gekwalificeerd tijdstempel in elke capture (met -trusted-lists)\n"
    "  -trusted-lists MAP\n"
    "    \tlees de gedownloade EU-vertrouwenslijsten (de LOTL en nationale lijsten) in MAP en zeg of elk token een "
    "gekwalificeerd tijdstempel is\n"
    "  -tsa-root string\n"
    "    \tPEM/DER-vertrouwensanker voor de TSA-keten; vereist een token in elke capture\n";

// What counts is the number of paths left after the flags: --require-pinned-tsa with one package
// is still one path and is refused like an empty command line.
const std::string kTooFew = "timeline: geef minstens 2 bewijspakketten van dezelfde monitor\n";

// Expected only when every capture in the run is verified. With one or more unverified captures
// the report ends with footer() instead, whose first and last lines are the same as these two.
const std::string kFooter =
    "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n"
    "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";
// The closing words when captures are not verified: how many, and that
// nothing is shown of them.
std::string footer(int unverified, int total) {
  // The verb agrees with the count: footer(1, 3) reads "1 van de 3 captures is", footer(2, 2)
  // reads "2 van de 2 captures zijn".
  return "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n" +
         std::to_string(unverified) + " van de " + std::to_string(total) + " captures " +
         (unverified == 1 ? "is" : "zijn") +
         " NIET geverifieerd (zie hierboven): over hun inhoud toont dit niets aan.\n"
         "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";
}

// The opening block of a text report, up to and including the blank line before the first entry.
// total counts the paths given, including those that could not be read at all, so header(5, 2)
// announces 3 unverified ones.
std::string header(int total, int verified, bool mixed = false) {
  // The unverified count is derived from the other two and not passed in. The warning for mixed
  // sources sits between the order line and the closing blank line.
  return "=== Geverifieerde wijzigingsgeschiedenis ===\n"
         "bewijspakketten : " +
         std::to_string(total) + "  (" + std::to_string(verified) + " geverifieerd, " +
         std::to_string(total - verified) +
         " NIET geverifieerd)\n"
         "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later "
         "dan')\n" +
         (mixed ? "WAARSCHUWING     : gemengde bron-URLs (--allow-mixed-source).\n" : "") + "\n";
}

// A capture's token is made at its claimed instant, or at this time when
// the claimed time does not read as one.
const util::Instant kFallbackTokenTime = *util::parseRFC3339("2026-11-01T00:00:00Z");
// Used both to make a token and to predict the line that shows it, so the two agree for valid and
// invalid claimed times alike.
util::Instant tokenTime(const std::string& capturedAt) {
  // An offset is applied here: "2026-11-01T09:00:00+02:00" gives 07:00:00 UTC. An empty string,
  // free text or a time with a trailing control character does not parse and yields the fallback,
  // so such a capture still gets a token.
  return util::parseRFC3339(capturedAt).value_or(kFallbackTokenTime);
}
// The anchors line of an entry that has a token. The default for ots fits package(), whose proof
// is always pending. An empty capturedAt asks for the fallback time, which is how the cases with
// an unreadable claimed time use it.
std::string tokenLine(const std::string& capturedAt, const std::string& ots = "in afwachting") {
  return "   RFC-3161 : " + util::formatDisplayUTC(tokenTime(capturedAt)) + "    OTS : " + ots + "\n";
}

// The lines of one verified entry with its token and pending proof: label,
// claimed time, source, anchors. shown is the claimed time as displayed.
std::string verified(const std::string& capturedAt, const std::string& url = kUrl) {
  // Ends without the blank line that closes an entry, so that a case can append delta() or
  // kNoChange first. The first verified capture of a report has nothing before it to compare with
  // and gets only the blank line.
  return "[GEVERIFIEERD    ]  " + capturedAt + " (geclaimd)\n   bron     : " + url + "\n" + tokenLine(capturedAt);
}
// An entry that was read but failed its checks and has no anchors line, which fits b-broken: that
// package holds neither token nor proof. Entries that do have anchors are spelled out in the cases
// themselves.
std::string unverified(const std::string& capturedAt, const std::string& why, const std::string& url = kUrl) {
  return "[NIET GEVERIFIEERD]  " + capturedAt + " (geclaimd)\n   bron     : " + url + "\n" + "   ✗ " + why + "\n" +
         "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n";
}
// The heading of a difference, added count first. The sign before the removed count is the
// typographic minus U+2212, while the removed lines listed under it start with an ASCII hyphen;
// mixing them up breaks the exact comparison.
std::string delta(int added, int removed) {
  return "   Δ t.o.v. vorige geverifieerde capture: +" + std::to_string(added) + " −" + std::to_string(removed) +
         "  (onafhankelijk herberekend uit de geverifieerde teksten)\n";
}
// Also expected when neither capture has a page text, as in no_text_in_either, because two absent
// texts count as equal.
const std::string kNoChange = "   Δ t.o.v. vorige geverifieerde capture: geen wijziging in de tekst\n";

// Gives count distinct lines: numbered("oud ", 3) is "oud 0", "oud 1" and "oud 2", each with a
// line feed. Texts made with different prefixes share no line, so a difference between them
// removes and adds every line.
std::string numbered(const std::string& prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// A token over the bytes of bundle.zip itself, not over the package around it. Passing another
// bundle here gives a well-formed token whose imprint does not match, which is what
// Kind::otherToken relies on.
std::string tokenFor(const std::string& bundle, const util::Instant& at) {
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {testPki().intermediate().certDER};
  // Instant counts its seconds from a different epoch than Unix time, so the offset between the
  // two is taken off before the token is made.
  options.genTimeUnix = at.seconds - util::kSecondsToUnixEpoch;
  return makeResponse(testPki().tsaEcdsa(), options);
}

// An evidence package of bundle.zip, a token that passes (made at the
// claimed instant) and a proof still pending, which proves no time.
std::string package(const Files& bundleFiles, const std::string& capturedAt, const std::string& url = kUrl) {
  // Built once and reused for the member, the token and the proof: all three must concern the very
  // same bytes, or the imprint check fails.
  const std::string bundle = buildBundle(bundleFiles, url, capturedAt);
  return buildZip(Files{{"bundle.zip", bundle},
                        {"timestamp.tsr", tokenFor(bundle, tokenTime(capturedAt))},
                        {"bundle.zip.ots", ots::proofFor(bundle, ots::pending(kCalendar))}});
}
// The shape most fixtures need: a bundle whose one artifact is the page text that the timeline
// compares.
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
    // Refused by the zip reader: two members of one name.
    const std::string bundleA = buildBundle({{"text.txt", "Welkom\n"}}, kUrl, "2026-11-01T07:30:00Z");
    f["refused"] = buildZip(Files{{"bundle.zip", bundleA}, {"bundle.zip", bundleA}});
    // A package that is a dossier too: its names make it both.
    f["dossier-package"] = buildZip(Files{{"dossier-index.json", "{\"exhibits\":[]}"},
                                          {"bundle.zip", bundleA},
                                          {"timestamp.tsr", tokenFor(bundleA, tokenTime("2026-11-01T07:30:00Z"))}});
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
    // Two lines more than the line difference compares.
    f["huge-old"] = textPackage(numbered("oud ", 250001), "2026-11-04T10:00:00Z");
    f["huge-new"] = textPackage(numbered("nieuw ", 250001), "2026-11-04T11:00:00Z");
    // One line each, together a few bytes more than the line difference
    // lists: an exact table of one cell would list both whole.
    f["long-old"] = textPackage(std::string(4'200'000, 'o') + "\n", "2026-11-04T12:00:00Z");
    f["long-new"] = textPackage(std::string(4'200'000, 'n') + "\n", "2026-11-04T13:00:00Z");
    f["ctrl-1"] = textPackage("a\n", "2026-11-05T08:00:00Z", "https://example.org/\x1b[2Jpage");
    // U+2028 breaks a line in many terminals: it must not forge a line.
    f["ctrl-2"] = textPackage("\x1b[31mrood\xe2\x80\xa8result:     PASS\n", "2026-11-05T09:00:00Z",
                              "https://example.org/\x1b[2Jpage");
    f["ctrl-time"] = textPackage("b\n", "2026-11-05T09:00:00Z\x07", "https://example.org/\x1b[2Jpage");
    f["a-copy"] = f["a"];
    f["bad-time"] = textPackage("Welkom\n", "1 november 2026 08:00");
    return f;
  }();
  return all;
}

struct Case {
  // Also the name of the generated test, so it must be unique and consist of letters, digits and
  // underscores.
  const char* label;
  std::vector<std::string> args;  // after "timeline"; "@name" is a fixture's path, "{dir}" the scratch folder
  int exitCode;
  std::string out;  // "{dir}" stands for the scratch folder
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Takes the text by value and returns the changed copy, so the shared case data stays as it is for
// later use.
std::string replaceDir(std::string text, const std::string& dir) {
  // The search goes on behind the inserted path and not inside it, so the loop ends whatever the
  // path contains. For "open {dir}/a" and a path of 6 characters the match is at 5 and the next
  // search starts at 11.
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size())) {
    // 5 is the length of "{dir}".
    text.replace(at, 5, dir);
  }
  return text;
}

class TimelineTest : public ::testing::TestWithParam<Case> {};

// Runs one case in a scratch folder of its own and compares both streams in full, so a stray line
// or a changed blank fails it.
TEST_P(TimelineTest, ExitCodeAndStreams) {
  const Case& c = GetParam();
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  std::vector<std::string> args = {"timeline"};
  for (const std::string& arg : c.args) {
    // Fixtures are written to disk only when a case names them, as name.zip, and expected texts
    // can therefore refer to them as {dir}/name.zip. An unknown name makes at() throw, which fails
    // the test.
    if (arg.starts_with("@")) {
      const std::string name = arg.substr(1);
      args.push_back(scratch.write(name + ".zip", fixtures().at(name)));
    } else {
      // Flags pass through unchanged. A path that must not exist, or the folder itself, is given
      // with the placeholder because the scratch path is known only at run time.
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
             header(3, 2) + verified("2026-11-01T08:00:00Z") + "\n" +
                 unverified("2026-11-01T09:00:00Z", "manifest: 1 van 1 artefacten faalt: text.txt (hash mismatch)") +
                 "\n" + verified("2026-11-01T10:00:00Z") + "\n" + footer(1, 3),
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
                 footer(3, 5),
             ""},
        // The zip reader's refusal and a zip of two kinds: rows that say why.
        Case{"refused_and_ambiguous_say_why",
             {"@refused", "@dossier-package", "@a"},
             1,
             header(3, 1) + "[FOUT]              {dir}/refused.zip\n" +
                 "   zip geweigerd: zip: two members named bundle.zip\n\n" +
                 "[FOUT]              {dir}/dossier-package.zip\n" +
                 "   dubbelzinnige zip: zowel een dossier (bestand \"dossier-index.json\") als een bewijspakket "
                 "(bestand \"bundle.zip\")\n\n" +
                 verified("2026-11-01T08:00:00Z") + "\n" + footer(2, 3),
             ""},
        Case{"directory_is_unreadable",
             {"{dir}", "@a"},
             1,
             header(2, 1) + "[FOUT]              {dir}\n" + "   kon niet lezen: read {dir}: is a directory\n\n" +
                 verified("2026-11-01T08:00:00Z") + "\n" + footer(1, 2),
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

        // Ordering by the instant of the claimed time, offsets applied; ties
        // keep command-line order.
        Case{"order_by_instant",
             {"@z0830", "@p0900"},
             0,
             header(2, 2) + verified("2026-11-01T09:00:00+02:00") + "\n" + verified("2026-11-01T08:30:00Z") +
                 delta(1, 1) + "       - om negen uur\n       + om half negen\n\n" + kFooter,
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
        // A claimed time that is no RFC 3339 time cannot be placed: the
        // capture is unverifiable, says why, and comes first.
        Case{"empty_claimed_time_first",
             {"@a", "@no-time"},
             1,
             header(2, 1) + "[NIET GEVERIFIEERD]  (geen tijd) (geclaimd)\n   bron     : " + kUrl + "\n" +
                 tokenLine("") + "   ✗ geclaimde vastlegtijd is geen geldige RFC 3339-tijd\n" +
                 "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n\n" + verified("2026-11-01T08:00:00Z") +
                 "\n" + footer(1, 2),
             ""},
        Case{"invalid_claimed_time",
             {"@bad-time", "@a"},
             1,
             header(2, 1) + "[NIET GEVERIFIEERD]  1 november 2026 08:00 (geclaimd)\n   bron     : " + kUrl + "\n" +
                 tokenLine("") + "   ✗ geclaimde vastlegtijd is geen geldige RFC 3339-tijd\n" +
                 "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n\n" + verified("2026-11-01T08:00:00Z") +
                 "\n" + footer(1, 2),
             ""},
        // The same package twice is a usage error naming both paths.
        Case{"same_package_twice",
             {"@a", "@c", "@a-copy"},
             2,
             "",
             "timeline: hetzelfde bewijspakket (zelfde bundle SHA-256) is twee keer opgegeven: {dir}/a.zip en "
             "{dir}/a-copy.zip\n"},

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
        // An empty source is a source of its own.
        Case{"empty_source_is_a_source",
             {"@no-url", "@a"},
             2,
             "",
             "timeline: de captures hebben VERSCHILLENDE bron-URLs — dit is geen coherente geschiedenis:\n"
             "  - (geen bron-URL)\n"
             "  - https://example.org/page\n"
             "Gebruik --allow-mixed-source om toch door te gaan.\n"},
        Case{"empty_source_allowed",
             {"--allow-mixed-source", "@no-url", "@a"},
             0,
             header(2, 2, true) + verified("2026-11-01T08:00:00Z") + "\n" + verified("2026-11-01T12:00:00Z", "") +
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
        // Above the line limit nothing is compared, and the report says so.
        Case{"too_large_to_show",
             {"@huge-new", "@huge-old"},
             0,
             header(2, 2) + verified("2026-11-04T10:00:00Z") + "\n" + verified("2026-11-04T11:00:00Z") +
                 "   Δ t.o.v. vorige geverifieerde capture: wijziging te groot om te tonen (500002 regels te "
                 "vergelijken, grens 500000)\n\n" +
                 kFooter,
             ""},
        // Above the byte limit neither: the lines are not listed.
        Case{"too_many_bytes_to_show",
             {"@long-new", "@long-old"},
             0,
             header(2, 2) + verified("2026-11-04T12:00:00Z") + "\n" + verified("2026-11-04T13:00:00Z") +
                 "   Δ t.o.v. vorige geverifieerde capture: wijziging te groot om te tonen (8400000 bytes te "
                 "vergelijken, grens 8388608)\n\n" +
                 kFooter,
             ""},
        // Input values cannot reach the terminal as control sequences.
        Case{"control_characters_escaped",
             {"@ctrl-1", "@ctrl-2", "@ctrl-time"},
             1,
             header(3, 2) + "[NIET GEVERIFIEERD]  2026-11-05T09:00:00Z\\a (geclaimd)\n" +
                 "   bron     : https://example.org/\\x1b[2Jpage\n" + tokenLine("") +
                 "   ✗ geclaimde vastlegtijd is geen geldige RFC 3339-tijd\n" +
                 "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n\n" +
                 verified("2026-11-05T08:00:00Z", "https://example.org/\\x1b[2Jpage") + "\n" +
                 verified("2026-11-05T09:00:00Z", "https://example.org/\\x1b[2Jpage") + delta(1, 1) +
                 "       - a\n       + \\x1b[31mrood\\u2028result:     PASS\n\n" + footer(1, 3),
             ""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// Only a passing token or a confirmed bitcoin block proves a capture's time;
// the block-data flags confirm blocks; a claimed order that the proven times
// contradict is warned about, once per pair, without changing the verdict.
TEST(TimelineProvenTime, WhatCountsAndWhatIsShown) {
  // Packages here differ in which anchors they carry, so package() with its fixed token and
  // pending proof cannot be used. The files are written once and shared by all cases below.
  ScratchDir dir;
  auto bundleOf = [](const std::string& text, const std::string& t) { return buildBundle({{"text.txt", text}}, kUrl, t); };
  // The cases pass the captures in another order than these times, so the expected rows also check
  // the sorting.
  const std::string t1 = "2026-11-07T08:00:00Z", t2 = "2026-11-07T09:00:00Z", t3 = "2026-11-07T10:00:00Z";
  const std::string pendingBundle = bundleOf("een\n", t1), blockBundle = bundleOf("twee\n", t2),
                    tokenBundle = bundleOf("drie\n", t3);
  // No token and a proof that is only pending: nothing here can prove a time.
  const std::string pending = dir.write(
      "p.zip", buildZip(Files{{"bundle.zip", pendingBundle},
                              {"bundle.zip.ots", ots::proofFor(pendingBundle, ots::pending(kCalendar))}}));
  // No token, but a proof at a block. It proves a time only in the run that is also given matching
  // block data.
  const std::string block = dir.write(
      "b.zip",
      buildZip(Files{{"bundle.zip", blockBundle}, {"bundle.zip.ots", ots::proofFor(blockBundle, ots::bitcoin(871234))}}));
  // A token without any proof file, which the report shows as "OTS : -".
  const std::string token = dir.write(
      "t.zip", buildZip(Files{{"bundle.zip", tokenBundle}, {"timestamp.tsr", tokenFor(tokenBundle, tokenTime(t3))}}));
  // The proof commits to the digest of the bundle, so that digest, in its ordinary byte order, is
  // the root that confirms block 871234. Messages about roots show the reversed form, see
  // explorerRoot() further down.
  const std::string confirm = "--btc-block=871234:" + sha256HexOf(blockBundle);
  // Expected where no check failed as such but no anchor fixes a time either. When the proof
  // itself fails, as the pending one does once block data is supplied, the reason for that failure
  // stands alone.
  const std::string noProvenTime =
      "   ✗ geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde bitcoin-attestatie)\n";
  const std::string skipped = "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n";
  // The first two lines of an entry without its anchors line, since verified() and unverified()
  // assume anchors that these captures do not have.
  auto head = [](bool pass, const std::string& t) {
    return std::string(pass ? "[GEVERIFIEERD    ]  " : "[NIET GEVERIFIEERD]  ") + t + " (geclaimd)\n   bron     : " +
           kUrl + "\n";
  };
  // Complete except for the blank line that closes the entry. A dash stands for an anchor that the
  // package lacks.
  const std::string pendingRow = head(false, t1) + "   RFC-3161 : -    OTS : in afwachting\n" + noProvenTime + skipped;
  // Left open at the end, because the capture gets a difference only in the run where the block
  // capture before it is verified too.
  const std::string tokenRow = head(true, t3) + "   RFC-3161 : 2026-11-07 10:00:00 UTC    OTS : -\n";

  // Claimed earlier, but its token is later than the next capture's.
  const std::string early = bundleOf("vroeg\n", t1), late = bundleOf("laat\n", t2);
  // Claimed at 08:00 with a token of 10:00, while y is claimed at 09:00 with a token of 09:00.
  // Sorting by claimed time puts x first, yet y is proven earlier, so the warning appears at y.
  // Both stay verified and the exit code is 0.
  const std::string x = dir.write(
      "x.zip", buildZip(Files{{"bundle.zip", early}, {"timestamp.tsr", tokenFor(early, tokenTime(t3))}}));
  const std::string y = dir.write(
      "y.zip", buildZip(Files{{"bundle.zip", late}, {"timestamp.tsr", tokenFor(late, tokenTime(t2))}}));

  // Never written. A trust file that cannot be opened stops the run with exit code 2, whereas an
  // unreadable package becomes an error entry and gives 1.
  const std::string missingRoot = dir.path().string() + "/weg.pem";
  // The height is not a number, so the file is rejected as a whole before any report is written.
  const std::string badHeaders = dir.write("bad.txt", "87x 00\n");
  struct ProvenCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    // Defaults to empty so that the cases that expect a report can leave it out.
    std::string err = "";
  };
  const ProvenCase cases[] = {
      {"pending_and_unconfirmed_prove_nothing", {token, block, pending}, 1,
       header(3, 1) + pendingRow + "\n" + head(false, t2) + "   RFC-3161 : -    OTS : blok 871234 (onbevestigd)\n" +
           noProvenTime + skipped + "\n" + tokenRow + "\n" + footer(2, 3)},
      // Block data that names none of a proof's blocks fails that proof, as
      // it does for verify.
      {"confirmed_block_proves_its_capture", {confirm, token, block, pending}, 1,
       header(3, 2) + head(false, t1) + "   RFC-3161 : -    OTS : in afwachting\n" +
           "   ✗ OTS-bewijs: btc-headers: none of the supplied block heights appear in this proof\n" + skipped +
           "\n" + head(true, t2) + "   RFC-3161 : -    OTS : blok 871234 (bevestigd)\n\n" + tokenRow + delta(1, 1) +
           "       - twee\n       + drie\n\n" + footer(1, 3)},
      {"claimed_order_contradicts_proven_order", {y, x}, 0,
       header(2, 2) + head(true, t1) + "   RFC-3161 : 2026-11-07 10:00:00 UTC    OTS : -\n\n" + head(true, t2) +
           "   RFC-3161 : 2026-11-07 09:00:00 UTC    OTS : -\n" +
           "   ⚠ geclaimd NA de capture van 2026-11-07T08:00:00Z, maar de bewezen tijd ligt ervóór — controleer de "
           "volgorde.\n" +
           delta(1, 1) + "       - vroeg\n       + laat\n\n" + kFooter},
      {"tsa_root_file_missing", {"--tsa-root", missingRoot, token, y}, 2, "",
       "error: read anchor: open " + missingRoot + ": no such file or directory\n"},
      {"bad_headers_file", {"--btc-headers", badHeaders, token, block}, 2, "", "error: btc-headers: bad height \"87x\"\n"},
  };
  for (const ProvenCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The case supplies flags before paths, as the command requires: after the first path a flag
    // is taken for one more path.
    std::vector<std::string> args = {"timeline"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runMorra(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Every capture that is not verified says why, one ✗ line per check that
// failed, in that check's own words, in the text, JSON and HTML forms alike;
// a block whose root the block data contradicts is told apart from one that
// is merely unconfirmed. Each case has two captures of the same kind.
TEST(TimelineReasons, EveryFailingCaptureSaysWhy) {
  ScratchDir dir;
  const std::string t1 = "2026-11-08T08:00:00Z", t2 = "2026-11-08T09:00:00Z";
  // Serves the case that demands a token through --tsa-root. The file must be a real anchor, or
  // the run would stop with exit code 2 before any capture is judged.
  const std::string root = dir.write("root.pem", testPki().root().certPEM());
  // As long as a hex SHA-256 root but different from the one the proofs commit to, so the block is
  // contradicted and not just unconfirmed.
  const std::string otherRoot(64, '0');
  // With all three left false a capture has no token and a pending proof. A case sets at most one
  // of token and otherToken, since each adds a member called timestamp.tsr and two of them would
  // collide.
  struct Kind {
    bool token = false;       // a passing token
    bool otherToken = false;  // a token over another bundle
    bool block = false;       // a proof at block 871234
  };
  // A capture's bundle, and its package written to the scratch folder.
  auto bundleAt = [](const std::string& t) { return buildBundle({{"text.txt", t + "\n"}}, kUrl, t); };
  // Writes one package and returns its path. The proof is always present; only its attestation
  // depends on kind.
  auto capture = [&](const std::string& t, const Kind& kind) {
    const std::string bundle = bundleAt(t);
    Files files = {{"bundle.zip", bundle}};
    if (kind.token) files.emplace_back("timestamp.tsr", tokenFor(bundle, tokenTime(t)));
    // The extra "x" changes both the text and the claimed time of the other bundle, so its digest
    // differs. The token time still comes from t, which leaves the imprint as the only thing
    // wrong.
    if (kind.otherToken) files.emplace_back("timestamp.tsr", tokenFor(bundleAt(t + "x"), tokenTime(t)));
    files.emplace_back("bundle.zip.ots", ots::proofFor(bundle, kind.block ? ots::bitcoin(871234)
                                                                          : ots::pending(kCalendar)));
    // The name is the hour followed by the three flags: at 08:00 with token and block it is
    // 08101.zip. Captures of different times or kinds thus never overwrite each other in the
    // shared folder.
    return dir.write(t.substr(11, 2) + std::to_string(kind.token) + std::to_string(kind.otherToken) +
                         std::to_string(kind.block) + ".zip",
                     buildZip(files));
  };
  // The root the proof commits to, as block explorers write it.
  auto explorerRoot = [&](const std::string& t) {
    const std::string sha = sha256HexOf(bundleAt(t));
    std::string reversed;
    // Walks back over the hex digits two at a time, which reverses bytes and keeps the digits
    // within a byte in order: "a1b2c3" becomes "c3b2a1". The condition i >= 2 stops the unsigned
    // counter before it could wrap below zero.
    for (std::size_t i = sha.size(); i >= 2; i -= 2) reversed += sha.substr(i - 2, 2);
    return reversed;
  };
  // Both anchors and why are whole lines with their line feeds. Unlike unverified(), this includes
  // the blank line that closes the entry, so rows can simply be joined.
  auto row = [](const std::string& t, const std::string& anchors, const std::string& why) {
    return "[NIET GEVERIFIEERD]  " + t + " (geclaimd)\n   bron     : " + kUrl + "\n" + anchors + why +
           "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n\n";
  };
  auto tokenAt = [](const std::string& t, const std::string& ots) {
    return "   RFC-3161 : " + util::formatDisplayUTC(tokenTime(t)) + "    OTS : " + ots + "\n";
  };
  // The two roots are printed differently: the one from the proof is reversed, the supplied one
  // appears as it was given on the command line.
  auto contradicted = [&](const std::string& t) {
    return "   ✗ OTS-bewijs: btc-headers: block 871234: proof commits to " + explorerRoot(t) + ", supplied " +
           otherRoot + "\n";
  };
  struct ReasonCase {
    const char* label;
    Kind kind;
    std::vector<std::string> flags;
    std::string out;
  };
  // Shared by the first case and by the JSON and HTML runs at the end, which must see the same
  // failure. The passing token does not save the capture: a contradicted block fails it all the
  // same.
  const Kind tokenAndBlock{.token = true, .block = true};
  // Each expected text is the row of t1 followed by the row of t2. In demanded_token_missing the
  // captures have no proven time either, but only the missing token is reported: the general
  // reason does not come on top of a specific one.
  const ReasonCase cases[] = {
      {"passing_token_beside_a_contradicted_block",
       tokenAndBlock,
       {"--btc-block=871234:" + otherRoot},
       row(t1, tokenAt(t1, "blok 871234 (WIJKT AF van de blokdata)"), contradicted(t1)) +
           row(t2, tokenAt(t2, "blok 871234 (WIJKT AF van de blokdata)"), contradicted(t2))},
      {"token_for_another_bundle",
       Kind{.otherToken = true},
       {},
       row(t1, tokenAt(t1, "in afwachting"),
           "   ✗ RFC-3161-token: messageImprint mismatch: bundle=" + sha256HexOf(bundleAt(t1)) +
               " token=" + sha256HexOf(bundleAt(t1 + "x")) + "\n") +
           row(t2, tokenAt(t2, "in afwachting"),
               "   ✗ RFC-3161-token: messageImprint mismatch: bundle=" + sha256HexOf(bundleAt(t2)) +
                   " token=" + sha256HexOf(bundleAt(t2 + "x")) + "\n")},
      {"demanded_token_missing",
       Kind{},
       {"--tsa-root", root},
       row(t1, "   RFC-3161 : -    OTS : in afwachting\n", "   ✗ RFC-3161-token ontbreekt (vereist door --tsa-root)\n") +
           row(t2, "   RFC-3161 : -    OTS : in afwachting\n",
               "   ✗ RFC-3161-token ontbreekt (vereist door --tsa-root)\n")},
      {"demanded_bitcoin_attestation_missing",
       Kind{.token = true},
       {"--ots-require-bitcoin"},
       row(t1, tokenAt(t1, "in afwachting"),
           "   ✗ OTS-bewijs: bitcoin attestation required but none present (run `ots upgrade`)\n") +
           row(t2, tokenAt(t2, "in afwachting"),
               "   ✗ OTS-bewijs: bitcoin attestation required but none present (run `ots upgrade`)\n")},
      {"no_proven_time",
       Kind{.block = true},
       {},
       row(t1, "   RFC-3161 : -    OTS : blok 871234 (onbevestigd)\n",
           "   ✗ geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde "
           "bitcoin-attestatie)\n") +
           row(t2, "   RFC-3161 : -    OTS : blok 871234 (onbevestigd)\n",
               "   ✗ geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde "
               "bitcoin-attestatie)\n")},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"timeline"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The later capture goes first on the command line, so the expected order t1, t2 can only come
    // from sorting.
    args.push_back(capture(t2, c.kind));
    args.push_back(capture(t1, c.kind));
    RunResult r = runMorra(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    // Both captures fail in each case, hence no verified ones in the header and the plural in the
    // footer.
    EXPECT_EQ(r.out, header(2, 0) + c.out + footer(2, 2));
  }

  // The same reason in the JSON and HTML forms, and the contradicted state of
  // the attestation.
  const std::vector<std::string> contradicting = {"--btc-block=871234:" + otherRoot, capture(t1, tokenAndBlock),
                                                  capture(t2, tokenAndBlock)};
  // The second element is the output flag. It is replaced by --html further down, so both forms
  // are made from the same flags and packages.
  std::vector<std::string> args = {"timeline", "--json"};
  args.insert(args.end(), contradicting.begin(), contradicting.end());
  RunResult json = runMorra(args);
  EXPECT_EQ(json.exitCode, 1);
  std::string reason = contradicted(t1);
  // Measured with size() because the cross takes three bytes in UTF-8: the prefix is 7 bytes long
  // although it shows 5 characters.
  reason = reason.substr(std::string("   ✗ ").size());
  reason.pop_back();  // the line feed
  // The closing bracket right after the text proves that this is the only reason listed. The
  // message has no character that JSON or HTML would escape, so one string serves both searches.
  EXPECT_NE(json.out.find(R"("reasons":[{"code":"otsFailed","text":")" + reason + R"("}])"), std::string::npos)
      << json.out;
  // Only the start of the attestation object is matched; what follows the height is left open.
  EXPECT_NE(json.out.find(R"({"kind":"bitcoin","state":"contradicted","blockHeight":871234)"), std::string::npos);
  args[1] = "--html";
  RunResult html = runMorra(args);
  EXPECT_EQ(html.exitCode, 1);
  EXPECT_NE(html.out.find("<p class=\"fail\">✗ " + reason + "</p>"), std::string::npos) << html.out;
  // The closing words match those of footer(2, 2), here without the line feed between its
  // sentences.
  EXPECT_NE(html.out.find("2 van de 2 captures zijn NIET geverifieerd (zie hierboven): over hun inhoud toont dit "
                          "niets aan."),
            std::string::npos);
}

// Of two text.txt members a reader could show either: the capture is not
// verified at all, and no text of it is shown.
TEST(TimelineText, TwoTextMembersAreRefused) {
  ScratchDir dir;
  const std::string t1 = "2026-11-06T08:00:00Z", t2 = "2026-11-06T09:00:00Z";
  // The manifest's digest fits the second text.txt and not the first. A reader that keeps the last
  // member would pass the capture while one that keeps the first would show the other text.
  const std::string second = buildZip(Files{{"manifest.json", manifestFor({{"text.txt", "twee\n"}}, kUrl, t2)},
                                            {"text.txt", "vervalst\n"},
                                            {"text.txt", "twee\n"}});
  const std::string secondPackage =
      buildZip(Files{{"bundle.zip", second}, {"bundle.zip.ots", ots::proofFor(second, ots::pending(kCalendar))}});
  const std::string secondPath = dir.write("b.zip", secondPackage);
  // The refused package is given second but is expected first in the report: its bundle cannot be
  // opened, so it is an error entry with no time or source to show.
  RunResult r = runMorra({"timeline", dir.write("a.zip", textPackage("een\n", t1)), secondPath});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.out, header(2, 1) + "[FOUT]              " + secondPath + "\n" +
                       "   manifest: open zip: zip: two members named text.txt\n\n" + verified(t1) + "\n" +
                       footer(1, 2));
}

// A text.txt over its bound is never read: the capture is not verified and
// says why, and the next verified capture is compared with the last text
// that was read, in every form of the report. Its package is small: the
// text deflates to some 33 KB.
TEST(TimelineText, TextOverItsBoundIsNotReadAndTheChainRunsOnPastIt) {
  ScratchDir dir;
  const std::string t1 = "2026-11-01T08:00:00Z", t2 = "2026-11-01T09:00:00Z", t3 = "2026-11-01T10:00:00Z";
  // 32 MiB of one letter plus a line feed is 33554433 bytes, one more than the bound.
  const std::string big = std::string(32u << 20, 'x') + "\n";
  // The manifest is made from the same big text, so its digest would match. Size is the only
  // objection to this bundle.
  const std::string bigBundle = buildZip(std::vector<ZipEntry>{
      {.name = "manifest.json", .data = manifestFor({{"text.txt", big}}, kUrl, t2)},
      {.name = "text.txt", .data = big, .deflate = true}});
  const std::string a = dir.write("a.zip", textPackage("Welkom\nOpeningstijden: 9-17\n", t1));
  // Carries a passing token, so the capture has a proven time and the bound remains the only
  // reason it is not verified.
  const std::string b = dir.write(
      "b.zip", buildZip(std::vector<ZipEntry>{{.name = "bundle.zip", .data = bigBundle},
                                              {.name = "timestamp.tsr", .data = tokenFor(bigBundle, tokenTime(t2))},
                                              {.name = "bundle.zip.ots",
                                               .data = ots::proofFor(bigBundle, ots::pending(kCalendar))}}));
  const std::string c = dir.write("c.zip", textPackage("Welkom\nOpeningstijden: 9-18\nNieuw: zondag open\n", t3));
  // Shared by the text, JSON and HTML checks, which must give the reason in the same words.
  const std::string reason = "paginatekst (text.txt) groter dan de grens van 32 MiB: niet gelezen en niet vergeleken";
  // Differs from the usual skipped line, which speaks of a gap in the chain. After such a gap the
  // next capture is not compared, as unverified_breaks_chain shows; here the comparison goes on
  // with the last text read.
  const std::string passedOver = "(diff overgeslagen — tekst niet gelezen; de keten loopt door met de laatst gelezen tekst)";

  RunResult text = runMorra({"timeline", c, b, a});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.err, "");
  // The capture of t3 is compared with t1 and not with its direct neighbour, so an extra line
  // names the time and path it was compared with. The counts are those of a and c: two lines
  // added, one removed.
  EXPECT_EQ(text.out, header(3, 2) + verified(t1) + "\n" + "[NIET GEVERIFIEERD]  " + t2 + " (geclaimd)\n   bron     : " +
                          kUrl + "\n" + tokenLine(t2) + "   ✗ " + reason + "\n   " + passedOver + "\n\n" +
                          verified(t3) + "   vergeleken met de laatst gelezen tekst: de capture van " + t1 + " (" + a +
                          ")\n" + delta(2, 1) +
                          "       - Openingstijden: 9-17\n"
                          "       + Openingstijden: 9-18\n"
                          "       + Nieuw: zondag open\n"
                          "\n" +
                          footer(1, 3));

  RunResult json = runMorra({"timeline", "--json", c, b, a});
  EXPECT_EQ(json.exitCode, 1);
  // A null change right after the reasons shows that nothing was compared for the capture that was
  // passed over.
  EXPECT_NE(json.out.find(R"({"code":"textOverBound","text":")" + reason + R"("}],"change":null)"), std::string::npos)
      << json.out.substr(0, 4000);
  // The comparison partner is stated as data too, with path and claimed time, so a JSON reader can
  // tell that a capture in between was passed over.
  EXPECT_NE(json.out.find(R"("change":{"method":"lcs","added":2,"removed":1,"comparedWith":{"path":")" + a +
                          R"(","capturedAt":")" + t1 + R"("},"lines":[)"),
            std::string::npos);
  // Two of three verified does not make a pass: one unverified capture is enough for false, in
  // line with exit code 1.
  EXPECT_NE(json.out.find(R"("verifiedCount":2,"pass":false})"), std::string::npos);

  RunResult html = runMorra({"timeline", "--html", c, b, a});
  EXPECT_EQ(html.exitCode, 1);
  // The match runs to the end of the section, which proves that no difference is shown under the
  // skipped capture.
  EXPECT_NE(html.out.find("<p class=\"fail\">✗ " + reason + "</p>\n<p>" + passedOver + "</p>\n</section>"),
            std::string::npos);
  // The line that names the partner must stand directly before the counts, so that the heading
  // about the previous verified capture is not misread.
  EXPECT_NE(html.out.find("<p>vergeleken met de laatst gelezen tekst: de capture van <code>" + t1 + "</code> (<code>" +
                          a + "</code>)</p>\n<p>Δ t.o.v. vorige geverifieerde capture: <strong>+2 −1</strong>"),
            std::string::npos);
}

}  // namespace
}  // namespace morra::testing
