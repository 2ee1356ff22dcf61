// Days of control-photo cycles against an injected clock: the waits move the
// clock instead of sleeping, snapshots and agent calls are recorded, and the
// real loop, configuration lock and file saves do the rest.
#include <ctime>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"
#include <gtest/gtest.h>

#include "core/fotos/accept_fotos.hpp"
#include "core/fotos/fotos_block.hpp"
#include "core/fotos/fotos_cycle.hpp"
#include "core/runtime/worker_pool.hpp"
#include "../unit/test_support.hpp"

using namespace mv;
using boost::asio::awaitable;
using nlohmann::json;

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr const char* kAceptadas = "2026-03-01T18:20:05-03:00";
constexpr const char* kToken = "tok-7c1e55aa-fotos";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "una foto" + std::string("\xFF\xD9", 2);

// Local midnight of 2026-03-02 in a store three hours behind UTC (no daylight saving).
std::int64_t day0() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  return static_cast<std::int64_t>(timegm(&tm));
}
std::int64_t at(int day, int hh, int mm = 0, int ss = 0) { return day0() + day * kDay + hh * kHour + mm * 60 + ss; }
std::string local_text(std::int64_t t) {
  std::time_t l = static_cast<std::time_t>(t - 3 * kHour);
  std::tm tm{};
  gmtime_r(&l, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d-03:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}
int local_hour(std::int64_t t) { return static_cast<int>(((t - 3 * kHour) % kDay + kDay) % kDay / kHour); }

Camera cam(const std::string& id, const std::string& name, bool enabled = true) {
  Camera c;
  c.id = id;
  c.name = name;
  c.rubro = "tienda";
  c.enabled = enabled;
  c.url = "rtsp://127.0.0.1:9/" + id;  // never opened: the snapshot is injected here
  return c;
}

struct Visit {
  std::int64_t t;
  std::string cam_id;
  json input;
  std::optional<std::string> error_then;  // the live record's error when the agent ran
};

// The simulated world around one AppState.
struct Sim {
  mv::test::TempDir dir;
  AppState state;
  WorkerPool pool{2};
  std::int64_t t = 0;
  std::int64_t end = 0;
  std::int64_t jump = 0;  // an event's change of the clock, applied as its wait ends
  std::string token = kToken;
  bool keyring_fails = false;  // the token cannot be read (a locked keyring)
  std::vector<Visit> visits;
  std::vector<std::string> shots;  // camera ids whose stream was opened
  std::function<Result<std::string>(const std::string& cam_id)> shot = [](const std::string&) {
    return Result<std::string>(kJpeg);
  };
  std::function<Result<json>(const std::string& cam_id)> reply = [](const std::string&) {
    return Result<json>(json::parse(R"({"ok":true,"enviada":true,"resultado":{"seguir":true}})"));
  };
  std::multimap<std::int64_t, std::function<void(Sim&)>> events;  // run when the clock passes them
  std::function<void(Sim&)> after_cycle;                          // runs at every wait but the first

  Sim() {
    state.config_path = dir.path / "config.json";
    state.services = make_supervisor(pool.executor());
    state.config.with([](AppConfig& c) { c.fotos.aceptadas = kAceptadas; });
  }

  FotosDeps deps() {
    FotosDeps d;
    d.now = [this] { return t; };
    d.local_rfc3339 = local_text;
    d.wait = [this, first = true](std::chrono::seconds s) mutable -> awaitable<bool> {
      if (!first && after_cycle) after_cycle(*this);
      first = false;
      if (t + s.count() > end) co_return false;
      std::int64_t next = t + s.count();
      while (!events.empty() && events.begin()->first <= next) {
        auto ev = events.begin()->second;
        t = events.begin()->first;
        events.erase(events.begin());
        ev(*this);
      }
      t = next + jump;
      jump = 0;
      co_return true;
    };
    d.snapshot = [this](RuntimeLocations, std::string source, int width) -> awaitable<Result<std::string>> {
      EXPECT_EQ(width, 1280);
      std::string id = source.substr(source.rfind('/') + 1);
      shots.push_back(id);
      t += 3;
      co_return shot(id);
    };
    d.agent = [this](RuntimeLocations, AppConfig, std::string sub, json input) -> awaitable<Result<json>> {
      EXPECT_EQ(sub, "foto-control");
      std::string id = input.value("cam_id", "");
      visits.push_back({t, id, input, fotos().error});
      t += 1;
      co_return reply(id);
    };
    d.device_token = [this]() -> Result<std::string> {
      if (keyring_fails) return fail("el llavero de claves de la sesión está bloqueado");
      return token;
    };
    d.base_url = "http://127.0.0.1:9/nube";
    return d;
  }

  // One application run: the loop from `from` until a wait would pass `to`.
  void run(std::int64_t from, std::int64_t to) {
    t = from;
    end = to;
    boost::asio::co_spawn(pool.executor(), fotos_loop(state, deps()), boost::asio::use_future).get();
  }

  FotosControl fotos() { return state.config.get().fotos; }
  void set(const std::function<void(AppConfig&)>& f) { state.config.with(f); }
  void add_camera(const Camera& c) {
    set([&](AppConfig& cfg) {
      cfg.cameras.push_back(c);
      open_fotos_window(cfg.fotos, t);
    });
  }
  std::vector<std::int64_t> times_of(const std::string& id) {
    std::vector<std::int64_t> out;
    for (const auto& v : visits)
      if (v.cam_id == id) out.push_back(v.t);
    return out;
  }
  json saved_fotos() {
    auto text = mv::test::slurp(state.config_path);
    return text.empty() ? json() : json::parse(text)["fotos"];
  }
};

struct Row {
  const char* name;
  std::function<void(Sim&)> script;
};

const std::vector<Row> kRows = {
    {"accepted with no camera waits; the first camera opens the window, a second does not move it",
     [](Sim& s) {
       s.run(at(0, 9), at(1, 9));
       EXPECT_TRUE(s.visits.empty());
       json b = fotos_block(s.fotos(), s.t);
       EXPECT_EQ(b["esperando_camaras"], true);
       EXPECT_EQ(b["activa"], false);
       EXPECT_TRUE(b["hasta"].is_null());
       EXPECT_TRUE(b["horas_restantes"].is_null());

       s.events.emplace(at(1, 10, 7), [](Sim& s) { s.add_camera(cam("puerta", "Puerta")); });
       s.events.emplace(at(1, 11, 40), [](Sim& s) { s.add_camera(cam("caja", "Caja")); });
       s.run(at(1, 9, 30), at(1, 12));
       FotosControl f = s.fotos();
       ASSERT_TRUE(f.desde);
       EXPECT_EQ(*f.desde, at(1, 10, 7));
       auto puerta = s.times_of("puerta"), caja = s.times_of("caja");
       ASSERT_FALSE(puerta.empty());
       ASSERT_FALSE(caja.empty());
       EXPECT_LE(puerta.front() - at(1, 10, 7), 300 + 10);  // the next cycle already takes it
       EXPECT_LE(caja.front() - at(1, 11, 40), 300 + 10);

       json open = fotos_block(f, *f.desde);
       EXPECT_EQ(open["activa"], true);
       EXPECT_EQ(open["esperando_camaras"], false);
       EXPECT_EQ(open["hasta"], *f.desde + 259200);
       EXPECT_EQ(open["horas_restantes"], 72);
       EXPECT_EQ(fotos_block(f, *f.desde + 259200 - 3600)["horas_restantes"], 1);
       EXPECT_EQ(fotos_block(f, *f.desde + 259200 - 1)["horas_restantes"], 1);
       EXPECT_EQ(fotos_block(f, *f.desde + 259200 - 3601)["horas_restantes"], 2);
     }},

    {"a photo at 23:30 is not taken again before 08:00, except by the first cycle of a restart 30 minutes on",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta"), cam("caja", "Caja")};
         c.fotos.desde = at(0, 6);
         c.fotos.ultimas["puerta"] = at(0, 23, 30);
       });
       // Running on: the first cycle (23:32:30) finds it too fresh, then nights are skipped.
       // A camera with no photo yet is taken at once, night or not, and then waits for the day too.
       s.run(at(0, 23, 31), at(1, 9));
       auto seen = s.times_of("puerta");
       ASSERT_FALSE(seen.empty());
       EXPECT_EQ(local_hour(seen.front()), 8);
       EXPECT_LE(seen.front() - at(1, 8), 300 + 10);
       auto caja = s.times_of("caja");
       ASSERT_EQ(caja.size(), 2u);
       EXPECT_EQ(caja[0], at(0, 23, 32, 33));
       EXPECT_EQ(local_hour(caja[1]), 8);
       s.set([](AppConfig& c) { c.cameras.pop_back(); });

       // Restarted at midnight: the first cycle (00:01:30) takes it, 31.5 minutes on; then nothing until 08:00.
       s.visits.clear();
       s.set([](AppConfig& c) { c.fotos.ultimas["puerta"] = at(1, 23, 30); });
       s.run(at(2, 0), at(2, 8, 30));
       seen = s.times_of("puerta");
       ASSERT_GE(seen.size(), 2u);
       EXPECT_EQ(seen[0], at(2, 0, 1, 30) + 3);  // the agent runs after the 3-second snapshot
       EXPECT_EQ(local_hour(seen[1]), 8);

       // Restarted at 23:45: 16.5 minutes is too fresh even for a first cycle.
       s.visits.clear();
       s.set([](AppConfig& c) { c.fotos.ultimas["puerta"] = at(1, 23, 30); });
       s.run(at(1, 23, 45), at(2, 7, 59));
       EXPECT_TRUE(s.visits.empty());
     }},

    {"steady daytime success: photos 58 to 63 minutes apart, only from 08:00 to 22:59",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta"), cam("fondo", "Fondo"), cam("apagada", "Apagada", false)};
         c.fotos.desde = at(0, 6);
         // Taken at 06:45 (a camera without a photo is taken at any hour): too fresh for the first cycle.
         c.fotos.ultimas = {{"puerta", at(0, 6, 45)}, {"fondo", at(0, 6, 45)}};
       });
       s.run(at(0, 7), at(2, 7));
       EXPECT_TRUE(s.times_of("apagada").empty());
       for (const char* id : {"puerta", "fondo"}) {
         SCOPED_TRACE(id);
         auto seen = s.times_of(id);
         ASSERT_FALSE(seen.empty());
         EXPECT_LE(seen.front() - at(0, 8), 300 + 10);
         for (std::size_t i = 0; i < seen.size(); ++i) {
           int h = local_hour(seen[i]);
           EXPECT_TRUE(h >= 8 && h <= 22) << local_text(seen[i]);
           if (i > 0 && seen[i] - seen[i - 1] < 10 * kHour) {  // same day
             EXPECT_GE(seen[i] - seen[i - 1], 3480);
             EXPECT_LE(seen[i] - seen[i - 1], 3480 + 300 + 20);  // one wait plus this fake's 4 s per photo
           }
         }
         EXPECT_GE(seen.back(), at(1, 22));
         EXPECT_TRUE(s.fotos().ultimas.count(id));
       }
       EXPECT_FALSE(s.fotos().error);
       EXPECT_FALSE(s.fotos().cortadas);
     }},

    {"the agent gets exactly the photo's object; replies that are not a JSON false in seguir are accepted",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta Principal")};
         c.fotos.desde = at(0, 6);
       });
       const std::vector<std::string> replies = {
           R"({"ok":true})",
           R"({"ok":true,"resultado":null})",
           R"({"ok":true,"resultado":{}})",
           R"({"ok":true,"resultado":{"seguir":"false","motivo":"x"}})",
           R"({"ok":true,"resultado":{"seguir":0}})",
           R"({"ok":true,"resultado":{"seguir":null}})",
           R"({"ok":true,"resultado":[false]})",
           R"({"ok":true,"resultado":{"seguir":true,"error":null}})",
           // resultado's other members are not ours to read
           R"({"ok":true,"enviada":true,"resultado":{"error":"token vencido"}})",
           R"({"ok":true,"resultado":{"seguir":true,"error":{"codigo":7}}})",
           R"({"ok":true,"error":null,"resultado":{"seguir":true}})",
       };
       std::int64_t start = at(0, 9);
       for (const auto& text : replies) {
         SCOPED_TRACE(text);
         s.visits.clear();
         s.set([](AppConfig& c) {
           c.fotos.ultimas.clear();
           c.fotos.error = "un problema anterior";
         });
         s.reply = [text](const std::string&) { return Result<json>(json::parse(text)); };
         s.run(start, start + 120);
         ASSERT_EQ(s.visits.size(), 1u);
         FotosControl f = s.fotos();
         EXPECT_FALSE(f.cortadas);
         EXPECT_FALSE(f.error);
         EXPECT_EQ(f.ultimas["puerta"], s.visits[0].t + 1);  // read after the reply
         start += kHour;
       }
       const json& in = s.visits[0].input;
       std::vector<std::string> keys;
       for (auto& [k, v] : in.items()) keys.push_back(k);
       EXPECT_EQ(keys, (std::vector<std::string>{"aceptadas", "base_url", "cam_id", "cam_nombre", "jpeg_b64", "token",
                                                 "tomada"}));
       EXPECT_EQ(in["base_url"], "http://127.0.0.1:9/nube");
       EXPECT_EQ(in["token"], kToken);
       EXPECT_EQ(in["cam_id"], "puerta");
       EXPECT_EQ(in["cam_nombre"], "Puerta Principal");
       EXPECT_EQ(in["aceptadas"], kAceptadas);
       EXPECT_EQ(in["tomada"], local_text(s.visits[0].t - 3));  // noted before the 3-second snapshot
       EXPECT_EQ(in["jpeg_b64"], "/9j/4HVuYSBmb3Rv/9k=");
       // The token goes to the agent and nowhere else.
       EXPECT_EQ(mv::test::slurp(s.state.config_path).find(kToken), std::string::npos);
     }},

    {"seguir false stops the photos for good: the reason, or cortadas; the rest of the cycle is skipped",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta"), cam("caja", "Caja")};
         c.fotos.desde = at(0, 6);
         c.fotos.error = "un problema anterior";
       });
       s.reply = [](const std::string&) {
         return Result<json>(json::parse(R"({"ok":true,"resultado":{"seguir":false}})"));
       };
       s.run(at(0, 9), at(0, 12));
       ASSERT_EQ(s.visits.size(), 1u);
       EXPECT_EQ(s.visits[0].cam_id, "puerta");
       EXPECT_EQ(s.shots, std::vector<std::string>{"puerta"});
       FotosControl f = s.fotos();
       EXPECT_EQ(f.cortadas, s.visits[0].t + 1);
       EXPECT_EQ(f.motivo, "cortadas");
       EXPECT_FALSE(f.error);
       EXPECT_TRUE(f.ultimas.empty());
       EXPECT_EQ(s.saved_fotos()["motivo"], "cortadas");
       // Nothing re-arms it: not a restart, not the window's end, not a new acceptance or camera.
       s.reply = [](const std::string&) {
         return Result<json>(json::parse(R"({"ok":true,"resultado":{"seguir":false,"motivo":"otra"}})"));
       };
       s.add_camera(cam("fondo", "Fondo"));
       s.set([&](AppConfig& c) { EXPECT_FALSE(accept_fotos(c.fotos, "2026-03-05T10:00:00-03:00", s.t, true)); });
       s.run(at(0, 13), at(4, 12));
       EXPECT_EQ(s.visits.size(), 1u);
       EXPECT_EQ(s.fotos(), f);
     }},

    {"the device token removed mid-window: the message every cycle, ultimas kept, photos back with the token",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta")};
         c.fotos.desde = at(0, 6);
       });
       s.events.emplace(at(0, 11, 30), [](Sim& s) { s.token.clear(); });
       s.events.emplace(at(0, 15, 10), [](Sim& s) { s.token = kToken; });
       std::map<std::int64_t, std::int64_t> kept;  // cycle end → ultimas entry while unlinked
       s.after_cycle = [&kept](Sim& s) {
         if (!s.token.empty()) return;
         EXPECT_EQ(s.fotos().error, kFotosSinToken) << local_text(s.t);
         // Removed after each check: only a save by this cycle brings it back.
         ASSERT_EQ(s.saved_fotos()["error"], kFotosSinToken) << local_text(s.t);
         std::filesystem::remove(s.state.config_path);
         kept[s.t] = s.fotos().ultimas.at("puerta");
       };
       s.run(at(0, 9), at(0, 17));
       ASSERT_GT(kept.size(), 40u);  // every cycle from 11:30 to 15:10 was checked
       for (const auto& [when, last] : kept) EXPECT_EQ(last, kept.begin()->second);
       for (const auto& v : s.visits) EXPECT_TRUE(v.t < at(0, 11, 30) || v.t > at(0, 15, 10)) << local_text(v.t);
       auto seen = s.times_of("puerta");
       auto back = std::find_if(seen.begin(), seen.end(), [](std::int64_t t) { return t > at(0, 15, 10); });
       ASSERT_NE(back, seen.end());
       EXPECT_LE(*back - at(0, 15, 10), 300 + 10);  // the first cycle with the token
       EXPECT_FALSE(s.fotos().error);
     }},

    {"one camera's snapshot failure is recorded and does not stop the next camera",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta"), cam("caja", "Caja")};
         c.fotos.desde = at(0, 6);
       });
       s.shot = [](const std::string& id) {
         return id == "puerta" ? Result<std::string>(fail("La cámara tardó demasiado en mandar imagen."))
                               : Result<std::string>(kJpeg);
       };
       s.run(at(0, 9), at(0, 9, 20));
       ASSERT_EQ(s.visits.size(), 1u);
       EXPECT_EQ(s.visits[0].cam_id, "caja");
       EXPECT_EQ(s.visits[0].error_then, "Puerta: La cámara tardó demasiado en mandar imagen.");
       // Retried, since it has no accepted photo yet: after five minutes, then ten.
       std::size_t tries = 0;
       for (const auto& id : s.shots) tries += id == "puerta";
       EXPECT_GE(tries, 3u);
       EXPECT_FALSE(s.fotos().ultimas.count("puerta"));

       // An agent failure is recorded the same way and cleared by the next accepted photo.
       s.shot = [](const std::string&) { return Result<std::string>(kJpeg); };
       s.reply = [](const std::string& id) {
         return id == "puerta" ? Result<json>(fail("No se pudo enviar la foto: Connection refused"))
                               : Result<json>(json::parse(R"({"ok":true})"));
       };
       s.set([](AppConfig& c) { std::swap(c.cameras[0], c.cameras[1]); });
       s.run(at(0, 11), at(0, 11, 2));
       EXPECT_EQ(s.fotos().error, "No se pudo enviar la foto: Connection refused");
       EXPECT_EQ(s.saved_fotos()["error"], "No se pudo enviar la foto: Connection refused");
       s.reply = [](const std::string&) { return Result<json>(json::parse(R"({"ok":true})")); };
       s.run(at(0, 12), at(0, 12, 2));
       EXPECT_FALSE(s.fotos().error);
       EXPECT_TRUE(s.fotos().ultimas.count("puerta"));
     }},

    {"the window's end records vencidas once; nothing clears it",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta")};
         c.fotos.desde = at(0, 10, 15);
         c.fotos.error = "un problema anterior";
       });
       s.run(at(3, 9), at(3, 12));
       FotosControl f = s.fotos();
       ASSERT_TRUE(f.cortadas);
       EXPECT_GE(*f.cortadas, at(3, 10, 15));
       EXPECT_LE(*f.cortadas, at(3, 10, 15) + 300);
       EXPECT_EQ(f.motivo, "vencidas");
       EXPECT_FALSE(f.error);
       for (const auto& v : s.visits) EXPECT_LT(v.t, at(3, 10, 15));
       EXPECT_EQ(s.saved_fotos()["cortadas"], *f.cortadas);
       std::size_t before = s.visits.size();
       s.add_camera(cam("caja", "Caja"));
       s.run(at(3, 13), at(5, 13));
       EXPECT_EQ(s.visits.size(), before);
       EXPECT_EQ(s.fotos().cortadas, f.cortadas);
       EXPECT_EQ(s.fotos().motivo, "vencidas");
     }},

    {"a reply that is not ok, or carries an error of its own, is a problem and retried, not an accepted photo",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta")};
         c.fotos.desde = at(0, 6);
       });
       struct Case {
         std::string reply;
         std::string error;
       };
       const std::vector<Case> cases = {
           {R"({"ok":true,"error":"cuota excedida","resultado":{"seguir":true}})", "cuota excedida"},
           {R"({"ok":false,"error":"token vencido"})", "token vencido"},
           {R"({"ok":false})", "Error del panel"},
           {R"({"resultado":{"seguir":true}})", "Error del panel"},
           {R"({"ok":true,"error":{"codigo":7}})", "Error del panel"},
           // A problem is retried even when the reply also says stop.
           {R"({"ok":false,"error":"caído","resultado":{"seguir":false,"motivo":"listo"}})", "caído"},
       };
       std::int64_t start = at(0, 9);
       for (const auto& c : cases) {
         SCOPED_TRACE(c.reply);
         s.visits.clear();
         s.reply = [text = c.reply](const std::string&) { return Result<json>(json::parse(text)); };
         s.run(start, start + 120);
         ASSERT_EQ(s.visits.size(), 1u);
         EXPECT_EQ(s.fotos().error, c.error);
         EXPECT_FALSE(s.fotos().ultimas.count("puerta"));
         EXPECT_FALSE(s.fotos().cortadas);
         start += kHour;
       }
       // The service's stop still wins over its error.
       s.reply = [](const std::string&) {
         return Result<json>(json::parse(R"({"ok":true,"resultado":{"seguir":false,"error":"x","motivo":"listo"}})"));
       };
       s.run(start, start + 120);
       EXPECT_EQ(s.fotos().motivo, "listo");
       EXPECT_FALSE(s.fotos().error);
     }},

    {"a receiver answering 500 for three days: retries only in daytime, each pause longer, up to an hour",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta"), cam("caja", "Caja")};
         c.fotos.desde = at(0, 6);
       });
       s.reply = [](const std::string&) { return Result<json>(fail("El servicio de fotos respondió 500.")); };
       s.run(at(0, 6), at(3, 7));
       for (const char* id : {"puerta", "caja"}) {
         SCOPED_TRACE(id);
         auto seen = s.times_of(id);
         ASSERT_GE(seen.size(), 3u);
         // 15 daytime hours a day at one try an hour, plus the first shorter pauses.
         EXPECT_LE(seen.size(), 3u * (15 + 5));
         for (std::size_t i = 1; i < seen.size(); ++i) {
           const int h = local_hour(seen[i]);
           EXPECT_TRUE(h >= 8 && h <= 22) << local_text(seen[i]);
           const std::int64_t pause = fotos_retry_pause(static_cast<int>(i));
           EXPECT_GE(seen[i] - seen[i - 1], pause) << local_text(seen[i]);
           // When the pause ends in daytime the next try follows within one cycle.
           const std::int64_t due = seen[i - 1] + pause;
           if (local_hour(due) >= 8 && local_hour(due) <= 22 && seen[i] - seen[i - 1] < 10 * kHour) {
             EXPECT_LE(seen[i] - seen[i - 1], pause + 300 + 20) << local_text(seen[i]);
           }
         }
       }
       EXPECT_EQ(fotos_retry_pause(1), 300);
       EXPECT_EQ(fotos_retry_pause(4), 2400);
       EXPECT_EQ(fotos_retry_pause(5), 3600);
       EXPECT_EQ(fotos_retry_pause(40), 3600);
       EXPECT_EQ(s.fotos().motivo, "vencidas");
       EXPECT_TRUE(s.fotos().ultimas.empty());
     }},

    {"one camera's success leaves another camera's error standing",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta"), cam("caja", "Caja")};
         c.fotos.desde = at(0, 6);
       });
       const std::string puerta_error = "Puerta: La cámara tardó demasiado en mandar imagen.";
       s.shot = [](const std::string& id) {
         return id == "puerta" ? Result<std::string>(fail("La cámara tardó demasiado en mandar imagen."))
                               : Result<std::string>(kJpeg);
       };
       int cycles = 0;
       s.after_cycle = [&](Sim& s) {
         ++cycles;
         EXPECT_EQ(s.fotos().error, puerta_error) << local_text(s.t);
         EXPECT_EQ(s.saved_fotos()["error"], puerta_error) << local_text(s.t);
       };
       s.run(at(0, 9), at(0, 11));
       EXPECT_GT(cycles, 20);
       EXPECT_GE(s.times_of("caja").size(), 2u);  // caja went on succeeding meanwhile

       // Puerta comes back and caja starts failing: caja's error, not cleared by puerta's photos.
       s.shot = [](const std::string&) { return Result<std::string>(kJpeg); };
       s.reply = [](const std::string& id) {
         return id == "caja" ? Result<json>(fail("El servicio de fotos respondió 500."))
                             : Result<json>(json::parse(R"({"ok":true})"));
       };
       s.after_cycle = nullptr;
       s.visits.clear();
       s.run(at(0, 11), at(0, 12, 30));
       EXPECT_GE(s.times_of("puerta").size(), 2u);
       EXPECT_EQ(s.fotos().error, "El servicio de fotos respondió 500.");
       // Caja's photo goes out again: nothing is left to show.
       s.reply = [](const std::string&) { return Result<json>(json::parse(R"({"ok":true})")); };
       s.run(at(0, 13), at(0, 14));
       EXPECT_FALSE(s.fotos().error);
     }},

    {"a desde or a last photo in the future (the clock set back while off) counts from now",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta")};
         c.fotos.desde = at(1, 9);
         c.fotos.ultimas["puerta"] = at(1, 9);
       });
       s.run(at(0, 9), at(4, 12));
       FotosControl f = s.fotos();
       ASSERT_TRUE(f.cortadas);
       EXPECT_EQ(f.motivo, "vencidas");
       // 72 hours from the first cycle at 09:01:30, noticed by the next cycle at the latest.
       EXPECT_GE(*f.cortadas, at(0, 9, 1, 30) + 259200);
       EXPECT_LE(*f.cortadas, at(0, 9, 1, 30) + 259200 + 300 + 20);
       auto seen = s.times_of("puerta");
       ASSERT_FALSE(seen.empty());
       EXPECT_LE(seen.front(), at(0, 9, 1, 30) + 3480 + 300 + 20);
     }},

    {"a clock set back while running moves the window with it: 72 hours of real time",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta")};
         c.fotos.desde = at(0, 6);
       });
       // A day back at about 09:00 of the second day: the wall clock then reads a day behind real time.
       s.events.emplace(at(1, 9), [](Sim& s) { s.jump = -kDay; });
       s.run(at(0, 7), at(3, 6));
       FotosControl f = s.fotos();
       ASSERT_TRUE(f.cortadas) << "the window outlasted 72 hours of real time";
       EXPECT_EQ(f.motivo, "vencidas");
       EXPECT_GE(*f.cortadas, at(2, 6));  // the real end, on the clock set back
       EXPECT_LE(*f.cortadas, at(2, 6) + 300 + 20);
       // Photos went on hourly across the change, not paused for the day the clock lost.
       auto seen = s.times_of("puerta");
       for (std::size_t i = 1; i < seen.size(); ++i) {
         if (local_hour(seen[i]) >= 9 && local_hour(seen[i]) <= 21 && seen[i] > seen[i - 1]) {
           EXPECT_LE(seen[i] - seen[i - 1], 3480 + 300 + 20) << local_text(seen[i]);
         }
       }
     }},

    {"a keyring that cannot be read is told apart from a PC that was never linked",
     [](Sim& s) {
       s.set([](AppConfig& c) {
         c.cameras = {cam("puerta", "Puerta")};
         c.fotos.desde = at(0, 6);
       });
       s.keyring_fails = true;
       s.run(at(0, 9), at(0, 10));
       EXPECT_TRUE(s.visits.empty());
       EXPECT_EQ(s.fotos().error, std::string(kFotosLlaveroSinRespuesta));
       EXPECT_EQ(s.saved_fotos()["error"], kFotosLlaveroSinRespuesta);
       s.keyring_fails = false;
       s.token.clear();
       s.run(at(0, 10), at(0, 10, 10));
       EXPECT_EQ(s.fotos().error, std::string(kFotosSinToken));
       s.token = kToken;
       s.run(at(0, 11), at(0, 11, 10));
       EXPECT_EQ(s.times_of("puerta").size(), 1u);
       EXPECT_FALSE(s.fotos().error);
     }},
};

