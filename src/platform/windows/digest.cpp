// Windows' own providers: BCrypt for MD5, CryptBinaryToString for base64, so the
// Windows build needs no third-party crypto library.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include "platform/digest.hpp"

namespace mv::platform {

std::string md5_hex(std::string_view data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0))) return {};
  unsigned char digest[16];
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                          static_cast<ULONG>(data.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  if (data.empty()) return {};
  const auto* bytes = reinterpret_cast<const BYTE*>(data.data());
  DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD n = 0;
  if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(data.size()), flags, nullptr, &n)) return {};
  std::string out(n, '\0');
  if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(data.size()), flags, out.data(), &n)) return {};
  out.resize(n);  // without the terminating null
  return out;
}

}  // namespace mv::platform
