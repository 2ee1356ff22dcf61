#pragma once
// Addresses as the shell's decisions look at them: the client pages' own
// address (see kAppUrl), the local panel's http://127.0.0.1:<port>/, anything else a page
// may have gone to. Only what those decisions ask: scheme, host, explicit port
// and path, read the way a browser reads them (scheme and host without case).
#include <cstdint>
#include <string>
#include <string_view>

namespace mv::shell {

// The client pages' address. Each window process serves it in its own way: on
// Linux under a scheme of the app's own; on Windows WebView2 answers only for
// addresses it knows, so there the pages live at an https host that never
// resolves, which only the window process answers for (a secure context, and a
// plain link from any page leads back to them).
#ifdef _WIN32
inline constexpr std::string_view kAppScheme = "https";
inline constexpr std::string_view kAppHost = "app.mv-cuentra.invalid";
inline constexpr std::string_view kAppUrl = "https://app.mv-cuentra.invalid/";
#else
inline constexpr std::string_view kAppScheme = "mv";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppUrl = "mv://app/";
#endif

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
// An address of the client pages (kAppUrl's scheme and host, no port).
bool is_app_url(std::string_view text);
// A page of the local panel: host exactly 127.0.0.1 and the panel's port given explicitly.
bool is_panel_page(std::string_view text, std::uint16_t port);
// http://127.0.0.1:<port>/panel/
std::string panel_address(std::uint16_t port);
// Scheme and host both the same (neither having a host counts as the same).
bool same_site(std::string_view a, std::string_view b);

}  // namespace mv::shell
