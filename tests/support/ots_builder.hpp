#pragma once
// Builds OpenTimestamps proofs byte by byte. A tree is the concatenation of
// the pieces below in file order, e.g. fork() + bitcoin(5) + op(kSha256) +
// pending("https://c") for a fork whose first branch is an attestation.
#include <cstdint>
#include <string>
#include <string_view>

namespace morra::testing::ots {

inline constexpr std::uint8_t kSha1 = 0x02;
inline constexpr std::uint8_t kRipemd160 = 0x03;
inline constexpr std::uint8_t kSha256 = 0x08;
inline constexpr std::uint8_t kKeccak256 = 0x67;
inline constexpr std::uint8_t kAppend = 0xf0;
inline constexpr std::uint8_t kPrepend = 0xf1;
inline constexpr std::uint8_t kReverse = 0xf2;
inline constexpr std::uint8_t kHexlify = 0xf3;

inline constexpr std::string_view kPendingTag{"\x83\xdf\xe3\x0d\x2e\xf9\x0c\x8e", 8};
inline constexpr std::string_view kBitcoinTag{"\x05\x88\x96\x0d\x73\xd7\x19\x01", 8};

// The 31 magic bytes.
std::string magic();
// magic, version, file-hash op and digest (of any length).
std::string header(std::string_view digest, std::uint8_t fileHashOp = kSha256, std::uint8_t version = 1);
// A whole proof for data: header with SHA-256 of data, then tree.
std::string proofFor(std::string_view data, std::string_view tree);

std::string varuint(std::uint64_t value);
std::string varbytes(std::string_view bytes);

std::string fork();                 // 0xff
std::string op(std::uint8_t code);  // an operation without argument
std::string append(std::string_view argument);
std::string prepend(std::string_view argument);

// Attestations with their 0x00 marker.
std::string attestation(std::string_view tag, std::string_view payload);
std::string bitcoin(std::uint64_t height);
std::string pending(std::string_view uri);
std::string unknown(std::string_view tag = "\x01\x02\x03\x04\x05\x06\x07\x08");

// count made-up bitcoin block headers (80 bytes each), each on the one
// before, the first on the block of parentDisplayHash (display order hex):
// nBits at the limit and no work done, for the checks that come before proof
// of work.
std::string headersOn(std::string_view parentDisplayHash, std::size_t count);

// s concatenated n times.
std::string repeat(std::string_view s, std::size_t n);

}  // namespace morra::testing::ots
