// Failures in the engine are values that carry a text. A lower-level failure is wrapped with a
// context prefix and ": ", several failures are joined one per line. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tervane {

class Failure {
 public:
  explicit Failure(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool operator==(const Failure&) const = default;

 private:
  std::string text_;
};

// The outcome of an operation that yields nothing: empty on success.
using Fault = std::optional<Failure>;

// The outcome of an operation that yields a value or a failure.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const Failure& failure() const { return std::get<1>(state_); }
  Fault fault() const { return ok() ? Fault{} : Fault{failure()}; }

 private:
  std::variant<T, Failure> state_;
};

// "context: text"
Failure Wrap(std::string_view context, const Failure& inner);
Fault Wrap(std::string_view context, const Fault& inner);

// The texts of the non-empty faults, in order, separated by line feeds; empty when all are empty.
Fault Join(const std::vector<Fault>& faults);

// A value written as a double-quoted string with backslash escapes (printable UTF-8 kept as is,
// control bytes, invalid UTF-8 and non-printing characters escaped).
std::string Quote(std::string_view value);

// printf-like replacement of %s (as is) and %q (quoted) placeholders, in order.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace tervane
