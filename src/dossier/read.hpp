#pragma once
// The reading stage of a dossier: its zip read once, each member classified
// by its base name (an exhibit package, the index, the cover document, or an
// unexpected file), within read limits that bound memory and inflate work.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/input_bounds.hpp"
#include "dossier/index.hpp"
#include "util/error.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

// A member that inflates beyond this is treated as unreadable: skipped like a
// member that cannot be opened. Real exhibit packages stay far below it, and
// the bound keeps a zip bomb from exhausting memory.
inline constexpr std::uint64_t kMaxDossierMemberBytes = 1ull << 30;
// All members of one dossier together, counted as they inflate (kept or not).
// Once a member would cross it, that member and every later non-empty member
// are skipped the same way; the bound caps both memory and inflate work.
inline constexpr std::uint64_t kMaxDossierTotalBytes = 4ull << 30;

struct DossierReadLimits {
  std::uint64_t memberBytes = kMaxDossierMemberBytes;
  std::uint64_t totalBytes = kMaxDossierTotalBytes;
  std::uint64_t indexBytes = kMaxDossierIndexBytes;  // the index member, held whole to decode
};

// True when baseName has the form of an exhibit package name:
// ^exhibit-\d+-.+\.zip$ with ASCII digits and "." matching any byte but a
// line feed, case-sensitive.
bool isExhibitName(std::string_view baseName);

// An exhibit package as the reading stage found it: its bytes, read into
// memory; where it lies stored in the dossier file, to be verified there
// (util::FileSpan); or why its member cannot be read (it cannot be opened,
// or crosses a read limit).
struct ExhibitBytes {
  std::string bytes;
};
struct UnreadableExhibit {
  std::string reason;
};
using ExhibitMember = std::variant<ExhibitBytes, util::FileSpan, UnreadableExhibit>;

// What the reading stage hands to the verification stage.
struct DossierContents {
  // Base name -> the exhibit, in ascending byte order of the names; a later
  // member of a name replaces an earlier one.
  std::map<std::string, ExhibitMember> exhibits;
  dossierIndex index;                           // empty when absent
  bool indexPresent = false;
  bool cover = false;
  std::vector<std::string> unexpected;  // base names, archive order, repeats kept

  bool hasExhibit(const std::string& name) const { return exhibits.contains(name); }
};

// The reading stage on the bytes of a dossier zip. Errors are the complete
// message after "error: ": "geen leesbare .zip: " and the zip reader's
// reason for bytes it refuses ("geen leesbare .zip: zip: not a valid zip
// file"), "verdacht pad in zip: \"NAME\"" for a member name holding ".." or
// starting with "/" or "\" (a backslash separates folders in base names
// too), kindClashTextDutch for a zip whose names make it a bare bundle or a
// package as well (zip_kind.hpp).
Result<DossierContents> readDossier(std::string_view zipBytes, const DossierReadLimits& limits = {});
// The same on the dossier file at path, read by random access and never
// whole; "open PATH: ...", "read PATH: ..." when it cannot be opened (a pipe
// or socket: "read PATH: not a regular file").
Result<DossierContents> readDossierFile(const std::string& path, const DossierReadLimits& limits = {});
// How a stored exhibit is taken: read like any member, or recorded as the
// span of the archive's file it lies in (ExhibitMember), to be verified
// there.
enum class StoredExhibits { Read, InPlace };
// The same on an opened archive.
Result<DossierContents> readDossierZip(const util::ZipArchive& zip, const DossierReadLimits& limits = {},
                                       StoredExhibits stored = StoredExhibits::Read);

}  // namespace morra::verify
