#pragma once
// The cameras the store counts with: adding a probed camera or a built-in test
// stream, deleting, switching on and off. Every change is made in memory under
// the configuration lock and then persisted with save_and_apply, which starts
// or stops the camera's counting agent. Passwords live only in the secret
// store, under the camera's id.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/commands/commands.hpp"

namespace mv {

inline constexpr const char* kRubroInvalid = "Rubro inválido";
inline constexpr const char* kNotATestStream = "Esa no es una cámara de prueba.";
inline constexpr const char* kTestStreamBrand = "Prueba (YouTube)";
// Starts the answer of a delete the panel did not hear of; the reason follows.
inline constexpr const char* kDeletedButPanelNotTold =
    "La cámara se quitó, pero el panel puede seguir mostrándola hasta que agregues o quites otra: ";

struct NewCamera {
  std::string name;
  std::string ip;
  std::uint16_t port = 0;
  std::string path;
  std::string user;
  std::string pass;
  std::optional<std::string> brand;
  std::string rubro;
};

NewCamera new_camera_from_json(const nlohmann::json& cam);
bool known_rubro(const std::string& rubro);

// The registered camera, other than `camera` itself (same id), that already
// reads the stream `camera` would read: the same test-stream address, or the
// same address (host in any case), port (0 being the default 554) and path
// (with or without its leading slash). Two agents on one stream count twice.
const Camera* same_stream(const std::vector<Camera>& cameras, const Camera& camera);
// Why a camera already saved is refused: "Esa cámara ya está guardada como "Puerta"."
std::string already_saved_text(const std::string& name);

// Each answers the saved camera; a failed save or panel sync answers its text
// while the camera stays in memory (and, after the save, counted). A stream
// some camera already reads is refused.
boost::asio::awaitable<Result<Camera>> save_camera(AppState& state, NewCamera cam);
boost::asio::awaitable<Result<Camera>> save_test_camera(AppState& state, std::string name, std::string url,
                                                        std::string rubro);
// Removes the camera and tells the panel. A failed save answers its text with
// the camera removed in memory; a failed panel sync answers
// kDeletedButPanelNotTold and the reason, the camera removed and saved.
boost::asio::awaitable<Status> delete_camera(AppState& state, std::string id);
Status set_camera_enabled(AppState& state, const std::string& id, bool enabled);
// [{name, url}] of the test streams this build was given, in their order.
nlohmann::json test_cameras();

// save_camera, save_test_camera, delete_camera, set_camera_enabled, test_cameras.
void attach_registry_commands(CommandRouter& router);

}  // namespace mv
