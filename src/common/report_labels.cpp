/*
 * Turns values into short report strings; each result owns its text, so it outlives the views
 * passed in.
 */
#include "common/report_labels.hpp"

namespace morra::verify {

std::string shortHash(std::string_view text) {
  if (text.size() <= 16) return std::string(text);
  // A 64-digit hash keeps 16 digits here; a text of exactly 16 bytes has already returned whole.
  return std::string(text.substr(0, 16)) + "…";
}

std::string passLabel(bool pass) { return pass ? "PASS" : "FAIL"; }

std::string boolTag(bool flag, std::string_view whenTrue, std::string_view whenFalse) {
  return std::string(flag ? whenTrue : whenFalse);
}

}  // namespace morra::verify
