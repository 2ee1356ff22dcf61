// Exercises the Windows platform layer for real: built with mingw-w64 and run
// under wine by run.sh. Prints "N passed, N failed".
#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <shellapi.h>

#include "platform/error_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

using namespace mv;

static int passed = 0, failed = 0;
static void check(bool ok, const char* what, const char* detail = "") {
  std::printf("%s %s %s\n", ok ? "ok  " : "FAIL", what, detail);
  (ok ? passed : failed)++;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "venv-abierto") {
    check(!platform::dev_venv_python().has_value(), "a development interpreter other accounts can change is not used");
    return failed == 0 ? 0 : 1;
  }
  auto data = platform::app_data_folder("com.mvdevs.morvask");
  check(data && data->filename() == "com.mvdevs.morvask", "data folder is the roaming folder joined with the app id");
  // The development interpreter at its fixed place under C:\ counts only while
  // no other account could have put it there or change it. Wine draws a file's
  // access list from its Unix mode: run.sh opens one step at a time to every
  // account (chmod o+w) and runs "platform_check venv-abierto" for each.
  {
    namespace fs = std::filesystem;
    const fs::path python = L"C:\\venvs\\mv-dash\\Scripts\\python.exe";
    fs::remove_all(L"C:\\venvs");
    check(!platform::dev_venv_python().has_value(), "no development interpreter: none");
    fs::create_directories(python.parent_path());
    if (std::FILE* f = _wfopen(python.c_str(), L"wb")) std::fclose(f);
    auto closed = platform::dev_venv_python();
    check(closed && *closed == python, "a development interpreter only this user can change is used");
    fs::remove_all(L"C:\\venvs");
  }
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

  // What Task Manager, Settings and an old copy elsewhere leave behind, each read
  // back, then switched on again from here.
  {
    const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const wchar_t* approved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    const wchar_t* name = L"com.mvdevs.morvask";
    const std::wstring mine = L"\"" + exe->wstring() + L"\" --minimized";
    struct Case {
      const char* what;
      std::wstring run_value;  // empty: no Run value
      int mark;                // first byte of the StartupApproved value; -1: none
      bool reads_on;
    } cases[] = {
        {"entry of this program, no mark: on", mine, -1, true},
        {"entry of this program marked enabled (0x02): on", mine, 0x02, true},
        {"entry of this program marked enabled (0x06): on", mine, 0x06, true},
        {"switched off in Task Manager (0x03): off", mine, 0x03, false},
        {"switched off in Settings (0x07): off", mine, 0x07, false},
        {"entry of a copy in another folder: off", L"\"C:\\Otra carpeta\\mv-cuentra.exe\" --minimized", -1, false},
        {"unquoted entry of this program: on", exe->wstring() + L" --minimized", -1,
         exe->wstring().find(L' ') == std::wstring::npos},
        {"only a mark, no entry: off", L"", 0x02, false},
    };
    for (const Case& c : cases) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, run, name);
      RegDeleteKeyValueW(HKEY_CURRENT_USER, approved, name);
      if (!c.run_value.empty())
        RegSetKeyValueW(HKEY_CURRENT_USER, run, name, REG_SZ, c.run_value.c_str(),
                        static_cast<DWORD>((c.run_value.size() + 1) * sizeof(wchar_t)));
      if (c.mark >= 0) {
        BYTE mark[12] = {static_cast<BYTE>(c.mark), 0, 0, 0, 0x17, 0x79, 0xBD, 0x01, 0x17, 0xD9, 0xD1, 0x01};
        RegSetKeyValueW(HKEY_CURRENT_USER, approved, name, REG_BINARY, mark, sizeof mark);
      }
      auto read = platform::autostart_exists("com.mvdevs.morvask");
      check(read && *read == c.reads_on, c.what);
      // Switching on from here makes it start this program, whatever was there.
      check(platform::autostart_enable("com.mvdevs.morvask", "MV Cuentra", *exe).ok(), "switched on again");
      auto again = platform::autostart_exists("com.mvdevs.morvask");
      DWORD size2 = sizeof value;
      bool now = RegGetValueW(HKEY_CURRENT_USER, run, name, RRF_RT_REG_SZ, nullptr, value, &size2) == ERROR_SUCCESS;
      BYTE left[16];
      DWORD left_size = sizeof left;
      LSTATUS mark_rc = RegGetValueW(HKEY_CURRENT_USER, approved, name, RRF_RT_REG_BINARY, nullptr, left, &left_size);
      check(again && *again && now && std::wstring(value) == mine &&
                (mark_rc == ERROR_FILE_NOT_FOUND || (left[0] & 1) == 0),
            "  ...and reads on, with this program's entry and no off mark");
    }
    check(platform::autostart_disable("com.mvdevs.morvask").ok(), "autostart off at the end");
    auto end = platform::autostart_exists("com.mvdevs.morvask");
    check(end && !*end, "autostart reads back off at the end");
  }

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

  // A config.json that an antivirus or the indexer holds for a moment is still replaced.
  {
    auto held = std::filesystem::temp_directory_path() / "mv-win-held";
    std::filesystem::create_directories(held);
    check(platform::write_file_durably(held / "config.json", "viejo").ok(), "the old config.json is written");
    check(platform::write_file_durably(held / "config.json.tmp", "nuevo").ok(), "the new config.json.tmp is written");
    HANDLE scan = CreateFileW((held / "config.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    check(scan != INVALID_HANDLE_VALUE, "the scanner holds the file");
    std::thread scanner([scan] {
      Sleep(400);
      CloseHandle(scan);
    });
    auto replaced = platform::replace_file(held / "config.json.tmp", held / "config.json");
    scanner.join();
    check(replaced.ok(), "replaced once the scanner lets go", replaced ? "" : replaced.error().c_str());
    std::filesystem::remove_all(held);
  }

  // The C runtime's errno words (the standard library's file errors) read as Spanish.
  for (auto [code, text] : {std::pair{std::errc::permission_denied, "Acceso denegado."},
                            std::pair{std::errc::no_such_file_or_directory, "No se encontró el archivo o la carpeta."},
                            std::pair{std::errc::directory_not_empty, "La carpeta no está vacía."}}) {
    check(platform::error_text(std::make_error_code(code)) == text, text);
  }
  check(platform::error_text(std::make_error_code(std::errc::no_space_on_device)) == platform::kDiskFullText,
        "errno's full disk is the user's sentence");

  // rundll32 passes its tail as it is: an address with no quote characters in it.
  check(platform::link_for_rundll32(L"https://x.com/a b?q=\"1\"&r=ñ") == L"https://x.com/a%20b?q=%221%22&r=ñ",
        "links reach rundll32 without quotes, spaces encoded");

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
