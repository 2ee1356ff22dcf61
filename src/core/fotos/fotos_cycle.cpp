#include "core/fotos/fotos_cycle.hpp"

#include <cstdlib>
#include <exception>
#include <optional>

#include "base/text_utf8.hpp"
#include "core/cameras/rtsp_auth.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/fotos/fotos_block.hpp"

namespace mv {

using boost::asio::awaitable;
using nlohmann::json;

void stop_fotos(FotosControl& f, std::int64_t now, const std::string& motivo) {
  if (!f.cortadas) {
    f.cortadas = now;
    f.motivo = motivo;
  }
  f.error.reset();
}

void open_fotos_window(FotosControl& f, std::int64_t now) {
  if (f.aceptadas && !f.cortadas && !f.desde) f.desde = now;
}

std::string cloud_base_url() {
  const char* v = std::getenv("MV_CLOUD_URL");
  if (!v) return {};
  std::string text(v);
  // Invalid bytes would come back replaced: only a faithful decode is valid.
  return utf8_lossy(text) == text ? text : std::string();
}

int rfc3339_hour(const std::string& text) {
  if (text.size() < 13 || text[10] != 'T') return -1;
  char h = text[11], l = text[12];
  if (h < '0' || h > '2' || l < '0' || l > '9') return -1;
  int hour = (h - '0') * 10 + (l - '0');
  return hour < 24 ? hour : -1;
}

namespace {

bool window_open(const FotosControl& f, std::int64_t now) {
  return f.aceptadas && !f.cortadas && f.desde && now < *f.desde + kFotosWindowSeconds;
}

bool photo_due(const FotosControl& f, const std::string& cam_id, std::int64_t now, int hour, bool first) {
  auto last = f.ultimas.find(cam_id);
  if (last == f.ultimas.end()) return true;
  std::int64_t age = now - last->second;
  bool daytime = hour >= kFotosDayFirstHour && hour <= kFotosDayLastHour;
  return (first && age >= kFotosMinAgeFirst) || (daytime && age >= kFotosMinAge);
}

// The service's verdict: only a JSON false in resultado.seguir stops the photos.
std::optional<std::string> stop_reason(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto r = reply.find("resultado");
  if (r == reply.end() || !r->is_object()) return std::nullopt;
  auto seguir = r->find("seguir");
  if (seguir == r->end() || *seguir != json(false)) return std::nullopt;
  auto motivo = r->find("motivo");
  if (motivo != r->end() && motivo->is_string()) return motivo->get<std::string>();
  return std::string(kFotosCortadas);
}

// A failed save is ignored: memory stays right and the next save writes it.
void save_quietly(const AppState& state, const AppConfig& copy) { (void)save_config(state.config_path, copy); }

json photo_input(const FotosDeps& deps, const std::string& token, const Camera& cam, const std::string& tomada,
                 const std::string& aceptadas, const std::string& jpeg) {
  json input = json::object();
  input["base_url"] = deps.base_url;
  input["token"] = token;
  input["cam_id"] = cam.id;
  input["cam_nombre"] = cam.name;
  input["tomada"] = tomada;
  input["aceptadas"] = aceptadas;
  input["jpeg_b64"] = base64(jpeg);
  return input;
}

}  // namespace

awaitable<void> fotos_cycle(AppState& state, const FotosDeps& deps, bool first) {
  // 1–2. Expiry, and the copy whose camera list this cycle visits.
  std::int64_t now = deps.now();
  bool expired = false;
  AppConfig copy = state.config.with([&](AppConfig& c) {
    if (!c.fotos.cortadas && c.fotos.desde && now >= *c.fotos.desde + kFotosWindowSeconds) {
      stop_fotos(c.fotos, now, kFotosVencidas);
      expired = true;
    }
    return c;
  });
  if (expired) save_quietly(state, copy);

  // 3.
  if (!window_open(copy.fotos, now)) co_return;

  // 4. Read now, never kept: it goes to the agent's standard input and nowhere else.
  const std::string token = deps.device_token();
  if (token.empty()) {
    AppConfig saved = state.config.with([](AppConfig& c) {
      c.fotos.error = kFotosSinToken;
      return c;
    });
    save_quietly(state, saved);
    co_return;
  }

  // 5.
  const int hour = rfc3339_hour(deps.local_rfc3339(now));
  const std::string aceptadas = copy.fotos.aceptadas.value_or("");
  const RuntimeLocations runtime = state.runtime.get();

  // 6.
  for (const Camera& cam : copy.cameras) {
    if (!cam.enabled) continue;
    // Commands may have changed the record while the previous camera was out.
    bool due = state.config.with([&](AppConfig& c) {
      std::int64_t t = deps.now();
      return window_open(c.fotos, t) && photo_due(c.fotos, cam.id, t, hour, first);
    });
    if (!due) continue;

    const std::string tomada = deps.local_rfc3339(deps.now());
    std::optional<std::string> problem;
    std::optional<std::string> stopped_by;
    auto source = stream_address(cam);
    if (!source) {
      // Never the camera without its password: it would take that as a wrong login.
      problem = cam.name + ": no se pudo leer la clave de la cámara (" + source.error() + ").";
    } else {
      auto shot = co_await deps.snapshot(runtime, *source, kFotosWidth);
      if (!shot) {
        problem = cam.name + ": " + shot.error();
      } else {
        json input = photo_input(deps, token, cam, tomada, aceptadas, shot.value());
        auto reply = co_await deps.agent(runtime, copy, "foto-control", std::move(input));
        if (!reply) problem = reply.error();
        else stopped_by = stop_reason(reply.value());
      }
    }

    AppConfig saved = state.config.with([&](AppConfig& c) {
      std::int64_t t = deps.now();
      if (problem) c.fotos.error = *problem;
      else if (stopped_by) stop_fotos(c.fotos, t, *stopped_by);
      else {
        c.fotos.ultimas[cam.id] = t;
        c.fotos.error.reset();
      }
      return c;
    });
    save_quietly(state, saved);
    if (stopped_by) co_return;
  }
}

awaitable<void> fotos_loop(AppState& state, FotosDeps deps) {
  bool first = true;
  for (;;) {
    if (!co_await deps.wait(first ? kFotosFirstWait : kFotosCycleWait)) co_return;
    try {
      co_await fotos_cycle(state, deps, first);
    } catch (const std::exception&) {
      // A broken cycle must not end the photos: the next one retries.
    }
    first = false;
  }
}

}  // namespace mv
