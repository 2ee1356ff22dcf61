#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/failure_text.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "helpers.hpp"
#include "platform/process.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

using namespace mv;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A scripted agent: the subcommand picks its behaviour.
constexpr const char* kScriptedAgent = R"PY(
import json, os, sys, time
mode = sys.argv[1]
if mode == "progreso":
    print("preparando"); print("casi"); print(json.dumps({"ok": True, "x": 1}))
elif mode == "despues":
    print(json.dumps({"ok": True})); print("otra línea")
elif mode == "despues-con-error":
    print(json.dumps({"ok": True})); print("otra línea"); print("se rompió", file=sys.stderr)
elif mode == "texto-true":
    print(json.dumps({"ok": "true"}))
elif mode == "sin-error":
    print(json.dumps({"ok": False}))
elif mode == "con-error":
    print(json.dumps({"ok": False, "error": "Algo falló"}))
elif mode == "error-no-texto":
    print(json.dumps({"ok": False, "error": 3}))
elif mode == "sale-1":
    print(json.dumps({"ok": True})); sys.exit(1)
elif mode == "excepcion":
    raise ValueError("clave rota")
elif mode == "silencio":
    pass
elif mode == "cierra-entrada":
    os.close(0); print(json.dumps({"ok": True, "leyo": False}))
elif mode == "crlf":
    sys.stdout.write('{"ok":true,"crlf":1}\r\n')
elif mode == "no-utf8":
    sys.stdout.flush(); os.write(1, b'\xff\xfe{"ok":true}\n'); os.write(2, b'mal \xff\n')
elif mode == "cuelga":
    time.sleep(600)
elif mode == "no-lee":
    time.sleep(600)
elif mode == "eco":
    raw = sys.stdin.buffer.read()
    env = {k: os.environ.get(k) for k in ("MV_DATA_DIR", "MV_SECRET_KEY", "MV_AUTH_DISABLED", "MV_REMOTE_VIDEO",
                                           "MV_HUB_OUTPUT", "PYTHONIOENCODING")}
    print(json.dumps({"ok": True, "raw": raw.decode("utf-8"), "env": env, "cwd": os.getcwd()}))
)PY";

class AgentTest : public ::testing::Test {
 protected:
  WorkerPool pool{2};
  mvtest::TempDir tmp;
  RuntimeLocations rt;
  AppConfig cfg;
  void SetUp() override {
    rt.panel_python = mvtest::kPython;
    rt.dashboard_folder = tmp.path / "dashboard";
    rt.data_folder = tmp.path / "data";
    mvtest::write_file(rt.dashboard_folder / "tools" / "agente_local.py", kScriptedAgent);
  }
  Result<json> run(const std::string& sub, json input = json::object(), std::chrono::milliseconds limit = 20s) {
    return mvtest::run_on(pool, run_agent(rt, cfg, sub, std::move(input), limit));
  }
};

}  // namespace

