#pragma once
#include <functional>

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace mv::shell {

// The web view's page: tells the shell where a navigation is going before it
// happens, so the command channel is detached before a foreign page arrives.
class Page : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;
  std::function<void(const QUrl&)> on_navigation;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

// The one window, "main". Closing it only hides it.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWebEngineProfile* profile);
  QWebEngineView* view() const { return view_; }
  Page* page() const { return page_; }
  std::function<void()> on_close_request;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWebEngineView* view_;
  Page* page_;
};

}  // namespace mv::shell
