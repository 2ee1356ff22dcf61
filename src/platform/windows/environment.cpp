/*
 * Reads one variable as UTF-16, growing the buffer until the value fits, and returns it as UTF-8.
 */
#include <windows.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

std::optional<std::string> environment_text(const std::string& name) {
  auto wname = win::widen(name);
  if (!wname || wname->empty()) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    // An empty value also gives 0, so a stale not-found code would make it look unset.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win::narrow(value.data(), value.size());  // nothing for a lone surrogate
    }
    // Here n counts the terminator: 300 characters give 301, which fits next time unless the value
    // grew.
    value.resize(n);
  }
}

}  // namespace mv::platform
