// A dossier: reads its zip (exhibit packages, the index, the cover
// document), verifies every exhibit package on its own, cross-checks the
// verified exhibits with the index, and words the Dutch report.
#include "dossier/dossier.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "bundle/anchor_text.hpp"
#include "bundle/evidence.hpp"
#include "bundle/member_index.hpp"
#include "bundle/zip_kind.hpp"
#include "common/input_bounds.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/json_reader.hpp"
#include "util/progress.hpp"
#include "util/quote.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

constexpr std::string_view kIndexName = "dossier-index.json";
constexpr std::string_view kCoverName = "bewijsdossier.pdf";

// Inflate chunk: large enough that per-call overhead vanishes next to inflate.
constexpr std::size_t kReadChunk = 1 << 16;

using util::JsonValue;

// dossier-index.json decoded from the parser's events: no document model is
// built, so the index costs its records and nothing else. Two keys of one
// object that name the same field (letter case aside) are an error.
class IndexDecoder final : public util::JsonEvents {
 public:
  dossierIndex index;

  Result<void> scalar(JsonValue& value) override {
    if (skipDepth_ > 0) return {};
    switch (where_) {
      case Where::Root:
        where_ = Where::Done;
        return value.kind == JsonValue::Kind::Null ? Result<void>()
                                                   : util::jsonTypeError(value.kind, "dossierIndex", "object");
      case Where::Index:
        if (field_ == Field::Dossier) {
          if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "dossier", "object");
          return {};
        }
        if (field_ == Field::Exhibits) {
          if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "exhibits", "array");
          index.Exhibits.clear();
          return {};
        }
        return {};
      case Where::List:
        // A null entry is an entry with every field empty.
        if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "exhibits", "object");
        return addEntry();
      case Where::Meta:
      case Where::Entry:
        return decodeField(std::move(value));
      case Where::Done:
        return {};
    }
    return {};
  }

  Result<void> key(std::string& key) override {
    if (skipDepth_ > 0) return {};
    field_ = fieldOf(key);
    return util::noteJsonField(seen_, field_, key);
  }

  Result<void> beginObject() override {
    if (skipDepth_ > 0 || skipsValue()) {
      ++skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Root: where_ = Where::Index; break;
      case Where::Index:
        if (field_ == Field::Exhibits) return util::jsonTypeError(JsonValue::Kind::Object, "exhibits", "array");
        seenIndex_ = seen_;
        where_ = Where::Meta;
        break;
      case Where::List:
        MORRA_TRY(addEntry());
        where_ = Where::Entry;
        break;
      case Where::Meta:
      case Where::Entry:
        return util::jsonTypeError(JsonValue::Kind::Object, fieldName(field_), fieldKind(field_));
      case Where::Done: break;
    }
    seen_ = 0;
    return {};
  }

  Result<void> beginArray() override {
    if (skipDepth_ > 0 || skipsValue()) {
      ++skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Root: return util::jsonTypeError(JsonValue::Kind::Array, "dossierIndex", "object");
      case Where::Index:
        if (field_ == Field::Dossier) return util::jsonTypeError(JsonValue::Kind::Array, "dossier", "object");
        index.Exhibits.clear();
        seenIndex_ = seen_;
        where_ = Where::List;
        return {};
      case Where::List: return util::jsonTypeError(JsonValue::Kind::Array, "exhibits", "object");
      case Where::Meta:
      case Where::Entry: return util::jsonTypeError(JsonValue::Kind::Array, fieldName(field_), fieldKind(field_));
      case Where::Done: return {};
    }
    return {};
  }

  Result<void> endObject() override { return close(); }
  Result<void> endArray() override { return close(); }

 private:
  // Where the next value goes: the whole document, a member of the index
  // object, of the dossier block, an entry of the exhibit list, a member of
  // one entry.
  enum class Where { Root, Index, Meta, List, Entry, Done };
  enum class Field {
    Unknown, Dossier, Exhibits,                               // the index
    ID, Title, Description, Opgesteld,                        // the dossier block
    Number, Ref, Source, CapturedAt, BundleSha256, Note, Package  // an entry
  };

  Field fieldOf(std::string_view key) const {
    struct Named {
      Where where;
      std::string_view name;
      Field field;
    };
    static constexpr Named kFields[] = {
        {Where::Index, "dossier", Field::Dossier},     {Where::Index, "exhibits", Field::Exhibits},
        {Where::Meta, "ID", Field::ID},                {Where::Meta, "Title", Field::Title},
        {Where::Meta, "Description", Field::Description}, {Where::Meta, "Opgesteld", Field::Opgesteld},
        {Where::Entry, "Number", Field::Number},       {Where::Entry, "Ref", Field::Ref},
        {Where::Entry, "Source", Field::Source},       {Where::Entry, "CapturedAt", Field::CapturedAt},
        {Where::Entry, "BundleSha256", Field::BundleSha256}, {Where::Entry, "Note", Field::Note},
        {Where::Entry, "Package", Field::Package},
    };
    for (const Named& named : kFields) {
      if (named.where == where_ && util::jsonKeyMatches(key, named.name)) return named.field;
    }
    return Field::Unknown;
  }

  static std::string_view fieldName(Field field) {
    switch (field) {
      case Field::ID: return "ID";
      case Field::Title: return "Title";
      case Field::Description: return "Description";
      case Field::Opgesteld: return "Opgesteld";
      case Field::Number: return "Number";
      case Field::Ref: return "Ref";
      case Field::Source: return "Source";
      case Field::CapturedAt: return "CapturedAt";
      case Field::BundleSha256: return "BundleSha256";
      case Field::Note: return "Note";
      case Field::Package: return "Package";
      default: return "";
    }
  }
  static std::string_view fieldKind(Field field) { return field == Field::Number ? "int64" : "string"; }

  // An entry of a few bytes ("{}") costs a record of some hundred: the count
  // is bounded so that the records stay small beside the document.
  Result<void> addEntry() {
    if (index.Exhibits.size() >= kMaxIndexEntries) {
      return fail("more than " + std::to_string(kMaxIndexEntries) + " exhibit entries");
    }
    index.Exhibits.emplace_back();
    return {};
  }

  // An unknown member's value is passed over whatever it holds.
  bool skipsValue() const {
    return (where_ == Where::Index || where_ == Where::Meta || where_ == Where::Entry) && field_ == Field::Unknown;
  }

  // The text a field fills; an entry's field is in the entry being read.
  std::string* textField(Field field) {
    switch (field) {
      case Field::ID: return &index.Dossier.ID;
      case Field::Title: return &index.Dossier.Title;
      case Field::Description: return &index.Dossier.Description;
      case Field::Opgesteld: return &index.Dossier.Opgesteld;
      case Field::Ref: return &index.Exhibits.back().Ref;
      case Field::Source: return &index.Exhibits.back().Source;
      case Field::CapturedAt: return &index.Exhibits.back().CapturedAt;
      case Field::BundleSha256: return &index.Exhibits.back().BundleSha256;
      case Field::Note: return &index.Exhibits.back().Note;
      case Field::Package: return &index.Exhibits.back().Package;
      default: return nullptr;
    }
  }

  Result<void> decodeField(JsonValue&& value) {
    if (field_ == Field::Unknown) return {};
    if (field_ == Field::Number) return util::decodeInt64(value, "Number", index.Exhibits.back().Number);
    return util::decodeString(std::move(value), fieldName(field_), *textField(field_));
  }

  Result<void> close() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Index: where_ = Where::Done; break;
      case Where::Meta:
        where_ = Where::Index;
        seen_ = seenIndex_;
        break;
      case Where::List: where_ = Where::Index; seen_ = seenIndex_; break;
      case Where::Entry: where_ = Where::List; break;
      default: break;
    }
    field_ = Field::Unknown;
    return {};
  }

  Where where_ = Where::Root;
  Field field_ = Field::Unknown;
  int skipDepth_ = 0;
  unsigned seen_ = 0;       // the fields met so far in the object being read
  unsigned seenIndex_ = 0;  // the same for the index object, while a member of it is read
};

