#pragma once
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

// Parses exactly one JSON value (white space around it allowed) and refuses any
// object that repeats a key, which nlohmann's DOM parser would silently merge.
// A byte-order mark or a NUL anywhere makes the text invalid.
std::optional<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace mv
