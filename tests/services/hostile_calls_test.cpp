// Every command, called the way a hostile page (or a broken one) could call it:
// wrong types, missing keys, 10 MB texts, lone surrogates, numbers out of
// range, path-like ids, options where addresses go, arguments that are no
// JSON, and 100 calls at once. Through the page's entry point
// (answer_page_call) into the real router, handlers, keyring, panel suite
// stand-in and supervisor. Each call must get one answer in time (a result or
// a Spanish text, never the internal-error one), the configuration file must
// stay valid JSON after each, nothing may be written outside the data folder,
// and no secret may show in any answer or in the file.
//
// The program runs in a network namespace of its own with only loopback, so
// whatever a call sets off (a scan, a probe, an update check, a counting agent)
// reaches nothing outside this process's world.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "core/commands/core_commands.hpp"
#include "core/config/app_config.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/session/access_code.hpp"
#include "command_app.hpp"
#include "helpers.hpp"
#include "../unit/test_support.hpp"

using namespace mv;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Before any thread exists: every thread and child of this program inherits it.
const bool kIsolated = [] {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  return up;
}();

constexpr const char* kCameraPass = "fuzz-clave-camara-31";
constexpr const char* kPanelPassword = "fuzz-clave-panel-47";
const std::string kTunnelToken = "fuzz-token-del-tunel-" + std::string(40, 'q');
constexpr const char* kInternalError = "Error interno de MV Cuentra.";
// Stands in for a lone surrogate in the arguments' JSON text (nlohmann never writes one).
constexpr const char* kLoneHigh = "@@alto@@";
constexpr const char* kLoneLow = "@@bajo@@";

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

struct Case {
  std::string command;
  std::string what;
  std::string args;  // the JSON text the page's bridge hands over
};

// A value of the right kind, for the members a mutation leaves alone: real
// enough that a call can get past its checks and into its command.
json good_value(const ArgSpec& a) {
  static const std::map<std::string, json> known = {
      {"name", "Puerta"},
      {"rubro", "tienda"},
      {"owner_email", "duena@example.com"},
      {"email", "duena@example.com"},
      {"owner_name", "Ana"},
      {"password", kPanelPassword},
      {"ip", "127.0.0.1"},
      {"path", "/stream1"},
      {"user", "admin"},
      {"pass", kCameraPass},
      {"url", "rtsp://127.0.0.1:9/x"},
      {"id", "puerta"},
      {"code", nullptr},
      {"access_code", nullptr},
      {"hint", nullptr},
      {"brand", nullptr},
      {"terminos", true},
  };
  if (auto it = known.find(a.name); it != known.end()) return it->second;
  switch (a.kind) {
    case ArgKind::text: return "Prueba";
    case ArgKind::integer: return a.min > 0 ? a.min : std::min<std::int64_t>(a.max, 9);
    case ArgKind::boolean: return false;
    case ArgKind::object: {
      json o = json::object();
      for (const ArgSpec& m : a.members) o[m.name] = good_value(m);
      return o;
    }
    case ArgKind::list: break;  // null, as before lists had a kind of their own
  }
  return nullptr;
}

json good_args(const Command& c) {
  json o = json::object();
  for (const ArgSpec& a : c.args) o[a.name] = good_value(a);
  return o;
}

