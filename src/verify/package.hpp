#pragma once
// Evidence packages: one zip that carries bundle.zip with its two sidecars.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morra::verify {

struct ExtractedPackage {
  std::string bundle;                    // the bytes of bundle.zip
  std::optional<std::string> tsr;        // timestamp.tsr, when present
  std::optional<std::string> ots;        // bundle.zip.ots, when present
  std::vector<std::string> uncovered;    // other base names, archive order, directories excepted
  bool isPackage = false;                // a bundle.zip member was read
};

// Recognises an evidence package and takes it apart. Members are known by
// their base name in any folder; a later member replaces an earlier one of
// the same name; a member that cannot be read is skipped without a message.
ExtractedPackage ExtractPackage(std::string_view bytes);

// False when the file at path is certainly no package: it is no zip, or no
// member has the base name bundle.zip. Reads only the zip's directory.
bool mayBePackageFile(const std::string& path);

}  // namespace morra::verify
