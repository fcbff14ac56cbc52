#pragma once
#include <string>

#include "util/error.hpp"

namespace morra::util {

// Reads a whole file. Errors read "open PATH: reason" or "read PATH: reason",
// with the operating system's reason in lower case.
Result<std::string> readFile(const std::string& path);

// The operating system's text for errno, starting in lower case.
std::string systemReason(int errnoValue);

}  // namespace morra::util
