// A store PC whose user folder is C:\Users\José: every path the app turns into
// text (interpreters, working folders, arguments, the panel's environment) must
// reach the child process as the same folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include "../asio_use_future.hpp"

#include "base/path_text.hpp"
#include "core/services/child_run.hpp"
#include "core/services/panel.hpp"
#include "core/services/plan.hpp"
#include "core/services/runtime_locations.hpp"
#include "core/updates/updater.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace fs = std::filesystem;

namespace {

// The system's own UTF-16 -> UTF-8, not the helper under test.
std::string utf8_of(const fs::path& p) { return mv::platform::win::narrow_lossy(p.native()); }

// Builds a throwaway install tree in the temp folder: app\python, app\hub\configs and
// app\dashboard. The process id in the root's name keeps test processes running side by side
// apart, and the first remove_all clears a tree left behind under the same id.
struct AccentedTree {
  fs::path root;
  AccentedTree() {
    root = fs::temp_directory_path() / (L"José Núñez " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root / L"app" / L"python");
    fs::create_directories(root / L"app" / L"hub" / L"configs");
    fs::create_directories(root / L"app" / L"dashboard");
    fs::path child = mv::platform::resource_folder().value() / L"mv_test_child.exe";
    // The test child takes the name python.exe, so the interpreter path that resolve_runtime works
    // out leads to a program that can be started and reports what it received.
    fs::copy_file(child, root / L"app" / L"python" / L"python.exe");
  }
  ~AccentedTree() {
    // With an error_code, a delete that fails, say on a file still in use, is ignored instead of
    // throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Runs one child to its end on the calling thread. co_spawn only queues the coroutine, so io.run()
// must come before done.get(), which would otherwise wait forever. A FailedRun is recorded as a
// test failure and comes back as exit code -1 with empty output, so the caller can go on.
mv::FinishedRun run(mv::platform::SpawnOptions options) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, mv::run_collecting(std::move(options), std::nullopt, std::chrono::seconds(30)),
                                    boost::asio::use_future);
  io.run();
  auto outcome = done.get();
  if (auto* failed = std::get_if<mv::FailedRun>(&outcome)) ADD_FAILURE() << failed->text;
  auto* finished = std::get_if<mv::FinishedRun>(&outcome);
  return finished ? *finished : mv::FinishedRun{-1, "", ""};
}

}  // namespace

TEST(PathText, RoundTripsAccentsAndCharactersOutsideTheCodePage) {
  for (const char* text : {"C:\\Users\\José", "D:\\Tiendas\\Peña ñandú\\日本", "plain"}) {
    fs::path p = mv::utf8_to_path(text);
    EXPECT_EQ(utf8_of(p), text);
    EXPECT_EQ(mv::path_to_utf8(p), text);
  }
  // Half of a surrogate pair has no UTF-8 form: it must come out as U+FFFD (EF BF BD), with the
  // letters on both sides kept.
  EXPECT_EQ(mv::path_to_utf8(fs::path(L"a\xD800z")), "a\xEF\xBF\xBDz");
}

TEST(AccentedFolders, AnInstalledBundleUnderJoseRunsItsInterpreterThere) {
  AccentedTree tree;
  mv::RuntimeInputs in;
  in.resource_folder = tree.root / L"app";
  in.data_folder = tree.root / L"datos";
  mv::AppConfig config;
  mv::RuntimeLocations rt = mv::resolve_runtime(in, config);
  ASSERT_TRUE(rt.bundled);
  EXPECT_EQ(rt.hub_python, utf8_of(tree.root / L"app" / L"python" / L"python.exe"));
  EXPECT_EQ(rt.cloudflared, utf8_of(tree.root / L"app" / L"cloudflared.exe"));

  const std::string data = utf8_of(tree.root / L"datos");
  // Both flags start false, so a variable missing from the list fails the test just as a wrong
  // value does.
  bool saw_data = false, saw_output = false;
  for (const auto& [name, value] : mv::panel_env(rt, config)) {
    if (name == "MV_DATA_DIR") saw_data = value == data + "\\dashboard";
    if (name == "MV_HUB_OUTPUT") saw_output = value == data + "\\hub-output";
  }
  EXPECT_TRUE(saw_data);
  EXPECT_TRUE(saw_output);

  mv::Camera camera;
  camera.id = "entrada";
  camera.url = "rtsp://127.0.0.1:8554/entrada";
  mv::LaunchSpec agent = mv::counting_agent_launch(rt, camera);
  ASSERT_GE(agent.args.size(), 4u);
  // Position 0 means the argument begins with the configs folder; the file name after it is left
  // open. The size check above has to stop the test before args[3] is read.
  EXPECT_EQ(agent.args[3].find(utf8_of(tree.root / L"app" / L"hub" / L"configs")), 0u) << agent.args[3];

  // The interpreter starts from its folder, in the hub folder, and is handed
  // the output folder unchanged.
  mv::platform::SpawnOptions options;
  options.program = rt.hub_python;
  options.working_folder = rt.hub_folder;
  options.args = {"carpeta", data + "\\hub-output"};
  mv::FinishedRun done = run(options);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  std::string out = done.out;
  // Dropping carriage returns lets the two expected lines, the working folder and then the second
  // argument, be compared with plain \n endings.
  std::erase(out, '\r');
  EXPECT_EQ(out, utf8_of(tree.root / L"app" / L"hub") + "\n" + data + "\\hub-output\n");
}

TEST(AccentedFolders, TheDevelopmentInterpreterVariableKeepsItsAccents) {
  const std::wstring value = L"C:\\Users\\José\\venvs\\mv-dash\\Scripts\\python.exe";
  SetEnvironmentVariableW(L"MV_DASH_PYTHON", value.c_str());
  mv::RuntimeInputs in = mv::current_runtime_inputs();
  // Passing null deletes the variable. This happens before the check, so a failed expectation
  // leaves nothing set for the tests that follow.
  SetEnvironmentVariableW(L"MV_DASH_PYTHON", nullptr);
  EXPECT_EQ(in.dash_python_env, std::optional<std::string>(utf8_of(value)));
}

TEST(AccentedFolders, LeftoverDownloadsGoAmongNamesOutsideTheCodePage) {
  AccentedTree tree;
  fs::path downloads = tree.root / L"Temp";
  fs::create_directories(downloads / L"mv-update-0123");
  fs::create_directories(downloads / L"Fotos 日本 José");
  // A file inside the leftover folder means that the cleaning has to delete a folder that isn't
  // empty.
  std::ofstream(downloads / L"mv-update-0123" / L"instalador.exe") << "x";
  mv::UpdaterSettings settings;
  settings.download_parent = downloads;
  mv::clean_update_leftovers(settings);
  EXPECT_FALSE(fs::exists(downloads / L"mv-update-0123"));
  EXPECT_TRUE(fs::exists(downloads / L"Fotos 日本 José"));
}
