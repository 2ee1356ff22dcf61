#pragma once
// The address a consumer opens for a camera: its own URL, or an RTSP address
// with the credentials embedded (percent-encoded).
#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "core/config/app_config.hpp"

namespace mv {

// "rtsp://" + [enc(user) ":" enc(pass) "@"] + ip ":" port + path. Only ASCII
// letters, digits and "-._~" are left unencoded in user and password.
std::string rtsp_address(const std::string& ip, std::uint16_t port, const std::string& path, const std::string& user,
                         const std::string& pass);

// The camera's url when present and not empty; otherwise its RTSP address with
// the password read from the secret store now (empty when missing or saved
// empty). A password the store cannot give now (locked keyring, no answer) is
// the store's reason instead, never an address with an empty password: a
// camera sent wrong credentials again and again may lock its account.
Result<std::string> stream_address(const Camera& camera);

}  // namespace mv
