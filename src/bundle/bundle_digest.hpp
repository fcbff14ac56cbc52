#pragma once
// The whole-file SHA-256 of a bundle, which the token and the proof are
// checked on: taken in one pass over the bundle's bytes, through the
// descriptor the member checks read, on a second thread while they run.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/file.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

// The bytes a bundle's digest is taken over: the evidence file, a member of
// the package that holds it (streamed through the zip reader, which checks
// its CRC-32 in the same pass), or bytes in memory.
struct BundlePlace {
  std::shared_ptr<const util::File> file;  // the whole evidence file
  std::optional<util::FileSpan> range;     // a range of a file
  const util::ZipArchive* package = nullptr;
  std::size_t member = 0;
  std::string_view bytes;
};

// A span with the CRC-32 its bytes must have, and whether a check has read
// it whole yet.
struct CheckedSpan {
  const util::FileSpan* span = nullptr;
  bool read = false;
  std::optional<std::string> fault;  // the CRC-32 or read error of that reading
};

// Starts the 32-byte digest of the bytes at place: on a second thread for a
// large bundle, else deferred to get(). place (and whole) must outlive the
// task. A package's stored bundle.zip is digested in the one reading of the
// span the package lies in (whole, when given): that reading checks the
// span's CRC-32 too and records its fault in whole. Errors read "read PATH:
// reason", or are the zip reader's for a member ("zip: CRC error" for a
// stored bundle.zip that fails its own).
std::future<Result<std::string>> startBundleDigest(const BundlePlace& place, CheckedSpan* whole);

}  // namespace morra::verify
