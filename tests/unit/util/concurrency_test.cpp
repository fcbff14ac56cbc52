/*
 * Checks how work passes between threads and comes back in order: through a ring of buffers,
 * through a single task with a result to fetch, and through a pool of workers with ordered output.
 * A pipe's producer acquires a buffer, fills it and publishes the byte count, and the consumer
 * then gets that chunk; an empty buffer tells the producer to stop. forEachOrdered draws items
 * from a source until it returns nullopt and emits the results in the source's order. Exceptions
 * surface in the call that started the run, or in get(). Counters shared by two sides are atomic;
 * the plain ones belong to one callback or are read after the run.
 */
#include "util/concurrency.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morra::util {
namespace {

// Writes text through the pipe in pieces of at most piece bytes.
std::size_t produceText(ChunkPipe& pipe, const std::string& text, std::size_t piece) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    auto buffer = pipe.acquire();
    // An empty buffer means the consumer has ended; the count returned then falls short of the
    // text.
    if (buffer.empty()) break;
    // The smallest of three limits: with a piece of 4, "abcdef" goes out as 4 bytes and then 2. A
    // piece smaller than the buffer checks that only the published bytes are delivered.
    std::size_t n = std::min({piece, buffer.size(), text.size() - sent});
    std::memcpy(buffer.data(), text.data() + sent, n);
    // Must follow the copy, as the consumer may read the buffer from here on.
    pipe.publish(n);
    sent += n;
  }
  return sent;
}

TEST(ChunkPipe, DeliversEveryByteInOrderThroughFewBuffers) {
  std::string text;
  // The running numbers make 488890 bytes whose content keeps changing, so a lost or swapped chunk
  // shows up in the comparison.
  for (int i = 0; i < 100000; ++i) text += std::to_string(i);
  // With a single buffer the two sides have to take turns; with more they can overlap.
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
          // Counted after publishing, so the consumer may see the lead too low for a moment but
          // not too high.
          ++published;
        }
        return 0;
      },
      [&](std::string_view) {
        // Taken before this chunk is counted as consumed, so the chunk in hand is part of the
        // lead: at the first chunk up to 3 can be published and 0 consumed.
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
                     // Both chunks, "abcd" and "ef", are published before the throw, and both must
                     // reach the consumer before the error is rethrown.
                     produceText(pipe, "abcdef", 4);
                     throw std::runtime_error("corrupt");
                   },
                   [&](std::string_view chunk) { received.append(chunk); }),
               std::runtime_error);
  EXPECT_EQ(received, "abcdef");
}

