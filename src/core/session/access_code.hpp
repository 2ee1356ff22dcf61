#pragma once
// The access code the installer hands to the store: a fixed prefix and a
// base64url JSON object {"u": public address, "t": tunnel token}.
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mv {

#ifndef MV_ACCESS_CODE_PREFIX
#define MV_ACCESS_CODE_PREFIX "MV1."
#endif
inline constexpr const char* kAccessCodePrefix = MV_ACCESS_CODE_PREFIX;

struct AccessCode {
  std::string public_url;  // without trailing "/"
  std::string tunnel_token;
};

std::string access_code_error();
Result<AccessCode> parse_access_code(const std::string& text);

// Strict RFC 4648 §5 decoding without padding; nothing for any other byte or a
// non-canonical tail.
std::optional<std::string> decode_base64url(const std::string& text);

std::string trim(const std::string& s);

}  // namespace mv
