/*
 * Does 256-bit arithmetic on eight 32-bit limbs and uses it to turn Bitcoin's compact nBits into
 * full targets and back. The arithmetic changes its object in place and returns it, so calls can
 * be chained. The retarget decodes the old nBits, scales the target by the clamped timespan, caps
 * it at the limit and encodes it again. Encoding keeps at most the three leading bytes, so a
 * target with more significant digits comes back smaller from a round trip.
 */
#include "ots/btc_target.hpp"

#include <bit>

#include "util/hex.hpp"

namespace morra::verify {

// ---------------------------------------------------------------- 256 bits

Uint256 Uint256::fromLittleEndian(std::span<const unsigned char, 32> bytes) {
  Uint256 value;
  for (std::size_t i = 0; i < 8; ++i) {
    value.limb[i] = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                    std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
  }
  return value;
}

bool Uint256::isZero() const {
  for (std::uint32_t l : limb) {
    if (l != 0) return false;
  }
  return true;
}

unsigned Uint256::bitLength() const {
  for (int i = 7; i >= 0; --i) {
    if (limb[i] != 0) return unsigned(32 * i) + unsigned(std::bit_width(limb[i]));
  }
  return 0;
}

Uint256& Uint256::multiply(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& l : limb) {
    std::uint64_t product = std::uint64_t(l) * factor + carry;
    l = std::uint32_t(product);
    carry = product >> 32;
  }
  return *this;
}

Uint256& Uint256::divide(std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  // Long division from the top limb down: the remainder stays below the divisor, so each quotient
  // fits 32 bits. The last remainder is dropped.
  for (int i = 7; i >= 0; --i) {
    std::uint64_t part = remainder << 32 | limb[i];
    limb[i] = std::uint32_t(part / divisor);
    remainder = part % divisor;
  }
  return *this;
}

Uint256& Uint256::shiftRight(unsigned bits) {
  Uint256 out;
  const unsigned words = bits / 32, rest = bits % 32;
  // A shift of 256 or more leaves zero, since the loop then never runs.
  for (unsigned i = 0; i + words < 8; ++i) {
    std::uint64_t part = limb[i + words] >> rest;
    if (rest != 0 && i + words + 1 < 8) part |= std::uint64_t(limb[i + words + 1]) << (32 - rest);
    out.limb[i] = std::uint32_t(part);
  }
  return *this = out;
}

Uint256& Uint256::shiftLeft(unsigned bits) {
  Uint256 out;
  const unsigned words = bits / 32, rest = bits % 32;
  for (unsigned i = words; i < 8; ++i) {
    std::uint64_t part = std::uint64_t(limb[i - words]) << rest;
    // With rest at 0 this shift would be by 32, which is undefined for a 32-bit value.
    if (rest != 0 && i > words) part |= limb[i - words - 1] >> (32 - rest);
    out.limb[i] = std::uint32_t(part);
  }
  return *this = out;
}

std::string Uint256::hex() const {
  std::string bytes;
  for (int i = 7; i >= 0; --i) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((limb[i] >> shift) & 0xff);
  }
  return util::hexLower(bytes);
}

std::strong_ordering operator<=>(const Uint256& a, const Uint256& b) {
  for (int i = 7; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] <=> b.limb[i];
  }
  return std::strong_ordering::equal;
}

// ---------------------------------------------------------- compact nBits

CompactTarget decodeCompact(std::uint32_t bits) {
  CompactTarget out;
  // The top byte is the length in bytes: 0x1d00ffff gives size 29 and word 0xffff, which moves up
  // by 8 * 26 = 208 bits.
  const unsigned size = bits >> 24;
  std::uint32_t word = bits & 0x007fffff;
  if (size <= 3) {
    word >>= 8 * (3 - size);
    out.target.limb[0] = word;
  } else {
    out.target.limb[0] = word;
    // Past 256 bits the value is meaningless; overflow says so below.
    if (size - 3 < 32) out.target.shiftLeft(8 * (size - 3));
    else out.target = Uint256{};
  }
  out.negative = word != 0 && (bits & 0x00800000) != 0;
  // A one-byte word still fits 256 bits at size 34, a two-byte word at 33 and a three-byte word at
  // 32.
  out.overflow = word != 0 && (size > 34 || (word > 0xff && size > 33) || (word > 0xffff && size > 32));
  return out;
}

std::uint32_t encodeCompact(const Uint256& target) {
  unsigned size = (target.bitLength() + 7) / 8;
  std::uint32_t compact = 0;
  if (size <= 3) {
    compact = target.limb[0] << (8 * (3 - size));
  } else {
    Uint256 shifted = target;
    shifted.shiftRight(8 * (size - 3));
    compact = shifted.limb[0];
  }
  // The mantissa's top bit is the sign: move a set one out into the size.
  if (compact & 0x00800000) {
    // The target of 0x1d00ffff has 224 bits, so size is 28 and compact 0x00ffff00; this makes it
    // 0x0000ffff with size 29.
    compact >>= 8;
    ++size;
  }
  return compact | std::uint32_t(size) << 24;
}

const Uint256& powLimit() {
  static const Uint256 limit = decodeCompact(kPowLimitBits).target;
  return limit;
}

std::uint32_t nextEpochBits(std::uint32_t bits, std::int64_t firstTime, std::int64_t lastTime) {
  constexpr std::int64_t kTargetTimespan = 14 * 24 * 60 * 60;
  std::int64_t timespan = lastTime - firstTime;
  // Also catches a negative timespan, when the last block's time lies before the first's; the cast
  // to unsigned below would wrap it.
  if (timespan < kTargetTimespan / 4) timespan = kTargetTimespan / 4;
  if (timespan > kTargetTimespan * 4) timespan = kTargetTimespan * 4;
  Uint256 target = decodeCompact(bits).target;
  // A target of at most the limit (2^224) times at most 2^23 stays in 256 bits.
  target.multiply(std::uint32_t(timespan)).divide(std::uint32_t(kTargetTimespan));
  if (target > powLimit()) target = powLimit();
  return encodeCompact(target);
}

std::string hexOfBits(std::uint32_t bits) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += digits[(bits >> shift) & 0xf];
  return out;
}

}  // namespace morra::verify
