#include <cstdio>
#include <cstdlib>
#include "base/std_regex.hpp"
#include <set>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/net/lan_address.hpp"
#include "core/fotos/fotos_block.hpp"
#include "core/overview/overview.hpp"
#include "core/overview/qr_svg.hpp"
#include "test_support.hpp"

using namespace mv;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

struct Fixture {
  boost::asio::io_context io;
  AppState state;
  UpdateState updates;
  Fixture() { state.services = make_supervisor(io.get_executor()); }
};

std::vector<std::string> keys(const json& o) {
  std::vector<std::string> k;
  for (auto& [key, v] : o.items()) k.push_back(key);
  return k;
}

// Walks the serialized answer (as the client receives it) and checks that every
// object lists its members in ascending byte order.
void expect_sorted_everywhere(const ordered_json& v) {
  if (v.is_object()) {
    std::string prev;
    bool first = true;
    for (auto& [key, member] : v.items()) {
      if (!first) {
        EXPECT_LT(prev, key);
      }
      prev = key;
      first = false;
      expect_sorted_everywhere(member);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) expect_sorted_everywhere(e);
  }
}

#ifndef _WIN32
// The QR check reads the code back with Debian's rsvg-convert and zbarimg, which
// a Windows run does not have; the other QR checks read the SVG itself.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
#endif

}  // namespace

TEST(Overview, LockedFormWhenAStoreExistsAndNobodySignedIn) {
  Fixture f;
  f.state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
  json o = overview(f.state, f.updates, 1000);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"locked", "update", "version"}));
  EXPECT_EQ(o["locked"], true);
  EXPECT_EQ(o["update"], nullptr);
  EXPECT_EQ(o["version"], "0.1.9");

  f.updates.pending.set(PendingUpdate{"0.2.0", std::nullopt, "https://x/y.exe", "sig", std::nullopt});
  o = overview(f.state, f.updates, 1000);
  EXPECT_EQ(o["update"], (json{{"notes", nullptr}, {"version", "0.2.0"}}));
  EXPECT_EQ(o.dump(), R"({"locked":true,"update":{"notes":null,"version":"0.2.0"},"version":"0.1.9"})");
}

// Another account of the PC runs the services: this copy says so and plans
// none, whatever its configuration asks for.
TEST(Overview, ServicesOfAnotherAccountAreNamedAndNonePlanned) {
  Fixture f;
  AppConfig config;
  config.cameras.push_back(Camera{});
  config.cameras.back().id = "a";
  config.cameras.back().enabled = true;
  RuntimeLocations runtime;
  runtime.panel_python = "python3";
  const ConfigSnapshot snap{config, runtime};
  ASSERT_FALSE(build_plan(runtime, config).empty());
  EXPECT_EQ(services_plan(f.state, snap).size(), build_plan(runtime, config).size());
  f.state.services_elsewhere = true;
  EXPECT_TRUE(services_plan(f.state, snap).empty());
  EXPECT_EQ(overview(f.state, f.updates, 1000)["elsewhere"], kServicesElsewhere);
  EXPECT_EQ(std::string(kServicesElsewhere), "MV Cuentra ya está funcionando en otra cuenta de esta PC.");
}

