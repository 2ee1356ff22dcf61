#pragma once
#include <QIcon>

namespace mv::shell {

// The window and tray icon, drawn at start so no image plugin is needed.
QIcon app_icon();

}  // namespace mv::shell
