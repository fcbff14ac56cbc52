/*
 * Evaluates an OpenTimestamps proof while reading it. parseTimestamp runs the loop: it takes a
 * marker byte, sends operations through parseOpAndRecurse to applyOp, which computes the next
 * message, and sends attestations to parseAttestation, which records the message reached. All
 * reads share one position in the borrowed proof bytes. The first error ends the read and travels
 * up as a Result. Counters of live and processed bytes are checked before a new message is built,
 * so a refused operation costs no allocation.
 */
#include "ots/ots_reader.hpp"

#include <cstdio>

#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

constexpr std::uint8_t kOpSha1 = 0x02;
constexpr std::uint8_t kOpRipemd160 = 0x03;
constexpr std::uint8_t kOpKeccak256 = 0x67;
constexpr std::uint8_t kOpAppend = 0xf0;
constexpr std::uint8_t kOpPrepend = 0xf1;
constexpr std::uint8_t kOpReverse = 0xf2;
constexpr std::uint8_t kOpHexlify = 0xf3;

// Neither marker is an operation code, so one byte tells a marker from an operation.
constexpr std::uint8_t kMarkerAttestation = 0x00;
constexpr std::uint8_t kMarkerFork = 0xff;

constexpr std::size_t kTagLength = 8;
constexpr std::string_view kTagPending{"\x83\xdf\xe3\x0d\x2e\xf9\x0c\x8e", kTagLength};
constexpr std::string_view kTagBitcoin{"\x05\x88\x96\x0d\x73\xd7\x19\x01", kTagLength};

// The texts of the bounds' errors.
std::string forkDepthError() { return "forks nest deeper than " + std::to_string(kMaxForkDepth) + " levels"; }
std::string liveMessageError() {
  return "messages along one path exceed " + std::to_string(kMaxLiveMessageBytes) + " bytes";
}
std::string processedError(std::uint64_t budget) {
  return "operations process more than " + std::to_string(budget) + " bytes";
}
std::string attestationCountError() { return "more than " + std::to_string(kMaxAttestations) + " attestations"; }
std::string attestationTextError() {
  return "attestation texts exceed " + std::to_string(kMaxAttestationTextBytes) + " bytes";
}

// Whether the group of byte b, the index-th of a varuint, lands inside 64
// bits: the tenth group (at bit 63) may only carry its lowest bit. A value
// that needs more bits is refused rather than cut, so that no two readers
// see different numbers.
bool fitsIn64Bits(int index, std::uint8_t b) { return index < kMaxVaruintBytes - 1 || (b & 0x7eu) == 0; }

}  // namespace

std::string byteHex(std::uint8_t byte) {
  // The text takes four characters and a terminating zero, so eight bytes never cut it.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// The two hashes that applyOp refuses still have a length here, so nullopt means "not a hash", not
// "unsupported".
std::optional<std::size_t> cryptoOpDigestLen(std::uint8_t op) {
  switch (op) {
    case kOpSha1:
    case kOpRipemd160:
      return 20;
    case kOpSha256:
    case kOpKeccak256:
      return 32;
    default:
      return std::nullopt;
  }
}

std::string runHash(std::string_view name, std::string_view data) {
  if (name == "sha1") return util::sha1(data);
  return util::sha256(data);
}

Result<VaruintRead> readVaruintFrom(std::string_view bytes) {
  VaruintRead read;
  for (int i = 0; i < kMaxVaruintBytes && read.size < bytes.size(); ++i) {
    auto b = static_cast<std::uint8_t>(bytes[read.size++]);
    if (!fitsIn64Bits(i, b)) return fail("varint too long");
    // Widened before the shift, because from the fifth group on the bits pass 32. Example: 0xac
    // 0x02 gives 44, then 2 << 7 = 256, together 300 with size 2.
    read.value |= std::uint64_t{b & 0x7fu} << (7 * i);
    if ((b & 0x80) == 0) return read;
  }
  return fail("varint truncated");
}

Result<std::string_view> readVarbytesFrom(std::string_view bytes) {
  auto length = readVaruintFrom(bytes);
  if (!length) return Unexpected(length.error());
  std::string_view rest = bytes.substr(length->size);
  // substr would quietly shorten the result, so the length is compared first. A length of 5 before
  // 3 bytes fails with "need 5, have 3".
  if (length->value > rest.size()) {
    return fail("varbytes truncated: need " + std::to_string(length->value) + ", have " + std::to_string(rest.size()));
  }
  return rest.substr(0, length->value);
}

Result<std::uint8_t> otsParser::readByte() {
  if (eof()) return fail("unexpected EOF");
  return static_cast<std::uint8_t>(proof_[pos_++]);
}

// Gives back a byte that parseTimestamp only looked at, so that parseOpAndRecurse can read it as
// its operation.
void otsParser::unreadByte() {
  if (pos_ > 0) --pos_;
}

Result<std::string_view> otsParser::readBytes(std::size_t n) {
  // Comparing with what is left, instead of adding n to pos_, cannot overflow for a huge n.
  if (n > remaining())
    return fail("unexpected EOF (want " + std::to_string(n) + ", have " + std::to_string(remaining()) + ")");
  std::string_view bytes = proof_.substr(pos_, n);
  pos_ += n;
  return bytes;
}

Result<void> otsParser::expect(std::string_view expected) {
  auto bytes = readBytes(expected.size());
  if (!bytes) return Unexpected(bytes.error());
  // The position has already moved past all the expected bytes, even when a difference is
  // reported.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if ((*bytes)[i] != expected[i]) return fail("magic mismatch at byte " + std::to_string(i));
  }
  return {};
}

