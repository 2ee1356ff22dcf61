#include "message_child.hpp"
#include "base/path_text.hpp"

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/log_line.hpp"
#include "platform/await_tuple.hpp"
#include "line_splitter.hpp"
#include "message_line.hpp"

namespace mv {

namespace asio = boost::asio;
using nlohmann::json;

struct MessageChild {
  explicit MessageChild(asio::strand<asio::any_io_executor> s) : strand(s), grace(s) {}
  asio::strand<asio::any_io_executor> strand;
  // Everything below is touched on the strand only, except `ended`.
  std::optional<platform::Process> process;
  std::optional<platform::PipeEnd> in;
  std::deque<std::string> outgoing;
  bool writing = false;
  bool closing = false;
  asio::steady_timer grace;
  std::chrono::steady_clock::time_point kill_at{};  // while closing: when it is killed if still there
  std::atomic<bool> ended{false};
  MessageChildHooks hooks;
  std::string name;      // the program's file name, for what we print about it
  std::int64_t pid = 0;  // set before the link is handed out, never changed
};

namespace {

void close_input(MessageChild& link) {
  boost::system::error_code ignored;
  if (link.in) link.in->close(ignored);
  link.in.reset();
  // A line being written stays until its write completes: its bytes are in use.
  if (link.writing && !link.outgoing.empty()) link.outgoing.erase(link.outgoing.begin() + 1, link.outgoing.end());
  else link.outgoing.clear();
}

// One write at a time, in order; the input closes once a requested end has
// nothing left before it.
void pump(const std::shared_ptr<MessageChild>& link) {
  if (link->writing || !link->in) return;
  if (link->outgoing.empty()) {
    if (link->closing) close_input(*link);
    return;
  }
  link->writing = true;
  asio::async_write(*link->in, asio::buffer(link->outgoing.front()),
                    asio::bind_executor(link->strand, [link](boost::system::error_code ec, std::size_t) {
                      link->writing = false;
                      // The child has gone (its end is reported by the waiter), or
                      // its input was closed while this write was on its way.
                      if (ec || !link->in) {
                        close_input(*link);
                        return;
                      }
                      link->outgoing.pop_front();
                      pump(link);
                    }));
}

asio::awaitable<void> read_messages(std::shared_ptr<MessageChild> link, platform::PipeEnd out) {
  MessageLineSplitter lines;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    auto [ec, n] = co_await out.async_read_some(asio::buffer(chunk), kAwait);
    split_message_lines(
        lines, {chunk.data(), n},
        [&](std::string_view line) {
          auto message = json::parse(line.begin(), line.end(), nullptr, false);
          if (message.is_object()) link->hooks.on_message(std::move(message));
          else if (link->hooks.on_unreadable) link->hooks.on_unreadable(kNotAnObject);
          else log_line(kLogApp, std::string("mensaje ilegible de ") + link->name);
        },
        [&] {
          if (link->hooks.on_unreadable) link->hooks.on_unreadable(too_long_line_text(lines.max_line));
          else log_line(kLogApp, std::string("se descartó un mensaje demasiado largo de ") + link->name);
        });
    if (ec) co_return;
  }
}

asio::awaitable<void> pass_on_errors(platform::PipeEnd err) {
  char chunk[4096];
  for (;;) {
    auto [ec, n] = co_await err.async_read_some(asio::buffer(chunk), kAwait);
    if (n > 0) std::fwrite(chunk, 1, n, stderr);
    if (ec) co_return;
  }
}

// The end is reported after the last message: the process ending, and both
// of its pipes read to their end (whatever is left of its tree is killed once
// it has ended, so they do end).
asio::awaitable<void> run_child(std::shared_ptr<MessageChild> link, platform::PipeEnd out, platform::PipeEnd err) {
  using namespace asio::experimental::awaitable_operators;
  Result<int> code = co_await (read_messages(link, std::move(out)) && pass_on_errors(std::move(err)) &&
                               link->process->wait());
  link->grace.cancel();
  close_input(*link);
  link->ended = true;
  std::string why;
  if (!code) why = code.error();
  else if (code.value() != 0) why = "terminó con el código " + std::to_string(code.value());
  link->hooks.on_ended(std::move(why));
}

}  // namespace

Result<std::shared_ptr<MessageChild>> start_message_child(const asio::any_io_executor& executor,
                                                          platform::SpawnOptions options, MessageChildHooks hooks) {
  auto link = std::make_shared<MessageChild>(asio::make_strand(executor));
  link->hooks = std::move(hooks);
  link->name = path_to_utf8(utf8_to_path(options.program).filename());
  options.stdin_mode = platform::StdinMode::pipe;
  options.pipe_stdout = options.pipe_stderr = true;
  auto process = platform::spawn_process(link->strand, options);
  if (!process) return fail(process.error());
  link->process.emplace(std::move(process.value()));
  link->pid = link->process->id();
  link->in = std::move(link->process->in);
  asio::co_spawn(link->strand, run_child(link, std::move(*link->process->out), std::move(*link->process->err)),
                 asio::detached);
  return link;
}

void send_message(const std::shared_ptr<MessageChild>& link, const json& message) {
  send_line(link, message_line(message));
}

void send_line(const std::shared_ptr<MessageChild>& link, std::string line) {
  asio::post(link->strand, [link, line = std::move(line)]() mutable {
    if (!link->in || link->closing) return;
    link->outgoing.push_back(std::move(line));
    pump(link);
  });
}

void end_message_child(const std::shared_ptr<MessageChild>& link, std::chrono::milliseconds grace) {
  asio::post(link->strand, [link, grace] {
    if (link->ended) return;
    const auto at = std::chrono::steady_clock::now() + grace;
    if (link->closing && link->kill_at <= at) return;
    link->closing = true;
    link->kill_at = at;
    pump(link);
    link->grace.expires_at(at);  // a wait already set for later gives way to this one
    link->grace.async_wait([link](boost::system::error_code ec) {
      if (!ec && !link->ended && link->process) link->process->terminate();
    });
  });
}

bool message_child_ended(const MessageChild& link) { return link.ended; }

std::int64_t message_child_pid(const MessageChild& link) { return link.pid; }

}  // namespace mv
