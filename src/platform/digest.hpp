#pragma once
// Digests and encodings from the OS's own providers: OpenSSL on Linux, BCrypt and
// CryptoAPI on Windows, so no third-party crypto library is needed there.
#include <string>
#include <string_view>

namespace mv::platform {

// MD5 of the bytes as 32 lowercase hex digits (RTSP Digest answers and the
// tunnel's fingerprint need nothing stronger; neither protects a secret at rest).
std::string md5_hex(std::string_view data);
// Standard base64 with padding, no line breaks.
std::string base64_encode(std::string_view data);

}  // namespace mv::platform
