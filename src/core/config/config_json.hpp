#pragma once
// The records as the client sees them: generic JSON objects, keys in byte order.
#include <nlohmann/json.hpp>

#include "core/config/app_config.hpp"

namespace mv {

// Members are written in byte order, so an insertion-ordered answer
// (mv::Answer) gets the same order as the sorted form without a copy.
template <class J = nlohmann::json>
J to_json(const Camera& c);
template <class J = nlohmann::json>
J to_json(const Local& l);
template <class J = nlohmann::json>
J to_json(const Remote& r);

}  // namespace mv
