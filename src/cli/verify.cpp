#include <sstream>

#include "cli/btc_headers.hpp"
#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"
#include "util/sha256.hpp"
#include "util/zip.hpp"
#include "verify/anchor_demand.hpp"
#include "verify/package.hpp"

namespace morra::cli {
namespace {

constexpr const char* kHelpText =
    "morra-verify — offline verifier for Quillharbor Morra evidence bundles\n"
    "\n"
    "USAGE:\n"
    "  morra-verify verify [--json] [--tsr <file.tsr> [--tsa-root <root.pem>] [--require-pinned-tsa]] \\\n"
    "                      [--ots <file.ots> [--ots-require-bitcoin] [--btc-headers <file>] [--btc-block <h:root>]] "
    "<bundle.zip>\n"
    "  morra-verify version\n"
    "  morra-verify help\n"
    "\n"
    "  --btc-headers/--btc-block independently confirm the OTS Bitcoin anchor against your\n"
    "  own trusted block data (a merkle root per height) — fully offline, no trust in us.\n"
    "\n"
    "EXIT CODES:\n"
    "  0  PASS\n"
    "  1  FAIL (verification failed)\n"
    "  2  error (could not open/parse the bundle)\n";

constexpr const char* kVersionLine =
    "morra-verify 0.5.5 (M1 manifest + RFC-3161 + OpenTimestamps + pinned TSA roots + independent Bitcoin "
    "confirmation + bewijspakket.zip; 0.5.4 gates provenance on manifest pass; 0.5.5 adds `timeline` — verified "
    "change history across a monitor's captures with independently-recomputed diffs)\n";

constexpr const char* kVerifyUsageLine =
    "usage: morra-verify verify [--json] [--tsr <file.tsr> [--tsa-root <root.pem>] [--require-pinned-tsa]] "
    "[--ots <file.ots> [--ots-require-bitcoin] [--btc-headers <file>] [--btc-block <h:root>]] <bundle.zip>\n";

struct VerifyOptions {
  bool json = false;
  std::string tsr;
  std::string tsaRoot;
  bool requirePinnedTsa = false;
  std::string ots;
  bool otsRequireBitcoin = false;
  std::string btcHeaders;
  std::vector<std::string> btcBlocks;
};

int reportError(const Error& error, Io io) {
  io.err << "error: " << error.message << "\n";
  return kExitError;
}

verify::AnchorDemands demandsOf(const VerifyOptions& options) {
  return verify::AnchorDemands{.requirePinnedTsa = options.requirePinnedTsa,
                               .tsaRoot = !options.tsaRoot.empty(),
                               .otsRequireBitcoin = options.otsRequireBitcoin};
}

// The package branch: the bundle and its sidecars come from inside the
// package; a sidecar the package lacks is taken from --tsr or --ots, and
// --tsa-root applies to whichever token is used.
int verifyPackage(const verify::ExtractedPackage& package, const VerifyOptions& options, Io io) {
  auto bundle = verify::VerifyBundleZipBytes(package.bundle);
  if (!bundle) return reportError(bundle.error(), io);
  const verify::AnchorDemands demands = demandsOf(options);
  std::optional<verify::TSRResult> tsr;
  std::optional<std::string> token = package.tsr;
  std::string tokenName = "timestamp.tsr";
  if (!token && !options.tsr.empty()) {
    auto bytes = util::readFile(options.tsr, verify::kMaxTokenFileBytes);
    if (!bytes) return reportError(wrap("read tsr: ", bytes.error()).error(), io);
    token = std::move(*bytes);
    tokenName = options.tsr;
  }
  if (token) {
    std::string anchor;
    if (!options.tsaRoot.empty()) {
      auto bytes = util::readFile(options.tsaRoot, verify::kMaxAnchorFileBytes);
      if (!bytes) return reportError(wrap("read anchor: ", bytes.error()).error(), io);
      anchor = std::move(*bytes);
    }
    auto result = verify::verifyTSRCore(package.bundle, *token, anchor, options.tsaRoot, tokenName,
                                        options.requirePinnedTsa);
    if (!result) return reportError(result.error(), io);
    tsr = std::move(*result);
  } else if (demands.token()) {
    tsr = verify::missingTokenResult(demands, verify::EvidenceShape::Package, util::sha256Hex(package.bundle));
  }
  std::optional<verify::OTSResult> ots;
  std::optional<std::string> proof = package.ots;
  std::string proofName = "bundle.zip.ots";
  if (!proof && !options.ots.empty()) {
    auto bytes = util::readFile(options.ots, verify::kMaxProofFileBytes);
    if (!bytes) return reportError(wrap("read ots: ", bytes.error()).error(), io);
    proof = std::move(*bytes);
    proofName = options.ots;
  }
  if (proof) {
    auto blocks = parseBTCHeaders(options.btcHeaders, options.btcBlocks);
    if (!blocks) return reportError(blocks.error(), io);
    auto result = verify::VerifyOTSBytes(package.bundle, *proof, options.otsRequireBitcoin, proofName, *blocks);
    if (!result) return reportError(result.error(), io);
    ots = std::move(*result);
  } else if (demands.proof()) {
    ots = verify::missingProofResult(demands, verify::EvidenceShape::Package, util::sha256Hex(package.bundle));
  }
  return emitResults(options.json, *bundle, tsr, ots, package.uncovered, io);
}

}  // namespace

void usage(Io io) { io.err << kHelpText << "\n"; }

int dispatch(std::span<const std::string> args, Io io) {
  if (args.empty()) {
    usage(io);
    return kExitError;
  }
  const std::string& command = args[0];
  auto rest = args.subspan(1);
  if (command == "help" || command == "-h" || command == "--help") {
    usage(io);
    return kExitPass;
  }
  if (command == "version") {
    io.out << kVersionLine;
    return kExitPass;
  }
  if (command == "verify") return cmdVerify(rest, io);
  if (command == "list-pinned") return cmdListPinned(io);
  if (command == "verify-dossier") return cmdVerifyDossier(rest, io);
  if (command == "timeline") return cmdTimeline(rest, io);
  io.err << "unknown command: " << command << "\n\n";
  usage(io);
  return kExitError;
}

int cmdVerify(std::span<const std::string> args, Io io) {
  VerifyOptions options;
  FlagSet flags;
  flags.addSwitch("json", &options.json, "emit machine-readable JSON instead of human report");
  flags.addText("tsr", &options.tsr, "path to RFC-3161 .tsr sidecar (enables M2a)");
  flags.addText("tsa-root", &options.tsaRoot, "PEM/DER trust anchor for the TSA cert chain (optional)");
  flags.addSwitch("require-pinned-tsa", &options.requirePinnedTsa,
                  "fail unless the TSA chain reaches a root shipped with this binary (FreeTSA, etc.)");
  flags.addText("ots", &options.ots, "path to OpenTimestamps .ots sidecar (enables M2b)");
  flags.addSwitch("ots-require-bitcoin", &options.otsRequireBitcoin,
                  "fail unless the .ots has at least one bitcoin attestation");
  flags.addText("btc-headers", &options.btcHeaders,
                "file of trusted `height merkleroot` lines to independently confirm OTS bitcoin attestations");
  flags.addRepeatable("btc-block", &options.btcBlocks,
                      "height:merkleroot to confirm against the proof (repeatable; root in explorer or internal "
                      "byte order)");
  const std::string usageText = kVerifyUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  if (parsed.positional.size() != 1) {
    io.err << usageText;
    return kExitError;
  }
  const std::string& path = parsed.positional[0];

  // Only a zip with a bundle.zip member can be a package; looking first keeps
  // a large bare bundle from being read whole into memory. The zip's
  // directory is read once for both uses: a bundle of many members pays
  // for every read of it.
  auto zip = util::ZipArchive::openFile(path);
  if (zip && verify::mayBePackage(*zip)) {
    if (auto bytes = util::readFile(path)) {
      verify::ExtractedPackage package = verify::ExtractPackage(*bytes);
      if (package.isPackage) return verifyPackage(package, options, io);
    }
  }

  if (!zip) return reportError(wrap("open zip: ", zip.error()).error(), io);
  auto bundle = verify::verifyZipReader(*zip);
  if (!bundle) return reportError(bundle.error(), io);
  const verify::AnchorDemands demands = demandsOf(options);
  std::string bundleSha256;  // for a missing anchor's report only
  if ((options.tsr.empty() && demands.token()) || (options.ots.empty() && demands.proof())) {
    auto digest = util::sha256File(path);
    if (!digest) return reportError(wrap("read bundle: ", digest.error()).error(), io);
    bundleSha256 = util::hexLower(*digest);
  }
  std::optional<verify::TSRResult> tsr;
  if (!options.tsr.empty()) {
    auto result = verify::VerifyTSR(path, options.tsr, options.tsaRoot, options.requirePinnedTsa);
    if (!result) return reportError(result.error(), io);
    tsr = std::move(*result);
  } else if (demands.token()) {
    tsr = verify::missingTokenResult(demands, verify::EvidenceShape::Bundle, bundleSha256);
  }
  std::optional<verify::OTSResult> ots;
  if (!options.ots.empty()) {
    auto blocks = parseBTCHeaders(options.btcHeaders, options.btcBlocks);
    if (!blocks) return reportError(blocks.error(), io);
    auto result = verify::VerifyOTS(path, options.ots, options.otsRequireBitcoin, *blocks);
    if (!result) return reportError(result.error(), io);
    ots = std::move(*result);
  } else if (demands.proof()) {
    ots = verify::missingProofResult(demands, verify::EvidenceShape::Bundle, bundleSha256);
  }
  return emitResults(options.json, *bundle, tsr, ots, {}, io);
}

int emitResults(bool json, const verify::BundleResult& bundle, const std::optional<verify::TSRResult>& tsr,
                const std::optional<verify::OTSResult>& ots, const std::vector<std::string>& uncovered, Io io) {
  bool pass = bundle.Pass && (!tsr || tsr->Pass) && (!ots || ots->Pass);
  if (json) {
    util::JsonWriter writer;
    writer.beginObject();
    writer.key("manifest");
    verify::writeJSON(writer, bundle);
    if (tsr) {
      writer.key("rfc3161");
      verify::writeJSON(writer, *tsr);
    }
    if (ots) {
      writer.key("ots");
      verify::writeJSON(writer, *ots);
    }
    if (!uncovered.empty()) writer.key("uncoveredFiles").stringsOrNull(uncovered);
    writer.key("pass").boolean(pass);
    writer.endObject();
    io.out << writer.text() << "\n";
  } else {
    std::string report = verify::FormatHumanReport(bundle);
    if (tsr) report += verify::FormatHumanReport(*tsr);
    if (ots) report += verify::FormatHumanReport(*ots);
    if (!uncovered.empty()) {
      std::string names;
      for (const std::string& name : uncovered) {
        if (!names.empty()) names += ", ";
        names += util::displaySafe(name);
      }
      report += "\nlet op:     " + names + " valt/vallen BUITEN de cryptografische verificatie.\n";
      report += "            Ontleen feiten (URL, tijdstip, hashes) uitsluitend aan de uitvoer hierboven.\n";
    }
    io.out << report;
  }
  io.out.flush();
  return pass ? kExitPass : kExitFail;
}

}  // namespace morra::cli
