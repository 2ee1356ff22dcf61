#pragma once
// Where the client pages live inside WebView2: an https address of their own
// (a secure context, a name that never resolves, so nothing but this process
// can answer for it). The app knows them by the same address (shell_url.hpp).
#include <string>
#include <string_view>

namespace mv::shell::win {

inline constexpr std::string_view kViewOrigin = "https://app.mv-cuentra.invalid";
inline constexpr std::wstring_view kViewOriginW = L"https://app.mv-cuentra.invalid";

// True only for a document of the client pages' own origin (scheme, host and
// no port, as the web view reports a document's address).
bool is_app_document(std::string_view view_url);

}  // namespace mv::shell::win
