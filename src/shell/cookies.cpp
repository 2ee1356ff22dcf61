#include "cookies.hpp"

#include <QUrl>

namespace mv::shell {

static QUrl panel_origin(std::uint16_t port) { return QUrl(QString("http://127.0.0.1:%1/").arg(port)); }

static bool for_panel(const QNetworkCookie& c) {
  QString domain = c.domain();
  if (domain.startsWith('.')) domain.remove(0, 1);
  return domain.isEmpty() || domain == "127.0.0.1";
}

void track_cookies(CookieJar& jar, QWebEngineCookieStore* store, QObject* context) {
  jar.store = store;
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, context, [&jar](const QNetworkCookie& c) {
    std::erase_if(jar.known, [&](const QNetworkCookie& k) { return k.hasSameIdentifier(c); });
    jar.known.push_back(c);
  });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, context, [&jar](const QNetworkCookie& c) {
    std::erase_if(jar.known, [&](const QNetworkCookie& k) { return k.hasSameIdentifier(c); });
  });
  store->loadAllCookies();
}

void set_panel_cookie(CookieJar& jar, const std::string& text, std::uint16_t port) {
  for (const QNetworkCookie& c : QNetworkCookie::parseCookies(QByteArray::fromStdString(text)))
    jar.store->setCookie(c, panel_origin(port));
}

std::vector<std::pair<std::string, std::string>> panel_cookies(const CookieJar& jar, std::uint16_t) {
  // Host-only cookies carry no port: every cookie of 127.0.0.1 applies.
  std::vector<std::pair<std::string, std::string>> out;
  for (const QNetworkCookie& c : jar.known)
    if (for_panel(c)) out.emplace_back(c.name().toStdString(), c.value().toStdString());
  return out;
}

void delete_panel_cookie(CookieJar& jar, const std::string& name, std::uint16_t port) {
  std::vector<QNetworkCookie> doomed;
  for (const QNetworkCookie& c : jar.known)
    if (for_panel(c) && c.name().toStdString() == name) doomed.push_back(c);
  for (const QNetworkCookie& c : doomed) jar.store->deleteCookie(c, panel_origin(port));
}

}  // namespace mv::shell
