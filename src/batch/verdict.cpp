/*
 * Turns one input into its output line and outcome. checkInput first settles the inputs that need
 * no archive opened, then runs verifyEvidenceFile, sorts its faults into error lines, and only
 * after that looks at the sidecars and the pass value. Error lines and verdict lines both write
 * their path through writePath, so a resumed run can match either kind in the same way.
 */
#include "batch/verdict.hpp"

#include "bundle/package_json.hpp"
#include "util/hex.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace morra::batch {
namespace {

// "path", and "pathBytes" when the path is not UTF-8: "path" then holds
// U+FFFD for the bytes it cannot show, and --resume matches on the bytes.
void writePath(util::JsonWriter& json, const std::string& path) {
  json.key("path").string(path);
  if (!util::isValidUtf8(path)) json.key("pathBytes").string(util::hexLower(path));
}

// The line says "pass": false, yet the outcome is Unreadable, so Totals counts it apart from the
// inputs that failed.
Verdict errorLine(const Input& input, std::string_view kind, const std::string& error, std::uint64_t bytes) {
  util::JsonWriter json;
  json.beginObject();
  writePath(json, input.path);
  json.key("kind").string(kind);
  json.key("pass").boolean(false);
  json.key("error").string(error);
  json.endObject();
  return Verdict{.line = json.text() + "\n", .outcome = LineOutcome::Unreadable, .bytes = bytes};
}

}  // namespace

// Why a sidecar of the input was not the token or proof checked: a package
// holds its own, and the check took that. Empty when every sidecar was.
std::string unusedSidecar(const Input& input, const verify::Evidence& evidence) {
  // A result that is absent counts as unused, just like one read from another path. The token is
  // tested first, so when both sidecars went unused only the .tsr is named.
  if (!input.tsrPath.empty() && (!evidence.tsr || evidence.tsr->TSRPath != input.tsrPath)) {
    return "sidecar " + input.tsrPath + ": the package holds its own timestamp.tsr";
  }
  if (!input.otsPath.empty() && (!evidence.ots || evidence.ots->OTSPath != input.otsPath)) {
    return "sidecar " + input.otsPath + ": the package holds its own bundle.zip.ots";
  }
  return {};
}

Verdict checkInput(const Input& input, const verify::EvidenceOptions& options) {
  switch (input.kind) {
    case InputKind::Unusable:
      return errorLine(input, "unreadable", input.error, 0);
    case InputKind::Sidecar:
      // Cutting four characters takes off the sidecar's ending: "a.zip.tsr" is reported as lacking
      // "a.zip".
      return errorLine(input, "sidecar",
                       "sidecar without its bundle: no " + input.path.substr(0, input.path.size() - 4), 0);
    case InputKind::Zip:
      break;
  }
  // Both paths are overwritten even when the input has none, so a sidecar path set in the shared
  // options never reaches an input.
  verify::EvidenceOptions withSidecars = options;
  withSidecars.tsrPath = input.tsrPath;
  withSidecars.otsPath = input.otsPath;
  verify::Evidence evidence = verify::verifyEvidenceFile(input.path, withSidecars);
  if (evidence.fault != verify::EvidenceFault::None) {
    // This comes before the fault's kind is looked at, because a file that was not opened counts 0
    // bytes; the faults below report fileBytes.
    if (!evidence.opened) return errorLine(input, "unreadable", evidence.error, 0);
    if (evidence.fault == verify::EvidenceFault::Ambiguous) {
      return errorLine(input, "ambiguous", evidence.error, evidence.fileBytes);
    }
    // Only a Bundle fault is reworded this way; a zip with a dossier index that failed for another
    // reason keeps its own error text.
    if (evidence.dossierIndex && !evidence.isPackage && evidence.fault == verify::EvidenceFault::Bundle) {
      return errorLine(input, "dossier", "a dossier, not a bundle or package: check it with verify-dossier",
                       evidence.fileBytes);
    }
    return errorLine(input, evidence.isPackage ? "package" : "bundle", evidence.error, evidence.fileBytes);
  }
  const std::string_view kind = evidence.isPackage ? "package" : "bundle";
  // The input's own sidecarError goes before unusedSidecar. Either one replaces the verdict, even
  // a passing one, with an error line.
  const std::string sidecarError = input.sidecarError.empty() ? unusedSidecar(input, evidence) : input.sidecarError;
  if (!sidecarError.empty()) return errorLine(input, kind, sidecarError, evidence.fileBytes);
  const bool pass = evidence.pass();
  util::JsonWriter json;
  json.beginObject();
  writePath(json, input.path);
  json.key("kind").string(kind);
  json.key("pass").boolean(pass);
  verify::writeEvidenceMembers(json, evidence.bundle, evidence.tsr, evidence.ots, evidence.uncovered);
  json.endObject();
  return Verdict{.line = json.text() + "\n",
                 .outcome = pass ? LineOutcome::Passed : LineOutcome::Failed,
                 .bytes = evidence.fileBytes};
}

}  // namespace morra::batch