TEST(ChunkPipe, ConsumerErrorStopsAWaitingProducer) {
  std::atomic<bool> producerSawStop{false};
  EXPECT_THROW(pumpChunks(
                   1, 1,
                   [&](ChunkPipe& pipe) {
                     // Only an empty buffer ends this loop, so a pipe that failed to wake its
                     // producer would hang the test.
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
  // Already set when pumpChunks has thrown, so the producer had ended by then and no longer uses
  // this test's locals.
  EXPECT_TRUE(producerSawStop.load());
}

TEST(RunBeside, ReturnsTheValueAndRethrows) {
  auto answer = runBeside([] { return 42; });
  EXPECT_EQ(answer.get(), 42);
  auto failing = runBeside([]() -> int { throw std::logic_error("no"); });
  EXPECT_THROW(failing.get(), std::logic_error);
}

// Beside: on another thread, at once. Not beside: on the caller's thread,
// only when get() asks, with the same value or exception.
TEST(RunBeside, ChosenPerCall) {
  const std::thread::id caller = std::this_thread::get_id();
  auto beside = runBesideIf(true, [] { return std::this_thread::get_id(); });
  EXPECT_NE(beside.get(), caller);
  bool ran = false;
  auto inline_ = runBesideIf(false, [&ran] {
    ran = true;
    return std::this_thread::get_id();
  });
  // A plain bool is enough: the work runs on this same thread, inside get().
  EXPECT_FALSE(ran);
  EXPECT_EQ(inline_.get(), caller);
  EXPECT_TRUE(ran);
  auto failing = runBesideIf(false, []() -> int { throw std::logic_error("no"); });
  EXPECT_THROW(failing.get(), std::logic_error);
}

// Work whose length depends on the item, so later items often end first:
// the results still come out in the items' order, each exactly once, and
// never more than the window are held at once.
TEST(ForEachOrdered, EmitsInItemOrderWithinTheWindow) {
  struct Case {
    std::size_t workers, window, items;
  };
  // The cases include a window smaller than the number of workers (3 for 4) and one larger than
  // the number of items (64 for 20), which can't fill up.
  for (const Case& c : {Case{1, 1, 50}, Case{2, 2, 300}, Case{4, 3, 300}, Case{3, 16, 1000}, Case{8, 64, 20}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, window " << c.window << ", " << c.items << " items");
    std::size_t produced = 0;
    std::atomic<std::size_t> held{0};
    std::size_t mostHeld = 0;
    std::vector<std::size_t> emitted;
    forEachOrdered<std::size_t>(
        c.workers, c.window,
        [&]() -> std::optional<std::size_t> {
          if (produced == c.items) return std::nullopt;
          // Counted when drawn and released when emitted, so held also covers finished results
          // still waiting for their turn.
          mostHeld = std::max(mostHeld, ++held);
          return produced++;
        },
        [](std::size_t& item) {
          // Uneven work: a busy loop whose length varies with the item.
          volatile std::size_t spin = 0;
          // Item 2 spins 15838 times and item 3 only 3757 (23757 % 20000), so item 3 tends to
          // finish first and has to wait.
          for (std::size_t i = 0; i < (item * 7919) % 20000; ++i) spin = spin + i;
          return item * 2;
        },
        [&](std::size_t& out) {
          --held;
          emitted.push_back(out);
        });
    ASSERT_EQ(emitted.size(), c.items);
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_EQ(emitted[i], i * 2);
    // Each worker may hold an item even when the window is smaller: 4 workers with a window of 3
    // may hold 4.
    EXPECT_LE(mostHeld, std::max(c.window, c.workers));
  }
}

TEST(ForEachOrdered, NoItemsEmitsNothing) {
  int emitted = 0;
  forEachOrdered<int>(
      2, 4, []() -> std::optional<int> { return std::nullopt; }, [](int& item) { return item; },
      [&](int&) { ++emitted; });
  EXPECT_EQ(emitted, 0);
}

// A failing item is rethrown in its turn: every earlier result is emitted,
// no later one.
TEST(ForEachOrdered, WorkErrorComesInOrderAndStopsTheRest) {
  int produced = 0;
  std::vector<int> emitted;
  EXPECT_THROW(forEachOrdered<int>(
                   3, 5,
                   [&]() -> std::optional<int> {
                     if (produced == 100) return std::nullopt;
                     return produced++;
                   },
                   [](int& item) {
                     // Other workers may already be busy with later items; their results must be
                     // dropped, leaving exactly 0 to 9.
                     if (item == 10) throw std::runtime_error("bad item");
                     return item;
                   },
                   [&](int& out) { emitted.push_back(out); }),
               std::runtime_error);
  ASSERT_EQ(emitted.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(emitted[static_cast<std::size_t>(i)], i);
}

TEST(ForEachOrdered, EmitErrorEndsTheRun) {
  int produced = 0;
  int emitted = 0;
  EXPECT_THROW(forEachOrdered<int>(
                   2, 4,
                   [&]() -> std::optional<int> {
                     if (produced == 1000) return std::nullopt;
                     return produced++;
                   },
                   [](int& item) { return item; },
                   [&](int&) {
                     if (++emitted == 3) throw std::runtime_error("write failed");
                   }),
               std::runtime_error);
  EXPECT_EQ(emitted, 3);
  // An emit error must also stop the source, which would otherwise be drawn to its end.
  EXPECT_LT(produced, 1000);
}

}  // namespace
}  // namespace morra::util
