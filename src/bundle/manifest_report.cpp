// The bundle section of the human report and the "manifest" JSON member.
#include "bundle/manifest.hpp"
#include "common/report_labels.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

namespace morra::verify {

// Builds the text top to bottom in one string: capture details, a line per check, missing and
// extra members, then the verdict with its counts. Names, URLs, certificate fields and reasons go
// through displaySafe first, since they can carry text from the bundle.
std::string FormatHumanReport(const BundleResult& result) {
  using util::displaySafe;
  using util::padRight;
  const Manifest& manifest = result.Manifest;
  std::string out;
  out += "source:     " + displaySafe(manifest.SourceURL) + "\n";
  out += "captured:   " + displaySafe(manifest.CapturedAt) + "\n";
  if (result.Provenance) {
    const Provenance& provenance = *result.Provenance;
    // An empty user agent gets no line here, while writeJSON writes it as an empty string.
    if (!provenance.UserAgent.empty()) out += "user-agent: " + displaySafe(provenance.UserAgent) + "\n";
    if (provenance.TLSCert) {
      const TLSCertInfo& cert = *provenance.TLSCert;
      out += "tls-cert:   " + displaySafe(cert.Subject) + " (issuer " + displaySafe(cert.Issuer) + ")\n";
      out += "  fp-sha256 " + displaySafe(cert.FingerprintSha256) + "  chain@capture=" +
             (cert.ChainValidatedAtCapture ? "true" : "false") + "\n";
    }
  }
  // One check per manifest entry.
  out += "artifacts:  " + std::to_string(result.Artifacts.size()) + "\n\n";

  // Counts the checks alone. The missing and extra lines further down also show FAIL but leave
  // failed as it is, so three checks with one failure plus one extra file end as "2 pass, 1 fail,
  // 1 extra, 0 missing".
  std::size_t passed = 0, failed = 0;
  for (const ArtifactCheck& check : result.Artifacts) {
    (check.Pass ? passed : failed)++;
    // "OK" is padded to the four characters of "FAIL" so that the names line up. The hash shown is
    // the recomputed one, not the manifest's; hex() is empty when the member was missing or
    // unreadable.
    out += std::string("  [") + (check.Pass ? "OK  " : "FAIL") + "] " + padRight(displaySafe(check.Name), 18) + " " +
           shortHash(check.ActualHash.hex());
    if (!check.Reason.empty()) out += "  (" + displaySafe(check.Reason) + ")";
    out += "\n";
  }
  for (const std::string& name : result.MissingFiles) {
    out += "  [FAIL] " + padRight(displaySafe(name), 18) + " (missing from zip)\n";
  }
  for (const std::string& name : result.ExtraFiles) {
    out += "  [FAIL] " + padRight(displaySafe(name), 18) + " (extra file not in manifest)\n";
  }
  // The verdict is result.Pass as it was handed in, not worked out from these counts.
  out += "\nresult:     " + passLabel(result.Pass) + "  (" + std::to_string(passed) + " pass, " +
         std::to_string(failed) + " fail, " + std::to_string(result.ExtraFiles.size()) + " extra, " +
         std::to_string(result.MissingFiles.size()) + " missing)\n";
  return out;
}

// Writes one object, so json must stand where a value is expected, such as after key(). A missing
// provenance or certificate becomes null instead of being left out, which keeps the top-level keys
// the same for every result. Strings go in as stored, without displaySafe.
void writeJSON(util::JsonWriter& json, const BundleResult& result) {
  const Manifest& manifest = result.Manifest;
  json.beginObject();
  json.key("Manifest").beginObject();
  json.key("schema").string(manifest.Schema);
  json.key("sourceUrl").string(manifest.SourceURL);
  json.key("capturedAt").string(manifest.CapturedAt);
  json.key("artifacts");
  // Tests whether the list is present, not its length, since its entries have moved into the
  // checks. A manifest with an empty list gives [] here but null under the outer "Artifacts"
  // below; one without the key gives null in both.
  if (!manifest.Artifacts) {
    json.null();
  } else {
    json.beginArray();
    // The entries as listed, from the checks they moved into.
    for (const ArtifactCheck& entry : result.Artifacts) {
      json.beginObject();
      json.key("name").string(entry.Name);
      json.key("sha256").string(entry.ExpectedHash);
      json.key("size").integer(entry.ExpectedSize);
      json.endObject();
    }
    json.endArray();
  }
  json.endObject();

  json.key("Artifacts");
  if (result.Artifacts.empty()) {
    json.null();
  } else {
    json.beginArray();
    for (const ArtifactCheck& check : result.Artifacts) {
      json.beginObject();
      json.key("Name").string(check.Name);
      json.key("ExpectedHash").string(check.ExpectedHash);
      json.key("ActualHash").string(check.ActualHash.hex());
      json.key("ExpectedSize").integer(check.ExpectedSize);
      json.key("ActualSize").integer(check.ActualSize);
      json.key("Pass").boolean(check.Pass);
      json.key("Reason").string(check.Reason);
      json.endObject();
    }
    json.endArray();
  }
  json.key("ExtraFiles").stringsOrNull(result.ExtraFiles);
  json.key("MissingFiles").stringsOrNull(result.MissingFiles);

  json.key("Provenance");
  if (!result.Provenance) {
    json.null();
  } else {
    const Provenance& provenance = *result.Provenance;
    json.beginObject();
    json.key("userAgent").string(provenance.UserAgent);
    json.key("tlsCertificate");
    if (!provenance.TLSCert) {
      json.null();
    } else {
      const TLSCertInfo& cert = *provenance.TLSCert;
      json.beginObject();
      json.key("subject").string(cert.Subject);
      json.key("issuer").string(cert.Issuer);
      json.key("validFrom").string(cert.ValidFrom);
      json.key("validTo").string(cert.ValidTo);
      json.key("fingerprintSha256").string(cert.FingerprintSha256);
      json.key("chainValidatedAtCapture").boolean(cert.ChainValidatedAtCapture);
      json.endObject();
    }
    json.endObject();
  }
  json.key("Pass").boolean(result.Pass);
  json.endObject();
}

}  // namespace morra::verify
