#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>

#include "base/percent_encoding.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/panel.hpp"
#include "core/services/plan.hpp"
#include "helpers.hpp"

using namespace mv;

namespace {

Camera camera(std::string id) {
  Camera c;
  c.id = id;
  c.name = "Puerta " + id;
  c.ip = "192.168.1.64";
  c.port = 554;
  c.path = "/stream1";
  c.user = "admin";
  c.rubro = "tienda";
  return c;
}

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

RuntimeLocations runtime(const std::filesystem::path& root) {
  RuntimeLocations rt;
  rt.hub_python = "hubpy";
  rt.panel_python = "panelpy";
  rt.hub_folder = root / "hub";
  rt.dashboard_folder = root / "dashboard";
  // The tunnel's program must be there for it to start at all.
  rt.cloudflared = (root / "bin" / "cloudflared").string();
  mvtest::write_file(rt.cloudflared, "#!/bin/sh\nexec sleep 600\n", true);
  rt.data_folder = root / "data";
  return rt;
}

std::vector<std::string> keys(const std::vector<PlannedService>& plan) {
  std::vector<std::string> k;
  for (const auto& s : plan) k.push_back(s.key);
  return k;
}

}  // namespace

TEST(PercentEncoded, LeavesOnlyUnreservedBytesAsTheyAre) {
  struct Case {
    std::string text, encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {":/?#[]@", "%3A%2F%3F%23%5B%5D%40"},
      {"!$&'()*+,;=", "%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {"%41", "%2541"},
      {"ü", "%C3%BC"},
      {std::string("\x00\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encoded(c.text), c.encoded) << c.text;
}

TEST(RtspAddress, EncodesCredentialsOnly) {
  EXPECT_EQ(rtsp_address("192.168.1.64", 554, "/stream1", "admin", "a b:c"),
            "rtsp://admin:a%20b%3Ac@192.168.1.64:554/stream1");
  EXPECT_EQ(rtsp_address("10.0.0.2", 8554, "/x", "", "ignored"), "rtsp://10.0.0.2:8554/x");
  EXPECT_EQ(rtsp_address("10.0.0.2", 554, "/x", "ü-._~", ""), "rtsp://%C3%BC-._~:@10.0.0.2:554/x");
}

TEST(StreamAddress, UsesUrlOrStoredPassword) {
  Camera c = camera("plan-cam-a");
  delete_secret(c.id);
  EXPECT_EQ(stream_address(c).value(), "rtsp://admin:@192.168.1.64:554/stream1");
  ASSERT_TRUE(store_secret(c.id, "p@ss"));
  EXPECT_EQ(stream_address(c).value(), "rtsp://admin:p%40ss@192.168.1.64:554/stream1");
  c.url = "";
  EXPECT_EQ(stream_address(c).value(), "rtsp://admin:p%40ss@192.168.1.64:554/stream1");
  c.url = "rtsp://demo.local/test";
  EXPECT_EQ(stream_address(c).value(), "rtsp://demo.local/test");
  delete_secret(c.id);
}

TEST(Fingerprints, FollowTheSettingsThatMatter) {
  Camera c = camera("a");
  std::string base = camera_fingerprint(c);
  EXPECT_EQ(base, "192.168.1.64:554/stream1|admin|tienda|none");
  Camera renamed = c;
  renamed.name = "Otro";
  renamed.brand = "x";
  EXPECT_EQ(camera_fingerprint(renamed), base);
  Camera empty_url = c;
  empty_url.url = "";
  EXPECT_NE(camera_fingerprint(empty_url), base);
  Camera none_url = c;
  none_url.url = "none";
  EXPECT_NE(camera_fingerprint(none_url), base);

  AppConfig cfg;
  cfg.dashboard_port = 8123;
  EXPECT_EQ(dashboard_fingerprint(cfg), "8123|false");
  cfg.remote.video = true;
  EXPECT_EQ(dashboard_fingerprint(cfg), "8123|true");
  // RFC 1321 test vector: MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
  EXPECT_EQ(tunnel_fingerprint("abc"), "900150983cd2");
}

TEST(BuildPlan, PlansWhatTheConfigurationAsksFor) {
  mvtest::TempDir tmp;
  RuntimeLocations rt = runtime(tmp.path);
  std::string token(48, 't');
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, token));

  AppConfig cfg;
  Camera off = camera("apagada");
  off.enabled = false;
  cfg.cameras = {camera("b"), off, camera("a")};
  cfg.remote.enabled = true;
  EXPECT_EQ(keys(build_plan(rt, cfg)), (std::vector<std::string>{"cam:b", "cam:a"}));  // no store: cameras only
  EXPECT_TRUE(std::filesystem::is_directory(rt.data_folder / "hub-output"));

  cfg.local = Local{"Kiosco", "tienda", "duena@example.com"};
  // A port nothing listens on: the panel's builder looks before it starts.
  cfg.dashboard_port = free_port();
  auto plan = build_plan(rt, cfg);
  EXPECT_EQ(keys(plan), (std::vector<std::string>{"cam:b", "cam:a", "svc:dashboard", "svc:import", "svc:tunnel"}));
  const PlannedService& tunnel = plan.back();
  EXPECT_EQ(tunnel.fingerprint, tunnel_fingerprint(token));
  LaunchSpec t = tunnel.build();
  EXPECT_EQ(t.args, (std::vector<std::string>{"tunnel", "--no-autoupdate", "run"}));
  EXPECT_EQ(t.env, (EnvList{{"TUNNEL_TOKEN", token}}));
  for (const auto& s : plan) {
    EXPECT_EQ(s.fingerprint.find(token), std::string::npos) << s.key;
    for (const auto& a : s.build().args) EXPECT_EQ(a.find(token), std::string::npos) << s.key;
  }

  LaunchSpec imp = plan[3].build();
  EXPECT_EQ(imp.program, "panelpy");
  EXPECT_EQ(imp.args, (std::vector<std::string>{"tools/agente_local.py", "import-loop", "--dir",
                                                (rt.data_folder / "hub-output").string(), "--every", "120"}));
  LaunchSpec dash = plan[2].build();
  EXPECT_EQ(dash.args,
            (std::vector<std::string>{"-m", "uvicorn", "app.main:app", "--host", "0.0.0.0", "--port",
                                      std::to_string(cfg.dashboard_port), "--proxy-headers", "--no-access-log"}));
  EXPECT_EQ(dash.working_folder, rt.dashboard_folder);

  cfg.remote.enabled = false;
  EXPECT_EQ(keys(build_plan(rt, cfg)).back(), "svc:import");
  cfg.remote.enabled = true;
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, ""));
  EXPECT_EQ(keys(build_plan(rt, cfg)).back(), "svc:import");  // no token, no tunnel
}

