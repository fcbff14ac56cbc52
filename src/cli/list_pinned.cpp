// The list-pinned command: the names of the time-stamp-authority roots, the
// range of the Bitcoin checkpoints and the signers of the EU list of trusted
// lists compiled into this binary.
#include "cli/commands.hpp"
#include "ots/btc_checkpoints.hpp"
#include "timestamp/pinned.hpp"
#include "trust/trusted_lists.hpp"
#include "util/sha256.hpp"
#include "util/quote.hpp"

namespace morra::cli {

int cmdListPinned(Io io) {
  auto names = verify::PinnedTSANames();
  if (!names) {
    io.err << "error: " << names.error().message << "\n";
    return kExitError;
  }
  std::string text = "pinned TSA roots shipped with this binary:\n";
  for (const std::string& name : *names) text += "  - " + util::displaySafe(name) + "\n";
  const auto epochs = verify::pinnedEpochs();
  text += "pinned bitcoin checkpoints: " + std::to_string(epochs.size()) + ", heights " +
          std::to_string(epochs.front().lastHeight) + " to " + std::to_string(epochs.back().lastHeight) + ", last " +
          epochs.back().lastHash + "\n";
  text += "pinned signers of the EU list of trusted lists:\n";
  for (const trust::PinnedLotlSigner& signer : trust::pinnedLotlSigners())
    text += "  - " + util::displaySafe(signer.name) + "\n    SHA-256 " + util::sha256Hex(signer.der) + "\n";
  io.out << text;
  return kExitPass;
}

}  // namespace morra::cli
