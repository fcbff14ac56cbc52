#pragma once
// The program's threads, all of them: a task run beside the caller, and a
// bounded hand-over of byte chunks from a producing thread to the caller.
// Nothing else in the code base starts a thread or takes a lock.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace morra::util {

// Starts task on its own thread at once. get() on the returned future waits
// for it and yields its value, or rethrows what it threw. A future that is
// dropped without get() still waits for the task in its destructor, so the
// task never outlives the scope that started it.
template <class Task>
std::future<std::invoke_result_t<Task>> runBeside(Task task) {
  return std::async(std::launch::async, std::move(task));
}

// A fixed ring of buffers passed from one producer thread to one consumer
// thread. Memory is chunks * chunkBytes, whatever flows through.
class ChunkPipe {
 public:
  ChunkPipe(std::size_t chunkBytes, std::size_t chunks);
  ChunkPipe(const ChunkPipe&) = delete;
  ChunkPipe& operator=(const ChunkPipe&) = delete;

  // Producer: waits for a free buffer; an empty span once the consumer has
  // stopped, after which the producer should give up.
  std::span<char> acquire();
  // Producer: hands the first `used` bytes of the acquired buffer over.
  void publish(std::size_t used);
  // Producer: no more chunks will come.
  void close();

  // Consumer: waits for the next chunk, in the order published; none once the
  // producer has closed and every chunk was taken.
  std::optional<std::string_view> next();
  // Consumer: returns the chunk from next() so the producer can refill it.
  void release();
  // Consumer: takes no more chunks; wakes a producer waiting in acquire().
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::vector<std::size_t> used_;
  std::size_t chunkBytes_;
  std::size_t head_ = 0;       // next buffer the consumer takes
  std::size_t tail_ = 0;       // next buffer the producer fills
  std::size_t published_ = 0;  // chunks published and not yet released
  bool closed_ = false;
  bool stopped_ = false;
};

// Runs produce(pipe) on a second thread and calls consume(chunk) on the
// calling thread for every chunk it publishes, in order, so that producing
// (reading, inflating) and consuming (hashing) overlap on two cores. The
// pipe is closed when produce returns or throws. Returns produce's value;
// rethrows what produce or consume threw (after the producer has ended).
template <class Produce>
std::invoke_result_t<Produce, ChunkPipe&> pumpChunks(std::size_t chunkBytes, std::size_t chunks, Produce produce,
                                                     const std::function<void(std::string_view)>& consume) {
  ChunkPipe pipe(chunkBytes, chunks);
  auto producer = runBeside([&pipe, &produce] {
    struct CloseAtEnd {
      ChunkPipe& pipe;
      ~CloseAtEnd() { pipe.close(); }
    } closeAtEnd{pipe};
    return produce(pipe);
  });
  try {
    while (auto chunk = pipe.next()) {
      consume(*chunk);
      pipe.release();
    }
  } catch (...) {
    pipe.stop();
    producer.wait();
    throw;
  }
  return producer.get();
}

}  // namespace morra::util
