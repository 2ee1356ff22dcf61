#pragma once
// Shared by the tests that drive the app's commands as the shell does: the
// command side of the app (two pool threads, its state, the supervisor and
// every command attached to the router), access codes as the maker hands them
// out, and keyring entries left as a test found none.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands/commands.hpp"
#include "core/commands/core_commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/supervisor.hpp"
#include "core/session/access_code.hpp"
#include "core/updates/update_state.hpp"

namespace mvtest {

// What the shell builds around the commands, with a shell port that has no
// window (every callback empty: the commands then do without one). A test
// sets what its calls need (config_path, runtime, shell callbacks) before the
// first call. The services are told to stop when it ends.
struct CommandApp {
  mv::WorkerPool pool{2};
  mv::AppState state;
  mv::UpdateState updates;
  mv::ShellPort shell;
  mv::CommandEnv env{state, updates, shell};
  mv::CommandRouter router = mv::make_router(pool.executor());

  CommandApp() {
    state.services = mv::make_supervisor(pool.executor());
    mv::attach_all_commands(router);
  }
  ~CommandApp() { mv::stop_all(state.services); }
  CommandApp(const CommandApp&) = delete;
  CommandApp& operator=(const CommandApp&) = delete;
};

// Base64url without padding (RFC 4648, 5), written here so that the tests do
// not read codes back with the decoder they test.
inline std::string b64url(std::string_view in) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buf = buf << 8 | c;
    bits += 8;
    while (bits >= 6) out += a[(buf >> (bits -= 6)) & 63];
  }
  if (bits) out += a[(buf << (6 - bits)) & 63];
  return out;
}

// The access code for a store's remote address and tunnel token.
inline std::string access_code(const std::string& url, const std::string& token) {
  return std::string(mv::kAccessCodePrefix) + b64url(nlohmann::json{{"u", url}, {"t", token}}.dump());
}

// Keyring entries deleted when made and again at the end, so that a test
// neither finds nor leaves them (each test process has a keyring of its own,
// its tests share it).
struct ForgottenSecrets {
  std::vector<std::string> entries;
  explicit ForgottenSecrets(std::initializer_list<std::string> names) : entries(names) { forget(); }
  ~ForgottenSecrets() { forget(); }
  ForgottenSecrets(const ForgottenSecrets&) = delete;
  ForgottenSecrets& operator=(const ForgottenSecrets&) = delete;
  void forget() const {
    for (const std::string& e : entries) mv::delete_secret(e);
  }
};

}  // namespace mvtest
