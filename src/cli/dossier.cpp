// The verify-dossier command: reads a dossier zip (exhibit packages, the
// index, the cover document), verifies every exhibit package on its own,
// cross-checks the verified exhibits with the index and writes the Dutch
// report once everything has been checked.
#include "cli/dossier.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "cli/html_report.hpp"
#include "cli/progress.hpp"
#include "cli/timeline.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/json_reader.hpp"
#include "util/progress.hpp"
#include "util/quote.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"
#include "util/zip.hpp"
#include "verify/evidence.hpp"

namespace morra::cli {
namespace {

constexpr const char* kDossierUsage =
    "usage: morra-verify verify-dossier [--require-pinned-tsa] [--ots-require-bitcoin] [--html] <bewijsdossier.zip>\n";

// Compared with a member's base name, byte for byte, so the folder it lies in does not matter:
// "map/dossier-index.json" is taken as the index too.
constexpr std::string_view kIndexName = "dossier-index.json";
constexpr std::string_view kCoverName = "bewijsdossier.pdf";

// Inflate chunk: large enough that per-call overhead vanishes next to inflate.
constexpr std::size_t kReadChunk = 1 << 16;

using util::JsonValue;

// Fills meta from the keys it knows and passes over the rest, so an index with additional fields
// still decodes. A field absent from the JSON keeps the value meta already had; one that does not
// decode ends the whole index with an error.
Result<void> decodeMeta(const JsonValue& value, dossierMeta& meta) {
  MORRA_TRY(util::expectObject(value, "dossier"));
  for (const auto& [key, field] : value.members) {
    if (util::jsonKeyMatches(key, "ID")) {
      MORRA_TRY(util::decodeString(field, "ID", meta.ID));
    } else if (util::jsonKeyMatches(key, "Title")) {
      MORRA_TRY(util::decodeString(field, "Title", meta.Title));
    } else if (util::jsonKeyMatches(key, "Description")) {
      MORRA_TRY(util::decodeString(field, "Description", meta.Description));
    } else if (util::jsonKeyMatches(key, "Opgesteld")) {
      MORRA_TRY(util::decodeString(field, "Opgesteld", meta.Opgesteld));
    }
  }
  return {};
}

// Decodes one exhibit of the index. These values are only what the index says; verifyExhibit()
// later sets them against what the package itself proves.
Result<void> decodeEntry(const JsonValue& value, exhibitEntry& entry) {
  MORRA_TRY(util::expectObject(value, "exhibits"));
  // Pairs a key with the member it fills. With pointers to members one loop serves all text
  // fields, and a new text field needs only a row in the table.
  struct TextField {
    std::string_view key;
    std::string exhibitEntry::*field;
  };
  static constexpr TextField kTextFields[] = {
      {"Ref", &exhibitEntry::Ref},
      {"Source", &exhibitEntry::Source},
      {"CapturedAt", &exhibitEntry::CapturedAt},
      {"BundleSha256", &exhibitEntry::BundleSha256},
      {"Note", &exhibitEntry::Note},
      {"Package", &exhibitEntry::Package},
  };
  for (const auto& [key, field] : value.members) {
    // Number is the one field that is not text, so it is taken before the table is searched.
    if (util::jsonKeyMatches(key, "Number")) {
      MORRA_TRY(util::decodeInt64(field, "Number", entry.Number));
      continue;
    }
    for (const TextField& text : kTextFields) {
      if (util::jsonKeyMatches(key, text.key)) {
        MORRA_TRY(util::decodeString(field, text.key, entry.*text.field));
        break;
      }
    }
  }
  return {};
}

// For hex digests, which may be written in either case: "AB12" equals "ab12". Unequal lengths are
// settled before anything is lowered.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::asciiLower(a) == util::asciiLower(b);
}

// Reads member index whole. A read error ends the member and keeps what was
// read (a CRC-32 mismatch surfaces only after the last byte). None when the
// member cannot be opened or crosses a bound; used counts every inflated
// byte of the dossier. With keep false the bytes are counted, not stored.
std::optional<std::string> readMember(const util::ZipArchive& zip, std::size_t index, bool keep,
                                      const dossierReadLimits& limits, std::uint64_t& used,
                                      std::vector<char>& buffer) {
  auto reader = zip.open(index);
  if (!reader) return std::nullopt;
  std::string data;
  std::uint64_t size = 0;
  for (;;) {
    auto n = reader->read(buffer.data(), buffer.size());
    // A failed read and the end of the member both end the loop. What was read is still returned,
    // so a damaged exhibit gets a row in the report through its own package check instead of
    // disappearing.
    if (!n || *n == 0) break;
    size += *n;
    used += *n;
    // Tested before the append, so the stored text never grows past the bounds. The count works on
    // inflated bytes, not on sizes the zip states, which is what stops a small member that
    // inflates without end.
    if (size > limits.memberBytes || used > limits.totalBytes) return std::nullopt;
    if (keep) data.append(buffer.data(), *n);
  }
  return data;
}

// Looks for two dots anywhere, not only as a path component, so "a..b.zip" is refused as well as
// "../b.zip". One such name makes readDossierZip() refuse the dossier.
bool isSuspiciousName(std::string_view name) {
  return name.find("..") != std::string_view::npos || name.starts_with('/');
}

// The names come from the zip or its index, so each goes through displaySafe() before it reaches
// the terminal.
std::string joinDisplay(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += util::displaySafe(name);
  }
  return joined;
}

