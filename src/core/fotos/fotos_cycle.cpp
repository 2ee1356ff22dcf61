#include "core/fotos/fotos_cycle.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>

#include "base/text_utf8.hpp"
#include "core/cameras/rtsp_auth.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/fotos/fotos_block.hpp"
#include "platform/platform.hpp"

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

std::string cloud_base_url() { return platform::environment_text("MV_CLOUD_URL").value_or(std::string()); }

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

bool daytime(int hour) { return hour >= kFotosDayFirstHour && hour <= kFotosDayLastHour; }

bool photo_due(const FotosControl& f, const std::string& cam_id, std::int64_t now, int hour, bool first) {
  auto last = f.ultimas.find(cam_id);
  if (last == f.ultimas.end()) return true;
  std::int64_t age = now - last->second;
  return (first && age >= kFotosMinAgeFirst) || (daytime(hour) && age >= kFotosMinAge);
}

// Of the reply only "ok", a top-level "error" and resultado's seguir and
// motivo are read: a reply that is not ok, or that carries an error of its
// own, did not deliver the photo and is retried.
std::optional<std::string> reply_problem(const json& reply) {
  if (!reply.is_object()) return std::string(kFotosReplyFailed);
  auto error = reply.find("error");
  bool has_error = error != reply.end() && !error->is_null() && *error != json(false) && *error != json("");
  auto ok = reply.find("ok");
  if (!has_error && ok != reply.end() && *ok == json(true)) return std::nullopt;
  if (has_error && error->is_string()) return error->get<std::string>();
  return std::string(kFotosReplyFailed);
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
// What is saved is the configuration as it is when its turn comes, not a copy
// taken before: a camera a command saved meanwhile stays in the file.
void save_quietly(AppState& state) { (void)save_in_order(state); }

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

// The problem shown while some camera still fails: the latest one's.
std::optional<std::string> latest_problem(const FotosMemory& memory) {
  const FotosRetry* latest = nullptr;
  for (const auto& [id, r] : memory.retries)
    if (latest == nullptr || r.failed_at >= latest->failed_at) latest = &r;
  if (latest == nullptr) return std::nullopt;
  return latest->problem;
}

// Times of the record that lie ahead of the clock, after it was set back:
// moved back by as much when the loop saw it happen, otherwise (set back while
// the program was off) taken as now. Either way the window never outlasts 72
// hours of real time, and no camera waits for a photo "taken" in the future.
bool pull_back_times(FotosControl& f, std::int64_t now, std::int64_t set_back) {
  bool changed = false;
  if (set_back > 0 && !f.cortadas) {
    if (f.desde) *f.desde -= set_back;
    for (auto& [id, t] : f.ultimas) t -= set_back;
    changed = true;
  }
  if (!f.cortadas && f.desde && *f.desde > now) {
    f.desde = now;
    changed = true;
  }
  for (auto& [id, t] : f.ultimas) {
    if (t > now) {
      t = now;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

std::int64_t fotos_retry_pause(int failures) {
  const auto n = static_cast<std::size_t>(failures < 1 ? 1 : failures);
  return kFotosRetryPauses[std::min(n, kFotosRetryPauses.size()) - 1];
}

awaitable<void> fotos_cycle(AppState& state, const FotosDeps& deps, bool first, FotosMemory& memory) {
  // 1–2. Expiry, and the copy whose camera list this cycle visits.
  std::int64_t now = deps.now();
  std::int64_t set_back = 0;
  if (memory.expected_now && *memory.expected_now - now > kFotosClockSlack) set_back = *memory.expected_now - now;
  memory.expected_now.reset();
  for (auto& [id, r] : memory.retries) {
    r.failed_at -= set_back;
    r.next_try -= set_back;
  }
  bool changed = false;
  AppConfig copy = state.config.with([&](AppConfig& c) {
    changed = pull_back_times(c.fotos, now, set_back);
    if (!c.fotos.cortadas && c.fotos.desde && now >= *c.fotos.desde + kFotosWindowSeconds) {
      stop_fotos(c.fotos, now, kFotosVencidas);
      changed = true;
    }
    return c;
  });
  if (changed) save_quietly(state);

  // 3.
  if (!window_open(copy.fotos, now)) {
    memory.retries.clear();
    co_return;
  }
  // Cameras gone or switched off since they failed no longer have a say.
  std::erase_if(memory.retries, [&](const auto& entry) {
    return std::none_of(copy.cameras.begin(), copy.cameras.end(),
                        [&](const Camera& c) { return c.enabled && c.id == entry.first; });
  });

  // 4. Read now, never kept: it goes to the agent's standard input and nowhere else.
  const Result<std::string> token = deps.device_token();
  if (!token || token->empty()) {
    // A keyring that could not be read is not a PC that was never linked. Every
    // read failure gets the one text, which names a locked keyring as the likely
    // cause; what the store itself said is in the log (fotos_start.cpp).
    const char* why = token ? kFotosSinToken : kFotosLlaveroSinRespuesta;
    state.config.with([&](AppConfig& c) { c.fotos.error = why; });
    save_quietly(state);
    co_return;
  }

  // 5.
  const int hour = rfc3339_hour(deps.local_rfc3339(now));
  const std::string aceptadas = copy.fotos.aceptadas.value_or("");
  const RuntimeLocations runtime = state.runtime.get();

  // 6.
  for (const Camera& cam : copy.cameras) {
    if (!cam.enabled) continue;
    // A camera that failed waits its pause, and only in daytime hours.
    std::int64_t attempt = deps.now();
    if (auto r = memory.retries.find(cam.id); r != memory.retries.end())
      if (!daytime(hour) || attempt < r->second.next_try) continue;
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
        json input = photo_input(deps, *token, cam, tomada, aceptadas, shot.value());
        auto reply = co_await deps.agent(runtime, copy, "foto-control", std::move(input));
        if (!reply) problem = reply.error();
        else if (problem = reply_problem(reply.value()); !problem) stopped_by = stop_reason(reply.value());
      }
    }

    if (problem) {
      FotosRetry& r = memory.retries[cam.id];
      r.failures += 1;
      r.failed_at = attempt;
      r.next_try = attempt + fotos_retry_pause(r.failures);
      r.problem = *problem;
    } else {
      memory.retries.erase(cam.id);
    }
    if (stopped_by) memory.retries.clear();
    // Each camera's problem stays its own: another camera's success does not hide it.
    const std::optional<std::string> shown = latest_problem(memory);
    state.config.with([&](AppConfig& c) {
      std::int64_t t = deps.now();
      if (problem) c.fotos.error = *problem;
      else if (stopped_by) stop_fotos(c.fotos, t, *stopped_by);
      else {
        c.fotos.ultimas[cam.id] = t;
        c.fotos.error = shown;
      }
    });
    save_quietly(state);
    if (stopped_by) co_return;
  }
}

awaitable<void> fotos_loop(AppState& state, FotosDeps deps) {
  bool first = true;
  FotosMemory memory;
  std::optional<std::int64_t> last_end;
  for (;;) {
    const std::chrono::seconds wait = first ? kFotosFirstWait : kFotosCycleWait;
    if (!co_await deps.wait(wait)) co_return;
    if (last_end) memory.expected_now = *last_end + wait.count();
    try {
      co_await fotos_cycle(state, deps, first, memory);
    } catch (const std::exception&) {
      // A broken cycle must not end the photos: the next one retries.
    }
    last_end = deps.now();
    first = false;
  }
}

}  // namespace mv
