#pragma once
// Cookies as the app and the window exchange them: one Set-Cookie line each
// ("name=value; secure; HttpOnly; SameSite=Lax; expires=...; domain=...; path=/"),
// the form the Linux window's cookie store reports too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell {

struct CookieRecord {
  std::string name;
  std::string value;
  std::string domain;                   // empty: the host of the address it is set for
  std::string path;                     // empty: "/"
  std::optional<std::int64_t> expires;  // Unix seconds; none: it ends with the browser session
  bool secure = false;
  bool http_only = false;
  std::string same_site;  // "", "None", "Lax" or "Strict"
};

// Reads one Set-Cookie line; `now` (Unix seconds) resolves Max-Age. Nothing when
// the line has no name=value pair.
std::optional<CookieRecord> parse_set_cookie(std::string_view line, std::int64_t now);
std::string format_set_cookie(const CookieRecord& cookie);
// Name, domain and path: what makes a cookie the same cookie in a store.
std::string cookie_key(const CookieRecord& cookie);
// The host of an address ("http://127.0.0.1:8000/panel/" -> "127.0.0.1").
std::string host_of(std::string_view url);
// An HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", also with dashes or a
// two-digit year) as Unix seconds.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace mv::shell
