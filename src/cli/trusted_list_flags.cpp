/*
 * Checks the trusted-list flags against each other and loads the lists they name. An empty folder
 * means the feature is off, which is a valid outcome in both functions.
 */
#include "cli/trusted_list_flags.hpp"

#include "trust/trusted_lists.hpp"

namespace morra::cli {

std::optional<std::string> trustedListFlagsMisuse(const std::string& dir, const std::vector<std::string>& lotlSigners,
                                                  bool requireQualified) {
  // With a folder given, either of the other flags is allowed, so nothing is left to check.
  if (!dir.empty()) return std::nullopt;
  if (requireQualified) return "flag -require-qualified needs -trusted-lists";
  if (!lotlSigners.empty()) return "flag -lotl-signer needs -trusted-lists";
  return std::nullopt;
}

Result<std::shared_ptr<const trust::TrustedLists>> readTrustedListFlags(const std::string& dir,
                                                                        const std::vector<std::string>& lotlSigners) {
  // Success with a null pointer, not an error: callers must test the pointer as well as the
  // result.
  if (dir.empty()) return std::shared_ptr<const trust::TrustedLists>();
  std::vector<std::string> signers;
  for (const std::string& path : lotlSigners) {
    auto der = trust::readLotlSignerFile(path);
    if (!der) return Unexpected(der.error());
    signers.push_back(std::move(*der));
  }
  auto lists = trust::readTrustedLists(dir, signers);
  if (!lists) return Unexpected(lists.error());
  return std::shared_ptr<const trust::TrustedLists>(std::make_shared<const trust::TrustedLists>(std::move(*lists)));
}

}  // namespace morra::cli
