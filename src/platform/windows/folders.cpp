#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

std::optional<fs::path> app_data_folder(const std::string& app_id) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  if (FAILED(hr) || raw == nullptr) {
    if (raw) CoTaskMemFree(raw);
    return std::nullopt;
  }
  fs::path base(raw);
  CoTaskMemFree(raw);
  auto id = win::widen(app_id);
  if (!id) return std::nullopt;
  return base / *id;
}

std::optional<fs::path> executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::optional<fs::path> resource_folder() {
  auto exe = executable_path();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

fs::path bundled_python_relative() { return fs::path(L"python") / L"python.exe"; }
std::string bundled_tunnel_name() { return "cloudflared.exe"; }
namespace {

bool trusted_sid(PSID sid, PSID self) {
  if (sid == nullptr) return false;
  if (self != nullptr && EqualSid(sid, self)) return true;
  for (WELL_KNOWN_SID_TYPE kind : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    BYTE buf[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buf;
    if (CreateWellKnownSid(kind, nullptr, buf, &size) && EqualSid(sid, buf)) return true;
  }
  // TrustedInstaller, which owns the system's own folders.
  PSID parsed = nullptr;
  bool installer = false;
  if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &parsed)) {
    installer = EqualSid(sid, parsed);
    LocalFree(parsed);
  }
  return installer;
}

// True when only this user, the system and the administrators may change the
// file or folder: its owner is one of them and no entry of its access list
// lets anybody else write, add, delete or change the list.
bool closed_to_others(const fs::path& p, PSID self) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool closed = trusted_sid(owner, self) && dacl != nullptr;  // no list at all: everybody may do anything
  const ACCESS_MASK changes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                              FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; closed && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      closed = false;
      break;
    }
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials only take away
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;         // for what is created inside, not this
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & changes) != 0 && !trusted_sid(&allowed->SidStart, self)) closed = false;
  }
  LocalFree(sd);
  return closed;
}

}  // namespace

std::optional<fs::path> dev_venv_python() {
  // A fixed folder under C:\ that any local account may have made (or may
  // still write to, through the rights inherited from C:\): whoever could
  // put a python.exe there would run it as this user. Used only when every
  // step of the path, and the program, is closed to everybody else.
  const fs::path python(L"C:\\venvs\\mv-dash\\Scripts\\python.exe");
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  std::vector<BYTE> user(256);
  DWORD size = static_cast<DWORD>(user.size());
  bool have_user = GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!have_user) return std::nullopt;
  PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  for (fs::path step :
       {fs::path(L"C:\\venvs"), fs::path(L"C:\\venvs\\mv-dash"), fs::path(L"C:\\venvs\\mv-dash\\Scripts"), python})
    if (!closed_to_others(step, self)) return std::nullopt;
  return python;
}

}  // namespace mv::platform
