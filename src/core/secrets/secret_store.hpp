#pragma once
// Secrets live in the OS credential store under the service "Morvask", keyed by
// a user name: "app:" + entry name, or a camera id for its password.
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mv {

inline constexpr const char* kSecretService = "Morvask";
inline constexpr const char* kTunnelTokenEntry = "app:tunnel-token";
inline constexpr const char* kDashboardSecretEntry = "app:dashboard-secret";
inline constexpr const char* kDeviceTokenEntry = "app:device-token";

// Empty text when the entry is missing, unreadable or not valid text.
std::string read_secret(const std::string& user);
// The entry's text (empty when it is missing, empty or not valid text), or why
// it could not be read now: its keyring is locked, or the store did not answer.
// Where an empty value would do harm (a camera password sent to the camera),
// that failure must not be taken for an empty value.
Result<std::string> read_secret_now(const std::string& user);
// The failure of `read_secret_now` says the keyring holding the entry is locked
// (the user can unlock it), not that the store could not be asked.
bool keyring_locked(const std::string& read_error);
// Refuses values beyond the credential store's limits before writing anything.
// Errors read "No se pudo guardar la clave: " + the store's description.
Status store_secret(const std::string& user, const std::string& value);
// Missing entries and failures are ignored.
void delete_secret(const std::string& user);
// Get-or-create the panel's secret key: 64 lowercase hexadecimal characters.
std::string dashboard_secret();

}  // namespace mv
