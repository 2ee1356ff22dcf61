#pragma once
// A value behind its own mutex. Callers copy out or change in place; the lock is
// never held across a wait for a process, the network or a timer.
#include <mutex>
#include <utility>

namespace mv {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs f(value) under the lock and returns what f returns.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // Reads the value and replaces it in one locked step.
  T exchange(T next) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(next));
  }
  std::mutex& mutex() const { return mutex_; }
  T& unguarded() { return value_; }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace mv
