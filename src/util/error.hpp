#pragma once
// The one result type of the project: a value, or an error: a message that
// wraps its cause behind a short lower-case prefix ("open zip: ...") and the
// kind of failure, which callers branch on.
//
// Result<T> follows std::expected's interface (has_value, operator bool, *, ->,
// value, error, value_or). It is written here rather than taken from
// <expected> because clang 14, which builds the fuzz targets, cannot compile
// libstdc++ 12's std::expected.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace morra {

enum class ErrorKind {
  Failure,    // an input could not be read or used
  Malformed,  // the zip reader refuses the archive's bytes or a member's
  Usage,      // the inputs cannot serve together as asked; the message is
              // the complete text for the user, without an "error: " prefix
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Failure;
};

// The error side of a Result, as std::unexpected is for std::expected.
class Unexpected {
 public:
  explicit Unexpected(Error error) : error_(std::move(error)) {}
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <class U = T>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Unexpected unexpected) : state_(std::in_place_index<1>, std::move(unexpected).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  Error& error() & { return std::get<1>(state_); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::move(std::get<1>(state_)); }

 private:
  T& checked() {
    if (!has_value()) std::abort();  // reading the value of a failed result is a bug
    return std::get<0>(state_);
  }

  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Unexpected unexpected) : error_(std::move(unexpected).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (!has_value()) std::abort();
  }
  Error& error() & { return *error_; }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

inline Unexpected fail(std::string message, ErrorKind kind = ErrorKind::Failure) {
  return Unexpected(Error{std::move(message), kind});
}

// "prefix" + the cause's message, of the cause's kind.
inline Unexpected wrap(std::string_view prefix, const Error& cause) {
  return Unexpected(Error{std::string(prefix) + cause.message, cause.kind});
}

}  // namespace morra

// Returns the error of a Result-valued expression from the enclosing function.
#define MORRA_TRY(expr)                                             \
  do {                                                              \
    if (auto morraStatus = (expr); !morraStatus) {                  \
      return ::morra::Unexpected(std::move(morraStatus).error());   \
    }                                                               \
  } while (false)
