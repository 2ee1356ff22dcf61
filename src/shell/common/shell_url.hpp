#pragma once
// Addresses as the shell's decisions look at them: the client pages' own
// mv://app/, the local panel's http://127.0.0.1:<port>/, anything else a page
// may have gone to. Only what those decisions ask: scheme, host, explicit port
// and path, read the way a browser reads them (scheme and host without case).
#include <cstdint>
#include <string>
#include <string_view>

namespace mv::shell {

// The client pages' address on every desktop (each window process serves it
// in its own way).
inline constexpr std::string_view kAppUrl = "mv://app/";

struct Url {
  std::string scheme;    // lowercase; empty when the text has none
  std::string userinfo;  // as written, without the '@'
  std::string host;      // lowercase; empty when there is no authority
  int port = -1;         // the explicit port, -1 without one
  std::string path;
  bool has_authority = false;
};

Url parse_url(std::string_view text);
// The same address at path "/", without its query or fragment.
std::string root_of(std::string_view text);
// mv://app/...
bool is_app_url(std::string_view text);
// A page of the local panel: host exactly 127.0.0.1 and the panel's port given explicitly.
bool is_panel_page(std::string_view text, std::uint16_t port);
// http://127.0.0.1:<port>/panel/
std::string panel_address(std::uint16_t port);
// Scheme and host both the same (neither having a host counts as the same).
bool same_site(std::string_view a, std::string_view b);

}  // namespace mv::shell
