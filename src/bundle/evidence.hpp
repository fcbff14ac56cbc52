#pragma once
// The one road from a piece of evidence to its findings: a bare bundle with
// the sidecars named for it, or an evidence package with its members. Every
// check reads the evidence through one descriptor; the package's zip and
// its bundle's are each indexed once; the bundle's whole-file SHA-256 is
// computed once (bundle_digest.hpp), on a second thread while the members
// are checked, and handed to the token check and the proof check alike. The
// commands decide what an error means to them and print; nothing here
// prints.
//
// Its steps are the named operations' own: a package is taken apart by
// takePackageApart (package.hpp, also behind ExtractPackage), the text member
// read by readBundleMember (bundlefile.hpp, also behind ExtractBundleFile),
// named files read by readTokenFile, readAnchorFile and readProofFile, and the
// token and the proof checked by verifyTSRDigest and verifyOTSDigest, which
// VerifyTSR, VerifyTSRBytes, VerifyOTS and VerifyOTSBytes wrap. The manifest
// check alone is this road with EvidenceKinds::BundleOnly (VerifyBundleZip
// below).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/anchor_demand.hpp"
#include "bundle/manifest.hpp"
#include "bundle/reason.hpp"
#include "bundle/zip_kind.hpp"
#include "ots/ots.hpp"
#include "timestamp/rfc3161.hpp"
#include "trust/trusted_lists.hpp"
#include "util/error.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

// Which zips count as evidence.
enum class EvidenceKinds {
  BundleOrPackage,
  // A bare bundle is no evidence here (dossier exhibits, timeline captures).
  PackagesOnly,
  // The zip is a bundle, whatever it holds: it is never taken for a package
  // (VerifyBundleZip).
  BundleOnly,
};

// What the strict flags demand of every piece of evidence checked.
struct StrictDemands {
  bool pinnedTsa = false;           // a token whose chain reaches a root shipped with this program
  bool bitcoinAttestation = false;  // a proof with at least one Bitcoin attestation
  bool qualified = false;           // a token that is a qualified electronic time stamp (trustedLists)
};

// What is taken of the text member: its bytes, or only its size (its bytes
// are not read).
enum class TextReading { Bytes, SizeOnly };

struct EvidenceOptions {
  // Sidecar files named by the user: the checks of a bare bundle, and of a
  // package that lacks that member. Empty: none.
  std::string tsrPath;
  std::string otsPath;
  // A trust anchor file for whichever token is checked. Empty: none.
  std::string tsaRootPath;
  // The anchor file's bytes, read once by a caller that checks many inputs;
  // unset: the file at tsaRootPath is read for each token.
  std::shared_ptr<const std::string> tsaRootBytes;
  // What the strict flags demand of the evidence.
  StrictDemands strict;
  // When the token's chain is checked: now, or at the token's own time.
  ChainTime chainTime;
  // The trusted lists read once for the command: each token checked is
  // qualified against them (TSRResult::Qualified). Unset: no qualification,
  // unless strict.qualified demands one, which then cannot run.
  std::shared_ptr<const trust::TrustedLists> trustedLists;
  // The trusted block table, asked for once a proof is about to be checked;
  // its error ends the check. The table is the provider's and outlives the
  // check. Unset: no independent Bitcoin confirmation.
  std::function<Result<const std::optional<BlockTable>*>()> blocks;
  // The header chain checked for a proof (its bytes) and the table's rows,
  // asked for once the proof is read; its error ends the check. Unset, or
  // none returned: no confirmation by proof of work.
  std::function<Result<std::optional<ChainCheck>>(std::string_view proof, const std::optional<BlockTable>& rows)>
      chain;
  EvidenceKinds kinds = EvidenceKinds::BundleOrPackage;
  // Hash the bundle even when neither a token nor a proof needs its digest.
  bool wantDigest = false;
  // The bundle member to hand over (the timeline's "text.txt"): the member
  // the manifest check hashed. Empty: none.
  std::string textMember;
  TextReading textReading = TextReading::Bytes;
  // The image artifacts whose bytes to keep as they are hashed (the HTML
  // reports): into BundleResult::Figures. Default: none.
  FigureKeeping figures;
  // Test hook: runs once the evidence file is open and before any check
  // reads it (a test replaces the file at its path here).
  std::function<void()> afterOpen;
};

