#include "core/session/remote_settings.hpp"

#include "core/secrets/secret_store.hpp"
#include "core/session/access_code.hpp"

namespace mv {

Result<json> set_remote(AppState& state, bool enabled, bool video, const std::optional<std::string>& code) {
  std::string address = state.config.with([](const AppConfig& c) { return c.remote.public_url; });
  if (code && !trim(*code).empty()) {
    auto parsed = parse_access_code(*code);
    if (!parsed) return Error{parsed.error()};
    if (auto stored = store_secret(kTunnelTokenEntry, parsed->tunnel_token); !stored) return Error{stored.error()};
    address = parsed->public_url;
  }
  if (enabled && (address.empty() || read_secret(kTunnelTokenEntry).empty())) return fail(kMissingAccessCode);
  state.config.with([&](AppConfig& c) { c.remote = Remote{enabled, address, video}; });
  if (auto applied = save_and_apply(state); !applied) return Error{applied.error()};
  return json(nullptr);
}

void attach_remote_commands(CommandRouter& router) {
  attach(router, "set_remote", SyncHandler([](CommandEnv& env, const json& args) -> Result<Answer> {
           const json& form = args.at("form");
           std::optional<std::string> code;
           if (auto c = form.find("code"); c != form.end() && c->is_string()) code = c->get<std::string>();
           return set_remote(env.state, form.at("enabled").get<bool>(), form.at("video").get<bool>(), code);
         }));
}

}  // namespace mv
