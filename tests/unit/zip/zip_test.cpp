// The archive: base names of member names.
#include <gtest/gtest.h>

#include <string>

#include "zip/zip.hpp"

namespace morra::util {
namespace {

struct TextCase {
  std::string input;
  std::string want;
};

TEST(Zip, BaseNameOfMemberNames) {
  const TextCase cases[] = {{"a/b/c.zip", "c.zip"}, {"c.zip", "c.zip"},     {"dir/", "dir"},
                            {"a//", "a"},           {"", "."},              {"/", "/"},
                            {"a\\b.zip", "b.zip"},  {"a/b\\c\\", "c"},       {"\\\\", "/"},
                            {"a\\/b", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(baseName(c.input), c.want);
  }
}

}  // namespace
}  // namespace morra::util
