#pragma once
// Failures are values: an operation gives back its result or an Error (or a
// failure type of its own, where callers tell kinds of failure apart), and the
// caller decides whether to log, drop or show it.

#include <string>
#include <utility>
#include <variant>

namespace pellora_common {

// `message` is the top-level text callers show; `cause` optionally holds the
// underlying (usually operating-system) error behind it.
struct Error {
  std::string message;
  std::string cause;
};

template <class T, class E = Error>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// For operations that succeed with nothing to give back.
struct Done {};
using Status = Result<Done>;

}  // namespace pellora_common
