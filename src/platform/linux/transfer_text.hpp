#pragma once
// What a failed libcurl transfer means for the person at the PC: plain
// Spanish that says what to do. libcurl's own words ("transfer closed with
// … bytes remaining", "Protocol \"http\" not supported …") go to the log.
#include <string>

namespace mv::platform {

// The text for one of libcurl's CURLcode values.
std::string transfer_failure_text(int curl_code);

}  // namespace mv::platform
