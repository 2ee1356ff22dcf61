#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

Result<std::vector<AdapterAddress>> list_ipv4_addresses() {
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return std::vector<AdapterAddress>{};
  if (rc != NO_ERROR) return fail(win::error_text(rc));
  std::vector<AdapterAddress> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    std::string name = a->FriendlyName ? win::narrow_lossy(a->FriendlyName) : std::string();
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      AdapterAddress entry;
      entry.adapter = name;
      std::memcpy(entry.ipv4.data(), &sin->sin_addr, 4);
      out.push_back(std::move(entry));
    }
  }
  return out;
}

// Windows names its virtual switches in words the common list already covers.
std::vector<std::string> virtual_adapter_markers() { return {}; }

}  // namespace mv::platform
