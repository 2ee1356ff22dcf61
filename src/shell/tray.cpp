#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "app_icon.hpp"
#include "app_shell.hpp"
#include "core/state/app_identity.hpp"

namespace mv::shell {

namespace {

constexpr int kTrayLookMs = 1000;

void add_tray_icon(AppShell& shell) {
  shell.tray = new QSystemTrayIcon(qApp->windowIcon(), qApp);
  shell.tray->setObjectName("tray");
  shell.tray->setToolTip(kProductName);
  auto* menu = new QMenu();
  shell.tray_menu = menu;
  AppShell* s = &shell;
  struct Item {
    const char* id;
    const char* text;
    std::function<void()> run;
  };
  const Item items[] = {
      {"dash", "Abrir el panel",
       [s] { mv::invoke(*s->router, *s->env, "open_dashboard", json::object(), [](Result<Answer>) {}); }},
      {"open", "Configuración y cámaras", [s] { show_config(*s); }},
      {"quit", "Salir (deja de contar)", [s] { quit_application(*s); }},
  };
  for (const Item& item : items) {
    QAction* action = menu->addAction(QString::fromUtf8(item.text));
    action->setObjectName(item.id);
    QObject::connect(action, &QAction::triggered, qApp, item.run);
  }
  shell.tray->setContextMenu(menu);
  QObject::connect(shell.tray, &QSystemTrayIcon::activated, qApp, [s](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) open_default_view(*s);
  });
  shell.tray->show();
}

}  // namespace

Status build_tray(AppShell& shell) {
  QIcon icon = app_icon();
  if (icon.isNull()) return fail("no se pudo crear el ícono de la aplicación");
  qApp->setWindowIcon(icon);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    add_tray_icon(shell);
    return {};
  }
  // Desktops without a tray exist (and trays start late at logon): run without
  // one, with the window always reachable, and add the icon once a tray shows up.
  auto* look = new QTimer(qApp);
  AppShell* s = &shell;
  QObject::connect(look, &QTimer::timeout, qApp, [s, look] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    look->deleteLater();
    add_tray_icon(*s);
  });
  look->start(kTrayLookMs);
  return {};
}

bool tray_in_use(const AppShell& shell) { return shell.tray && QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace mv::shell
