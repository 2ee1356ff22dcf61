#pragma once
// The web view's cookies for the panel's base address. Qt 6.4 cannot list
// cookies, so the shell keeps its own list from the store's add/remove signals.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QNetworkCookie>
#include <QObject>
#include <QWebEngineCookieStore>

namespace mv::shell {

struct CookieJar {
  QWebEngineCookieStore* store = nullptr;
  std::vector<QNetworkCookie> known;  // UI thread only
};

void track_cookies(CookieJar& jar, QWebEngineCookieStore* store, QObject* context);
// All three run on the UI thread.
void set_panel_cookie(CookieJar& jar, const std::string& text, std::uint16_t port);
std::vector<std::pair<std::string, std::string>> panel_cookies(const CookieJar& jar, std::uint16_t port);
void delete_panel_cookie(CookieJar& jar, const std::string& name, std::uint16_t port);

}  // namespace mv::shell
