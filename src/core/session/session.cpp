#include "core/session/session.hpp"

#include <limits>

#include "base/text_utf8.hpp"
#include "core/fotos/accept_fotos.hpp"
#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "core/services/panel.hpp"
#include "core/session/access_code.hpp"
#include "platform/platform.hpp"

namespace mv {

namespace {

using boost::asio::awaitable;

// The web view keeps the session cookie on disk, but Qt cannot list cookies an
// earlier run stored. The session value therefore also lives in the credential
// store, so a restart can check it with the panel and put it back in the view.
constexpr const char* kPanelSessionEntry = "app:panel-session";

std::uint16_t panel_port(AppState& state) {
  return state.config.with([](const AppConfig& c) { return c.dashboard_port; });
}

}  // namespace

bool login_blocked(std::vector<std::int64_t>& failures, std::int64_t now) {
  std::erase_if(failures, [now](std::int64_t t) { return now - t > kFailureWindowSeconds; });
  return failures.size() >= kFailuresThatBlock;
}

std::string session_cookie_text(const std::string& value, std::int64_t max_age) {
  return std::string(kSessionCookie) + "=" + value + "; Domain=127.0.0.1; Path=/; Max-Age=" + std::to_string(max_age) +
         "; HttpOnly; SameSite=Lax";
}

std::int64_t session_lifetime(const json& reply) {
  auto it = reply.find("session_max_age");
  if (it == reply.end()) return kDefaultSessionSeconds;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return kDefaultSessionSeconds;
}

std::string kept_session_text(const KeptSession& kept) { return std::to_string(kept.expires_at) + " " + kept.value; }

std::optional<KeptSession> parse_kept_session(std::string_view text) {
  auto space = text.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 19 || space + 1 == text.size()) return std::nullopt;
  std::int64_t end = 0;
  for (char c : text.substr(0, space)) {
    if (c < '0' || c > '9') return std::nullopt;
    if (end > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    end = end * 10 + (c - '0');
  }
  return KeptSession{std::string(text.substr(space + 1)), end};
}

std::optional<std::int64_t> session_end(std::int64_t now, std::int64_t lifetime) {
  if (lifetime <= 0) return std::nullopt;
  if (now > std::numeric_limits<std::int64_t>::max() - lifetime) return std::numeric_limits<std::int64_t>::max();
  return now + lifetime;
}

awaitable<Result<json>> login(CommandEnv& env, std::string email, std::string password, std::int64_t now) {
  AppState& state = env.state;
  if (state.login_failures.with([now](auto& f) { return login_blocked(f, now); })) co_return fail(kTooManyAttempts);
  ConfigSnapshot snap = config_snapshot(state);
  if (!snap.config.local) co_return fail(kNoStoreYet);

  json input = json::object();  // built apart from the co_await: GCC 12 mishandles braced lists there
  input["email"] = std::move(email);
  input["password"] = std::move(password);
  auto reply = co_await run_agent(snap.runtime, snap.config, "login", std::move(input));
  if (!reply) {
    if (reply.error().find("incorrectos") != std::string::npos)
      state.login_failures.with([now](auto& f) { f.push_back(now); });
    co_return Error{reply.error()};
  }
  state.login_failures.with([](auto& f) { f.clear(); });
  state.unlocked.set(true);
  auto session = reply->find("session");
  if (env.shell.set_cookie && session != reply->end() && session->is_string()) {
    const std::string value = session->get<std::string>();
    const std::int64_t lifetime = session_lifetime(*reply);
    env.shell.set_cookie(session_cookie_text(value, lifetime), snap.config.dashboard_port);
    // Kept only as long as the cookie lives: a session the panel made to end at
    // once must not come back after a restart.
    if (auto end = session_end(now, lifetime))
      (void)store_secret(kPanelSessionEntry, kept_session_text(KeptSession{value, *end}));
    else delete_secret(kPanelSessionEntry);
  }
  co_return json(nullptr);
}

Result<json> logout(CommandEnv& env) {
  env.state.unlocked.set(false);
  if (env.shell.delete_cookie) env.shell.delete_cookie(kSessionCookie, panel_port(env.state));
  delete_secret(kPanelSessionEntry);
  return json(nullptr);
}

awaitable<bool> resume_session(CommandEnv& env) { return resume_session(env, unix_now()); }

awaitable<bool> resume_session(CommandEnv& env, std::int64_t now) {
  const std::uint16_t port = panel_port(env.state);
  std::optional<std::string> value;
  std::int64_t ends = 0;  // of the kept value
  bool in_view = false;
  if (env.shell.panel_cookies) {
    for (const auto& [name, v] : env.shell.panel_cookies(port))
      if (name == kSessionCookie) {
        value = v;
        in_view = true;
        break;
      }
    if (!value) {
      std::string text = read_secret(kPanelSessionEntry);
      auto kept = parse_kept_session(text);
      if (kept && kept->expires_at > now) {
        value = kept->value;
        ends = kept->expires_at;
      } else if (!text.empty()) {
        delete_secret(kPanelSessionEntry);  // ended, or of unknown end
      }
    }
  }
  bool ok = false;
  if (value) {
    auto reply = co_await panel_get(port, "/api/me", std::string(kSessionCookie) + "=" + *value);
    ok = reply && reply->first == 200 && reply->second.find("\"user\"") != std::string::npos;
    // The panel answered and does not know the session (any more): forget it.
    // No answer at all (panel not up yet) keeps it for the next try.
    if (reply && !ok) delete_secret(kPanelSessionEntry);
    if (ok && !in_view && env.shell.set_cookie)
      env.shell.set_cookie(session_cookie_text(*value, ends - now), port);  // the rest of its life, no more
  }
  env.state.unlocked.set(ok);
  co_return ok;
}

void restore_kept_session(CommandEnv& env, std::int64_t now) {
  if (!env.shell.set_cookie) return;
  if (!env.state.config.with([](const AppConfig& c) { return c.local.has_value(); })) return;
  auto kept = parse_kept_session(read_secret(kPanelSessionEntry));
  if (!kept || kept->expires_at <= now) return;  // resume_session forgets it
  env.shell.set_cookie(session_cookie_text(kept->value, kept->expires_at - now), panel_port(env.state));
}

awaitable<Result<json>> setup_local(CommandEnv& env, json form) {
  AppState& state = env.state;
  auto text = [&](const char* k) { return form.at(k).get<std::string>(); };
  auto optional_text = [&](const char* k) -> std::optional<std::string> {
    auto it = form.find(k);
    if (it == form.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Both may be left out (or null) by the page: absent means not chosen.
  auto flag = [&](const char* k) {
    auto it = form.find(k);
    return it != form.end() && it->is_boolean() && it->get<bool>();
  };
  const bool terminos = flag("terminos");
  const bool remote_video = flag("remote_video");

  // 1. The session guard ran in the router. 2. Terms, on the first run only.
  bool has_store = state.config.with([](const AppConfig& c) { return c.local.has_value(); });
  if (!terminos && !has_store) co_return fail(kTermsRequired);

  // 3. The access code, checked before anything is changed.
  std::optional<AccessCode> code;
  if (auto raw = optional_text("access_code"); raw && !trim(*raw).empty()) {
    auto parsed = parse_access_code(trim(*raw));
    if (!parsed) co_return Error{parsed.error()};
    code = parsed.value();
  }

  // 4-5. Provision the store in the panel suite, with the values as typed.
  ConfigSnapshot snap = config_snapshot(state);
  auto password = optional_text("password");
  json provision = {{"local_name", text("name")},
                    {"rubro", text("rubro")},
                    {"owner_email", text("owner_email")},
                    {"owner_name", text("owner_name")},
                    {"password", password && !password->empty() ? json(*password) : json(nullptr)}};
  auto provisioned = co_await run_agent(snap.runtime, snap.config, "provision", std::move(provision));
  if (!provisioned) co_return Error{provisioned.error()};

  // 6. Remote access from the code.
  if (code) {
    if (auto stored = store_secret(kTunnelTokenEntry, code->tunnel_token); !stored) co_return Error{stored.error()};
    state.config.with([&](AppConfig& c) { c.remote = Remote{true, code->public_url, remote_video}; });
  }

  // 7-8. The store itself and, once, the acceptance of the control photos.
  const std::int64_t now = unix_now();
  const std::string accepted_at = platform::local_rfc3339(now);
  state.config.with([&](AppConfig& c) {
    c.local = Local{trim(text("name")), text("rubro"), unicode_lower(trim(text("owner_email")))};
    if (terminos && !c.fotos.aceptadas && !c.fotos.cortadas) {
      bool any_enabled = std::any_of(c.cameras.begin(), c.cameras.end(), [](const Camera& cam) { return cam.enabled; });
      (void)accept_fotos(c.fotos, accepted_at, now, any_enabled);
    }
  });

  // 9-11.
  if (auto applied = save_and_apply(state); !applied) co_return Error{applied.error()};
  state.unlocked.set(true);
  if (auto synced = co_await sync_cameras(state); !synced) co_return Error{synced.error()};
  co_return json(nullptr);
}

void attach_session_commands(CommandRouter& router) {
  attach(router, "login", AsyncHandler([](CommandEnv& env, json args) -> awaitable<Result<Answer>> {
           co_return co_await login(env, args.at("email").get<std::string>(), args.at("password").get<std::string>(),
                                    unix_now());
         }));
  attach(router, "logout",
         AsyncHandler([](CommandEnv& env, json) -> awaitable<Result<Answer>> { co_return logout(env); }));
  attach(router, "resume_session", AsyncHandler([](CommandEnv& env, json) -> awaitable<Result<Answer>> {
           co_return Answer(co_await resume_session(env));
         }));
  attach(router, "setup_local", AsyncHandler([](CommandEnv& env, json args) -> awaitable<Result<Answer>> {
           co_return co_await setup_local(env, args.at("form"));
         }));
}

}  // namespace mv
