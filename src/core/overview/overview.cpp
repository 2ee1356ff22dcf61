#include "core/util/json_util.hpp"
#include "core/overview/overview.hpp"

#include <chrono>

#include "core/config/config_json.hpp"
#include "core/fotos/fotos_block.hpp"
#include "core/net/lan_address.hpp"
#include "core/overview/qr_svg.hpp"
#include "core/commands/input_limits.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/util/file_io.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"

namespace mv {

using nlohmann::json;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Members are written in byte order by hand here and in the record writers
// (to_json<Answer>); the fotos and update blocks come from std::map-keyed
// objects, which iterate in byte order already.
static Answer sorted(const json& v) { return Answer(v); }

// The camera's own check as the client reads it: null before the first one.
static Answer check_json(const CameraHealth* h) {
  if (h == nullptr || !h->checked()) return Answer(nullptr);
  Answer o = object_with_room(4);
  o["answers"] = h->answering();
  o["failing_since"] = h->failing() ? Answer(h->failing_since) : Answer(nullptr);
  o["failure"] = h->failing() ? Answer(h->failure) : Answer(nullptr);
  o["refused"] = h->refused();
  return o;
}

// Built straight from the entries under the status lock: a copy of the map
// first would allocate every log line twice. A camera's `counting` is its
// agent's and its own check's word together (camera_counts).
static Answer status_json(Supervisor& services) {
  std::map<std::string, CameraHealth> health;
  if (services.health) health = camera_health_copy(*services.health);
  Answer out = Answer::object();
  auto& members = out.get_ref<Answer::object_t&>();
  read_status(*services.status, [&](const std::map<std::string, ServiceStatus>& entries) {
    members.reserve(entries.size());
    for (const auto& [key, s] : entries) {
      Answer log = Answer::array();
      auto& lines = log.get_ref<Answer::array_t&>();
      lines.reserve(s.log.size());
      for (const std::string& line : s.log) lines.emplace_back(line);
      const CameraHealth* h = nullptr;
      if (key.starts_with("cam:"))
        if (auto it = health.find(key.substr(4)); it != health.end()) h = &it->second;
      Answer o = object_with_room(8);
      o["check"] = check_json(h);  // null but for a checked camera
      o["counting"] = key.starts_with("cam:") ? camera_counts(s, h) : s.counting;
      o["log"] = std::move(log);
      o["needs_zones"] = s.needs_zones;
      o["not_answering"] = s.not_answering;
      o["restarts"] = s.restarts;
      o["running"] = s.running;
      o["waiting"] = s.waiting.empty() ? Answer(nullptr) : Answer(s.waiting);
      members.emplace_back(key, std::move(o));
    }
  });
  return out;
}

// A configuration saved before the limits existed (or edited by hand) may hold
// a value far longer than any field takes: it is shown cut to that field's
// length, so the answer still reaches the window and the page can offer the
// correction.
static Local for_display(Local l) {
  l.name = shortened(std::move(l.name), kStoreNameMax);
  l.rubro = shortened(std::move(l.rubro), kShortWordMax);
  l.owner_email = shortened(std::move(l.owner_email), kEmailMax);
  return l;
}

static Camera for_display(Camera c) {
  // Not the id: the commands find the camera by it, and the registry never makes a long one.
  c.name = shortened(std::move(c.name), kCameraNameMax);
  c.ip = shortened(std::move(c.ip), kAddressMax);
  c.path = shortened(std::move(c.path), kStreamPathMax);
  c.user = shortened(std::move(c.user), kCameraUserMax);
  c.rubro = shortened(std::move(c.rubro), kShortWordMax);
  if (c.brand) c.brand = shortened(std::move(*c.brand), kShortWordMax);
  if (c.url) c.url = shortened(std::move(*c.url), kUrlMax);
  return c;
}

Answer overview(AppState& state, UpdateState& updates, std::int64_t now) {
  Answer out = object_with_room(16);
  if (!require_session(state)) {
    out["locked"] = true;
    out["update"] = sorted(update_summary(updates.pending.get()));
    out["version"] = kVersion;
    return out;
  }

  ConfigSnapshot snap = config_snapshot(state);

  std::optional<std::string> lan_url;
  if (auto addr = preferred_lan_address())
    lan_url = "http://" + to_string(*addr) + ":" + std::to_string(snap.config.dashboard_port);
  bool tunnel_token_set = !read_secret(kTunnelTokenEntry).empty();
  std::optional<std::string> lan_qr = lan_url ? qr_svg(state.lan_qr_memo, *lan_url) : std::nullopt;
  std::optional<std::string> remote_qr = snap.config.remote.public_url.empty()
                                             ? std::nullopt
                                             : qr_svg(state.remote_qr_memo, snap.config.remote.public_url);

  // Only the bundle's own interpreter gets the installer's rule; what a
  // development run's interpreter may do is the developer's business.
  std::optional<bool> firewall;
  if (snap.runtime.bundled && state.services.executor)
    firewall = firewall_answer(state.firewall_memo, state.services.executor, snap.runtime.panel_python,
                               snap.config.dashboard_port, now);

  Answer cameras = Answer::array();
  cameras.get_ref<Answer::array_t&>().reserve(snap.config.cameras.size());
  for (const Camera& c : snap.config.cameras) cameras.push_back(to_json<Answer>(for_display(c)));

  out["bundled"] = snap.runtime.bundled;
  out["cameras"] = std::move(cameras);
  // Said by the data folder's own file system, so the cameras screen names a full
  // disk as the cause (not the recorder) and stops saying it as soon as there is room.
  out["disk_full"] = disk_full(snap.runtime.data_folder);
  // Another account's copy runs the services: this one shows, counts nothing.
  out["elsewhere"] = state.services_elsewhere ? Answer(kServicesElsewhere) : Answer(nullptr);
  // Whether phones get through the PC's firewall to the panel: "allowed",
  // "blocked", or null where that is not known or not ours to ask (Linux).
  out["firewall"] = firewall ? Answer(*firewall ? "allowed" : "blocked") : Answer(nullptr);
  out["fotos"] = sorted(fotos_block(snap.config.fotos, now));
  out["lan_qr"] = or_null<Answer>(lan_qr);
  out["lan_url"] = or_null<Answer>(lan_url);
  out["local"] = snap.config.local ? to_json<Answer>(for_display(*snap.config.local)) : Answer(nullptr);
  out["locked"] = false;
  // The system the app runs on ("linux", "windows"): the pages word their
  // help for it.
  // Lines the app says once in the cameras screen's alert strip (a camera
  // found at a new address; a counting notice on a desktop without a tray).
  Answer notices = Answer::array();
  for (const StripNotice& n : strip_notices(state, now)) {
    Answer o = object_with_room(2);
    o["id"] = n.id;
    o["text"] = n.text;
    notices.push_back(std::move(o));
  }
  out["notices"] = std::move(notices);
  out["platform"] = platform::installer_kind().target;
  Remote remote = snap.config.remote;
  remote.public_url = shortened(std::move(remote.public_url), kUrlMax);
  out["remote"] = to_json<Answer>(remote);
  out["remote_qr"] = or_null<Answer>(remote_qr);
  out["status"] = status_json(state.services);  // a std::map: keys in byte order
  out["tunnel_token_set"] = tunnel_token_set;
  out["update"] = sorted(update_summary(updates.pending.get()));
  out["update_error"] = or_null<Answer>(updates.failed_install.get());
  out["version"] = kVersion;
  return out;
}

}  // namespace mv
