#pragma once
// X.509 chain building to a given set of trust anchors, shared by the pinned
// roots and the user's trust anchor.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timestamp/certificate.hpp"
#include "util/error.hpp"

namespace morra::verify {

// The verification time of a chain check. The default is the current clock.
// fixedUnixSeconds replaces the clock (tests pass a time inside the
// certificates' validity so that they never start failing on their own).
// atTokenTime checks at the token's generation time instead (long-term
// evidence); only the time-stamp check knows that time, so it resolves the
// switch to fixedUnixSeconds before it calls the chain functions, which
// consult fixedUnixSeconds alone. atTokenTime wins over fixedUnixSeconds.
struct ChainTime {
  bool atTokenTime = false;
  std::optional<std::int64_t> fixedUnixSeconds;
};

// Verifies certs[0] by building a chain to one of anchors, offering the other
// certs as intermediates. Every anchor is a trust anchor, self-signed or not;
// nothing else is trusted (never the system store). Checked at time's
// fixedUnixSeconds, else at the current clock: signatures along the chain
// (MD5 and SHA-1 refused as too weak), validity periods, CA, path-length and
// name constraints, unhandled critical extensions. No host name is demanded.
// Once the chain is built, certs[0] must carry an extended key usage that
// lists id-kp-timeStamping, else the error is "certificate is not valid for
// time stamping"; the other certificates may carry any usage.
// Returns the chain's DER encodings from certs[0] to the anchor, or the chain
// builder's (OpenSSL's) message. certs must not be empty.
Result<std::vector<std::string>> verifyChain(const std::vector<Certificate>& anchors,
                                             const std::vector<Certificate>& certs, const ChainTime& time = {});

}  // namespace morra::verify
