#pragma once
// "Copiar diagnóstico": a short plain text an owner pastes into a message to the
// installer. It says what the installer asks first on the phone (version,
// system, each camera's state and last lines, panel and tunnel, free disk) and
// never carries a secret: camera passwords, the tunnel token, the panel's
// secret key, the session cookie and access codes are masked wherever they
// would appear, by value and by shape.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/services/supervisor.hpp"

namespace mv {

struct DiagnosisFacts {
  std::string version;
  std::string system;
  std::string when;  // local date and time of the text
  AppConfig config;
  std::map<std::string, ServiceStatus> status;
  std::map<std::string, CameraHealth> health;  // the app's own check of each camera, by id
  bool tunnel_token_set = false;
  std::optional<std::uintmax_t> free_bytes;  // in the data folder; nothing when unknown
  // Every secret value known to this PC (passwords, tokens, keys, cookies):
  // masked wherever it occurs, whatever else is around it.
  std::vector<std::string> secrets;
};

// Lines of each service's log the text carries, newest last.
inline constexpr std::size_t kDiagnosisLogLines = 5;
inline constexpr const char* kMasked = "***";

std::string diagnosis_text(const DiagnosisFacts& facts);

// Masks secrets in a text: the given values (also percent-encoded, as they sit
// in stream addresses), passwords inside addresses, NAME=value and "name: value"
// pairs whose name speaks of a token, key, secret, password or cookie, cookies
// and Authorization values, access codes, and long token-like runs of letters
// and digits. Values shorter than 4 bytes are masked only where their shape
// shows them (inside an address, after such a name), not as loose text.
std::string mask_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace mv
