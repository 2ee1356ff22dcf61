#pragma once
// The web view's cookies for the panel's base address. The web view lives in
// the window process, which exists only while the window is wanted, and neither
// window can be asked for its list in time (Qt 6.4 cannot list cookies at all):
// the app keeps its own list, from what the window's store reports it added and
// removed. Changes made while there is no window are kept here and handed to
// the next one, and so are cookies that live only as long as the browser
// session (the engine forgets those with its process).
// Every function may be called from any thread: the list has its own lock, so
// a worker never waits for the UI thread to read or change it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cookie_text.hpp"

namespace mv::shell {

struct CookieJar {
  mutable std::mutex mutex;  // over everything below; held only to copy or change the lists and to queue a message
  // Sends an order (window_protocol.hpp, encoded) to the window process whose store
  // the list follows; empty while there is none.
  std::function<void(const nlohmann::json&)> send;
  std::vector<CookieRecord> known;
  std::vector<CookieRecord> deleted_offline;  // deleted while there was no store
  // Unix seconds now; a test sets its own clock.
  std::function<std::int64_t()> now;
};

// Attaches a newly started window process: hands its store what happened while
// there was none, then follows it.
void track_cookies(CookieJar& jar, std::function<void(const nlohmann::json&)> send);
// When the window process goes away; the list stays.
void forget_store(CookieJar& jar);
// What the store reports: a cookie in its Set-Cookie form.
void store_added(CookieJar& jar, const std::string& line);
void store_removed(CookieJar& jar, const std::string& line);
void set_panel_cookie(CookieJar& jar, const std::string& line, std::uint16_t port);
std::vector<std::pair<std::string, std::string>> panel_cookies(const CookieJar& jar, std::uint16_t port);
void delete_panel_cookie(CookieJar& jar, const std::string& name, std::uint16_t port);

}  // namespace mv::shell
