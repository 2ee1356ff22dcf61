#pragma once
// Shared by the services tests: the worker pool, running a coroutine to its end,
// temporary folders and waiting for a condition with a deadline.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"

#include "core/runtime/worker_pool.hpp"

namespace mvtest {

inline constexpr const char* kPython = "/usr/bin/python3";

// Runs a coroutine on the pool and waits for its value (which need not be
// default-constructible, as asio's future wants).
template <class T>
T run_on(mv::WorkerPool& pool, boost::asio::awaitable<T> aw) {
  auto wrapped = [aw = std::move(aw)]() mutable -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(aw);
  };
  return std::move(*boost::asio::co_spawn(pool.executor(), std::move(wrapped), boost::asio::use_future).get());
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mv-svc-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline void write_file(const std::filesystem::path& p, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (executable)
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls until pred holds or the deadline passes; answers whether it held.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

inline bool process_alive(long pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace mvtest
