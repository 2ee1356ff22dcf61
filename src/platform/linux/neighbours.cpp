/*
 * Reads the kernel's IPv4 neighbour table and builds a one-line description of the system. A row
 * that cannot be used is skipped without failing the whole table; only a table that cannot be
 * opened is an error. The description has no error path: each source it cannot read is left out,
 * down to plain "Linux".
 */
#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.hpp"

namespace mv::platform {

namespace {

// A complete entry (ATF_COM) has a usable hardware address.
constexpr unsigned kArpComplete = 0x2;

bool parse_ipv4(const std::string& text, std::array<std::uint8_t, 4>& out) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
         static_cast<std::uint8_t>(d)};
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Result<std::vector<Neighbour>> neighbour_table() {
  // Network namespaces are per thread: the thread's own view first, so a
  // caller that joined one reads that network's table.
  std::ifstream in("/proc/thread-self/net/arp");
  if (!in) in.open("/proc/net/arp");
  if (!in) return fail(std::strerror(errno));
  std::string line;
  std::getline(in, line);  // the column titles
  std::vector<Neighbour> out;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, type, flags, hw;
    if (!(fields >> ip >> type >> flags >> hw)) continue;
    Neighbour n;
    if (!parse_ipv4(ip, n.ipv4)) continue;
    // Base 16 accepts the 0x prefix. A flags value of 0x6 passes, since 0x6 & 0x2 is 2; 0x0 is
    // dropped.
    unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if ((f & kArpComplete) == 0 || hw == "00:00:00:00:00:00") continue;
    n.hardware = lower(hw);
    out.push_back(std::move(n));
  }
  return out;
}

std::string system_description() {
  std::string name = "Linux";
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = line.substr(12);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (!v.empty()) name = v;
    break;
  }
  utsname u{};
  if (uname(&u) == 0) name += std::string(" · ") + u.sysname + " " + u.release + " · " + u.machine;
  return name;
}

}  // namespace mv::platform