TEST(Overview, FullFormBeforeAnyStoreAndAfterSignIn) {
  Fixture f;
  json fresh = overview(f.state, f.updates, 1000);
  EXPECT_EQ(keys(fresh),
            (std::vector<std::string>{"bundled", "cameras", "disk_full", "elsewhere", "firewall", "fotos", "lan_qr",
                                      "lan_url", "local", "locked", "notices", "platform", "remote", "remote_qr",
                                      "status", "tunnel_token_set", "update", "update_error", "version"}));
  EXPECT_EQ(fresh["local"], nullptr);
  EXPECT_EQ(fresh["elsewhere"], nullptr);
  EXPECT_EQ(fresh["update_error"], nullptr);
  EXPECT_EQ(fresh["notices"], json::array());
  EXPECT_EQ(fresh["cameras"], json::array());
  EXPECT_EQ(fresh["status"], json::object());
  EXPECT_EQ(fresh["locked"], false);
  EXPECT_EQ(fresh["remote_qr"], nullptr);

  f.state.config.with([](AppConfig& c) {
    c.local = Local{"Kiosco", "tienda", "a@b.c"};
    c.remote = Remote{false, "https://kiosco.example.net", false};  // turned off after set-up
    c.dashboard_port = 8123;
    c.cameras.push_back(Camera{"caja", "Caja", "192.168.1.5", 554, "/s1", "admin", std::nullopt, "tienda", true,
                               std::nullopt});
  });
  f.state.unlocked.set(true);
  push_log_line(*f.state.services.status, "cam:caja", "arrancando");
  json o = overview(f.state, f.updates, 1000);
  EXPECT_EQ(o["local"], (json{{"name", "Kiosco"}, {"owner_email", "a@b.c"}, {"rubro", "tienda"}}));
  EXPECT_EQ(o["cameras"][0], (json{{"brand", nullptr},
                                   {"enabled", true},
                                   {"id", "caja"},
                                   {"ip", "192.168.1.5"},
                                   {"name", "Caja"},
                                   {"path", "/s1"},
                                   {"port", 554},
                                   {"rubro", "tienda"},
                                   {"url", nullptr},
                                   {"user", "admin"}}));
  EXPECT_EQ(o["status"]["cam:caja"], (json{{"check", nullptr},
                                           {"counting", false},
                                           {"log", {"arrancando"}},
                                           {"needs_zones", false},
                                           {"not_answering", false},
                                           {"restarts", 0},
                                           {"running", false},
                                           {"waiting", nullptr}}));
  EXPECT_EQ(o["disk_full"], false);
  // An install the version it replaced had to undo, told at this start.
  f.updates.failed_install.set("No se pudo instalar: la versión 0.2.0 no llegó a abrirse en esta PC.");
  EXPECT_EQ(overview(f.state, f.updates, 1000)["update_error"],
            "No se pudo instalar: la versión 0.2.0 no llegó a abrirse en esta PC.");
  // A camera whose agent says it counts.
  {
    std::lock_guard lock(f.state.services.status->mutex);
    auto& e = f.state.services.status->entries["cam:caja"];
    e.running = e.counting = true;
  }
  EXPECT_EQ(overview(f.state, f.updates, 1000)["status"]["cam:caja"]["counting"], true);
  ASSERT_TRUE(o["remote_qr"].is_string());
  EXPECT_EQ(o["remote_qr"].get<std::string>().rfind("<svg", 0), 0u);
  EXPECT_EQ(o["fotos"]["activa"], false);

  // The phone address follows the machine's adapters and the panel port.
  if (auto addr = preferred_lan_address()) {
    EXPECT_EQ(o["lan_url"], "http://" + to_string(*addr) + ":8123");
    EXPECT_TRUE(o["lan_qr"].is_string());
  } else {
    EXPECT_EQ(o["lan_url"], nullptr);
    EXPECT_EQ(o["lan_qr"], nullptr);
  }

  expect_sorted_everywhere(ordered_json::parse(o.dump()));
}

TEST(Overview, FotosBlockFollowsTheWindow) {
  FotosControl f;
  f.aceptadas = "2026-12-01T10:00:00-03:00";
  json waiting = fotos_block(f, 5000);
  EXPECT_EQ(waiting["esperando_camaras"], true);
  EXPECT_EQ(waiting["activa"], false);
  EXPECT_EQ(waiting["hasta"], nullptr);
  EXPECT_EQ(waiting["horas_restantes"], nullptr);
  EXPECT_EQ(waiting["aviso"], kFotosAviso);

  f.desde = 1000;
  EXPECT_EQ(fotos_block(f, 1000)["horas_restantes"], 72);              // just opened
  EXPECT_EQ(fotos_block(f, 1000 + 259200 - 1)["horas_restantes"], 1);  // last second
  EXPECT_EQ(fotos_block(f, 1000 + 259200 - 3600)["horas_restantes"], 1);
  EXPECT_EQ(fotos_block(f, 1000 + 259200 - 3601)["horas_restantes"], 2);
  json over = fotos_block(f, 1000 + 259200);
  EXPECT_EQ(over["activa"], false);
  EXPECT_EQ(over["hasta"], 1000 + 259200);
  EXPECT_EQ(over["horas_restantes"], nullptr);

  f.cortadas = 2000;
  f.motivo = "cortadas";
  json cut = fotos_block(f, 1500);
  EXPECT_EQ(cut["activa"], false);
  EXPECT_EQ(cut["esperando_camaras"], false);
  EXPECT_EQ(cut["motivo"], "cortadas");
}

#ifndef _WIN32
// Rasterise the SVG and read it back with a real QR decoder.
TEST(QrCode, RenderedSvgDecodesToTheAddress) {
  test::TempDir dir;
  for (std::string text : {"http://192.168.1.20:8000", "https://mi-local-de-prueba.example.com/panel/?x=1&y=2"}) {
    SCOPED_TRACE(text);
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg.has_value());
    EXPECT_NE(svg->find("fill=\"#0c1522\""), std::string::npos);
    EXPECT_NE(svg->find("fill=\"#ffffff\""), std::string::npos);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(*svg, m, std::regex("width=\"(\\d+)\"")));
    int side = std::stoi(m[1]);
    EXPECT_GE(side, 176);
    // Smallest whole module size: one pixel less per module would fall below 176.
    int modules = 0;
    for (int v = 1; v <= 40; ++v)
      if (side % (17 + 4 * v + 8) == 0 && side / (17 + 4 * v + 8) >= 1 &&
          (side / (17 + 4 * v + 8) - 1) * (17 + 4 * v + 8) < 176)
        modules = 17 + 4 * v + 8;
    EXPECT_GT(modules, 0);

    auto svg_path = dir.path / "qr.svg";
    auto png_path = dir.path / "qr.png";
    FILE* out = std::fopen(svg_path.c_str(), "wb");
    std::fwrite(svg->data(), 1, svg->size(), out);
    std::fclose(out);
    ASSERT_EQ(std::system(("rsvg-convert -o " + png_path.string() + " " + svg_path.string()).c_str()), 0);
    std::string decoded = run("zbarimg --raw -q " + png_path.string());
    while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
    EXPECT_EQ(decoded, text);
  }
}
#endif

