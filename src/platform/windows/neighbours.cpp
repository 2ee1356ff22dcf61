/*
 * Reads the system's IPv4 neighbour table into address and hardware pairs, and separately builds a
 * one-line text naming the Windows build and processor. The two functions share no state and can
 * be called in any order.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

Result<std::vector<Neighbour>> neighbour_table() {
  MIB_IPNET_TABLE2* table = nullptr;
  DWORD rc = GetIpNetTable2(AF_INET, &table);
  // No entries is a normal answer, an empty list and not an error.
  if (rc == ERROR_NOT_FOUND) return std::vector<Neighbour>{};
  if (rc != NO_ERROR) return fail(win::error_text(rc));
  std::vector<Neighbour> out;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET) continue;
    // These states have no currently confirmed hardware address.
    if (row.State == NlnsUnreachable || row.State == NlnsIncomplete) continue;
    if (row.PhysicalAddressLength == 0) continue;
    bool zero = true;
    std::string hw;
    for (ULONG b = 0; b < row.PhysicalAddressLength; ++b) {
      // Room for a colon, two hex digits and the null; bytes 0a 1b give "0a:1b".
      char part[4];
      std::snprintf(part, sizeof part, b == 0 ? "%02x" : ":%02x", row.PhysicalAddress[b]);
      hw += part;
      zero = zero && row.PhysicalAddress[b] == 0;
    }
    if (zero) continue;
    Neighbour n;
    std::memcpy(n.ipv4.data(), &row.Address.Ipv4.sin_addr, 4);
    n.hardware = std::move(hw);
    out.push_back(std::move(n));
  }
  FreeMibTable(table);
  return out;
}

std::string system_description() {
  // GetVersionEx answers what the manifest claims to support; the kernel's own
  // call answers the real build.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  std::string text = "Windows";
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW v{};
    // The call needs the structure's size set beforehand. If it is missing or fails, the text
    // stays plain "Windows".
    v.dwOSVersionInfoSize = sizeof v;
    if (get && get(&v) == 0)
      text += " " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + " (compilación " +
              std::to_string(v.dwBuildNumber) + ")";
  }
  SYSTEM_INFO si{};
  // Unlike GetSystemInfo, this gives a 32-bit process on x64 Windows the answer x64.
  GetNativeSystemInfo(&si);
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: text += " · x64"; break;
    case PROCESSOR_ARCHITECTURE_ARM64: text += " · ARM64"; break;
    case PROCESSOR_ARCHITECTURE_INTEL: text += " · x86"; break;
    default: break;
  }
  return text;
}

}  // namespace mv::platform
