#pragma once
#include <optional>
#include <string>

namespace mv {

// The text as a QR code (level M, automatic version and mode) in SVG markup:
// four-module quiet zone, dark "#0c1522" on "#ffffff", with the smallest whole
// module size that makes the image at least 176 px wide. Nothing when the text
// does not fit any QR version.
std::optional<std::string> qr_svg(const std::string& text);

}  // namespace mv