// One exhibit through the evidence pipeline, in place when it is stored in
// the dossier file. No block table here: the dossier command does no
// independent Bitcoin confirmation.
verify::Evidence verifyExhibitEvidence(const dossierContents& contents, const std::string& name,
                                       const dossierOptions& options) {
  verify::EvidenceOptions evidenceOptions;
  evidenceOptions.requirePinnedTsa = options.requirePinnedTsa;
  evidenceOptions.chainTime = verify::ChainTime{.atTokenTime = options.atTokenTime, .fixedUnixSeconds = std::nullopt};
  evidenceOptions.otsRequireBitcoin = options.otsRequireBitcoin;
  evidenceOptions.packagesOnly = true;
  // The digest is asked for because the cross-check compares it with the one in the index.
  evidenceOptions.wantDigest = true;
  if (auto span = contents.exhibitSpans.find(name); span != contents.exhibitSpans.end()) {
    return verify::VerifyEvidenceSpan(span->second, evidenceOptions);
  }
  // at() throws for an unknown name, so name has to come from exhibitNames() of the same contents.
  // A name not found among the spans is then certain to be here.
  return verify::VerifyEvidenceBytes(contents.exhibits.at(name), evidenceOptions);
}

// An exhibit's findings against its index entry. Sets failed for every
// finding that makes the dossier fail.
res verifyExhibit(const std::string& name, verify::Evidence evidence, const dossierIndex& index,
                  const std::map<std::string, std::size_t>& positions, bool& failed) {
  // Works in two steps: first what the package proves by itself, then whether the index says the
  // same. failed is only ever set, never cleared, so one flag can be carried across all exhibits.
  res row;
  row.pkg = name;
  // These two faults share one fixed message. Any other fault keeps the pipeline's own error text.
  // In both cases the row ends here: without a checked manifest there is nothing to compare with
  // the index.
  if (evidence.fault == verify::EvidenceFault::NotAPackage || evidence.fault == verify::EvidenceFault::Unreadable) {
    row.err = "geen geldig bewijspakket";
    failed = true;
    return row;
  }
  if (evidence.fault != verify::EvidenceFault::None) {
    row.err = "manifest: " + evidence.error;
    failed = true;
    return row;
  }
  // Verified only with a time anchor, every anchor passing, and the anchor
  // each strict flag demands.
  const bool verdict = evidence.anchored();
  // Digest, source and time are taken from the package, not from the index, so the report shows
  // the values that were checked.
  row.verifiedSha = evidence.bundleSha256;
  row.source = evidence.bundle.Manifest.SourceURL;
  row.capturedAt = evidence.bundle.Manifest.CapturedAt;
  row.pass = verdict;
  if (!verdict) failed = true;
  // A result record can exist while the token itself was missing; the time is then left empty
  // instead of showing one that no token gave. The proof is handled the same way.
  if (evidence.tsr && !evidence.tokenMissing) row.tsaTime = util::formatDisplayUTC(evidence.tsr->TimestampUTC);
  if (evidence.ots && !evidence.proofMissing) row.otsInfo = otsSummary(*evidence.ots);

  auto position = positions.find(name);
  // Not being in the index fails the dossier but leaves row.pass as it is, since the package may
  // well be sound. When the index is absent or did not decode, positions is empty and every
  // readable exhibit ends here.
  if (position == positions.end()) {
    failed = true;
    return row;
  }
  const exhibitEntry& entry = index.Exhibits[position->second];
  row.inIndex = true;
  row.note = entry.Note;
  // Space around the digest and its letter case carry no meaning and are ignored. The source URL
  // is compared exactly.
  row.shaMatch = asciiEqualFold(util::trimSpace(entry.BundleSha256), row.verifiedSha);
  row.srcMatch = entry.Source == row.source;
  row.timeMatch = entry.CapturedAt == row.capturedAt;
  if (!row.shaMatch || !row.srcMatch) failed = true;
  return row;
}

