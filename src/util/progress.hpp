#pragma once
// Progress of long work, reported by the code that does it and shown by
// whoever installed an observer. Without an observer every call does nothing,
// so library code reports unconditionally and stays silent in tests, in JSON
// mode and when standard error is no terminal.
//
// There is one observer for the whole process, and progress is reported only
// on the thread that runs the command (a producer thread beside it reports
// nothing), so no locking is needed.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morra::util::progress {

class Observer {
 public:
  virtual ~Observer() = default;
  // A new run of byte-counted work of total bytes begins (the members of one
  // bundle); the bytes done so far start again at zero.
  virtual void setTotal(std::uint64_t total) = 0;
  // bytes more of the current run have been checked.
  virtual void addBytes(std::uint64_t bytes) = 0;
  // Work on item number (1-based) of count has begun; label names the kind
  // of item ("exhibit", "package"). label must stay alive until the next call.
  virtual void item(std::size_t number, std::size_t count, std::string_view label) = 0;
};

// Installs observer (borrowed; nullptr removes it). Returns the one it replaces.
Observer* install(Observer* observer);

void setTotal(std::uint64_t total);
void addBytes(std::uint64_t bytes);
void item(std::size_t number, std::size_t count, std::string_view label);

}  // namespace morra::util::progress
