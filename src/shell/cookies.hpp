#pragma once
// The web view's cookies for the panel's base address. Qt 6.4 cannot list
// cookies, so the shell keeps its own list from the store's add/remove signals.
// The list outlives the web view's profile, which is created only when the
// window is wanted and released while it stays hidden: changes made meanwhile
// are kept here and handed to the next store, and so are cookies that live
// only as long as the browser session (the engine forgets those with the profile).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QNetworkCookie>
#include <QObject>
#include <QWebEngineCookieStore>

namespace mv::shell {

struct CookieJar {
  QWebEngineCookieStore* store = nullptr;       // none while there is no profile
  std::vector<QNetworkCookie> known;            // UI thread only
  std::vector<QNetworkCookie> deleted_offline;  // deleted while there was no store
};

// Attaches a newly created store: hands it what happened while there was none, then follows it.
void track_cookies(CookieJar& jar, QWebEngineCookieStore* store);
// Before the store's profile goes away; the list stays.
void forget_store(CookieJar& jar);
// All three run on the UI thread.
void set_panel_cookie(CookieJar& jar, const std::string& text, std::uint16_t port);
std::vector<std::pair<std::string, std::string>> panel_cookies(const CookieJar& jar, std::uint16_t port);
void delete_panel_cookie(CookieJar& jar, const std::string& name, std::uint16_t port);

}  // namespace mv::shell
