// Linux texts come in the locale's encoding, UTF-8 on any current desktop; a
// stray byte from another one is replaced rather than passed on.
#include "platform/error_text.hpp"

#include "base/text_utf8.hpp"

namespace mv::platform {

std::string error_text(const boost::system::error_code& ec) { return utf8_lossy(ec.message()); }
std::string error_text(const std::error_code& ec) { return utf8_lossy(ec.message()); }

}  // namespace mv::platform
