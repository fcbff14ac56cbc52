#pragma once
// Raw deflate decoding and CRC-32 on ISA-L.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace morra::util {

// The CRC-32 (zip, gzip) of bytes, continuing from crc (0 to start).
std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes);

// Decodes one raw deflate stream fed in pieces, keeping the CRC-32 of what
// it produced.
class RawInflater {
 public:
  enum class Status {
    NeedMore,  // wants more input or more room for output
    End,       // the stream's last block is decoded and flushed
    Corrupt,   // the input is no valid deflate stream
  };

  RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  ~RawInflater();

  // Starts a new stream, as if newly made.
  void reset();
  // Hands over the next input; the previous input must be used up
  // (pendingInput() == 0). The bytes must stay valid while they are pending.
  void feed(const char* data, std::size_t size);
  // Input handed over and not yet taken in.
  std::size_t pendingInput() const;
  // Decodes into out; `produced` is the number of bytes written.
  Status run(char* out, std::size_t size, std::size_t& produced);
  // Decodes a whole stream at once, from a fresh start: the input must hold
  // all of it and out must have room for all it yields; it ends Corrupt, End,
  // or NeedMore when the input ended early or the room was too small.
  // Cheaper than run() for small streams.
  Status runWhole(const char* in, std::size_t inSize, char* out, std::size_t size, std::size_t& produced);
  // After End: the bytes handed over that lie beyond the stream's end.
  std::size_t bytesAfterEnd() const;
  // The CRC-32 of every byte produced so far.
  std::uint32_t crc() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morra::util
