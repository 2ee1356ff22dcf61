#pragma once
// The system's words for an error, as UTF-8 on every OS. Windows formats its texts
// in the ANSI code page unless asked for UTF-16, and a Spanish "conexión" in
// code page 1252 is not valid UTF-8: every system text shown to the user passes
// through here.
#include <string>
#include <system_error>

#include <boost/system/error_code.hpp>

namespace mv::platform {

// A write that failed for lack of room says so in the user's words, with what to
// do, instead of the system's English "No space left on device". The panel suite
// prints the same sentence (hub/morvask_hub/_common.py, dashboard/app/errors.py).
inline constexpr const char* kDiskFullText = "El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo.";

std::string error_text(const boost::system::error_code& ec);
std::string error_text(const std::error_code& ec);

}  // namespace mv::platform
