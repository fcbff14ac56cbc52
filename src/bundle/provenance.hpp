#pragma once
// The capture's provenance: a bundle's response.json, decoded with the
// manifest's field rules and cleaned for display. The manifest check shows it
// only for a bundle that passed (verifyZipReader).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace morra::util {
class ZipArchive;
}  // namespace morra::util

namespace morra::verify {

struct MemberIndex;

struct TLSCertInfo {
  std::string Subject;
  std::string Issuer;
  std::string ValidFrom;
  std::string ValidTo;
  std::string FingerprintSha256;
  bool ChainValidatedAtCapture = false;
};

struct Provenance {
  std::string UserAgent;
  std::optional<TLSCertInfo> TLSCert;
};

// The decoder of response.json; only its first JSON value is read.
Result<Provenance> readProvenanceJSON(std::string_view bytes);

// Tabs become spaces; other C0 and C1 controls are dropped; invalid bytes
// become U+FFFD; output stops before the first character that starts at or
// beyond limit bytes.
std::string cleanText(std::string_view text, std::size_t limit);
void sanitizeProvenance(Provenance& provenance);

// The cleaned provenance in the bundle's response.json. None, silently, when
// the member is absent, unreadable, larger than kMaxResponseBytes or not
// decodable, or names neither a user agent nor a certificate.
std::optional<Provenance> readBundleProvenance(const util::ZipArchive& zip, const MemberIndex& members);

}  // namespace morra::verify
