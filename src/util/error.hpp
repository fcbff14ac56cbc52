#pragma once
// The one result type of the project: a value, or an error message that
// wraps its cause behind a short lower-case prefix ("open zip: ...").
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace morra {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// "prefix" + the cause's message, as a new error.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
  return std::unexpected(Error{std::string(prefix) + cause.message});
}

}  // namespace morra

// Returns the error of a Result-valued expression from the enclosing function.
#define MORRA_TRY(expr)                                       \
  do {                                                        \
    if (auto morraStatus = (expr); !morraStatus) {            \
      return std::unexpected(std::move(morraStatus).error()); \
    }                                                         \
  } while (false)
