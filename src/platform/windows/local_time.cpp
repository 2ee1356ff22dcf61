#include <ctime>

#include <cstdio>

#include "platform/platform.hpp"

namespace mv::platform {

std::string local_rfc3339(std::int64_t unix_seconds) {
  __time64_t t = static_cast<__time64_t>(unix_seconds);
  std::tm local{};
  _localtime64_s(&local, &t);
  // The offset is how far the local wall clock is from UTC at that instant.
  std::tm as_utc = local;
  long off = static_cast<long>((_mkgmtime64(&as_utc) - t) / 60);
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, off / 60, off % 60);
  return buf;
}

}  // namespace mv::platform
