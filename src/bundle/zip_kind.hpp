#pragma once
// The kind of evidence a zip's member names make it, one decision for every
// command. A member named exactly manifest.json makes a bare bundle (which
// may well have captured a file named bundle.zip); without it, a member with
// the base name bundle.zip makes an evidence package; a member with the base
// name dossier-index.json makes a dossier (verify-dossier takes it for the
// index in whatever folder). A zip whose names make it a dossier and a bundle
// or package at once is ambiguous: verify and batch would judge one piece of
// evidence in it and verify-dossier another, so every command refuses it.
#include <optional>
#include <string>

namespace morra::util {
class ZipArchive;
}  // namespace morra::util

namespace morra::verify {

struct MemberIndex;

// Why a zip is two kinds of evidence at once.
struct KindClash {
  std::string dossierMember;  // the first member with the base name dossier-index.json, as stored
  std::string otherMember;    // manifest.json, or the first member with the base name bundle.zip
  bool bareBundle = false;    // otherMember is manifest.json: a bare bundle rather than a package
};

// The clash of the names of the zip that index was built from; none when
// they make it one kind or none.
std::optional<KindClash> kindClash(const util::ZipArchive& zip, const MemberIndex& index);

// "ambiguous zip: both a dossier (member "dossier-index.json") and an
// evidence package (member "bundle.zip")"; "... and a bare bundle (member
// "manifest.json")". The names as util::quote writes them.
std::string kindClashText(const KindClash& clash);
// The same in the words of the Dutch reports: "dubbelzinnige zip: zowel een
// dossier (bestand "dossier-index.json") als een bewijspakket (bestand
// "bundle.zip")"; "... als een kale bundel (bestand "manifest.json")".
std::string kindClashTextDutch(const KindClash& clash);

}  // namespace morra::verify