bool asciiEqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::asciiLower(a) == util::asciiLower(b);
}

// Why a member beyond a read limit is not read.
std::string boundText(std::uint64_t bound, std::string_view which) {
  if (which == "member") return "larger than the bound of " + std::to_string(bound) + " bytes for one dossier member";
  return "the dossier's members together exceed the bound of " + std::to_string(bound) + " bytes";
}

// What a member is to the reading stage.
enum class MemberRole { Exhibit, Index, Other };

// Reads member index whole. A read error ends an exhibit as unreadable (a
// CRC-32 mismatch surfaces only after the last byte); any other member keeps
// what was read. An error when the member cannot be opened or crosses a
// bound; used counts every inflated byte of the dossier. Only exhibits and
// the index are stored; the others' bytes are counted.
Result<std::string> readMember(const util::ZipArchive& zip, std::size_t index, MemberRole role,
                               const DossierReadLimits& limits, std::uint64_t& used, std::vector<char>& buffer) {
  const bool keep = role != MemberRole::Other;
  auto reader = zip.open(index);
  if (!reader) return Unexpected(reader.error());
  std::string data;
  std::uint64_t size = 0;
  for (;;) {
    auto n = reader->read(buffer.data(), buffer.size());
    // An exhibit whose bytes fail their check is one that other readers
    // refuse or read otherwise: it is unreadable, not a shorter exhibit.
    if (!n && role == MemberRole::Exhibit) return Unexpected(n.error());
    if (!n || *n == 0) break;
    size += *n;
    used += *n;
    if (size > limits.memberBytes) return fail(boundText(limits.memberBytes, "member"));
    if (role == MemberRole::Index && size > limits.indexBytes) {
      return fail("zip: member larger than " + std::to_string(limits.indexBytes) + " bytes");
    }
    if (used > limits.totalBytes) return fail(boundText(limits.totalBytes, "total"));
    if (keep) data.append(buffer.data(), *n);
  }
  return data;
}

