#pragma once
// The records as the client sees them: generic JSON objects, keys in byte order.
#include <nlohmann/json.hpp>

#include "core/config/app_config.hpp"

namespace mv {

nlohmann::json to_json(const Camera& c);
nlohmann::json to_json(const Local& l);
nlohmann::json to_json(const Remote& r);

}  // namespace mv
