#pragma once
#include <cstddef>
#include <cstdint>

namespace morra::util {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Sorted, disjoint ranges of printable code points.
extern const CodePointRange kPrintableRanges[];
extern const std::size_t kPrintableRangeCount;

}  // namespace morra::util
