// Reading a dossier zip: every member classified by its base name, the
// exhibit packages held or located in the file, the index decoded, within
// the read limits.
#include "dossier/read.hpp"

#include <optional>
#include <vector>

#include "bundle/member_index.hpp"
#include "bundle/zip_kind.hpp"
#include "util/file.hpp"
#include "util/quote.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

constexpr std::string_view kCoverName = "bewijsdossier.pdf";

// Inflate chunk: large enough that per-call overhead vanishes next to inflate.
constexpr std::size_t kReadChunk = 1 << 16;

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
  // The one descriptor of the dossier: a refused zip's names are listed
  // through it too.
  auto file = util::File::open(path);
  if (!file) return Unexpected(file.error());
  auto zip = util::ZipArchive::openFile(*file);
  if (!zip) {
    if (zip.error().kind == ErrorKind::Malformed) return unreadableDossier(zip.error(), util::listedMemberNames(*file));
    return Unexpected(zip.error());
  }
  return readDossierZip(*zip, limits, StoredExhibits::InPlace);
}

Result<DossierContents> readDossierZip(const util::ZipArchive& archive, const DossierReadLimits& limits,
                                       StoredExhibits stored) {
  const util::ZipArchive* zip = &archive;
  // A dossier whose names make it a bundle or a package too is refused here
  // as by every command.
  if (auto clash = kindClash(archive, MemberIndex::of(archive))) return fail(kindClashTextDutch(*clash));
  // Every reader must find the same member under each name that counts.
  if (auto fault = verify::memberNameFault(archive, [](std::string_view base) {
        return base == kDossierIndexName || base == kCoverName || isExhibitName(base);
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
    if (stored == StoredExhibits::InPlace && isExhibitName(base)) {
      // A stored exhibit is verified where it lies in the dossier file; it
      // counts against the limits with its stored size.
      if (auto span = zip->storedSpan(i); span && !span->inMemory()) {
        used += span->length;
        if (span->length > 0 && (span->length > limits.memberBytes || used > limits.totalBytes)) {
          contents.exhibits[base] = UnreadableExhibit{span->length > limits.memberBytes
                                                          ? boundText(limits.memberBytes, "member")
                                                          : boundText(limits.totalBytes, "total")};
          continue;
        }
        contents.exhibits[base] = std::move(*span);
        continue;
      }
    }
    const MemberRole role = base == kDossierIndexName ? MemberRole::Index
                            : isExhibitName(base)     ? MemberRole::Exhibit
                                                      : MemberRole::Other;
    auto data = readMember(*zip, i, role, limits, used, buffer);
    if (!data) {
      // An exhibit that cannot be read is reported, never dropped.
      if (base != kDossierIndexName && base != kCoverName && isExhibitName(base)) {
        contents.exhibits[base] = UnreadableExhibit{data.error().message};
      }
      continue;
    }
    if (base == kDossierIndexName) {
      indexBytes = std::move(*data);
    } else if (base == kCoverName) {
      contents.cover = true;
    } else if (isExhibitName(base)) {
      contents.exhibits[base] = ExhibitBytes{std::move(*data)};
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

}  // namespace morra::verify