// Renders a row as a block that ends in an empty line. An error row prints its name and reason
// only, because its other fields were never filled.
std::string formatRow(const res& row) {
  if (!row.err.empty()) {
    return "[FOUT]              " + util::displaySafe(row.pkg) + " — " + util::displaySafe(row.err) + "\n\n";
  }
  std::string text;
  text += "[" + std::string(row.pass ? "GEVERIFIEERD    " : "NIET GEVERIFIEERD") + "]  " +
          util::displaySafe(row.pkg) + "\n";
  text += "   bron (uit manifest) : " + util::displaySafe(row.source) + "\n";
  text += "   vastgelegd (geclaimd): " + util::displaySafe(row.capturedAt) + "\n";
  // The comparison lines make sense only with an index entry; without one the flags would read as
  // differences that nobody found.
  if (row.inIndex) {
    text += "   bundle SHA-256      : " + row.verifiedSha + "  " +
            (row.shaMatch ? "✓ komt overeen met index" : "✗ WIJKT AF VAN INDEX") + "\n";
    if (!row.srcMatch) text += "   ✗ bron wijkt af van de index\n";
    if (!row.timeMatch) text += "   ✗ tijdstip wijkt af van de index\n";
    if (!row.note.empty()) text += "   notitie (onbevestigd): " + util::displaySafe(row.note) + "\n";
  } else {
    text += "   ⚠ dit exhibit staat NIET in de index\n";
  }
  text += "\n";
  return text;
}

}  // namespace

// Turns the JSON into the index or an error, with no partial result: the index is returned only
// when every known field decoded. Text after the JSON document is refused too.
Result<dossierIndex> decodeDossierIndex(std::string_view bytes) {
  auto root = util::parseJson(bytes, util::JsonTrailing::Reject);
  if (!root) return Unexpected(root.error());
  MORRA_TRY(util::expectObject(*root, "dossierIndex"));
  dossierIndex index;
  for (const auto& [key, value] : root->members) {
    if (util::jsonKeyMatches(key, "dossier")) {
      // A repeated key decodes into the record already there.
      MORRA_TRY(decodeMeta(value, index.Dossier));
    } else if (util::jsonKeyMatches(key, "exhibits")) {
      MORRA_TRY(util::expectArray(value, "exhibits"));
      // The new list is built completely and then replaces the old one. A repeated "exhibits" key
      // therefore leaves only the last list, while a repeated "dossier" key merges into the same
      // record.
      std::vector<exhibitEntry> entries(value.items.size());
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        MORRA_TRY(decodeEntry(value.items[i], entries[i]));
      }
      index.Exhibits = std::move(entries);
    }
  }
  return index;
}

