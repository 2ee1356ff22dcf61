// The camera registry through its commands, with the real secret store, the
// real supervisor and the stand-in counting package: ids, passwords, the
// control-photo window, the failure rows and where a password may never show.
#include <gtest/gtest.h>

#include <dirent.h>

#include <future>
#include <set>
#include <thread>

#include "../cameras/test_support.hpp"
#include "base/failure_text.hpp"
#include "core/cameras/camera_id.hpp"
#include "core/cameras/registry.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/commands/core_commands.hpp"
#include "core/config/config_json.hpp"
#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "core/services/panel.hpp"
#include "helpers.hpp"

using namespace mv;
using nlohmann::json;

namespace {

TEST(CameraId, FoldsSeparatesCutsAndNumbers) {
  // Each name is added to the ids in use before the next one.
  struct Step {
    std::string name;
    std::string id;
  };
  const std::string fifty(50, 'x');
  const std::string thirty_nine(39, 'a');
  const Step steps[] = {
      {"Puerta", "puerta"},
      {"Puerta", "puerta-2"},
      {"puerta", "puerta-3"},
      {"Cámara Entrada", "camara-entrada"},
      {"Niño 1", "nino-1"},
      {"Caja  /  Salón", "caja-salon"},
      {"São Paulo", "s-o-paulo"},  // "ã" is not in the folding table
      {"ÀÉÏÑÖÜ ça", "aeinou-a"},   // lowercased first, then folded; "ç" separates
      {"  ¡Hola!  ", "hola"},
      {"!!!", "camara"},
      {"!!!", "camara-2"},
      {"", "camara-3"},
      {fifty, std::string(40, 'x')},
      {thirty_nine + " b", thirty_nine + "-"},  // the cut may leave a final "-"
      {"Κάμερα 7", "7"},
  };
  std::vector<std::string> ids;
  for (const Step& s : steps) {
    std::string id = make_camera_id(s.name, ids);
    EXPECT_EQ(id, s.id) << s.name;
    ids.push_back(id);
  }
  // A freed id is handed out again.
  EXPECT_EQ(make_camera_id("Puerta", {"puerta", "puerta-3"}), "puerta-2");
}

class Registry : public ::testing::Test {
 protected:
  WorkerPool pool{2};
  mvtest::TempDir tmp;
  AppState state;
  UpdateState updates;
  ShellPort shell;
  CommandEnv env{state, updates, shell};
  CommandRouter router = make_router(pool.executor());
  std::set<std::string> made;  // password entries to clean up

  void SetUp() override {
    RuntimeLocations rt;
    rt.hub_python = rt.panel_python = mvtest::kPython;
    rt.hub_folder = std::filesystem::path(MV_SOURCE_DIR) / "hub";
    rt.dashboard_folder = std::filesystem::path(MV_SOURCE_DIR) / "dashboard";
    rt.data_folder = tmp.path;
    state.runtime.set(rt);
    state.config_path = tmp.path / "config.json";
    state.services = make_supervisor(pool.executor());
    attach_all_commands(router);
  }
  void TearDown() override {
    stop_all(state.services);
    for (const std::string& id : made) delete_secret(id);
  }

