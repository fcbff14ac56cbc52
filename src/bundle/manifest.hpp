#pragma once
// The manifest check of a bundle zip: every listed artifact's digest and size
// recomputed from the archive, missing and extra members, and the capture
// provenance once everything passed. Also the bundle report.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/figure.hpp"
#include "bundle/provenance.hpp"
#include "common/input_bounds.hpp"
#include "util/error.hpp"

namespace morra::util {
class ZipArchive;
class JsonWriter;
}  // namespace morra::util

namespace morra::verify {

struct MemberIndex;

inline constexpr std::string_view kManifestSchema = "quillharbor.morra/manifest@v1";


struct ArtifactEntry {
  std::string Name;
  std::string SHA256;
  std::int64_t Size = 0;
};

struct Manifest {
  std::string Schema;
  std::string SourceURL;
  std::string CapturedAt;
  std::optional<std::vector<ArtifactEntry>> Artifacts;  // none when the key is missing or null
};

// A SHA-256 digest held as its 32 bytes, shown as 64 lowercase hex digits;
// or none. A bundle of many members keeps one per member.
class Sha256Digest {
 public:
  Sha256Digest() = default;
  // From the 32 bytes of a digest.
  explicit Sha256Digest(std::string_view bytes);

  bool empty() const { return !present_; }
  // The lowercase hex digits; empty for none.
  std::string hex() const;
  bool operator==(const Sha256Digest&) const = default;

 private:
  std::array<char, 32> bytes_{};
  bool present_ = false;
};

struct ArtifactCheck {
  std::string Name;
  std::string ExpectedHash;
  Sha256Digest ActualHash;  // empty when the member is missing or unreadable
  std::int64_t ExpectedSize = 0;
  std::int64_t ActualSize = 0;
  bool Pass = false;
  std::string Reason;  // empty when the check passed
};

struct BundleResult {
  // The manifest as read, but for its artifact list: each entry has moved
  // into its check (Name, ExpectedHash, ExpectedSize), and the list is left
  // empty, present exactly when the manifest had one.
  verify::Manifest Manifest;
  std::vector<ArtifactCheck> Artifacts;   // one per manifest entry, in manifest order
  std::vector<std::string> ExtraFiles;    // sorted
  std::vector<std::string> MissingFiles;  // sorted
  std::optional<verify::Provenance> Provenance;
  bool Pass = false;
  // With FigureKeeping: the image artifacts every listing of which passed
  // its check, in manifest order, each member once (the HTML reports show
  // them). Not part of the JSON document.
  std::vector<std::shared_ptr<const ArtifactFigure>> Figures;
};

// The manifest check of an opened zip, on its member index (built once by
// the caller; VerifyBundleZip in evidence.hpp opens and indexes one). The
// image artifacts' bytes are kept as figures keeping asks, while their
// members are hashed. Errors: "manifest.json missing from bundle", "parse
// manifest.json: ...", "unexpected manifest schema ...". A failed check is
// no error.
Result<BundleResult> verifyZipReader(const util::ZipArchive& zip, const MemberIndex& members,
                                     const FigureKeeping& figures = {});

struct EntryDigest {
  Sha256Digest sha256;
  std::int64_t size = 0;
};
// Streams a member through SHA-256, and through figure when given; read
// errors (CRC-32 mismatch, unsupported method, corrupt data) are returned and
// the digest discarded.
Result<EntryDigest> hashZipEntry(const util::ZipArchive& zip, std::size_t index,
                                 FigureCollector* figure = nullptr);

// The bundle section of the human report (manifest_report.cpp).
std::string FormatHumanReport(const BundleResult& result);

// Writes the result as the "manifest" member's JSON object.
void writeJSON(util::JsonWriter& json, const BundleResult& result);

}  // namespace morra::verify
