/*
 * Looks up the WebView2 runtimes registered on the PC, picks a usable one and starts an
 * environment from its client library. The search reads each registration's version and install
 * folder, tests candidate folders on disk, and yields either a location or a reason that
 * notice_for turns into text for the user. create_environment takes such a location, loads its
 * library and calls the exported entry point with a hand-built COM options object. That object is
 * a vtable pointer, a reference count and a separate block of values, served by the options_, get_
 * and put_ functions. Failures along that path reach the caller through the done callback rather
 * than a return value.
 */
#include "webview2_runtime.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <memory>
#include <vector>

#include "platform/windows/win_text.hpp"

namespace mv::shell::win {

namespace {

using platform::win::narrow_lossy;

constexpr std::array<std::uint32_t, 4> kMinimumVersion = {86, 0, 616, 0};

// Returns nullopt when the key or value is absent, is not a string type, or holds 64 KiB or more.
// A value that exists but is blank comes back as an empty string, so callers must test for both.
// REG_EXPAND_SZ text is returned with its variables unexpanded.
std::optional<std::wstring> registry_text(HKEY root, REGSAM view, std::wstring_view key, const wchar_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, std::wstring(key).c_str(), 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::wstring> out;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes < 64 * 1024) {
    // Stored registry strings may or may not end in a null, so the buffer gets one spare character
    // and trailing nulls are stripped afterwards. "86.0" stored with its null is 10 bytes: the
    // buffer holds 6 characters, the resize leaves 5 and the loop leaves 4.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) == ERROR_SUCCESS) {
      value.resize(bytes / sizeof(wchar_t));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      out = value;
    }
  }
  RegCloseKey(k);
  return out;
}

// With KF_FLAG_DONT_VERIFY the folder may not exist; the caller finds out when it tests for the
// library file. The returned buffer has to be freed whether or not the call succeeded, and
// CoTaskMemFree accepts null.
std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw) out = std::filesystem::path(raw);
  CoTaskMemFree(raw);
  return out;
}

std::filesystem::path client_in(const std::filesystem::path& folder, const wchar_t* arch = L"x64") {
  return folder / L"EBWebView" / arch / L"EmbeddedBrowserWebView.dll";
}

// The error_code overload does not throw for file system errors, so a path that cannot be examined
// counts as not being a file.
bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

bool newer(std::wstring_view a, std::wstring_view b) { return parse_runtime_version(a) > parse_runtime_version(b); }

// ICoreWebView2EnvironmentOptions, as the SDK's own options object answers it:
// strings that were not set are null.
struct OptionValues {
  std::wstring arguments, language, target_version;
  BOOL single_sign_on = FALSE;
};
// A COM caller reads the vtable pointer from the start of the object, so vtbl must stay the first
// member. The strings sit behind a pointer because std::wstring is not guaranteed to be standard
// layout, which the assertion below requires.
struct EnvironmentOptionsObject {
  const wv2::ICoreWebView2EnvironmentOptionsVtbl* vtbl;
  LONG refs;
  OptionValues* values;
};
static_assert(std::is_standard_layout_v<EnvironmentOptionsObject>);

EnvironmentOptionsObject* self(wv2::EnvironmentOptions* p) { return reinterpret_cast<EnvironmentOptionsObject*>(p); }

