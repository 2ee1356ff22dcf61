#pragma once
// Errors are values: a Result holds either a value or the Spanish text shown to the user.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mv {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  // A result of a related value type carries over as it is: a value converted, a failure kept.
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U&&>)
  Result(Result<U>&& other)
      : v_(other.ok() ? std::variant<T, Error>(std::in_place_index<0>, std::move(other).value())
                      : std::variant<T, Error>(std::in_place_index<1>, Error{other.error()})) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }

 private:
  std::string err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace mv
