#include "core/cameras/relocate.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/cameras/camera_health.hpp"
#include "core/cameras/onvif.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "core/cameras/scan.hpp"
#include "core/runtime/env_number.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "core/util/file_io.hpp"
#include "platform/platform.hpp"

namespace mv {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

std::optional<Ipv4> parse_ipv4(const std::string& text) {
  boost::system::error_code ec;
  auto a = asio::ip::make_address_v4(text, ec);
  if (ec) return std::nullopt;
  auto b = a.to_bytes();
  return Ipv4{b[0], b[1], b[2], b[3]};
}

bool in_network(const Ipv4& local, const Ipv4& other) {
  return other[0] == local[0] && other[1] == local[1] && other[2] == local[2] && other[3] != local[3] &&
         other[3] != 0 && other[3] != 255;
}

std::string ip_text(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

std::optional<std::string> hardware_of(const std::vector<platform::Neighbour>& table, const std::string& ip) {
  for (const auto& n : table)
    if (ip_text(n.ipv4) == ip) return n.hardware;
  return std::nullopt;
}

std::vector<platform::Neighbour> neighbours() {
  auto table = platform::neighbour_table();
  return table ? std::move(*table) : std::vector<platform::Neighbour>{};
}

asio::awaitable<std::vector<OnvifDevice>> discovery() {
  try {
    auto found = co_await discover_onvif(kOnvifWindow);
    if (found) co_return std::move(*found);
  } catch (const std::exception&) {
  }
  co_return std::vector<OnvifDevice>{};
}

asio::awaitable<std::pair<std::vector<OnvifDevice>, std::vector<PortHit>>> sweep_and_discover(Ipv4 local) {
  auto [onvif, hits] = co_await (discovery() && sweep(sweep_hosts(local)));
  co_return std::make_pair(std::move(onvif), std::move(hits));
}

std::filesystem::path identities_file(AppState& state) { return state.runtime.get().data_folder / kIdentitiesFileName; }

void log_line(AppState& state, const std::string& id, const std::string& line) {
  push_log_line_if_present(*state.services.status, "cam:" + id, line);
}

// The saved path with the saved user and password at the candidate: the
// saved port first, then the ones found open there.
asio::awaitable<std::optional<std::uint16_t>> answers_there(const Camera& cam, const std::string& pass,
                                                            const MoveCandidate& c) {
  std::vector<std::uint16_t> ports{cam.port == 0 ? std::uint16_t{554} : cam.port};
  for (std::uint16_t p : c.ports)
    if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(p);
  for (std::uint16_t port : ports) {
    auto r = co_await describe_path(c.ip, port, cam.path, cam.user, pass);
    if (r && r->status == 200) co_return port;
  }
  co_return std::nullopt;
}

}  // namespace

Identities load_identities(const std::filesystem::path& file) {
  Identities out;
  auto text = read_file(file);
  if (!text) return out;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  for (const auto& [id, v] : j.items()) {
    if (!v.is_object()) continue;
    CameraIdentity c;
    if (auto it = v.find("onvif"); it != v.end() && it->is_string()) c.onvif = it->get<std::string>();
    if (auto it = v.find("hardware"); it != v.end() && it->is_string()) c.hardware = it->get<std::string>();
    if (auto it = v.find("ip"); it != v.end() && it->is_string()) c.ip = it->get<std::string>();
    if (auto it = v.find("recorded"); it != v.end() && it->is_number_integer()) c.recorded = it->get<std::int64_t>();
    out[id] = std::move(c);
  }
  return out;
}

Status save_identities(const std::filesystem::path& file, const Identities& ids) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [id, c] : ids)
    j[id] = {{"onvif", c.onvif}, {"hardware", c.hardware}, {"ip", c.ip}, {"recorded", c.recorded}};
  return write_file_atomically(file, j.dump(2));
}

bool same_identity(const CameraIdentity& id, const MoveCandidate& c) {
  if (id.onvif.empty() && id.hardware.empty()) return false;
  if (!id.onvif.empty() && c.onvif != id.onvif) return false;
  if (!id.hardware.empty() && c.hardware != id.hardware) return false;
  return true;
}

std::vector<MoveCandidate> identity_matches(const CameraIdentity& id, const std::string& current_ip,
                                            const std::vector<MoveCandidate>& found) {
  std::vector<MoveCandidate> out;
  for (const MoveCandidate& c : found)
    if (c.ip != current_ip && same_identity(id, c)) out.push_back(c);
  return out;
}

std::string moved_text(const std::string& name, const std::string& ip) {
  return "La cámara \"" + name + "\" cambió de dirección (ahora " + ip + ") y sigue contando.";
}

RelocationTiming relocation_timing_from_env() {
  RelocationTiming t;
  if (auto v = env_number("MV_RELOCATE_AFTER_SECONDS", 1, 86400)) t.after = std::chrono::seconds(*v);
  if (auto v = env_number("MV_RELOCATE_EVERY_SECONDS", 1, 86400)) t.every = std::chrono::seconds(*v);
  if (auto v = env_number("MV_RELOCATE_PASS_MS", 50, 3'600'000)) t.pass = std::chrono::milliseconds(*v);
  return t;
}