TEST(PanelEnv, HandsThePanelItsFoldersAndSecret) {
  mvtest::TempDir tmp;
  RuntimeLocations rt = runtime(tmp.path);
  AppConfig cfg;
  cfg.remote.video = true;
  EnvList env = panel_env(rt, cfg);
  std::vector<std::string> names;
  for (const auto& [n, v] : env) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"MV_DATA_DIR", "MV_SECRET_KEY", "MV_AUTH_DISABLED", "MV_REMOTE_VIDEO",
                                             "MV_HUB_OUTPUT", "PYTHONIOENCODING"}));
  EXPECT_EQ(env[0].second, (rt.data_folder / "dashboard").string());
  EXPECT_EQ(env[1].second, dashboard_secret());
  EXPECT_EQ(env[1].second.size(), 64u);
  EXPECT_EQ(env[2].second, "0");
  EXPECT_EQ(env[3].second, "1");
  EXPECT_EQ(env[4].second, (rt.data_folder / "hub-output").string());
  EXPECT_EQ(env[5].second, "utf-8");
}

TEST(CountingAgentLaunch, PrefersTheCamerasOwnConfiguration) {
  struct Case {
    std::string id, rubro;
    std::vector<std::string> files;  // under configs
    std::string file;
    bool needs_zones;
  };
  const std::vector<Case> cases = {
      {"puerta", "tienda", {"tienda.yaml"}, "tienda.yaml", true},
      {"caja", "gimnasio", {"gimnasio.yaml", "caja.yaml"}, "caja.yaml", false},
      {"fondo", "../../etc/passwd", {}, "generico.yaml", true},  // never a path out of configs
      // Stored by an earlier version with a template's name for its id: the
      // file of that name is the template, never the camera's zones...
      {"tienda", "tienda", {"tienda.yaml"}, "tienda.yaml", true},
      {"gimnasio", "tienda", {"tienda.yaml", "gimnasio.yaml"}, "tienda.yaml", true},
      {"generico", "restaurante", {"generico.yaml"}, "restaurante.yaml", true},
      // ...which it keeps in a folder of their own.
      {"gimnasio", "tienda", {"gimnasio.yaml", "zonas/gimnasio.yaml"}, "zonas/gimnasio.yaml", false},
      {"puerta", "tienda", {"zonas/puerta.yaml"}, "tienda.yaml", true},  // only those cameras look there
  };
  for (const auto& c : cases) {
    mvtest::TempDir tmp;
    RuntimeLocations rt = runtime(tmp.path);
    for (const auto& f : c.files) mvtest::write_file(rt.hub_folder / "configs" / f, "umbral: 5\n");
    Camera cam = camera(c.id);
    cam.rubro = c.rubro;
    cam.url = "rtsp://demo/" + c.id;
    LaunchSpec s = counting_agent_launch(rt, cam);
    std::vector<std::string> want = {"-m",           "morvask_hub",
                                     "--config",     (rt.hub_folder / "configs" / c.file).string(),
                                     "--source",     "rtsp://demo/" + c.id,
                                     "--camera-id",  c.id,
                                     "--output-dir", (rt.data_folder / "hub-output").string()};
    if (c.needs_zones) want.push_back("--sin-zonas");
    EXPECT_EQ(s.args, want) << c.id << " " << c.file;
    EXPECT_EQ(s.needs_zones, c.needs_zones) << c.id << " " << c.file;
    EXPECT_EQ(s.program, "hubpy");
    EXPECT_EQ(s.working_folder, rt.hub_folder);
    EXPECT_EQ(s.env, (EnvList{{"PYTHONIOENCODING", "utf-8"}}));
  }
}

