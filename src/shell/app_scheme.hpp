#pragma once
// The client pages are served from the executable's resources under the app's
// own origin, mv://app/. Panel pages (plain http on loopback) are another origin.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace mv::shell {

inline const QString kAppScheme = QStringLiteral("mv");
inline const QString kAppHost = QStringLiteral("app");
inline const QString kAppUrl = QStringLiteral("mv://app/");

// Must run before the QApplication exists.
void register_app_scheme();
bool is_app_url(const QUrl& url);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace mv::shell
