#include "batch/verdict.hpp"

#include "bundle/package_json.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace morra::batch {
namespace {

Verdict errorLine(const Input& input, std::string_view kind, const std::string& error, std::uint64_t bytes) {
  util::JsonWriter json;
  json.beginObject();
  json.key("path").string(input.path);
  json.key("kind").string(kind);
  json.key("pass").boolean(false);
  json.key("error").string(error);
  json.endObject();
  return Verdict{json.text() + "\n", false, true, bytes};
}

}  // namespace

std::string writtenPath(const Input& input) { return util::toValidUtf8(input.path); }

Verdict checkInput(const Input& input, const verify::EvidenceOptions& options) {
  switch (input.kind) {
    case InputKind::Unusable:
      return errorLine(input, "unreadable", input.error, 0);
    case InputKind::Sidecar:
      return errorLine(input, "sidecar",
                       "sidecar without its bundle: no " + input.path.substr(0, input.path.size() - 4), 0);
    case InputKind::Zip:
      break;
  }
  verify::EvidenceOptions withSidecars = options;
  withSidecars.tsrPath = input.tsrPath;
  withSidecars.otsPath = input.otsPath;
  verify::Evidence evidence = verify::verifyEvidenceFile(input.path, withSidecars);
  if (evidence.fault != verify::EvidenceFault::None) {
    if (!evidence.opened) return errorLine(input, "unreadable", evidence.error, 0);
    if (evidence.fault == verify::EvidenceFault::Ambiguous) {
      return errorLine(input, "ambiguous", evidence.error, evidence.fileBytes);
    }
    if (evidence.dossierIndex && !evidence.isPackage && evidence.fault == verify::EvidenceFault::Bundle) {
      return errorLine(input, "dossier", "a dossier, not a bundle or package: check it with verify-dossier",
                       evidence.fileBytes);
    }
    return errorLine(input, evidence.isPackage ? "package" : "bundle", evidence.error, evidence.fileBytes);
  }
  const bool pass = evidence.pass();
  util::JsonWriter json;
  json.beginObject();
  json.key("path").string(input.path);
  json.key("kind").string(evidence.isPackage ? "package" : "bundle");
  json.key("pass").boolean(pass);
  verify::writeResultMembers(json, evidence.bundle, evidence.tsr, evidence.ots);
  if (!evidence.uncovered.empty()) json.key("uncoveredFiles").stringsOrNull(evidence.uncovered);
  json.endObject();
  return Verdict{json.text() + "\n", pass, false, evidence.fileBytes};
}

}  // namespace morra::batch
