// One control photo with real parts: GStreamer's RTSP server as the camera, the
// counting package's snapshot module, the agent script, the credential store,
// and a loopback photo service (MV_CLOUD_URL) that records what reaches it.
// Once with our stand-in suite and once with the one that keeps only the
// contract (its agent's reply holds resultado.seguir and motivo, nothing else).
#include <fstream>
#include "base/std_regex.hpp"

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"
#include <gtest/gtest.h>

#include "../cameras/test_support.hpp"
#include "../unit/test_support.hpp"
#include "core/fotos/fotos_start.hpp"
#include "core/overview/overview.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/updates/update_state.hpp"
#include "platform/platform.hpp"

using namespace mv;
using boost::asio::awaitable;
using nlohmann::json;

namespace {

constexpr const char* kCamPassword = "Clave de cámara:1";
constexpr const char* kAceptadas = "2026-03-01T18:20:05-03:00";

struct PhotoService {
  mv::test::TempDir dir;
  mvtest::Child child;
  std::string port;
  PhotoService() : child({"/usr/bin/python3", MV_SOURCE_DIR "/tests/fotos/peers/nube_fotos.py", dir.path.string()}) {
    port = child.read_line();
  }
  std::vector<json> photos() {
    std::vector<json> out;
    for (int n = 1;; ++n) {
      auto text = mv::test::slurp(dir.path / ("foto-" + std::to_string(n) + ".json"));
      if (text.empty()) return out;
      out.push_back(json::parse(text));
    }
  }
  void answer(const json& verdict) { std::ofstream(dir.path / "veredicto.json") << verdict.dump(); }
};

std::string random_token() {
  unsigned char bytes[16];
  EXPECT_TRUE(platform::random_bytes(bytes));
  std::string hex;
  for (unsigned char b : bytes) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return "tok-" + hex;
}

struct Suite {
  const char* name;
  const char* root;     // holds hub/ and dashboard/
  const char* refused;  // the agent's words for a photo the service did not take
};

const Suite kSuites[] = {
    {"standin", MV_SOURCE_DIR, "El servicio de fotos no aceptó la foto: token vencido"},
    {"contract", MV_SOURCE_DIR "/tests/contract_suite", "La nube no tomó la foto: token vencido"},
};

void PrintTo(const Suite& suite, std::ostream* os) { *os << suite.name; }

struct Fixture {
  mv::test::TempDir dir;
  WorkerPool pool{2};
  AppState state;
  UpdateState updates;
  Fixture(std::uint16_t rtsp_port, const Suite& suite) {
    state.config_path = dir.path / "config.json";
    state.services = make_supervisor(pool.executor());
    RuntimeLocations rt;
    rt.hub_python = rt.panel_python = "/usr/bin/python3";
    rt.hub_folder = std::filesystem::path(suite.root) / "hub";
    rt.dashboard_folder = std::filesystem::path(suite.root) / "dashboard";
    rt.data_folder = dir.path / "data";
    state.runtime.set(rt);
    state.config.with([&](AppConfig& c) {
      Camera cam;
      cam.id = "fotos-e2e-entrada";
      cam.name = "Entrada Principal";
      cam.ip = "127.0.0.1";
      cam.port = rtsp_port;
      cam.path = "/entrada";
      cam.user = "admin";
      cam.rubro = "tienda";
      c.cameras = {cam};
      c.fotos.aceptadas = kAceptadas;
    });
  }
  // The application's loop with every real part but the clock's waits: one cycle, the first.
  void one_cycle() {
    FotosDeps deps = real_fotos_deps();
    deps.wait = [n = 0](std::chrono::seconds) mutable -> awaitable<bool> { co_return n++ == 0; };
    boost::asio::co_spawn(pool.executor(), fotos_loop(state, std::move(deps)), boost::asio::use_future).get();
  }
  FotosControl fotos() { return state.config.get().fotos; }
};

class FotosEndToEnd : public ::testing::TestWithParam<Suite> {};

TEST_P(FotosEndToEnd, APhotoReachesTheServiceAndItsVerdictStopsThePhotos) {
  const Suite& suite = GetParam();
  mvtest::Child rtsp({"/usr/bin/python3", MV_SOURCE_DIR "/tests/cameras/peers/gst_rtsp_server.py", "--auth", "digest",
                      "--user", "admin", "--password", kCamPassword, "--path", "/entrada"});
  std::string rtsp_port = rtsp.read_line();
  ASSERT_FALSE(rtsp_port.empty()) << "the GStreamer RTSP server did not start";
  PhotoService service;
  ASSERT_FALSE(service.port.empty()) << "the photo service did not start";
  mv::test::EnvOverride cloud("MV_CLOUD_URL", "http://127.0.0.1:" + service.port);

  const std::string token = random_token();
  ASSERT_TRUE(store_secret(kDeviceTokenEntry, token));
  ASSERT_TRUE(store_secret("fotos-e2e-entrada", kCamPassword));
  Fixture f(static_cast<std::uint16_t>(std::stoi(rtsp_port)), suite);
  const std::int64_t opened = unix_now() - 3600;
  f.state.config.with([&](AppConfig& c) { c.fotos.desde = opened; });

  const std::int64_t before = unix_now();
  f.one_cycle();
  FotosControl after = f.fotos();
  EXPECT_FALSE(after.error) << *after.error;
  ASSERT_TRUE(after.ultimas.count("fotos-e2e-entrada"));
  EXPECT_GE(after.ultimas["fotos-e2e-entrada"], before);

  auto photos = service.photos();
  ASSERT_EQ(photos.size(), 1u);
  const json& p = photos[0];
  EXPECT_EQ(p["path"], "/api/fotos-control");
  EXPECT_EQ(p["authorization"], "Bearer " + token);
  ASSERT_TRUE(p["size"].is_array()) << p.dump();
  EXPECT_EQ(p["size"][0], 1280);
  EXPECT_EQ(p["decoded_pixels"], 1280 * p["size"][1].get<int>());  // a whole image, not just a header
  EXPECT_EQ(p["body"]["cam_id"], "fotos-e2e-entrada");
  EXPECT_EQ(p["body"]["cam_nombre"], "Entrada Principal");
  EXPECT_EQ(p["body"]["aceptadas"], kAceptadas);
  const std::string tomada = p["body"]["tomada"].get<std::string>();
  EXPECT_TRUE(std::regex_match(tomada, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << tomada;
  // Local time with this PC's offset, taken during the cycle.
  EXPECT_EQ(tomada.substr(19), platform::local_rfc3339(before).substr(19));
  EXPECT_LE(platform::local_rfc3339(before), tomada);
  EXPECT_LE(tomada, platform::local_rfc3339(unix_now()));
  // The token travels only in the request's authorization.
  EXPECT_EQ(p["token_in_command_lines"], json::array());
  EXPECT_EQ(p["body"].dump().find(token), std::string::npos);

  // A 200 that carries the service's error: not an accepted photo.
  service.answer({{"error", "token vencido"}});
  const std::int64_t earlier = f.state.config.with([](AppConfig& c) {
    return c.fotos.ultimas["fotos-e2e-entrada"] -= 3600;
  });
  f.one_cycle();
  ASSERT_EQ(service.photos().size(), 2u);
  EXPECT_EQ(f.fotos().error, suite.refused);
  EXPECT_EQ(f.fotos().ultimas["fotos-e2e-entrada"], earlier);

  // The service stops the photos: with its reason, shown by the overview.
  service.answer({{"resultado", {{"seguir", false}, {"motivo", "instalación revisada"}}}});
  f.one_cycle();
  ASSERT_EQ(service.photos().size(), 3u);
  FotosControl stopped = f.fotos();
  ASSERT_TRUE(stopped.cortadas);
  EXPECT_EQ(stopped.motivo, "instalación revisada");
  json ov = overview(f.state, f.updates, unix_now());
  EXPECT_EQ(ov["fotos"]["motivo"], "instalación revisada");
  EXPECT_EQ(ov["fotos"]["activa"], false);
  EXPECT_EQ(ov["fotos"]["cortadas"], *stopped.cortadas);
  auto saved = parse_config(mv::test::slurp(f.state.config_path));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->fotos, stopped);

  // Nowhere else: not the file, the overview or the status map.
  EXPECT_EQ(mv::test::slurp(f.state.config_path).find(token), std::string::npos);
  EXPECT_EQ(ov.dump().find(token), std::string::npos);
  for (const auto& [key, status] : copy_status(*f.state.services.status))
    for (const auto& line : status.log) EXPECT_EQ(line.find(token), std::string::npos) << key;

  delete_secret(kDeviceTokenEntry);
  delete_secret("fotos-e2e-entrada");
}

TEST_P(FotosEndToEnd, ACameraThatSendsNothingIsRecordedByName) {
  // A port where no camera answers: the snapshot module's own words, behind the camera's name.
  PhotoService service;
  mv::test::EnvOverride cloud("MV_CLOUD_URL", "http://127.0.0.1:" + service.port);
  ASSERT_TRUE(store_secret(kDeviceTokenEntry, random_token()));
  Fixture f(9, GetParam());
  f.state.config.with([](AppConfig& c) { c.fotos.desde = unix_now() - 60; });
  f.one_cycle();
  FotosControl after = f.fotos();
  ASSERT_TRUE(after.error);
  EXPECT_EQ(after.error->rfind("Entrada Principal: ", 0), 0u) << *after.error;
  EXPECT_GT(after.error->size(), std::string("Entrada Principal: ").size());
  EXPECT_TRUE(after.ultimas.empty());
  EXPECT_TRUE(service.photos().empty());
  delete_secret(kDeviceTokenEntry);
}

INSTANTIATE_TEST_SUITE_P(Suites, FotosEndToEnd, ::testing::ValuesIn(kSuites),
                         [](const ::testing::TestParamInfo<Suite>& info) { return std::string(info.param.name); });

}  // namespace
