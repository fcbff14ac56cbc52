/*
 * Finds record offsets in a finished archive and patches its bytes in place. layoutOf walks the
 * central directory with the little-endian readers, and withGapAfter and bumpCentral work from its
 * offsets, so the archive must still be well-formed when they run.
 */
#include "support/zip_records.hpp"

namespace morra::testing {

std::uint32_t get32(const std::string& z, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8 |
                                    static_cast<unsigned char>(z[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(z[at + 3])) << 24);
}
std::uint16_t get16(const std::string& z, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8);
}
void put32(std::string& z, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

Layout layoutOf(const std::string& z) {
  Layout l;
  l.end = z.size() - 22;
  l.directory = get32(z, l.end + 16);
  for (std::size_t at = l.directory; at < l.end;) {
    l.central.push_back(at);
    l.local.push_back(get32(z, at + 42));
    // A central record is 46 fixed bytes plus name, extra field and comment: a 5-byte name alone
    // gives 51.
    at += 46 + get16(z, at + 28) + get16(z, at + 30) + get16(z, at + 32);
  }
  return l;
}

std::string withGapAfter(std::string z, std::size_t index, std::size_t count) {
  Layout l = layoutOf(z);
  const std::size_t at = index + 1 < l.local.size() ? l.local[index + 1] : l.directory;
  for (std::size_t c : l.central) {
    // Offsets are patched before the insert below, while the positions in l still match the text.
    if (get32(z, c + 42) >= at) put32(z, c + 42, get32(z, c + 42) + static_cast<std::uint32_t>(count));
  }
  put32(z, l.end + 16, static_cast<std::uint32_t>(l.directory + count));
  z.insert(at, count, '\0');
  return z;
}

std::function<void(std::string&)> bumpCentral(std::size_t index, std::size_t field, int delta, bool centralOnly) {
  return [=](std::string& z) {
    const Layout l = layoutOf(z);
    const std::size_t at = l.central[index] + field;
    put32(z, at, get32(z, at) + static_cast<std::uint32_t>(delta));
    if (centralOnly) return;
    // Local headers lack the two-byte creator field, so the same field sits 2 lower: the CRC-32 at
    // 16 is at 14 here.
    const std::size_t local = l.local[index] + field - 2;
    put32(z, local, get32(z, local) + static_cast<std::uint32_t>(delta));
  };
}

}  // namespace morra::testing
