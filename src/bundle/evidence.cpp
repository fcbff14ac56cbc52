#include "bundle/evidence.hpp"

#include <future>
#include <memory>

#include "bundle/anchor_demand.hpp"
#include "bundle/bundle_digest.hpp"
#include "bundle/bundlefile.hpp"
#include "bundle/member_index.hpp"
#include "bundle/package.hpp"
#include "bundle/token_qualification.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

Evidence faulted(EvidenceFault fault, std::string message) {
  Evidence evidence;
  evidence.fault = fault;
  evidence.error = std::move(message);
  return evidence;
}

// A token or proof at hand: a package's member or a file the user named.
struct Sidecar {
  std::optional<std::string> bytes;
  std::string name;  // as reported: the member's name, or the path as typed
};

// The manifest check of one opened bundle, then its token and its proof on
// the digest computed beside it.
Evidence checkBundle(const util::ZipArchive& zip, const MemberIndex& index, const BundlePlace& place,
                     Sidecar token, Sidecar proof, EvidenceShape shape, const EvidenceOptions& options,
                     Evidence evidence, CheckedSpan* whole = nullptr) {
  const AnchorDemands demands{.requirePinnedTsa = options.strict.pinnedTsa,
                              .tsaRoot = !options.tsaRootPath.empty(),
                              .otsRequireBitcoin = options.strict.bitcoinAttestation,
                              .requireQualified = options.strict.qualified};
  evidence.demands = demands;
  const bool checksToken = token.bytes || !options.tsrPath.empty() || demands.token();
  const bool checksProof = proof.bytes || !options.otsPath.empty() || demands.proof();
  // A package's member is always streamed once: that pass checks its CRC-32.
  const bool needsDigest = options.wantDigest || checksToken || checksProof || place.package != nullptr;

  // The whole-file digest on a second thread while this one checks members.
  std::future<Result<std::string>> digestTask;
  if (needsDigest) {
    digestTask = startBundleDigest(place, whole);
  }

  auto bundle = verifyZipReader(zip, index, options.figures);
  if (bundle && !options.textMember.empty()) {
    if (auto member = index.find(options.textMember)) {
      evidence.textSize = zip.members()[*member].size;
      if (options.textReading == TextReading::Bytes) evidence.text = readBundleMember(zip, index, options.textMember);
    }
  }
  Result<std::string> digest = needsDigest ? digestTask.get() : Result<std::string>(std::string());
  // A package's bundle.zip that fails its CRC-32 is unreadable, whatever its
  // bytes said to the checks.
  if (!digest && place.package != nullptr) return faulted(EvidenceFault::Unreadable, digest.error().message);
  if (!bundle) return faulted(EvidenceFault::Bundle, bundle.error().message);
  evidence.bundle = std::move(*bundle);
  if (!digest) return faulted(EvidenceFault::Sidecar, "read bundle: " + digest.error().message);
  if (needsDigest) evidence.bundleSha256 = util::hexLower(*digest);

  if (!token.bytes && !options.tsrPath.empty()) {
    auto bytes = readTokenFile(options.tsrPath);
    if (!bytes) return faulted(EvidenceFault::Sidecar, std::move(bytes).error().message);
    token = Sidecar{std::move(*bytes), options.tsrPath};
  }
  if (token.bytes) {
    Result<std::string> anchor = std::string();
    if (!options.tsaRootBytes) anchor = readAnchorFile(options.tsaRootPath);
    if (!anchor) return faulted(EvidenceFault::Sidecar, std::move(anchor).error().message);
    evidence.tsr = verifyTSRDigest(*digest, *token.bytes, options.tsaRootBytes ? *options.tsaRootBytes : *anchor,
                                   options.tsaRootPath, token.name, options.strict.pinnedTsa, options.chainTime);
    qualifyCheckedToken(*evidence.tsr, options.trustedLists.get(), options.strict.qualified);
  } else if (demands.token()) {
    evidence.tsr = missingTokenResult(demands, shape, evidence.bundleSha256);
    evidence.tokenMissing = true;
    qualifyMissingToken(*evidence.tsr, options.trustedLists.get(), options.strict.qualified);
  }

  if (proof.bytes || !options.otsPath.empty()) {
    static const std::optional<BlockTable> kNoBlocks;
    const std::optional<BlockTable>* table = &kNoBlocks;
    if (options.blocks) {
      auto provided = options.blocks();
      if (!provided) return faulted(EvidenceFault::Sidecar, provided.error().message);
      if (*provided != nullptr) table = *provided;
    }
    const std::optional<BlockTable>& blocks = *table;
    if (!proof.bytes) {
      auto bytes = readProofFile(options.otsPath);
      if (!bytes) return faulted(EvidenceFault::Sidecar, std::move(bytes).error().message);
      proof = Sidecar{std::move(*bytes), options.otsPath};
    }
    std::optional<ChainCheck> chain;
    if (options.chain) {
      auto checked = options.chain(*proof.bytes, blocks);
      if (!checked) return faulted(EvidenceFault::Sidecar, checked.error().message);
      chain = std::move(*checked);
    }
    evidence.ots = verifyOTSDigest(evidence.bundleSha256, *proof.bytes, options.strict.bitcoinAttestation, proof.name, blocks,
                                   chain ? &*chain : nullptr);
  } else if (demands.proof()) {
    evidence.ots = missingProofResult(demands, shape, evidence.bundleSha256);
    evidence.proofMissing = true;
  }
  return evidence;
}

