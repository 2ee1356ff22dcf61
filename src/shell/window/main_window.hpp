#pragma once
#include <functional>

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace mv::shell {

// The web view's page: tells the shell where a navigation of the top frame is
// going before it happens, so the command channel is detached before another
// document arrives, and hands it what the page's scripts write to the console.
class Page : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;
  std::function<void(const QUrl&)> on_navigation;
  std::function<void(JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source)>
      on_console;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // Instead of Qt's own, which writes every page's warnings and errors to our error output.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};

// The one window, "main". Closing it only asks the app what to do.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWebEngineProfile* profile);
  QWebEngineView* view() const { return view_; }
  Page* page() const { return page_; }
  std::function<void()> on_close_request;
  // Shown, hidden, minimised or restored.
  std::function<void()> on_state_change;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWebEngineView* view_;
  Page* page_;
};

}  // namespace mv::shell