// "geen leesbare .zip: " and why the zip reader refused the dossier.
std::string unreadableZip(const Error& refusal) { return "geen leesbare .zip: " + refusal.message; }

bool isSuspiciousName(std::string_view name) {
  return name.find("..") != std::string_view::npos || name.starts_with('/') || name.starts_with('\\');
}

std::string joinDisplay(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += util::displaySafe(name);
  }
  return joined;
}

// One exhibit through the evidence pipeline, in place when it is stored in
// the dossier file.
verify::Evidence verifyExhibitEvidence(const DossierContents& contents, const std::string& name,
                                       const DossierOptions& options) {
  verify::EvidenceOptions evidenceOptions = options.evidence;
  evidenceOptions.kinds = EvidenceKinds::PackagesOnly;
  evidenceOptions.wantDigest = true;
  if (auto span = contents.exhibitSpans.find(name); span != contents.exhibitSpans.end()) {
    return verify::verifyEvidenceSpan(span->second, evidenceOptions);
  }
  return verify::verifyEvidenceBytes(contents.exhibits.at(name), evidenceOptions);
}

// The exhibit's own findings, before it is compared with the index.
res exhibitRow(const std::string& name, const verify::Evidence& evidence, const DossierOptions& options) {
  res row;
  row.pkg = name;
  // A stored exhibit whose bytes fail their CRC-32 reads as a deflated one
  // does: it cannot be read.
  if (evidence.fault == verify::EvidenceFault::Damaged) {
    row.err = "kon niet lezen: " + evidence.error;
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::Refused) {
    row.err = "zip geweigerd: " + evidence.error;
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::Ambiguous) {
    row.err = kindClashTextDutch(*evidence.clash);
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::NotAPackage || evidence.fault == verify::EvidenceFault::Unreadable) {
    row.err = "geen geldig bewijspakket";
    return row;
  }
  if (evidence.fault != verify::EvidenceFault::None) {
    row.err = "manifest: " + evidence.error;
    return row;
  }
  row.verifiedSha = evidence.bundleSha256;
  row.source = evidence.bundle.Manifest.SourceURL;
  row.capturedAt = evidence.bundle.Manifest.CapturedAt;
  // Verified only with an anchor that proves a time, every anchor passing,
  // and the anchor each strict flag demands.
  row.pass = evidence.anchored();
  if (evidence.tsr && !evidence.tokenMissing && evidence.tsr->Pass) {
    row.tsaTime = util::formatDisplayUTC(evidence.tsr->TimestampUTC);
  }
  if (evidence.ots && !evidence.proofMissing) {
    row.otsInfo = otsSummary(*evidence.ots);
    // The proof is shown where it decides something: a demanded bitcoin
    // attestation, a proof that failed, or an exhibit that lacks a proven
    // time.
    row.showOts = options.evidence.otsRequireBitcoin || !evidence.ots->Pass ||
                  (evidence.pass() && !evidence.anchored());
  }
  row.reasons = evidence.reasons();
  return row;
}

