#include "core/util/json_util.hpp"
#include "core/overview/overview.hpp"

#include <chrono>

#include "core/config/config_json.hpp"
#include "core/fotos/fotos_block.hpp"
#include "core/net/lan_address.hpp"
#include "core/overview/qr_svg.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/state/app_identity.hpp"

namespace mv {

using nlohmann::json;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Takes the copied entry apart: the log lines move into the answer, not copy.
static json status_json(ServiceStatus&& s) {
  json log = json::array();
  log.get_ref<json::array_t&>().reserve(s.log.size());
  for (std::string& line : s.log) log.get_ref<json::array_t&>().emplace_back(std::move(line));
  json o = json::object();
  o["log"] = std::move(log);
  o["needs_zones"] = s.needs_zones;
  o["restarts"] = s.restarts;
  o["running"] = s.running;
  return o;
}

json overview(AppState& state, UpdateState& updates, std::int64_t now) {
  // nlohmann::json keeps object keys in a std::map: byte order at every level.
  json out = json::object();
  if (!require_session(state)) {
    out["locked"] = true;
    out["update"] = update_summary(updates.pending.get());
    out["version"] = kVersion;
    return out;
  }

  ConfigSnapshot snap = config_snapshot(state);
  auto status = copy_status(*state.services.status);

  std::optional<std::string> lan_url;
  if (auto addr = preferred_lan_address())
    lan_url = "http://" + to_string(*addr) + ":" + std::to_string(snap.config.dashboard_port);
  bool tunnel_token_set = !read_secret(kTunnelTokenEntry).empty();
  std::optional<std::string> lan_qr = lan_url ? qr_svg(state.lan_qr_memo, *lan_url) : std::nullopt;
  std::optional<std::string> remote_qr = snap.config.remote.public_url.empty()
                                             ? std::nullopt
                                             : qr_svg(state.remote_qr_memo, snap.config.remote.public_url);

  json cameras = json::array();
  for (const Camera& c : snap.config.cameras) cameras.push_back(to_json(c));
  json status_obj = json::object();
  for (auto& [key, s] : status) status_obj[key] = status_json(std::move(s));

  out["bundled"] = snap.runtime.bundled;
  out["cameras"] = std::move(cameras);
  out["fotos"] = fotos_block(snap.config.fotos, now);
  out["lan_qr"] = or_null(lan_qr);
  out["lan_url"] = or_null(lan_url);
  out["local"] = snap.config.local ? to_json(*snap.config.local) : json(nullptr);
  out["locked"] = false;
  out["remote"] = to_json(snap.config.remote);
  out["remote_qr"] = or_null(remote_qr);
  out["status"] = std::move(status_obj);
  out["tunnel_token_set"] = tunnel_token_set;
  out["update"] = update_summary(updates.pending.get());
  out["version"] = kVersion;
  return out;
}

}  // namespace mv