// Every way to spoil one member (at `at` inside `base`), each a case.
void spoil(const Command& c, const json& base, const json::json_pointer& at, const ArgSpec& a, std::vector<Case>& out) {
  auto add = [&](const std::string& what, json value) {
    json args = base;
    args[at] = std::move(value);
    out.push_back({c.name, at.to_string() + ": " + what, args.dump()});
  };
  {
    json args = base;
    args[at.parent_pointer()].erase(at.back());
    out.push_back({c.name, at.to_string() + ": missing", args.dump()});
  }
  add("null", nullptr);
  const std::vector<std::pair<const char*, json>> wrong = {{"number", 7},          {"boolean", true},
                                                           {"text", "7"},          {"array", json::array({1, 2})},
                                                           {"object", {{"a", 1}}}, {"fraction", 1.5}};
  for (const auto& [what, v] : wrong) {
    const bool same = (a.kind == ArgKind::text && v.is_string()) || (a.kind == ArgKind::boolean && v.is_boolean()) ||
                      (a.kind == ArgKind::integer && v.is_number_integer()) ||
                      (a.kind == ArgKind::object && v.is_object());
    if (!same) add(std::string("wrong type: ") + what, v);
  }
  switch (a.kind) {
    case ArgKind::text:
      add("10 MB", std::string(10 * 1024 * 1024, 'x'));
      add("at its limit", std::string(a.max_chars, 'a'));
      add("one past its limit", std::string(a.max_chars + 1, 'a'));
      for (const char* v : {"../x", "../../../../../etc/passwd", "/etc/passwd", "..", "puerta/../../x", "-i", "--width",
                            "-protocol_whitelist", "file:///etc/passwd", "http://127.0.0.1:9/", "concat:/etc/passwd|x",
                            "\xF0\x9F\x98\x80 \xE2\x80\xAE\xD7\x90", "", "   "})
        add(std::string("«") + v + "»", v);
      add("a NUL character", std::string("a\0b", 3));
      add("a lone high surrogate", kLoneHigh);
      add("a lone low surrogate", kLoneLow);
      break;
    case ArgKind::integer:
      add("-1", -1);
      // A top of 2^63-1 has no signed successor: the unsigned one is the same number.
      if (a.max < std::numeric_limits<std::int64_t>::max()) add("one past the top", a.max + 1);
      else add("one past the top", json(static_cast<std::uint64_t>(a.max) + 1));
      add("2^63", json(std::uint64_t{1} << 63));
      add("-2^63", json(std::numeric_limits<std::int64_t>::min()));
      add("1e300", 1e300);
      add("-0.0", -0.0);
      break;
    case ArgKind::object:
      for (const ArgSpec& m : a.members) spoil(c, base, at / m.name, m, out);
      break;
    case ArgKind::boolean: add("0", 0); break;
    case ArgKind::list: break;
  }
}

std::vector<Case> hostile_cases(const CommandRouter& router) {
  std::vector<Case> out;
  for (const auto& [name, c] : router.commands) {
    const json base = good_args(c);
    out.push_back({name, "as the page sends it", base.dump()});
    for (const ArgSpec& a : c.args) spoil(c, base, json::json_pointer("/" + a.name), a, out);
    json extra = base;
    extra["../x"] = "../../x";
    extra["relleno"] = std::string(60 * 1024, 'r');
    out.push_back({name, "unknown members", extra.dump()});
    for (const char* text :
         {"[]", "\"x\"", "1", "null", "{", "", "{\"a\":1}{", "{\"a\":\"\\ud800\"}", "{\"a\":\"\\udc00\"}"})
      out.push_back({name, std::string("arguments ") + text, text});
    out.push_back({name, "arguments 10 MB", json{{"x", std::string(10 * 1024 * 1024, 'x')}}.dump()});
    out.push_back({name, "arguments nested 20000 deep", std::string(20000, '[') + std::string(20000, ']')});
    out.push_back({name, "arguments with bytes that are no UTF-8", "{\"ip\":\"\xFF\xFE\xED\xA0\x80\"}"});
  }
  for (Case& c : out) {
    c.args = replace_all(std::move(c.args), std::string("\"") + kLoneHigh + "\"", "\"\\ud800x\"");
    c.args = replace_all(std::move(c.args), std::string("\"") + kLoneLow + "\"", "\"\\udc00\"");
  }
  return out;
}

class HostileCalls : public ::testing::Test {
 protected:
  mvtest::TempDir root;
  fs::path data = root.path / "datos";
  mv::test::EnvOverride config_home{"XDG_CONFIG_HOME", (root.path / "cfg").string()};
  mvtest::ForgottenSecrets entries{kTunnelTokenEntry, "puerta", "app:panel-session"};
  mvtest::CommandApp app;
  std::vector<std::string> secrets;
  std::mutex ui_thread;

