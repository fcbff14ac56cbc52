#include "cli/trusted_list_flags.hpp"

#include "common/input_bounds.hpp"
#include "timestamp/certificate.hpp"
#include "timestamp/pem.hpp"
#include "util/file.hpp"

namespace morra::cli {

std::optional<std::string> trustedListFlagsMisuse(const std::string& dir, const std::vector<std::string>& lotlSigners,
                                                  bool requireQualified) {
  if (!dir.empty()) return std::nullopt;
  if (requireQualified) return "flag -require-qualified needs -trusted-lists";
  if (!lotlSigners.empty()) return "flag -lotl-signer needs -trusted-lists";
  return std::nullopt;
}

Result<std::string> readLotlSigner(const std::string& path) {
  // A certificate file is bounded as a trust anchor file is.
  auto bytes = util::readFile(path, verify::kMaxAnchorBytes);
  if (!bytes) return wrap("read lotl-signer: ", bytes.error());
  for (const verify::PemBlock& block : verify::decodePEMBlocks(*bytes)) {
    if (block.type != "CERTIFICATE" || block.hasHeaders) continue;
    if (auto cert = verify::Certificate::parseDER(block.bytes)) return cert->der();
  }
  if (auto cert = verify::Certificate::parseDER(*bytes)) return cert->der();
  return fail("lotl-signer " + path + ": neither a PEM nor a DER certificate");
}

Result<std::shared_ptr<const trust::TrustedLists>> readTrustedListFlags(const std::string& dir,
                                                                        const std::vector<std::string>& lotlSigners) {
  if (dir.empty()) return std::shared_ptr<const trust::TrustedLists>();
  std::vector<std::string> signers;
  for (const std::string& path : lotlSigners) {
    auto der = readLotlSigner(path);
    if (!der) return Unexpected(der.error());
    signers.push_back(std::move(*der));
  }
  auto lists = trust::readTrustedLists(dir, signers);
  if (!lists) return Unexpected(lists.error());
  return std::shared_ptr<const trust::TrustedLists>(std::make_shared<const trust::TrustedLists>(std::move(*lists)));
}

}  // namespace morra::cli