TEST_F(AgentTest, TheLastOutputLineDecides) {
  struct Case {
    std::string mode;
    std::optional<std::string> error;  // nothing: success
  };
  std::vector<Case> cases = {
      {"progreso", std::nullopt},
      {"despues", "El panel no respondió."},
      {"despues-con-error", "se rompió"},
      {"texto-true", "Error del panel"},
      {"sin-error", "Error del panel"},
      {"con-error", "Algo falló"},
      {"error-no-texto", "Error del panel"},
      {"sale-1", std::nullopt},
      {"excepcion", "ValueError: clave rota"},
      {"silencio", "El panel no respondió."},
      {"crlf", std::nullopt},
      {"no-utf8", "mal \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto r = run(c.mode);
    if (c.error) {
      ASSERT_FALSE(r) << c.mode;
      EXPECT_EQ(r.error(), *c.error) << c.mode;
    } else {
      ASSERT_TRUE(r) << c.mode << ": " << r.error();
      EXPECT_EQ((*r)["ok"], json(true)) << c.mode;
    }
  }
  EXPECT_EQ((*run("progreso"))["x"], 1);
  // An agent that shuts its input unread (a megabyte does not fit in the
  // pipe, so the write breaks): its last line still decides.
  auto unread = run("cierra-entrada", json{{"foto", std::string(1 << 20, 'a')}});
  ASSERT_TRUE(unread) << unread.error();
  EXPECT_EQ((*unread)["leyo"], false);
}

TEST_F(AgentTest, SendsCompactInputAndThePanelEnvironment) {
  json input = {{"email", "dueña@example.com"}, {"n", 1}};
  auto r = run("eco", input);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["raw"], input.dump());
  EXPECT_EQ((*r)["cwd"], rt.dashboard_folder.string());
  const json& env = (*r)["env"];
  EXPECT_EQ(env["MV_DATA_DIR"], (rt.data_folder / "dashboard").string());
  EXPECT_EQ(env["MV_SECRET_KEY"], dashboard_secret());
  EXPECT_EQ(env["MV_AUTH_DISABLED"], "0");
  EXPECT_EQ(env["MV_REMOTE_VIDEO"], "0");
  EXPECT_EQ(env["MV_HUB_OUTPUT"], (rt.data_folder / "hub-output").string());
  EXPECT_EQ(env["PYTHONIOENCODING"], "utf-8");
}

TEST_F(AgentTest, TimeLimitCoversHangsAndUnreadInput) {
  struct Case {
    std::string mode;
    std::size_t input_bytes;
  };
  for (const Case& c : std::vector<Case>{{"cuelga", 10}, {"no-lee", 4 * 1024 * 1024}}) {
    auto begin = std::chrono::steady_clock::now();
    auto r = run(c.mode, json{{"jpeg_b64", std::string(c.input_bytes, 'A')}}, 1s);
    ASSERT_FALSE(r) << c.mode;
    EXPECT_EQ(r.error(), "El panel tardó demasiado en responder.") << c.mode;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << c.mode;
  }
}

TEST_F(AgentTest, MissingInterpreterIsReported) {
  rt.panel_python = "/no/hay/python";
  auto r = run("progreso");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se pudo ejecutar Python (/no/hay/python): No such file or directory");
}

namespace {

// The real stand-in agent of the panel suite.
class RealAgentTest : public ::testing::Test {
 protected:
  WorkerPool pool{2};
  mvtest::TempDir tmp;
  AppState state;
  void SetUp() override {
    RuntimeLocations rt;
    rt.panel_python = mvtest::kPython;
    rt.dashboard_folder = std::filesystem::path(MV_SOURCE_DIR) / "dashboard";
    rt.data_folder = tmp.path;
    state.runtime.set(rt);
    state.services = make_supervisor(pool.executor());
  }
  Result<json> run(const std::string& sub, json input) {
    auto snap = config_snapshot(state);
    return mvtest::run_on(pool, run_agent(snap.runtime, snap.config, sub, std::move(input)));
  }
};

}  // namespace

