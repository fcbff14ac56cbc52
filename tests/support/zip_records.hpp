#pragma once
// Finds and changes the records of an archive that buildZip wrote (no
// comment, no zip64), for tests that break one field at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morra::testing {

std::uint32_t get32(const std::string& z, std::size_t at);
std::uint16_t get16(const std::string& z, std::size_t at);
void put32(std::string& z, std::size_t at, std::uint32_t v);

// Where the records of a zip built by buildZip lie (no comment, no zip64).
struct Layout {
  std::size_t end = 0;                 // end record
  std::size_t directory = 0;           // central directory
  std::vector<std::size_t> central;    // one record per member
  std::vector<std::size_t> local;      // one header per member
};

Layout layoutOf(const std::string& z);

// Inserts `count` unused bytes right after member `index`'s data, moving
// every later record.
std::string withGapAfter(std::string z, std::size_t index, std::size_t count);

// Adds `delta` to the 32-bit field at `field` of member `index`'s central
// record, and to the same field of its local header unless centralOnly.
std::function<void(std::string&)> bumpCentral(std::size_t index, std::size_t field, int delta,
                                              bool centralOnly = false);
// Offsets of the fields bumpCentral changes, in the central record.
constexpr std::size_t kCompressedField = 20, kUncompressedField = 24, kCrcField = 16;

}  // namespace morra::testing
