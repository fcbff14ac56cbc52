#pragma once
// The trusted lists of --trusted-lists with the LOTL signers of
// --lotl-signer, read once for a command.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trust/trusted_lists.hpp"
#include "util/error.hpp"

namespace morra::cli {

// The usage error of the trusted-list flags taken together: "flag
// -require-qualified needs -trusted-lists", "flag -lotl-signer needs
// -trusted-lists"; none when they fit.
std::optional<std::string> trustedListFlagsMisuse(const std::string& dir, const std::vector<std::string>& lotlSigners,
                                                  bool requireQualified);

// The lists in dir (trust::readTrustedLists) with the given LOTL signers
// read first (trust::readLotlSignerFile); none when dir is empty. Errors:
// readLotlSignerFile's, and readTrustedLists's.
Result<std::shared_ptr<const trust::TrustedLists>> readTrustedListFlags(const std::string& dir,
                                                                        const std::vector<std::string>& lotlSigners);

}  // namespace morra::cli