TEST_F(RealAgentTest, ProvisionLoginAndSyncCameras) {
  json provision = {{"local_name", "Kiosco Sur"},
                    {"rubro", "tienda"},
                    {"owner_email", "Duena@Example.com"},
                    {"owner_name", "Ana"},
                    {"password", "clave-larga-1"}};
  auto p = run("provision", provision);
  ASSERT_TRUE(p) << p.error();

  auto good = run("login", {{"email", "duena@example.com"}, {"password", "clave-larga-1"}});
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE((*good)["session"].is_string());
  EXPECT_GT((*good)["session_max_age"].get<long>(), 0);
  auto bad = run("login", {{"email", "duena@example.com"}, {"password", "otra"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("incorrectos"), std::string::npos);

  // The password is kept only as a salted slow hash.
  std::string db = mvtest::read_file(tmp.path / "dashboard" / "panel.sqlite3");
  EXPECT_EQ(db.find("clave-larga-1"), std::string::npos);
  EXPECT_NE(db.find("scrypt$"), std::string::npos);

  // No store in the app yet: nothing is sent.
  EXPECT_TRUE(mvtest::run_on(pool, sync_cameras(state)));
  state.config.with([](AppConfig& c) {
    c.local = Local{"Kiosco Sur", "tienda", "duena@example.com"};
    Camera cam;
    cam.id = "agent-test-puerta", cam.name = "Puerta", cam.ip = "127.0.0.1", cam.port = 554, cam.path = "/s";
    cam.user = "admin", cam.rubro = "tienda", cam.enabled = false;
    c.cameras = {cam};
  });
  ASSERT_TRUE(store_secret("agent-test-puerta", "s3creta"));
  auto synced = mvtest::run_on(pool, sync_cameras(state));
  EXPECT_TRUE(synced) << synced.error();
  db = mvtest::read_file(tmp.path / "dashboard" / "panel.sqlite3");
  EXPECT_NE(db.find("agent-test-puerta"), std::string::npos);
  EXPECT_EQ(db.find("s3creta"), std::string::npos);  // the panel never keeps the password
  delete_secret("agent-test-puerta");

  auto empty = run("sync-cameras", {{"cameras", json::array()}});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*empty)["cameras"], 0);
}

TEST_F(RealAgentTest, PanelDataIsForThisUserOnly) {
  // The password hashes live there: never readable by the other users of the PC,
  // whatever the user's umask, and an install an older version left open is closed.
  const mode_t umask_before = ::umask(022);
  const fs::path folder = tmp.path / "dashboard";
  auto mode_of = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  struct Step {
    const char* what;
    fs::perms folder_before, db_before;  // none: the first start, nothing there yet
  };
  const Step steps[] = {
      {"first start", fs::perms::none, fs::perms::none},
      {"left open by an older version", fs::perms(0755), fs::perms(0644)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.folder_before != fs::perms::none) {
      fs::permissions(folder, s.folder_before);
      fs::permissions(folder / "panel.sqlite3", s.db_before);
    }
    auto p = run("provision", {{"local_name", "Kiosco"},
                               {"rubro", "tienda"},
                               {"owner_email", "a@b.c"},
                               {"owner_name", "Ana"},
                               {"password", "clave-larga-1"}});
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
    EXPECT_EQ(mode_of(folder / "panel.sqlite3"), fs::perms::owner_read | fs::perms::owner_write);
  }
  ::umask(umask_before);
}

TEST_F(RealAgentTest, AFailedSyncReadsPlainAndLeavesTheAgentsWordsInThePanelsLog) {
  state.config.with([](AppConfig& c) {
    c.local = Local{"Kiosco Sur", "tienda", "duena@example.com"};
    Camera cam;
    cam.id = "sync-falla", cam.name = "Puerta", cam.rubro = "tienda", cam.enabled = true;
    cam.url = "https://video.example/en-vivo";
    c.cameras = {cam};
  });
  // The panel's database cannot be opened: the agent fails with the program's
  // own words and the path of its error log.
  std::filesystem::create_directories(tmp.path / "dashboard" / "panel.sqlite3");
  push_log_line(*state.services.status, "svc:dashboard", "Panel listo.");

  Status r = mvtest::run_on(pool, sync_cameras(state));
  ASSERT_FALSE(r);
  // The runner's text as it came, then what happens next on its own line.
  const std::string said(headline_part(r.error()));
  EXPECT_NE(said.find("unable to open database file"), std::string::npos) << said;
  EXPECT_NE(said.find("errores-panel.log"), std::string::npos) << said;
  EXPECT_EQ(r.error(), said + "\n" + kSyncFailed);
  auto log = copy_status(*state.services.status)["svc:dashboard"].log;
  EXPECT_EQ(log, (std::deque<std::string>{"Panel listo.", "No se pudo pasar la lista de cámaras al panel: " + said}));

  // A panel that has not reported yet gets no entry made up: it would read as stopped.
  state.services.status->entries.clear();
  r = mvtest::run_on(pool, sync_cameras(state));
  ASSERT_FALSE(r);
  EXPECT_EQ(copy_status(*state.services.status).count("svc:dashboard"), 0u);
}

