// Not built yet.
#include "cli/commands.hpp"

namespace morra::cli {

int cmdListPinned(Io io) {
  io.err << "error: list-pinned is not built yet\\n";
  return kExitError;
}

}  // namespace morra::cli
