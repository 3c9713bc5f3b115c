#pragma once

#include <optional>
#include <string>
#include <utility>

namespace debpublish {

// The error value of every operation: empty on success, otherwise the text that
// `main` shows the user. Callers hand it on unchanged.
using Error = std::string;

// The error of a Result that holds no value.
struct Failure {
  Error error;
};

// A value, or the error that kept it from being made.
template <typename T>
class Result {
 public:
  // Implicit on purpose, so that a function returns its value or a Failure as it is.
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : error_(std::move(failure.error)) {}

  bool ok() const { return value_.has_value(); }
  // Empty when the result holds a value.
  const Error& error() const { return error_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }

 private:
  std::optional<T> value_;
  Error error_;
};

// The system's description of the error number `error`, starting in lower case
// ("permission denied").
std::string systemCause(int error);

}  // namespace debpublish
