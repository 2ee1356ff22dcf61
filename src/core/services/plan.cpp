#include "core/services/plan.hpp"
#include "base/path_text.hpp"

#include <system_error>

#include "core/cameras/stream_address.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/panel.hpp"
#include "core/services/zone_files.hpp"
#include "platform/digest.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace mv {

namespace fs = std::filesystem;

namespace {

// A launch that waits for a secret the keyring cannot give now: the log says
// which one (`what`), why, and that nothing more is needed (`then`).
LaunchSpec held_for_secret(const std::string& what, const std::string& read_error, const std::string& then) {
  LaunchSpec spec;
  spec.hold = LaunchHold{keyring_locked(read_error) ? kWaitingKeyringLocked : kWaitingKeyringUnavailable,
                         "No se pudo leer " + what + ": " + read_error + ". " + then};
  return spec;
}

}  // namespace

std::string camera_fingerprint(const Camera& c) {
  std::string url = c.url ? "some:" + *c.url : std::string("none");
  return c.ip + ":" + std::to_string(c.port) + c.path + "|" + c.user + "|" + c.rubro + "|" + url;
}

std::string dashboard_fingerprint(const AppConfig& config) {
  return std::to_string(config.dashboard_port) + "|" + (config.remote.video ? "true" : "false");
}

std::string tunnel_fingerprint(const std::string& token) {
  // The first six bytes of the digest.
  return platform::md5_hex(token).substr(0, 12);
}

LaunchSpec counting_agent_launch(const RuntimeLocations& rt, const Camera& camera) {
  // An agent started without the password would knock with wrong credentials at
  // every restart, which locks the account on many recorders.
  auto source = stream_address(camera);
  if (!source) return held_for_secret("la clave de la cámara", source.error(), "Arranca sola en cuanto se pueda leer.");

  fs::path own = own_zone_file(rt.hub_folder, camera.id);
  std::error_code ec;
  const bool has_own = safe_file_stem(camera.id) && fs::exists(own, ec) && !ec;
  fs::path file = has_own ? own : template_file(rt.hub_folder, camera.rubro);

  LaunchSpec spec;
  spec.needs_zones = !has_own;
  spec.program = rt.hub_python;
  spec.working_folder = rt.hub_folder;
  spec.env = {{"PYTHONIOENCODING", "utf-8"}};
  spec.args = {"-m",    "morvask_hub", "--config", path_to_utf8(file), "--source",
               *source, "--camera-id", camera.id,  "--output-dir",     path_to_utf8(output_folder(rt))};
  if (spec.needs_zones) spec.args.push_back("--sin-zonas");
  return spec;
}

std::optional<CameraCheckTarget> camera_check_target(const Camera& camera, const std::string& fingerprint) {
  // A test stream given by its address is not a camera of the store: nothing to look after.
  if (camera.url && !camera.url->empty()) return std::nullopt;
  CameraCheckTarget t;
  t.id = camera.id;
  t.fingerprint = fingerprint;
  t.host = camera.ip;
  t.port = camera.port;
  t.path = camera.path;
  t.user = camera.user;
  t.password = [id = camera.id] { return read_secret_now(id); };
  return t;
}

LaunchSpec import_loop_launch(const RuntimeLocations& rt, const AppConfig& config) {
  LaunchSpec spec;
  spec.program = rt.panel_python;
  spec.working_folder = rt.dashboard_folder;
  spec.args = {"tools/agente_local.py", "import-loop", "--dir", path_to_utf8(output_folder(rt)), "--every", "120"};
  spec.env = panel_env(rt, config);
  return spec;
}

LaunchSpec tunnel_launch(const RuntimeLocations& rt) {
  // Not a fault of the network: a piece of this installation is gone, and only
  // installing again brings it back. Asked again now and then, so it is found
  // once it is there.
  if (!platform::program_found(rt.cloudflared)) {
    LaunchSpec spec;
    spec.hold = LaunchHold{kWaitingPartMissing, "Falta el programa del acceso desde afuera (" + rt.cloudflared +
                                                    "). Volvé a instalar MV Cuentra: la configuración y las "
                                                    "cámaras quedan como están."};
    return spec;
  }
  auto token = read_secret_now(kTunnelTokenEntry);
  if (!token)
    return held_for_secret("la clave del acceso desde afuera", token.error(),
                           "Se conecta solo en cuanto se pueda leer.");
  LaunchSpec spec;
  spec.program = rt.cloudflared;
  spec.working_folder = rt.data_folder;
  spec.args = {"tunnel", "--no-autoupdate", "run"};
  spec.env = {{"TUNNEL_TOKEN", *token}};
  return spec;
}

std::vector<PlannedService> build_plan(const RuntimeLocations& rt, const AppConfig& config) {
  (void)platform::ensure_private_folder(output_folder(rt));  // the counts and stills are the store's own

  std::vector<PlannedService> plan;
  for (const Camera& cam : config.cameras) {
    if (!cam.enabled) continue;
    PlannedService agent{"cam:" + cam.id, camera_fingerprint(cam),
                         [rt, cam] { return counting_agent_launch(rt, cam); }};
    agent.check = camera_check_target(cam, agent.fingerprint);
    plan.push_back(std::move(agent));
  }
  if (config.local) {
    plan.push_back({kPanelKey, dashboard_fingerprint(config), [rt, config] {
                      if (auto held = panel_port_hold(config.dashboard_port)) {
                        LaunchSpec spec;
                        spec.hold = std::move(held);
                        return spec;
                      }
                      return panel_launch(rt, config);
                    }});
    plan.push_back({"svc:import", "", [rt, config] { return import_loop_launch(rt, config); }});
  }
  // A token the keyring cannot give now (locked at start-up) is not a missing
  // one: the tunnel is planned and waits for it like a camera does.
  auto token = read_secret_now(kTunnelTokenEntry);
  if (config.remote.enabled && config.local && (!token || !token->empty()))
    plan.push_back({"svc:tunnel", token ? tunnel_fingerprint(*token) : std::string("sin-leer"),
                    [rt] { return tunnel_launch(rt); }});
  return plan;
}

}  // namespace mv
