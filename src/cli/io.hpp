#pragma once
#include <ostream>

namespace morra::cli {

// Where a command writes: reports to out, help, usage and errors to err.
struct Io {
  std::ostream& out;
  std::ostream& err;
};

}  // namespace morra::cli
