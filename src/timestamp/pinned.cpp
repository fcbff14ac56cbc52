/*
 * Holds the compiled-in roots and checks certificate chains against them. Embedded files are
 * parsed into certificates with display names; pinnedPoolFrom turns these into a list of trust
 * anchors and a table from digest to name. A chain check hands the list to the chain builder and
 * uses the table only afterwards, to put a name to the root that was reached.
 */
#include "timestamp/pinned.hpp"

#include "timestamp/dn_text.hpp"
#include "timestamp/pem.hpp"
#include "timestamp/x509_chain.hpp"
#include "util/sha256.hpp"

namespace morra::verify {

Result<std::vector<pinnedRoot>> loadPinnedRoots() { return loadPinnedRootsFrom(embeddedRootFiles()); }

Result<std::vector<pinnedRoot>> loadPinnedRootsFrom(std::span<const EmbeddedFile> files) {
  std::vector<pinnedRoot> roots;
  for (const EmbeddedFile& file : files) {
    if (!file.name.ends_with(".pem")) continue;
    std::vector<Certificate> certs = parsePEMCerts(file.contents);
    if (certs.empty()) return fail("pinned root " + std::string(file.name) + ": no PEM certificate found");
    // One file may hold several certificates, and each becomes a root of its own.
    for (Certificate& cert : certs) {
      std::string name = commonNameOf(cert.subject());
      if (name.empty()) name = firstOrganizationOf(cert.subject());
      // The name is taken from the subject before cert is moved from; it may still be empty when
      // the subject has neither a CN nor an organisation.
      roots.push_back(pinnedRoot{std::move(name), std::move(cert)});
    }
  }
  return roots;
}

std::vector<Certificate> parsePEMCerts(std::string_view pem) {
  std::vector<Certificate> certs;
  for (const PemBlock& block : decodePEMBlocks(pem)) {
    if (block.type != "CERTIFICATE") continue;
    if (auto cert = Certificate::parseDER(block.bytes)) certs.push_back(std::move(*cert));
  }
  return certs;
}

Result<PinnedPool> pinnedPool() {
  auto roots = loadPinnedRoots();
  if (!roots) return Unexpected(roots.error());
  return pinnedPoolFrom(*roots);
}

PinnedPool pinnedPoolFrom(const std::vector<pinnedRoot>& roots) {
  PinnedPool pool;
  for (const pinnedRoot& root : roots) {
    pool.Roots.push_back(root.Cert);
    // The key is the raw digest of the DER, the same form chainToPool computes for its lookup. A
    // root given twice is in Roots twice but has one entry here.
    pool.Fingerprints[util::sha256(root.Cert.der())] = root.Name;
  }
  return pool;
}

Result<std::string> chainToPinned(const std::vector<Certificate>& certs, const ChainTime& time) {
  // The embedded roots never change while the process runs, and every token
  // check asks for them: parsed on the first call (a function-local static,
  // initialised once whichever thread comes first) and only read after.
  static const Result<PinnedPool> pool = pinnedPool();
  // A failed load is kept as well, so each later call returns the same error without parsing
  // again.
  if (!pool) return Unexpected(pool.error());
  return chainToPool(certs, *pool, time);
}

Result<std::string> chainToPool(const std::vector<Certificate>& certs, const PinnedPool& pool,
                                const ChainTime& time) {
  auto chain = verifyChain(pool.Roots, certs, time);
  if (!chain) return Unexpected(chain.error());
  // OpenSSL builds one chain; its last certificate is the anchor it reached.
  if (!chain->empty()) {
    // The chain's entries are hashed directly, so they must be the DER bytes for the digest to
    // equal a key of the table.
    auto hit = pool.Fingerprints.find(util::sha256(chain->back()));
    if (hit != pool.Fingerprints.end()) return hit->second;
  }
  // The chain has already been verified at this point; only the name is unknown, so this is still
  // a success.
  return std::string("pinned");
}

Result<std::vector<std::string>> PinnedTSANames() {
  auto roots = loadPinnedRoots();
  if (!roots) return Unexpected(roots.error());
  std::vector<std::string> names;
  for (const pinnedRoot& root : *roots) names.push_back(root.Name);
  return names;
}

}  // namespace morra::verify
