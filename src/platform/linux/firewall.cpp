// The panel's port on Linux is the user's own firewall's business: the phone
// screen tells which port to open instead.
#include "platform/platform.hpp"

namespace mv::platform {

Result<std::optional<FirewallPicture>> firewall_picture(const std::filesystem::path&) {
  return std::optional<FirewallPicture>{};
}

}  // namespace mv::platform