// A package's bundle with its sidecars, as takePackageApart found them. None
// when a stored bundle.zip fails its CRC-32 as it is digested: then the zip
// is no package.
std::optional<Evidence> checkPackage(const util::ZipArchive& package, PackageParts& parts,
                                     const EvidenceOptions& options, CheckedSpan* whole) {
  Evidence shell;
  shell.isPackage = true;
  shell.uncovered = std::move(parts.uncovered);
  BundlePlace place;
  if (parts.crcPending) {
    place.package = &package;
    place.member = parts.bundleMember;
  } else {
    place.bytes = parts.bundleBytes.bytes;
  }
  Evidence evidence = checkBundle(*parts.bundle, MemberIndex::of(*parts.bundle), place,
                                  Sidecar{std::move(parts.token), "timestamp.tsr"},
                                  Sidecar{std::move(parts.proof), "bundle.zip.ots"}, EvidenceShape::Package, options,
                                  std::move(shell), parts.crcPending ? whole : nullptr);
  if (evidence.fault == EvidenceFault::Unreadable) return std::nullopt;
  evidence.isPackage = true;  // also when a check could not run
  return evidence;
}

// The evidence in an opened zip: refused when its names make it a dossier
// too; a package when it is one, else (unless only packages count) a bare
// bundle whose bytes lie at place.
Evidence checkIndexed(const util::ZipArchive& zip, const MemberIndex& index, const BundlePlace& place,
                      const EvidenceOptions& options, CheckedSpan* whole) {
  if (options.kinds != EvidenceKinds::BundleOnly) {
    if (auto clash = kindClash(zip, index)) {
      Evidence evidence = faulted(EvidenceFault::Ambiguous, kindClashText(*clash));
      evidence.clash = std::move(clash);
      return evidence;
    }
    PackageParts parts = takePackageApart(zip, index);
    if (parts.fault) return faulted(EvidenceFault::Bundle, std::move(*parts.fault));
    if (parts.bundle) {
      if (auto evidence = checkPackage(zip, parts, options, whole)) return std::move(*evidence);
    }
  }
  if (options.kinds == EvidenceKinds::PackagesOnly) return faulted(EvidenceFault::NotAPackage, "no evidence package");
  return checkBundle(zip, index, place, {}, {}, EvidenceShape::Bundle, options, {});
}

Evidence checkOpened(const util::ZipArchive& zip, const BundlePlace& place, const EvidenceOptions& options,
                     CheckedSpan* whole = nullptr) {
  const MemberIndex index = MemberIndex::of(zip);
  Evidence evidence = checkIndexed(zip, index, place, options, whole);
  evidence.opened = true;
  evidence.dossierIndex = index.dossierIndex.has_value();
  return evidence;
}