TEST(FotosCycles, Table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Sim sim;
    row.script(sim);
  }
}

TEST(FotosCycles, CloudAddressComesFromTheEnvironmentWhenItIsText) {
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/"},
      {"https://nube.example/fotos?x=ñ", "https://nube.example/fotos?x=ñ"},
      {std::string("http://127.0.0.1/") + "\xC3" + "(", ""},
  };
  for (const auto& c : cases) {
    mv::test::EnvOverride env("MV_CLOUD_URL", c.env);
    EXPECT_EQ(cloud_base_url(), c.expected);
  }
}

TEST(FotosCycles, HourOfLocalTimeText) {
  EXPECT_EQ(rfc3339_hour("2026-03-02T08:00:00-03:00"), 8);
  EXPECT_EQ(rfc3339_hour("2026-03-02T22:59:59+05:30"), 22);
  EXPECT_EQ(rfc3339_hour("2026-03-02T00:00:00Z"), 0);
  EXPECT_EQ(rfc3339_hour("2026-03-02 08:00:00"), -1);
  EXPECT_EQ(rfc3339_hour("2026-03-02T24:00:00-03:00"), -1);
  EXPECT_EQ(rfc3339_hour(""), -1);
}

}  // namespace

namespace {

// The loop saves after every photo while commands save cameras: whatever a
// command saved is in the file from then on, never overwritten by a copy the
// loop took just before. (Saving its own copy outside the order of the other
// saves, the loop lost a camera here within a few hundred saves.)
TEST(FotosCycles, ASaveOfTheLoopNeverOverwritesACameraJustSaved) {
  Sim s;
  s.t = at(0, 8);
  for (int i = 0; i < 24; ++i) s.add_camera(cam("c" + std::to_string(i), "Cámara " + std::to_string(i)));
  std::atomic<bool> loop_done{false};
  std::vector<std::string> lost;
  int saved = 0;
  std::thread writer([&] {
    for (int n = 0; n < 300 && !loop_done && lost.empty(); ++n) {
      // What a command saved before is in the file now.
      const json file = json::parse(mv::test::slurp(s.state.config_path), nullptr, false);
      std::set<std::string> ids;
      if (file.is_object())
        for (const json& c : file["cameras"]) ids.insert(c.value("id", ""));
      for (int k = 0; k < n; ++k)
        if (!ids.contains("w" + std::to_string(k))) lost.push_back("w" + std::to_string(k));
      // A command saves one more (switched off: the loop does not visit it).
      s.set([&](AppConfig& c) { c.cameras.push_back(cam("w" + std::to_string(n), "Nueva", false)); });
      ASSERT_TRUE(save_and_apply(s.state));
      ++saved;
    }
  });
  s.run(at(0, 8), at(3, 8));
  loop_done = true;
  writer.join();
  stop_all(s.state.services);  // the saves planned counting agents; the pool goes before the state
  EXPECT_GT(s.visits.size(), 500u) << "the loop saved often enough to meet the commands' saves";
  EXPECT_GT(saved, 20);
  EXPECT_TRUE(lost.empty()) << "lost from the file after it was saved: " << lost.front();
}

}  // namespace
