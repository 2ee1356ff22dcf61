#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

namespace mv::platform {

Result<std::vector<AdapterAddress>> list_ipv4_addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fail(std::strerror(errno));
  std::vector<AdapterAddress> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    AdapterAddress a;
    a.adapter = it->ifa_name ? it->ifa_name : "";
    std::memcpy(a.ipv4.data(), &sin->sin_addr.s_addr, 4);
    out.push_back(std::move(a));
  }
  freeifaddrs(list);
  return out;
}

}  // namespace mv::platform

namespace mv::platform {

// Container and VM bridges: docker0, br-1a2b…, virbr0, and veth peers.
std::vector<std::string> virtual_adapter_markers() { return {"docker", "br-", "virbr", "veth"}; }

}  // namespace mv::platform
