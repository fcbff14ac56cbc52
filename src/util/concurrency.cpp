/*
 * One mutex guards the ring's indexes, counts and flags, while chunk bytes are filled and read
 * outside it: a buffer is the producer's from acquire to publish and the consumer's from next to
 * release.
 */
#include "util/concurrency.hpp"

namespace morra::util {

// Zero arguments become one, so the ring's modulo never divides by zero.
ChunkPipe::ChunkPipe(std::size_t chunkBytes, std::size_t chunks)
    : used_(chunks == 0 ? 1 : chunks, 0), chunkBytes_(chunkBytes == 0 ? 1 : chunkBytes) {
  buffers_.reserve(used_.size());
  for (std::size_t i = 0; i < used_.size(); ++i) buffers_.emplace_back(new char[chunkBytes_]);
}

std::span<char> ChunkPipe::acquire() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || published_ < buffers_.size(); });
  if (stopped_) return {};
  return {buffers_[tail_].get(), chunkBytes_};
}

void ChunkPipe::publish(std::size_t used) {
  {
    std::lock_guard lock(mutex_);
    used_[tail_] = used < chunkBytes_ ? used : chunkBytes_;
    tail_ = (tail_ + 1) % buffers_.size();
    ++published_;
  }
  changed_.notify_all();
}

void ChunkPipe::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string_view> ChunkPipe::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return published_ > 0 || closed_ || stopped_; });
  // After close, chunks still published are handed out first; after stop they are dropped.
  if (stopped_ || published_ == 0) return std::nullopt;
  return std::string_view(buffers_[head_].get(), used_[head_]);
}

void ChunkPipe::release() {
  {
    std::lock_guard lock(mutex_);
    // An extra release would otherwise wrap the unsigned count and leave acquire waiting.
    if (published_ == 0) return;
    head_ = (head_ + 1) % buffers_.size();
    --published_;
  }
  changed_.notify_all();
}

void ChunkPipe::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace morra::util
