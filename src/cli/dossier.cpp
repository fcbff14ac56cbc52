// Not built yet.
#include "cli/commands.hpp"

namespace morra::cli {

int cmdVerifyDossier(std::span<const std::string>, Io io) {
  io.err << "error: verify-dossier is not built yet\\n";
  return kExitError;
}

}  // namespace morra::cli
