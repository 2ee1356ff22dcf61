/*
 * Gathers the facts for the diagnosis text and registers two router commands. The diagnosis
 * command takes a configuration snapshot, copies service and camera state, collects stored secrets
 * and panel cookies for masking, and hands the result to diagnosis_text. Dismissing a notice acts
 * on the app state alone.
 */
#include "core/support/support_commands.hpp"

#include <filesystem>

#include <string_view>

#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/session/session.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"

namespace mv {

namespace fs = std::filesystem;

namespace {

// The panel's session entry holds "<end> <cookie value>".
constexpr const char* kPanelSessionEntry = "app:panel-session";

// Climbs to the nearest existing ancestor, so a data folder that is not there yet still gets an
// answer: with /a/b/c missing and /a present, the space of /a is measured.
std::optional<std::uintmax_t> free_bytes(fs::path at) {
  std::error_code ec;
  while (!at.empty() && !fs::exists(at, ec)) {
    // A root is its own parent; without this test a missing drive would loop forever.
    if (!at.has_parent_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
  if (at.empty()) return std::nullopt;
  fs::space_info room = fs::space(at, ec);
  if (ec) return std::nullopt;
  return room.available;
}

}  // namespace

DiagnosisFacts collect_diagnosis(AppState& state, ShellPort& shell, std::int64_t now) {
  ConfigSnapshot snap = config_snapshot(state);
  DiagnosisFacts f;
  f.version = kVersion;
  f.system = platform::system_description();
  f.when = platform::local_rfc3339(now);
  f.status = copy_status(*state.services.status);
  if (state.services.health) f.health = camera_health_copy(*state.services.health);
  f.free_bytes = free_bytes(snap.runtime.data_folder);

  // Every secret this PC keeps, to mask it wherever it shows up (a log line
  // that echoes an environment, an address, a cookie).
  for (const char* entry : {kTunnelTokenEntry, kDashboardSecretEntry, kDeviceTokenEntry, kPanelSessionEntry}) {
    std::string value = read_secret(entry);
    if (value.empty()) continue;
    if (std::string_view(entry) == kTunnelTokenEntry) f.tunnel_token_set = true;
    f.secrets.push_back(value);
    // The session entry is masked whole and also by its cookie alone: "1765 abc" adds both "1765
    // abc" and "abc", since the cookie can turn up without its end time.
    if (auto space = value.find(' '); std::string_view(entry) == kPanelSessionEntry && space != std::string::npos)
      f.secrets.push_back(value.substr(space + 1));
  }
  for (const Camera& c : snap.config.cameras)
    if (std::string pass = read_secret(c.id); !pass.empty()) f.secrets.push_back(pass);
  if (shell.panel_cookies)
    for (const auto& [name, value] : shell.panel_cookies(snap.config.dashboard_port)) f.secrets.push_back(value);
  // Moved last, because the loops above still read the cameras and the port from the snapshot.
  f.config = std::move(snap.config);
  return f;
}

void attach_support_commands(CommandRouter& router) {
  attach(router, "dismiss_notice", SyncHandler([](CommandEnv& env, const json& args) -> Result<Answer> {
           dismiss_strip_notice(env.state, args.at("id").get<std::uint64_t>());
           return Answer(nullptr);
         }));
  attach(router, "diagnosis", AsyncHandler([](CommandEnv& env, json) -> boost::asio::awaitable<Result<Answer>> {
           co_return Answer(diagnosis_text(collect_diagnosis(env.state, env.shell, unix_now())));
         }));
}

}  // namespace mv
