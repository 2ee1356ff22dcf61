#pragma once
// Finds an RTSP stream on a device that the user's credentials open: either the
// path the user typed, or the brand table's candidates in hint order.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace mv {

struct ProbeRequest {
  std::string ip;
  std::uint16_t port = 554;
  std::optional<std::string> hint;  // from the scan; null asks the device's OPTIONS "Server"
  std::uint32_t channel = 1;
  std::string user;
  std::string pass;
  std::optional<std::string> path;  // manual path; blank means candidate mode
};

struct ProbeResult {
  bool ok = false;
  std::optional<std::string> brand;
  std::optional<std::string> path;
  std::uint32_t tried = 0;
  std::string message;  // plain; a network failure's technical detail on a second line
};

inline constexpr const char* kProbeRefused = "La cámara rechaza el usuario o la clave.";
inline constexpr const char* kProbeNoSuchPath = "Esa ruta no existe en la cámara.";
inline constexpr const char* kProbeNotFound =
    "La cámara responde pero no encontramos el stream. Probá con la ruta manual.";

// Errors only with a manual path (the exchange's own text); in candidate mode
// they come back inside the result's message.
boost::asio::awaitable<Result<ProbeResult>> probe_camera(ProbeRequest request);

// {ok, brand, path, tried, message}, in that order.
nlohmann::ordered_json to_json(const ProbeResult& r);
// Reads the command's arguments (already checked against their shape).
ProbeRequest probe_request_from_json(const nlohmann::json& args);

}  // namespace mv
