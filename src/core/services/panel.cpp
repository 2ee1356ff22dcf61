#include "core/services/panel.hpp"
#include "base/path_text.hpp"
#include "core/runtime/await_tuple.hpp"

#include <array>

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

constexpr std::chrono::seconds kConnectLimit{2};
constexpr std::chrono::seconds kReadLimit{3};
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
  spec.args = {"-m",     "uvicorn", "app.main:app", "--host", "0.0.0.0", "--port", std::to_string(config.dashboard_port),
               "--proxy-headers", "--no-access-log"};
  spec.env = panel_env(rt, config);
  return spec;
}

std::optional<PanelReply> parse_panel_reply(const std::string& bytes) {
  std::string text = lossy_utf8(bytes);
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
  auto ex = co_await asio::this_coro::executor;
  tcp::socket socket(ex);
  {
    asio::steady_timer limit(ex, kConnectLimit);
    auto r = co_await (connect_to(socket, port) || limit.async_wait(kAwait));
    if (r.index() != 0 || !std::get<0>(r)) co_return std::nullopt;
  }
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (cookie) request += "Cookie: " + *cookie + "\r\n";
  request += "\r\n";
  std::string reply;
  asio::steady_timer limit(ex, kReadLimit);
  auto written = co_await (asio::async_write(socket, asio::buffer(request), kAwait) || limit.async_wait(kAwait));
  if (written.index() != 0 || std::get<0>(std::get<0>(written))) co_return std::nullopt;
  auto read = co_await (read_all(socket, reply) || limit.async_wait(kAwait));
  if (read.index() != 0 || !std::get<0>(read)) co_return std::nullopt;
  co_return parse_panel_reply(reply);
}

awaitable<Status> open_dashboard(AppState& state, ShellPort& shell, OpenDashboardTiming timing) {
  auto ex = co_await asio::this_coro::executor;
  std::uint16_t port = state.config.with([](const AppConfig& c) { return c.dashboard_port; });
  for (int attempt = 0; attempt < timing.attempts; ++attempt) {
    if (panel_healthy(co_await panel_get(port, "/api/health", std::nullopt))) {
      if (!shell.show_panel) co_return fail(kNoWindow);
      co_return shell.show_panel();
    }
    asio::steady_timer pause(ex, timing.interval);
    co_await pause.async_wait(kAwait);
  }
  if (shell.show_config) shell.show_config();
  std::vector<std::string> log;
  {
    std::lock_guard lock(state.services.status->mutex);
    auto it = state.services.status->entries.find("svc:dashboard");
    if (it != state.services.status->entries.end()) log.assign(it->second.log.begin(), it->second.log.end());
  }
  co_return fail(panel_start_failure(log, port));
}

std::string panel_start_failure(const std::vector<std::string>& log, std::uint16_t port) {
  // A port some other program holds is the one cause the owner can act on;
  // the panel says so in a line of its own just before it ends (an older such
  // line belongs to an earlier start).
  std::string headline = kPanelDidNotStart + (log.empty() ? std::string() : log.back());
  std::size_t looked = 0;
  for (auto it = log.rbegin(); it != log.rend() && looked++ < 3; ++it) {
    std::string line = unicode_lower(*it);
    for (std::string_view sign : {"address already in use", "errno 98]", "errno 10048]", "only one usage of each socket"})
      if (line.find(sign) != std::string::npos)
        return with_advice(headline,
                           "Otro programa ya usa el puerto del panel (" + std::to_string(port) +
                               "). Cerrá ese programa o reiniciá la PC.",
                           it == log.rbegin() ? std::string() : *it);
  }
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