// Accepts "exhibit-", digits, "-", at least one character and ".zip". In "exhibit-12-foto.zip" the
// digit run is "12", rest is "foto.zip" and middle is "foto".
bool isExhibitName(std::string_view name) {
  constexpr std::string_view kPrefix = "exhibit-";
  constexpr std::string_view kSuffix = ".zip";
  if (!name.starts_with(kPrefix)) return false;
  std::size_t pos = kPrefix.size();
  std::size_t digits = pos;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // The digit run is followed by "-", so it is taken whole.
  if (digits == pos || digits >= name.size() || name[digits] != '-') return false;
  std::string_view rest = name.substr(digits + 1);
  // The extra 1 demands a character before the suffix, so "exhibit-1-.zip" is refused: its rest is
  // ".zip", 4 characters where 5 are needed.
  if (rest.size() < kSuffix.size() + 1 || !rest.ends_with(kSuffix)) return false;
  std::string_view middle = rest.substr(0, rest.size() - kSuffix.size());
  // A line feed in the name would break the report's layout into false lines.
  return middle.find('\n') == std::string_view::npos;
}

// Reads a dossier already held in memory. The zip reader's own reason is dropped for the one fixed
// message the report uses.
Result<dossierContents> readDossier(std::string_view zipBytes, const dossierReadLimits& limits) {
  auto zip = util::ZipArchive::openBytes(zipBytes);
  if (!zip) return fail("geen leesbare .zip");
  return readDossierZip(*zip, limits);
}

// Refuses pipes and sockets first, since a zip is read from its directory at the end and needs a
// file that can be sought in. On success exhibits stored without compression may stay in the file.
Result<dossierContents> readDossierFile(const std::string& path, const dossierReadLimits& limits) {
  if (util::isPipeOrSocket(path)) return fail("read " + path + ": not a regular file");
  auto zip = util::ZipArchive::openFile(path);
  if (!zip) {
    // The zip reader's own complaints start so; the others are the system's.
    if (zip.error().message.starts_with("zip: ")) return fail("geen leesbare .zip");
    return Unexpected(zip.error());
  }
  return readDossierZip(*zip, limits, true);
}

// Sorts every member by base name into index, cover, exhibit or unexpected, with one byte count
// running over all of them. Nothing is verified here; verifyDossier() does that on the result. The
// error outcome is only for a suspicious name; members that can't be read are passed over.
Result<dossierContents> readDossierZip(const util::ZipArchive& archive, const dossierReadLimits& limits,
                                       bool inPlace) {
  const util::ZipArchive* zip = &archive;
  dossierContents contents;
  std::optional<std::string> indexBytes;
  std::uint64_t used = 0;
  std::vector<char> buffer(kReadChunk);
  const auto& members = zip->members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const util::ZipMember& member = members[i];
    if (member.isDirectory) continue;
    // Tested before anything of the member is read, and one hit ends the whole read.
    if (isSuspiciousName(member.name)) return fail("verdacht pad in zip: " + util::quote(member.name));
    std::string base = util::baseName(member.name);
    if (inPlace && isExhibitName(base)) {
      // A stored exhibit is verified where it lies in the dossier file; it
      // counts against the limits with its stored size.
      if (auto span = zip->storedSpan(i); span && !span->inMemory()) {
        used += span->length;
        // The length test makes an empty member behave as in readMember(), which never reaches its
        // bound check when no byte is read.
        if (span->length > 0 && (span->length > limits.memberBytes || used > limits.totalBytes)) continue;
        // A base name may live in only one of the two maps. Without this erase, and its
        // counterpart below, a name that occurs both stored and compressed would be listed twice
        // by exhibitNames().
        contents.exhibits.erase(base);
        contents.exhibitSpans[base] = std::move(*span);
        continue;
      }
    }
    // Other members are still inflated, because their bytes count against the total, but their
    // contents are not held in memory.
    const bool keep = base == kIndexName || isExhibitName(base);
    auto data = readMember(*zip, i, keep, limits, used, buffer);
    // A member that can't be opened or crosses a bound leaves no trace here; if it is an exhibit
    // that the index names, verifyDossier() reports it as missing.
    if (!data) continue;
    if (base == kIndexName) {
      indexBytes = std::move(*data);
    } else if (base == kCoverName) {
      contents.cover = true;
    } else if (isExhibitName(base)) {
      contents.exhibitSpans.erase(base);
      contents.exhibits[base] = std::move(*data);
    } else {
      contents.unexpected.push_back(std::move(base));
    }
  }
  if (indexBytes) {
    // Decoded after the loop, since the index may stand anywhere in the zip. One that does not
    // decode leaves indexPresent false and the index empty, the same state as having none.
    if (auto index = decodeDossierIndex(*indexBytes)) {
      contents.index = std::move(*index);
      contents.indexPresent = true;
    }
  }
  return contents;
}

