#pragma once
// The real main-chain headers of tests/data/bitcoin (see its README), for
// the tests of the target rule, the pinned table and the header chain.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace morra::testing {

// An 80-byte header held in a string, as the header parser takes it.
std::span<const unsigned char, 80> headerSpan(const std::string& header);

// The bytes of hex digits; the test fails on anything else.
std::string fromHex(std::string_view hex);

// height -> raw header, from epoch-boundaries.tsv: the first and the last
// header of every epoch the file lists.
const std::map<std::uint64_t, std::string>& epochBoundaries();

}  // namespace morra::testing