// Reads the module grid back out of the SVG path (runs of dark modules after a
// four-module quiet zone) and the error-correction level from the format bits
// next to the top-left finder: (0,8) and (1,8) hold the two level bits, masked
// with 1 and 0, so level M (00) draws dark then light.
static char qr_level(const std::string& svg) {
  std::smatch m;
  if (!std::regex_search(svg, m, std::regex("M(\\d+) (\\d+)h(\\d+)v(\\d+)"))) return '?';
  const int px = std::stoi(m[4]);
  std::set<std::pair<int, int>> dark;
  std::regex run("M(\\d+) (\\d+)h(\\d+)v");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it) {
    int x = std::stoi((*it)[1]) / px - 4, y = std::stoi((*it)[2]) / px - 4, w = std::stoi((*it)[3]) / px;
    for (int k = 0; k < w; ++k) dark.insert({x + k, y});
  }
  int bits = (dark.count({0, 8}) ? 2 : 0) | (dark.count({1, 8}) ? 1 : 0);
  return "MLHQ"[bits ^ 2];
}

TEST(QrCode, LevelIsAlwaysMediumEvenWhereAHigherOneWouldFit) {
  // Short addresses leave room for a higher level in the version they need;
  // the code must still be level M, as the phone screen's size was chosen for.
  const std::vector<std::string> texts = {"http://192.168.1.20:8000", "http://10.0.0.5:8000", "https://a.example.com",
                                          "https://mi-local-de-prueba.example.com/panel/?x=1&y=2",
                                          std::string(300, '7')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(qr_level(*svg), 'M');
  }
}

TEST(QrCode, MemoRendersAgainOnlyForANewText) {
  Locked<QrMemo> memo;
  const std::string a = "http://192.168.1.20:8000", b = "https://kiosco.example.com", too_long(5000, 'x');
  for (const std::string& text : {a, a, b, too_long, too_long, a}) {
    EXPECT_EQ(qr_svg(memo, text), qr_svg(text)) << text.substr(0, 30);
    EXPECT_EQ(memo.get().text, text);
  }
}

TEST(QrCode, TextTooLongForAnyVersionGivesNothing) { EXPECT_FALSE(qr_svg(std::string(5000, 'x')).has_value()); }

// A configuration saved before the length limits (a 10 MB store name, a 10 MB
// camera name) opens, and its overview is small enough for the window's link:
// the long values come shortened, the camera's id whole (commands find it by it).
TEST(Overview, AStoredConfigurationWithHugeValuesIsShownShortened) {
  test::TempDir dir;
  const std::string huge(10 * 1024 * 1024, 'x');
  AppConfig stored;
  stored.local = Local{huge, "tienda", "a@b.c"};
  stored.remote.public_url = "https://" + huge;
  stored.cameras.push_back(Camera{"puerta", huge, huge, 554, "/" + huge, huge, huge, "tienda", true, std::nullopt});
  ASSERT_TRUE(save_config(dir.path / "config.json", stored).ok());
  Fixture f;
  f.state.config.set(load_config(dir.path / "config.json"));
  ASSERT_EQ(f.state.config.get(), stored) << "the file did not open";
  f.state.unlocked.set(true);

  const ordered_json o = overview(f.state, f.updates, 1'700'000'000);
  EXPECT_LT(o.dump().size(), 64u * 1024) << "the overview is as large as what it holds";
  const std::string name = o.at("local").at("name");
  EXPECT_EQ(name, std::string(59, 'x') + "…");
  const ordered_json& cam = o.at("cameras").at(0);
  EXPECT_EQ(cam.at("id"), "puerta");
  EXPECT_EQ(cam.at("name"), std::string(39, 'x') + "…");
  EXPECT_EQ(cam.at("brand"), std::string(63, 'x') + "…");
  EXPECT_EQ(cam.at("ip").get<std::string>().size(), 252u + std::string("…").size());
  EXPECT_TRUE(o.at("remote_qr").is_null());
  // What fits is shown as it is, whatever its letters.
  f.state.config.with([](AppConfig& c) {
    c.local->name.clear();
    for (int i = 0; i < 60; ++i) c.local->name += "ñ";
  });
  const ordered_json fits = overview(f.state, f.updates, 1'700'000'000);
  EXPECT_EQ(fits.at("local").at("name"), f.state.config.get().local->name);
}
