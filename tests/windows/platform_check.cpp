// Exercises the Windows platform layer for real: built with mingw-w64 and run
// under wine by run.sh. Prints "N passed, N failed".
#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <string>

#include <shellapi.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

using namespace mv;

static int passed = 0, failed = 0;
static void check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  (ok ? passed : failed)++;
}

int main() {
  auto data = platform::app_data_folder("com.mvdevs.morvask");
  check(data && data->filename() == "com.mvdevs.morvask", "data folder is the roaming folder joined with the app id");
  check(platform::dev_venv_python()->string() == "C:\\venvs\\mv-dash\\Scripts\\python.exe", "development venv path");
  check(platform::bundled_python_relative() == std::filesystem::path("python/python.exe").make_preferred(),
        "bundled interpreter");

  // Credential Manager: round trip with non-ASCII text, other services unseen.
  check(platform::credential_write("Morvask", "app:prueba", "clave-ñandú-😀", "MV Cuentra test").ok(), "write");
  check(platform::credential_read("Morvask", "app:prueba").value() == std::optional<std::string>("clave-ñandú-😀"),
        "read back");
  check(!platform::credential_read("Otro", "app:prueba").value().has_value(), "another service is not seen");
  PCREDENTIALW raw = nullptr;
  bool layout = CredReadW(L"app:prueba.Morvask", CRED_TYPE_GENERIC, 0, &raw);
  check(layout && std::wstring(raw->UserName) == L"app:prueba" && raw->Persist == CRED_PERSIST_ENTERPRISE &&
            raw->CredentialBlobSize == 2 * 14,
        "record layout: target, user name, persistence, UTF-16 blob size");
  if (raw) CredFree(raw);
  platform::credential_delete("Morvask", "app:prueba");
  check(!platform::credential_read("Morvask", "app:prueba").value().has_value(), "deleted");

  // A blob of odd length written by another program reads as nothing.
  CREDENTIALW odd{};
  odd.Type = CRED_TYPE_GENERIC;
  wchar_t target[] = L"rota.Morvask";
  wchar_t user[] = L"rota";
  BYTE blob[3] = {'a', 0, 'b'};
  odd.TargetName = target;
  odd.UserName = user;
  odd.CredentialBlob = blob;
  odd.CredentialBlobSize = 3;
  odd.Persist = CRED_PERSIST_ENTERPRISE;
  CredWriteW(&odd, 0);
  check(!platform::credential_read("Morvask", "rota").value().has_value(), "odd-length blob reads as nothing");
  platform::credential_delete("Morvask", "rota");

  // Start at logon: Run value with the quoted program and --minimized.
  auto exe = platform::executable_path();
  check(exe.has_value(), "executable path");
  check(platform::autostart_enable("com.mvdevs.morvask", "MV Cuentra", *exe).ok(), "autostart on");
  auto on = platform::autostart_exists("com.mvdevs.morvask");
  check(on && *on, "autostart reads back on");
  wchar_t value[1024];
  DWORD size = sizeof value;
  bool got = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                          L"com.mvdevs.morvask", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS;
  check(got && std::wstring(value) == L"\"" + exe->wstring() + L"\" --minimized", "Run value carries --minimized");
  check(platform::autostart_disable("com.mvdevs.morvask").ok(), "autostart off");
  auto off = platform::autostart_exists("com.mvdevs.morvask");
  check(off && !*off, "autostart reads back off");

  // A full disk reads as the user's sentence; other codes keep the system's words.
  check(platform::win::error_text(ERROR_DISK_FULL) == platform::kDiskFullText &&
            platform::win::error_text(ERROR_HANDLE_DISK_FULL) == platform::kDiskFullText,
        "a full disk is said in Spanish, with what to do");
  check(platform::win::error_text(ERROR_ACCESS_DENIED) != platform::kDiskFullText, "other errors keep their text");

  unsigned char bytes[32] = {};
  check(platform::random_bytes(bytes).ok(), "random bytes");
  bool nonzero = false;
  for (unsigned char b : bytes) nonzero |= b != 0;
  check(nonzero, "random bytes are not all zero");

  check(platform::list_ipv4_addresses().ok(), "adapter listing");

  auto dir = std::filesystem::temp_directory_path() / "mv-win-check";
  std::filesystem::create_directories(dir);
  check(platform::write_file_durably(dir / "a.tmp", "nuevo").ok(), "durable write");
  check(platform::write_file_durably(dir / "config.json", "viejo").ok(), "durable write of the target");
  check(platform::replace_file(dir / "a.tmp", dir / "config.json").ok(), "replace over an existing file");
  std::FILE* f = _wfopen((dir / "config.json").c_str(), L"rb");
  char buf[16] = {};
  std::size_t n = f ? std::fread(buf, 1, sizeof buf, f) : 0;
  if (f) std::fclose(f);
  check(std::string(buf, n) == "nuevo", "replaced content");
  std::filesystem::remove_all(dir);

  // Browser arguments survive the command line unchanged.
  for (std::wstring arg : {std::wstring(L"https://x.com/a b?q=\"1\"&r=\\"), std::wstring(L"C:\\dir with space\\"),
                           std::wstring(L"plain"), std::wstring(L"")}) {
    std::wstring line = L"prog " + platform::quote_windows_argument(arg);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    check(argv && argc == 2 && std::wstring(argv[1]) == arg, "argument quoting round trip");
    if (argv) LocalFree(argv);
  }

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
