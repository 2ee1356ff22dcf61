#pragma once
// Child processes over asio, without Boost.Process (its fork path deadlocks on a
// two-thread io_context, leaks descriptors and kills only the direct child).
//
// Every child gets its own process group (Linux) or job object (Windows), so a
// stop always takes the whole tree: a grandchild can never keep a pipe open or
// outlive us. No console window on Windows. Only the three standard streams are
// inherited. A child whose Process is dropped is killed.
//
// Linux: the child also gets SIGKILL when the thread that created it ends (a
// parent-death signal), so it never outlives the app even when the app is killed.
// Create children from long-lived threads (the worker pool), not from short ones.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

#include "base/result.hpp"

namespace mv::platform {

#ifdef _WIN32
using PipeEnd = boost::asio::windows::stream_handle;
#else
using PipeEnd = boost::asio::posix::stream_descriptor;
#endif

enum class StdinMode { null, pipe };

struct SpawnOptions {
  std::string program;  // a bare name goes through the program search
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) our own environment
  std::filesystem::path working_folder;                  // empty: ours
  StdinMode stdin_mode = StdinMode::null;
  bool pipe_stdout = true;  // otherwise the null device
  bool pipe_stderr = true;
};

// The program exists where a start would look for it: a path as given, a bare
// name through the program search.
bool program_found(const std::string& program);

class Process {
 public:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills the whole tree if it is still there and releases every handle.
  ~Process();

  // The parent's pipe ends, bound to the executor given at creation; move them out
  // to read or write them from another coroutine.
  std::optional<PipeEnd> in;
  std::optional<PipeEnd> out;
  std::optional<PipeEnd> err;

  // Waits for the child to end. The exit code in signed decimal; on Linux a child
  // ended by a signal gives minus the signal number. Once it has ended, whatever
  // is left of its tree is killed, so the pipes reach their end. Errors carry the
  // system's own text.
  boost::asio::awaitable<Result<int>> wait();
  // Forced termination of the whole tree (exit code 1 on Windows); safe to repeat.
  void terminate();
  std::int64_t id() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Creates the child. Errors are the system's own text (for example why the
// program could not be found or run).
Result<Process> spawn_process(const boost::asio::any_io_executor& executor, const SpawnOptions& options);

}  // namespace mv::platform
