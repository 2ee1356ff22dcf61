#include "app_scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/content_policy.hpp"

namespace mv::shell {

namespace {

// The bridge travels over Qt's own transport.
const QByteArray kPolicy = kClientContentPolicy;

QByteArray mime_for(const QString& path) {
  if (path.endsWith(".html")) return "text/html;charset=utf-8";
  if (path.endsWith(".js") || path.endsWith(".mjs")) return "text/javascript;charset=utf-8";
  if (path.endsWith(".css")) return "text/css;charset=utf-8";
  if (path.endsWith(".svg")) return "image/svg+xml";
  if (path.endsWith(".json")) return "application/json";
  return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
}

}  // namespace

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme.toUtf8());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: a secure context for the page. Not Local: the panel's "back" link
  // (an http page) may navigate here. Not CorsEnabled: other origins cannot
  // read the app's files.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != kAppHost || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString path = url.path();
  if (path.isEmpty() || path.endsWith('/')) path += "index.html";
  if (path.contains("..")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QFile file(":/ui" + path);
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray body = file.readAll();
  if (path.endsWith(".html")) {
    // Qt 6.4 cannot add response headers here, so the policy travels as the
    // document's first element.
    QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + kPolicy + "\">";
    int head = body.indexOf("<head>");
    body.insert(head >= 0 ? head + 6 : 0, meta);
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime_for(path), buffer);
}

}  // namespace mv::shell
