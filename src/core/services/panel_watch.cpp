#include "core/services/panel_watch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mv {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

constexpr const char* kRestartLine = "El panel no responde: MV Cuentra lo reinicia.";

// The panel's entry, when its process runs: how often it was restarted.
std::optional<std::uint32_t> running_panel(StatusMap& status) {
  std::lock_guard lock(status.mutex);
  auto it = status.entries.find(kPanelKey);
  if (it == status.entries.end() || !it->second.running) return std::nullopt;
  return it->second.restarts;
}

// Only the process that was checked: a restart in between starts clean.
void mark(StatusMap& status, std::uint32_t restarts, bool not_answering) {
  std::lock_guard lock(status.mutex);
  auto it = status.entries.find(kPanelKey);
  if (it == status.entries.end() || !it->second.running || it->second.restarts != restarts) return;
  it->second.not_answering = not_answering;
}

}  // namespace

awaitable<void> check_panel_once(AppState& state, PanelWatchState& watch, const PanelWatchTiming& timing) {
  auto before = running_panel(*state.services.status);
  if (!before || *before != watch.restarts_seen) {
    watch.misses = 0;
    watch.restarts_seen = before.value_or(watch.restarts_seen);
  }
  if (!before) co_return;
  std::uint16_t port = state.config.with([](const AppConfig& c) { return c.dashboard_port; });
  bool healthy = panel_healthy(co_await panel_get(port, "/api/health", std::nullopt, timing.limits));
  // The process may have ended or been replaced while we asked.
  auto after = running_panel(*state.services.status);
  if (!after || *after != *before) {
    watch.misses = 0;
    co_return;
  }
  if (healthy) {
    watch.misses = 0;
    mark(*state.services.status, *before, false);
    co_return;
  }
  ++watch.misses;
  if (watch.misses >= timing.show_after) mark(*state.services.status, *before, true);
  if (watch.misses >= timing.restart_after) {
    watch.misses = 0;
    restart_service(state.services, kPanelKey, kRestartLine);
  }
}

awaitable<void> panel_watch(AppState& state, PanelWatchTiming timing) {
  auto ex = co_await asio::this_coro::executor;
  PanelWatchState watch;
  for (;;) {
    const auto next = std::chrono::steady_clock::now() + timing.period;
    asio::steady_timer timer(ex, next);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // cancelled: the runtime is going away
    co_await check_panel_once(state, watch, timing);
  }
}

void start_panel_watch(AppState& state, asio::any_io_executor workers, PanelWatchTiming timing) {
  // Like the control-photo loop: the state outlives the pool's threads. On a
  // strand, as its health request races a timer.
  asio::co_spawn(asio::make_strand(workers), panel_watch(state, timing), asio::detached);
}

}  // namespace mv
