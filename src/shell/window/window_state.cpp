/*
 * Carries the main window's geometry between runs as one "main" object in a JSON file. Restoring
 * applies size, position and maximized state independently, so a missing or malformed part leaves
 * that aspect of the window alone.
 */
#include "window_state.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <nlohmann/json.hpp>

#include "core/util/file_io.hpp"

namespace mv::shell {

using nlohmann::json;

void restore_window_state(QWidget& window, const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return;
  // With exceptions off, bad JSON yields a discarded value, which the is_object() test below turns
  // away.
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains("main") || !doc["main"].is_object()) return;
  const json& m = doc["main"];
  auto num = [&](const char* k) -> std::optional<int> {
    if (!m.contains(k) || !m[k].is_number_integer()) return std::nullopt;
    return m[k].get<int>();
  };
  auto w = num("width"), h = num("height"), x = num("x"), y = num("y");
  if (w && h && *w > 0 && *h > 0) window.resize(*w, *h);
  // Comes after the resize, since the rectangle tested against the screens uses the window's
  // current size.
  if (x && y) {
    // Only where some screen still shows it: monitors come and go.
    QRect wanted(*x, *y, window.width(), window.height());
    for (QScreen* s : QGuiApplication::screens())
      if (s->availableGeometry().intersects(wanted)) {
        window.move(*x, *y);
        break;
      }
  }
  if (m.contains("maximized") && m["maximized"].is_boolean() && m["maximized"].get<bool>())
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void save_window_state(const QWidget& window, const std::filesystem::path& file) {
  // The normal geometry is what a later un-maximize returns to.
  QRect g = window.isMaximized() ? window.normalGeometry() : window.geometry();
  // pos() includes the window frame, as move() expects on restore; the corner of geometry() leaves
  // it out.
  QPoint pos = window.isMaximized() ? g.topLeft() : window.pos();
  json doc = {{"main",
               {{"width", g.width()},
                {"height", g.height()},
                {"x", pos.x()},
                {"y", pos.y()},
                {"maximized", window.isMaximized()}}}};
  (void)write_file_atomically(file, doc.dump(2));
}

}  // namespace mv::shell