Result<std::uint64_t> otsParser::readVaruint() {
  std::uint64_t value = 0;
  for (int i = 0; i < kMaxVaruintBytes; ++i) {
    auto b = readByte();
    if (!b) return Unexpected(b.error());
    if (!fitsIn64Bits(i, *b)) return fail("varint too long");
    value |= std::uint64_t{*b & 0x7fu} << (7 * i);
    if ((*b & 0x80) == 0) return value;
  }
  // Reached when the tenth byte still announces another one.
  return fail("varint too long");
}

Result<std::string_view> otsParser::readVarbytes() {
  auto length = readVaruint();
  if (!length) return Unexpected(length.error());
  // Checked before the cast, so the value fits size_t even where that has 32 bits. Exactly 2^24 is
  // still accepted.
  if (*length > kMaxVarbytesLength) return fail("varbytes too long: " + std::to_string(*length));
  return readBytes(static_cast<std::size_t>(*length));
}

Result<void> otsParser::chargeProcessed(std::uint64_t bytes) {
  const std::uint64_t budget = processedBudget(proof_.size());
  // processed_ never passes the budget, so the subtraction cannot wrap. The budget uses the whole
  // proof's size, not what is left: 300 bytes give 1,048,576 + 300 * 64 = 1,067,776.
  if (bytes > budget - processed_) return fail(processedError(budget));
  processed_ += bytes;
  return {};
}

// Each level loops over its branches; a level ends at its unmarked last
// branch. A branch that is an operation opens the level below, which the same
// loop reads next. When a level ends, reading resumes at the innermost open
// fork, whose message was kept for it; with none open the tree is complete.
Result<std::vector<Attestation>> otsParser::parseTimestamp(std::string message) {
  // Clears what an earlier call may have left, also one that failed midway. The position is not
  // reset: the tree starts where the last read stopped.
  message_ = std::move(message);
  forks_.clear();
  forkBytes_ = 0;
  processed_ = 0;
  attestationText_ = 0;
  attestations_.clear();
  for (;;) {
    auto marker = readByte();
    if (!marker) return Unexpected(marker.error());
    bool levelEnds = true;
    // Example with message m: ff 00 A 08 00 B. The first branch records A on m and the level goes
    // on; 08 is the last branch and makes the message sha256(m); 00 B records B on it. No fork is
    // open, so the result is A, B.
    if (*marker == kMarkerFork) {
      auto next = readByte();
      if (!next) return Unexpected(next.error());
      levelEnds = false;
      if (*next != kMarkerAttestation) {
        // Only the operation byte goes back, the 0xff stays consumed. A second 0xff in a row is
        // therefore taken as an operation, which applyOp rejects as unknown.
        unreadByte();
        MORRA_TRY(parseOpAndRecurse(true));
        continue;
      }
    } else if (*marker != kMarkerAttestation) {
      unreadByte();
      MORRA_TRY(parseOpAndRecurse(false));
      continue;
    }
    auto attestation = parseAttestation(message_);
    if (!attestation) return Unexpected(attestation.error());
    attestations_.push_back(std::move(*attestation));
    if (!levelEnds) continue;
    // Bytes behind the tree stay unread; a caller can find them with eof().
    if (forks_.empty()) return std::move(attestations_);
    message_ = std::move(forks_.back());
    forks_.pop_back();
    // Must follow the move, since the size is taken from the message that just left the stack.
    forkBytes_ -= message_.size();
  }
}

