// Base64 of RFC 4648, on its own test vectors, and as XML documents carry
// it: white space anywhere, strict alphabet and padding.
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace morra::util {
namespace {

TEST(Base64, RfcVectors) {
  // RFC 4648, section 10.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
}

TEST(DecodeBase64, ReadsWhatBase64WritesAndPassesOverWhiteSpace) {
  for (const std::string& bytes :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(decodeBase64(base64(bytes)), bytes);
  }
  EXPECT_EQ(decodeBase64(" Zm9v\n YmFy\r\n\t"), "foobar");
  EXPECT_EQ(decodeBase64("Zm8=\n"), "fo");
}

TEST(DecodeBase64, RefusesWhatIsNoBase64) {
  for (const char* text : {"Zm9", "Zm9v!", "Z===", "Zm=9", "Zm8=Zm8=", "=", "Zm8==="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeBase64(text), std::nullopt);
  }
}

}  // namespace
}  // namespace morra::util
