/*
 * Reads and writes Set-Cookie lines and HTTP dates, and picks the host out of an address; nothing
 * here keeps state. parse_set_cookie cuts a line at its semicolons and hands an Expires value to
 * parse_http_date, which reaches Unix seconds through days_from_civil. format_set_cookie goes the
 * other way, through format_http_date and civil_from_days. The date parser takes dashes as
 * separators, so it accepts the form the formatter writes.
 */
#include "cookie_text.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "base/text_utf8.hpp"

namespace mv::shell {

namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, so the leap day falls at the end: January and February
  // belong to the year before.
  y -= m <= 2;
  // Integer division rounds toward zero, so a negative year is shifted first to round down: -1
  // gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The first term is the days before the month, counted from March: April gives (153 * 1 + 2) / 5
  // = 31, May (153 * 2 + 2) / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day 0 from 0000-03-01 to 1970-01-01: for the latter, 4 * 146097 + 135080 - 719468
  // = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The last term matters on the final day of a 400-year era: for 146096 the sum is 145999, so
  // year 399; without it, 146000 / 365 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string format_http_date(std::int64_t t) {
  std::int64_t days = t / 86400, secs = t % 86400;
  // A time before 1970 leaves a negative remainder, so a day is borrowed: -1 becomes day -1 with
  // 86399 seconds, that is 23:59:59 on 31 December 1969.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u-%s-%04lld %02lld:%02lld:%02lld GMT", kDays[weekday], d, kMonthNames[m - 1],
                static_cast<long long>(y), static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return buf;
}

}  // namespace

// Tokens are told apart by their shape more than by their place. "Wed, 21-Oct-15 07:28:00 GMT"
// gives day 21, month 10, year 15 (then 2015) and the time; "Wed" and "GMT" match no month and are
// passed over, so the time is always taken as GMT.
std::optional<std::int64_t> parse_http_date(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == ',' || c == '\t') {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  // -1 means not seen: a text that lacks the day, month, year or time fails the range check at the
  // end.
  int day = -1, month = -1, hour = -1, minute = -1, second = -1;
  std::int64_t year = -1;
  for (const std::string& t : tokens) {
    if (t.find(':') != std::string::npos) {
      if (std::sscanf(t.c_str(), "%d:%d:%d", &hour, &minute, &second) != 3) return std::nullopt;
      continue;
    }
    const bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
      // The first number of one or two digits is the day, so a two-digit year has to come after
      // it.
      if (t.size() <= 2 && day < 0) day = std::stoi(t);
      else if (year < 0) year = std::stoll(t);
      continue;
    }
    const std::string l = lower_ascii(t);
    for (std::size_t i = 0; i < kMonths.size(); ++i)
      if (l.size() >= 3 && l.compare(0, 3, kMonths[i]) == 0) month = static_cast<int>(i) + 1;
  }
  // Two-digit years turn over at 70: 69 becomes 2069 and 70 becomes 1970.
  if (year >= 0 && year < 70) year += 2000;
  else if (year >= 70 && year < 100) year += 1900;
  if (day < 1 || day > 31 || month < 1 || year < 1601 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60)
    return std::nullopt;
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

std::optional<CookieRecord> parse_set_cookie(std::string_view line, std::int64_t now) {
  CookieRecord c;
  std::optional<std::int64_t> max_age;
  bool first = true;
  while (true) {
    const std::size_t semi = line.find(';');
    const std::string_view part = trim(line.substr(0, semi));
    // Only the first equals sign splits the part, so a value may contain more of them.
    const std::size_t eq = part.find('=');
    const std::string_view key = trim(part.substr(0, eq));
    const std::string_view val = eq == std::string_view::npos ? std::string_view() : trim(part.substr(eq + 1));
    if (first) {
      if (eq == std::string_view::npos || key.empty()) return std::nullopt;
      c.name = std::string(key);
      c.value = std::string(val);
      first = false;
    } else {
      const std::string k = lower_ascii(key);
      if (k == "domain") c.domain = std::string(val);
      else if (k == "path") c.path = std::string(val);
      else if (k == "secure") c.secure = true;
      else if (k == "httponly") c.http_only = true;
      else if (k == "expires") c.expires = parse_http_date(val);
      else if (k == "max-age") {
        try {
          max_age = std::stoll(std::string(val));
        } catch (...) {  // a malformed attribute is ignored, as browsers do
        }
      } else if (k == "samesite") {
        const std::string v = lower_ascii(val);
        c.same_site = v == "none" ? "None" : v == "lax" ? "Lax" : v == "strict" ? "Strict" : "";
      }
    }
    if (semi == std::string_view::npos) break;
    line.remove_prefix(semi + 1);
  }
  // Resolved after the loop so that the order of the two attributes does not matter. Zero or a
  // negative age becomes now - 1, which is already past.
  if (max_age) c.expires = now + (*max_age > 0 ? *max_age : -1);  // Max-Age wins over Expires
  return c;
}

std::string format_set_cookie(const CookieRecord& c) {
  std::string out = c.name + "=" + c.value;
  if (c.secure) out += "; secure";
  if (c.http_only) out += "; HttpOnly";
  if (!c.same_site.empty()) out += "; SameSite=" + c.same_site;
  if (c.expires) out += "; expires=" + format_http_date(*c.expires);
  if (!c.domain.empty()) out += "; domain=" + c.domain;
  out += "; path=" + (c.path.empty() ? std::string("/") : c.path);
  return out;
}

std::string cookie_key(const CookieRecord& c) {
  // The separator keeps neighbouring fields from running together, and an empty path counts as
  // "/", which is what format_set_cookie writes for it.
  return c.name + '\x1f' + c.domain + '\x1f' + (c.path.empty() ? std::string("/") : c.path);
}

std::string host_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  // The authority is cut out first, so an "@" or ":" in the path or query cannot be mistaken for
  // one before the host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // An IPv6 host has colons of its own, so it ends at its bracket and keeps both: "[::1]:8000"
  // gives "[::1]".
  if (!rest.empty() && rest.front() == '[') return lower_ascii(rest.substr(0, rest.find(']') + 1));
  return lower_ascii(rest.substr(0, rest.find(':')));
}

}  // namespace mv::shell
