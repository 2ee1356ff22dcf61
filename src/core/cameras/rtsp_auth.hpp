#pragma once
// Authorization header values for the one authenticated retry after a 401:
// Basic, or MD5 Digest as in RFC 2617.
#include <string>
#include <string_view>

#include "core/cameras/rtsp_text.hpp"

namespace mv {

inline constexpr std::string_view kDigestNc = "00000001";
// A fixed client nonce: every request is a fresh exchange answered once, so a
// per-request value buys nothing, and a constant keeps captures comparable.
inline constexpr std::string_view kDigestCnonce = "4d7663a1f0";

std::string md5_hex(std::string_view data);
std::string base64(std::string_view data);

// `address` is the full request address, exactly as in the request line.
std::string authorization_value(const Challenge& challenge, std::string_view user, std::string_view pass,
                                std::string_view method, std::string_view address);

}  // namespace mv
