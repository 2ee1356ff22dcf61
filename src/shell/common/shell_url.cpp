/*
 * Splits an address into its parts by cutting pieces off the front of a view, then answers the
 * shell's questions from those parts. Parsing never fails: whatever cannot be read stays at its
 * default, and the predicates compare what was found.
 */
#include "shell_url.hpp"

#include <cctype>

#include "base/text_utf8.hpp"

namespace mv::shell {

namespace {

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

Url parse_url(std::string_view text) {
  Url u;
  std::string_view rest = text;
  if (const std::size_t colon = rest.find(':');
      colon != std::string_view::npos && colon < rest.find_first_of("/?#") && valid_scheme(rest.substr(0, colon))) {
    u.scheme = lower_ascii(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    u.has_authority = true;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    rest.remove_prefix(authority.size());
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
      const std::size_t close = authority.find(']');
      // An IPv6 host keeps its brackets, and its inner colons are not taken for a port.
      host = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
      if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':')
        port = authority.substr(close + 2);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    u.host = lower_ascii(host);
    // At most five digits reach stoi, so it cannot overflow. A port such as 70000 is dropped and
    // reads as -1, like none at all.
    if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos) {
      const int p = std::stoi(std::string(port));
      if (p <= 65535) u.port = p;
    }
  }
  u.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  return u;
}

std::string root_of(std::string_view text) {
  const Url u = parse_url(text);
  std::string out = u.scheme.empty() ? std::string() : u.scheme + ":";
  if (u.has_authority) {
    out += "//";
    if (!u.userinfo.empty()) out += u.userinfo + "@";
    out += u.host;
    if (u.port >= 0) out += ":" + std::to_string(u.port);
  }
  return out + "/";
}

bool is_app_url(std::string_view text) {
  const Url u = parse_url(text);
  return u.scheme == kAppScheme && u.host == kAppHost && u.port < 0 && u.userinfo.empty();
}

bool is_panel_page(std::string_view text, std::uint16_t port) {
  const Url u = parse_url(text);
  return u.host == "127.0.0.1" && u.port == static_cast<int>(port);
}

std::string panel_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/panel/"; }

bool same_site(std::string_view a, std::string_view b) {
  const Url x = parse_url(a), y = parse_url(b);
  return x.scheme == y.scheme && x.host == y.host;
}

}  // namespace mv::shell
