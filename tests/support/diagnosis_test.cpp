// The text "Copiar diagnóstico" puts on the clipboard: what it says about a
// store, and that no secret reaches it, wherever the secret was planted.
#include <gtest/gtest.h>

#include <fstream>

#include <boost/asio/io_context.hpp>

#include "base/failure_text.hpp"
#include "base/percent_encoding.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/supervisor.hpp"
#include "core/support/diagnosis.hpp"
#include "core/support/support_commands.hpp"
#include "../unit/test_support.hpp"

namespace mv {
namespace {

Camera camera(std::string id, std::string name, std::string ip, std::string path, bool enabled = true) {
  Camera c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.ip = std::move(ip);
  c.port = 554;
  c.path = std::move(path);
  c.user = "admin";
  c.brand = "Hikvision";
  c.rubro = "tienda";
  c.enabled = enabled;
  return c;
}

ServiceStatus service(bool running, bool counting, std::uint32_t restarts, std::vector<std::string> log) {
  ServiceStatus s;
  s.running = running;
  s.counting = counting;
  s.restarts = restarts;
  for (auto& l : log) s.log.push_back(std::move(l));
  return s;
}

// Secrets of every kind this PC holds, with the characters that make masking
// hard: a password with an at sign, a colon and a space; one with accents.
struct Planted {
  std::string pass_puerta = "Pu3rta:cl@ve 9";
  std::string pass_caja = "cajañandú2024";
  std::string pass_deposito = "dep0sito!";
  std::string tunnel =
      "eyJhIjoiOWY4ZTdkNmM1YjRhMzkyODE3MTYiLCJ0IjoiYWJjZGVmMTIzNDU2Nzg5MCIsInMiOiJaWGhoYlhCc1pRPT0ifQ==";
  std::string dash_key = "6f1d2c3b4a5968778695a4b3c2d1e0f0a1b2c3d4e5f60718293a4b5c6d7e8f90";
  std::string session = "sess_4GqT9zLw2XbY7mNc1RvK8pHd";
  std::string device = "dev-token-7Hq2Lm9Zx4";
  // Not known to the PC as secrets at all (an old access code, another
  // camera's password in a line the agent echoed): masked by their shape.
  std::string stray_code = "MV1.eyJ1IjoiaHR0cHM6Ly9sb2NhbC5leGFtcGxlIiwidCI6InRva2VuIn0";
  std::string stray_pass = "otraClave77";
  std::string stray_basic = "YWRtaW46b3RyYUNsYXZlNzc=";

