// Linux texts come in the locale's encoding, UTF-8 on any current desktop; a
// stray byte from another one is replaced rather than passed on.
#include "platform/error_text.hpp"

#include <cerrno>

#include "base/text_utf8.hpp"

namespace mv::platform {

namespace {

// errno values live in both the system and the generic category here.
bool no_room(int value, bool errno_category) { return errno_category && (value == ENOSPC || value == EDQUOT); }

}  // namespace

std::string error_text(const boost::system::error_code& ec) {
  bool errno_category = ec.category() == boost::system::system_category() ||
                        ec.category() == boost::system::generic_category();
  if (no_room(ec.value(), errno_category)) return kDiskFullText;
  return utf8_lossy(ec.message());
}

std::string error_text(const std::error_code& ec) {
  bool errno_category = ec.category() == std::system_category() || ec.category() == std::generic_category();
  if (no_room(ec.value(), errno_category)) return kDiskFullText;
  return utf8_lossy(ec.message());
}

}  // namespace mv::platform
