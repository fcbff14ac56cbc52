// Taking a package apart, and reading one member out of its bundle.
#include <cstdint>
#include <string_view>

#include "bundle/bundlefile.hpp"
#include "bundle/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  morra::verify::ExtractedPackage package = morra::verify::ExtractPackage(bytes);
  morra::verify::ExtractBundleFile(package.isPackage ? package.bundle : bytes, "text.txt");
  return 0;
}
