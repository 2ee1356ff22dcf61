#pragma once
// Signing in with the panel's e-mail and password: the agent checks them, the
// app unlocks its screens and puts the panel's session cookie in the web view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/commands/commands.hpp"

namespace mv {

inline constexpr std::int64_t kFailureWindowSeconds = 599;
inline constexpr std::size_t kFailuresThatBlock = 5;
inline constexpr std::int64_t kDefaultSessionSeconds = 1209600;  // 14 days
inline constexpr const char* kSessionCookie = "mv_session";
inline constexpr const char* kTooManyAttempts = "Demasiados intentos. Esperá unos minutos.";
inline constexpr const char* kNoStoreYet = "Todavía no hay un local creado en esta PC.";
inline constexpr const char* kTermsRequired = "Para seguir tenés que aceptar las condiciones del servicio.";

// Drops failures older than the window; true when the rest still block sign-in.
bool login_blocked(std::vector<std::int64_t>& failures, std::int64_t now);
// "mv_session=<value>; Domain=127.0.0.1; Path=/; Max-Age=<n>; HttpOnly; SameSite=Lax"
std::string session_cookie_text(const std::string& value, std::int64_t max_age);
// The reply's session_max_age when it is a 64-bit integer, else 14 days.
std::int64_t session_lifetime(const nlohmann::json& reply);

// The panel session as the credential store keeps it between runs, so a restart
// can resume it: the value and the Unix time its cookie ends. Stored as text,
// the end time in decimal, one space, then the value.
struct KeptSession {
  std::string value;
  std::int64_t expires_at = 0;
  bool operator==(const KeptSession&) const = default;
};
std::string kept_session_text(const KeptSession& kept);
// Nothing for text of any other shape (including values kept by older versions,
// whose end is unknown).
std::optional<KeptSession> parse_kept_session(std::string_view text);
// When a cookie of `lifetime` seconds set at `now` ends; nothing when it ends at
// once (a lifetime of zero or less), so there is nothing to keep.
std::optional<std::int64_t> session_end(std::int64_t now, std::int64_t lifetime);

boost::asio::awaitable<Result<json>> login(CommandEnv& env, std::string email, std::string password, std::int64_t now);
Result<json> logout(CommandEnv& env);
boost::asio::awaitable<bool> resume_session(CommandEnv& env);
boost::asio::awaitable<bool> resume_session(CommandEnv& env, std::int64_t now);
boost::asio::awaitable<Result<json>> setup_local(CommandEnv& env, json form);

// At start-up, before the panel is first shown: the session the last sign-in
// kept goes back into the web view for the rest of its life. The web engine
// writes its own copy to disk only a while after a sign-in, so an app killed
// right after one would otherwise open the panel signed out. Unlocks nothing
// (`resume_session` still asks the panel). Reads the credential store: call it
// on a worker, never on the UI thread.
void restore_kept_session(CommandEnv& env, std::int64_t now);

// login, logout, resume_session, setup_local.
void attach_session_commands(CommandRouter& router);

}  // namespace mv
