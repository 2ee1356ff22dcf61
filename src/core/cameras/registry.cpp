#include "core/cameras/registry.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "base/text_utf8.hpp"
#include "core/cameras/camera_id.hpp"
#include "core/cameras/test_streams.hpp"
#include "core/config/config_json.hpp"
#include "core/fotos/fotos_cycle.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "core/services/zone_files.hpp"

namespace mv {

namespace asio = boost::asio;

namespace {

// The ids a new camera cannot take: the registered ones and the names kept
// for the counting package's files (`reserved`, read before the lock).
std::vector<std::string> ids_of(const AppConfig& config, std::vector<std::string> reserved) {
  for (const Camera& c : config.cameras) reserved.push_back(c.id);
  return reserved;
}

std::vector<std::string> reserved_ids(AppState& state) { return reserved_camera_ids(state.runtime.get().hub_folder); }

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What decides which stream a camera reads, in one comparable form.
auto stream_key(const Camera& c) {
  const bool test = c.url && !c.url->empty();
  if (test) return std::make_tuple(true, std::string(trim(*c.url)), std::uint16_t{0}, std::string());
  std::string_view path = trim(c.path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::make_tuple(false, unicode_lower(trim(c.ip)), c.port == 0 ? std::uint16_t{554} : c.port,
                         std::string(path));
}

// Camera ids are slugs; anything else (an "app:" entry above all) is never a
// camera's password entry and must not be deleted through this command.
bool could_be_camera_id(const std::string& id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

Result<Camera> refuse_same_stream(const AppConfig& config, const Camera& c) {
  if (const Camera* holder = same_stream(config.cameras, c)) return fail(already_saved_text(holder->name));
  return c;
}

asio::awaitable<Result<Camera>> persist_new(AppState& state, Camera saved) {
  if (auto persisted = save_and_apply(state); !persisted) co_return Error{persisted.error()};
  if (auto synced = co_await sync_cameras(state); !synced) co_return Error{synced.error()};
  co_return saved;
}

}  // namespace

NewCamera new_camera_from_json(const nlohmann::json& cam) {
  NewCamera n;
  n.name = cam.at("name").get<std::string>();
  n.ip = cam.at("ip").get<std::string>();
  n.port = cam.at("port").get<std::uint16_t>();
  n.path = cam.at("path").get<std::string>();
  n.user = cam.at("user").get<std::string>();
  n.pass = cam.at("pass").get<std::string>();
  if (auto it = cam.find("brand"); it != cam.end() && it->is_string()) n.brand = it->get<std::string>();
  n.rubro = cam.at("rubro").get<std::string>();
  return n;
}

bool known_rubro(const std::string& rubro) {
  return rubro == "tienda" || rubro == "restaurante" || rubro == "gimnasio";
}

const Camera* same_stream(const std::vector<Camera>& cameras, const Camera& camera) {
  const auto key = stream_key(camera);
  for (const Camera& c : cameras)
    if (c.id != camera.id && stream_key(c) == key) return &c;
  return nullptr;
}

std::string already_saved_text(const std::string& name) { return "Esa cámara ya está guardada como \"" + name + "\"."; }

asio::awaitable<Result<Camera>> save_camera(AppState& state, NewCamera cam) {
  if (!known_rubro(cam.rubro)) co_return fail(kRubroInvalid);
  // Id, password entry and record in one locked step: two saves at the same
  // moment each see the other's camera among the ids in use (and its stream).
  const auto reserved = reserved_ids(state);
  auto added = state.config.with([&](AppConfig& config) -> Result<Camera> {
    Camera c;
    c.id = make_camera_id(cam.name, ids_of(config, reserved));
    c.name = std::string(trim(cam.name));
    c.ip = cam.ip;
    c.port = cam.port;
    c.path = cam.path;
    c.user = cam.user;
    c.brand = cam.brand;
    c.rubro = cam.rubro;
    c.enabled = true;
    c.url = std::nullopt;
    if (auto fresh = refuse_same_stream(config, c); !fresh) return fresh;
    if (auto stored = store_secret(c.id, cam.pass); !stored) return Error{stored.error()};
    config.cameras.push_back(c);
    open_fotos_window(config.fotos, now_seconds());
    return c;
  });
  if (!added) co_return Error{added.error()};
  co_return co_await persist_new(state, std::move(*added));
}

asio::awaitable<Result<Camera>> save_test_camera(AppState& state, std::string name, std::string url,
                                                 std::string rubro) {
  if (!is_test_stream(url)) co_return fail(kNotATestStream);
  if (!known_rubro(rubro)) co_return fail(kRubroInvalid);
  const auto reserved = reserved_ids(state);
  auto added = state.config.with([&](AppConfig& config) -> Result<Camera> {
    Camera c;
    c.id = make_camera_id(name, ids_of(config, reserved));
    c.name = std::string(trim(name));
    c.port = 0;
    c.brand = kTestStreamBrand;
    c.rubro = rubro;
    c.enabled = true;
    c.url = url;
    if (auto fresh = refuse_same_stream(config, c); !fresh) return fresh;
    config.cameras.push_back(c);
    open_fotos_window(config.fotos, now_seconds());
    return c;
  });
  if (!added) co_return Error{added.error()};
  co_return co_await persist_new(state, std::move(*added));
}

asio::awaitable<Status> delete_camera(AppState& state, std::string id) {
  state.config.with([&](AppConfig& config) {
    std::erase_if(config.cameras, [&](const Camera& c) { return c.id == id; });
  });
  if (could_be_camera_id(id)) delete_secret(id);
  if (auto saved = save_and_apply(state); !saved) co_return saved;
  // The panel shows the list it was last sent: untold, it (and the phones)
  // would keep showing a camera that no longer exists.
  if (auto synced = co_await sync_cameras(state); !synced)
    co_return fail(std::string(kDeletedButPanelNotTold) + synced.error());
  co_return Status{};
}

Status set_camera_enabled(AppState& state, const std::string& id, bool enabled) {
  state.config.with([&](AppConfig& config) {
    auto it = std::find_if(config.cameras.begin(), config.cameras.end(), [&](const Camera& c) { return c.id == id; });
    if (it != config.cameras.end()) it->enabled = enabled;
  });
  return save_and_apply(state);
}

nlohmann::json test_cameras() {
  nlohmann::json list = nlohmann::json::array();
  for (const TestStream& s : test_streams()) list.push_back(nlohmann::json{{"name", s.name}, {"url", s.url}});
  return list;
}

void attach_registry_commands(CommandRouter& router) {
  attach(router, "save_camera", AsyncHandler([](CommandEnv& env, json args) -> asio::awaitable<Result<Answer>> {
           auto saved = co_await save_camera(env.state, new_camera_from_json(args.at("cam")));
           if (!saved) co_return Error{saved.error()};
           co_return to_json(*saved);
         }));
  attach(router, "save_test_camera", AsyncHandler([](CommandEnv& env, json args) -> asio::awaitable<Result<Answer>> {
           auto saved = co_await save_test_camera(env.state, args.at("name").get<std::string>(),
                                                  args.at("url").get<std::string>(),
                                                  args.at("rubro").get<std::string>());
           if (!saved) co_return Error{saved.error()};
           co_return to_json(*saved);
         }));
  attach(router, "delete_camera", AsyncHandler([](CommandEnv& env, json args) -> asio::awaitable<Result<Answer>> {
           auto done = co_await delete_camera(env.state, args.at("id").get<std::string>());
           if (!done) co_return Error{done.error()};
           co_return Answer(nullptr);
         }));
  attach(router, "set_camera_enabled", SyncHandler([](CommandEnv& env, const json& args) -> Result<Answer> {
           if (auto done = set_camera_enabled(env.state, args.at("id").get<std::string>(),
                                              args.at("enabled").get<bool>());
               !done)
             return Error{done.error()};
           return Answer(nullptr);
         }));
  attach(router, "test_cameras",
         SyncHandler([](CommandEnv&, const json&) -> Result<Answer> { return Answer(test_cameras()); }));
}

}  // namespace mv
