#include "bundle/zip_kind.hpp"

#include "bundle/member_index.hpp"
#include "util/quote.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

std::optional<KindClash> kindClash(const util::ZipArchive& zip, const MemberIndex& index) {
  if (!index.dossierIndex) return std::nullopt;
  KindClash clash;
  clash.dossierMember = zip.members()[*index.dossierIndex].name;
  // The same test that makes the zip a bare bundle or a package, on the
  // names alone: a bundle.zip that does not read is no package here, but
  // another reader may read it.
  if (index.manifest) {
    clash.otherMember = zip.members()[*index.manifest].name;
    clash.bareBundle = true;
  } else if (index.mayBePackage()) {
    clash.otherMember = zip.members()[index.bundles.front()].name;
  } else {
    return std::nullopt;
  }
  return clash;
}

std::string kindClashText(const KindClash& clash) {
  return "ambiguous zip: both a dossier (member " + util::quote(clash.dossierMember) + ") and " +
         (clash.bareBundle ? "a bare bundle" : "an evidence package") + " (member " + util::quote(clash.otherMember) +
         ")";
}

std::string kindClashTextDutch(const KindClash& clash) {
  return "dubbelzinnige zip: zowel een dossier (bestand " + util::quote(clash.dossierMember) + ") als " +
         (clash.bareBundle ? "een kale bundel" : "een bewijspakket") + " (bestand " + util::quote(clash.otherMember) +
         ")";
}

}  // namespace morra::verify
