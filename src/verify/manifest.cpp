/*
 * Checks a zip bundle against the manifest.json inside it. The member index supplies the
 * manifest's position and a name table of the other members; each listed artifact is looked up
 * there, hashed and compared, and then the table is walked again for members the manifest does not
 * list. Faults of single members are recorded in the result, while a zip that cannot be opened or
 * a manifest that cannot be used gives an error and no result. Only after a full pass is
 * response.json decoded, cleaned and attached as provenance.
 */
#include "verify/manifest.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "util/json_reader.hpp"
#include "util/quote.hpp"
#include "util/sha256.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"
#include "util/zip.hpp"
#include "verify/member_index.hpp"

namespace morra::verify {

using util::JsonValue;

namespace {

constexpr std::string_view kResponseName = "response.json";

// Provenance text limits, in bytes.
constexpr std::size_t kUserAgentLimit = 512;
constexpr std::size_t kCertNameLimit = 512;
constexpr std::size_t kCertDateLimit = 64;
constexpr std::size_t kFingerprintLimit = 128;

// Keys other than these three are skipped, and a key that is absent leaves its field at the
// default. A repeated key is decoded again into the same field.
Result<void> decodeArtifactEntry(const JsonValue& value, ArtifactEntry& entry) {
  MORRA_TRY(util::expectObject(value, "artifacts"));
  for (const auto& [key, member] : value.members) {
    if (util::jsonKeyMatches(key, "name")) {
      MORRA_TRY(util::decodeString(member, "name", entry.Name));
    } else if (util::jsonKeyMatches(key, "sha256")) {
      MORRA_TRY(util::decodeString(member, "sha256", entry.SHA256));
    } else if (util::jsonKeyMatches(key, "size")) {
      MORRA_TRY(util::decodeInt64(member, "size", entry.Size));
    }
  }
  return {};
}

// The kind of value is not tested here: the caller has already run expectObject and dealt with
// null. Fields that value does not name keep what cert holds, which is how a repeated
// tlsCertificate key adds to the earlier record.
Result<void> decodeTLSCert(const JsonValue& value, TLSCertInfo& cert) {
  for (const auto& [key, member] : value.members) {
    if (util::jsonKeyMatches(key, "subject")) {
      MORRA_TRY(util::decodeString(member, "subject", cert.Subject));
    } else if (util::jsonKeyMatches(key, "issuer")) {
      MORRA_TRY(util::decodeString(member, "issuer", cert.Issuer));
    } else if (util::jsonKeyMatches(key, "validFrom")) {
      MORRA_TRY(util::decodeString(member, "validFrom", cert.ValidFrom));
    } else if (util::jsonKeyMatches(key, "validTo")) {
      MORRA_TRY(util::decodeString(member, "validTo", cert.ValidTo));
    } else if (util::jsonKeyMatches(key, "fingerprintSha256")) {
      MORRA_TRY(util::decodeString(member, "fingerprintSha256", cert.FingerprintSha256));
    } else if (util::jsonKeyMatches(key, "chainValidatedAtCapture")) {
      MORRA_TRY(util::decodeBool(member, "chainValidatedAtCapture", cert.ChainValidatedAtCapture));
    }
  }
  return {};
}

}  // namespace

// The first decoding failure ends the read, so no partly filled manifest gets out. The schema is
// only copied here; verifyZipReader decides whether it is accepted.
Result<Manifest> readManifestJSON(std::string_view bytes) {
  auto root = util::parseJson(bytes, util::JsonTrailing::Ignore);
  if (!root) return Unexpected(root.error());
  MORRA_TRY(util::expectObject(*root, "manifest"));
  Manifest manifest;
  for (const auto& [key, value] : root->members) {
    if (util::jsonKeyMatches(key, "schema")) {
      MORRA_TRY(util::decodeString(value, "schema", manifest.Schema));
    } else if (util::jsonKeyMatches(key, "sourceUrl")) {
      MORRA_TRY(util::decodeString(value, "sourceUrl", manifest.SourceURL));
    } else if (util::jsonKeyMatches(key, "capturedAt")) {
      MORRA_TRY(util::decodeString(value, "capturedAt", manifest.CapturedAt));
    } else if (util::jsonKeyMatches(key, "artifacts")) {
      MORRA_TRY(util::expectArray(value, "artifacts"));
      // Null clears a list set by an earlier artifacts key, so it ends up the same as a manifest
      // without the key.
      if (value.kind == JsonValue::Kind::Null) {
        manifest.Artifacts.reset();
        continue;
      }
      // Decoding goes into a fresh vector, so a repeated artifacts key replaces the whole list:
      // three entries followed by a second list of two leave two.
      std::vector<ArtifactEntry> entries(value.items.size());
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        MORRA_TRY(decodeArtifactEntry(value.items[i], entries[i]));
      }
      manifest.Artifacts = std::move(entries);
    }
  }
  return manifest;
}

