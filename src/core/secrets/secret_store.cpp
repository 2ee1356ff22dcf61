#include "core/secrets/secret_store.hpp"

#include <array>
#include <optional>

#include "base/text_utf8.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"

namespace mv {

namespace {

constexpr std::size_t kMaxUserName = 513;       // CRED_MAX_USERNAME_LENGTH
constexpr std::size_t kMaxTargetName = 32767;   // CRED_MAX_GENERIC_TARGET_NAME_LENGTH
constexpr std::size_t kMaxComment = 256;        // CRED_MAX_STRING_LENGTH
constexpr std::size_t kMaxBlobBytes = 5 * 512;  // CRED_MAX_CREDENTIAL_BLOB_SIZE

const std::string kComment = std::string("MV Cuentra ") + kVersion;
const std::string kPrefix = "No se pudo guardar la clave: ";

}  // namespace

std::string read_secret(const std::string& user) {
  auto read = platform::credential_read(kSecretService, user);
  return read && *read ? **read : std::string();
}

Result<std::string> read_secret_now(const std::string& user) {
  auto read = platform::credential_read(kSecretService, user);
  if (!read) return fail(read.error());
  return read->value_or(std::string());
}

bool keyring_locked(const std::string& read_error) { return read_error == platform::kCredentialLocked; }

Status store_secret(const std::string& user, const std::string& value) {
  auto user_units = utf16_length(user);
  auto value_units = utf16_length(value);
  std::size_t target_units = user_units.value_or(0) + 1 + std::string(kSecretService).size();
  if (!user_units || *user_units > kMaxUserName)
    return fail(kPrefix + "el nombre de la entrada supera el límite del almacén de claves");
  if (target_units == 0 || target_units > kMaxTargetName)
    return fail(kPrefix + "el nombre de destino supera el límite del almacén de claves");
  if (utf16_length(kComment).value_or(kMaxComment + 1) > kMaxComment)
    return fail(kPrefix + "el comentario supera el límite del almacén de claves");
  if (!value_units) return fail(kPrefix + "la clave no es texto válido");
  if (*value_units * 2 > kMaxBlobBytes)
    return fail(kPrefix + "la clave supera los 2560 bytes que admite el almacén de claves");
  auto written = platform::credential_write(kSecretService, user, value, kComment);
  if (!written) return fail(kPrefix + written.error());
  return {};
}

void delete_secret(const std::string& user) { platform::credential_delete(kSecretService, user); }

std::string dashboard_secret() {
  auto existing = platform::credential_read(kSecretService, kDashboardSecretEntry);
  if (existing && *existing && !(*existing)->empty()) return **existing;
  std::array<unsigned char, 32> bytes{};
  // Without OS randomness there is no safe key to make; an empty answer makes the
  // caller try again on its next start instead of using a guessable key.
  if (!platform::random_bytes(bytes)) return std::string();
  static const char* hex = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret += hex[b >> 4];
    secret += hex[b & 15];
  }
  // Kept only when the entry is known to be missing. A key that is there but could
  // not be read now (a slow or locked store) is never replaced, as the panel's
  // sessions are signed with it: this run makes do with a key of its own.
  if (existing) (void)store_secret(kDashboardSecretEntry, secret);
  return secret;
}

}  // namespace mv
