#pragma once
#include <optional>
#include <string>

#include "core/util/locked.hpp"

namespace mv {

// The text as a QR code (level M, automatic version and mode) in SVG markup:
// four-module quiet zone, dark "#0c1522" on "#ffffff", with the smallest whole
// module size that makes the image at least 176 px wide. Nothing when the text
// does not fit any QR version.
std::optional<std::string> qr_svg(const std::string& text);

// The last text rendered and its code. A text always gives the same code, so a
// caller that draws the same address over and over (the overview, every 3 s)
// keeps one of these and renders only when the text changes.
struct QrMemo {
  std::string text;
  std::optional<std::string> svg;
  bool filled = false;
};
// qr_svg(text), through the memo. The lock is held only to copy, never while
// rendering.
std::optional<std::string> qr_svg(Locked<QrMemo>& memo, const std::string& text);

}  // namespace mv
