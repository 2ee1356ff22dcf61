// Windows child processes under wine: output and environment through overlapped
// pipes, input written and closed, the exit code, a missing program's error, and
// a stop that takes the child's own child with it; and whether a program is there.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/path_text.hpp"
#include "platform/process.hpp"

namespace asio = boost::asio;
using mv::platform::SpawnOptions;
using namespace boost::asio::experimental::awaitable_operators;

// Plain int is enough because one thread runs the io_context; main turns a nonzero count into exit
// status 1.
static int failures = 0;
static void check(bool ok, const char* what, const std::string& detail = {}) {
  std::printf("%s %s %s\n", ok ? "ok  " : "FAIL", what, detail.c_str());
  if (!ok) ++failures;
}

// Collects output until the pipe reports an error, end of stream included. as_tuple hands that
// error back as a value, so the normal end of output does not throw.
static asio::awaitable<std::string> read_all(mv::platform::PipeEnd& pipe) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    // Append before testing ec, so bytes delivered together with an error are kept.
    out.append(buf, n);
    if (ec) break;
  }
  co_return out;
}

static asio::awaitable<void> run() {
  auto ex = co_await asio::this_coro::executor;
  SpawnOptions o;
  o.program = "cmd.exe";
  o.args = {"/c", "echo hola&set MV_PRUEBA&exit 3"};
  o.env = {{"MV_PRUEBA", "con espacio"}};
  o.stdin_mode = mv::platform::StdinMode::pipe;
  auto p = mv::platform::spawn_process(ex, o);
  check(p.ok(), "spawn", p ? "" : p.error());
  if (!p) co_return;
  std::string in = "entrada\r\n";
  auto [wec, wn] = co_await asio::async_write(*p->in, asio::buffer(in), asio::as_tuple(asio::use_awaitable));
  (void)wn;
  p->in->close();
  check(!wec, "stdin write", wec.message());
  std::string out = co_await read_all(*p->out);
  auto code = co_await p->wait();
  check(out.find("hola") != std::string::npos, "stdout", out);
  check(out.find("MV_PRUEBA=con espacio") != std::string::npos, "environment", out);
  check(code && *code == 3, "exit code", code ? std::to_string(*code) : code.error());

  // A batch file runs through cmd.exe, which reads & and " in its arguments as
  // its own: a camera password must never become a command.
  for (const char* name : {"interprete.bat", "INTERPRETE.CMD"}) {
    std::filesystem::path script = std::filesystem::temp_directory_path() / name;
    std::FILE* f = _wfopen(script.c_str(), L"wb");
    if (f) {
      std::fputs("@echo off\r\necho [%1]\r\n", f);
      std::fclose(f);
    }
    SpawnOptions batch;
    batch.program = mv::path_to_utf8(script);
    batch.args = {"rtsp://admin:cl&ve\"&echo INYECTADO@127.0.0.1/"};
    auto b = mv::platform::spawn_process(ex, batch);
    std::string said;
    if (b) {
      said = co_await read_all(*b->out);
      (void)co_await b->wait();
    }
    check(!b && b.error().find(".bat") != std::string::npos, "a batch interpreter is refused, in Spanish",
          b ? "ran: " + said : b.error());
    check(said.find("INYECTADO") == std::string::npos, "  ...and nothing of the password ran", said);
    std::filesystem::remove(script);
  }

  SpawnOptions missing;
  missing.program = "programa-que-no-existe";
  auto q = mv::platform::spawn_process(ex, missing);
  check(!q && !q.error().empty(), "missing program", q ? "started" : q.error());
  // Looked for where a start would look: the search (with ".exe") and a path as given.
  check(!mv::platform::program_found("programa-que-no-existe"), "a missing program is not found");
  check(!mv::platform::program_found("C:\\no\\existe\\cloudflared.exe"), "a missing path is not found");
  check(mv::platform::program_found("cmd"), "a program on the search path is found");
  check(mv::platform::program_found("C:\\windows\\system32\\cmd.exe"), "a program by its path is found");
  check(!mv::platform::program_found("C:\\windows"), "a folder is not a program");

  SpawnOptions sleeper;
  sleeper.program = "cmd.exe";
  sleeper.args = {"/c", "ping -n 60 127.0.0.1 >NUL"};
  auto s = mv::platform::spawn_process(ex, sleeper);
  check(s.ok(), "spawn sleeper", s ? "" : s.error());
  if (!s) co_return;
  // A wait raced against a short timer gives way at once, then a stop ends the child.
  auto begin = std::chrono::steady_clock::now();
  asio::steady_timer timer(ex, std::chrono::milliseconds(300));
  auto race = co_await (s->wait() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  check(race.index() == 1 && took < std::chrono::milliseconds(1500), "wait gives way to a timer",
        std::to_string(took.count()) + " ms");
  s->terminate();
  auto ended = co_await s->wait();
  check(ended && *ended == 1, "terminate", ended ? std::to_string(*ended) : ended.error());
}

int main() {
  asio::io_context io;
  asio::co_spawn(io, run(), asio::detached);
  io.run();
  return failures == 0 ? 0 : 1;
}
