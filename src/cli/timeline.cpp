/*
 * Verifies a series of evidence packages and reports in Dutch how the captured text changed from
 * one to the next. cmdTimeline turns each path into an entry with verifyCapture, sorts the entries
 * by claimed time, refuses differing source URLs unless a flag allows them, and only then formats
 * the report. The order matters, because formatTimelineReport compares each verified entry with
 * the one just before it and expects sorted input. A package that cannot be read does not stop the
 * run: it becomes an entry with a note, which the report shows and which makes the exit code a
 * failure.
 */
#include "cli/timeline.hpp"

#include <algorithm>
#include <set>

#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "cli/html_report.hpp"
#include "cli/progress.hpp"
#include "util/progress.hpp"
#include "util/quote.hpp"
#include "verify/evidence.hpp"
#include "verify/linediff.hpp"

namespace morra::cli {
namespace {

constexpr const char* kTimelineUsageLine =
    "usage: morra-verify timeline [--allow-mixed-source] [--require-pinned-tsa] [--ots-require-bitcoin] [--html] "
    "<pkg1.zip> <pkg2.zip> ...\n";

constexpr const char* kNotAPackageNote =
    "geen bewijspakket.zip (verwacht bundle.zip + timestamp.tsr + bundle.zip.ots)";

// The Δ line and the difference lines of one verified capture against the
// previous verified one.
std::string formatChange(const tlEntry& previous, const tlEntry& current) {
  // Both texts come from entries that passed, which the caller ensures; this function does not
  // check it.
  verify::LineDiffResult diff = verify::LineDiff(previous.text, current.text);
  if (!diff.Changed) return "   Δ t.o.v. vorige geverifieerde capture: geen wijziging in de tekst\n";
  std::string out = "   Δ t.o.v. vorige geverifieerde capture: +" + std::to_string(diff.Added) + " −" +
                    std::to_string(diff.Removed) +
                    "  (onafhankelijk herberekend uit de geverifieerde teksten)\n";
  // A view into diff.Diff, so diff must outlive the loop. Trailing newlines are cut first, so
  // "+a\n-b\n\n" gives two lines and no blank ones after them.
  std::string_view rest = diff.Diff;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  // Every piece is written, the last one too, even when it is empty.
  for (;;) {
    std::size_t end = rest.find('\n');
    // Each line goes through displaySafe on its own, after the split, so the line breaks written
    // here are the report's own. When no newline is left, substr takes the whole rest.
    out += "       " + util::displaySafe(rest.substr(0, end)) + "\n";
    // Has to come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::string firstNonEmpty(std::string_view first, std::string_view second) {
  return std::string(first.empty() ? second : first);
}

// Heights 0, 800000 and 800001 give "blok 800000,800001", since a zero height is passed over. With
// no attestations, or only zero heights, the status text is returned instead.
std::string otsSummary(const verify::OTSResult& result) {
  std::string heights;
  if (result.Attestations) {
    for (const verify::Attestation& attestation : *result.Attestations) {
      if (attestation.BlockHeight == 0) continue;
      if (!heights.empty()) heights += ",";
      heights += std::to_string(attestation.BlockHeight);
    }
  }
  if (heights.empty()) return result.Status;
  return "blok " + heights;
}

// The comparison is strict. For a token at second 1000 a claim at 1300 with the same nanoseconds
// is not late, while one at 1301 is. A missing or unparsable time on either side gives false, so
// the absence of a warning does not show that the times agree.
bool isLateClaim(std::string_view capturedAt, const util::Instant& tsaT) {
  if (tsaT.isZero() || capturedAt.empty()) return false;
  std::optional<util::Instant> claimed = util::parseRFC3339(capturedAt);
  if (!claimed) return false;
  const util::Instant latest{tsaT.seconds + kLateClaimToleranceSeconds, tsaT.nanoseconds};
  return *claimed > latest;
}

// The early returns for a fault leave pass false and the claimed time and source URL empty. Such
// an entry therefore counts as not verified, sorts to the front and takes no part in the check for
// mixed sources.
tlEntry verifyCapture(const std::string& path, const TimelineOptions& options) {
  tlEntry entry;
  entry.path = path;
  verify::EvidenceOptions evidenceOptions;
  evidenceOptions.requirePinnedTsa = options.requirePinnedTsa;
  evidenceOptions.chainTime = verify::ChainTime{.atTokenTime = options.atTokenTime, .fixedUnixSeconds = std::nullopt};
  evidenceOptions.otsRequireBitcoin = options.otsRequireBitcoin;
  evidenceOptions.packagesOnly = true;
  // This member's text ends up in entry.text, which is what formatChange compares.
  evidenceOptions.textMember = "text.txt";
  verify::Evidence evidence = verify::VerifyEvidenceFile(path, evidenceOptions);
  switch (evidence.fault) {
    case verify::EvidenceFault::None:
      break;
    case verify::EvidenceFault::Unreadable:
      entry.note = "kon niet lezen: " + evidence.error;
      return entry;
    case verify::EvidenceFault::NotAPackage:
      entry.note = kNotAPackageNote;
      return entry;
    case verify::EvidenceFault::Bundle:
    case verify::EvidenceFault::Sidecar:
      entry.note = "manifest: " + evidence.error;
      return entry;
  }
  entry.capturedAt = evidence.bundle.Manifest.CapturedAt;
  entry.sourceURL = evidence.bundle.Manifest.SourceURL;
  // Recorded whether or not the token passed: the report shows it. A token
  // that a flag demanded and that is missing has no time to show.
  if (evidence.tsr && !evidence.tokenMissing) {
    entry.tsaT = evidence.tsr->TimestampUTC;
    entry.tsaTime = util::formatDisplayUTC(entry.tsaT);
  }
  // Left empty when there is no proof or a demanded one is missing; the text report then prints
  // "-" in its place.
  if (evidence.ots && !evidence.proofMissing) entry.otsInfo = otsSummary(*evidence.ots);
  // The text of the member whose digest the manifest check confirmed.
  if (evidence.text) entry.text = std::move(*evidence.text);
  // Verified only with a time anchor, every anchor passing, and the anchor
  // each strict flag demands.
  entry.pass = evidence.anchored();
  return entry;
}

std::string formatTimelineReport(const std::vector<tlEntry>& entries, bool mixedSources) {
  // Entries with a note have pass false, so they fall under the unverified number. The total is
  // made signed to match the type count_if returns.
  const auto verified = std::count_if(entries.begin(), entries.end(), [](const tlEntry& e) { return e.pass; });
  const auto total = static_cast<std::ptrdiff_t>(entries.size());

  std::string out = "=== Geverifieerde wijzigingsgeschiedenis ===\n";
  out += "bewijspakketten : " + std::to_string(total) + "  (" + std::to_string(verified) + " geverifieerd, " +
         std::to_string(total - verified) + " NIET geverifieerd)\n";
  out += "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later "
         "dan')\n";
  if (mixedSources) out += "WAARSCHUWING     : gemengde bron-URLs (--allow-mixed-source).\n";
  out += "\n";

  // The previous verified capture; any entry that is not verified breaks the
  // chain, so no difference is ever computed across a gap.
  const tlEntry* previous = nullptr;
  for (const tlEntry& entry : entries) {
    if (!entry.note.empty()) {
      out += "[FOUT]              " + util::displaySafe(entry.path) + "\n   " + util::displaySafe(entry.note) + "\n\n";
      previous = nullptr;
      continue;
    }
    out += std::string("[") + (entry.pass ? "GEVERIFIEERD    " : "NIET GEVERIFIEERD") + "]  " +
           util::displaySafe(firstNonEmpty(entry.capturedAt, "(geen tijd)")) + " (geclaimd)\n";
    out += "   bron     : " + util::displaySafe(entry.sourceURL) + "\n";
    if (!entry.tsaTime.empty()) {
      out += "   RFC-3161 : " + entry.tsaTime + "    OTS : " + firstNonEmpty(entry.otsInfo, "-") + "\n";
    }
    // A warning only: it changes neither entry.pass nor the exit code.
    if (isLateClaim(entry.capturedAt, entry.tsaT)) {
      out += "   ⚠ geclaimde vastlegtijd ligt NA het RFC-3161-tijdstempel — controleer.\n";
    }
    if (!entry.pass) {
      out += "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n";
      previous = nullptr;
    } else {
      // For entries that pass, fail, pass and pass, only the fourth gets a difference, against the
      // third. The third follows a gap and so starts a new chain without a Δ line.
      if (previous != nullptr) out += formatChange(*previous, entry);
      previous = &entry;
    }
    out += "\n";
  }

  out += "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n";
  out += "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";
  return out;
}

int cmdTimeline(std::span<const std::string> args, Io io) {
  TimelineOptions options;
  bool html = false;
  FlagSet flags;
  // The flag set is given the addresses of these variables and parse() fills them in, so they must
  // outlive it and hold their defaults beforehand.
  flags.addSwitch("allow-mixed-source", &options.allowMixedSource,
                  "sta captures van verschillende bron-URLs toe (luide waarschuwing)");
  flags.addSwitch("require-pinned-tsa", &options.requirePinnedTsa,
                  "vereis dat de TSA-keten een ingebouwde root bereikt");
  flags.addSwitch("ots-require-bitcoin", &options.otsRequireBitcoin, "vereis een bitcoin-attestatie in elke .ots");
  flags.addSwitch("at-token-time", &options.atTokenTime, "check the TSA chain at the token's own time instead of now (long-term evidence)");
  flags.addSwitch("html", &html, "schrijf één zelfstandig HTML-document in plaats van het tekstrapport");
  const std::string usageText = kTimelineUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  if (parsed.positional.size() < 2) {
    io.err << "timeline: geef minstens 2 bewijspakketten van dezelfde monitor\n";
    return kExitError;
  }

  std::vector<tlEntry> entries;
  entries.reserve(parsed.positional.size());
  ProgressLine progress(io, true);
  for (const std::string& path : parsed.positional) {
    // Sent before the package is verified, so the line names the one being worked on; the size of
    // entries plus one makes the number start at 1.
    util::progress::item(entries.size() + 1, parsed.positional.size(), "package");
    entries.push_back(verifyCapture(path, options));
  }
  // Needed before the mixed-source error as well as before the report, since both may land on the
  // same terminal.
  eraseProgress();

  // Claimed times are ordered as texts, in byte order, not as instants; the
  // stable sort keeps the command-line order of equal texts, and entries
  // without a time (every [FOUT] entry) come first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const tlEntry& a, const tlEntry& b) { return a.capturedAt < b.capturedAt; });

  // The set drops duplicates and lists the URLs in byte order in the message below. Empty URLs are
  // left out, so an unreadable package next to captures of one source does not count as a mixture.
  std::set<std::string> sources;
  for (const tlEntry& entry : entries) {
    if (!entry.sourceURL.empty()) sources.insert(entry.sourceURL);
  }
  const bool mixedSources = sources.size() >= 2;
  // Returns before anything is written to io.out, so a refused series leaves no partial report.
  if (mixedSources && !options.allowMixedSource) {
    std::string message = "timeline: de captures hebben VERSCHILLENDE bron-URLs — dit is geen coherente geschiedenis:\n";
    for (const std::string& source : sources) message += "  - " + util::displaySafe(source) + "\n";
    message += "Gebruik --allow-mixed-source om toch door te gaan.\n";
    io.err << message;
    return kExitError;
  }

  // One entry that failed or could not be read is enough for kExitFail, though the full report is
  // still written. The list is not empty here, because at least two paths were required.
  const bool allPass = std::all_of(entries.begin(), entries.end(), [](const tlEntry& e) { return e.pass; });
  io.out << (html ? formatTimelineHtml(entries, mixedSources, makeHtmlFooter("timeline", args))
                  : formatTimelineReport(entries, mixedSources));
  io.out.flush();
  return allPass ? kExitPass : kExitFail;
}

}  // namespace morra::cli
