/*
 * Passes data from a producer to a consumer through a ring of reused buffers, and runs single
 * calls beside the caller. The producer loops over acquire, fill and publish, and each published
 * piece reaches the consumer callback as a string_view. An empty buffer from acquire tells the
 * producer to stop. pumpChunks returns the producer's value, or rethrows what either side threw.
 */
#include "util/concurrency.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

namespace morra::util {
namespace {

// Writes text through the pipe in pieces of at most piece bytes.
std::size_t produceText(ChunkPipe& pipe, const std::string& text, std::size_t piece) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    auto buffer = pipe.acquire();
    if (buffer.empty()) break;
    // The smallest of three limits: the piece asked for, the room in the buffer and the text left,
    // so the last piece may be shorter.
    std::size_t n = std::min({piece, buffer.size(), text.size() - sent});
    std::memcpy(buffer.data(), text.data() + sent, n);
    pipe.publish(n);
    sent += n;
  }
  return sent;
}

TEST(ChunkPipe, DeliversEveryByteInOrderThroughFewBuffers) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += std::to_string(i);
  // One buffer forces producer and consumer to take turns; more let the producer run ahead. The
  // text must arrive the same either way.
  for (std::size_t chunks : {1u, 2u, 4u}) {
    std::string received;
    std::size_t sent = pumpChunks(
        7, chunks, [&](ChunkPipe& pipe) { return produceText(pipe, text, 5); },
        [&](std::string_view chunk) { received.append(chunk); });
    EXPECT_EQ(sent, text.size());
    EXPECT_EQ(received, text) << chunks << " buffers";
  }
}

TEST(ChunkPipe, ProducerNeverRunsMoreThanTheRingAhead) {
  std::atomic<int> published{0};
  std::atomic<int> consumed{0};
  int worstLead = 0;
  pumpChunks(
      1, 3,
      [&](ChunkPipe& pipe) {
        for (int i = 0; i < 2000; ++i) {
          if (pipe.acquire().empty()) break;
          pipe.publish(1);
          ++published;
        }
        return 0;
      },
      [&](std::string_view) {
        // Measured before consumed goes up, so the chunk in hand still counts: with three buffers,
        // one being read and two waiting make the largest lead of 3.
        worstLead = std::max(worstLead, published.load() - consumed.load());
        ++consumed;
      });
  EXPECT_EQ(consumed.load(), 2000);
  EXPECT_LE(worstLead, 3);
}

TEST(ChunkPipe, ProducerErrorReachesTheCallerAfterEarlierChunks) {
  std::string received;
  EXPECT_THROW(pumpChunks(
                   4, 2,
                   [&](ChunkPipe& pipe) -> int {
                     // Publishes "abcd" and "ef" before the throw; both must reach the consumer
                     // before the error reaches the caller.
                     produceText(pipe, "abcdef", 4);
                     throw std::runtime_error("corrupt");
                   },
                   [&](std::string_view chunk) { received.append(chunk); }),
               std::runtime_error);
  EXPECT_EQ(received, "abcdef");
}

// The producer loop has no end of its own, so the test finishes only if the consumer's exception
// wakes acquire with an empty buffer.
TEST(ChunkPipe, ConsumerErrorStopsAWaitingProducer) {
  std::atomic<bool> producerSawStop{false};
  EXPECT_THROW(pumpChunks(
                   1, 1,
                   [&](ChunkPipe& pipe) {
                     for (;;) {
                       if (pipe.acquire().empty()) {
                         producerSawStop = true;
                         return 0;
                       }
                       pipe.publish(1);
                     }
                   },
                   [](std::string_view) { throw std::runtime_error("sink failed"); }),
               std::runtime_error);
  EXPECT_TRUE(producerSawStop.load());
}

// An exception inside the callable is kept until get, which throws it in the caller.
TEST(RunBeside, ReturnsTheValueAndRethrows) {
  auto answer = runBeside([] { return 42; });
  EXPECT_EQ(answer.get(), 42);
  auto failing = runBeside([]() -> int { throw std::logic_error("no"); });
  EXPECT_THROW(failing.get(), std::logic_error);
}

}  // namespace
}  // namespace morra::util