enum class EvidenceFault {
  None,
  Unreadable,   // the evidence could not be opened or read (PackagesOnly)
  Refused,      // the zip reader refused the bytes: no zip, or not one it takes (PackagesOnly)
  NotAPackage,  // a zip, but no package (PackagesOnly)
  Ambiguous,    // the names make the zip a dossier and a bundle or package at once (clash)
  Bundle,       // the bundle check could not run: "open zip: ...", "manifest.json missing from bundle", ...
  Sidecar,      // a named file or the block table: "read tsr: ...", "read anchor: ...", "btc-headers: ..."
  Damaged,      // a span's bytes fail the CRC-32 it carries (a dossier's stored exhibit): "zip: CRC error"
};

struct Evidence {
  EvidenceFault fault = EvidenceFault::None;
  std::string error;  // the message when fault is set, without a command's prefix

  // The zip was checked as a package (also when that check could not run).
  bool isPackage = false;
  // The evidence file opened as a zip (verifyEvidenceFile): a fault after
  // that is about its contents, not its reading.
  bool opened = false;
  // The zip holds a member with the base name dossier-index.json: with no
  // manifest.json or bundle.zip beside it, a dossier rather than a bundle.
  bool dossierIndex = false;
  // Why the zip is ambiguous (EvidenceFault::Ambiguous), for a command that
  // words it in its own language.
  std::optional<KindClash> clash;
  // The evidence file's size when it was opened; 0 when it was not.
  std::uint64_t fileBytes = 0;
  BundleResult bundle;
  // The token's check; or, when a strict flag demanded a token that is not at
  // hand, a failed result that says so (tokenMissing). The same for the proof.
  std::optional<TSRResult> tsr;
  std::optional<OTSResult> ots;
  bool tokenMissing = false;
  bool proofMissing = false;
  // What the strict flags demanded of this evidence.
  AnchorDemands demands;
  std::vector<std::string> uncovered;  // a package's other base names, archive order
  std::string bundleSha256;            // lower-case hex; empty when not computed
  // textMember's bytes; none when absent, unreadable, larger than
  // kMaxPageTextBytes, or not asked for (TextReading::SizeOnly).
  std::optional<std::string> text;
  // textMember's size as its bundle states it (the manifest check holds the
  // member to it); none when absent.
  std::optional<std::uint64_t> textSize;

  // The bundle passed and every anchor present passed.
  bool pass() const;
  // The token at hand passed: it proves its time.
  bool tokenProvesTime() const;
  // The proof passed and block data confirmed at least one of its bitcoin
  // attestations. A pending attestation, or a bitcoin attestation that
  // nothing confirmed, proves no time.
  bool proofProvesTime() const;
  // pass(), with at least one anchor that proves a time: what a dossier
  // exhibit or a timeline capture needs to count as verified.
  bool anchored() const;
  // Why checked evidence (no fault) is not anchored(), one reason per cause
  // in this order: the manifest check, the token's check, the proof's check
  // (each in its own words: how many artifacts fail and which first, the
  // first error), a demanded token or proof that is missing, and no proven
  // time when every check passed. Empty when anchored().
  Reasons reasons() const;
};

// The evidence in the file at path, read by random access, never whole,
// through one descriptor (util::File): a file replaced at path while the
// checks run cannot split them. Only a regular file is read ("read PATH: not
// a regular file", "read PATH: is a directory").
Evidence verifyEvidenceFile(const std::string& path, const EvidenceOptions& options);
// The evidence that lies in a span: a range of a file, read in place (a
// dossier's stored exhibit), or bytes in memory. A span that carries a
// CRC-32 (a stored member's) is checked against it, as the bundle is
// digested where the bundle.zip is stored in it, else in one more pass; bytes
// that fail it are EvidenceFault::Damaged, whatever they hold.
Evidence verifyEvidenceSpan(const util::FileSpan& span, const EvidenceOptions& options);
// The evidence in bytes held in memory (a dossier's exhibit).
Evidence verifyEvidenceBytes(std::string_view bytes, const EvidenceOptions& options);

// The manifest check alone of the zip file at path, or of a zip in memory:
// the evidence pipeline with EvidenceKinds::BundleOnly, so a package is checked as the zip
// it is (it lacks manifest.json). Errors are the pipeline's bundle faults:
// "open zip: ...", "manifest.json missing from bundle", "parse
// manifest.json: ...", "unexpected manifest schema ...". A failed check is
// no error.
Result<BundleResult> VerifyBundleZip(const std::string& path);
Result<BundleResult> VerifyBundleZipBytes(std::string_view bytes);

}  // namespace morra::verify
