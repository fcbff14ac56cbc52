// Commands that are not built yet.
#include "cli/commands.hpp"

namespace morra::cli {

// Returns kExitError rather than kExitFail, so a caller cannot mistake this for a failed
// verification; io.out stays empty.
int cmdListPinned(Io io) {
  io.err << "error: list-pinned is not built yet\n";
  return kExitError;
}
int cmdVerifyDossier(std::span<const std::string>, Io io) {
  io.err << "error: verify-dossier is not built yet\n";
  return kExitError;
}
int cmdTimeline(std::span<const std::string>, Io io) {
  io.err << "error: timeline is not built yet\n";
  return kExitError;
}

}  // namespace morra::cli
