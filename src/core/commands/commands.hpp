#pragma once
// The command surface between the client pages and the core: twenty-one named
// commands with JSON arguments, each answering a JSON value or one Spanish text.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "core/util/json_util.hpp"
#include "core/updates/update_state.hpp"
#include "base/result.hpp"

namespace mv {

using nlohmann::json;

// What the window shell does for commands. Every member may be called from any
// thread and returns without waiting for the UI thread (a worker that waited for
// it could hold a quit up for ever); the shell carries window work over to it.
struct ShellPort {
  std::function<void()> show_config;
  // Puts the local panel in the main window. From a worker it is only asked
  // for: the answer cannot say how it went.
  std::function<Status()> show_panel;
  std::function<void(const std::string& event, const json& payload)> emit_event;
  // The main web view's cookie store, for the panel's base address
  // (http://127.0.0.1:<port>/). `cookie_text` is a Set-Cookie style line.
  std::function<void(const std::string& cookie_text, std::uint16_t port)> set_cookie;
  std::function<std::vector<std::pair<std::string, std::string>>(std::uint16_t port)> panel_cookies;
  std::function<void(const std::string& name, std::uint16_t port)> delete_cookie;
  // Ends the application and starts the installed one again (after an update).
  std::function<void()> restart;
  // Ends the application at once, its services already stopped, so an
  // installer started on its own can replace the program (Windows updates);
  // that installer starts the new version.
  std::function<void()> quit;
};

struct CommandEnv {
  AppState& state;
  UpdateState& updates;
  ShellPort& shell;
};

enum class Runs { ui, worker };
enum class ArgKind { text, integer, boolean, object, list };

struct ArgSpec {
  std::string name;
  ArgKind kind = ArgKind::text;
  bool nullable = false;  // may be null or left out
  std::int64_t min = 0;   // integers only
  std::int64_t max = 0;
  std::vector<ArgSpec> members{};  // objects: their members; lists: one, the shape of every element
  std::size_t max_chars = 0;       // texts only; 0: the general limit
  std::string label{};             // texts only: how the page names the field
};

using SyncHandler = std::function<Result<Answer>(CommandEnv&, const json& args)>;
using AsyncHandler = std::function<boost::asio::awaitable<Result<Answer>>(CommandEnv&, json args)>;

struct Command {
  std::string name;
  Runs runs = Runs::ui;
  bool guarded = false;  // require_session before the body
  std::vector<ArgSpec> args;
  SyncHandler sync;    // for Runs::ui
  AsyncHandler async;  // for Runs::worker
};

struct CommandRouter {
  std::map<std::string, Command> commands;
  boost::asio::any_io_executor workers;
};

// All twenty-one commands with their argument shapes, no handlers yet:
// attach_all_commands (core_commands.hpp) gives each its own.
CommandRouter make_router(boost::asio::any_io_executor workers);
void attach(CommandRouter& router, const std::string& name, SyncHandler handler);
void attach(CommandRouter& router, const std::string& name, AsyncHandler handler);
// The commands that lack a handler of the kind they run with (sync for the UI
// thread, async for the workers); none once attach_all_commands ran.
std::vector<std::string> commands_without_handler(const CommandRouter& router);

// Checks the arguments against the command's shape; the Spanish refusal otherwise.
Status check_args(const Command& command, const json& args);

using Reply = std::function<void(Result<Answer>)>;
// UI commands run and reply on the calling thread; worker commands run on the
// pool and reply there. Every call gets exactly one reply, unknown names too.
void invoke(CommandRouter& router, CommandEnv& env, const std::string& name, json args, Reply reply);

// A call from the page as the window hands it over: {"name": text, "args": the
// arguments as JSON text}. Whatever the message holds, the call gets exactly
// one answer: ok and the result as JSON text, or not ok and the Spanish text to
// show as a JSON string.
using PageAnswer = std::function<void(bool ok, const std::string& payload_json)>;
void answer_page_call(CommandRouter& router, CommandEnv& env, const json& call, PageAnswer answer);

}  // namespace mv