Result<Provenance> readProvenanceJSON(std::string_view bytes) {
  auto root = util::parseJson(bytes, util::JsonTrailing::Ignore);
  if (!root) return Unexpected(root.error());
  MORRA_TRY(util::expectObject(*root, "response"));
  Provenance provenance;
  for (const auto& [key, value] : root->members) {
    if (util::jsonKeyMatches(key, "userAgent")) {
      MORRA_TRY(util::decodeString(value, "userAgent", provenance.UserAgent));
    } else if (util::jsonKeyMatches(key, "tlsCertificate")) {
      MORRA_TRY(util::expectObject(value, "tlsCertificate"));
      // Null drops a record from an earlier key. Without the continue, the emplace below would
      // create an empty record, and verifyZipReader would take it for a certificate.
      if (value.kind == JsonValue::Kind::Null) {
        provenance.TLSCert.reset();
        continue;
      }
      // A repeated key decodes into the record already there.
      if (!provenance.TLSCert) provenance.TLSCert.emplace();
      MORRA_TRY(decodeTLSCert(value, *provenance.TLSCert));
    }
  }
  return provenance;
}

// Hashes the member chunk by chunk as the zip delivers it. The digest is taken only after stream
// has reported success, so a member that breaks off halfway gives an error and never a partial
// hash.
Result<EntryDigest> hashZipEntry(const util::ZipArchive& zip, std::size_t index) {
  util::Sha256 hasher;
  auto bytesRead = zip.stream(index, [&](std::string_view chunk) { hasher.update(chunk); });
  if (!bytesRead) return Unexpected(bytesRead.error());
  return EntryDigest{util::hexLower(hasher.finish()), static_cast<std::int64_t>(*bytesRead)};
}

Result<BundleResult> verifyZipReader(const util::ZipArchive& zip) { return verifyZipReader(zip, MemberIndex::of(zip)); }

