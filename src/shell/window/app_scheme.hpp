#pragma once
// Serves the client pages from the executable's resources under the app's own origin.
#include <QWebEngineUrlSchemeHandler>

#include "shell/app_origin.hpp"

namespace mv::shell {

// Must run before the QApplication exists.
void register_app_scheme();

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace mv::shell
