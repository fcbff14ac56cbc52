#pragma once
// The files of the roots folder, compiled into the program at build time.
#include <span>
#include <string_view>

namespace morra::verify {

struct EmbeddedFile {
  std::string_view name;      // file name inside the roots folder
  std::string_view contents;  // the file's bytes
};

// Every embedded root file, in ascending byte order of the names.
std::span<const EmbeddedFile> embeddedRootFiles();

}  // namespace morra::verify