Result<BundleResult> verifyZipReader(const util::ZipArchive& zip, const MemberIndex& members) {
  const std::map<std::string, std::size_t>& byName = members.byName;  // a later member replaces an earlier one
  const std::optional<std::size_t> manifestIndex = members.manifest;
  if (!manifestIndex) return fail("manifest.json missing from bundle");

  auto manifestBytes = zip.read(*manifestIndex, kMaxJsonMemberBytes);
  if (!manifestBytes) return wrap("parse manifest.json: ", manifestBytes.error());
  auto manifest = readManifestJSON(*manifestBytes);
  if (!manifest) return wrap("parse manifest.json: ", manifest.error());
  // Tested before any artifact is hashed; another schema gives an error, not a result with Pass
  // false.
  if (manifest->Schema != kManifestSchema) {
    return fail("unexpected manifest schema " + util::quote(manifest->Schema) + " (want " +
                util::quote(kManifestSchema) + ")");
  }

  BundleResult result;
  result.Manifest = std::move(*manifest);
  // Pass starts true and is only ever cleared from here on, so a single fault settles the outcome
  // whatever the later members give.
  result.Pass = true;
  std::set<std::string> listed;
  // Without a list, or with an empty one, nothing enters listed, and every member other than
  // manifest.json then counts as an extra.
  if (result.Manifest.Artifacts) {
    for (const ArtifactEntry& entry : *result.Manifest.Artifacts) {
      listed.insert(entry.Name);
      ArtifactCheck check;
      check.Name = entry.Name;
      check.ExpectedHash = entry.SHA256;
      check.ExpectedSize = entry.Size;
      // The table leaves out manifest.json, so a manifest that lists itself is told it is missing.
      // A name listed twice is hashed twice and gives two checks, while listed holds it once.
      auto found = byName.find(entry.Name);
      if (found == byName.end()) {
        check.Reason = "missing from zip";
        result.MissingFiles.push_back(entry.Name);
        result.Pass = false;
      } else if (auto digest = hashZipEntry(zip, found->second); !digest) {
        check.Reason = "read failed: " + digest.error().message;
        result.Pass = false;
      } else {
        check.ActualHash = digest->sha256Hex;
        check.ActualSize = digest->size;
        // This compares text, and the computed hash is lower-case hex, so upper-case digits in the
        // manifest are a mismatch. Size is compared only once the hashes agree: a member that
        // differs in both is reported as a hash mismatch alone.
        if (check.ActualHash != check.ExpectedHash) {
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
      result.Artifacts.push_back(std::move(check));
    }
  }
  // Directory members are in the table too, so an unlisted folder entry fails the bundle just as
  // an unlisted file does.
  for (const auto& [name, index] : byName) {
    if (!listed.contains(name)) {
      result.ExtraFiles.push_back(name);
      result.Pass = false;
    }
  }

  // Provenance only for a bundle that passed, so that a response.json shown
  // always had its digest confirmed by the manifest. Every failure is silent.
  if (result.Pass) {
    if (auto found = byName.find(std::string(kResponseName)); found != byName.end()) {
      if (auto bytes = zip.read(found->second, kMaxJsonMemberBytes)) {
        if (auto provenance = readProvenanceJSON(*bytes);
            provenance && (!provenance->UserAgent.empty() || provenance->TLSCert)) {
          sanitizeProvenance(*provenance);
          result.Provenance = std::move(*provenance);
        }
      }
    }
  }

  std::sort(result.ExtraFiles.begin(), result.ExtraFiles.end());
  std::sort(result.MissingFiles.begin(), result.MissingFiles.end());
  return result;
}

Result<BundleResult> VerifyBundleZip(const std::string& path) {
  auto zip = util::ZipArchive::openFile(path);
  if (!zip) return wrap("open zip: ", zip.error());
  return verifyZipReader(*zip);
}

Result<BundleResult> VerifyBundleZipBytes(std::string_view bytes) {
  auto zip = util::ZipArchive::openBytes(bytes);
  if (!zip) return wrap("open zip: ", zip.error());
  return verifyZipReader(*zip);
}

// Turns tabs into spaces, drops the other control characters (below 0x20, and 0x7F to 0x9F) and
// stops at the limit. Dropped characters use up none of the limit.
std::string cleanText(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    util::DecodedRune r = util::decodeRune(text, pos);
    pos += r.size;
    char32_t rune = r.rune;
    // Must come before the range test, which would otherwise drop the tab and join the words on
    // either side.
    if (rune == '\t') rune = ' ';
    if (rune < 0x20 || (rune >= 0x7F && rune <= 0x9F)) continue;
    // The length is tested before a whole rune is added, so no rune is cut in two: with limit 512
    // and 511 bytes held, a three-byte rune still goes in and the text ends at 514.
    if (out.size() >= limit) break;
    util::appendUtf8(out, rune);
  }
  return out;
}

void sanitizeProvenance(Provenance& provenance) {
  provenance.UserAgent = cleanText(provenance.UserAgent, kUserAgentLimit);
  if (provenance.TLSCert) {
    TLSCertInfo& cert = *provenance.TLSCert;
    cert.Subject = cleanText(cert.Subject, kCertNameLimit);
    cert.Issuer = cleanText(cert.Issuer, kCertNameLimit);
    cert.ValidFrom = cleanText(cert.ValidFrom, kCertDateLimit);
    cert.ValidTo = cleanText(cert.ValidTo, kCertDateLimit);
    cert.FingerprintSha256 = cleanText(cert.FingerprintSha256, kFingerprintLimit);
  }
}

}  // namespace morra::verify
