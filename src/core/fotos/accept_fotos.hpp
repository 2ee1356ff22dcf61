#pragma once
#include <cstdint>
#include <string>

#include "core/config/app_config.hpp"

namespace mv {

inline constexpr const char* kFotosTerminadas = "Las fotos de control ya terminaron para este local.";

// Records the acceptance of the control photos; opens the three-day window now
// when a camera is already enabled. Never re-arms photos that were stopped.
Status accept_fotos(FotosControl& f, const std::string& aceptadas, std::int64_t now, bool any_camera_enabled);

}  // namespace mv
