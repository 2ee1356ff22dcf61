#include "core/services/child_run.hpp"
#include "platform/await_tuple.hpp"

#include "platform/error_text.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace mv {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::awaitable;

namespace {

awaitable<void> collect(std::optional<platform::PipeEnd> pipe, std::string& into, std::size_t keep) {
  if (!pipe) co_return;
  std::array<char, 8192> buf;
  for (;;) {
    auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), kAwait);
    into.append(buf.data(), n);
    // Only the end of the output matters to callers: keep a bounded tail.
    if (into.size() > 2 * keep) into.erase(0, into.size() - keep);
    if (ec) break;
  }
  if (into.size() > keep) into.erase(0, into.size() - keep);
}

awaitable<std::optional<std::string>> feed(std::optional<platform::PipeEnd> pipe, const std::string& input) {
  if (!pipe) co_return std::nullopt;
  auto [ec, n] = co_await asio::async_write(*pipe, asio::buffer(input), kAwait);
  boost::system::error_code ignored;
  pipe->close(ignored);
  // A child that ends or shuts its input before reading all of it is judged
  // by what it printed and how it ended, not by the input it did not want.
  if (ec == asio::error::broken_pipe) co_return std::nullopt;
  if (ec) co_return platform::error_text(ec);
  co_return std::nullopt;
}

awaitable<RunOutcome> run_on_strand(platform::SpawnOptions options, std::optional<std::string> input,
                                    std::chrono::milliseconds limit, std::size_t keep) {
  auto ex = co_await asio::this_coro::executor;
  options.stdin_mode = input ? platform::StdinMode::pipe : platform::StdinMode::null;
  options.pipe_stdout = options.pipe_stderr = true;
  auto proc = platform::spawn_process(ex, options);
  if (!proc) co_return FailedRun{RunFailure::start, proc.error()};

  std::string in_text = input.value_or(std::string());
  std::optional<std::string> write_error;
  std::optional<Result<int>> exit;
  FinishedRun done;
  auto body = [&]() -> awaitable<void> {
    // Branches without a value drop out of the tuple: (write error, exit code).
    auto [w, x] = co_await (feed(std::move(proc->in), in_text) && collect(std::move(proc->out), done.out, keep) &&
                            collect(std::move(proc->err), done.err, keep) && proc->wait());
    write_error = std::move(w);
    exit = std::move(x);
  };
  asio::steady_timer timer(ex, limit);
  auto first = co_await (body() || timer.async_wait(kAwait));
  if (first.index() != 0) {
    // The whole tree ends now, and is reaped before we answer.
    proc->terminate();
    (void)co_await proc->wait();
    co_return FailedRun{RunFailure::timeout, {}};
  }
  if (write_error) co_return FailedRun{RunFailure::write, *write_error};
  if (!*exit) co_return FailedRun{RunFailure::wait, exit->error()};
  done.exit_code = **exit;
  co_return done;
}

}  // namespace

awaitable<RunOutcome> run_collecting(platform::SpawnOptions options, std::optional<std::string> input,
                                     std::chrono::milliseconds limit, std::size_t keep_bytes) {
  // One strand for the whole run: its branches share the process and the buffers.
  auto ex = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(ex),
                                    run_on_strand(std::move(options), std::move(input), limit, keep_bytes),
                                    asio::use_awaitable);
}

}  // namespace mv
