// The manifest check of a bundle zip held in memory, and its report and JSON.
#include <cstdint>
#include <string_view>

#include "bundle/manifest.hpp"
#include "util/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = morra::verify::VerifyBundleZipBytes(bytes);
  if (result) {
    morra::verify::FormatHumanReport(*result);
    morra::util::JsonWriter json;
    morra::verify::writeJSON(json, *result);
  }
  return 0;
}
