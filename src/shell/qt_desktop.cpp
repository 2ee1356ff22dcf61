/*
 * Fills a Desktop with functions that carry out the shell's requests on Qt: work on the UI thread,
 * timers, the tray and quitting. The tray functions share one QtTray through a pointer, so it must
 * stay at the same address. show_tray adds the icon at once or polls until a tray exists, and
 * until then the functions that need the icon do nothing or answer false. The Qt objects made here
 * hang on qApp or are deleted by release_tray, which has to run while the application object
 * lives.
 */
#include "qt_desktop.hpp"

#include <QAction>
#include <QApplication>
#include <QThread>

#include "app_icon.hpp"
#include "core/state/app_identity.hpp"

namespace mv::shell {

namespace {

constexpr int kTrayLookMs = 1000;

void add_icon(QtTray& t) {
  t.icon = new QSystemTrayIcon(qApp->windowIcon(), qApp);
  t.icon->setObjectName("tray");
  t.icon->setToolTip(kProductName);
  // Has no parent, and setContextMenu does not take ownership, so release_tray deletes it.
  t.menu = new QMenu();
  QtTray* tray = &t;
  for (const TrayItem& item : t.items) {
    QAction* action = t.menu->addAction(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
    action->setObjectName(QString::fromUtf8(item.id.data(), static_cast<qsizetype>(item.id.size())));
    // The lambda copies the view, not the characters, so the id's text must live as long as the
    // action.
    const std::string_view id = item.id;
    QObject::connect(action, &QAction::triggered, qApp, [tray, id] { tray->handlers.item(id); });
  }
  t.icon->setContextMenu(t.menu);
  QObject::connect(t.icon, &QSystemTrayIcon::activated, qApp, [tray](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) tray->handlers.activated();
  });
  QObject::connect(t.icon, &QSystemTrayIcon::messageClicked, qApp, [tray] {
    if (tray->handlers.message_clicked) tray->handlers.message_clicked();
  });
  t.icon->show();
}

Status show_tray(QtTray& t, std::span<const TrayItem> menu, TrayHandlers handlers) {
  QIcon icon = app_icon();
  if (icon.isNull()) return fail("no se pudo crear el ícono de la aplicación");
  qApp->setWindowIcon(icon);
  // Copied because the span may be gone by the time the look timer calls add_icon.
  t.items.assign(menu.begin(), menu.end());
  t.handlers = std::move(handlers);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    add_icon(t);
    return {};
  }
  // Desktops without a tray exist (and trays start late at logon): run without
  // one, with the window always reachable, and add the icon once a tray shows up.
  t.look = new QTimer(qApp);
  QtTray* tray = &t;
  QObject::connect(t.look, &QTimer::timeout, qApp, [tray] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Deferred, since this runs inside the timer's own timeout signal; clearing the pointer keeps
    // release_tray from deleting it a second time.
    tray->look->deleteLater();
    tray->look = nullptr;
    add_icon(*tray);
  });
  t.look->start(kTrayLookMs);
  return {};
}

// Can be called twice, by the seam and then by the destructor: each pointer is null after its
// delete.
void release_tray(QtTray& t) {
  delete t.look;
  t.look = nullptr;
  delete t.icon;
  t.icon = nullptr;
  delete t.menu;
  t.menu = nullptr;
}

}  // namespace

QtTray::~QtTray() { release_tray(*this); }

Desktop qt_desktop(QtTray& tray) {
  QtTray* t = &tray;
  Desktop d;
  d.post = [](std::function<void()> f) {
    // On the UI thread f has already run when post returns; from another thread it is queued and
    // runs later.
    if (QThread::currentThread() == qApp->thread()) f();
    else QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
  };
  d.timer = [](bool repeat, std::function<void()> fire) {
    // Owned by the shared pointer and also a child of qApp, so the last UiTimer copy must go
    // before the application object, or the timer would be deleted twice.
    auto timer = std::shared_ptr<QTimer>(new QTimer(qApp));
    timer->setSingleShot(!repeat);
    QObject::connect(timer.get(), &QTimer::timeout, qApp, std::move(fire));
    QTimer* raw = timer.get();
    return UiTimer{[raw](std::chrono::milliseconds interval) { raw->start(interval); }, [raw] { raw->stop(); }, timer};
  };
  d.after = [](std::chrono::milliseconds delay, std::function<void()> f) {
    QTimer::singleShot(delay, qApp, std::move(f));
  };
  d.show_tray = [t](std::span<const TrayItem> menu, TrayHandlers handlers) {
    return show_tray(*t, menu, std::move(handlers));
  };
  // The icon object stays when the desktop's tray goes away, so both are checked.
  d.tray_in_use = [t] { return t->icon && QSystemTrayIcon::isSystemTrayAvailable(); };
  d.tray_warning = [t](const std::string& text) {
    if (t->icon) t->icon->showMessage(kProductName, QString::fromStdString(text), QSystemTrayIcon::Warning);
  };
  d.notify = [t](const std::string& text) {
    if (!t->icon || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
    // Long enough to be read by someone who was not looking at the screen.
    t->icon->showMessage(kProductName, QString::fromStdString(text), QSystemTrayIcon::Information, 20000);
    // True means the message was handed to Qt, not that anyone saw it.
    return true;
  };
  d.hide_tray = [t] {
    if (t->icon) t->icon->hide();
  };
  d.release_tray = [t] { release_tray(*t); };
  d.quit = [] { QApplication::exit(0); };
  return d;
}

}  // namespace mv::shell