  Result<json> call(const std::string& name, json args) {
    std::promise<Result<json>> done;
    auto fut = done.get_future();
    invoke(router, env, name, std::move(args), [&](Result<json> r) { done.set_value(std::move(r)); });
    if (fut.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail("sin respuesta");
    return fut.get();
  }
  static json cam(const std::string& name, const std::string& pass, std::uint16_t port = 9,
                  const std::string& rubro = "tienda") {
    return json{{"cam",
                 {{"name", name},
                  {"ip", "127.0.0.1"},
                  {"port", port},
                  {"path", "/stream1"},
                  {"user", "admin"},
                  {"pass", pass},
                  {"brand", nullptr},
                  {"rubro", rubro}}}};
  }
  Result<json> save(const json& args) {
    auto r = call("save_camera", args);
    if (r.ok()) made.insert((*r)["id"].get<std::string>());
    return r;
  }
  std::vector<Camera> cameras() {
    return state.config.with([](const AppConfig& c) { return c.cameras; });
  }
  std::optional<AppConfig> file() { return parse_config(mvtest::read_file(state.config_path)); }
  // The services in the status map; runners add their entry once they start.
  std::set<std::string> services() {
    std::set<std::string> keys;
    for (const auto& [k, v] : copy_status(*state.services.status)) keys.insert(k);
    return keys;
  }
  bool services_become(const std::set<std::string>& keys) {
    return mvtest::eventually([&] { return services() == keys; });
  }
};

TEST_F(Registry, SavesAtTheSameMomentGetDifferentIdsAndAllReachTheFile) {
  std::vector<std::future<Result<json>>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [&, i] {
      return save(cam("Puerta", "clave-" + std::to_string(i), static_cast<std::uint16_t>(9 + i)));  // four streams
    }));
  std::set<std::string> ids;
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_TRUE(r.ok()) << r.error();
    ids.insert((*r)["id"].get<std::string>());
  }
  EXPECT_EQ(ids, (std::set<std::string>{"puerta", "puerta-2", "puerta-3", "puerta-4"}));
  // The last write holds every camera: no save overtook a newer one.
  auto saved = file();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->cameras.size(), 4u);
  EXPECT_EQ(saved->cameras, cameras());
  // Each password went under its own camera's id.
  std::set<std::string> passwords;
  for (const std::string& id : ids) passwords.insert(read_secret(id));
  EXPECT_EQ(passwords, (std::set<std::string>{"clave-0", "clave-1", "clave-2", "clave-3"}));
}

TEST_F(Registry, SavedCameraRecordPasswordEntryAndStreamAddress) {
  auto r = save(json{{"cam",
                      {{"name", "  Caja 2 "},
                       {"ip", "192.168.1.64"},
                       {"port", 554},
                       {"path", "/Streaming/Channels/102"},
                       {"user", "admin"},
                       {"pass", ""},
                       {"brand", "Hikvision"},
                       {"rubro", "restaurante"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json({{"id", "caja-2"},
                      {"name", "Caja 2"},
                      {"ip", "192.168.1.64"},
                      {"port", 554},
                      {"path", "/Streaming/Channels/102"},
                      {"user", "admin"},
                      {"brand", "Hikvision"},
                      {"rubro", "restaurante"},
                      {"enabled", true},
                      {"url", nullptr}}));
  // An empty password is stored too, and the address still carries "admin:@".
  ASSERT_EQ(cameras().size(), 1u);
  EXPECT_EQ(stream_address(cameras()[0]).value(), "rtsp://admin:@192.168.1.64:554/Streaming/Channels/102");
  EXPECT_TRUE(services_become({"cam:caja-2"}));

  auto bad = call("save_camera", cam("Puerta", "x", 9, "kiosco"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), kRubroInvalid);
  EXPECT_EQ(cameras().size(), 1u);
}

TEST_F(Registry, TestStreamsAreOnlyTheBuiltInOnes) {
  auto list = call("test_cameras", json::object());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]["name"], "Restaurante de prueba");
  EXPECT_EQ((*list)[1]["name"], "Bar de prueba");
  const std::string url = (*list)[1]["url"];

  struct Case {
    std::string url, rubro, error;
  };
  const Case refused[] = {
      {url, "kiosco", kRubroInvalid},
      {"https://video.example/otra", "kiosco", kNotATestStream},  // the address is checked first
      {url + " ", "tienda", kNotATestStream},
  };
  for (const Case& c : refused) {
    auto r = call("save_test_camera", json{{"name", "Bar"}, {"url", c.url}, {"rubro", c.rubro}});
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error(), c.error) << c.url;
  }
  EXPECT_TRUE(cameras().empty());

  delete_secret("bar-de-prueba");
  auto saved = call("save_test_camera", json{{"name", " Bar de prueba "}, {"url", url}, {"rubro", "restaurante"}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, json({{"id", "bar-de-prueba"},
                          {"name", "Bar de prueba"},
                          {"ip", ""},
                          {"port", 0},
                          {"path", ""},
                          {"user", ""},
                          {"brand", kTestStreamBrand},
                          {"rubro", "restaurante"},
                          {"enabled", true},
                          {"url", url}}));
  EXPECT_EQ(read_secret("bar-de-prueba"), "");
  ASSERT_TRUE(file());
  EXPECT_EQ(file()->cameras, cameras());
}

TEST_F(Registry, DeleteAndSwitchOffChangeTheFileAndTheAgents) {
  ASSERT_TRUE(save(cam("Puerta", "uno")).ok());
  ASSERT_TRUE(save(cam("Caja", "dos", 10)).ok());
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, "token-que-queda").ok());
  EXPECT_TRUE(services_become({"cam:puerta", "cam:caja"}));

  ASSERT_TRUE(call("set_camera_enabled", json{{"id", "caja"}, {"enabled", false}}).ok());
  EXPECT_FALSE(file()->cameras.at(1).enabled);
  EXPECT_TRUE(services_become({"cam:puerta"}));

  ASSERT_TRUE(call("delete_camera", json{{"id", "puerta"}}).ok());
  EXPECT_EQ(read_secret("puerta"), "");
  EXPECT_EQ(read_secret("caja"), "dos");
  EXPECT_TRUE(services_become({}));
  ASSERT_EQ(file()->cameras.size(), 1u);
  EXPECT_EQ(file()->cameras[0].id, "caja");

  // Unknown ids succeed and still write the file; an application entry's name
  // is not a camera id, so its secret stays.
  for (const char* command : {"delete_camera", "set_camera_enabled"}) {
    std::filesystem::remove(state.config_path);
    json args = {{"id", "app:tunnel-token"}};
    if (std::string(command) == "set_camera_enabled") args["enabled"] = true;
    ASSERT_TRUE(call(command, args).ok()) << command;
    ASSERT_TRUE(file()) << command;
    EXPECT_EQ(file()->cameras, cameras());
  }
  EXPECT_EQ(read_secret(kTunnelTokenEntry), "token-que-queda");
  delete_secret(kTunnelTokenEntry);
}

