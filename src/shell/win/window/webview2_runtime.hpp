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
// interfaces used here). This program is 64-bit: an x86-only runtime (its
// EBWebView\x86 folder alone) cannot serve it.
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

// Why no runtime can run here, most telling first.
enum class RuntimeGap {
  none_installed,  // nothing registered, or only uninstalled ones ("0.0.0.0")
  only_32_bit,     // only the x86 client library: a 64-bit process cannot load it
  too_old,         // older than the interfaces used here
  files_missing,   // registered, but its client library is not there
};

struct RuntimeSearch {
  std::optional<RuntimeLocation> found;         // the newest usable one
  RuntimeGap gap = RuntimeGap::none_installed;  // when none was found
  std::wstring old_version;                     // the newest too old one, for too_old
  std::string detail;                           // every registration looked at, for the log
};

// The newest usable installed runtime, or why there is none. Registrations that
// say "0.0.0.0" (uninstalled) are passed over for the others.
RuntimeSearch find_installed_runtime();

// What the window says in place of the pages: a title and a paragraph.
struct NoticeText {
  std::wstring title;
  std::wstring text;
};
// For a runtime that is not there (or cannot run here), saying what to install.
NoticeText notice_for(const RuntimeSearch& search);
// For a runtime that is there but failed to start.
NoticeText failed_notice();

using EnvironmentDone = std::function<void(Result<wv2::Ref<wv2::ICoreWebView2Environment>>)>;
// Loads the runtime's client library and asks it for an environment whose
// browser data lives in `user_data`. `done` runs exactly once, on this thread
// (which runs a message loop), with the environment or why there is none.
void create_environment(const RuntimeLocation& runtime, const std::filesystem::path& user_data, EnvironmentDone done);

// An HRESULT as "0x80004005 (system text)".
std::string hresult_text(HRESULT hr);

}  // namespace mv::shell::win
