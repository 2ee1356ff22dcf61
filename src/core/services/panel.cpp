#include "core/services/panel.hpp"
#include "base/path_text.hpp"
#include "platform/await_tuple.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/io_context.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/failure_text.hpp"
#include "base/text_utf8.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/text_lines.hpp"

namespace mv {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::awaitable;
using asio::ip::tcp;

namespace {

// Health and session replies are tiny; anything this big is not our panel.
constexpr std::size_t kMaxReply = 4 * 1024 * 1024;

awaitable<bool> connect_to(tcp::socket& socket, std::uint16_t port) {
  auto [ec] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), kAwait);
  co_return !ec;
}

awaitable<bool> read_all(tcp::socket& socket, std::string& out) {
  std::array<char, 8192> buf;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf), kAwait);
    out.append(buf.data(), n);
    if (out.size() > kMaxReply) co_return false;
    if (ec == asio::error::eof) co_return true;
    if (ec) co_return false;
  }
}

}  // namespace

EnvList panel_env(const RuntimeLocations& rt, const AppConfig& config) {
  return {
      {"MV_DATA_DIR", path_to_utf8(panel_data_folder(rt))},
      {"MV_SECRET_KEY", dashboard_secret()},
      {"MV_AUTH_DISABLED", "0"},
      {"MV_REMOTE_VIDEO", config.remote.video ? "1" : "0"},
      {"MV_HUB_OUTPUT", path_to_utf8(output_folder(rt))},
      {"PYTHONIOENCODING", "utf-8"},
  };
}

LaunchSpec panel_launch(const RuntimeLocations& rt, const AppConfig& config) {
  LaunchSpec spec;
  spec.program = rt.panel_python;
  spec.working_folder = rt.dashboard_folder;
  spec.args = {"-m",
               "uvicorn",
               "app.main:app",
               "--host",
               "0.0.0.0",
               "--port",
               std::to_string(config.dashboard_port),
               "--proxy-headers",
               "--no-access-log"};
  spec.env = panel_env(rt, config);
  return spec;
}

std::optional<PanelReply> parse_panel_reply(const std::string& bytes) {
  std::string text = utf8_lossy(bytes);
  if (text.size() < 12 || text.compare(0, 7, "HTTP/1.") != 0) return std::nullopt;
  std::uint16_t status = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
  }
  return PanelReply{status, std::move(text)};
}

bool panel_healthy(const std::optional<PanelReply>& reply) {
  return reply && reply->first == 200 && reply->second.find("\"ok\":true") != std::string::npos;
}

awaitable<std::optional<PanelReply>> panel_get(std::uint16_t port, std::string path,
                                               std::optional<std::string> cookie) {
  co_return co_await panel_get(port, std::move(path), std::move(cookie), PanelLimits{});
}

awaitable<std::optional<PanelReply>> panel_get(std::uint16_t port, std::string path, std::optional<std::string> cookie,
                                               PanelLimits limits) {
  auto ex = co_await asio::this_coro::executor;
  tcp::socket socket(ex);
  {
    asio::steady_timer limit(ex, limits.connect);
    auto r = co_await (connect_to(socket, port) || limit.async_wait(kAwait));
    if (r.index() != 0 || !std::get<0>(r)) co_return std::nullopt;
  }
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (cookie) request += "Cookie: " + *cookie + "\r\n";
  request += "\r\n";
  std::string reply;
  asio::steady_timer limit(ex, limits.read);
  auto written = co_await (asio::async_write(socket, asio::buffer(request), kAwait) || limit.async_wait(kAwait));
  if (written.index() != 0 || std::get<0>(std::get<0>(written))) co_return std::nullopt;
  auto read = co_await (read_all(socket, reply) || limit.async_wait(kAwait));
  if (read.index() != 0 || !std::get<0>(read)) co_return std::nullopt;
  co_return parse_panel_reply(reply);
}

namespace {

// The panel's own log and state, copied under the status lock.
struct PanelFacts {
  bool present = false;
  bool running = false;
  std::string waiting;
  std::vector<std::string> log;
};

PanelFacts panel_facts(AppState& state) {
  PanelFacts f;
  std::lock_guard lock(state.services.status->mutex);
  auto it = state.services.status->entries.find(kPanelKey);
  if (it == state.services.status->entries.end()) return f;
  f.present = true;
  f.running = it->second.running;
  f.waiting = it->second.waiting;
  f.log.assign(it->second.log.begin(), it->second.log.end());
  return f;
}

// What answers on the port is someone else's program: ours was never started
// because the port was taken, or it ended because of that. Its pages are never
// shown as the store's panel.
std::optional<std::string> taken_by_another(const PanelFacts& f, std::uint16_t port) {
  if (f.waiting == kWaitingPortTaken)
    return with_advice(kPanelDidNotStart + (f.log.empty() ? std::string() : f.log.back()),
                       "Cerrá ese programa (o la otra copia de MV Cuentra) o reiniciá la PC.");
  if (!f.present || f.running || !log_says_port_taken(f.log)) return std::nullopt;
  return panel_start_failure(f.log, port);
}

}  // namespace

