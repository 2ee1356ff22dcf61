#pragma once
// The Linux app's half of the shell's seam (shell/common/desktop.hpp), on Qt:
// the UI thread is the application object's, the tray is QSystemTrayIcon
// (XEmbed or StatusNotifierItem), and a desktop without a tray is watched
// until one appears.
#include <string>
#include <vector>

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "shell/common/desktop.hpp"

namespace mv::shell {

// The tray as Qt holds it; created after the application object, gone before it.
struct QtTray {
  std::vector<TrayItem> items;
  TrayHandlers handlers;
  QSystemTrayIcon* icon = nullptr;
  QMenu* menu = nullptr;
  QTimer* look = nullptr;  // while there is no tray to put the icon in
  QtTray() = default;
  QtTray(const QtTray&) = delete;
  QtTray& operator=(const QtTray&) = delete;
  ~QtTray();
};

// The seam, on `tray` (which must outlive what the seam is used for).
Desktop qt_desktop(QtTray& tray);

}  // namespace mv::shell
