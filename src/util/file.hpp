#pragma once
#include <cstdint>
#include <string>

#include "util/error.hpp"

namespace morra::util {

// Reads a whole file. Errors read "open PATH: reason" or "read PATH: reason",
// with the operating system's reason in lower case.
Result<std::string> readFile(const std::string& path);
// The same, for a file that cannot be larger than maxBytes: a larger one (or a
// device or pipe that yields more) is the error "read PATH: file larger than
// N bytes", found before more than maxBytes bytes are held.
Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes);

// Whether path names a pipe or a socket: opening one waits for a writer, and
// its bytes cannot be read twice. False when path cannot be examined.
bool isPipeOrSocket(const std::string& path);

// The operating system's text for errno, starting in lower case.
std::string systemReason(int errnoValue);

}  // namespace morra::util