TEST_F(RealAgentTest, FotoControlAnswersTheServicesVerdict) {
  // A cloud stand-in on the loopback that records what it got and stops the photos.
  mvtest::TempDir cloud;
  mvtest::write_file(cloud.path / "nube.py", R"PY(
import http.server, json, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if self.path.startswith("/rechaza/"):
            self.send_response(500); self.send_header("Content-Length", "0"); self.end_headers(); return
        if self.path.startswith("/redirige/"):
            self.send_response(307); self.send_header("Location", "/api/fotos-control")
            self.send_header("Content-Length", "0"); self.end_headers(); return
        if self.path.startswith("/falla/"):
            out = json.dumps({"error": "token vencido"}).encode()
            self.send_response(200); self.send_header("Content-Length", str(len(out))); self.end_headers()
            self.wfile.write(out); return
        if self.path.startswith("/rara/"):
            self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers()
            self.wfile.write(b"[]"); return
        ok = self.path == "/api/fotos-control" and self.headers["Authorization"] == "Bearer tok-1" \
            and body["jpeg_b64"] == "QUJD" and body["cam_id"] == "puerta"
        out = json.dumps({"resultado": {"seguir": False, "motivo": "listo" if ok else "mal"}}).encode()
        self.send_response(200); self.send_header("Content-Length", str(len(out))); self.end_headers()
        self.wfile.write(out)
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY");
  platform::SpawnOptions o;
  o.program = mvtest::kPython;
  o.args = {(cloud.path / "nube.py").string()};
  auto server = platform::spawn_process(pool.executor(), o);
  ASSERT_TRUE(server) << server.error();
  boost::asio::streambuf buf;
  boost::system::error_code ec;
  std::size_t n = boost::asio::read_until(*server->out, buf, '\n', ec);
  std::string port(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_begin(buf.data()) + n);
  while (!port.empty() && port.back() == '\n') port.pop_back();
  ASSERT_FALSE(port.empty());

  json photo = {{"base_url", "http://127.0.0.1:" + port + "/"},
                {"token", "tok-1"},
                {"cam_id", "puerta"},
                {"cam_nombre", "Puerta"},
                {"tomada", "2024-05-01T10:00:00-03:00"},
                {"aceptadas", "2024-05-01T09:00:00-03:00"},
                {"jpeg_b64", "QUJD"}};
  auto r = run("foto-control", photo);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["resultado"]["seguir"], json(false));
  EXPECT_EQ((*r)["resultado"]["motivo"], "listo");

  // A photo that did not reach the service is an error, so the cycle records it
  // and tries again: no address (the suite's own default has no service behind
  // it), a refusal, a redirect (never followed with the token), a strange answer,
  // a 200 that carries the service's error.
  const std::vector<std::pair<std::string, std::string>> undelivered = {
      {"", "No se pudo enviar la foto: "},
      {"http://127.0.0.1:" + port + "/rechaza", "El servicio de fotos respondió 500."},
      {"http://127.0.0.1:" + port + "/redirige/", "El servicio de fotos respondió 307."},
      {"http://127.0.0.1:" + port + "/rara", "El servicio de fotos respondió algo que no se entiende."},
      {"http://127.0.0.1:" + port + "/falla", "El servicio de fotos no aceptó la foto: token vencido"},
      {"file:///etc/passwd", "La dirección del servicio de fotos no es válida."},
  };
  for (const auto& [base, error] : undelivered) {
    photo["base_url"] = base;
    auto unsent = run("foto-control", photo);
    ASSERT_FALSE(unsent) << base;
    EXPECT_EQ(unsent.error().rfind(error, 0), 0u) << base << ": " << unsent.error();
  }
}
