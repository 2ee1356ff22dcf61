#include "core/state/app_state.hpp"

namespace mv {

ConfigSnapshot config_snapshot(AppState& state) {
  std::lock_guard config_lock(state.config.mutex());
  std::lock_guard runtime_lock(state.runtime.mutex());
  return ConfigSnapshot{state.config.unguarded(), state.runtime.unguarded()};
}

std::vector<PlannedService> services_plan(const AppState& state, const ConfigSnapshot& snap) {
  if (state.services_elsewhere) return {};
  return build_plan(snap.runtime, snap.config);
}

Status save_and_apply(AppState& state) {
  std::lock_guard in_order(state.persisting);
  ConfigSnapshot snap = config_snapshot(state);
  if (auto saved = save_config(state.config_path, snap.config); !saved) return saved;
  apply_plan(state.services, services_plan(state, snap));
  return {};
}

Status save_in_order(AppState& state) {
  std::lock_guard in_order(state.persisting);
  const AppConfig copy = state.config.get();
  return save_config(state.config_path, copy);
}

Status require_session(AppState& state) {
  if (state.unlocked.get()) return {};
  bool has_store = state.config.with([](const AppConfig& c) { return c.local.has_value(); });
  if (!has_store) return {};
  return fail(kSessionRequired);
}

}  // namespace mv

namespace mv {

void add_strip_notice(AppState& state, std::string text, std::int64_t now) {
  state.notices.with([&](StripNotices& n) {
    // The same words again (a camera that moved twice to the same place) replace the old line.
    std::erase_if(n.list, [&](const StripNotice& old) { return old.text == text; });
    n.list.push_back(StripNotice{n.next_id++, std::move(text), now});
    while (n.list.size() > kStripNoticesKept) n.list.erase(n.list.begin());
  });
}

std::vector<StripNotice> strip_notices(AppState& state, std::int64_t now) {
  return state.notices.with([&](StripNotices& n) {
    std::erase_if(n.list, [&](const StripNotice& old) { return now - old.at >= kStripNoticeSeconds; });
    return n.list;
  });
}

void dismiss_strip_notice(AppState& state, std::uint64_t id) {
  state.notices.with([&](StripNotices& n) {
    std::erase_if(n.list, [&](const StripNotice& old) { return old.id == id; });
  });
}

}  // namespace mv
