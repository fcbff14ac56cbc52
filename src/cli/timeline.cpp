// Not built yet.
#include "cli/commands.hpp"

namespace morra::cli {

int cmdTimeline(std::span<const std::string>, Io io) {
  io.err << "error: timeline is not built yet\\n";
  return kExitError;
}

}  // namespace morra::cli