TEST_F(Registry, FirstCameraAfterAcceptingOpensThePhotoWindowOnce) {
  state.config.with([](AppConfig& c) { c.fotos.aceptadas = "2026-12-01T10:00:00-03:00"; });
  const std::int64_t before = unix_now();
  ASSERT_TRUE(save(cam("Puerta", "x")).ok());
  const std::int64_t after = unix_now();
  auto desde = state.config.with([](const AppConfig& c) { return c.fotos.desde; });
  ASSERT_TRUE(desde);
  EXPECT_GE(*desde, before);
  EXPECT_LE(*desde, after);

  state.config.with([](AppConfig& c) { c.fotos.desde = 1000; });
  ASSERT_TRUE(save(cam("Caja", "x", 10)).ok());
  EXPECT_EQ(state.config.with([](const AppConfig& c) { return c.fotos.desde; }), std::optional<std::int64_t>(1000));

  // Without acceptance, or after the photos were cut, nothing opens.
  state.config.with([](AppConfig& c) {
    c.fotos.desde.reset();
    c.fotos.cortadas = 5;
  });
  ASSERT_TRUE(save(cam("Salon", "x", 11)).ok());
  EXPECT_FALSE(state.config.with([](const AppConfig& c) { return c.fotos.desde; }));
}

TEST_F(Registry, FailedSaveKeepsTheChangeInMemoryFailedSyncKeepsItSavedAndCounted) {
  // The configuration cannot be written: a folder stands where the file goes.
  std::filesystem::create_directories(tmp.path / "ocupado" / "x");
  state.config_path = tmp.path / "ocupado";
  auto r = save(cam("Puerta", "x"));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  made.insert("puerta");
  ASSERT_EQ(cameras().size(), 1u);
  EXPECT_EQ(cameras()[0].id, "puerta");

  // With a store, the panel sync runs and fails: the camera is saved and counted anyway.
  state.config_path = tmp.path / "config.json";
  state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
  state.unlocked.set(true);
  state.runtime.with([&](RuntimeLocations& rt) { rt.panel_python = (tmp.path / "sin-python").string(); });
  auto synced = save(cam("Caja", "y", 10));
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error().rfind("No se pudo ejecutar Python (", 0), 0u) << synced.error();
  EXPECT_EQ(plain_part(synced.error()).substr(headline_part(synced.error()).size()), "\n" + std::string(kSyncFailed));
  made.insert("caja");
  ASSERT_TRUE(file());
  EXPECT_EQ(file()->cameras.size(), 2u);
  EXPECT_TRUE(mvtest::eventually([&] { return services().count("cam:caja") == 1; }));
}