// The row compared with one index entry. Sets the verdict's failure and
// disagreement flags.
void compareWithEntry(res& row, const exhibitEntry& entry, DossierVerdict& verdict) {
  row.inIndex = true;
  row.note = entry.Note;
  row.shaMatch = asciiEqualFold(util::trimSpace(entry.BundleSha256), row.verifiedSha);
  row.srcMatch = entry.Source == row.source;
  row.timeMatch = entry.CapturedAt == row.capturedAt;
  if (!row.shaMatch) verdict.shaDiffers = true;
  if (!row.srcMatch) verdict.sourceDiffers = true;
  if (!row.timeMatch) verdict.timeDiffers = true;
  if (!row.shaMatch || !row.srcMatch) verdict.failed = true;
}

std::string formatRow(const res& row) {
  if (!row.err.empty()) {
    return "[FOUT]              " + util::displaySafe(row.pkg) + " — " + util::displaySafe(row.err) + "\n\n";
  }
  std::string text;
  text += "[" + std::string(row.pass ? "GEVERIFIEERD    " : "NIET GEVERIFIEERD") + "]  " +
          util::displaySafe(row.pkg) + "\n";
  text += "   bron (uit manifest) : " + util::displaySafe(row.source) + "\n";
  text += "   vastgelegd (geclaimd): " + util::displaySafe(row.capturedAt) + "\n";
  if (row.showOts) text += "   OTS                 : " + firstNonEmpty(row.otsInfo, "-") + "\n";
  for (const Reason& reason : row.reasons) text += "   ✗ " + util::displaySafe(reasonText(reason)) + "\n";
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

// "a", "a en b", "a, b en c".
std::string joinDutch(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " en " : ", ";
    text += parts[i];
  }
  return text;
}

// How the index disagrees with the exhibits, the findings joined by "; ";
// empty when every comparison agreed.
std::string disagreements(const DossierContents& contents, const DossierVerdict& verdict) {
  if (!contents.indexPresent) return "de index ontbreekt of is onleesbaar";
  std::vector<std::string> found;
  std::vector<std::string> fields;
  if (verdict.shaDiffers) fields.push_back("bundle SHA-256");
  if (verdict.sourceDiffers) fields.push_back("bron");
  if (verdict.timeDiffers) fields.push_back("vastlegtijd");
  if (!fields.empty()) found.push_back("de index wijkt af van de exhibits in " + joinDutch(fields) + " (zie ✗ hierboven)");
  if (verdict.notInIndex) found.push_back("niet elk exhibit staat in de index (zie ⚠ hierboven)");
  if (!verdict.missing.empty()) found.push_back("de index verwijst naar ontbrekende pakketten (zie ⚠ hierboven)");
  if (verdict.duplicates) found.push_back("de index bevat dubbele exhibit-nummers of -referenties (zie ⚠ hierboven)");
  std::string text;
  for (const std::string& finding : found) text += (text.empty() ? "" : "; ") + finding;
  return text;
}

// The error of a dossier zip that the reader refuses: bytes that hold no zip
// are "geen leesbare .zip"; a suspicious path among the names a refused zip
// lists is named first, whatever else is wrong, as the refusal may be of
// that name; else the reader's reason follows.
Unexpected unreadableDossier(const Error& refusal, const std::optional<std::vector<std::string>>& listedNames) {
  if (util::holdsNoZip(refusal)) return fail("geen leesbare .zip");
  if (listedNames) {
    for (const std::string& name : *listedNames) {
      if (!name.ends_with('/') && isSuspiciousName(name)) return fail("verdacht pad in zip: " + util::quote(name));
    }
  }
  return fail(unreadableZip(refusal));
}

}  // namespace

Result<dossierIndex> decodeDossierIndex(std::string_view bytes) {
  IndexDecoder decoder;
  auto decoded = util::readJsonEvents(bytes, util::JsonTrailing::Reject, decoder);
  if (!decoded) return fail("parse " + std::string(kIndexName) + ": " + decoded.error().message);
  return std::move(decoder.index);
}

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
  if (rest.size() < kSuffix.size() + 1 || !rest.ends_with(kSuffix)) return false;
  std::string_view middle = rest.substr(0, rest.size() - kSuffix.size());
  return middle.find('\n') == std::string_view::npos;
}

