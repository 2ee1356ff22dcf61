#include "core/cameras/stream_address.hpp"

#include "base/percent_encoding.hpp"
#include "core/secrets/secret_store.hpp"

namespace mv {

std::string rtsp_address(const std::string& ip, std::uint16_t port, const std::string& path, const std::string& user,
                         const std::string& pass) {
  std::string credentials = user.empty() ? std::string() : percent_encoded(user) + ":" + percent_encoded(pass) + "@";
  return "rtsp://" + credentials + ip + ":" + std::to_string(port) + path;
}

Result<std::string> stream_address(const Camera& camera) {
  if (camera.url && !camera.url->empty()) return *camera.url;
  // Without a user the address carries no credentials, so there is nothing to read.
  if (camera.user.empty()) return rtsp_address(camera.ip, camera.port, camera.path, camera.user, std::string());
  auto pass = read_secret_now(camera.id);
  if (!pass) return fail(pass.error());
  return rtsp_address(camera.ip, camera.port, camera.path, camera.user, *pass);
}

}  // namespace mv
