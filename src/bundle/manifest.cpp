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

}  // namespace

Result<BundleResult> verifyZipReader(const util::ZipArchive& zip, const MemberIndex& members,
                                     const FigureKeeping& figures) {
  const auto& byName = members.byName;  // a later member replaces an earlier one
  const std::optional<std::size_t> manifestIndex = members.manifest;
  if (!manifestIndex) return fail("manifest.json missing from bundle");

  // The listed entries are read straight into their checks, which carry
  // everything of them.
  auto decoded = readManifestMember(zip, *manifestIndex);
  if (!decoded) return wrap("parse manifest.json: ", decoded.error());
  DecodedManifest& decoder = *decoded;
  if (decoder.manifest.Schema != kManifestSchema) {
    return fail("unexpected manifest schema " + util::quote(decoder.manifest.Schema) + " (want " +
                util::quote(kManifestSchema) + ")");
  }

  BundleResult result;
  result.Manifest = std::move(decoder.manifest);
  if (decoder.entries) {
    result.Manifest.Artifacts.emplace();
    result.Artifacts = std::move(*decoder.entries);
  }
  result.Pass = true;
  std::vector<bool> listed(byName.size(), false);  // by position in byName
  // A member listed again is hashed once: its later listings reuse the
  // digest (or the read error) of the first.
  std::unordered_map<std::size_t, Result<EntryDigest>> digests;
  // The figures by the position of their member, and the members a listing
  // of which failed: an image is shown only when every listing of it passed.
  std::vector<std::pair<std::size_t, std::shared_ptr<const ArtifactFigure>>> figured;
  std::vector<bool> failedListing(byName.size(), false);
  util::progress::setTotal(listedMemberBytes(result.Artifacts, members, zip.members()));
  for (ArtifactCheck& check : result.Artifacts) {
    const std::optional<std::size_t> at = members.position(check.Name);
    if (!at) {
      check.Reason = "missing from zip";
      result.MissingFiles.push_back(check.Name);
      result.Pass = false;
      continue;
    }
    // An image's bytes are kept as it is hashed, at its first listing.
    std::optional<FigureCollector> figure;
    if (!listed[*at] && figures.budget != nullptr && figured.size() < figures.perBundle) {
      figure.emplace(*figures.budget);
    }
    if (!listed[*at]) digests.emplace(*at, hashZipEntry(zip, byName[*at].second, figure ? &*figure : nullptr));
    listed[*at] = true;
    if (const Result<EntryDigest>& digest = digests.at(*at); !digest) {
      check.Reason = "read failed: " + digest.error().message;
      result.Pass = false;
    } else {
      check.ActualHash = digest->sha256;
      check.ActualSize = digest->size;
      if (check.ActualHash.hex() != check.ExpectedHash) {
        check.Reason = "hash mismatch";
        result.Pass = false;
      } else if (check.ActualSize != check.ExpectedSize) {
        check.Reason = "size mismatch: manifest " + std::to_string(check.ExpectedSize) + ", bundle " +
                       std::to_string(check.ActualSize);
        result.Pass = false;
      } else {
        check.Pass = true;
      }
    }
    if (!check.Pass) failedListing[*at] = true;
    // Never the bytes of an artifact that failed its check.
    if (figure) {
      if (auto shown = figure->finish(check.Pass, check.Name, check.ActualSize, check.ActualHash.hex())) {
        figured.emplace_back(*at, std::move(shown));
      }
    }
  }
  // Nor of one listed again with other bytes: its kept bytes go back to the
  // report's budget.
  for (auto& [at, figure] : figured) {
    if (!failedListing[at]) {
      result.Figures.push_back(std::move(figure));
    } else {
      figures.budget->giveBack(figure->Bytes.size());
    }
  }
  for (std::size_t i = 0; i < byName.size(); ++i) {
    if (!listed[i]) {
      result.ExtraFiles.emplace_back(byName[i].first);
      result.Pass = false;
    }
  }

  // Provenance only for a bundle that passed, so that a response.json shown
  // always had its digest confirmed by the manifest. Every failure is silent.
  if (result.Pass) result.Provenance = readBundleProvenance(zip, members);

  std::sort(result.ExtraFiles.begin(), result.ExtraFiles.end());
  std::sort(result.MissingFiles.begin(), result.MissingFiles.end());
  return result;
}

}  // namespace morra::verify
