// Linux programs carry no embedded code signature: releases there are checked
// by their minisign signature alone.
#include "platform/platform.hpp"

namespace mv::platform {

Result<std::optional<std::string>> code_signer(const std::filesystem::path&) { return std::optional<std::string>{}; }

}  // namespace mv::platform