Result<DossierContents> readDossier(std::string_view zipBytes, const DossierReadLimits& limits) {
  auto zip = util::ZipArchive::openBytes(zipBytes);
  if (!zip) return unreadableDossier(zip.error(), util::listedMemberNames(zipBytes));
  return readDossierZip(*zip, limits);
}

Result<DossierContents> readDossierFile(const std::string& path, const DossierReadLimits& limits) {
  if (util::isPipeOrSocket(path)) return fail("read " + path + ": not a regular file");
  auto zip = util::ZipArchive::openFile(path);
  if (!zip) {
    if (zip.error().kind == ErrorKind::Malformed) return unreadableDossier(zip.error(), util::listedMemberNames(path));
    return Unexpected(zip.error());
  }
  return readDossierZip(*zip, limits, true);
}

Result<DossierContents> readDossierZip(const util::ZipArchive& archive, const DossierReadLimits& limits,
                                       bool inPlace) {
  const util::ZipArchive* zip = &archive;
  // A dossier whose names make it a bundle or a package too is refused here
  // as by every command.
  if (auto clash = kindClash(archive, MemberIndex::of(archive))) return fail(kindClashTextDutch(*clash));
  // Every reader must find the same member under each name that counts.
  if (auto fault = verify::memberNameFault(archive, [](std::string_view base) {
        return base == kIndexName || base == kCoverName || isExhibitName(base);
      })) {
    return fail(*fault);
  }
  DossierContents contents;
  std::optional<std::string> indexBytes;
  std::uint64_t used = 0;
  std::vector<char> buffer(kReadChunk);
  const auto& members = zip->members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const util::ZipMember& member = members[i];
    if (member.isDirectory) continue;
    if (isSuspiciousName(member.name)) return fail("verdacht pad in zip: " + util::quote(member.name));
    std::string base = util::baseName(member.name);
    if (inPlace && isExhibitName(base)) {
      // A stored exhibit is verified where it lies in the dossier file; it
      // counts against the limits with its stored size.
      if (auto span = zip->storedSpan(i); span && !span->inMemory()) {
        used += span->length;
        if (span->length > 0 && (span->length > limits.memberBytes || used > limits.totalBytes)) {
          contents.recordUnreadable(base, span->length > limits.memberBytes ? boundText(limits.memberBytes, "member")
                                                                            : boundText(limits.totalBytes, "total"));
          continue;
        }
        contents.exhibits.erase(base);
        contents.unreadable.erase(base);
        contents.exhibitSpans[base] = std::move(*span);
        continue;
      }
    }
    const MemberRole role = base == kIndexName    ? MemberRole::Index
                            : isExhibitName(base) ? MemberRole::Exhibit
                                                  : MemberRole::Other;
    auto data = readMember(*zip, i, role, limits, used, buffer);
    if (!data) {
      // An exhibit that cannot be read is reported, never dropped.
      if (base != kIndexName && base != kCoverName && isExhibitName(base)) {
        contents.recordUnreadable(base, data.error().message);
      }
      continue;
    }
    if (base == kIndexName) {
      indexBytes = std::move(*data);
    } else if (base == kCoverName) {
      contents.cover = true;
    } else if (isExhibitName(base)) {
      contents.exhibitSpans.erase(base);
      contents.unreadable.erase(base);
      contents.exhibits[base] = std::move(*data);
    } else {
      contents.unexpected.push_back(std::move(base));
    }
  }
  if (indexBytes) {
    if (auto index = decodeDossierIndex(*indexBytes)) {
      contents.index = std::move(*index);
      contents.indexPresent = true;
    }
  }
  return contents;
}

std::vector<std::string> DossierContents::exhibitNames() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : exhibits) names.push_back(name);
  for (const auto& [name, span] : exhibitSpans) names.push_back(name);
  for (const auto& [name, reason] : unreadable) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void DossierContents::recordUnreadable(const std::string& name, std::string reason) {
  exhibits.erase(name);
  exhibitSpans.erase(name);
  unreadable[name] = std::move(reason);
}