  std::vector<std::string> all() const {
    return {pass_puerta, pass_caja, pass_deposito, tunnel,     dash_key,
            session,     device,    stray_code,    stray_pass, stray_basic};
  }
  std::vector<std::string> known() const {
    return {pass_puerta, pass_caja, pass_deposito, tunnel, dash_key, "1700000000 " + session, session, device};
  }
};

// A store with three cameras, the deposit one failing, and secrets planted
// in every log line, name and address field a secret could end up in.
DiagnosisFacts store_with_planted_secrets(const Planted& p) {
  DiagnosisFacts f;
  f.version = "0.1.9";
  f.system = "Debian GNU/Linux 12 (bookworm) · Linux 6.1.0-18-amd64 · x86_64";
  f.when = "2027-01-04T10:40:00-03:00";
  f.config.local = Local{"Kiosco Centro", "tienda", "duena@example.com"};
  f.config.remote = Remote{true, "https://kiosco-centro.example", false};
  f.config.cameras = {camera("puerta", "Puerta", "192.168.1.64", "/Streaming/Channels/102"),
                      camera("caja", "Caja", "192.168.1.65",
                             "/cam/realmonitor?channel=1&subtype=1&password=" + p.stray_pass),
                      camera("deposito", "Depósito", "192.168.1.70", "/Streaming/Channels/102")};
  f.status["cam:puerta"] = service(true, true, 0,
                                   {"Abriendo " + rtsp_address("192.168.1.64", 554, "/Streaming/Channels/102", "admin",
                                                               p.pass_puerta),
                                    "Contando en la cámara puerta."});
  f.status["cam:caja"] = service(true, true, 1,
                                 {"ffmpeg: rtsp://admin:" + p.pass_caja + "@192.168.1.65:554/x: Connection reset",
                                  "Authorization: Basic " + p.stray_basic, "Contando en la cámara caja."});
  f.status["cam:deposito"] = service(
      false, false, 7,
      {"La cámara no responde (tiempo agotado)",
       "rtsp://admin:" + p.pass_deposito + "@192.168.1.70:554/Streaming/Channels/102: timeout",
       "clave usada: " + p.pass_deposito, "password=" + p.pass_deposito, "Terminó (1)."});
  f.status["svc:dashboard"] = service(true, false, 0,
                                      {"MV_SECRET_KEY=" + p.dash_key, "Cookie: mv_session=" + p.session,
                                       "INFO: Uvicorn running on http://127.0.0.1:8000",
                                       "{\"device_token\": \"" + p.device + "\"}"});
  f.status["svc:tunnel"] = service(false, false, 2,
                                   {"TUNNEL_TOKEN=" + p.tunnel, "cloudflared tunnel run --token " + p.tunnel,
                                    "código pegado: " + p.stray_code,
                                    "Set-Cookie: mv_session=" + p.session + "; HttpOnly"});
  // The app's own check: the deposit camera has not answered three times.
  f.health["puerta"].last = CameraCheckOutcome::answered;
  f.health["deposito"].last = CameraCheckOutcome::failed;
  f.health["deposito"].failures = 3;
  f.health["deposito"].failing_since = 1'799'000'000;
  f.health["deposito"].failure = with_detail("La cámara no responde (tiempo agotado)",
                                             "connect rtsp://admin:" + p.pass_deposito + "@192.168.1.70:554 timed out");
  f.tunnel_token_set = true;
  f.free_bytes = std::uintmax_t(12) * 1024 * 1024 * 1024 + 300 * 1024 * 1024;
  f.secrets = p.known();
  return f;
}

void expect_no_secret(const std::string& text, const Planted& p) {
  for (const std::string& s : p.all()) {
    EXPECT_EQ(text.find(s), std::string::npos) << "secret «" << s << "» in:\n" << text;
    EXPECT_EQ(text.find(percent_encoded(s)), std::string::npos) << "encoded secret «" << s << "» in:\n" << text;
    // Not even a telling piece of a long one.
    if (s.size() >= 24) {
      EXPECT_EQ(text.find(s.substr(4, 16)), std::string::npos) << s << "\n" << text;
    }
  }
}

TEST(Diagnosis, SaysWhatTheInstallerAsksFirst) {
  Planted p;
  const std::string text = diagnosis_text(store_with_planted_secrets(p));
  for (
      const char* said :
      {"Diagnóstico de MV Cuentra", "Versión: 0.1.9", "Sistema: Debian GNU/Linux 12", "Local: Kiosco Centro (tienda)",
       "Disco libre: 12,3 GB", "Cámaras: 3 (3 prendidas)",
       "- Puerta [puerta] · Hikvision · 192.168.1.64:554/Streaming/Channels/102", "Estado: Contando · reinicios 0",
       "- Depósito [deposito]", "Estado: No cuenta, se reconecta solo · reinicios 7",
       "Chequeo propio: no responde (3 seguidas): La cámara no responde (tiempo agotado) [connect rtsp://admin:***@192.168.1.70:554 timed out]",
       "Chequeo propio: responde", "La cámara no responde (tiempo agotado)", "Terminó (1).",
       "Panel: en marcha · puerto 8000", "Acceso desde afuera: prendido, sólo métricas · código cargado: sí",
       "Túnel: detenido · reinicios 2", "INFO: Uvicorn running on http://127.0.0.1:8000"})
    EXPECT_NE(text.find(said), std::string::npos) << "missing «" << said << "» in:\n" << text;
  // The addresses stay readable around the masked password.
  EXPECT_NE(text.find("rtsp://admin:***@192.168.1.70:554/Streaming/Channels/102"), std::string::npos) << text;

  // Kept beside the build so the text can be read as the owner pastes it.
  std::filesystem::create_directories(std::filesystem::path(MV_BINARY_DIR) / "artifacts");
  std::ofstream(std::filesystem::path(MV_BINARY_DIR) / "artifacts" / "diagnosis.txt") << text;
}

TEST(Diagnosis, NoSecretReachesTheText) {
  Planted p;
  DiagnosisFacts f = store_with_planted_secrets(p);
  // Also where only a careless owner would put one: in a camera's name and user.
  f.config.cameras[1].name = "Caja " + p.pass_caja;
  f.config.cameras[2].user = "admin";
  f.config.remote.public_url = "https://kiosco-centro.example/?token=" + p.tunnel;
  expect_no_secret(diagnosis_text(f), p);
}

// Secrets the PC does not know as such are masked by their shape; ordinary
// words of the same lines stay.
TEST(Diagnosis, SecretsAreMaskedByTheirShape) {
  struct Case {
    std::string line, masked;
  };
  const Case cases[] = {
      {"rtsp://admin:abc@192.168.1.5:554/", "rtsp://admin:***@192.168.1.5:554/"},
      {"TUNNEL_TOKEN=abc123", "TUNNEL_TOKEN=***"},
      {"MV_SECRET_KEY = \"abc123\"", "MV_SECRET_KEY = \"***\""},
      {"mv_session=xyz; Path=/", "mv_session=***; Path=/"},
      {"Cookie: a=b; mv_session=xyz", "Cookie: ***"},
      {"authorization: Digest username=\"admin\", response=\"0a1b\"", "authorization: ***"},
      {"GET /x Bearer abcdefgh123", "GET /x Bearer ***"},
      {"cloudflared --token abc.def", "cloudflared --token ***"},
      {"/cam?user=admin&password=s3cr3t&channel=1", "/cam?user=admin&password=***&channel=1"},
      {"{\"access_code\": \"xyz\"}", "{\"access_code\": \"***\"}"},
      {"pegado MV1.eyJ1IjoiaCJ9 listo", "pegado MV1.*** listo"},
      {"k 6f1d2c3b4a5968778695a4b3c2d1e0f0a1b2c3d4", "k ***"},
      {"t QmFzZTY0VG9rZW5XaXRoTWFueUNoYXJzMTIzNDU2", "t ***"},
      // Kept: plain words, ids, paths, counters and addresses without credentials.
      {"La cámara rechaza el usuario o la clave.", "La cámara rechaza el usuario o la clave."},
      {"cam:camara-entrada-principal-del-local-2 Terminó (1).",
       "cam:camara-entrada-principal-del-local-2 Terminó (1)."},
      {"/usr/lib/python3/dist-packages/uvicorn/main.py", "/usr/lib/python3/dist-packages/uvicorn/main.py"},
      {"http://127.0.0.1:8000/panel/", "http://127.0.0.1:8000/panel/"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secrets(c.line, {}), c.masked) << c.line;
  // A known value is masked anywhere, a short one only where its shape shows it.
  EXPECT_EQ(mask_secrets("a Pu3rta b", {"Pu3rta"}), "a *** b");
  EXPECT_EQ(mask_secrets("canal 12, rtsp://u:12@h/", {"12"}), "canal 12, rtsp://u:***@h/");
}

// The command's own collection: the secrets come from the credential store
// (this test's own keyring), the lines from the supervisor's status map.
TEST(Diagnosis, CollectsSecretsFromTheStoreToMaskThem) {
  Planted p;
  ASSERT_TRUE(store_secret("puerta", p.pass_puerta)) << "keyring";
  ASSERT_TRUE(store_secret("caja", p.pass_caja));
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, p.tunnel));
  ASSERT_TRUE(store_secret(kDashboardSecretEntry, p.dash_key));
  ASSERT_TRUE(store_secret("app:panel-session", "1700000000 " + p.session));
  boost::asio::io_context io;
  AppState state;
  state.services = make_supervisor(io.get_executor());
  state.config.with([&](AppConfig& c) {
    c.local = Local{"Kiosco Centro", "tienda", "duena@example.com"};
    c.cameras = {camera("puerta", "Puerta", "192.168.1.64", "/Streaming/Channels/102"),
                 camera("caja", "Caja", "192.168.1.65", "/Streaming/Channels/102")};
  });
  // Lines that would carry them, as a panel-suite program might print them.
  push_log_line(*state.services.status, "cam:puerta", "clave " + p.pass_puerta + " aceptada");
  push_log_line(*state.services.status, "cam:caja", "usando " + p.pass_caja);
  push_log_line(*state.services.status, "svc:tunnel", "token " + p.tunnel);
  push_log_line(*state.services.status, "svc:dashboard", "clave del panel " + p.dash_key + " y sesión " + p.session);
  ShellPort shell;
  shell.panel_cookies = [&](std::uint16_t) {
    return std::vector<std::pair<std::string, std::string>>{{"otra", "cookie-de-otra-cosa-9Zq"}};
  };
  push_log_line(*state.services.status, "svc:dashboard", "cookie-de-otra-cosa-9Zq visto");
  DiagnosisFacts f = collect_diagnosis(state, shell, 1'700'000'000);
  EXPECT_TRUE(f.tunnel_token_set);
  const std::string text = diagnosis_text(f);
  expect_no_secret(text, p);
  EXPECT_EQ(text.find("cookie-de-otra-cosa-9Zq"), std::string::npos) << text;
  EXPECT_NE(text.find("clave *** aceptada"), std::string::npos) << text;
  EXPECT_NE(text.find("Versión: "), std::string::npos);
  delete_secret("puerta");
  delete_secret("caja");
  delete_secret(kTunnelTokenEntry);
  delete_secret(kDashboardSecretEntry);
  delete_secret("app:panel-session");
}

}  // namespace
}  // namespace mv
