#pragma once
// Fixed identity of the build.

namespace mv {

inline constexpr const char* kAppId = "com.mvdevs.morvask";
inline constexpr const char* kProductName = "MV Cuentra";
inline constexpr const char* kVersion = MV_VERSION;
inline constexpr const char* kMinimizedArg = "--minimized";

}  // namespace mv
