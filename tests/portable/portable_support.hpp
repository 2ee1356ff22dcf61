#pragma once
// Helpers for the tests that run on Linux and, cross-built, under wine: the
// stand-in child beside the test program, heartbeat files, and running a
// coroutine on the worker pool.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"

#include "core/runtime/worker_pool.hpp"
#include "platform/platform.hpp"

namespace mvtest {

// The stand-in child (heartbeat_child.cpp), built beside every test program.
inline std::filesystem::path heartbeat_child() {
#ifdef _WIN32
  const char* name = "mv_test_child.exe";
#else
  const char* name = "mv_test_child";
#endif
  return mv::platform::executable_path().value_or(std::filesystem::path()).parent_path() / name;
}

inline std::uintmax_t size_of(const std::filesystem::path& file) {
  std::error_code ec;
  auto n = std::filesystem::file_size(file, ec);
  return ec ? 0 : n;
}

// Whether the file grows within the limit (its writer is alive).
inline bool grows(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto start = size_of(file);
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (size_of(file) > start) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Watches the file for `watch` from `since`: how long after `since` it last grew.
// A writer that is still alive gives (nearly) all of `watch`.
inline std::chrono::milliseconds last_growth(const std::filesystem::path& file,
                                             std::chrono::steady_clock::time_point since,
                                             std::chrono::milliseconds watch = std::chrono::milliseconds(2500)) {
  auto size = size_of(file);
  auto last = since;
  while (std::chrono::steady_clock::now() - since < watch) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto now_size = size_of(file);
    if (now_size != size) {
      size = now_size;
      last = std::chrono::steady_clock::now();
    }
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(last - since);
}

// Runs a coroutine on the pool and waits for its value.
template <class T>
T run_on(mv::WorkerPool& pool, boost::asio::awaitable<T> aw) {
  auto wrapped = [aw = std::move(aw)]() mutable -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(aw);
  };
  return std::move(*boost::asio::co_spawn(pool.executor(), std::move(wrapped), boost::asio::use_future).get());
}

}  // namespace mvtest