// The template a camera is handed is a file its suite has, at configs/<rubro>.yaml,
// in our stand-in and in the suite that keeps only the contract; a camera whose
// id is a template's name still counts with its own business type's template
// and still needs its zones.
TEST(CountingAgentLaunch, TheTemplateIsAFileTheSuiteHas) {
  for (const char* hub : {"hub", "tests/contract_suite/hub"}) {
    RuntimeLocations rt;
    rt.hub_python = "hubpy";
    rt.hub_folder = std::filesystem::path(MV_SOURCE_DIR) / hub;
    rt.data_folder = std::filesystem::temp_directory_path();
    struct Case {
      std::string id, rubro;
    };
    const Case cases[] = {
        {"puerta", "tienda"},     {"caja", "restaurante"},   {"sala", "gimnasio"},        {"tienda", "tienda"},
        {"gimnasio", "gimnasio"}, {"restaurante", "tienda"}, {"generico", "restaurante"}, {"gimnasio", "restaurante"},
    };
    for (const Case& c : cases) {
      Camera cam = camera(c.id);
      cam.rubro = c.rubro;
      cam.url = "rtsp://demo/" + c.id;
      LaunchSpec s = counting_agent_launch(rt, cam);
      const std::filesystem::path want = rt.hub_folder / "configs" / (c.rubro + ".yaml");
      EXPECT_TRUE(std::filesystem::is_regular_file(want)) << want;
      ASSERT_GE(s.args.size(), 4u);
      EXPECT_EQ(s.args[3], want.string()) << hub << " " << c.id;
      EXPECT_TRUE(s.needs_zones) << hub << " " << c.id;
      EXPECT_EQ(s.args.back(), "--sin-zonas") << hub << " " << c.id;
    }
  }
}

TEST(BuildPlan, TheTunnelWaitsForAMissingProgramAndThePanelForATakenPort) {
  mvtest::TempDir tmp;
  RuntimeLocations rt = runtime(tmp.path);
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, std::string(48, 't')));
  AppConfig cfg;
  cfg.local = Local{"Kiosco", "tienda", "duena@example.com"};
  cfg.remote.enabled = true;
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor other(io, {boost::asio::ip::address_v4::loopback(), 0});
  cfg.dashboard_port = other.local_endpoint().port();

  struct Case {
    std::string cloudflared;
    bool missing;
  };
  const Case cases[] = {
      {(tmp.path / "no-esta" / "cloudflared").string(), true},
      {"cloudflared-que-no-existe-en-el-path", true},
      {rt.cloudflared, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cloudflared);
    RuntimeLocations r = rt;
    r.cloudflared = c.cloudflared;
    LaunchSpec t = build_plan(r, cfg).back().build();
    ASSERT_EQ(t.hold.has_value(), c.missing);
    if (!c.missing) continue;
    EXPECT_EQ(t.hold->waiting, kWaitingPartMissing);
    EXPECT_EQ(t.hold->line, "Falta el programa del acceso desde afuera (" + c.cloudflared +
                                "). Volvé a instalar MV Cuentra: la configuración y las cámaras quedan como están.");
  }

  // Another program accepts on the panel's port: nothing is started on it.
  auto plan = build_plan(rt, cfg);
  LaunchSpec dash = plan[0].build();
  ASSERT_EQ(plan[0].key, "svc:dashboard");
  ASSERT_TRUE(dash.hold);
  EXPECT_EQ(dash.hold->waiting, kWaitingPortTaken);
  EXPECT_EQ(dash.hold->line, "Otro programa ya usa el puerto " + std::to_string(cfg.dashboard_port) +
                                 " del panel. El panel arranca solo cuando se libere.");
  EXPECT_TRUE(dash.program.empty());
  other.close();
  dash = plan[0].build();
  EXPECT_FALSE(dash.hold);
  EXPECT_EQ(dash.program, "panelpy");
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, ""));
}
