#include "verify/evidence.hpp"

#include <future>

#include "util/concurrency.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"
#include "util/zip.hpp"
#include "verify/anchor_demand.hpp"
#include "verify/bundlefile.hpp"
#include "verify/member_index.hpp"
#include "verify/package.hpp"

namespace morra::verify {
namespace {

Evidence faulted(EvidenceFault fault, std::string message) {
  Evidence evidence;
  evidence.fault = fault;
  evidence.error = std::move(message);
  return evidence;
}

// The bytes a bundle's digest is taken over: the evidence file, or bytes in
// memory.
struct BundlePlace {
  std::string path;
  std::string_view bytes;
};

// The 32-byte digest; errors read like those of readFile.
Result<std::string> digestOf(const BundlePlace& place) {
  if (!place.path.empty()) return util::sha256File(place.path);
  return util::sha256(place.bytes);
}

// A token or proof at hand: a package's member or a file the user named.
struct Sidecar {
  std::optional<std::string> bytes;
  std::string name;  // as reported: the member's name, or the path as typed
};

// The last of the candidates that reads in full within maxBytes: a later
// member of a name replaces an earlier one, an unreadable one is passed over.
std::optional<std::string> lastReadable(const util::ZipArchive& zip, const std::vector<std::size_t>& candidates,
                                        std::uint64_t maxBytes) {
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (auto data = zip.read(*it, maxBytes)) return std::move(*data);
  }
  return std::nullopt;
}

// The manifest check of one opened bundle, then its token and its proof on
// the digest computed beside it.
Evidence checkBundle(const util::ZipArchive& zip, const MemberIndex& index, const BundlePlace& place,
                     Sidecar token, Sidecar proof, EvidenceShape shape, const EvidenceOptions& options,
                     Evidence evidence) {
  const AnchorDemands demands{.requirePinnedTsa = options.requirePinnedTsa,
                              .tsaRoot = !options.tsaRootPath.empty(),
                              .otsRequireBitcoin = options.otsRequireBitcoin};
  const bool checksToken = token.bytes || !options.tsrPath.empty() || demands.token();
  const bool checksProof = proof.bytes || !options.otsPath.empty() || demands.proof();
  const bool needsDigest = options.wantDigest || checksToken || checksProof;

  // The whole-file digest on a second thread while this one checks members.
  std::future<Result<std::string>> digestTask;
  if (needsDigest) digestTask = util::runBeside([&place] { return digestOf(place); });

  auto bundle = verifyZipReader(zip, index);
  if (bundle && !options.textMember.empty()) {
    if (auto member = index.find(options.textMember)) {
      if (auto data = zip.read(*member, kMaxBundleFileBytes)) evidence.text = std::move(*data);
    }
  }
  Result<std::string> digest = needsDigest ? digestTask.get() : Result<std::string>(std::string());
  if (!bundle) return faulted(EvidenceFault::Bundle, bundle.error().message);
  evidence.bundle = std::move(*bundle);
  if (!digest) return faulted(EvidenceFault::Sidecar, "read bundle: " + digest.error().message);
  if (needsDigest) evidence.bundleSha256 = util::hexLower(*digest);

  if (!token.bytes && !options.tsrPath.empty()) {
    auto bytes = util::readFile(options.tsrPath, kMaxTokenFileBytes);
    if (!bytes) return faulted(EvidenceFault::Sidecar, "read tsr: " + bytes.error().message);
    token = Sidecar{std::move(*bytes), options.tsrPath};
  }
  if (token.bytes) {
    std::string anchor;
    if (!options.tsaRootPath.empty()) {
      auto bytes = util::readFile(options.tsaRootPath, kMaxAnchorFileBytes);
      if (!bytes) return faulted(EvidenceFault::Sidecar, "read anchor: " + bytes.error().message);
      anchor = std::move(*bytes);
    }
    evidence.tsr = verifyTSRDigest(*digest, *token.bytes, anchor, options.tsaRootPath, token.name,
                                   options.requirePinnedTsa);
  } else if (demands.token()) {
    evidence.tsr = missingTokenResult(demands, shape, evidence.bundleSha256);
    evidence.tokenMissing = true;
  }

  if (proof.bytes || !options.otsPath.empty()) {
    std::optional<BlockTable> blocks;
    if (options.blocks) {
      auto table = options.blocks();
      if (!table) return faulted(EvidenceFault::Sidecar, table.error().message);
      blocks = std::move(*table);
    }
    if (!proof.bytes) {
      auto bytes = util::readFile(options.otsPath, kMaxProofFileBytes);
      if (!bytes) return faulted(EvidenceFault::Sidecar, "read ots: " + bytes.error().message);
      proof = Sidecar{std::move(*bytes), options.otsPath};
    }
    evidence.ots =
        VerifyOTSDigest(evidence.bundleSha256, *proof.bytes, options.otsRequireBitcoin, proof.name, blocks);
  } else if (demands.proof()) {
    evidence.ots = missingProofResult(demands, shape, evidence.bundleSha256);
    evidence.proofMissing = true;
  }
  return evidence;
}

// A package: its bundle.zip and sidecars, taken by base name in any folder.
// None when no bundle.zip member reads.
std::optional<Evidence> checkPackage(const util::ZipArchive& package, const MemberIndex& index,
                                     const EvidenceOptions& options) {
  std::optional<std::string> bundleBytes = lastReadable(package, index.bundles, kMaxPackageMemberBytes);
  if (!bundleBytes) return std::nullopt;
  Sidecar token{lastReadable(package, index.tokens, kMaxPackageMemberBytes), "timestamp.tsr"};
  Sidecar proof{lastReadable(package, index.proofs, kMaxPackageMemberBytes), "bundle.zip.ots"};

  auto zip = util::ZipArchive::openBytes(*bundleBytes);
  if (!zip) return faulted(EvidenceFault::Bundle, "open zip: " + zip.error().message);
  Evidence evidence;
  evidence.isPackage = true;
  evidence.uncovered = index.uncovered;
  return checkBundle(*zip, MemberIndex::of(*zip), BundlePlace{.path = {}, .bytes = *bundleBytes}, std::move(token),
                     std::move(proof), EvidenceShape::Package, options, std::move(evidence));
}

// The evidence in an opened zip: a package when it is one, else (unless only
// packages count) a bare bundle whose bytes lie at place.
Evidence checkOpened(const util::ZipArchive& zip, const BundlePlace& place, const EvidenceOptions& options) {
  const MemberIndex index = MemberIndex::of(zip);
  if (index.mayBePackage()) {
    if (auto evidence = checkPackage(zip, index, options)) return std::move(*evidence);
  }
  if (options.packagesOnly) return faulted(EvidenceFault::NotAPackage, "no evidence package");
  return checkBundle(zip, index, place, {}, {}, EvidenceShape::Bundle, options, {});
}

}  // namespace

