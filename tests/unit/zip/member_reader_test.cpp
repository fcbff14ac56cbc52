// Members read as streams: a large deflated member across the two-thread
// path keeps its bytes and its faults (CRC-32, size).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/zip_records.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::util {
namespace {

using testing::bumpCentral;
using testing::buildZip;
using testing::kUncompressedField;
using testing::ZipEntry;

// A large deflated member goes through the two-thread path: the same bytes,
// and the same faults.
TEST(ZipStreaming, LargeMembersAcrossTheThreadPathKeepBytesAndFaults) {
  std::string big;
  for (std::uint64_t i = 0; big.size() < (5u << 20); ++i) big += "row " + std::to_string(i * 7919 % 100003) + ";";
  ZipEntry d{"d", big};
  d.deflate = true;
  ZipEntry s{"s", big};
  for (bool corruptCrc : {false, true}) {
    d.corruptCrc = s.corruptCrc = corruptCrc;
    const std::string z = buildZip({d, s});
    auto zip = ZipArchive::openBytes(z);
    ASSERT_TRUE(zip);
    for (std::size_t i = 0; i < 2; ++i) {
      std::string got;
      auto n = zip->stream(i, [&](std::string_view chunk) { got += chunk; });
      if (corruptCrc) {
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().message, "zip: CRC error");
      } else {
        ASSERT_TRUE(n) << n.error().message;
        EXPECT_EQ(*n, big.size());
        EXPECT_TRUE(got == big);
      }
    }
  }
  // Wrong uncompressed size on the large deflated member.
  d.corruptCrc = false;
  std::string z = buildZip({d});
  bumpCentral(0, kUncompressedField, -1)(z);
  auto zip = ZipArchive::openBytes(z);
  ASSERT_TRUE(zip);
  auto n = zip->stream(0, [](std::string_view) {});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "zip: member size does not match the central directory");
}

}  // namespace
}  // namespace morra::util
