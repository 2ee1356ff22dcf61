// Generic credentials in the Credential Manager. The record layout is what
// earlier versions wrote and later ones read: TargetName "<user>.<service>",
// UserName "<user>", the secret as UTF-16LE without terminator, enterprise persistence.
#include <windows.h>
#include <wincred.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

static std::optional<std::wstring> target_name(const std::string& service, const std::string& user) {
  return win::widen(user + "." + service);
}

Result<std::optional<std::string>> credential_read(const std::string& service, const std::string& user) {
  auto target = target_name(service, user);
  if (!target) return std::optional<std::string>();
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
    return fail(win::error_text(code));
  }
  std::optional<std::string> out;
  DWORD size = cred->CredentialBlobSize;
  if (size % 2 == 0) {
    if (size == 0) out = std::string();
    else out = win::narrow(reinterpret_cast<const wchar_t*>(cred->CredentialBlob), size / 2);
  }
  CredFree(cred);
  return out;
}

Status credential_write(const std::string& service, const std::string& user, const std::string& secret,
                        const std::string& comment) {
  auto target = target_name(service, user);
  auto wuser = win::widen(user);
  auto wsecret = win::widen(secret);
  auto wcomment = win::widen(comment);
  if (!target || !wuser || !wsecret || !wcomment) return fail("texto inválido");
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target->data();
  cred.UserName = wuser->data();
  cred.Comment = wcomment->data();
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(wsecret->data());
  cred.CredentialBlobSize = static_cast<DWORD>(wsecret->size() * sizeof(wchar_t));
  cred.Persist = CRED_PERSIST_ENTERPRISE;
  if (!CredWriteW(&cred, 0)) return fail(win::error_text(GetLastError()));
  return {};
}

void credential_delete(const std::string& service, const std::string& user) {
  auto target = target_name(service, user);
  if (target) CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace mv::platform
