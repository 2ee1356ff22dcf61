/*
 * Keeps the known cookies in memory and in step with the window's cookie store, which comes and
 * goes. track_cookies attaches a store and brings it up to date, store_added and store_removed
 * take in its reports, and forget_store detaches it while the list stays. The panel functions work
 * on the list at once and pass changes on only while a sender is set. Each entry point holds the
 * jar's mutex throughout, including while it sends; the helpers above them rely on that.
 */
#include "cookies.hpp"

#include <chrono>

#include "window_protocol.hpp"

namespace mv::shell {

namespace {

std::int64_t now_of(const CookieJar& jar) {
  if (jar.now) return jar.now();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string bare_domain(const CookieRecord& c) {
  return !c.domain.empty() && c.domain.front() == '.' ? c.domain.substr(1) : c.domain;
}

std::string panel_origin(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

bool for_panel(const CookieRecord& c) {
  const std::string domain = bare_domain(c);
  return domain.empty() || domain == "127.0.0.1";
}

// Where a remembered cookie is given back. Ports play no part in cookies; one
// set before any store existed has no domain yet and is the panel's.
std::string origin_of(const CookieRecord& c) {
  std::string domain = bare_domain(c);
  if (domain.empty()) domain = "127.0.0.1";
  return (c.secure ? "https://" : "http://") + domain + "/";
}

bool same_identifier(const CookieRecord& a, const CookieRecord& b) { return cookie_key(a) == cookie_key(b); }

// The store names the domain of a cookie it was handed without one.
bool same_cookie(const CookieRecord& a, const CookieRecord& b) {
  if (same_identifier(a, b)) return true;
  return a.name == b.name && (a.domain.empty() || b.domain.empty()) && for_panel(a) && for_panel(b);
}

// A cookie without an expiry date never expires here; one whose time equals now already has.
bool expired(const CookieRecord& c, std::int64_t now) { return c.expires && *c.expires <= now; }

void remember(CookieJar& jar, const CookieRecord& c) {
  // The old record goes first, so a cookie set again replaces its earlier value instead of
  // standing beside it.
  std::erase_if(jar.known, [&](const CookieRecord& k) { return same_cookie(k, c); });
  jar.known.push_back(c);
}

void to_store(CookieJar& jar, bool set, const CookieRecord& c, const std::string& origin) {
  if (set) jar.send(wire::encode(wire::CookieSet{format_set_cookie(c), origin}));
  else jar.send(wire::encode(wire::CookieDelete{format_set_cookie(c), origin}));
}

}  // namespace

void track_cookies(CookieJar& jar, std::function<void(const nlohmann::json&)> send) {
  std::lock_guard lock(jar.mutex);
  jar.send = std::move(send);
  // Deletions go before the cookies: one deleted and then set again while no store was attached is
  // in both lists, and must end up present.
  for (const CookieRecord& c : jar.deleted_offline) to_store(jar, false, c, origin_of(c));
  jar.deleted_offline.clear();
  const std::int64_t now = now_of(jar);
  std::erase_if(jar.known, [now](const CookieRecord& c) { return expired(c, now); });
  for (const CookieRecord& c : jar.known) to_store(jar, true, c, origin_of(c));
}

void forget_store(CookieJar& jar) {
  std::lock_guard lock(jar.mutex);
  jar.send = nullptr;
}

void store_added(CookieJar& jar, const std::string& line) {
  std::lock_guard lock(jar.mutex);
  if (auto c = parse_set_cookie(line, now_of(jar))) remember(jar, *c);
}

void store_removed(CookieJar& jar, const std::string& line) {
  std::lock_guard lock(jar.mutex);
  if (auto c = parse_set_cookie(line, now_of(jar)))
    std::erase_if(jar.known, [&](const CookieRecord& k) { return same_identifier(k, *c); });
}

void set_panel_cookie(CookieJar& jar, const std::string& line, std::uint16_t port) {
  std::lock_guard lock(jar.mutex);
  auto c = parse_set_cookie(line, now_of(jar));
  // A line without a name=value pair changes nothing and is not sent.
  if (!c) return;
  // Known at once: the store's own report comes a round trip later.
  remember(jar, *c);
  if (jar.send) to_store(jar, true, *c, panel_origin(port));
}

std::vector<std::pair<std::string, std::string>> panel_cookies(const CookieJar& jar, std::uint16_t) {
  // Host-only cookies carry no port: every cookie of 127.0.0.1 applies.
  std::lock_guard lock(jar.mutex);
  // Expired records may still be in the list, for instance after a line with Max-Age=0, so they
  // are filtered out on reading.
  const std::int64_t now = now_of(jar);
  std::vector<std::pair<std::string, std::string>> out;
  for (const CookieRecord& c : jar.known)
    if (for_panel(c) && !expired(c, now)) out.emplace_back(c.name, c.value);
  return out;
}

void delete_panel_cookie(CookieJar& jar, const std::string& name, std::uint16_t port) {
  std::lock_guard lock(jar.mutex);
  // Matches are copied out first, because erasing from the list while walking it would invalidate
  // the loop. Several can share the name under different paths, and all of them go.
  std::vector<CookieRecord> doomed;
  for (const CookieRecord& c : jar.known)
    if (for_panel(c) && c.name == name) doomed.push_back(c);
  for (const CookieRecord& c : doomed) {
    std::erase_if(jar.known, [&](const CookieRecord& k) { return same_identifier(k, c); });
    if (jar.send) to_store(jar, false, c, panel_origin(port));
    else jar.deleted_offline.push_back(c);
  }
}

}  // namespace mv::shell
