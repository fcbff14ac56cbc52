// The dossier reading stage on a zip, and the index decoder on the same bytes.
#include <cstdint>
#include <string_view>

#include "dossier/index.hpp"
#include "dossier/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Small bounds keep each run fast; the bounds' logic is the same.
  morra::verify::DossierReadLimits limits{1u << 20, 4u << 20};
  auto contents = morra::verify::readDossier(bytes, limits);
  (void)morra::verify::decodeDossierIndex(bytes);
  (void)contents;
  return 0;
}
