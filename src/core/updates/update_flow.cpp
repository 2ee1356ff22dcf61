#include "core/updates/update_flow.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace mv {

namespace asio = boost::asio;

namespace {

// libcurl blocks; a lane of its own keeps the two pool threads free for the
// supervisor and the other commands while a feed or an installer is fetched.
template <class F>
asio::awaitable<std::invoke_result_t<F>> off_pool(F work) {
  using T = std::invoke_result_t<F>;
  asio::thread_pool lane(1);
  auto result = co_await asio::co_spawn(
      lane.get_executor(), [&work]() -> asio::awaitable<std::optional<T>> { co_return work(); }, asio::use_awaitable);
  lane.join();
  co_return std::move(*result);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

PendingUpdate pending_from(const Release& r) {
  return PendingUpdate{r.version, r.notes, r.url, r.signature, r.pub_date};
}

Release release_from(const PendingUpdate& p) {
  return Release{p.version, p.notes, p.pub_date, p.download_url, p.signature};
}

// Under the install lock: while an install runs its folder is not a leftover.
void clean_leftovers(UpdateState& updates, const UpdaterSettings& settings) {
  updates.installing.with([&](bool& installing) {
    if (!installing) clean_update_leftovers(settings);
  });
}

}  // namespace

// While an install runs, a check does nothing: the release it would find is
// the one being installed, and announcing it again would bring the window up
// in the middle of the install.
asio::awaitable<Result<json>> check_for_update(UpdateState& updates, ShellPort& shell) {
  if (updates.installing.get()) co_return json(nullptr);
  const UpdaterSettings settings = updates.settings;
  auto found = co_await off_pool([&] {
    clean_leftovers(updates, settings);
    return fetch_release(settings);
  });
  if (!found) co_return Error{found.error()};
  if (!*found) co_return json(nullptr);

  PendingUpdate next = pending_from(**found);
  bool announce = false;
  json summary = nullptr;
  // Under the install lock (then the pending one): an install that began while
  // the feed was read is not followed by a find of its own release.
  updates.installing.with([&](bool& installing) {
    if (installing) return;
    summary = updates.pending.with([&](std::optional<PendingUpdate>& slot) {
      announce = !slot || slot->version != next.version;
      slot = std::move(next);
      return update_summary(slot);
    });
  });
  if (announce) {
    if (shell.emit_event) shell.emit_event(kUpdateAvailableEvent, summary);
    if (shell.show_config) shell.show_config();
  }
  co_return summary;
}

asio::awaitable<Result<json>> install_pending_update(AppState& state, UpdateState& updates, ShellPort& shell) {
  // One install at a time; the one under way took the pending update with it.
  const bool busy = updates.installing.with([](bool& installing) { return std::exchange(installing, true); });
  if (busy) co_return fail(kInstallBusy);
  struct Done {
    UpdateState& updates;
    ~Done() { updates.installing.set(false); }
  } done{updates};
  std::optional<PendingUpdate> taken = updates.pending.exchange(std::nullopt);
  if (!taken) co_return fail(kNothingPending);

  const UpdaterSettings settings = updates.settings;
  const Release release = release_from(*taken);
  platform::DownloadProgress progress;
  if (shell.emit_event) {
    // A few steps are enough for a progress line; not one event per packet.
    progress = [&shell, last = std::int64_t{-1}](std::int64_t received, std::int64_t total) mutable {
      std::int64_t step = total > 0 ? received * 20 / total : received >> 20;
      if (step == last) return;
      last = step;
      shell.emit_event(kUpdateProgressEvent, json{{"received", received}, {"total", total}});
    };
  }
  // Counting and the panel go on while the installer is fetched and checked,
  // however long the host takes; they stop only for the install itself.
  auto file = co_await off_pool([&] { return download_verified(settings, release, progress); });
  if (!file) co_return fail(kInstallFailedPrefix + file.error());

  stop_all(state.services);
  co_await sleep_for(updates.timing.install_pause);
  Status installed = co_await run_installer(settings, *file, release.version);
  if (!installed) {
    // Whatever ran before runs again; the update can be found again.
    ConfigSnapshot snap = config_snapshot(state);
    apply_plan(state.services, services_plan(state, snap));
    co_return fail(kInstallFailedPrefix + installed.error());
  }
  if (settings.installer_hands_over) {
    // The installer waits for this process before it replaces any file.
    if (shell.quit) shell.quit();
  } else if (shell.restart) {
    shell.restart();
  }
  co_return json(nullptr);
}

void start_update_task(asio::any_io_executor executor, UpdateState& updates, ShellPort& shell) {
  asio::co_spawn(
      asio::make_strand(executor),
      [&updates, &shell]() -> asio::awaitable<void> {
        // What a killed or cut-off earlier run was downloading.
        const UpdaterSettings settings = updates.settings;
        co_await off_pool([&] {
          clean_leftovers(updates, settings);
          return true;
        });
        co_await sleep_for(updates.timing.first_check);
        for (;;) {
          (void)co_await check_for_update(updates, shell);
          co_await sleep_for(updates.timing.interval);
        }
      },
      asio::detached);
}

void attach_update_commands(CommandRouter& router) {
  attach(router, "check_update", AsyncHandler([](CommandEnv& env, json) -> asio::awaitable<Result<Answer>> {
           co_return co_await check_for_update(env.updates, env.shell);
         }));
  attach(router, "install_update", AsyncHandler([](CommandEnv& env, json) -> asio::awaitable<Result<Answer>> {
           co_return co_await install_pending_update(env.state, env.updates, env.shell);
         }));
}

}  // namespace mv
