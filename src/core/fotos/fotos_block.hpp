#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/config/app_config.hpp"

namespace mv {

inline constexpr std::int64_t kFotosWindowSeconds = 259200;  // 72 hours
inline constexpr const char* kFotosAviso =
    "Durante los primeros 3 días después de instalar, tus cámaras le mandan a MV Zovi una foto por hora "
    "para dejar todo bien configurado. Se borran solas al pasar a en marcha o a los 7 días.";

// The control-photo summary shown by the overview at time `now` (Unix seconds).
nlohmann::json fotos_block(const FotosControl& f, std::int64_t now);

}  // namespace mv