  void SetUp() override {
    if (!kIsolated) GTEST_SKIP() << "needs a network namespace of its own (root)";
    fs::create_directories(data);
    app.state.config_path = data / "config.json";
    RuntimeLocations rt;
    // The real panel suite stand-in for the panel and the agent; a light one for
    // the counting agents and stills, of which the calls start dozens.
    const fs::path hub = root.path / "hub-python";
    mvtest::write_file(hub,
                       "#!/bin/sh\ncase \"$*\" in *morvask_hub.snapshot*) echo 'sin imagen' >&2; exit 1 ;; esac\n"
                       "exec sleep 600\n",
                       true);
    rt.panel_python = mvtest::kPython;
    rt.hub_python = hub.string();
    rt.dashboard_folder = fs::path(MV_SOURCE_DIR) / "dashboard";
    rt.hub_folder = root.path;
    rt.cloudflared = "/bin/false";
    rt.data_folder = data;
    app.state.runtime.set(rt);
    app.updates.settings.endpoint = "https://127.0.0.1:9/api/descargas/latest.json";
    app.shell.show_config = [] {};
    app.shell.show_panel = []() -> Status { return {}; };
    app.shell.emit_event = [](const std::string&, const json&) {};
    app.shell.set_cookie = [](const std::string&, std::uint16_t) {};
    app.shell.panel_cookies = [](std::uint16_t) { return std::vector<std::pair<std::string, std::string>>{}; };
    app.shell.delete_cookie = [](const std::string&, std::uint16_t) {};
    secrets = {kCameraPass, kPanelPassword, kTunnelToken, dashboard_secret()};
  }

  struct Answered {
    bool answered = false;
    int answers = 0;
    bool ok = false;
    std::string payload;
  };

  // One call as the window hands it over; waits for its answer.
  Answered call(const std::string& name, const std::string& args,
                std::chrono::seconds limit = std::chrono::seconds(90)) {
    auto out = std::make_shared<Answered>();
    auto done = std::make_shared<std::promise<void>>();
    auto m = std::make_shared<std::mutex>();
    auto reply = [out, done, m](bool ok, const std::string& p) {
      std::lock_guard lock(*m);
      if (++out->answers == 1) {
        out->ok = ok;
        out->payload = p;
        done->set_value();
      }
    };
    const json message{{"name", name}, {"args", args}};
    auto c = app.router.commands.find(name);
    if (c != app.router.commands.end() && c->second.runs == Runs::ui) {
      // The app runs these on its one UI thread, one at a time.
      std::lock_guard one_at_a_time(ui_thread);
      answer_page_call(app.router, app.env, message, reply);
    } else {
      answer_page_call(app.router, app.env, message, reply);
    }
    out->answered = done->get_future().wait_for(limit) == std::future_status::ready;
    std::lock_guard lock(*m);
    return *out;
  }

  // What every answer must be, whatever the call held.
  void check_answer(const Case& c, const Answered& a) {
    SCOPED_TRACE(c.command + " · " + c.what);
    ASSERT_TRUE(a.answered) << "no answer in time";
    EXPECT_EQ(a.answers, 1);
    const json payload = json::parse(a.payload, nullptr, false);
    ASSERT_FALSE(payload.is_discarded()) << "the answer is no JSON";
    if (!a.ok) {
      ASSERT_TRUE(payload.is_string()) << a.payload.substr(0, 200);
      const std::string text = payload.get<std::string>();
      EXPECT_FALSE(text.empty());
      EXPECT_NE(text, kInternalError) << "a handler threw";
      for (const char* leak : {"json.exception", "what()", "std::", "terminate", "basic_string"})
        EXPECT_EQ(text.find(leak), std::string::npos) << text;
      EXPECT_LT(text.size(), 4096u) << "the refusal repeats what it was sent";
    }
    for (const std::string& s : secrets) EXPECT_EQ(a.payload.find(s), std::string::npos) << "a secret in an answer";
  }

