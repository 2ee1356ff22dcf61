#include "core/commands/core_commands.hpp"

#include "core/cameras/camera_commands.hpp"
#include "core/overview/overview.hpp"
#include "core/services/panel.hpp"
#include "core/session/remote_settings.hpp"
#include "core/session/session.hpp"
#include "core/state/app_identity.hpp"
#include "core/support/support_commands.hpp"
#include "core/updates/update_flow.hpp"
#include "platform/platform.hpp"

namespace mv {

bool autostart_enabled() {
  auto exists = platform::autostart_exists(kAppId);
  return exists && *exists;
}

Status set_autostart(bool enabled) {
  if (!enabled) return platform::autostart_disable(kAppId);
  auto exe = platform::executable_path();
  if (!exe) return fail("No se encontró el programa de MV Cuentra.");
  return platform::autostart_enable(kAppId, kProductName, *exe);
}

bool link_allowed(const std::string& url) {
  for (const char* prefix : {"https://", "http://127.0.0.1", "http://192.168."})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

void attach_core_commands(CommandRouter& router) {
  attach(router, "go_config", SyncHandler([](CommandEnv& env, const json&) -> Result<Answer> {
           if (env.shell.show_config) env.shell.show_config();
           return Answer(nullptr);
         }));
  attach(router, "open_link", SyncHandler([](CommandEnv&, const json& args) -> Result<Answer> {
           const std::string url = args.at("url").get<std::string>();
           if (!link_allowed(url)) return fail(kLinkRefused);
           if (auto opened = platform::open_in_browser(url); !opened) return Error{opened.error()};
           return Answer(nullptr);
         }));
  attach(router, "overview", SyncHandler([](CommandEnv& env, const json&) -> Result<Answer> {
           return overview(env.state, env.updates, unix_now());
         }));
  attach(router, "get_autostart",
         SyncHandler([](CommandEnv&, const json&) -> Result<Answer> { return Answer(autostart_enabled()); }));
  attach(router, "set_autostart", SyncHandler([](CommandEnv&, const json& args) -> Result<Answer> {
           if (auto r = set_autostart(args.at("enabled").get<bool>()); !r) return Error{r.error()};
           return Answer(nullptr);
         }));
}

void attach_all_commands(CommandRouter& router) {
  attach_core_commands(router);
  attach_service_commands(router);
  attach_remote_commands(router);
  attach_session_commands(router);
  attach_camera_commands(router);
  attach_update_commands(router);
  attach_support_commands(router);
}

}  // namespace mv
