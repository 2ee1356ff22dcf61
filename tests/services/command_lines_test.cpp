// Every local user can read any process's command line in /proc. The secrets
// the app hands the panel suite (the panel's secret key, the tunnel token, the
// panel password, the camera passwords) must travel in environments and
// standard input: checked here on the command lines of the real children the
// app starts (stand-in programs that stay up long enough to be looked at).
// The one place the suite's contract itself puts a camera password on a
// command line is the stream address of the counting agent and of the
// snapshot (the README's security notes say so).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/cameras/snapshot.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "core/services/supervisor.hpp"
#include "core/state/app_state.hpp"
#include "helpers.hpp"

using namespace mv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTunnelToken = "eyJhIjoiY2xhdmUtZGVsLXR1bmVsLXByaXZhZGEifQ-tunel-secreto";
constexpr const char* kCameraPass = "clave-de-la-camara-9";
constexpr const char* kPanelPassword = "clave-del-panel-7";

// A stand-in for the interpreters and the tunnel client: notes its own command
// line as /proc shows it, answers an agent subcommand, and otherwise stays up.
std::string stand_in(const fs::path& dir) {
  return "#!/bin/sh\n"
         "tr '\\0' ' ' < /proc/$$/cmdline > '" +
         (dir / "cmd.").string() +
         "'$$\n"
         "case \"$*\" in *agente_local.py*)\n"
         "  case \"$*\" in *import-loop*) ;; *) cat > /dev/null; echo '{\"ok\":true}'; exit 0 ;; esac ;;\n"
         "esac\n"
         "case \"$*\" in *morvask_hub.snapshot*) printf 'jpeg'; exit 0 ;; esac\n"
         "sleep 600\n";
}

// The command lines of the live processes whose program is `program`, by pid.
std::map<long, std::string> live_command_lines(const std::string& program) {
  std::map<long, std::string> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    // A process may end between the listing and the read: its file then reads
    // as an error (ESRCH), which the stream library would throw as an exception.
    std::string line;
    int fd = ::open(("/proc/" + std::string(e->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (line.find(program) != std::string::npos) out[pid] = line;
  }
  closedir(proc);
  return out;
}

TEST(CommandLines, NoSecretOnTheCommandLineOfAnyChildButWhereTheSuitesContractPutsIt) {
  mvtest::TempDir dir;
  const fs::path program = dir.path / "programa";
  mvtest::write_file(program, stand_in(dir.path), true);
  WorkerPool pool(2);
  AppState state;
  state.services = make_supervisor(pool.executor());
  state.config_path = dir.path / "config.json";
  RuntimeLocations rt;
  rt.hub_python = rt.panel_python = rt.cloudflared = program.string();
  rt.hub_folder = rt.dashboard_folder = rt.data_folder = dir.path;
  state.runtime.set(rt);
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, kTunnelToken).ok());
  ASSERT_TRUE(store_secret("puerta", kCameraPass).ok());
  const std::string panel_key = dashboard_secret();
  ASSERT_FALSE(panel_key.empty());
  state.config.with([](AppConfig& c) {
    c.local = Local{"Kiosco", "tienda", "a@b.c"};
    c.remote = Remote{true, "https://kiosco.example.net", false};
    c.cameras.push_back(Camera{"puerta", "Puerta", "127.0.0.1", 9, "/x", "admin", std::nullopt, "tienda", true,
                               std::nullopt});
  });
  ASSERT_TRUE(save_and_apply(state).ok());

  // The panel, the import loop, the tunnel and the counting agent, all up.
  std::map<long, std::string> lines;
  ASSERT_TRUE(mvtest::eventually([&] {
    lines = live_command_lines(program.string());
    return lines.size() >= 4;
  })) << lines.size()
      << " of 4 services up";
  // Two one-shot runs beside them: an agent subcommand that carries the panel
  // password, and a still of the camera.
  auto login = mvtest::run_on(pool, run_agent(rt, state.config.get(), "login",
                                              nlohmann::json{{"email", "a@b.c"}, {"password", kPanelPassword}}));
  ASSERT_TRUE(login.ok()) << login.error();
  auto still = mvtest::run_on(pool, snapshot(rt, "rtsp://admin:" + std::string(kCameraPass) + "@127.0.0.1:9/x", 640));
  ASSERT_TRUE(still.ok()) << still.error();

  // Every command line seen: the live ones, and those the one-shot runs noted.
  for (const auto& e : fs::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("cmd.", 0) == 0)
      lines[-static_cast<long>(lines.size()) - 1] = mvtest::read_file(e.path());
  std::set<std::string> kinds;
  for (const auto& [pid, line] : lines) {
    SCOPED_TRACE(line);
    for (const std::string& secret : {std::string(kTunnelToken), panel_key, std::string(kPanelPassword)})
      EXPECT_EQ(line.find(secret), std::string::npos) << "a secret on a command line";
    const bool stream_reader = line.find(" -m morvask_hub ") != std::string::npos ||
                               line.find(" -m morvask_hub.snapshot ") != std::string::npos;
    if (!stream_reader) {
      EXPECT_EQ(line.find(kCameraPass), std::string::npos) << "a camera password on a command line";
    }
    for (const char* k :
         {"uvicorn", "import-loop", "tunnel", "--camera-id", "agente_local.py login", "morvask_hub.snapshot"})
      if (line.find(k) != std::string::npos) kinds.insert(k);
  }
  EXPECT_EQ(kinds.size(), 6u) << "not every kind of child was looked at";
  stop_all(state.services);
  delete_secret(kTunnelTokenEntry);
  delete_secret("puerta");
}

}  // namespace