// The counting package keeps its templates beside the cameras' zone files
// (configs/<rubro>.yaml, configs/<id>.yaml): a camera named after a business
// type gets an id that is no template's name, and counts with its own type's
// template until it has zones.
TEST_F(Registry, ACameraNamedAfterABusinessTypeStillNeedsItsZones) {
  auto r = save(cam("Tienda", "x", 9, "gimnasio"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], "tienda-2");
  r = save(cam("Gimnasio", "x", 10, "gimnasio"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], "gimnasio-2");
  for (const char* id : {"tienda-2", "gimnasio-2"}) {
    const std::string key = std::string("cam:") + id;
    ASSERT_TRUE(mvtest::eventually(
        [&] {
          auto st = copy_status(*state.services.status);
          return st.count(key) && (st[key].running || st[key].restarts > 0);
        },
        std::chrono::seconds(30)))
        << id;
    EXPECT_TRUE(copy_status(*state.services.status)[key].needs_zones) << id;
  }
}

// Which templates exist is the suite's to say: every name with a file in its
// configs folder is kept from new ids (a template of its own, or the zones of a
// camera that is gone), and so are the business types when the folder lacks them.
TEST_F(Registry, IdsKeepClearOfTheNamesInTheSuitesConfigsFolder) {
  mvtest::TempDir hub;
  for (const char* f : {"kiosco.yaml", "puerta-2.yaml", "notas.txt"})
    mvtest::write_file(hub.path / "configs" / f, "x\n");
  std::filesystem::create_directories(hub.path / "configs" / "caja.yaml");  // a folder, not a file
  RuntimeLocations rt = state.runtime.get();
  rt.hub_folder = hub.path;
  state.runtime.set(rt);
  struct Case {
    const char* name;
    const char* id;
  };
  const Case cases[] = {{"Kiosco", "kiosco-2"},    {"Puerta", "puerta"}, {"Puerta", "puerta-3"},
                        {"Notas", "notas"},        {"Caja", "caja"},     {"Restaurante", "restaurante-2"},
                        {"Genérico", "generico-2"}};
  std::uint16_t port = 20;
  for (const Case& c : cases) {
    auto saved = save(cam(c.name, "x", port++));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ((*saved)["id"], c.id) << c.name;
  }
}

// ---- one stream, one camera ----------------------------------------------------

TEST(SameStream, ComparesAddressPortAndPathAsTheCameraReadsThem) {
  auto device = [](std::string id, std::string name, std::string ip, std::uint16_t port, std::string path) {
    Camera c;
    c.id = std::move(id), c.name = std::move(name), c.ip = std::move(ip), c.port = port, c.path = std::move(path);
    c.user = "admin", c.rubro = "tienda";
    return c;
  };
  auto stream = [](std::string id, std::string name, std::optional<std::string> url) {
    Camera c;
    c.id = std::move(id), c.name = std::move(name), c.url = std::move(url), c.rubro = "tienda";
    return c;
  };
  Camera off = device("caja", "Caja", "camara-caja.local", 8554, "/live");
  off.enabled = false;
  const std::vector<Camera> saved = {
      device("puerta", "Puerta", "192.168.1.64", 554, "/Streaming/Channels/102"),
      off,
      stream("bar-de-prueba", "Bar de prueba", "rtsp://127.0.0.1:9/bar"),
  };
  struct Case {
    const char* what;
    Camera candidate;
    const char* holder;  // name of the camera already reading it, or null
  };
  const Case cases[] = {
      {"the same", device("puerta-2", "Entrada", "192.168.1.64", 554, "/Streaming/Channels/102"), "Puerta"},
      {"path without its slash", device("x", "X", "192.168.1.64", 554, "Streaming/Channels/102"), "Puerta"},
      {"default port left out", device("x", "X", "192.168.1.64", 0, "/Streaming/Channels/102"), "Puerta"},
      {"host in capitals, spaces around", device("x", "X", " CAMARA-Caja.LOCAL ", 8554, "live"), "Caja"},
      {"another channel", device("x", "X", "192.168.1.64", 554, "/Streaming/Channels/202"), nullptr},
      {"another port", device("x", "X", "192.168.1.64", 8554, "/Streaming/Channels/102"), nullptr},
      {"another host", device("x", "X", "192.168.1.65", 554, "/Streaming/Channels/102"), nullptr},
      {"path case matters", device("x", "X", "192.168.1.64", 554, "/streaming/channels/102"), nullptr},
      {"the same camera saved again", device("puerta", "Puerta", "192.168.1.64", 554, "/Streaming/Channels/102"),
       nullptr},
      {"the same test stream", stream("bar", "Bar", "rtsp://127.0.0.1:9/bar"), "Bar de prueba"},
      {"another test stream", stream("resto", "Resto", "rtsp://127.0.0.1:9/restaurante"), nullptr},
      {"a device is never a test stream", device("x", "X", "", 0, ""), nullptr},
      {"an empty url is a device", stream("x", "X", ""), nullptr},
  };
  for (const Case& c : cases) {
    const Camera* holder = same_stream(saved, c.candidate);
    if (!c.holder) {
      EXPECT_EQ(holder, nullptr) << c.what << ": " << holder->name;
      continue;
    }
    ASSERT_NE(holder, nullptr) << c.what;
    EXPECT_EQ(holder->name, c.holder) << c.what;
  }
  EXPECT_EQ(already_saved_text("Puerta"), "Esa cámara ya está guardada como \"Puerta\".");
}

