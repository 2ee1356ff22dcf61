#include "cookies.hpp"

#include <QDateTime>
#include <QUrl>

namespace mv::shell {

static QUrl panel_origin(std::uint16_t port) { return QUrl(QString("http://127.0.0.1:%1/").arg(port)); }

static bool for_panel(const QNetworkCookie& c) {
  QString domain = c.domain();
  if (domain.startsWith('.')) domain.remove(0, 1);
  return domain.isEmpty() || domain == "127.0.0.1";
}

// Where a remembered cookie is given back. Ports play no part in cookies; one
// set before any store existed has no domain yet and is the panel's.
static QUrl origin_of(const QNetworkCookie& c) {
  QString domain = c.domain();
  if (domain.startsWith('.')) domain.remove(0, 1);
  if (domain.isEmpty()) domain = "127.0.0.1";
  return QUrl((c.isSecure() ? "https://" : "http://") + domain + "/");
}

// The store names the domain of a cookie it was handed without one.
static bool same_cookie(const QNetworkCookie& a, const QNetworkCookie& b) {
  if (a.hasSameIdentifier(b)) return true;
  return a.name() == b.name() && (a.domain().isEmpty() || b.domain().isEmpty()) && for_panel(a) && for_panel(b);
}

static bool expired(const QNetworkCookie& c) {
  return c.expirationDate().isValid() && c.expirationDate() <= QDateTime::currentDateTimeUtc();
}

static void remember(CookieJar& jar, const QNetworkCookie& c) {
  std::erase_if(jar.known, [&](const QNetworkCookie& k) { return same_cookie(k, c); });
  jar.known.push_back(c);
}

static std::string raw(const QNetworkCookie& c) { return c.toRawForm(QNetworkCookie::Full).toStdString(); }

static void to_store(CookieJar& jar, const char* op, const QNetworkCookie& c, const QUrl& origin) {
  jar.send({{"op", op}, {"cookie", raw(c)}, {"origin", origin.toString().toStdString()}});
}

void track_cookies(CookieJar& jar, std::function<void(const nlohmann::json&)> send) {
  std::lock_guard lock(jar.mutex);
  jar.send = std::move(send);
  for (const QNetworkCookie& c : jar.deleted_offline) to_store(jar, "cookie_delete", c, origin_of(c));
  jar.deleted_offline.clear();
  std::erase_if(jar.known, expired);
  for (const QNetworkCookie& c : jar.known) to_store(jar, "cookie_set", c, origin_of(c));
}

void forget_store(CookieJar& jar) {
  std::lock_guard lock(jar.mutex);
  jar.send = nullptr;
}

void store_added(CookieJar& jar, const std::string& text) {
  std::lock_guard lock(jar.mutex);
  for (const QNetworkCookie& c : QNetworkCookie::parseCookies(QByteArray::fromStdString(text))) remember(jar, c);
}

void store_removed(CookieJar& jar, const std::string& text) {
  std::lock_guard lock(jar.mutex);
  for (const QNetworkCookie& c : QNetworkCookie::parseCookies(QByteArray::fromStdString(text)))
    std::erase_if(jar.known, [&](const QNetworkCookie& k) { return k.hasSameIdentifier(c); });
}

void set_panel_cookie(CookieJar& jar, const std::string& text, std::uint16_t port) {
  std::lock_guard lock(jar.mutex);
  for (const QNetworkCookie& c : QNetworkCookie::parseCookies(QByteArray::fromStdString(text))) {
    // Known at once: the store's own report comes a round trip later.
    remember(jar, c);
    if (jar.send) to_store(jar, "cookie_set", c, panel_origin(port));
  }
}

std::vector<std::pair<std::string, std::string>> panel_cookies(const CookieJar& jar, std::uint16_t) {
  // Host-only cookies carry no port: every cookie of 127.0.0.1 applies.
  std::lock_guard lock(jar.mutex);
  std::vector<std::pair<std::string, std::string>> out;
  for (const QNetworkCookie& c : jar.known)
    if (for_panel(c) && !expired(c)) out.emplace_back(c.name().toStdString(), c.value().toStdString());
  return out;
}

void delete_panel_cookie(CookieJar& jar, const std::string& name, std::uint16_t port) {
  std::lock_guard lock(jar.mutex);
  std::vector<QNetworkCookie> doomed;
  for (const QNetworkCookie& c : jar.known)
    if (for_panel(c) && c.name().toStdString() == name) doomed.push_back(c);
  for (const QNetworkCookie& c : doomed) {
    std::erase_if(jar.known, [&](const QNetworkCookie& k) { return k.hasSameIdentifier(c); });
    if (jar.send) to_store(jar, "cookie_delete", c, panel_origin(port));
    else jar.deleted_offline.push_back(c);
  }
}

}  // namespace mv::shell
