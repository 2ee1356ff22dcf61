// Credential store on the Secret Service (gnome-keyring, KWallet) through libsecret.
// Entries carry the attributes service and username, so an entry of another
// service name is never matched.
#include <libsecret/secret.h>

#include "platform/platform.hpp"

namespace mv::platform {

static const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.mvdevs.morvask.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

std::optional<std::string> credential_read(const std::string& service, const std::string& user) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", service.c_str(),
                                              "username", user.c_str(), nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  if (secret == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (g_utf8_validate(secret, -1, nullptr)) out = std::string(secret);
  secret_password_free(secret);
  return out;
}

Status credential_write(const std::string& service, const std::string& user, const std::string& secret,
                        const std::string& comment) {
  GError* error = nullptr;
  std::string label = comment + " (" + user + ")";
  gboolean ok = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           secret.c_str(), nullptr, &error, "service", service.c_str(),
                                           "username", user.c_str(), nullptr);
  if (error != nullptr) {
    std::string message = error->message ? error->message : "error desconocido";
    g_error_free(error);
    return fail(message);
  }
  if (!ok) return fail("el almacén de claves rechazó la escritura");
  return {};
}

void credential_delete(const std::string& service, const std::string& user) {
  GError* error = nullptr;
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service.c_str(), "username",
                             user.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
}

}  // namespace mv::platform