TEST_F(Registry, TheSameStreamIsSavedOnlyOnce) {
  ASSERT_TRUE(save(cam("Puerta", "primera")).ok());
  json again = cam("Entrada", "segunda");
  again["cam"]["path"] = "stream1";  // the same path, written without its slash
  auto twice = save(again);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "Esa cámara ya está guardada como \"Puerta\".");
  ASSERT_EQ(cameras().size(), 1u);
  EXPECT_EQ(read_secret("puerta"), "primera");
  EXPECT_EQ(read_secret("entrada"), "");

  const std::string url = call("test_cameras", json::object())->at(0)["url"];
  ASSERT_TRUE(call("save_test_camera", json{{"name", "Resto"}, {"url", url}, {"rubro", "tienda"}}).ok());
  made.insert("resto");
  auto stream_twice = call("save_test_camera", json{{"name", "Resto 2"}, {"url", url}, {"rubro", "tienda"}});
  ASSERT_FALSE(stream_twice.ok());
  EXPECT_EQ(stream_twice.error(), "Esa cámara ya está guardada como \"Resto\".");
  EXPECT_EQ(cameras().size(), 2u);
  ASSERT_TRUE(file());
  EXPECT_EQ(file()->cameras, cameras());
}

// ---- the panel hears of every change ---------------------------------------------

TEST_F(Registry, DeletingACameraTakesItOffThePanel) {
  // A store with its real panel under uvicorn, signed in.
  std::uint16_t port = mvtest::closed_port();
  state.config.with([&](AppConfig& c) {
    c.local = Local{"Kiosco", "tienda", "duena@example.com"};
    c.dashboard_port = port;
  });
  state.unlocked.set(true);
  ConfigSnapshot snap = config_snapshot(state);
  json prov = {{"local_name", "Kiosco"},
               {"rubro", "tienda"},
               {"owner_email", "duena@example.com"},
               {"owner_name", "Ana"},
               {"password", "una-clave-9"}};
  ASSERT_TRUE(mvtest::run_on(pool, run_agent(snap.runtime, snap.config, "provision", prov)));
  auto login = mvtest::run_on(pool, run_agent(snap.runtime, snap.config, "login",
                                              {{"email", "duena@example.com"}, {"password", "una-clave-9"}}));
  ASSERT_TRUE(login) << login.error();
  const std::string cookie = "mv_session=" + (*login)["session"].get<std::string>();
  auto panel_page = [&]() -> std::string {
    for (int i = 0; i < 100; ++i) {
      auto page = mvtest::run_on(pool, panel_get(port, "/panel/", cookie));
      if (page && page->first == 200) return page->second;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "(the panel did not answer)";
  };

  ASSERT_TRUE(save(cam("Puerta", "x", 9)).ok());
  ASSERT_TRUE(save(cam("Caja", "x", 10)).ok());
  std::string page = panel_page();
  EXPECT_NE(page.find("/panel/camaras/puerta"), std::string::npos) << page;
  EXPECT_NE(page.find("/panel/camaras/caja"), std::string::npos) << page;

  ASSERT_TRUE(call("delete_camera", json{{"id", "puerta"}}).ok());
  page = panel_page();
  EXPECT_EQ(page.find("/panel/camaras/puerta"), std::string::npos) << page;
  EXPECT_NE(page.find("/panel/camaras/caja"), std::string::npos) << page;

  // The panel cannot be told: the camera is gone all the same, and the answer
  // says that the panel may still show it.
  state.runtime.with([&](RuntimeLocations& rt) { rt.panel_python = (tmp.path / "sin-python").string(); });
  auto warned = call("delete_camera", json{{"id", "caja"}});
  ASSERT_FALSE(warned.ok());
  EXPECT_EQ(warned.error().rfind(kDeletedButPanelNotTold, 0), 0u) << warned.error();
  EXPECT_NE(warned.error().find("No se pudo ejecutar Python ("), std::string::npos) << warned.error();
  EXPECT_TRUE(cameras().empty());
  ASSERT_TRUE(file());
  EXPECT_TRUE(file()->cameras.empty());
  EXPECT_EQ(read_secret("caja"), "");
  EXPECT_TRUE(services_become({"svc:dashboard", "svc:import"}));
}

// ---- where a password may show ------------------------------------------------

// Command lines (NUL-separated arguments) of every live process that holds the text,
// with each one's parent.
struct Holder {
  long pid, parent;
  std::string cmdline;
};
std::vector<Holder> processes_holding(const std::string& text) {
  std::vector<Holder> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string cmdline = mvtest::read_file("/proc/" + std::string(e->d_name) + "/cmdline");
    if (cmdline.find(text) == std::string::npos || !mvtest::process_alive(pid)) continue;
    std::string stat = mvtest::read_file("/proc/" + std::string(e->d_name) + "/stat");
    long parent = std::atol(stat.substr(stat.rfind(')') + 4).c_str());
    found.push_back({pid, parent, cmdline});
  }
  if (proc) closedir(proc);
  return found;
}