// The caller owns the copy and releases it with CoTaskMemFree. An empty string succeeds with a
// null pointer, which is how an unset option is reported. "es-AR" takes 12 bytes: five characters
// and the null, two bytes each.
HRESULT give_string(const std::wstring& s, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (s.empty()) return S_OK;
  const std::size_t bytes = (s.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, s.c_str(), bytes);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE options_query(wv2::EnvironmentOptions* p, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, wv2::kIID_ICoreWebView2EnvironmentOptions)) {
    // The pointer handed out carries its own reference, which the receiver gives back through
    // options_release.
    InterlockedIncrement(&self(p)->refs);
    *out = p;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE options_add_ref(wv2::EnvironmentOptions* p) {
  return static_cast<ULONG>(InterlockedIncrement(&self(p)->refs));
}
ULONG STDMETHODCALLTYPE options_release(wv2::EnvironmentOptions* p) {
  // The count is kept in a local because the object may be gone by the return. The values block is
  // reached through the object, so it is deleted first.
  const LONG left = InterlockedDecrement(&self(p)->refs);
  if (left == 0) {
    delete self(p)->values;
    delete self(p);
  }
  return static_cast<ULONG>(left);
}
HRESULT STDMETHODCALLTYPE get_arguments(wv2::EnvironmentOptions* p, LPWSTR* v) {
  return give_string(self(p)->values->arguments, v);
}
HRESULT STDMETHODCALLTYPE put_arguments(wv2::EnvironmentOptions* p, LPCWSTR v) {
  // Null clears the option: it is stored as an empty string, which get_arguments then reports as
  // null again. The other string setters follow the same rule.
  self(p)->values->arguments = v ? v : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_language(wv2::EnvironmentOptions* p, LPWSTR* v) {
  return give_string(self(p)->values->language, v);
}
HRESULT STDMETHODCALLTYPE put_language(wv2::EnvironmentOptions* p, LPCWSTR v) {
  self(p)->values->language = v ? v : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_target(wv2::EnvironmentOptions* p, LPWSTR* v) {
  return give_string(self(p)->values->target_version, v);
}
HRESULT STDMETHODCALLTYPE put_target(wv2::EnvironmentOptions* p, LPCWSTR v) {
  self(p)->values->target_version = v ? v : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_sso(wv2::EnvironmentOptions* p, BOOL* v) {
  if (!v) return E_POINTER;
  *v = self(p)->values->single_sign_on;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_sso(wv2::EnvironmentOptions* p, BOOL v) {
  self(p)->values->single_sign_on = v;
  return S_OK;
}

// Callers reach these functions by slot position, so the order has to match the interface's
// declaration: the three IUnknown functions first, then each getter followed by its setter.
constexpr wv2::ICoreWebView2EnvironmentOptionsVtbl kOptionsVtbl = {{&options_query, &options_add_ref, &options_release},
                                                                   &get_arguments,
                                                                   &put_arguments,
                                                                   &get_language,
                                                                   &put_language,
                                                                   &get_target,
                                                                   &put_target,
                                                                   &get_sso,
                                                                   &put_sso};

}  // namespace

std::optional<std::array<std::uint32_t, 4>> parse_runtime_version(std::wstring_view text) {
  std::array<std::uint32_t, 4> v{};
  std::size_t part = 0;
  bool digit_seen = false;
  std::uint64_t current = 0;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      current = current * 10 + static_cast<std::uint64_t>(c - L'0');
      // Checking after every digit keeps the running value within 32 bits before the next
      // multiplication, so the 64-bit accumulator cannot overflow.
      if (current > 0xffffffffULL) return std::nullopt;
      digit_seen = true;
    } else if (c == L'.' && digit_seen && part < 3) {
      v[part++] = static_cast<std::uint32_t>(current);
      current = 0;
      digit_seen = false;
    } else {
      return std::nullopt;
    }
  }
  if (!digit_seen || part != 3) return std::nullopt;
  v[3] = static_cast<std::uint32_t>(current);
  return v;
}

bool runtime_version_usable(std::wstring_view text) {
  const auto v = parse_runtime_version(text);
  return v && *v != std::array<std::uint32_t, 4>{} && *v >= kMinimumVersion;
}

RuntimeSearch find_installed_runtime() {
  struct Registration {
    HKEY root;
    REGSAM view;
    const char* name;
    const KNOWNFOLDERID* standard_base;
  };
  // The 32-bit view makes this 64-bit process read the machine-wide key under WOW6432Node. Each
  // entry also names the base folder to try when the registered location does not lead to the
  // library.
  const Registration registrations[] = {
      {HKEY_CURRENT_USER, 0, "HKCU", &FOLDERID_LocalAppData},
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM (WOW6432Node)", &FOLDERID_ProgramFilesX86},
  };
  RuntimeSearch search;
  bool only_32_bit = false, files_missing = false;
  std::vector<std::string> notes;
  for (const Registration& r : registrations) {
    const auto pv = registry_text(r.root, r.view, kRuntimeClientKey, L"pv");
    if (!pv || pv->empty()) continue;
    const auto version = parse_runtime_version(*pv);
    // This adds a note for the log but sets no flag, so if nothing else turns up the gap stays
    // none_installed.
    if (!version || *version == std::array<std::uint32_t, 4>{}) {
      notes.push_back(std::string(r.name) + " registra la versión " + narrow_lossy(*pv) + " (desinstalada o ilegible)");
      continue;
    }
    if (!runtime_version_usable(*pv)) {
      notes.push_back(std::string(r.name) + " registra la versión " + narrow_lossy(*pv) + ", anterior a 86.0.616.0");
      // With several outdated registrations, the newest is kept, since notice_for shows it to the
      // user.
      if (search.old_version.empty() || newer(*pv, search.old_version)) search.old_version = *pv;
      continue;
    }
    std::vector<std::filesystem::path> folders;
    if (const auto location = registry_text(r.root, r.view, kRuntimeClientKey, L"location")) {
      const std::filesystem::path l(*location);
      if (l.is_absolute()) {
        folders.push_back(l / *pv);
        folders.push_back(l);
      }
    }
    if (const auto base = known_folder(*r.standard_base))
      folders.push_back(*base / L"Microsoft" / L"EdgeWebView" / L"Application" / *pv);
    bool found = false, x86 = false;
    for (const auto& folder : folders) {
      if (!is_file(client_in(folder))) {
        // An x86 library only marks the registration; the remaining folders are still searched for
        // an x64 one.
        x86 = x86 || is_file(client_in(folder, L"x86"));
        continue;
      }
      // The comparison is strict, so when both registrations carry the same version the first one,
      // HKCU, is kept.
      if (!search.found || newer(*pv, search.found->version))
        search.found = RuntimeLocation{*pv, folder, client_in(folder)};
      // Set even when an earlier result was newer, because this registration's files are present
      // and deserve no note.
      found = true;
      break;
    }
    if (found) continue;
    std::string tried;
    for (const auto& folder : folders) tried += (tried.empty() ? "" : ", ") + narrow_lossy(client_in(folder).wstring());
    if (x86) {
      only_32_bit = true;
      notes.push_back(std::string(r.name) + " registra la versión " + narrow_lossy(*pv) +
                      " sólo de 32 bits (x86); este programa necesita la de 64 bits (" + tried + ")");
    } else {
      files_missing = true;
      notes.push_back(std::string(r.name) + " registra la versión " + narrow_lossy(*pv) +
                      " pero no está su biblioteca (" + tried + ")");
    }
  }
  if (search.found) return search;
  // When registrations fail for different reasons, this order decides which is reported: an
  // x86-only install in HKCU and an outdated one in HKLM give only_32_bit. The detail text still
  // lists both.
  search.gap = only_32_bit                   ? RuntimeGap::only_32_bit
               : !search.old_version.empty() ? RuntimeGap::too_old
               : files_missing               ? RuntimeGap::files_missing
                                             : RuntimeGap::none_installed;
  search.detail = "no hay un runtime de WebView2 que este programa pueda usar";
  for (const auto& n : notes) search.detail += "; " + n;
  return search;
}

// Meaningful only when search.found is empty, because a successful search leaves gap at its
// default, none_installed. old_version is read only for too_old, the case in which the search has
// filled it.
NoticeText notice_for(const RuntimeSearch& search) {
  constexpr wchar_t kMeanwhile[] =
      L" y después volvé a abrir esta ventana desde el ícono de MV Cuentra. Mientras tanto, MV Cuentra sigue contando.";
  switch (search.gap) {
    case RuntimeGap::only_32_bit:
      return {L"Falta la versión de 64 bits de un componente de Windows",
              std::wstring(L"Esta PC tiene el componente WebView2 de Microsoft sólo en su versión de 32 bits (x86), y "
                           L"MV Cuentra necesita la de 64 bits (x64). Instalá la versión x64 desde la página de "
                           L"descarga de Microsoft") +
                  kMeanwhile};
    case RuntimeGap::too_old:
      return {L"Hay que actualizar un componente de Windows",
              L"El componente WebView2 de Microsoft de esta PC es la versión " + search.old_version +
                  L", anterior a la que MV Cuentra necesita (86.0.616.0 o posterior). Actualizalo desde la página "
                  L"de descarga de Microsoft" +
                  kMeanwhile};
    case RuntimeGap::files_missing:
      return {L"Hay que reinstalar un componente de Windows",
              std::wstring(L"El componente WebView2 de Microsoft figura instalado en esta PC, pero le faltan "
                           L"archivos. Instalalo otra vez desde la página de descarga de Microsoft") +
                  kMeanwhile};
    case RuntimeGap::none_installed: break;
  }
  return {L"Falta un componente de Windows",
          std::wstring(L"Para mostrar esta ventana, Windows necesita el componente WebView2 de Microsoft. Instalalo "
                       L"desde la página de descarga de Microsoft") +
              kMeanwhile};
}

NoticeText failed_notice() {
  return {L"No se pudo abrir la ventana",
          L"El componente WebView2 de Microsoft no pudo iniciarse. Volvé a abrir esta ventana desde el ícono de "
          L"MV Cuentra; si vuelve a pasar, instalá el componente otra vez desde la página de descarga de Microsoft. "
          L"Mientras tanto, MV Cuentra sigue contando."};
}

std::string hresult_text(HRESULT hr) {
  // The text needs 11 characters: "0x", eight hex digits and the null.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(code) + " (" + platform::win::error_text(static_cast<DWORD>(hr)) + ")";
}

// done may run before this function returns, as it does when the library cannot be loaded, so
// callers must be ready for it beforehand.
void create_environment(const RuntimeLocation& runtime, const std::filesystem::path& user_data, EnvironmentDone done) {
  // Copies of finish share this one callback, so whichever reports first uses it up and later
  // calls do nothing.
  auto pending = std::make_shared<EnvironmentDone>(std::move(done));
  auto finish = [pending](Result<wv2::Ref<wv2::ICoreWebView2Environment>> r) {
    if (!*pending) return;
    // The callback is moved out and the shared slot cleared before it runs, so a nested call to
    // finish finds nothing left to call.
    EnvironmentDone f = std::move(*pending);
    *pending = nullptr;
    f(std::move(r));
  };
  const std::string dll = narrow_lossy(runtime.client.wstring());
  // A library that cannot load must not put up the system's own error box.
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  // Kept for the life of the process: the environment's objects live in it.
  HMODULE library = LoadLibraryExW(runtime.client.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // Read before the error mode is restored, since that call could overwrite the thread's last
  // error. The altered search path used for the load makes Windows look for the library's
  // dependencies in its own folder.
  const DWORD load_error = GetLastError();
  SetThreadErrorMode(old_mode, nullptr);
  if (!library) return finish(fail("no se pudo cargar " + dll + ": " + platform::win::error_text(load_error)));
  const auto entry = reinterpret_cast<wv2::CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(library, wv2::kCreateEnvironmentExport)));
  if (!entry) return finish(fail(dll + " no ofrece " + wv2::kCreateEnvironmentExport));

  // The count starts at 1 for this function's own reference, dropped after the entry point has
  // been called. From then on the object lives only as long as others hold references to it.
  auto* options = new EnvironmentOptionsObject{&kOptionsVtbl, 1, new OptionValues{}};
  // Its own menus and messages in the app's language; the runtime insists on a
  // target version, and the one installed is the one this process was given.
  options->values->language = L"es-AR";
  options->values->target_version = runtime.version;
  // The completion handler captures finish by value because it can run after this function has
  // returned. It returns S_OK even on failure, since the error has already gone to done.
  const HRESULT hr = wv2::with_handler<HRESULT, wv2::ICoreWebView2Environment*>(
      wv2::kIID_EnvironmentCompletedHandler,
      [finish](HRESULT code, wv2::ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(code) || !environment) {
          // A success code with no environment has no error of its own to show, so E_POINTER is
          // reported.
          finish(fail("WebView2 no pudo crear su entorno: " + hresult_text(FAILED(code) ? code : E_POINTER)));
          return S_OK;
        }
        auto own = wv2::query<wv2::ICoreWebView2Environment>(environment, wv2::kIID_ICoreWebView2Environment);
        if (!own) finish(fail("el entorno de WebView2 no responde como ICoreWebView2Environment"));
        else finish(std::move(own));
        return S_OK;
      },
      [&](wv2::Handler* handler) {
        return entry(true, wv2::kInstalledRuntime, user_data.c_str(), reinterpret_cast<IUnknown*>(options), handler);
      });
  options_release(reinterpret_cast<wv2::EnvironmentOptions*>(options));
  // Covers the entry point refusing the request outright. If the handler has already reported a
  // result, this call has no effect.
  if (FAILED(hr)) finish(fail("WebView2 no pudo crear su entorno: " + hresult_text(hr)));
}

}  // namespace mv::shell::win
