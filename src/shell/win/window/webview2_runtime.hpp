#pragma once
// Finding the installed WebView2 runtime and creating its environment without
// Microsoft's loader library.
//
// The runtime: the Evergreen runtime's EdgeUpdate client registration, the keys
// Microsoft's distribution guide names for detecting an installed runtime:
//   HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}  (per-user install)
//   HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-...}             (per-machine install)
// value "pv" (the version; missing, empty or 0.0.0.0 means not installed) and
// "location" (the install folder). The version folder is <location>\<pv>, or the
// standard one (%ProgramFiles(x86)% or %LOCALAPPDATA%, then
// Microsoft\EdgeWebView\Application\<pv>) when "location" is missing or wrong.
// The newest usable one wins (86.0.616.0 at least, the oldest runtime with the
// interfaces used here).
//
// The environment: the runtime's own client library,
// <version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, and its entry point
// CreateWebViewEnvironmentWithOptionsInternal (see webview2_abi.hpp), called the
// way the loader library calls it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "com.hpp"

namespace mv::shell::win {

inline constexpr std::wstring_view kRuntimeClientKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct RuntimeLocation {
  std::wstring version;
  std::filesystem::path folder;  // the version folder
  std::filesystem::path client;  // its EmbeddedBrowserWebView.dll
};

std::optional<std::array<std::uint32_t, 4>> parse_runtime_version(std::wstring_view text);
// Installed (not 0.0.0.0) and new enough.
bool runtime_version_usable(std::wstring_view text);

// The newest usable installed runtime, or why there is none (for the log).
Result<RuntimeLocation> find_installed_runtime();

using EnvironmentDone = std::function<void(Result<wv2::Ref<wv2::ICoreWebView2Environment>>)>;
// Loads the runtime's client library and asks it for an environment whose
// browser data lives in `user_data`. `done` runs exactly once, on this thread
// (which runs a message loop), with the environment or why there is none.
void create_environment(const RuntimeLocation& runtime, const std::filesystem::path& user_data, EnvironmentDone done);

// An HRESULT as "0x80004005 (system text)".
std::string hresult_text(HRESULT hr);

}  // namespace mv::shell::win
