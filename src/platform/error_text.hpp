#pragma once
// The system's words for an error, as UTF-8 on every OS. Windows formats its texts
// in the ANSI code page unless asked for UTF-16, and a Spanish "conexión" in
// code page 1252 is not valid UTF-8: every system text shown to the user passes
// through here.
#include <string>
#include <system_error>

#include <boost/system/error_code.hpp>

namespace mv::platform {

std::string error_text(const boost::system::error_code& ec);
std::string error_text(const std::error_code& ec);

}  // namespace mv::platform
