#include "zip/inflate.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace morra::util {

std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t piece = std::min<std::size_t>(left, std::numeric_limits<std::uint32_t>::max() / 2);
    crc = crc32_gzip_refl(crc, data, piece);
    data += piece;
    left -= piece;
  }
  return crc;
}

struct RawInflater::State {
  inflate_state isal;
};

// Default-initialised, not zeroed: the state is large (tens of KiB, mostly
// buffers) and isal_inflate_init sets every field a decode reads first.
RawInflater::RawInflater() : state_(new State) { reset(); }

void RawInflater::reset() {
  isal_inflate_init(&state_->isal);
  state_->isal.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, CRC-32 of the output
}

RawInflater::~RawInflater() = default;

void RawInflater::feed(const char* data, std::size_t size) {
  state_->isal.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
  state_->isal.avail_in = static_cast<std::uint32_t>(size);
}

std::size_t RawInflater::pendingInput() const { return state_->isal.avail_in; }

RawInflater::Status RawInflater::run(char* out, std::size_t size, std::size_t& produced) {
  inflate_state& s = state_->isal;
  const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
  s.next_out = reinterpret_cast<std::uint8_t*>(out);
  s.avail_out = room;
  const int ret = isal_inflate(&s);
  produced = room - s.avail_out;
  if (ret < 0) return Status::Corrupt;
  return s.block_state == ISAL_BLOCK_FINISH ? Status::End : Status::NeedMore;
}

RawInflater::Status RawInflater::runWhole(const char* in, std::size_t inSize, char* out, std::size_t size,
                                          std::size_t& produced) {
  inflate_state& s = state_->isal;
  produced = 0;
  if (inSize > std::numeric_limits<std::uint32_t>::max() || size > std::numeric_limits<std::uint32_t>::max()) {
    return Status::NeedMore;
  }
  feed(in, inSize);
  s.next_out = reinterpret_cast<std::uint8_t*>(out);
  s.avail_out = static_cast<std::uint32_t>(size);
  const int ret = isal_inflate_stateless(&s);
  produced = size - s.avail_out;
  if (ret < 0) return Status::Corrupt;
  return ret == ISAL_DECOMP_OK ? Status::End : Status::NeedMore;
}

std::size_t RawInflater::bytesAfterEnd() const {
  // Whole bytes already pulled into the bit buffer but never decoded count
  // as left over too; the final byte's padding bits do not.
  return state_->isal.avail_in + static_cast<std::size_t>(state_->isal.read_in_length / 8);
}

std::uint32_t RawInflater::crc() const { return state_->isal.crc; }

}  // namespace morra::util