bool Evidence::pass() const {
  return fault == EvidenceFault::None && bundle.Pass && (!tsr || tsr->Pass) && (!ots || ots->Pass);
}

bool Evidence::anchored() const { return pass() && (tsr || ots); }

Evidence VerifyEvidenceFile(const std::string& path, const EvidenceOptions& options) {
  auto openError = [&options](const std::string& message) {
    if (!options.packagesOnly) return faulted(EvidenceFault::Bundle, "open zip: " + message);
    // The zip reader's own complaints start so; the others are the system's.
    const bool noZip = message.starts_with("zip: ");
    return faulted(noZip ? EvidenceFault::NotAPackage : EvidenceFault::Unreadable, message);
  };
  if (util::isPipeOrSocket(path)) return openError("read " + path + ": not a regular file");
  auto zip = util::ZipArchive::openFile(path);
  if (!zip) return openError(zip.error().message);
  return checkOpened(*zip, BundlePlace{.path = path, .bytes = {}}, options);
}

Evidence VerifyEvidenceBytes(std::string_view bytes, const EvidenceOptions& options) {
  auto zip = util::ZipArchive::openBytes(bytes);
  if (!zip) {
    if (options.packagesOnly) return faulted(EvidenceFault::NotAPackage, zip.error().message);
    return faulted(EvidenceFault::Bundle, "open zip: " + zip.error().message);
  }
  return checkOpened(*zip, BundlePlace{.path = {}, .bytes = bytes}, options);
}

}  // namespace morra::verify