TEST_F(Registry, PasswordNeverShowsOutsideTheAgentsStreamSource) {
  const std::string pass = "Sécr3t@ :ñ-9";
  const std::string encoded = "S%C3%A9cr3t%40%20%3A%C3%B1-9";
  mvtest::GstServer server("digest", "admin", pass, {"/stream1"}, {"--keyframe-every", "25"});
  ASSERT_NE(server.port, 0) << "the GStreamer RTSP server did not start";
  auto r = save(cam("Puerta", pass, server.port));
  ASSERT_TRUE(r.ok()) << r.error();

  // The agent runs and counts: it wrote its first counts.
  ASSERT_TRUE(
      mvtest::eventually([&] { return std::filesystem::exists(tmp.path / "hub-output" / "puerta" / "conteos.json"); },
                         std::chrono::seconds(30)));
  json report = overview(state, updates, unix_now());
  ASSERT_TRUE(report["status"].contains("cam:puerta")) << report.dump();
  EXPECT_TRUE(report["status"]["cam:puerta"]["running"].get<bool>()) << report.dump();

  const std::string config_text = mvtest::read_file(state.config_path);
  for (const std::string& form : {pass, encoded, std::string("Sécr3t")}) {
    EXPECT_EQ(config_text.find(form), std::string::npos) << form;
    EXPECT_EQ(report.dump().find(form), std::string::npos) << form;
  }
  // Command lines: the counting agent (and the reader it starts) and nothing else.
  auto holders = processes_holding(encoded);
  ASSERT_FALSE(holders.empty());
  std::set<long> agents;
  for (const Holder& h : holders)
    if (h.cmdline.find(std::string("--camera-id\0puerta", 19)) != std::string::npos) agents.insert(h.pid);
  ASSERT_EQ(agents.size(), 1u);
  for (const Holder& h : holders) EXPECT_TRUE(agents.count(h.pid) || agents.count(h.parent)) << h.cmdline;
  // In clear only on the test server's own command line.
  for (const Holder& h : processes_holding(pass)) EXPECT_EQ(h.pid, server.child.pid) << h.cmdline;

  // A failing stream's log lines are masked too: switch the agent to a wrong
  // port and read what it and the supervisor wrote.
  ASSERT_TRUE(call("delete_camera", json{{"id", "puerta"}}).ok());
  ASSERT_TRUE(save(cam("Caja", pass, mvtest::closed_port())).ok());
  ASSERT_TRUE(mvtest::eventually(
      [&] {
        auto st = copy_status(*state.services.status);
        return st.count("cam:caja") && st["cam:caja"].log.size() >= 2;
      },
      std::chrono::seconds(30)));
  json later = overview(state, updates, unix_now());
  EXPECT_EQ(later.dump().find(encoded), std::string::npos) << later.dump();
  EXPECT_EQ(later.dump().find(pass), std::string::npos) << later.dump();
}

}  // namespace
