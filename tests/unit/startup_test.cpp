#include <gtest/gtest.h>

#include "core/commands/core_commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/state/startup.hpp"
#include "platform/platform.hpp"
#include "test_support.hpp"

using namespace mv;
namespace fs = std::filesystem;

namespace {

struct HookLog {
  std::vector<std::string> calls;
  StartupHooks hooks;
  HookLog() {
    hooks.app_url = "mv://app/";
    hooks.register_state = [this](AppState&) { calls.push_back("register"); };
    hooks.restore_session = [this](AppState&) { calls.push_back("session"); };
    hooks.start_update_task = [this](AppState&) { calls.push_back("updates"); };
    hooks.start_fotos_loop = [this](AppState&) { calls.push_back("fotos"); };
    hooks.build_tray = [this](AppState&) -> Status {
      calls.push_back("tray");
      return {};
    };
    hooks.open_default_view = [this](AppState&) { calls.push_back("open"); };
  }
};

StartupOptions options_for(const fs::path& data, bool minimized, std::optional<fs::path> resources = std::nullopt) {
  StartupOptions o;
  o.minimized = minimized;
  o.data_folder = data;
  o.runtime_inputs = RuntimeInputs{data, resources, std::nullopt, MV_SOURCE_DIR};
  return o;
}

}  // namespace

TEST(Startup, FreshInstallStartsWithDefaultsAndRegistersTheLogonEntry) {
  test::TempDir dir;
  test::EnvOverride xdg("XDG_CONFIG_HOME", (dir.path / "cfg").string());
  WorkerPool pool(1);
  HookLog run;
  auto state = start_core(options_for(dir.path / "data", false), pool.executor(), run.hooks);
  ASSERT_TRUE(state.ok()) << state.error();
  AppState& s = *state.value();
  EXPECT_EQ(s.config_path, dir.path / "data" / "config.json");
  EXPECT_EQ(s.config.get(), AppConfig{});
  EXPECT_FALSE(s.runtime.get().bundled);
  EXPECT_EQ(s.app_url.get(), std::optional<std::string>("mv://app/"));
  EXPECT_FALSE(s.unlocked.get());
  EXPECT_TRUE(autostart_enabled());
  EXPECT_EQ(run.calls, (std::vector<std::string>{"register", "session", "fotos", "tray", "open"}));  // no update loop
  EXPECT_FALSE(fs::exists(s.config_path));  // nothing is written until something changes
}

TEST(Startup, LogonEntryIsLeftAloneOnceCamerasExist) {
  test::TempDir dir;
  test::EnvOverride xdg("XDG_CONFIG_HOME", (dir.path / "cfg").string());
  AppConfig cfg;
  cfg.cameras.push_back(Camera{"caja", "Caja", "192.168.1.5", 554, "/", "u", std::nullopt, "tienda", true,
                               std::nullopt});
  ASSERT_TRUE(save_config(dir.path / "data" / "config.json", cfg).ok());
  WorkerPool pool(1);
  HookLog run;
  auto state = start_core(options_for(dir.path / "data", true), pool.executor(), run.hooks);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value()->config.get(), cfg);
  EXPECT_FALSE(autostart_enabled());                                                         // the user's "off" stays
  EXPECT_EQ(run.calls, (std::vector<std::string>{"register", "session", "fotos", "tray"}));  // minimized: nothing opens
}

TEST(Startup, BundledRunsStartTheUpdateLoopAndTrayFailureFailsTheStart) {
  test::TempDir dir;
  test::EnvOverride xdg("XDG_CONFIG_HOME", (dir.path / "cfg").string());
  fs::path python = dir.path / "res" / platform::bundled_python_relative();
  fs::create_directories(python.parent_path());
  std::fclose(std::fopen(python.c_str(), "wb"));
  WorkerPool pool(1);
  HookLog run;
  auto state = start_core(options_for(dir.path / "data", true, dir.path / "res"), pool.executor(), run.hooks);
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state.value()->runtime.get().bundled);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"register", "session", "updates", "fotos", "tray"}));

  HookLog broken;
  broken.hooks.build_tray = [](AppState&) -> Status { return fail("sin bandeja del sistema"); };
  auto failed = start_core(options_for(dir.path / "data", false), pool.executor(), broken.hooks);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "sin bandeja del sistema");

  StartupOptions no_folder = options_for(dir.path, false);
  no_folder.data_folder.reset();
  EXPECT_FALSE(start_core(no_folder, pool.executor(), run.hooks).ok());
}

TEST(Startup, MinimizedFlagMustMatchExactly) {
  const char* a[] = {"mv-cuentra", "--minimized"};
  const char* b[] = {"mv-cuentra", "--minimized=1", "-minimized"};
  EXPECT_TRUE(has_minimized_flag(2, a));
  EXPECT_FALSE(has_minimized_flag(3, b));
}

#ifndef _WIN32
#include <sys/stat.h>

namespace {
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}
}  // namespace

// A data folder an earlier version left open to every local user (0755
// folders, 0644 stills and configuration): closed to everybody else at start,
// and what the app creates in it afterwards is closed from the first moment.
TEST(Startup, TheDataFolderAndEverythingInItAreClosedToOtherUsers) {
  test::TempDir dir;
  test::EnvOverride xdg("XDG_CONFIG_HOME", (dir.path / "cfg").string());
  const fs::path data = dir.path / "data";
  fs::create_directories(data / "hub-output" / "2026-03-02");
  fs::create_directories(data / "webview" / "Default");
  ASSERT_TRUE(save_config(data / "config.json", AppConfig{}).ok());
  const std::vector<fs::path> files = {data / "config.json",
                                       data / ".window-state.json",
                                       data / "hub-output" / "2026-03-02" / "puerta.jpg",
                                       data / "hub-output" / "conteo.csv",
                                       data / "panel.db",
                                       data / "device.id",
                                       data / "webview" / "Default" / "Cookies"};
  for (const fs::path& f : files) {
    if (!fs::exists(f)) std::fclose(std::fopen(f.c_str(), "wb"));
    ::chmod(f.c_str(), 0644);
  }
  for (const fs::path& d :
       {data, data / "hub-output", data / "hub-output" / "2026-03-02", data / "webview", data / "webview" / "Default"})
    ::chmod(d.c_str(), 0755);
  // Something of the user's own that points outside: the link is not followed.
  const fs::path outside = dir.path / "outside.txt";
  std::fclose(std::fopen(outside.c_str(), "wb"));
  ::chmod(outside.c_str(), 0644);
  fs::create_symlink(outside, data / "link.txt");

  WorkerPool pool(1);
  HookLog run;
  auto state = start_core(options_for(data, true), pool.executor(), run.hooks);
  ASSERT_TRUE(state.ok()) << state.error();
  for (const fs::path& d :
       {data, data / "hub-output", data / "hub-output" / "2026-03-02", data / "webview", data / "webview" / "Default"})
    EXPECT_EQ(mode_of(d), 0700u) << d;
  for (const fs::path& f : files) EXPECT_EQ(mode_of(f), 0600u) << f;
  EXPECT_EQ(mode_of(outside), 0644u) << "a link was followed out of the data folder";

  // What the app writes from now on: a new configuration, a fresh output folder.
  fs::remove_all(data / "hub-output");
  ASSERT_TRUE(save_and_apply(*state.value()).ok());
  EXPECT_EQ(mode_of(data / "config.json"), 0600u);
  EXPECT_EQ(mode_of(data / "hub-output"), 0700u);
}
#endif
