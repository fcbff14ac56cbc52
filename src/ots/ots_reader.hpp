#pragma once
// The OpenTimestamps proof reader: a bounds-checked cursor over the bytes of a
// detached timestamp file that evaluates the timestamp tree while it reads it.
//
// Grammar (the check reads the header with expect/readByte/readBytes):
//   proof       := magic[31] version(0x01) file-hash-op digest[20|32] timestamp
//   timestamp   := (0xff branch)* branch          -- the last branch has no marker
//   branch      := 0x00 attestation | op timestamp
//   op          := 0x02 sha1 | 0x03 ripemd160 | 0x08 sha256 | 0x67 keccak256
//                | 0xf0 append varbytes | 0xf1 prepend varbytes
//                | 0xf2 reverse | 0xf3 hexlify
//   attestation := tag[8] varbytes              -- the payload
//   varuint     := base 128, least significant group first, at most 10 bytes
//   varbytes    := varuint L (L <= 2^24), then L bytes
//
// No tree is built: each operation replaces the current message as it is
// read, and the attestations come out depth first in file order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ots/ots.hpp"
#include "util/error.hpp"

namespace morra::verify {

// "\0OpenTimestamps\0\0Proof\0" and eight fixed bytes.
inline constexpr std::string_view kOtsMagic{"\x00OpenTimestamps\x00\x00Proof\x00\xbf\x89\xe2\xe8\x84\xe8\x92\x94", 31};
inline constexpr std::uint8_t kOtsVersion = 0x01;
inline constexpr std::uint8_t kOpSha256 = 0x08;

// Longest varbytes the proof stream may announce (the format's own limit).
inline constexpr std::uint64_t kMaxVarbytesLength = std::uint64_t{1} << 24;
// A varuint carries 64 bits in at most 10 groups of 7.
inline constexpr int kMaxVaruintBytes = 10;

// Bounds against hostile proofs. The format sets no limit on nesting or on the
// length of a message, so a small proof could otherwise make the reader hold
// or hash gigabytes. Real proofs stay far below each bound: their messages
// are a few KiB at most, their forks nest a few levels deep, and they hold
// tens of attestations. Each bound ends the read with its own error.
//
// Forks open along the current path. The levels are kept on the heap, not on
// the call stack, and every open fork holds its message until its last branch
// is read.
inline constexpr std::size_t kMaxForkDepth = 1024;
// Bytes of all messages alive at once along the current path: those held by
// open forks, the current one and the one an operation is building. Room for
// a 16 MiB append followed by hexlify.
inline constexpr std::uint64_t kMaxLiveMessageBytes = std::uint64_t{64} << 20;
// Bytes that operations read and write in total (a hash reads its message,
// a copy writes the new one, an attestation reads its message to write it as
// hexadecimal). Repeating reverse or sha256 on a large message costs time
// without growing anything, and repeated hexlify doubles a short message;
// the budget caps the time a proof can take. It grows with the proof's own
// size (kProcessedBytesPerProofByte for each byte, above the floor
// kProcessedBytesFloor), so that a proof of a few hundred bytes cannot make
// the reader process tens of MiB, and never exceeds kMaxProcessedBytes. A
// real proof processes a few KiB: tens of operations on messages of tens of
// bytes; 64 per byte lets every one-byte operation of a proof read and write
// a 32-byte digest.
inline constexpr std::uint64_t kMaxProcessedBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kProcessedBytesFloor = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kProcessedBytesPerProofByte = 64;
// The budget of a proof of proofBytes bytes.
constexpr std::uint64_t processedBudget(std::uint64_t proofBytes) {
  const std::uint64_t room = (kMaxProcessedBytes - kProcessedBytesFloor) / kProcessedBytesPerProofByte;
  return proofBytes >= room ? kMaxProcessedBytes : kProcessedBytesFloor + proofBytes * kProcessedBytesPerProofByte;
}
// Attestations in one proof, and the text they keep (messages in hex and
// pending URIs): the list is part of the result and of every report.
inline constexpr std::size_t kMaxAttestations = 10000;
inline constexpr std::uint64_t kMaxAttestationTextBytes = std::uint64_t{64} << 20;

// "0x" and the byte as two lower-case hexadecimal digits.
std::string byteHex(std::uint8_t byte);

// The digest length of a hashing operation byte: 20 for sha1 (0x02) and
// ripemd160 (0x03), 32 for sha256 (0x08) and keccak256 (0x67); none otherwise.
std::optional<std::size_t> cryptoOpDigestLen(std::uint8_t op);

// The digest of data by "sha1" or "sha256" (any other name is sha256).
std::string runHash(std::string_view name, std::string_view data);

struct VaruintRead {
  std::uint64_t value = 0;
  std::size_t size = 0;  // bytes taken
};
// A varuint from the start of bytes. Errors: "varint truncated", "varint too
// long" for a value beyond 64 bits.
Result<VaruintRead> readVaruintFrom(std::string_view bytes);
// A length-prefixed byte string from the start of bytes; later bytes are
// ignored. Errors: "varint truncated", "varbytes truncated: need L, have N".
Result<std::string_view> readVarbytesFrom(std::string_view bytes);

// One reader per proof. It borrows the proof bytes, which must outlive it.
class otsParser {
 public:
  explicit otsParser(std::string_view proof) : proof_(proof) {}
  explicit otsParser(std::string&&) = delete;  // would dangle

  bool eof() const { return pos_ >= proof_.size(); }
  std::size_t remaining() const { return eof() ? 0 : proof_.size() - pos_; }

  // "unexpected EOF" at the end.
  Result<std::uint8_t> readByte();
  void unreadByte();
  // A view of the next n bytes; "unexpected EOF (want n, have left)" without
  // moving when fewer are left.
  Result<std::string_view> readBytes(std::size_t n);
  // Reads expected.size() bytes; "magic mismatch at byte I" at the first
  // difference.
  Result<void> expect(std::string_view expected);
  // "unexpected EOF", "varint too long" (more than 10 bytes, or a value
  // beyond 64 bits).
  Result<std::uint64_t> readVaruint();
  // "varbytes too long: L" before reading the body; readBytes' errors.
  Result<std::string_view> readVarbytes();

  // Reads the tree at the position with message as the root's message and
  // returns its attestations, or the first error met anywhere.
  Result<std::vector<Attestation>> parseTimestamp(std::string message);
  // The new message of operation op applied to message; reads the argument
  // of append and prepend.
  Result<std::string> applyOp(std::uint8_t op, const std::string& message);
  // One attestation on message; the position stands just behind its 0x00.
  Result<Attestation> parseAttestation(const std::string& message);

 private:
  // Reads an operation byte and applies it to the current message, which
  // opens the level below; the loop of parseTimestamp then reads that level.
  // When forkContinues, the current level has branches left and its message
  // is kept on the fork stack until they are read.
  Result<void> parseOpAndRecurse(bool forkContinues);
  Result<void> chargeProcessed(std::uint64_t bytes);

  std::string_view proof_;
  std::size_t pos_ = 0;

  // Evaluation state of parseTimestamp.
  std::string message_;             // the current level's message
  std::vector<std::string> forks_;  // messages of open forks, innermost last
  std::uint64_t forkBytes_ = 0;     // their total size
  std::uint64_t processed_ = 0;     // towards processedBudget(proof_.size())
  std::uint64_t attestationText_ = 0;
  std::vector<Attestation> attestations_;
};

}  // namespace morra::verify
