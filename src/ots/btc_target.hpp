#pragma once
// Bitcoin's proof-of-work targets: 256-bit numbers, their compact form
// (nBits) as Bitcoin Core reads and writes it, and the retarget rule that
// sets the nBits of each difficulty epoch from the one before.
#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>

namespace morra::verify {

inline constexpr std::uint64_t kBlocksPerEpoch = 2016;
inline constexpr std::uint32_t kPowLimitBits = 0x1d00ffff;

// An unsigned 256-bit number, 32-bit limbs, least significant first.
struct Uint256 {
  std::array<std::uint32_t, 8> limb{};

  static Uint256 fromLittleEndian(std::span<const unsigned char, 32> bytes);
  bool isZero() const;
  unsigned bitLength() const;
  Uint256& multiply(std::uint32_t factor);  // modulo 2^256
  Uint256& divide(std::uint32_t divisor);   // divisor > 0
  Uint256& shiftRight(unsigned bits);
  Uint256& shiftLeft(unsigned bits);
  std::string hex() const;  // 64 lower-case digits, most significant first
  friend bool operator==(const Uint256&, const Uint256&) = default;
  friend std::strong_ordering operator<=>(const Uint256& a, const Uint256& b);
};

// nBits decoded as Bitcoin Core's arith_uint256::SetCompact does.
struct CompactTarget {
  Uint256 target;
  bool negative = false;
  bool overflow = false;
};
CompactTarget decodeCompact(std::uint32_t bits);
// The compact form of a target (arith_uint256::GetCompact, non-negative).
std::uint32_t encodeCompact(const Uint256& target);
// The target of kPowLimitBits.
const Uint256& powLimit();
// The nBits of the epoch after one with these nBits whose first and last
// block have these times: the timespan clamped to a quarter and four times
// two weeks, the target scaled by it, capped at the limit, in compact form.
std::uint32_t nextEpochBits(std::uint32_t bits, std::int64_t firstTime, std::int64_t lastTime);
// nBits as messages write them: "0x" and eight lower-case hex digits.
std::string hexOfBits(std::uint32_t bits);

}  // namespace morra::verify