std::vector<std::string> dossierContents::exhibitNames() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : exhibits) names.push_back(name);
  for (const auto& [name, span] : exhibitSpans) names.push_back(name);
  // Each map is sorted by itself, but the second is appended to the first, so the joined list
  // needs sorting again to give the report a fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// Checks in both directions: each exhibit against its index entry, then each index entry against
// the exhibits present. The result depends only on contents and options and prints nothing but
// progress, so the text and HTML reports can share it.
dossierVerdict verifyDossier(const dossierContents& contents, const dossierOptions& options) {
  const dossierIndex& index = contents.index;
  std::map<std::string, std::size_t> positions;
  std::map<std::string, int> refCounts;
  std::map<std::int64_t, int> numberCounts;
  for (std::size_t i = 0; i < index.Exhibits.size(); ++i) {
    const exhibitEntry& entry = index.Exhibits[i];
    // Maps a package name to its entry, so each exhibit is looked up without searching the list.
    positions[entry.Package] = i;
    ++refCounts[entry.Ref];
    ++numberCounts[entry.Number];
  }

  dossierVerdict verdict;
  // std::map keeps the base names in ascending byte order.
  const std::vector<std::string> exhibitNames = contents.exhibitNames();
  for (const std::string& name : exhibitNames) {
    // The number is taken before the row is added, hence the 1: the first exhibit shows as 1 with
    // no rows yet.
    util::progress::item(verdict.rows.size() + 1, exhibitNames.size(), "exhibit");
    verify::Evidence evidence = verifyExhibitEvidence(contents, name, options);
    verdict.rows.push_back(verifyExhibit(name, std::move(evidence), index, positions, verdict.failed));
    // Counts packages that pass by themselves. The count can equal the number of exhibits while
    // the dossier still fails on a difference with the index.
    if (verdict.rows.back().pass) ++verdict.verified;
  }
  for (const exhibitEntry& entry : index.Exhibits) {
    if (!contents.hasExhibit(entry.Package)) {
      verdict.missing.push_back(entry.Package);
      verdict.failed = true;
    }
  }
  // One reference or number used twice is enough: numbers 1, 2 and 2 give a count of 2 for the
  // last and set the flag. Entries without a Ref share the empty one, so two of those count as
  // duplicates too.
  for (const auto& [ref, count] : refCounts) verdict.duplicates = verdict.duplicates || count > 1;
  for (const auto& [number, count] : numberCounts) verdict.duplicates = verdict.duplicates || count > 1;
  if (verdict.duplicates) verdict.failed = true;
  return verdict;
}

