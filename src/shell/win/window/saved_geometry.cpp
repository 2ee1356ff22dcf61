/*
 * Converts the window's remembered geometry to and from JSON text, leaving file access to the
 * caller. Reading never fails as a whole: unusable text gives an empty record, and a bad pair
 * leaves the other pair intact.
 */
#include "saved_geometry.hpp"

#include <nlohmann/json.hpp>

namespace mv::shell::win {

using nlohmann::json;

SavedGeometry parse_saved_geometry(std::string_view text) {
  SavedGeometry g;
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || !doc.contains("main") || !doc["main"].is_object()) return g;
  const json& m = doc["main"];
  auto num = [&](const char* k) -> std::optional<int> {
    if (!m.contains(k) || !m[k].is_number_integer()) return std::nullopt;
    const auto v = m[k].get<long long>();
    // Checked as long long before narrowing, so a huge number is dropped instead of wrapping into
    // a plausible int.
    if (v < -1000000 || v > 1000000) return std::nullopt;
    return static_cast<int>(v);
  };
  const auto w = num("width"), h = num("height"), x = num("x"), y = num("y");
  if (w && h && *w > 0 && *h > 0) {
    g.width = w;
    g.height = h;
  }
  // Unlike the size, a position may be zero or negative, as on a monitor left of the main one.
  if (x && y) {
    g.x = x;
    g.y = y;
  }
  g.maximized = m.contains("maximized") && m["maximized"].is_boolean() && m["maximized"].get<bool>();
  return g;
}

std::string format_saved_geometry(int width, int height, int x, int y, bool maximized) {
  const json doc = {{"main", {{"width", width}, {"height", height}, {"x", x}, {"y", y}, {"maximized", maximized}}}};
  return doc.dump(2);
}

}  // namespace mv::shell::win
