#pragma once
// The panel's health while it runs: a panel process that accepts connections
// but does not answer (stopped, stuck in a loop) is shown as not working and,
// when it stays so, restarted through the supervisor.
#include <chrono>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/services/panel.hpp"

namespace mv {

struct PanelWatchTiming {
  std::chrono::milliseconds period{10000};  // the pause between two checks
  int show_after = 2;                       // failed checks in a row before the screens say it does not answer
  int restart_after = 3;                    // ... and before it is restarted
  PanelLimits limits;                       // each check: the panel's usual 2 s to connect, 3 s to read
};

// One look: asks /api/health of a running panel and keeps count of the
// failures of its current process in `misses` (the caller's, one per watch).
struct PanelWatchState {
  int misses = 0;
  std::uint32_t restarts_seen = 0;
};
boost::asio::awaitable<void> check_panel_once(AppState& state, PanelWatchState& watch, const PanelWatchTiming& timing);

// Runs until its executor stops.
boost::asio::awaitable<void> panel_watch(AppState& state, PanelWatchTiming timing = {});
void start_panel_watch(AppState& state, boost::asio::any_io_executor workers, PanelWatchTiming timing = {});

}  // namespace mv
