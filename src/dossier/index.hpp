#pragma once
// dossier-index.json: the dossier's own description of its exhibits, and
// its strict decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morra::verify {

// The index's member name, matched against base names.
inline constexpr std::string_view kDossierIndexName = "dossier-index.json";

// Entries of one index. A dossier gathers tens of exhibits; each entry is a
// record of some hundred bytes however short its text, so the bound keeps a
// small index of empty entries from growing into gigabytes of records.
inline constexpr std::size_t kMaxIndexEntries = 100000;

// The descriptive block of the index. Keys are the field names.
struct dossierMeta {
  std::string ID;
  std::string Title;
  std::string Description;
  std::string Opgesteld;
};

// One exhibit as the index describes it. Keys are the field names.
struct exhibitEntry {
  std::int64_t Number = 0;
  std::string Ref;
  std::string Source;
  std::string CapturedAt;
  std::string BundleSha256;
  std::string Note;
  std::string Package;
};

// dossier-index.json.
struct dossierIndex {
  dossierMeta Dossier;
  std::vector<exhibitEntry> Exhibits;
};

// Decodes the index strictly, from the parser's events (no document model):
// the bytes are one JSON value (white space around it allowed), keys match
// regardless of letter case, null or a missing key leaves a field empty,
// Number is an integer within the int64 range. Any other JSON type for a
// field is an error, as is an empty document, and so are two keys of one
// object that name the same field. Errors read "parse dossier-index.json: ...",
// e.g. "parse dossier-index.json: duplicate key \"Package\"".
Result<dossierIndex> decodeDossierIndex(std::string_view bytes);

}  // namespace morra::verify