// The evidence whose zip could not be opened: where only packages count,
// bytes that hold no zip are no package, a zip the reader refuses is
// refused, a read error is as it is; else the bundle's "open zip: ...".
Evidence openFault(const Error& error, const EvidenceOptions& options) {
  if (options.kinds != EvidenceKinds::PackagesOnly) return faulted(EvidenceFault::Bundle, "open zip: " + error.message);
  if (util::holdsNoZip(error)) return faulted(EvidenceFault::NotAPackage, error.message);
  return faulted(error.kind == ErrorKind::Malformed ? EvidenceFault::Refused : EvidenceFault::Unreadable,
                 error.message);
}

// The evidence in the zip as it opened on the bytes at place: checked, or
// the fault its opening error maps to.
Evidence checkZip(const Result<util::ZipArchive>& zip, const BundlePlace& place, const EvidenceOptions& options,
                  CheckedSpan* whole = nullptr) {
  if (!zip) return openFault(zip.error(), options);
  return checkOpened(*zip, place, options, whole);
}

}  // namespace

bool Evidence::pass() const {
  return fault == EvidenceFault::None && bundle.Pass && (!tsr || tsr->Pass) && (!ots || ots->Pass);
}

bool Evidence::tokenProvesTime() const { return tsr && !tokenMissing && tsr->Pass; }

bool Evidence::proofProvesTime() const { return ots && !proofMissing && ots->Pass && !ots->BTCConfirmed.empty(); }

bool Evidence::anchored() const { return pass() && (tokenProvesTime() || proofProvesTime()); }

Evidence verifyEvidenceFile(const std::string& path, const EvidenceOptions& options) {
  // The one descriptor of this input: the member checks, a package's
  // windows and the whole-file digest all read through it; the path is
  // never opened again.
  auto file = util::File::open(path);
  if (!file) return openFault(file.error(), options);
  auto zip = util::ZipArchive::openFile(*file);
  if (zip && options.afterOpen) options.afterOpen();
  BundlePlace place;
  place.file = std::move(*file);
  Evidence evidence = checkZip(zip, place, options);
  if (evidence.opened) evidence.fileBytes = place.file->size();
  return evidence;
}

Evidence verifyEvidenceSpan(const util::FileSpan& span, const EvidenceOptions& options) {
  if (span.inMemory() && !span.crc) return verifyEvidenceBytes(span.bytes, options);
  BundlePlace place;
  if (span.inMemory()) {
    place.bytes = span.bytes;
  } else {
    place.range = span;
  }
  CheckedSpan whole;
  whole.span = &span;
  Evidence evidence = checkZip(util::ZipArchive::openSpan(span), place, options, &whole);
  // Bytes that fail their CRC-32 are damaged, whatever else they hold: a
  // check that did not read the span whole leaves that to one pass here.
  if (!span.crc) return evidence;
  if (!whole.read) {
    auto read = util::readSpan(span, [](std::uint64_t, std::string_view) {});
    if (!read) whole.fault = read.error().message;
  }
  if (whole.fault) return faulted(EvidenceFault::Damaged, std::move(*whole.fault));
  return evidence;
}

Evidence verifyEvidenceBytes(std::string_view bytes, const EvidenceOptions& options) {
  BundlePlace place;
  place.bytes = bytes;
  return checkZip(util::ZipArchive::openBytes(bytes), place, options);
}

namespace {

Result<BundleResult> bundleOf(Evidence evidence) {
  if (evidence.fault != EvidenceFault::None) return fail(std::move(evidence.error));
  return std::move(evidence.bundle);
}

}  // namespace

Result<BundleResult> VerifyBundleZip(const std::string& path) {
  EvidenceOptions options;
  options.kinds = EvidenceKinds::BundleOnly;
  return bundleOf(verifyEvidenceFile(path, options));
}

Result<BundleResult> VerifyBundleZipBytes(std::string_view bytes) {
  EvidenceOptions options;
  options.kinds = EvidenceKinds::BundleOnly;
  return bundleOf(verifyEvidenceBytes(bytes, options));
}

}  // namespace morra::verify
