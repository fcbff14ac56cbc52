#include "bundle/manifest.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "bundle/manifest_decoder.hpp"
#include "bundle/member_index.hpp"
#include "util/hex.hpp"
#include "util/progress.hpp"
#include "util/quote.hpp"
#include "util/sha256.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

Sha256Digest::Sha256Digest(std::string_view bytes) : present_(true) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
}

std::string Sha256Digest::hex() const {
  return present_ ? util::hexLower(std::string_view(bytes_.data(), bytes_.size())) : std::string();
}

Result<EntryDigest> hashZipEntry(const util::ZipArchive& zip, std::size_t index, FigureCollector* figure) {
  util::Sha256 hasher;
  auto bytesRead = zip.stream(index, [&](std::string_view chunk) {
    hasher.update(chunk);
    if (figure != nullptr) figure->add(chunk);
    util::progress::addBytes(chunk.size());
  });
  if (!bytesRead) return Unexpected(bytesRead.error());
  return EntryDigest{Sha256Digest(hasher.finish()), static_cast<std::int64_t>(*bytesRead)};
}

namespace {

// The bytes the listed members claim in the zip, each member once however
// often it is listed: the total that progress reports count towards while
// the members are hashed.
std::uint64_t listedMemberBytes(const std::vector<ArtifactCheck>& checks, const MemberIndex& index,
                                const std::vector<util::ZipMember>& members) {
  std::vector<bool> counted(index.byName.size(), false);
  std::uint64_t total = 0;
  for (const ArtifactCheck& entry : checks) {
    auto at = index.position(entry.Name);
    if (!at || counted[*at]) continue;
    counted[*at] = true;
    total += members[index.byName[*at].second].size;
  }
  return total;
}

// The start of the result: the manifest, its schema checked, with its
// entries moved into their checks; Pass until a check fails.
Result<BundleResult> readManifest(const util::ZipArchive& zip, const MemberIndex& members) {
  if (!members.manifest) return fail("manifest.json missing from bundle");
  auto decoded = readManifestMember(zip, *members.manifest);
  if (!decoded) return wrap("parse manifest.json: ", decoded.error());
  if (decoded->manifest.Schema != kManifestSchema) {
    return fail("unexpected manifest schema " + util::quote(decoded->manifest.Schema) + " (want " +
                util::quote(kManifestSchema) + ")");
  }
  BundleResult result;
  result.Manifest = std::move(decoded->manifest);
  if (decoded->entries) {
    result.Manifest.Artifacts.emplace();
    result.Artifacts = std::move(*decoded->entries);
  }
  result.Pass = true;
  return result;
}

// One listing held against the digest of the member it names (or the error
// of reading that member).
void judgeListing(ArtifactCheck& check, const Result<EntryDigest>& digest) {
  if (!digest) {
    check.Reason = "read failed: " + digest.error().message;
    return;
  }
  check.ActualHash = digest->sha256;
  check.ActualSize = digest->size;
  if (check.ActualHash.hex() != check.ExpectedHash) {
    check.Reason = "hash mismatch";
  } else if (check.ActualSize != check.ExpectedSize) {
    check.Reason = "size mismatch: manifest " + std::to_string(check.ExpectedSize) + ", bundle " +
                   std::to_string(check.ActualSize);
  } else {
    check.Pass = true;
  }
}

// What the listings found of the members, by position in byName.
struct Listings {
  std::vector<bool> listed;         // some listing names the member
  std::vector<bool> failedListing;  // some listing of the member failed its check
  // The figures kept, with the position of their member.
  std::vector<std::pair<std::size_t, std::shared_ptr<const ArtifactFigure>>> figured;
};

// Every listing checked against the member it names. A member listed again
// is hashed once: its later listings reuse the digest (or the read error) of
// the first. An image's bytes are kept as it is hashed, at its first listing.
Listings checkListings(const util::ZipArchive& zip, const MemberIndex& members, const FigureKeeping& figures,
                       BundleResult& result) {
  Listings found{.listed = std::vector<bool>(members.byName.size(), false),
                 .failedListing = std::vector<bool>(members.byName.size(), false),
                 .figured = {}};
  std::unordered_map<std::size_t, Result<EntryDigest>> digests;
  util::progress::setTotal(listedMemberBytes(result.Artifacts, members, zip.members()));
  for (ArtifactCheck& check : result.Artifacts) {
    const std::optional<std::size_t> at = members.position(check.Name);
    if (!at) {
      check.Reason = "missing from zip";
      result.MissingFiles.push_back(check.Name);
      result.Pass = false;
      continue;
    }
    std::optional<FigureCollector> figure;
    if (!found.listed[*at]) {
      if (figures.budget != nullptr && found.figured.size() < figures.perBundle) figure.emplace(*figures.budget);
      digests.emplace(*at, hashZipEntry(zip, members.byName[*at].second, figure ? &*figure : nullptr));
      found.listed[*at] = true;
    }
    judgeListing(check, digests.at(*at));
    if (!check.Pass) {
      found.failedListing[*at] = true;
      result.Pass = false;
    }
    // Never the bytes of an artifact that failed its check.
    if (figure) {
      if (auto shown = figure->finish(check.Pass, check.Name, check.ActualSize, check.ActualHash.hex())) {
        found.figured.emplace_back(*at, std::move(shown));
      }
    }
  }
  return found;
}

// The figures of the members every listing of which passed: an image is
// shown only then. A figure of one listed again with other bytes gives its
// kept bytes back to the report's budget.
void keepPassedFigures(Listings& found, const FigureKeeping& figures, BundleResult& result) {
  for (auto& [at, figure] : found.figured) {
    if (!found.failedListing[at]) {
      result.Figures.push_back(std::move(figure));
    } else {
      figures.budget->giveBack(figure->Bytes.size());
    }
  }
}

// Every member no listing names (manifest.json aside) is an extra file.
void listExtraFiles(const MemberIndex& members, const Listings& found, BundleResult& result) {
  for (std::size_t i = 0; i < members.byName.size(); ++i) {
    if (!found.listed[i]) {
      result.ExtraFiles.emplace_back(members.byName[i].first);
      result.Pass = false;
    }
  }
}

}  // namespace

Result<BundleResult> verifyZipReader(const util::ZipArchive& zip, const MemberIndex& members,
                                     const FigureKeeping& figures) {
  auto result = readManifest(zip, members);
  if (!result) return result;
  Listings found = checkListings(zip, members, figures, *result);
  keepPassedFigures(found, figures, *result);
  listExtraFiles(members, found, *result);
  // Provenance only for a bundle that passed, so that a response.json shown
  // always had its digest confirmed by the manifest. Every failure is silent.
  if (result->Pass) result->Provenance = readBundleProvenance(zip, members);
  std::sort(result->ExtraFiles.begin(), result->ExtraFiles.end());
  std::sort(result->MissingFiles.begin(), result->MissingFiles.end());
  return result;
}

}  // namespace morra::verify
