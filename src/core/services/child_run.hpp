#pragma once
// One child run to its end: optional input on standard input, both outputs
// collected, and one time limit over the whole run, input included, so a child
// that never reads or never ends cannot hold the caller.
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "platform/process.hpp"

namespace mv {

struct FinishedRun {
  int exit_code = 0;
  std::string out;  // the tail of standard output, at most keep_bytes
  std::string err;  // the tail of standard error, at most keep_bytes
};

enum class RunFailure { start, write, timeout, wait };
struct FailedRun {
  RunFailure kind;
  std::string text;  // the system's words; empty for a timeout
};

using RunOutcome = std::variant<FinishedRun, FailedRun>;

// Standard output and error are always piped; standard input is piped when input
// is given (written whole, then closed). The child is killed on time-out.
boost::asio::awaitable<RunOutcome> run_collecting(platform::SpawnOptions options, std::optional<std::string> input,
                                                  std::chrono::milliseconds limit,
                                                  std::size_t keep_bytes = 16 * 1024 * 1024);

}  // namespace mv