Result<DossierVerdict> verifyDossier(const DossierContents& contents, const DossierOptions& options) {
  const dossierIndex& index = contents.index;
  // Every entry naming a package, in index order.
  std::map<std::string, std::vector<std::size_t>> positions;
  std::map<std::string, int> refCounts;
  std::map<std::int64_t, int> numberCounts;
  for (std::size_t i = 0; i < index.Exhibits.size(); ++i) {
    const exhibitEntry& entry = index.Exhibits[i];
    positions[entry.Package].push_back(i);
    ++refCounts[entry.Ref];
    ++numberCounts[entry.Number];
  }

  DossierVerdict verdict;
  const std::vector<std::string> exhibitNames = contents.exhibitNames();
  verdict.exhibits = exhibitNames.size();
  std::size_t done = 0;
  for (const std::string& name : exhibitNames) {
    util::progress::item(++done, exhibitNames.size(), "exhibit");
    res row;
    if (auto unreadable = contents.unreadable.find(name); unreadable != contents.unreadable.end()) {
      row.pkg = name;
      row.err = "kon niet lezen: " + unreadable->second;
    } else {
      verify::Evidence evidence = verifyExhibitEvidence(contents, name, options);
      // A fault of the inputs beside the dossier (the trust anchor file, the
      // block data) is no exhibit's fault: it ends the whole check.
      if (evidence.fault == verify::EvidenceFault::Sidecar) return fail(evidence.error);
      row = exhibitRow(name, evidence, options);
      // Only a verified exhibit shows its image; another's bytes go back to
      // the report's budget at once.
      if (!evidence.bundle.Figures.empty()) {
        if (row.pass) {
          row.figure = evidence.bundle.Figures.front();
        } else if (options.evidence.figures.budget != nullptr) {
          options.evidence.figures.budget->giveBack(evidence.bundle.Figures.front()->Bytes.size());
        }
      }
      if (options.keepResults && evidence.fault == verify::EvidenceFault::None) row.results = takeResults(evidence);
    }
    if (!row.err.empty()) {
      verdict.failed = true;
      verdict.rows.push_back(std::move(row));
      continue;
    }
    if (row.pass) {
      ++verdict.verified;
    } else {
      verdict.failed = true;
    }
    auto entries = positions.find(name);
    if (entries == positions.end()) {
      verdict.notInIndex = true;
      verdict.failed = true;
      verdict.rows.push_back(std::move(row));
      continue;
    }
    // Each entry naming the package is compared on a row of its own.
    for (std::size_t position : entries->second) {
      res compared = row;
      if (position != entries->second.front()) compared.figure.reset();  // one figure per exhibit
      compareWithEntry(compared, index.Exhibits[position], verdict);
      verdict.rows.push_back(std::move(compared));
    }
  }
  for (const exhibitEntry& entry : index.Exhibits) {
    if (!contents.hasExhibit(entry.Package)) {
      verdict.missing.push_back(entry.Package);
      verdict.failed = true;
    }
  }
  for (const auto& [ref, count] : refCounts) verdict.duplicates = verdict.duplicates || count > 1;
  for (const auto& [number, count] : numberCounts) verdict.duplicates = verdict.duplicates || count > 1;
  if (verdict.duplicates) verdict.failed = true;
  if (exhibitNames.empty()) verdict.failed = true;
  return verdict;
}

std::vector<std::string> dossierClosing(const DossierContents& contents, const DossierVerdict& verdict) {
  const std::string disagreement = disagreements(contents, verdict);
  const std::size_t unverified = verdict.exhibits - static_cast<std::size_t>(verdict.verified);
  if (unverified == 0) {
    // Every exhibit verified: each is authentic on its own.
    const std::string authentic =
        "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe bundel-bytes)";
    if (disagreement.empty()) {
      return {authentic,
              "en dat de index die pakketten consistent beschrijft. Het bevestigt NIET de cover-PDF, de notities, of de",
              "feitelijke juistheid van bron/tijd. De volgorde/selectie in het dossier is door de opsteller bepaald."};
    }
    return {authentic, "maar NIET dat de index die pakketten consistent beschrijft: " + disagreement + ".",
            "Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.",
            "De volgorde/selectie in het dossier is door de opsteller bepaald."};
  }
  // Only the exhibits marked verified are shown to be authentic, and an
  // exhibit that could not be read was never compared with the index.
  std::size_t unread = 0;
  for (const res& row : verdict.rows) unread += row.err.empty() ? 0 : 1;
  std::string notShown = disagreement;
  if (unread > 0) {
    notShown += (notShown.empty() ? "" : "; ") + std::to_string(unread) +
                (unread == 1 ? " onleesbaar exhibit-pakket is" : " onleesbare exhibit-pakketten zijn") +
                " niet met de index vergeleken (zie [FOUT] hierboven)";
  }
  std::vector<std::string> lines = {
      "Let op: dit bevestigt alleen dat de exhibit-pakketten gemarkeerd GEVERIFIEERD authentiek zijn (tijdstempel/anker",
      "geldig voor díe bundel-bytes); " + std::to_string(unverified) + " van de " + std::to_string(verdict.exhibits) +
          " exhibit-pakket(ten) " + (unverified == 1 ? "is" : "zijn") + " NIET geverifieerd (zie hierboven)."};
  lines.push_back(notShown.empty() ? "De index beschrijft de pakketten consistent."
                                   : "Het bevestigt NIET dat de index die pakketten consistent beschrijft: " + notShown +
                                         ".");
  lines.push_back("Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.");
  lines.push_back("De volgorde/selectie in het dossier is door de opsteller bepaald.");
  return lines;
}

