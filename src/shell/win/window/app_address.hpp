#pragma once
// Where the client pages live. The app and the window speak of them by the
// address every desktop shares, mv://app/; inside WebView2 they are served
// under an https address of their own (a secure context, a name that never
// resolves, so nothing but this process can answer for it). The window turns
// one into the other at its edge, so the app never sees the difference.
#include <string>
#include <string_view>

namespace mv::shell::win {

inline constexpr std::string_view kProtocolOrigin = "mv://app";
inline constexpr std::string_view kViewOrigin = "https://app.mv-cuentra.invalid";
inline constexpr std::wstring_view kViewOriginW = L"https://app.mv-cuentra.invalid";

// mv://app/x -> https://app.mv-cuentra.invalid/x; any other address as it is.
std::string to_view_url(std::string_view url);
// The other way round.
std::string to_protocol_url(std::string_view url);
// True only for a document of the client pages' own origin (scheme, host and
// no port, as the web view reports a document's address).
bool is_app_document(std::string_view view_url);

}  // namespace mv::shell::win
