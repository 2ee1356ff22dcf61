#include "qt_desktop.hpp"

#include <QAction>
#include <QApplication>
#include <QThread>

#include "app_icon.hpp"
#include "core/state/app_identity.hpp"

namespace mv::shell {

namespace {

constexpr int kTrayLookMs = 1000;

class QtTimer final : public UiTimer {
 public:
  QtTimer(bool repeat, std::function<void()> fire) : timer_(new QTimer(qApp)) {
    timer_->setSingleShot(!repeat);
    QObject::connect(timer_, &QTimer::timeout, qApp, std::move(fire));
  }
  ~QtTimer() override { delete timer_; }
  void start(std::chrono::milliseconds interval) override { timer_->start(interval); }
  void stop() override { timer_->stop(); }

 private:
  QTimer* timer_;
};

}  // namespace

QtDesktop::~QtDesktop() { release_tray(); }

void QtDesktop::post(std::function<void()> f) {
  if (QThread::currentThread() == qApp->thread()) f();
  else QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

std::unique_ptr<UiTimer> QtDesktop::timer(bool repeat, std::function<void()> fire) {
  return std::make_unique<QtTimer>(repeat, std::move(fire));
}

void QtDesktop::after(std::chrono::milliseconds delay, std::function<void()> f) {
  QTimer::singleShot(delay, qApp, std::move(f));
}

void QtDesktop::add_icon() {
  tray_ = new QSystemTrayIcon(qApp->windowIcon(), qApp);
  tray_->setObjectName("tray");
  tray_->setToolTip(kProductName);
  menu_ = new QMenu();
  for (const TrayItem& item : items_) {
    QAction* action = menu_->addAction(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
    action->setObjectName(QString::fromUtf8(item.id.data(), static_cast<qsizetype>(item.id.size())));
    const std::string_view id = item.id;
    QObject::connect(action, &QAction::triggered, qApp, [this, id] { handlers_.item(id); });
  }
  tray_->setContextMenu(menu_);
  QObject::connect(tray_, &QSystemTrayIcon::activated, qApp, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) handlers_.activated();
  });
  tray_->show();
}

Status QtDesktop::show_tray(std::span<const TrayItem> menu, TrayHandlers handlers) {
  QIcon icon = app_icon();
  if (icon.isNull()) return fail("no se pudo crear el ícono de la aplicación");
  qApp->setWindowIcon(icon);
  items_.assign(menu.begin(), menu.end());
  handlers_ = std::move(handlers);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    add_icon();
    return {};
  }
  // Desktops without a tray exist (and trays start late at logon): run without
  // one, with the window always reachable, and add the icon once a tray shows up.
  look_ = new QTimer(qApp);
  QObject::connect(look_, &QTimer::timeout, qApp, [this] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    look_->deleteLater();
    look_ = nullptr;
    add_icon();
  });
  look_->start(kTrayLookMs);
  return {};
}

bool QtDesktop::tray_in_use() const { return tray_ && QSystemTrayIcon::isSystemTrayAvailable(); }

void QtDesktop::tray_warning(const std::string& text) {
  if (tray_) tray_->showMessage(kProductName, QString::fromStdString(text), QSystemTrayIcon::Warning);
}

void QtDesktop::hide_tray() {
  if (tray_) tray_->hide();
}

void QtDesktop::release_tray() {
  delete look_;
  look_ = nullptr;
  delete tray_;
  tray_ = nullptr;
  delete menu_;
  menu_ = nullptr;
}

void QtDesktop::quit() { QApplication::exit(0); }

}  // namespace mv::shell
