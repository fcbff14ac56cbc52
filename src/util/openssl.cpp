/*
 * Turns OpenSSL's error queue into one message; the oldest entry is taken first because the clear
 * discards the rest.
 */
#include "util/openssl.hpp"

namespace morra::util {

std::string drainOpenSSLErrors(const std::string& fallback) {
  unsigned long first = ERR_get_error();
  std::string text = fallback;
  if (first != 0) {
    char buffer[256];
    ERR_error_string_n(first, buffer, sizeof buffer);
    text = buffer;
  }
  ERR_clear_error();
  return text;
}

}  // namespace morra::util