Result<void> otsParser::parseOpAndRecurse(bool forkContinues) {
  auto op = readByte();
  if (!op) return Unexpected(op.error());
  if (forkContinues) {
    if (forks_.size() >= kMaxForkDepth) return fail(forkDepthError());
    // Counted before the move, while message_ still has its size.
    forkBytes_ += message_.size();
    forks_.push_back(std::move(message_));
    // A moved-from string has unspecified content, and applyOp adds message_.size() to the live
    // bytes, so it must be empty to avoid counting the fork's message twice.
    message_.clear();
    auto next = applyOp(*op, forks_.back());
    if (!next) return Unexpected(next.error());
    message_ = std::move(*next);
  } else {
    auto next = applyOp(*op, message_);
    if (!next) return Unexpected(next.error());
    message_ = std::move(*next);
  }
  return {};
}

Result<std::string> otsParser::applyOp(std::uint8_t op, const std::string& message) {
  std::string_view argument;
  std::uint64_t newSize = 0;
  // This first switch finds only the new size and the argument; the bounds come next, and the
  // second switch builds the message. Appending 8 bytes to 32 gives newSize 40 and a charge of 72.
  switch (op) {
    case kOpSha1:
      newSize = 20;
      break;
    case kOpSha256:
      newSize = 32;
      break;
    case kOpRipemd160:
      return fail("ripemd160 not supported by this verifier");
    case kOpKeccak256:
      return fail("keccak256 not supported by this verifier");
    case kOpAppend:
    case kOpPrepend: {
      auto read = readVarbytes();
      if (!read) return Unexpected(read.error());
      argument = *read;
      newSize = message.size() + argument.size();
      break;
    }
    case kOpReverse:
      newSize = message.size();
      break;
    case kOpHexlify:
      newSize = 2 * std::uint64_t{message.size()};
      break;
    default:
      return fail("unknown op " + byteHex(op));
  }
  // The input may be the current message (it is freed once replaced) or an
  // open fork's (already counted in forkBytes_, and message_ is then empty).
  if (forkBytes_ + message_.size() + newSize > kMaxLiveMessageBytes) return fail(liveMessageError());
  MORRA_TRY(chargeProcessed(message.size() + newSize));

  switch (op) {
    case kOpSha1:
      return runHash("sha1", message);
    case kOpSha256:
      return runHash("sha256", message);
    case kOpAppend:
    case kOpPrepend: {
      std::string joined;
      joined.reserve(newSize);
      // Message "ab" with argument "c" becomes "abc" by append and "cab" by prepend.
      joined.append(op == kOpAppend ? std::string_view(message) : argument);
      joined.append(op == kOpAppend ? argument : std::string_view(message));
      return joined;
    }
    case kOpReverse:
      return std::string(message.rbegin(), message.rend());
    // Only hexlify gets here, as the first switch has returned for unsupported and unknown codes.
    // A new operation needs a case in both switches.
    default:
      return util::hexLower(message);  // hexlify
  }
}

Result<Attestation> otsParser::parseAttestation(const std::string& message) {
  auto tag = readBytes(kTagLength);
  if (!tag) return Unexpected(tag.error());
  // The whole payload is consumed before the tag is judged, so an unknown kind can be recorded and
  // reading goes on right behind it.
  auto payload = readVarbytes();
  if (!payload) return Unexpected(payload.error());

  Attestation attestation;
  if (*tag == kTagPending) {
    auto uri = readVarbytesFrom(*payload);
    if (!uri) return fail("pending payload: " + uri.error().message);
    attestation.Kind = "pending";
    attestation.URI = std::string(*uri);
  } else if (*tag == kTagBitcoin) {
    auto height = readVaruintFrom(*payload);
    if (!height) return fail("bitcoin payload: " + height.error().message);
    attestation.Kind = "bitcoin";
    attestation.BlockHeight = height->value;
  } else {
    attestation.Kind = "unknown";
    attestation.UnknownTag = util::hexLower(*tag);
  }

  if (attestations_.size() >= kMaxAttestations) return fail(attestationCountError());
  // Hexadecimal doubles the message: 32 bytes with a 40-byte URI count as 64 + 40 = 104.
  std::uint64_t text = 2 * std::uint64_t{message.size()} + attestation.URI.size();
  if (text > kMaxAttestationTextBytes - attestationText_) return fail(attestationTextError());
  attestationText_ += text;
  // One read of the message and two bytes written for each of its bytes: 32 bytes cost 96.
  MORRA_TRY(chargeProcessed(3 * std::uint64_t{message.size()}));
  // Set for every kind, also for pending and unknown attestations.
  attestation.MerkleRoot = util::hexLower(message);
  return attestation;
}

}  // namespace morra::verify
