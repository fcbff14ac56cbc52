#pragma once
// The time-stamp-authority roots compiled into the program (the files of
// src/timestamp/roots), and the chain check of a token's certificates against
// them. chainToPinned parses the embedded files once per process; the other
// calls load them afresh.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "timestamp/certificate.hpp"
#include "timestamp/embedded_roots.hpp"
#include "timestamp/x509_chain.hpp"
#include "util/error.hpp"

namespace morra::verify {

struct pinnedRoot {
  std::string Name;  // subject CN, else the first O, else empty
  Certificate Cert;
};

// The roots pool and, keyed by the SHA-256 of a root's DER, its name (of two
// roots with the same digest the later name stays).
struct PinnedPool {
  std::vector<Certificate> Roots;
  std::map<std::string, std::string> Fingerprints;
};

// The embedded roots in load order. Fails as a whole, with "pinned root %s:
// no PEM certificate found" for a .pem file without a usable certificate.
Result<std::vector<pinnedRoot>> loadPinnedRoots();
// The same over a given list of files, in their order: names not ending in
// ".pem" are skipped.
Result<std::vector<pinnedRoot>> loadPinnedRootsFrom(std::span<const EmbeddedFile> files);

// The certificates of the "CERTIFICATE" blocks of a PEM text, in order; other
// blocks and blocks that do not parse are skipped. Never fails.
std::vector<Certificate> parsePEMCerts(std::string_view pem);

Result<PinnedPool> pinnedPool();
PinnedPool pinnedPoolFrom(const std::vector<pinnedRoot>& roots);

// Builds a chain from certs[0] (the authority's certificate; the others are
// offered as intermediates) to a pinned root at time (by default the current
// clock; see ChainTime), and returns that root's name ("pinned" should no
// found root be in the table). The error is the chain builder's message
// (verifyChain's, "certificate is not valid for time stamping" included), or
// that of loading the roots. certs must not be empty.
Result<std::string> chainToPinned(const std::vector<Certificate>& certs, const ChainTime& time = {});
Result<std::string> chainToPool(const std::vector<Certificate>& certs, const PinnedPool& pool,
                                const ChainTime& time = {});

// The name of every pinned root in load order, duplicates kept.
Result<std::vector<std::string>> PinnedTSANames();

}  // namespace morra::verify
