// A ProbeMatch datagram from anything on the LAN: the tag scanner, the address
// host and the scope decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cameras/onvif_text.hpp"
#include "base/text_utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text = mv::utf8_lossy(raw);
  std::vector<mv::OnvifDevice> devices;
  mv::record_answer(devices, text, "192.0.2.1");
  (void)mv::tag_text(raw, "Scopes");
  (void)mv::hint_from_scopes(raw);  // raw bytes: percent groups and bad UTF-8
  (void)mv::host_of_address(raw);
  for (const auto& d : devices)
    if (d.ip.empty() || d.xaddrs.empty()) __builtin_trap();
  return 0;
}
