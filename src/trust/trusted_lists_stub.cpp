// Stands in for the trusted-list reader until it lands: no lists, no pinned
// LOTL signers.
#include "trust/trusted_lists.hpp"

namespace morra::trust {

const std::vector<PinnedLotlSigner>& pinnedLotlSigners() {
  static const std::vector<PinnedLotlSigner> kNone;
  return kNone;
}

Result<TrustedLists> readTrustedLists(const std::string& dir, const std::vector<std::string>& extraLotlSigners) {
  (void)dir;
  (void)extraLotlSigners;
  return TrustedLists{};
}

}  // namespace morra::trust
