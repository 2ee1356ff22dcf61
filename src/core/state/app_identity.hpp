#pragma once
// Fixed identity of the build.

namespace mv {

inline constexpr const char* kAppId = "com.mvdevs.morvask";
inline constexpr const char* kProductName = "MV Cuentra";
// The build's version, set when configuring (-DMV_APP_VERSION).
extern const char* const kVersion;
inline constexpr const char* kMinimizedArg = "--minimized";

}  // namespace mv