std::string rowCountNote(const DossierVerdict& verdict) {
  if (verdict.rows.size() <= verdict.exhibits) return {};
  // Every exhibit has one row, and one more per further index entry naming it.
  std::map<std::string_view, std::size_t> rowsOf;
  for (const res& row : verdict.rows) ++rowsOf[row.pkg];
  std::size_t named = 0;
  for (const auto& [name, rows] : rowsOf) named += rows > 1 ? 1 : 0;
  return std::to_string(verdict.rows.size()) + "  (" + std::to_string(named) +
         (named == 1 ? " pakket staat" : " pakketten staan") + " meer dan eens in de index: één rij per index-regel)";
}

std::string formatDossierReport(const DossierContents& contents, const DossierVerdict& verdict) {
  std::string report = "=== Bewijsdossier-verificatie ===\n";
  if (contents.indexPresent && !contents.index.Dossier.Title.empty()) {
    report += "dossier   : " + util::displaySafe(contents.index.Dossier.Title) +
              "  (index-metadata, NIET geverifieerd)\n";
  }
  report += "exhibits  : " + std::to_string(verdict.exhibits) + " pakket(ten)  (" +
            std::to_string(verdict.verified) + " geverifieerd)\n";
  if (const std::string rows = rowCountNote(verdict); !rows.empty()) report += "rijen     : " + rows + "\n";
  report += std::string("cover-PDF : ") +
            (contents.cover ? "aanwezig (NIET geverifieerd — informatief)" : "ontbreekt") + "\n";
  report += std::string("index     : ") +
            (contents.indexPresent ? "aanwezig (metadata, niet geankerd — alleen kruiscontrole)"
                                   : "ONTBREEKT — kruiscontrole overgeslagen") +
            "\n";
  report += "\n";
  for (const res& row : verdict.rows) report += formatRow(row);
  if (verdict.exhibits == 0) report += "⚠ geen exhibit-pakketten in dit dossier\n";
  if (!verdict.missing.empty()) {
    report += "⚠ index verwijst naar ontbrekende pakketten: " + joinDisplay(verdict.missing) + "\n";
  }
  if (verdict.duplicates) report += "⚠ index bevat dubbele exhibit-nummers of -referenties\n";
  if (!contents.unexpected.empty()) {
    report += "⚠ onverwachte bestanden in de zip (niet geverifieerd): " + joinDisplay(contents.unexpected) + "\n";
  }
  if (verdict.chain) report += chainFindingsText(*verdict.chain);
  report += "\n";
  report += dossierVerdictLine(contents, verdict) + "\n";
  for (const std::string& line : dossierClosing(contents, verdict)) report += line + "\n";
  return report;
}

std::string dossierVerdictLine(const DossierContents& contents, const DossierVerdict& verdict) {
  if (verdict.failed) return "DOSSIER: NIET VOLLEDIG GEVERIFIEERD";
  // Consistency is stated only when every comparison with the index agreed.
  const std::string disagreement = disagreements(contents, verdict);
  if (disagreement.empty()) {
    return "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index beschrijft ze "
           "consistent.";
  }
  return "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek; " + disagreement + ".";
}

}  // namespace morra::verify
