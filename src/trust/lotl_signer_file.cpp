// A LOTL signing certificate the user gives (--lotl-signer): the next one the
// Official Journal announces, before a release pins it.
#include "timestamp/certificate.hpp"
#include "timestamp/pem.hpp"
#include "trust/trusted_lists.hpp"
#include "util/file.hpp"

namespace morra::trust {

Result<std::string> readLotlSignerFile(const std::string& path) {
  const std::string prefix = "lotl-signer " + path + ": ";
  Result<std::string> bytes = util::readFile(path, kMaxLotlSignerFileBytes);
  if (!bytes) return wrap(prefix, bytes.error());
  for (const verify::PemBlock& block : verify::decodePEMBlocks(*bytes))
    if (block.type == "CERTIFICATE" && verify::Certificate::parseDER(block.bytes)) return block.bytes;
  if (verify::Certificate::parseDER(*bytes)) return std::move(*bytes);
  return fail(prefix + "no certificate (PEM or DER)");
}

}  // namespace morra::trust
