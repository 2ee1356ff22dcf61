#pragma once
// A camera's id: its display name folded into a short ASCII slug, unique among
// the cameras registered. The id names the camera everywhere: its password
// entry, its counting agent ("cam:" + id) and its folder of counts.
#include <string>
#include <string_view>
#include <vector>

namespace mv {

inline constexpr std::size_t kCameraIdMax = 40;
inline constexpr const char* kCameraIdEmpty = "camara";

// Lowercase; the Spanish accented vowels and "ñ" lose their marks; ASCII letters
// and digits stay; anything else separates with one "-". At most 40 characters,
// "camara" when nothing is left, then "-2", "-3"… until the id is free.
std::string make_camera_id(std::string_view name, const std::vector<std::string>& ids_in_use);

}  // namespace mv
