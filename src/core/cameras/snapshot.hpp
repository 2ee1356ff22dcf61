#pragma once
// One still image of a stream: the counting package's snapshot module runs once
// and hands a JPEG back on its standard output. Used by the wizard's preview and
// by the control photos.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "core/services/runtime_locations.hpp"

namespace mv {

inline constexpr std::chrono::milliseconds kSnapshotLimit{40000};
inline constexpr int kPreviewWidth = 640;
inline constexpr const char* kDataUrlPrefix = "data:image/jpeg;base64,";
inline constexpr const char* kSnapshotSlow = "La cámara tardó demasiado en mandar imagen.";
inline constexpr const char* kSnapshotSilent = "No se pudo sacar una imagen.";
inline constexpr const char* kSnapshotNoPython = "No se pudo ejecutar Python: ";
inline constexpr const char* kNotACameraSource =
    "Esa dirección no es de una cámara: tiene que empezar con rtsp:// o rtsps://, o ser una de las cámaras de prueba.";

// JPEG bytes, or the Spanish error text. A source that is no camera's
// (is_camera_source) is refused before anything runs.
boost::asio::awaitable<Result<std::string>> snapshot(RuntimeLocations runtime, std::string source, int width,
                                                     std::chrono::milliseconds limit = kSnapshotLimit);

// What the wizard asks to see: a found camera, or a test stream's page address.
struct PreviewRequest {
  std::string ip;
  std::uint16_t port = 0;
  std::string path;
  std::string user;
  std::string pass;
  std::optional<std::string> url;
};

// The test stream's url when given and not empty, else the RTSP address. A
// given url must be a camera's (is_camera_source): preview refuses it otherwise.
std::string preview_source(const PreviewRequest& request);

// The still as "data:image/jpeg;base64,..." (padded standard Base64), or the
// snapshot's failure as a plain clause with the module's own words as detail
// (preview_failure). The session guard is the caller's.
boost::asio::awaitable<Result<std::string>> preview(RuntimeLocations runtime, PreviewRequest request,
                                                    std::chrono::milliseconds limit = kSnapshotLimit);

}  // namespace mv
