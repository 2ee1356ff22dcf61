// How the window process finds the WebView2 runtime and calls its client
// library, without Microsoft's loader: against runtime registrations this
// program writes into the private wine prefix's registry (run.sh) and a stand-in
// client library (fake_webview_client.cpp). Every missing step must end in a
// reason, never a crash. Prints "N passed, N failed".
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows/win_text.hpp"
#include "webview2_runtime.hpp"

namespace fs = std::filesystem;
using namespace mv::shell::win;
using mv::platform::win::narrow_lossy;

// Both counters change only in check(). main prints them at the end and returns 0 only if failed
// is still 0, so a check that is skipped lowers the total but does not fail the run by itself.
static int passed = 0, failed = 0;
static void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  (ok ? passed : failed)++;
}

static bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A hive plus the registry view to open it in. The view is ORed into the access mask of both the
// create and the delete calls, so writing and clearing reach the same key.
struct Registration {
  HKEY root;
  REGSAM view;
};
const Registration kPerUser{HKEY_CURRENT_USER, 0};
// For a 64-bit process, KEY_WOW64_32KEY selects the 32-bit view of the machine hive, where
// software keys sit under WOW6432Node. Without the flag the key would be written in the 64-bit
// view.
const Registration kPerMachine{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const std::wstring kKey(kRuntimeClientKey);

// Removes the client key from both hives so that a scenario starts with no leftover registration.
// A parent key that cannot be opened is skipped, which also covers a prefix where nothing was ever
// registered.
static void clear_registrations() {
  for (const Registration& r : {kPerUser, kPerMachine}) {
    HKEY clients = nullptr;
    const std::wstring parent = kKey.substr(0, kKey.rfind(L'\\'));
    if (RegOpenKeyExW(r.root, parent.c_str(), 0, KEY_ALL_ACCESS | r.view, &clients) == ERROR_SUCCESS) {
      // Given a subkey name, RegDeleteTreeW deletes that subkey as well as its contents, which is
      // why the parent is opened rather than the key itself. For A\B\C the parent is A\B and the
      // name passed is C.
      RegDeleteTreeW(clients, kKey.substr(kKey.rfind(L'\\') + 1).c_str());
      RegCloseKey(clients);
    }
  }
}

// Writes one registration as an installer would leave it. RegCreateKeyExW opens a key that already
// exists and keeps its other values, so call clear_registrations() first when an old value must
// not survive. A failed write counts as a failed check and the run goes on.
static void register_runtime(Registration r, const std::wstring& pv, const std::optional<std::wstring>& location) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(r.root, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | r.view, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    check(false, "could write a runtime registration");
    return;
  }
  // REG_SZ data is sized in bytes and includes the terminating null: 120.0.2210.91 has 13
  // characters, so 14 * 2 = 28 bytes are written.
  auto set = [&](const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  set(L"pv", pv);
  if (location) set(L"location", *location);
  RegCloseKey(k);
}

// The layout expected below a version folder for a 64-bit process. Placing the library and
// comparing the path found both go through here, so the two cannot drift apart.
static fs::path client_of(const fs::path& version_folder) {
  return version_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

static void place_client(const fs::path& version_folder, const fs::path& library) {
  fs::create_directories(client_of(version_folder).parent_path());
  fs::copy_file(library, client_of(version_folder), fs::copy_options::overwrite_existing);
}

// What create_environment answers, when it answers at once (the stand-in does).
static std::optional<std::string> environment_error(const RuntimeLocation& runtime, const fs::path& data) {
  // Three outcomes are told apart: an empty optional means the environment was created, a text is
  // the reason for the failure, and "(no answer)" means the callback had not run when the call
  // returned.
  std::optional<std::string> error;
  bool answered = false;
  // The callback writes to locals by reference, so this helper only suits a client library that
  // answers before create_environment returns.
  create_environment(runtime, data, [&](mv::Result<mv::wv2::Ref<mv::wv2::ICoreWebView2Environment>> r) {
    answered = true;
    if (!r) error = r.error();
  });
  if (!answered) return std::string("(no answer)");
  return error;
}

int main() {
  // It rewrites the user's WebView2 registrations: only ever in a test's own wine prefix.
  if (!std::getenv("MV_TEST_PRIVATE_PREFIX")) {
    std::printf("FAIL run this only in a private wine prefix (run.sh sets MV_TEST_PRIVATE_PREFIX)\n");
    // Exit code 2 marks a refusal to run, apart from the 1 that failed checks give.
    return 2;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path here = fs::path(self).parent_path();
  const fs::path with_entry = here / "fake-runtime" / "with-entry" / "EmbeddedBrowserWebView.dll";
  const fs::path without_entry = here / "fake-runtime" / "without-entry" / "EmbeddedBrowserWebView.dll";
  const fs::path tmp = fs::temp_directory_path() / ("mv-wv2-" + std::to_string(GetCurrentProcessId()));
  PWSTR local_raw = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local_raw);
  const fs::path standard = fs::path(local_raw) / "Microsoft" / "EdgeWebView" / "Application";
  // The shell allocates this string and the caller must free it. That comes after the path above
  // has made its own copy.
  CoTaskMemFree(local_raw);
  fs::create_directories(tmp);
  clear_registrations();

  // Each scenario reads the answer the same way: either found holds a location, or gap gives the
  // reason, detail describes it, and notice_for turns the answer into the title and text of a
  // notice.
  auto found = find_installed_runtime();
  check(!found.found && found.gap == RuntimeGap::none_installed &&
            contains(found.detail, "no hay un runtime de WebView2") &&
            narrow_lossy(notice_for(found).title) == "Falta un componente de Windows",
        "nothing registered: the component is missing (" + found.detail + ")");

  // Registered but uninstalled, or not a version at all: as if nothing were there.
  for (const wchar_t* pv : {L"0.0.0.0", L"nonsense"}) {
    clear_registrations();
    // No client library lies under tmp, yet the expected gap is none_installed and not
    // files_missing: the version has to be judged before the files.
    register_runtime(kPerUser, pv, tmp.wstring());
    found = find_installed_runtime();
    check(!found.found && found.gap == RuntimeGap::none_installed,
          "version " + narrow_lossy(pv) + " is no runtime: " + found.detail);
  }
  // Too old for the interfaces used: it must be updated, and the text says which version is there.
  clear_registrations();
  register_runtime(kPerUser, L"85.0.564.40", tmp.wstring());
  found = find_installed_runtime();
  const std::string old_text = narrow_lossy(notice_for(found).title + L" " + notice_for(found).text);
  check(!found.found && found.gap == RuntimeGap::too_old && contains(old_text, "Hay que actualizar") &&
            contains(old_text, "85.0.564.40") && contains(old_text, "86.0.616.0"),
        "an old runtime must be updated: " + old_text);

  // A version without its client library.
  clear_registrations();
  register_runtime(kPerUser, L"120.0.2210.91", (tmp / "A").wstring());
  // The version folder exists but is empty, so the library is the only thing missing.
  fs::create_directories(tmp / "A" / "120.0.2210.91");
  found = find_installed_runtime();
  check(!found.found && found.gap == RuntimeGap::files_missing &&
            contains(found.detail, "EmbeddedBrowserWebView.dll") && contains(found.detail, "120.0.2210.91") &&
            contains(narrow_lossy(notice_for(found).title), "reinstalar"),
        "a registration without the client library must be installed again: " + found.detail);

  // Only the x86 client library: a 64-bit process cannot load it, and says what is missing.
  {
    const fs::path x86 = tmp / "A" / "120.0.2210.91" / "EBWebView" / "x86" / "EmbeddedBrowserWebView.dll";
    fs::create_directories(x86.parent_path());
    // This is the same library that is placed under x64 further down, so the folder name alone has
    // to lead to only_32_bit.
    fs::copy_file(with_entry, x86, fs::copy_options::overwrite_existing);
    found = find_installed_runtime();
    const std::string text = narrow_lossy(notice_for(found).title + L" " + notice_for(found).text);
    check(!found.found && found.gap == RuntimeGap::only_32_bit && contains(text, "64 bits") && contains(text, "x64") &&
              contains(found.detail, "x86"),
          "an x86-only runtime: the 64-bit one is what is missing (" + text + ")");
    // Folder A is used again below with an x64 library, so the x86 one must not linger. The
    // version folder itself stays.
    fs::remove_all(x86.parent_path());
  }

  // Uninstalled or too old for one kind of install: the other is used.
  for (const wchar_t* pv : {L"0.0.0.0", L"85.0.564.40"}) {
    clear_registrations();
    register_runtime(kPerUser, pv, (tmp / "A").wstring());
    // The per-machine runtime is complete, so neither an uninstalled nor an outdated per-user
    // entry may end the search or surface as the gap.
    register_runtime(kPerMachine, L"119.0.1.1", (tmp / "C").wstring());
    place_client(tmp / "C" / "119.0.1.1", with_entry);
    found = find_installed_runtime();
    check(found.found && found.found->version == L"119.0.1.1",
          "per-user " + narrow_lossy(pv) + " is passed over for the per-machine runtime: " + found.detail);
  }
  fs::remove_all(tmp / "C");
  clear_registrations();
  register_runtime(kPerUser, L"120.0.2210.91", (tmp / "A").wstring());

  // A client library without the entry point.
  place_client(tmp / "A" / "120.0.2210.91", without_entry);
  // The lookup succeeds although the library lacks its entry point. That shows up only when the
  // environment is created.
  found = find_installed_runtime();
  check(found.found && found.found->version == L"120.0.2210.91" &&
            found.found->client == client_of(tmp / "A" / "120.0.2210.91"),
        "per-user runtime found at <location>\\<pv>");
  if (found.found) {
    const auto error = environment_error(*found.found, tmp / "data");
    check(error && contains(*error, "CreateWebViewEnvironmentWithOptionsInternal"),
          "a client library without the entry point: " + error.value_or("(created)"));
  }

  // The newest of the per-user and the per-machine (WOW6432Node) registrations, and the call itself.
  register_runtime(kPerMachine, L"121.0.1.2", (tmp / "B").wstring());
  // The per-user 120.0.2210.91 is still registered with its library in place, so two complete
  // candidates compete and 121 beats 120.
  place_client(tmp / "B" / "121.0.1.2", with_entry);
  found = find_installed_runtime();
  check(found.found && found.found->version == L"121.0.1.2" &&
            found.found->client == client_of(tmp / "B" / "121.0.1.2"),
        "the newest registration wins (per-machine under WOW6432Node)");
  if (found.found) {
    const fs::path data = tmp / "data";
    const auto error = environment_error(*found.found, data);
    // 0x80070002 is the HRESULT form of the Win32 error "file not found". The call is meant to
    // fail even with the entry point present, so a created environment would fail this check.
    check(error && contains(*error, "0x80070002"),
          "the runtime's own failure reaches the caller: " + error.value_or("(created)"));
    // GetModuleHandleW finds only a module that is already loaded. This relies on
    // create_environment leaving the library loaded; otherwise the report is missing and the
    // checks below fail.
    HMODULE client = GetModuleHandleW(found.found->client.c_str());
    using Report = const wchar_t* (*)();
    const auto report = client ? reinterpret_cast<Report>(reinterpret_cast<void*>(GetProcAddress(client,
                                                                                                 "fake_client_report")))
                               : nullptr;
    const std::string seen = report ? narrow_lossy(report()) : std::string("(no report)");
    check(contains(seen, "check=1;kind=0;"), "installed-runtime call (" + seen + ")");
    // The semicolons on both sides make the whole field match, so a longer path that merely starts
    // with this one would not pass.
    check(contains(seen, ";data=" + narrow_lossy(data.wstring()) + ";"), "user data folder handed over");
    check(contains(seen, ";language=es-AR;target=121.0.1.2;arguments=(null);"),
          "options read through their table: language, target version, unset arguments");
    check(contains(seen, ";options=yes;other=refused"), "options answer their own interface only");
  }

  // No usable "location": the standard per-user folder.
  clear_registrations();
  register_runtime(kPerUser, L"122.0.0.1", std::wstring(L"relative\\folder"));
  // This copy lies outside tmp, in the prefix's own local application data, so it needs its own
  // removal at the end.
  place_client(standard / "122.0.0.1", with_entry);
  found = find_installed_runtime();
  check(found.found && found.found->client == client_of(standard / "122.0.0.1"),
        "standard folder when the location is not absolute: " +
            (found.found ? narrow_lossy(found.found->client.wstring()) : found.detail));

  clear_registrations();
  // With an error code, a folder that cannot be deleted does not throw and the totals are still
  // printed. Windows refuses to delete a library while it is loaded.
  std::error_code ec;
  fs::remove_all(standard / "122.0.0.1", ec);
  fs::remove_all(tmp, ec);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
