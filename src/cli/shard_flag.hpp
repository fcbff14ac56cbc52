#pragma once
// The value of batch's --shard flag.
#include <string_view>

#include "batch/shard.hpp"
#include "util/error.hpp"

namespace morra::cli {

// "I/N" in decimal, 0 <= I < N. Error (ErrorKind::Usage): "--shard "TEXT":
// want I/N with 0 <= I < N".
Result<batch::Shard> parseShard(std::string_view text);

}  // namespace morra::cli
