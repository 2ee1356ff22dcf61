#include "display_platform.hpp"
#include "base/log_line.hpp"

#include <cstdio>

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

namespace mv::shell {

namespace {

// What Qt would try first: the platform asked for, or Wayland on a Wayland
// session. The app reads the same (shell/common's display_facts) before it
// moves a window that keeps dying at start to X11 by setting QT_QPA_PLATFORM.
bool wants_wayland() {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  if (!chosen.isEmpty()) return chosen.startsWith("wayland");
  return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// Where Qt looks for its platform plugins.
bool has_wayland_plugin() {
  QStringList places{qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")};
  for (const QString& p : qEnvironmentVariable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts))
    places << p + "/platforms";
  places << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  for (const QString& place : places)
    if (!place.isEmpty() && !QDir(place).entryList({"libqwayland*"}, QDir::Files).isEmpty()) return true;
  return false;
}

}  // namespace

Status choose_display_platform() {
  // Qt's X11 plugin aborts with its own English message when there is nothing to connect to; a
  // plain start from a console or a service unit deserves a sentence that says what is missing.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty() && qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty())
    return fail("no hay una pantalla a la que conectarse (ni X11 ni Wayland): abrí MV Cuentra desde el escritorio "
                "de la PC, o en un servidor sin pantalla instalá xvfb (sudo apt install xvfb) y usá xvfb-run");
  if (!wants_wayland() || has_wayland_plugin()) return {};
  if (!qgetenv("DISPLAY").isEmpty()) {
    // Children (the window process) inherit the choice and say nothing more.
    qputenv("QT_QPA_PLATFORM", "xcb");
    log_line(kLogApp, "falta el complemento de Qt para Wayland (paquete qt6-wayland); se usa X11 en su lugar.");
    return {};
  }
  return fail("esta sesión es Wayland y falta el complemento de Qt para Wayland: instalá el paquete "
              "qt6-wayland (sudo apt install qt6-wayland) o entrá con una sesión X11");
}

}  // namespace mv::shell
