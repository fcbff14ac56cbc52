// Base64 of RFC 4648, on its own test vectors.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/base64.hpp"

namespace morra::verify {
namespace {

TEST(Base64, RfcVectors) {
  // RFC 4648, section 10.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::base64(in), out) << in;
}

}  // namespace
}  // namespace morra::verify
