#pragma once
// The one way a function of this system reports a failure that its caller
// is meant to handle: it returns a Result<T>, which holds either the value
// or an Error (the system's error number, where there is one, and an
// English text for the message). A caller looks at ok() before it takes
// the value; taking the value of a failed result, or the error of a good
// one, is a fault of the caller and stops the program.
//
// Exceptions are kept for what ends a run (a closed window, the flow's
// early ends), each caught in one place; CONTRIBUTING.md says more.
//
// A function whose failures its callers must tell apart by more than the
// error number gives its own error type as the second parameter.

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

struct Error {
  int code = 0;      // the system's error number (errno); 0 when there is none
  std::string text;  // what went wrong, in English, for a message
  // What a screen shows of it, in the screen's own language, where the
  // failure is told on a screen as well as in the message; else empty.
  std::string screen;

  // The error of a system call that failed with `code`, in the system's words.
  static Error from_errno(int code);
  // An error that no system call gave.
  static Error from_text(std::string text) { return {0, std::move(text), {}}; }
  // An error that no system call gave, told on a screen as well.
  static Error on_screen(std::string screen, std::string text) {
    return {0, std::move(text), std::move(screen)};
  }
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : held_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *check(std::get_if<0>(&held_)); }
  const T& value() const& { return *check(std::get_if<0>(&held_)); }
  T release_value() { return std::move(value()); }
  const E& error() const { return *check(std::get_if<1>(&held_)); }

 private:
  template <class P>
  static P* check(P* p) {
    if (p == nullptr) std::abort();
    return p;
  }
  std::variant<T, E> held_;
};

// A result that holds no value: success, or the error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    if (!failed_) std::abort();
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

// The system's text for an error number ("No such file or directory").
std::string reason(int error);

inline Error Error::from_errno(int code) { return {code, reason(code), {}}; }

}  // namespace base
