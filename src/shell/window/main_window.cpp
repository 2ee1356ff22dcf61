#include "main_window.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace mv::shell {

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  const bool accepted = QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
  if (accepted && is_main_frame && on_navigation) on_navigation(url);
  return accepted;
}

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                    const QString& source) {
  if (on_console) on_console(level, message, line, source);
}

MainWindow::MainWindow(QWebEngineProfile* profile) {
  setObjectName("main");
  setWindowTitle(QString::fromUtf8("MV Cuentra · Configuración"));
  resize(1040, 720);
  setMinimumSize(720, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  page_ = new Page(profile, view_);
  view_->setPage(page_);
  layout->addWidget(view_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (on_close_request) on_close_request();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (on_state_change) on_state_change();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (on_state_change) on_state_change();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && on_state_change) on_state_change();
}

}  // namespace mv::shell
