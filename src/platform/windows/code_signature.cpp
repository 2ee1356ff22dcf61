// Who signed a program file. WinVerifyTrust checks that the Authenticode
// signature belongs to the file's contents (no network: revocation is not
// fetched); its verdict on the certificate's chain is left aside, since a
// release is compared with the certificate of the running program itself,
// which may be a test certificate or one whose chain this PC cannot build
// offline. The signer's certificate comes from the signature's own store.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace {

// The contents match the signature, whatever is thought of the certificate.
bool only_the_chain_is_doubted(LONG rc) {
  switch (static_cast<HRESULT>(rc)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_EXPIRED:
    case CERT_E_REVOCATION_FAILURE:
    case CRYPT_E_REVOCATION_OFFLINE:
    case CRYPT_E_NO_REVOCATION_CHECK: return true;
    default: return false;
  }
}

LONG verify_file(const std::wstring& file) {
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG rc = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return rc;
}

std::string hex(const BYTE* p, DWORD n) {
  std::string out;
  for (DWORD i = 0; i < n; ++i) {
    out += "0123456789abcdef"[p[i] >> 4];
    out += "0123456789abcdef"[p[i] & 15];
  }
  return out;
}

Result<std::string> sha256_hex(const BYTE* data, DWORD size) {
  BYTE digest[32];
  DWORD n = sizeof digest;
  if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, data, size, digest, &n))
    return fail(win::error_text(GetLastError()));
  return hex(digest, n);
}

// The signer's certificate, from the signature embedded in the file.
Result<std::optional<std::string>> signer_thumbprint(const std::wstring& file) {
  DWORD encoding = 0, content = 0, format = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG msg = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &msg, nullptr)) {
    const DWORD e = GetLastError();
    if (static_cast<HRESULT>(e) == CRYPT_E_NO_MATCH) return std::optional<std::string>{};
    return fail(win::error_text(e));
  }
  Result<std::optional<std::string>> out = fail("la firma no dice quién la hizo");
  DWORD size = 0;
  if (CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    std::vector<BYTE> buffer(size);
    if (CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
      const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
      CERT_INFO wanted{};
      wanted.Issuer = signer->Issuer;
      wanted.SerialNumber = signer->SerialNumber;
      PCCERT_CONTEXT cert = CertFindCertificateInStore(store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
      if (cert != nullptr) {
        auto print = sha256_hex(cert->pbCertEncoded, cert->cbCertEncoded);
        out = print ? Result<std::optional<std::string>>(std::optional<std::string>(*print))
                    : Result<std::optional<std::string>>(Error{print.error()});
        CertFreeCertificateContext(cert);
      }
    }
  }
  CryptMsgClose(msg);
  CertCloseStore(store, 0);
  return out;
}

}  // namespace

Result<std::optional<std::string>> code_signer(const std::filesystem::path& file) {
  const std::wstring name = file.wstring();
  const LONG verdict = verify_file(name);
  if (verdict == TRUST_E_NOSIGNATURE || verdict == TRUST_E_SUBJECT_FORM_UNKNOWN ||
      verdict == TRUST_E_PROVIDER_UNKNOWN) {
    // Either no signature at all, or one this check cannot read: the store's
    // own query tells which.
    auto print = signer_thumbprint(name);
    if (!print) return Error{print.error()};
    if (*print) return fail("la firma de código no se pudo comprobar");
    return std::optional<std::string>{};
  }
  if (verdict != ERROR_SUCCESS && !only_the_chain_is_doubted(verdict)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(verdict));
    return fail(std::string("la firma de código no corresponde al archivo (código ") + code + ")");
  }
  return signer_thumbprint(name);
}

}  // namespace mv::platform