awaitable<Status> open_dashboard(AppState& state, ShellPort& shell, OpenDashboardTiming timing) {
  auto ex = co_await asio::this_coro::executor;
  auto [port, planned] = state.config.with([](const AppConfig& c) {
    return std::pair<std::uint16_t, bool>(c.dashboard_port, c.local.has_value());
  });
  const auto deadline = std::chrono::steady_clock::now() + timing.attempts * timing.interval;
  std::optional<std::string> taken;
  for (int attempt = 0; attempt < timing.attempts && std::chrono::steady_clock::now() < deadline; ++attempt) {
    if ((taken = taken_by_another(panel_facts(state), port))) break;
    asio::steady_timer cut(ex, deadline);
    auto asked = co_await (panel_get(port, "/api/health", std::nullopt, timing.limits) || cut.async_wait(kAwait));
    if (asked.index() == 0 && panel_healthy(std::get<0>(asked))) {
      PanelFacts facts = panel_facts(state);
      if ((taken = taken_by_another(facts, port))) break;
      // Planned but not yet looked at by its runner: whatever answers may be
      // someone else's, so wait for our panel to say where it stands.
      if (!planned || facts.present) {
        if (!shell.show_panel) co_return fail(kNoWindow);
        co_return shell.show_panel();
      }
    }
    asio::steady_timer pause(ex, std::min(std::chrono::steady_clock::now() + timing.interval, deadline));
    co_await pause.async_wait(kAwait);
  }
  if (shell.show_config) shell.show_config();
  if (taken) co_return fail(*taken);
  PanelFacts facts = panel_facts(state);
  // Running and silent: hung, and the panel's watch restarts it.
  if (facts.running)
    co_return fail(with_advice(kPanelDidNotStart + (facts.log.empty() ? std::string() : facts.log.back()),
                               kPanelNotAnsweringAdvice));
  co_return fail(panel_start_failure(facts.log, port));
}

std::string port_taken_advice(std::uint16_t port) {
  return "Otro programa ya usa el puerto del panel (" + std::to_string(port) +
         "). Cerrá ese programa o reiniciá la PC.";
}

bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
  asio::io_context io;
  tcp::socket socket(io);
  bool accepted = false;
  socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                       [&](const boost::system::error_code& ec) { accepted = !ec; });
  io.run_for(limit);
  return accepted;
}

std::optional<LaunchHold> panel_port_hold(std::uint16_t port) {
  // Nothing of ours runs on it now (a panel of ours is gone before the next is
  // built): whatever accepts is another program, or another copy of MV Cuentra.
  if (!loopback_port_accepts(port, std::chrono::milliseconds(400))) return std::nullopt;
  return LaunchHold{kWaitingPortTaken, "Otro programa ya usa el puerto " + std::to_string(port) +
                                           " del panel. El panel arranca solo cuando se libere."};
}

namespace {

// The sign, if any, among the last three lines: an older one belongs to an earlier start.
std::optional<std::size_t> port_taken_line(const std::vector<std::string>& log) {
  std::size_t looked = 0;
  for (auto it = log.rbegin(); it != log.rend() && looked++ < 3; ++it) {
    std::string line = unicode_lower(*it);
    for (std::string_view sign :
         {"address already in use", "errno 98]", "errno 10048]", "only one usage of each socket"})
      if (line.find(sign) != std::string::npos) return static_cast<std::size_t>(it - log.rbegin());
  }
  return std::nullopt;
}

}  // namespace

bool log_says_port_taken(const std::vector<std::string>& log) { return port_taken_line(log).has_value(); }

std::string panel_start_failure(const std::vector<std::string>& log, std::uint16_t port) {
  // A port some other program holds is the one cause the owner can act on;
  // the panel says so in a line of its own just before it ends.
  std::string headline = kPanelDidNotStart + (log.empty() ? std::string() : log.back());
  if (auto back = port_taken_line(log))
    return with_advice(headline, port_taken_advice(port), *back == 0 ? std::string() : log[log.size() - 1 - *back]);
  return with_advice(headline, kPanelRetriesAdvice);
}

void attach_service_commands(CommandRouter& router) {
  attach(router, "open_dashboard", AsyncHandler([](CommandEnv& env, json) -> awaitable<Result<Answer>> {
           Status shown = co_await open_dashboard(env.state, env.shell);
           if (!shown) co_return Error{shown.error()};
           co_return Answer(nullptr);
         }));
}

}  // namespace mv