// Writes general facts, then the exhibits, then findings about the dossier as a whole, and the
// verdict after all of these. It only reads verdict and decides nothing itself.
std::string formatDossierReport(const dossierContents& contents, const dossierVerdict& verdict) {
  std::string report = "=== Bewijsdossier-verificatie ===\n";
  // The title comes from the index, which no anchor covers, so the line says that it is not
  // verified.
  if (contents.indexPresent && !contents.index.Dossier.Title.empty()) {
    report += "dossier   : " + util::displaySafe(contents.index.Dossier.Title) +
              "  (index-metadata, NIET geverifieerd)\n";
  }
  report += "exhibits  : " + std::to_string(contents.exhibitNames().size()) + " pakket(ten)  (" +
            std::to_string(verdict.verified) + " geverifieerd)\n";
  report += std::string("cover-PDF : ") +
            (contents.cover ? "aanwezig (NIET geverifieerd — informatief)" : "ontbreekt") + "\n";
  report += std::string("index     : ") +
            (contents.indexPresent ? "aanwezig (metadata, niet geankerd — alleen kruiscontrole)"
                                   : "ONTBREEKT — kruiscontrole overgeslagen") +
            "\n";
  report += "\n";
  for (const res& row : verdict.rows) report += formatRow(row);
  if (!verdict.missing.empty()) {
    report += "⚠ index verwijst naar ontbrekende pakketten: " + joinDisplay(verdict.missing) + "\n";
  }
  if (verdict.duplicates) report += "⚠ index bevat dubbele exhibit-nummers of -referenties\n";
  // Unexpected files are only mentioned. They do not set failed, and neither does a missing cover.
  if (!contents.unexpected.empty()) {
    report += "⚠ onverwachte bestanden in de zip (niet geverifieerd): " + joinDisplay(contents.unexpected) + "\n";
  }
  report += "\n";
  report += verdict.failed ? "DOSSIER: NIET VOLLEDIG GEVERIFIEERD\n"
                           : "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index "
                             "beschrijft ze consistent.\n";
  // Printed under either verdict, because the limits of what was checked are the same for both.
  report +=
      "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe bundel-bytes)\n"
      "en dat de index die pakketten consistent beschrijft. Het bevestigt NIET de cover-PDF, de notities, of de\n"
      "feitelijke juistheid van bron/tijd. De volgorde/selectie in het dossier is door de opsteller bepaald.\n";
  return report;
}

// Exit codes: 2 when the command line or the dossier can't be used, 1 when a finding makes the
// dossier fail, 0 otherwise. No report is written for code 2.
int cmdVerifyDossier(std::span<const std::string> args, Io io) {
  dossierOptions options;
  bool html = false;
  FlagSet flags;
  flags.addSwitch("require-pinned-tsa", &options.requirePinnedTsa,
                  "vereis dat elke TSA-keten een ingebouwde root bereikt");
  flags.addSwitch("ots-require-bitcoin", &options.otsRequireBitcoin, "vereis een bitcoin-attestatie in elk exhibit");
  flags.addSwitch("at-token-time", &options.atTokenTime, "check the TSA chain at the token's own time instead of now (long-term evidence)");
  flags.addSwitch("html", &html, "schrijf één zelfstandig HTML-document in plaats van het tekstrapport");

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, kDossierUsage, io)) return *exitCode;
  // Exactly one dossier per run; the exit code could not say which of several failed.
  if (parsed.positional.size() != 1) {
    io.err << kDossierUsage;
    return kExitError;
  }

  // The dossier is read by random access, never whole; only its index and
  // its exhibits are held, each within the read limits.
  auto contents = readDossierFile(parsed.positional[0]);
  if (!contents) {
    io.err << "error: " << contents.error().message << "\n";
    return kExitError;
  }
  ProgressLine progress(io, true);
  dossierVerdict verdict = verifyDossier(*contents, options);
  // Erased before the report is written, so that no remains of the progress line stand in front of
  // it on a terminal.
  eraseProgress();
  io.out << (html ? formatDossierHtml(*contents, verdict, makeHtmlFooter("verify-dossier", args))
                  : formatDossierReport(*contents, verdict));
  // Flushed here so that a write error shows in the stream's state before the command returns.
  io.out.flush();
  return verdict.failed ? kExitFail : kExitPass;
}

}  // namespace morra::cli