  void check_config_file() {
    std::error_code ec;
    if (!fs::exists(app.state.config_path, ec)) return;
    const std::string text = mvtest::read_file(app.state.config_path);
    const json file = json::parse(text, nullptr, false);
    ASSERT_TRUE(file.is_object() && file.contains("local") && file.contains("cameras")) << "config.json is not valid";
    for (const std::string& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << "a secret in config.json";
    EXPECT_LT(text.size(), 256u * 1024) << "config.json holds a value no field takes";
  }
};

TEST_F(HostileCalls, EveryCommandAnswersEveryHostileCallAndNothingBreaks) {
  // A store first, with remote access (a tunnel token in the keyring) and a
  // camera with its password, so that the commands have something to harm.
  const std::string code = mvtest::access_code("https://kiosco.example.net", kTunnelToken);
  json setup = good_args(app.router.commands.at("setup_local"));
  setup["form"]["access_code"] = code;
  ASSERT_TRUE(call("setup_local", setup.dump()).ok);
  ASSERT_TRUE(call("save_camera", good_args(app.router.commands.at("save_camera")).dump()).ok);
  ASSERT_EQ(read_secret("puerta"), kCameraPass);

  const std::vector<Case> cases = hostile_cases(app.router);
  ASSERT_GT(cases.size(), 600u);
  // Several callers at once, as a page that does not wait for its answers.
  std::mutex checked;
  std::atomic<std::size_t> next{0};
  std::size_t accepted = 0;
  std::set<std::string> refusals;
  auto caller = [&] {
    for (std::size_t i = next++; i < cases.size(); i = next++) {
      const Case& c = cases[i];
      app.state.unlocked.set(true);  // signed in: the guard lets the call reach its command
      Answered a = call(c.command, c.args);
      std::lock_guard lock(checked);
      check_answer(c, a);
      check_config_file();
      if (a.ok) ++accepted;
      else refusals.insert(json::parse(a.payload, nullptr, false).dump().substr(0, 120));
    }
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) callers.emplace_back(caller);
  for (std::thread& t : callers) t.join();
  if (std::getenv("MV_SHOW_REFUSALS"))
    for (const std::string& r : refusals) std::fprintf(stderr, "%s\n", r.c_str());
  // Not everything was turned away at the door: many calls reached their command.
  EXPECT_GT(accepted, 100u) << "of " << cases.size();

  // Nothing was made outside the data folder (a path-like id taken for a file name).
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(root.path)) top.insert(e.path().filename().string());
  for (const char* ours : {"cfg", "hub-python", "configs"}) top.erase(ours);
  EXPECT_EQ(top, std::set<std::string>{"datos"});
  for (const auto& e : fs::recursive_directory_iterator(data)) EXPECT_NE(e.path().filename(), "passwd") << e.path();
  // And the app still answers as before.
  app.state.unlocked.set(true);
  const Answered o = call("overview", "{}");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(json::parse(o.payload)["locked"], false);
}

TEST_F(HostileCalls, AHundredCallsAtOnceAllGetTheirAnswer) {
  const std::vector<Case> cases = hostile_cases(app.router);
  // A spread over every command: the n-th case of each, in turn.
  std::vector<const Case*> picked;
  for (std::size_t step = 0; picked.size() < 100; step += 7)
    for (std::size_t i = step % cases.size(); picked.size() < 100 && i < cases.size(); i += 97)
      picked.push_back(&cases[i]);
  app.state.unlocked.set(true);
  std::vector<std::future<Answered>> answers;
  for (const Case* c : picked)
    answers.push_back(std::async(std::launch::async, [this, c] { return call(c->command, c->args); }));
  for (std::size_t i = 0; i < answers.size(); ++i) check_answer(*picked[i], answers[i].get());
  check_config_file();
  const Answered o = call("overview", "{}");
  EXPECT_TRUE(o.ok) << o.payload;
}

}  // namespace
