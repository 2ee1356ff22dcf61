#include <gtest/gtest.h>

#include "core/services/runtime_locations.hpp"
#include "platform/platform.hpp"
#include "test_support.hpp"

using namespace mv;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fclose(f);
}

}  // namespace

TEST(RuntimeLocations, InstalledBundleUsesItsOwnInterpreterAndFolders) {
  test::TempDir res;
  touch(res.path / platform::bundled_python_relative());
  AppConfig cfg;
  cfg.python = "/usr/bin/python3";
  cfg.hub_dir = "/somewhere/else";  // ignored in an installed run
  RuntimeInputs in{fs::path("/data/app"), res.path, std::string("/ignored/python"), fs::path("/src/tree")};
  RuntimeLocations rt = resolve_runtime(in, cfg);
  EXPECT_TRUE(rt.bundled);
  EXPECT_EQ(rt.hub_python, (res.path / platform::bundled_python_relative()).string());
  EXPECT_EQ(rt.panel_python, rt.hub_python);
  EXPECT_EQ(rt.hub_folder, res.path / "hub");
  EXPECT_EQ(rt.dashboard_folder, res.path / "dashboard");
  EXPECT_EQ(rt.cloudflared, (res.path / platform::bundled_tunnel_name()).string());
  EXPECT_EQ(output_folder(rt), fs::path("/data/app/hub-output"));
  EXPECT_EQ(panel_data_folder(rt), fs::path("/data/app/dashboard"));
}

TEST(RuntimeLocations, DevelopmentRunsUseTheSourceTreeAndSettings) {
  test::TempDir res;  // a resource folder without an interpreter: not a bundle
  test::TempDir home;
  test::EnvOverride h("HOME", home.path.string());  // no development virtualenv there
  AppConfig cfg;
  struct Case {
    const char* what;
    std::optional<std::string> env;
    std::string hub_dir;
    std::string panel_python, hub_python;
    fs::path hub_folder;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, "", "python", "python", fs::path("/src/tree/../..") / "hub"},
      {"MV_DASH_PYTHON only moves the panel side", std::string("/opt/venv/bin/python"), "", "/opt/venv/bin/python",
       "python", fs::path("/src/tree/../..") / "hub"},
      {"hub_dir setting", std::nullopt, "/work/hub", "python", "python", fs::path("/work/hub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cfg.hub_dir = c.hub_dir;
    RuntimeLocations rt = resolve_runtime(RuntimeInputs{fs::path("/d"), res.path, c.env, "/src/tree/../.."}, cfg);
    EXPECT_FALSE(rt.bundled);
    EXPECT_EQ(rt.panel_python, c.panel_python);
    EXPECT_EQ(rt.hub_python, c.hub_python);
    EXPECT_EQ(rt.hub_folder, c.hub_folder);
    EXPECT_EQ(rt.dashboard_folder, fs::path("/src/tree/../..") / "dashboard");  // not normalised
    EXPECT_EQ(rt.cloudflared, "cloudflared");
  }

  // The conventional development virtualenv is used when present.
  auto venv = platform::dev_venv_python();
  ASSERT_TRUE(venv.has_value());
  touch(*venv);
  RuntimeLocations rt = resolve_runtime(RuntimeInputs{fs::path("/d"), std::nullopt, std::nullopt, "/t"}, cfg);
  EXPECT_EQ(rt.panel_python, venv->string());
  EXPECT_EQ(rt.hub_python, "python");
}

TEST(RuntimeLocations, UnknownDataFolderFallsBackToTheCurrentFolder) {
  RuntimeLocations rt = resolve_runtime(RuntimeInputs{std::nullopt, std::nullopt, std::nullopt, "/t"}, AppConfig{});
  EXPECT_EQ(rt.data_folder, fs::path("."));
  EXPECT_EQ(output_folder(rt), fs::path(".") / "hub-output");
}
