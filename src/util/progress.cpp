/*
 * Forwards progress reports to the one observer held in a process-wide pointer, or drops them when
 * it is null.
 */
#include "util/progress.hpp"

namespace morra::util::progress {
namespace {

Observer* current = nullptr;

}  // namespace

// Passing the returned pointer to a later install() restores the earlier observer.
Observer* install(Observer* observer) {
  Observer* previous = current;
  current = observer;
  return previous;
}

void setTotal(std::uint64_t total) {
  if (current != nullptr) current->setTotal(total);
}

void addBytes(std::uint64_t bytes) {
  if (current != nullptr) current->addBytes(bytes);
}

void item(std::size_t number, std::size_t count, std::string_view label) {
  if (current != nullptr) current->item(number, count, label);
}

}  // namespace morra::util::progress
