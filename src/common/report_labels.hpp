#pragma once
// Small labels shared by the report sections of every check.
#include <string>
#include <string_view>

namespace morra::verify {

// The first 16 bytes and "…" for longer texts; shorter texts unchanged.
std::string shortHash(std::string_view text);
// "PASS" or "FAIL".
std::string passLabel(bool pass);
std::string boolTag(bool flag, std::string_view whenTrue, std::string_view whenFalse);

}  // namespace morra::verify
