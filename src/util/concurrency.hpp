#pragma once
// The program's threads, all of them: a task run beside the caller, a
// bounded hand-over of byte chunks from a producing thread to the caller,
// and work on a fixed number of threads handed back in order through a
// bounded window. Nothing else in the code base starts a thread or takes a
// lock.
#include <condition_variable>
#include <cstddef>
#include <deque>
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

// As runBeside when beside is true; otherwise the task runs on the caller's
// thread, in get(): for work too small to pay for starting a thread. Such a
// task runs only if get() is called.
template <class Task>
std::future<std::invoke_result_t<Task>> runBesideIf(bool beside, Task task) {
  return std::async(beside ? std::launch::async : std::launch::deferred, std::move(task));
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

// Runs work(item) on `workers` threads for every item that next() yields,
// and hands each result to emit() in the order next() yielded the items,
// whatever order the work ends in. next() and emit() run on the calling
// thread only, so they need no lock of their own. At most `window` items are
// held at any time, in work or finished and waiting for an earlier one to
// be emitted (window is raised to workers when smaller): memory is bounded
// by the window, never by the number of items. next() returns none when the
// items are exhausted. Returns once every result was emitted; what work,
// next or emit throws is rethrown here, after every thread has ended, and
// no later result is emitted.
template <class Item, class Next, class Work, class Emit>
void forEachOrdered(std::size_t workers, std::size_t window, Next next, Work work, Emit emit) {
  using Out = std::invoke_result_t<Work&, Item&>;
  struct Slot {
    std::optional<Item> item;
    std::optional<Out> out;
    std::exception_ptr error;
    bool done = false;
  };
  if (workers == 0) workers = 1;
  if (window < workers) window = workers;

  std::mutex mutex;
  std::condition_variable toWork;  // a slot to take, or stop
  std::condition_variable toEmit;  // the oldest slot is done
  std::deque<Slot> slots;          // oldest first; references stay valid while the slot is held
  std::size_t firstNumber = 0;     // the number of slots.front()
  std::size_t nextToTake = 0;      // the number of the first slot no worker took
  bool stopping = false;

  auto workerLoop = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      toWork.wait(lock, [&] { return stopping || nextToTake < firstNumber + slots.size(); });
      if (stopping) return;
      Slot& slot = slots[nextToTake - firstNumber];
      ++nextToTake;
      lock.unlock();
      std::optional<Out> out;
      std::exception_ptr error;
      try {
        out.emplace(work(*slot.item));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      slot.out = std::move(out);
      slot.error = error;
      slot.done = true;
      slot.item.reset();
      toEmit.notify_one();
    }
  };

  // Stops and joins the workers however the caller's loop ends.
  struct Crew {
    std::mutex& mutex;
    std::condition_variable& toWork;
    bool& stopping;
    std::vector<std::thread> threads;
    ~Crew() {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      toWork.notify_all();
      for (std::thread& thread : threads) thread.join();
    }
  } crew{mutex, toWork, stopping, {}};
  crew.threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) crew.threads.emplace_back(workerLoop);

  bool exhausted = false;
  for (;;) {
    // Fill the window; next() runs without the lock.
    while (!exhausted) {
      {
        std::lock_guard lock(mutex);
        if (slots.size() >= window) break;
      }
      std::optional<Item> item = next();
      if (!item) {
        exhausted = true;
        break;
      }
      {
        std::lock_guard lock(mutex);
        slots.emplace_back().item = std::move(item);
      }
      toWork.notify_one();
    }
    std::unique_lock lock(mutex);
    if (slots.empty()) return;
    toEmit.wait(lock, [&] { return slots.front().done; });
    Slot finished = std::move(slots.front());
    slots.pop_front();
    ++firstNumber;
    lock.unlock();
    if (finished.error) std::rethrow_exception(finished.error);
    emit(*finished.out);
  }
}

}  // namespace morra::util
