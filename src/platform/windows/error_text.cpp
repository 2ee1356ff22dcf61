// System codes are formatted as UTF-16 and converted, whatever the ANSI code page
// is; other categories (asio's end of file, the C runtime's errno texts) keep
// their own words, made valid UTF-8.
#include "platform/error_text.hpp"

#include <cerrno>

#include "base/text_utf8.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

std::string error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return win::error_text(static_cast<DWORD>(ec.value()));
  if (ec.category() == boost::system::generic_category() && ec.value() == ENOSPC) return kDiskFullText;
  return utf8_lossy(ec.message());
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::error_text(static_cast<DWORD>(ec.value()));
  if (ec.category() == std::generic_category() && ec.value() == ENOSPC) return kDiskFullText;
  return utf8_lossy(ec.message());
}

}  // namespace mv::platform