asio::awaitable<std::vector<MoveCandidate>> look_around(Ipv4 local) {
  // Its sockets and up to 128 port checks on a strand of their own, as the scan's.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto [onvif, hits] = co_await asio::co_spawn(strand, sweep_and_discover(local), asio::use_awaitable);
  const auto table = neighbours();  // the sweep has just spoken to every host that is there
  std::vector<MoveCandidate> out;
  auto entry = [&](const std::string& ip) -> MoveCandidate& {
    for (MoveCandidate& c : out)
      if (c.ip == ip) return c;
    out.push_back(MoveCandidate{ip, {}, std::nullopt, hardware_of(table, ip)});
    return out.back();
  };
  for (const PortHit& h : hits) {
    auto b = h.ip.to_bytes();
    if (!in_network(local, Ipv4{b[0], b[1], b[2], b[3]})) continue;
    entry(h.ip.to_string()).ports.push_back(h.port);
  }
  for (const OnvifDevice& d : onvif) {
    auto a = parse_ipv4(d.ip);
    if (!a || !in_network(local, *a)) continue;  // never outside the PC's own /24
    entry(d.ip).onvif = d.endpoint;
  }
  co_return out;
}

asio::awaitable<void> relocation_pass(AppState& state, RelocationMemory& memory, const RelocationTiming& timing,
                                      std::int64_t now) {
  if (!state.services.health) co_return;
  const AppConfig config = state.config.get();
  const auto health = camera_health_copy(*state.services.health);
  const auto file = identities_file(state);
  Identities ids = load_identities(file);
  bool changed = false;
  // Cameras that are gone lose their identity.
  for (auto it = ids.begin(); it != ids.end();) {
    bool kept = std::any_of(config.cameras.begin(), config.cameras.end(),
                            [&](const Camera& c) { return c.id == it->first; });
    if (!kept) {
      it = ids.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }

  // Identities for cameras that answer and have none yet (a new camera right
  // after its save, one saved before identities were kept).
  std::vector<const Camera*> to_record;
  for (const Camera& c : config.cameras) {
    auto h = health.find(c.id);
    if (!c.enabled || h == health.end() || !h->second.answering() || !parse_ipv4(c.ip)) continue;
    auto known = ids.find(c.id);
    if (known == ids.end() || known->second.ip != c.ip) to_record.push_back(&c);
  }
  if (!to_record.empty()) {
    auto found = co_await discovery();
    const auto table = neighbours();
    for (const Camera* c : to_record) {
      CameraIdentity id;
      id.ip = c->ip;
      id.recorded = now;
      id.hardware = hardware_of(table, c->ip).value_or("");
      for (const OnvifDevice& d : found)
        if (d.ip == c->ip && d.endpoint) id.onvif = *d.endpoint;
      // A camera that moved keeps what it was known by; only what is learnt now is added.
      if (auto old = ids.find(c->id); old != ids.end()) {
        if (id.onvif.empty()) id.onvif = old->second.onvif;
        if (id.hardware.empty()) id.hardware = old->second.hardware;
      }
      if (id.onvif.empty() && id.hardware.empty()) continue;  // nothing to know it by: try again later
      ids[c->id] = id;
      changed = true;
    }
  }
  if (changed) (void)save_identities(file, ids);

  // Cameras that stopped answering a while ago, once per period each.
  std::optional<std::vector<MoveCandidate>> around;
  for (const Camera& cam : config.cameras) {
    auto h = health.find(cam.id);
    if (!cam.enabled || h == health.end() || !h->second.failing() || h->second.refused()) continue;
    if (now - h->second.failing_since < timing.after.count()) continue;
    auto id = ids.find(cam.id);
    if (id == ids.end()) continue;
    if (auto last = memory.last_search.find(cam.id);
        last != memory.last_search.end() && now - last->second < timing.every.count())
      continue;
    memory.last_search[cam.id] = now;
    auto local = preferred_lan_address();
    if (!local) continue;
    if (!around) around = co_await look_around(*local);
    auto matches = identity_matches(id->second, cam.ip, *around);
    if (matches.empty()) {
      log_line(state, cam.id, "Buscamos la cámara en la red del local y no apareció en otra dirección.");
      continue;
    }
    if (matches.size() > 1) {
      log_line(state, cam.id, "Buscamos la cámara en la red: hay más de un equipo que podría ser ella; no la movemos.");
      continue;
    }
    auto pass = read_secret_now(cam.id);
    if (!pass) continue;
    auto port = co_await answers_there(cam, *pass, matches.front());
    if (!port) {
      log_line(state, cam.id,
               "Buscamos la cámara en la red: en " + matches.front().ip +
                   " hay un equipo igual, pero no abre la ruta guardada con el usuario y la clave.");
      continue;
    }
    const std::string new_ip = matches.front().ip;
    bool moved = state.config.with([&](AppConfig& c) {
      for (Camera& x : c.cameras)
        if (x.id == cam.id && x.ip == cam.ip && x.port == cam.port) {  // unchanged by the owner meanwhile
          x.ip = new_ip;
          x.port = *port;
          return true;
        }
      return false;
    });
    if (!moved) continue;
    if (auto saved = save_and_apply(state); !saved) {
      log_line(state, cam.id, "La cámara apareció en " + new_ip + " pero no se pudo guardar: " + saved.error());
      continue;
    }
    (void)co_await sync_cameras(state);
    ids[cam.id].ip = new_ip;
    (void)save_identities(file, ids);
    log_line(state, cam.id, "La cámara cambió de dirección: ahora " + new_ip + ":" + std::to_string(*port) + ".");
    add_strip_notice(state, moved_text(cam.name, new_ip), now);
  }
}

namespace {

asio::awaitable<void> relocation_loop(AppState& state, RelocationTiming timing) {
  RelocationMemory memory;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(timing.pass);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // the pool is stopping
    try {
      const std::int64_t now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      co_await relocation_pass(state, memory, timing, now);
    } catch (const std::exception&) {
      // A pass that failed is tried again at the next one.
    }
  }
}

}  // namespace

void start_relocation_loop(AppState& state, asio::any_io_executor workers, RelocationTiming timing) {
  asio::co_spawn(asio::make_strand(workers), relocation_loop(state, timing), asio::detached);
}

}  // namespace mv
