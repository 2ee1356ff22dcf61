#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/core_commands.hpp"
#include "core/commands/input_limits.hpp"
#include "core/runtime/worker_pool.hpp"
#include "platform/platform.hpp"
#include "test_support.hpp"
#include "../services/command_app.hpp"

using namespace mv;

namespace {

// Adds a blocking call to the router, env and state that come from the base. A new fixture has no
// store, which counts as a first run, so guarded commands go through until with_store_locked is
// called.
struct Fixture : mvtest::CommandApp {
  // Waits for the one reply; a call that never answers fails the test.
  Result<json> call(const std::string& name, json args) {
    // The promise turns the callback into something the test can wait on, whichever thread the
    // reply comes from. It takes a single value: a second reply would make set_value throw instead
    // of passing unnoticed.
    std::promise<Result<json>> done;
    auto fut = done.get_future();
    invoke(router, env, name, std::move(args), [&](Result<json> r) { done.set_value(std::move(r)); });
    // The limit of 5 seconds turns a lost reply into an ordinary failed result, so the test
    // reports it instead of hanging the whole run.
    if (fut.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fail("sin respuesta");
    return fut.get();
  }
  // Saves a store and leaves the session as it was. The guard needs both conditions, a store and a
  // session that is not unlocked, so this alone is enough to have guarded commands refused.
  void with_store_locked() {
    state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
  }
};

}  // namespace

// Checks the helper at both ends. On a fresh router the list of commands without a handler is as
// long as the table, which proves the helper can see a gap; only then does the empty list after
// attach_all_commands mean something.
TEST(Commands, EveryCommandHasTheHandlerItRunsWith) {
  WorkerPool pool{1};
  CommandRouter bare = make_router(pool.executor());
  EXPECT_EQ(commands_without_handler(bare).size(), bare.commands.size());
  attach_all_commands(bare);
  EXPECT_EQ(commands_without_handler(bare), std::vector<std::string>{});
}

// A written copy of the command table. Where a command runs and whether it is guarded are
// independent: set_remote is in both sets, overview only in the first, scan_network only in the
// second. Adding a command means adding its name to the full set, and to the other two where they
// apply.
TEST(Commands, TableHasEveryCommandWhereItRunsAndWhetherItIsGuarded) {
  Fixture f;
  const std::set<std::string> ui{"overview",  "set_remote",    "set_camera_enabled", "test_cameras",  "go_config",
                                 "open_link", "get_autostart", "set_autostart",      "dismiss_notice"};
  const std::set<std::string> guarded{"setup_local",      "set_remote",    "scan_network",
                                      "probe_camera",     "preview",       "save_camera",
                                      "save_test_camera", "delete_camera", "set_camera_enabled",
                                      "set_autostart",    "diagnosis",     "probe_channels",
                                      "save_channels",    "dismiss_notice"};
  const std::set<std::string> all{"overview",       "login",
                                  "logout",         "resume_session",
                                  "setup_local",    "open_dashboard",
                                  "set_remote",     "scan_network",
                                  "probe_camera",   "preview",
                                  "save_camera",    "save_test_camera",
                                  "delete_camera",  "set_camera_enabled",
                                  "test_cameras",   "go_config",
                                  "open_link",      "get_autostart",
                                  "set_autostart",  "check_update",
                                  "install_update", "diagnosis",
                                  "probe_channels", "save_channels",
                                  "dismiss_notice"};
  std::set<std::string> names;
  // Each flag is compared with set membership, so a mistake shows in both directions: a guarded
  // command absent from the set fails just as a listed one that lost its guard. The name is
  // printed because the loop has no other trace.
  for (const auto& [name, c] : f.router.commands) {
    names.insert(name);
    EXPECT_EQ(c.runs == Runs::ui, ui.contains(name)) << name;
    EXPECT_EQ(c.guarded, guarded.contains(name)) << name;
  }
  // The loop above visits only what the router holds, so a command missing from it would pass
  // there. Comparing the whole sets catches that, as well as a command nobody listed here.
  EXPECT_EQ(names, all);
}

// Covers one command with flat arguments and an asynchronous handler and one with a nested form
// and a synchronous handler. Both are replaced by counters, so no network is touched and the count
// tells whether a refused call got through.
TEST(Commands, ArgumentsAreCheckedBeforeTheCommandRuns) {
  Fixture f;
  int ran = 0;
  attach(f.router, "probe_camera", AsyncHandler([&](CommandEnv&, json) -> boost::asio::awaitable<Result<Answer>> {
           ++ran;
           co_return Answer{{"ok", true}};
         }));
  attach(f.router, "set_remote", SyncHandler([&](CommandEnv&, const json&) -> Result<Answer> {
           ++ran;
           return Answer(nullptr);
         }));
  // A complete, valid call. Each probe_camera case that holds an object differs from it in the
  // members it names, so the error can only come from those.
  const json probe_ok = {{"ip", "192.168.1.5"}, {"port", 554}, {"hint", nullptr}, {"channel", 1},
                         {"user", "admin"},     {"pass", "x"}, {"path", nullptr}};
  struct Case {
    const char* what;
    std::string name;
    json args;
    std::string error;  // empty: accepted
  };
  // The base is taken by value, so each case edits its own copy and probe_ok stays valid for the
  // next one. The same goes for the helper that removes a member.
  auto with = [&](json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base;
  };
  auto without = [&](json base, const std::string& key) {
    base.erase(key);
    return base;
  };
  // Rules the cases fix: a nullable member may be absent, while null for a required one reads as
  // missing. Numbers are not converted: the text "554", 1.5, and 70000, which is above the highest
  // port 65535, get the same message. Members inside a form are named by their path, such as
  // form.video, and 1 does not pass for true.
  const Case cases[] = {
      {"all present", "probe_camera", probe_ok, ""},
      {"nullable members may be left out", "probe_camera", without(without(probe_ok, "hint"), "path"), ""},
      {"missing text", "probe_camera", without(probe_ok, "user"), "Falta el dato «user» del comando probe_camera."},
      {"null for a required text", "probe_camera", with(probe_ok, "pass", nullptr),
       "Falta el dato «pass» del comando probe_camera."},
      {"port as text", "probe_camera", with(probe_ok, "port", "554"),
       "El dato «port» del comando probe_camera no es válido: tiene que ser un número entero."},
      {"port out of range", "probe_camera", with(probe_ok, "port", 70000),
       "El dato «port» del comando probe_camera no es válido: tiene que ser un número entero."},
      {"negative channel", "probe_camera", with(probe_ok, "channel", -1),
       "El dato «channel» del comando probe_camera no es válido: tiene que ser un número entero."},
      {"fractional channel", "probe_camera", with(probe_ok, "channel", 1.5),
       "El dato «channel» del comando probe_camera no es válido: tiene que ser un número entero."},
      {"arguments not an object", "probe_camera", json::array(), "Los datos del comando probe_camera no son válidos."},
      {"nested form member missing", "set_remote", json{{"form", {{"enabled", true}}}},
       "Falta el dato «form.video» del comando set_remote."},
      {"nested member of the wrong type", "set_remote", json{{"form", {{"enabled", 1}, {"video", false}}}},
       "El dato «form.enabled» del comando set_remote no es válido: tiene que ser verdadero o falso."},
      {"form not an object", "set_remote", json{{"form", "x"}},
       "El dato «form» del comando set_remote no es válido: tiene que ser un objeto."},
      {"unknown command", "borrar_todo", json::object(), "Comando desconocido: borrar_todo"},
  };
  // Counted from the table instead of written as a number, so a new case needs no other change.
  // With two accepted cases the handlers must have run twice.
  int accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = f.call(c.name, c.args);
    if (c.error.empty()) {
      ++accepted;
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(ran, accepted);  // refused calls never reached a handler
}

// What the window hands over from the page, in any shape: one answer each, and
// only a well-formed call reaches the command.
TEST(Commands, PageCallsGetExactlyOneAnswerWhateverTheyHold) {
  Fixture f;
  int ran = 0;
  // The window's entry point is exercised with a command that runs on the UI side and takes no
  // arguments, so what is judged is the envelope of name and args and not the content.
  attach(f.router, "go_config", SyncHandler([&](CommandEnv&, const json&) -> Result<Answer> {
           ++ran;
           return Answer(nullptr);
         }));
  const std::string bad_args = "Los datos del comando go_config no son válidos.";
  struct Case {
    const char* what;
    json call;
    bool ok;
    json payload;
  };
  // The args member has to be JSON text that holds an object. Leaving it out means no arguments,
  // but null, a number or a ready-made object is refused. Text that does not parse has its own
  // message, apart from text that parses to something else, such as [1]. The name is looked at
  // first: a call without one is refused even when its args are good.
  const Case cases[] = {
      {"arguments as JSON text", {{"id", 1}, {"name", "go_config"}, {"args", "{}"}}, true, nullptr},
      {"no arguments", {{"name", "go_config"}}, true, nullptr},
      {"arguments as an object", {{"name", "go_config"}, {"args", {{"a", 1}}}}, false, bad_args},
      {"arguments as a number", {{"name", "go_config"}, {"args", 7}}, false, bad_args},
      {"arguments as null", {{"name", "go_config"}, {"args", nullptr}}, false, bad_args},
      {"arguments that are not JSON",
       {{"name", "go_config"}, {"args", "{"}},
       false,
       "Los datos del comando no son JSON válido."},
      {"JSON text that is no object", {{"name", "go_config"}, {"args", "[1]"}}, false, bad_args},
      {"name as a number", {{"name", 5}, {"args", "{}"}}, false, "Falta el nombre del comando."},
      {"no name", {{"args", "{}"}}, false, "Falta el nombre del comando."},
      {"not an object at all", json::array({"go_config", "{}"}), false, "Falta el nombre del comando."},
      {"unknown name", {{"name", "borrar_todo"}, {"args", "{}"}}, false, "Comando desconocido: borrar_todo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<bool, json>> answers;
    // Answers are collected in a list, not in one variable, so that two replies would show up as a
    // size of 2. The payload is parsed because errors too arrive as JSON text, quotes included.
    answer_page_call(f.router, f.env, c.call,
                     [&](bool ok, const std::string& payload) { answers.emplace_back(ok, json::parse(payload)); });
    // No wait comes before this check: the test relies on the answer having been given by the time
    // answer_page_call returns. It is an ASSERT because the next lines read the first element.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, c.ok);
    EXPECT_EQ(answers[0].second, c.payload);
  }
  EXPECT_EQ(ran, 2);  // refused calls never reached the command
}

// Walks one fixture through three states in order: no store, store with the session locked, and
// session unlocked. The steps build on each other, and the running count shows which calls got
// past the guard.
TEST(Commands, SessionGuardRefusesGuardedCommandsOnlyWhileLockedWithAStore) {
  Fixture f;
  int ran = 0;
  attach(f.router, "scan_network", AsyncHandler([&](CommandEnv&, json) -> boost::asio::awaitable<Result<Answer>> {
           ++ran;
           co_return Answer::array();
         }));
  attach(f.router, "login", AsyncHandler([&](CommandEnv&, json) -> boost::asio::awaitable<Result<Answer>> {
           ++ran;
           co_return Answer(nullptr);
         }));

  EXPECT_TRUE(f.call("scan_network", json::object()).ok());  // first run: no store yet
  f.with_store_locked();
  // The arguments are null on purpose: the refusal has to be the guard's and not a complaint about
  // their shape. The set_autostart call after it repeats the check for a command that runs on the
  // UI side.
  auto refused = f.call("scan_network", nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Tenés que ingresar con tu email y clave.");
  auto refused_ui = f.call("set_autostart", json{{"enabled", true}});
  ASSERT_FALSE(refused_ui.ok());
  EXPECT_EQ(refused_ui.error(), "Tenés que ingresar con tu email y clave.");
  EXPECT_TRUE(f.call("login", json{{"email", "a@b.c"}, {"password", "x"}}).ok());  // not guarded
  // Two runs so far: scan_network before there was a store, and login while locked. The two
  // refused calls added nothing.
  EXPECT_EQ(ran, 2);

  // The overview has to answer while locked, because its locked member is how the caller learns
  // that a sign-in is needed.
  auto locked = f.call("overview", json::object());
  ASSERT_TRUE(locked.ok());
  EXPECT_EQ(locked.value()["locked"], true);

  f.state.unlocked.set(true);
  EXPECT_TRUE(f.call("scan_network", json::object()).ok());
  EXPECT_EQ(ran, 3);
}

// While locked, malformed arguments must not change the answer, or the reply would tell the caller
// about a command it may not use yet. The login case shows the other side: with no guard in front,
// the wrong type is reported.
TEST(Commands, SessionGuardAnswersBeforeTheArgumentsAreLookedAt) {
  Fixture f;
  f.with_store_locked();
  const std::string guard = "Tenés que ingresar con tu email y clave.";
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"set_remote", json::object(), guard},                      // form missing
      {"set_remote", json{{"form", "x"}}, guard},                 // form of the wrong type
      {"probe_camera", json{{"ip", 5}, {"port", "554"}}, guard},  // wrong shapes
      {"setup_local", json::array(), guard},                      // not even an object
      {"set_autostart", json{{"enabled", "sí"}}, guard},          // UI command
      {"delete_camera", nullptr, guard},                          // worker command, no args
      {"login", json{{"email", 1}},                               // not guarded: shapes still checked
       "El dato «email» del comando login no es válido: tiene que ser un texto."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = f.call(c.name, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Commands, StoreSetupFlagsLeftOutReadAsFalse) {
  Fixture f;  // first run: no store, so the guard lets it through
  const json form = {{"name", "Kiosco"},    {"rubro", "tienda"},       {"owner_email", "a@b.c"},
                     {"owner_name", "Ana"}, {"password", "secreta-1"}, {"access_code", nullptr}};
  // The argument check accepts the form without terminos and remote_video. This is tested on its
  // own so that the refusal below is known to come from the command itself and not from a missing
  // member.
  EXPECT_TRUE(check_args(f.router.commands.at("setup_local"), json{{"form", form}}).ok());
  json null_flags = form;
  null_flags["terminos"] = nullptr;
  null_flags["remote_video"] = nullptr;
  // An absent flag and a null one must both read as false. For terminos that means the conditions
  // were not accepted, so both forms end in that message instead of a «Falta el dato» one.
  for (const json& sent : {form, null_flags}) {
    auto r = f.call("setup_local", json{{"form", sent}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Para seguir tenés que aceptar las condiciones del servicio.");
  }
  // The refusal must come before anything is saved: a store left behind here would end the first
  // run and turn the session guard on.
  EXPECT_FALSE(f.state.config.with([](const AppConfig& c) { return c.local.has_value(); }));
}

TEST(Commands, CommandsNotBuiltYetAnswerAClearErrorAndFailuresAlwaysReply) {
  Fixture f;
  // attach_all_commands leaves no gaps, so the handler is taken out by hand. The router must
  // notice the empty one and answer with the command's name instead of calling it.
  f.router.commands.at("check_update").async = nullptr;  // as if it had no handler yet
  auto r = f.call("check_update", json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Esta versión de MV Cuentra todavía no incluye «check_update».");

  // The co_return after the throw is never reached but has to stay: it is what makes the lambda a
  // coroutine. Without it the exception would leave the plain call, before there was any
  // awaitable, and the test would cover a different path.
  attach(f.router, "logout", AsyncHandler([](CommandEnv&, json) -> boost::asio::awaitable<Result<Answer>> {
           throw std::runtime_error("bug");
           co_return Answer(nullptr);
         }));
  auto crashed = f.call("logout", json::object());
  ASSERT_FALSE(crashed.ok());
  // The caller gets a fixed text. The exception's own message, "bug", must not reach the page.
  EXPECT_EQ(crashed.error(), "Error interno de MV Cuentra.");
}

TEST(Commands, AutostartEntryCarriesTheMinimizedFlag) {
  test::TempDir dir;
  // Sends the autostart entry to the temporary folder, so the test neither reads nor changes the
  // one of the user who runs it. It has to be in place before the first autostart command.
  test::EnvOverride xdg("XDG_CONFIG_HOME", dir.path.string());
  Fixture f;
  auto entry = dir.path / "autostart" / "com.mvdevs.morvask.desktop";

  EXPECT_EQ(f.call("get_autostart", json::object()).value(), false);
  ASSERT_TRUE(f.call("set_autostart", json{{"enabled", true}}).ok());
  EXPECT_EQ(f.call("get_autostart", json::object()).value(), true);
  std::string text = test::slurp(entry);
  // The line break in the searched text matters: it proves that --minimized is the last thing on
  // the Exec line. The quotes around the path keep a folder with spaces as one argument.
  EXPECT_NE(text.find("Exec=\"" + platform::executable_path()->string() + "\" --minimized\n"), std::string::npos)
      << text;

  ASSERT_TRUE(f.call("set_autostart", json{{"enabled", false}}).ok());
  EXPECT_EQ(f.call("get_autostart", json::object()).value(), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(f.call("set_autostart", json{{"enabled", false}}).ok());  // already off: still fine
}

// An entry file can exist and still be off, so get_autostart has to read its content. The files
// are written by hand here, as a desktop's settings would leave them.
TEST(Commands, AutostartEntryTurnedOffByTheDesktopReadsAsOff) {
  test::TempDir dir;
  test::EnvOverride xdg("XDG_CONFIG_HOME", dir.path.string());
  Fixture f;
  auto entry = dir.path / "autostart" / "com.mvdevs.morvask.desktop";
  std::filesystem::create_directories(entry.parent_path());
  const std::string head = "[Desktop Entry]\nType=Application\nName=MV Cuentra\nExec=/x --minimized\n";
  struct Case {
    const char* what;
    std::string text;
    bool on;
  };
  // Either Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off; the opposite values
  // leave it on. Spaces around the equals sign and a CRLF ending must not hide the value. A key
  // counts only in the [Desktop Entry] group, so Hidden=true under an action changes nothing.
  const Case cases[] = {
      {"plain entry", head, true},
      {"Hidden=true", head + "Hidden=true\n", false},
      {"Hidden = true with spaces and CRLF", head + "Hidden = true\r\n", false},
      {"Hidden=false", head + "Hidden=false\n", true},
      {"switched off in GNOME's settings", head + "X-GNOME-Autostart-enabled=false\n", false},
      {"switched on in GNOME's settings", head + "X-GNOME-Autostart-enabled=true\n", true},
      {"Hidden=true only in an action group", head + "[Desktop Action abrir]\nHidden=true\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command reads the file. Truncating drops the text of the previous case.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(f.call("get_autostart", json::object()).value(), c.on);
  }
  // Turning it on again replaces the hidden entry with a live one.
  std::ofstream(entry, std::ios::binary | std::ios::trunc) << head << "Hidden=true\n";
  ASSERT_TRUE(f.call("set_autostart", json{{"enabled", true}}).ok());
  EXPECT_EQ(f.call("get_autostart", json::object()).value(), true);
}

TEST(Commands, OpenLinkAllowsOnlyThreePrefixesAndPassesTheAddressAsOneArgument) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The match is on the exact start of the text: capitals in the scheme or a leading space are
  // enough to refuse. Of the private ranges, 192.168 is accepted over plain http while 10 and
  // 172.16 are not.
  const Case cases[] = {
      {"https://mi-local.example.com/panel/", true},
      {"http://127.0.0.1:8000/panel/", true},
      {"http://192.168.1.20:8000", true},
      {"http://10.0.0.5/", false},
      {"HTTPS://example.com", false},
      {"http://172.16.0.1/", false},
      {"file:///etc/passwd", false},
      {" https://x", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(link_allowed(c.url), c.allowed) << c.url;

  // A stand-in xdg-open on PATH records what it was given.
  test::TempDir dir;
  auto script = dir.path / "xdg-open";
  auto record = dir.path / "args.txt";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    // The script writes the number of arguments and then the first one, each on its own line. The
    // doubled percent sign and backslash are for fprintf, so that the shell's printf receives
    // %s\n.
    std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$1\" > '%s'\n", record.c_str());
    std::fclose(f);
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  test::EnvOverride path("PATH", dir.path.string() + ":/usr/bin:/bin");

  Fixture f;
  auto refused = f.call("open_link", json{{"url", "http://10.0.0.5/"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Dirección no permitida");

  // A space, a semicolon, an ampersand, quotes and $( ) would each split or change the command
  // line if a shell read the address. The record must show 1 argument, identical to what was sent.
  const std::string tricky = "https://example.com/a b?x=1;touch /tmp/pwned&y='$(id)'";
  ASSERT_TRUE(f.call("open_link", json{{"url", tricky}}).ok());
  // The reply may come before the started program has written its record, so the file is looked
  // for up to 100 times, 20 ms apart: 2 seconds at most.
  for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(test::slurp(record), "1\n" + tricky + "\n");
}

namespace {

// Alternates a two-byte and a one-byte character in UTF-8: chars(60) has 60 characters but 90
// bytes. A limit that counted bytes would refuse it, and the at-limit check would fail.
std::string chars(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i % 2 ? "a" : "ñ");  // counted in characters, not bytes
  return s;
}

}  // namespace

// Every text a page sends has the length of its field as a ceiling, the same
// figure the page's maxlength carries: at the figure the call goes through, one
// character more is refused in Spanish, naming the field as the page does,
// before the command runs.
TEST(Commands, TextsLongerThanTheirFieldAreRefusedBeforeTheCommandRuns) {
  Fixture f;
  // This and the other bases are calls that pass the check as they stand, so when a case replaces
  // one field the result depends on that field alone.
  const json setup = {{"form",
                       {{"name", "Kiosco"},
                        {"rubro", "tienda"},
                        {"owner_email", "a@b.c"},
                        {"owner_name", "Ana"},
                        {"password", nullptr},
                        {"access_code", nullptr},
                        {"remote_video", false},
                        {"terminos", true}}}};
  const json cam = {{"cam",
                     {{"name", "Puerta"},
                      {"ip", "127.0.0.1"},
                      {"port", 554},
                      {"path", "/x"},
                      {"user", "u"},
                      {"pass", "p"},
                      {"brand", nullptr},
                      {"rubro", "tienda"}}}};
  const json probe = {{"ip", "127.0.0.1"}, {"port", 554}, {"hint", nullptr}, {"channel", 1},
                      {"user", "u"},       {"pass", "p"}, {"path", nullptr}};
  const json preview = {{"ip", "127.0.0.1"}, {"port", 554}, {"path", "/x"},
                        {"user", "u"},       {"pass", "p"}, {"url", nullptr}};
  // The pointer reaches the field inside the base, nested or not, and the label is the name the
  // refusal must show. The label belongs to the field in its command: an address is «Dirección IP»
  // in save_camera and «Dirección» in open_link.
  struct Case {
    std::string command;
    json base;
    json::json_pointer field;
    std::size_t max;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"setup_local", setup, json::json_pointer("/form/name"), 60, "Nombre del local"},
      {"setup_local", setup, json::json_pointer("/form/owner_name"), 60, "Tu nombre"},
      {"setup_local", setup, json::json_pointer("/form/owner_email"), 254, "Tu email"},
      {"setup_local", setup, json::json_pointer("/form/password"), 128, "Clave para el panel"},
      {"setup_local", setup, json::json_pointer("/form/access_code"), 2048, "Código de acceso"},
      {"setup_local", setup, json::json_pointer("/form/rubro"), 64, "Rubro"},
      {"login", {{"email", "a@b.c"}, {"password", "x"}}, json::json_pointer("/email"), 254, "Email"},
      {"login", {{"email", "a@b.c"}, {"password", "x"}}, json::json_pointer("/password"), 128, "Clave"},
      {"set_remote",
       {{"form", {{"enabled", true}, {"video", false}, {"code", nullptr}}}},
       json::json_pointer("/form/code"),
       2048,
       "Código de acceso"},
      {"save_camera", cam, json::json_pointer("/cam/name"), 40, "Nombre de la cámara"},
      {"save_camera", cam, json::json_pointer("/cam/ip"), 253, "Dirección IP"},
      {"save_camera", cam, json::json_pointer("/cam/path"), 256, "Ruta"},
      {"save_camera", cam, json::json_pointer("/cam/user"), 64, "Usuario"},
      {"save_camera", cam, json::json_pointer("/cam/pass"), 128, "Clave"},
      {"save_camera", cam, json::json_pointer("/cam/brand"), 64, "Marca"},
      {"save_test_camera",
       {{"name", "P"}, {"url", "rtsp://x"}, {"rubro", "tienda"}},
       json::json_pointer("/name"),
       40,
       "Nombre de la cámara"},
      {"save_test_camera",
       {{"name", "P"}, {"url", "rtsp://x"}, {"rubro", "tienda"}},
       json::json_pointer("/url"),
       2048,
       "Dirección de la transmisión"},
      {"probe_camera", probe, json::json_pointer("/ip"), 253, "Dirección IP"},
      {"probe_camera", probe, json::json_pointer("/pass"), 128, "Clave"},
      {"probe_camera", probe, json::json_pointer("/path"), 256, "Ruta"},
      {"probe_camera", probe, json::json_pointer("/hint"), 64, "Marca"},
      {"preview", preview, json::json_pointer("/url"), 2048, "Dirección de la transmisión"},
      {"preview", preview, json::json_pointer("/user"), 64, "Usuario"},
      {"delete_camera", {{"id", "puerta"}}, json::json_pointer("/id"), 64, "Cámara"},
      {"set_camera_enabled", {{"id", "puerta"}, {"enabled", true}}, json::json_pointer("/id"), 64, "Cámara"},
      {"open_link", {{"url", "https://x"}}, json::json_pointer("/url"), 2048, "Dirección"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.field.to_string());
    const Command& command = f.router.commands.at(c.command);
    // Three copies of the base, each with one field replaced: exactly at the limit, one character
    // over, and 10 MiB. For a camera name that is 40, 41 and 10,485,760 characters.
    json at_limit = c.base, over = c.base, huge = c.base;
    at_limit[c.field] = chars(c.max);
    over[c.field] = chars(c.max + 1);
    huge[c.field] = std::string(10 * 1024 * 1024, 'x');
    // The check is called directly and not through the router, because an accepted call would go
    // on to run the real command, such as saving a camera or opening a link.
    EXPECT_TRUE(check_args(command, at_limit).ok()) << check_args(command, at_limit).error();
    const std::string refusal = "«" + c.label + "» es demasiado largo: puede tener hasta " + std::to_string(c.max) +
                                " caracteres.";
    // The message depends on the field and its limit, not on what was sent, so one character too
    // many and 10 MiB must give the same text.
    for (const json& args : {over, huge}) {
      auto r = check_args(command, args);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), refusal);
    }
  }
  // A text argument without a field of its own still has the general ceiling.
  for (const auto& [name, command] : f.router.commands) {
    // Objects hold further arguments, so the walk calls itself for their members. It is a
    // std::function captured by reference because a lambda cannot name itself. A text argument
    // added to the table without a limit or a label fails here, even if nobody adds a case above.
    std::function<void(const std::vector<ArgSpec>&)> walk = [&](const std::vector<ArgSpec>& specs) {
      for (const ArgSpec& a : specs) {
        if (a.kind == ArgKind::object) walk(a.members);
        if (a.kind == ArgKind::text) {
          EXPECT_GT(a.max_chars, 0u) << name << "." << a.name;
          EXPECT_LE(a.max_chars, kTextMax) << name << "." << a.name;
          EXPECT_FALSE(a.label.empty()) << name << "." << a.name << " has no name the page would show";
        }
      }
    };
    walk(command.args);
  }
}

// The whole call has a ceiling too, checked before its arguments are parsed.
TEST(Commands, AWholeCallLargerThanAnyRealOneIsRefused) {
  Fixture f;
  int ran = 0;
  attach(f.router, "go_config", SyncHandler([&](CommandEnv&, const json&) -> Result<Answer> {
           ++ran;
           return Answer(nullptr);
         }));
  // The size is that of the filler; the JSON around it, {"relleno":""}, adds 14 characters. The
  // smaller text is therefore 15 over the limit, and the larger shows that the answer stays the
  // same far beyond it.
  for (std::size_t size : {kCallArgsMax + 1, std::size_t(10 * 1024 * 1024)}) {
    const std::string args = json{{"relleno", std::string(size, 'x')}}.dump();
    std::vector<std::pair<bool, json>> answers;
    answer_page_call(f.router, f.env, {{"name", "go_config"}, {"args", args}},
                     [&](bool ok, const std::string& payload) { answers.emplace_back(ok, json::parse(payload)); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].first);
    EXPECT_EQ(answers[0].second, "Los datos del comando go_config son demasiado grandes.");
  }
  EXPECT_EQ(ran, 0);
  // With 20 characters less of filler and the same 14 around it, the text ends 6 below the limit.
  // It must be accepted, which also shows that a member the command does not know is no reason to
  // refuse.
  const std::string fits = json{{"relleno", std::string(kCallArgsMax - 20, 'x')}}.dump();
  answer_page_call(f.router, f.env, {{"name", "go_config"}, {"args", fits}},
                   [](bool ok, const std::string& p) { EXPECT_TRUE(ok) << p; });
  EXPECT_EQ(ran, 1);
}

// The pages carry the same figures as maxlength, so a user never types past
// what the core takes.
TEST(Commands, ThePagesFieldsCarryTheCoresLimits) {
  // Read from the source tree, so the test compares the page as it is written, with no browser
  // involved.
  const std::string page = test::slurp(std::filesystem::path(MV_SOURCE_DIR) / "ui" / "index.html");
  ASSERT_FALSE(page.empty());
  struct Field {
    std::string attribute;  // what tells the input apart
    std::size_t max;
  };
  // The search takes the first match in the page, so each text has to be long enough to appear
  // first in the intended field. That is why some entries carry a trailing space or the attributes
  // that follow.
  const Field fields[] = {
      {"id=\"login-email\"", kEmailMax},      {"id=\"login-password\"", kPasswordMax},
      {"name=\"name\" ", kStoreNameMax},      {"name=\"owner_name\"", kOwnerNameMax},
      {"name=\"owner_email\"", kEmailMax},    {"name=\"password\" type=\"password\" minlength", kPasswordMax},
      {"name=\"repeat\"", kPasswordMax},      {"name=\"access_code\"", kAccessCodeMax},
      {"id=\"remote-code\"", kAccessCodeMax}, {"id=\"manual-ip\"", kAddressMax},
      {"id=\"probe-user\"", kCameraUserMax},  {"id=\"probe-pass\"", kPasswordMax},
      {"id=\"probe-path\"", kStreamPathMax},  {"id=\"cam-name\"", kCameraNameMax},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.attribute);
    const auto at = page.find(field.attribute);
    ASSERT_NE(at, std::string::npos);
    // From the match, go back to the start of its input tag and forward to the closing bracket, so
    // that a maxlength in a neighbouring field cannot satisfy the check.
    const auto start = page.rfind("<input", at), end = page.find('>', at);
    ASSERT_NE(start, std::string::npos);
    const std::string tag = page.substr(start, end - start);
    // The closing quote is part of the search: without it a limit of 40 would also be found in
    // maxlength="400".
    EXPECT_NE(tag.find("maxlength=\"" + std::to_string(field.max) + "\""), std::string::npos) << tag;
  }
}
