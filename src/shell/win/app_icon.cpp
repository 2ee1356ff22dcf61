/*
 * Rasterises a square icon in memory and turns it into an HICON. Each pixel is sampled on a 4x4
 * grid against a rounded tile and three bars: the share of samples inside the tile becomes alpha,
 * and the share of those also on a bar picks the colour. The pixels are then copied into a 32-bit
 * DIB section, which is paired with a mask to build the icon.
 */
#include "app_icon.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mv::shell::win {

namespace {

struct RoundedRect {
  double x, y, w, h, r;
};

// Clamps the point to the rectangle shrunk by r on each side and compares the distance left with
// r, so only corners are rounded. r must not exceed half of w or h, or std::clamp gets crossed
// bounds.
bool inside(const RoundedRect& b, double px, double py) {
  if (px < b.x || py < b.y || px > b.x + b.w || py > b.y + b.h) return false;
  const double cx = std::clamp(px, b.x + b.r, b.x + b.w - b.r);
  const double cy = std::clamp(py, b.y + b.r, b.y + b.h - b.r);
  const double dx = px - cx, dy = py - cy;
  return dx * dx + dy * dy <= b.r * b.r;
}

}  // namespace

HICON make_app_icon(int size) {
  const double s = size;
  const RoundedRect tile{0, 0, s, s, s * 0.22};
  // At size 100 the bars start at x = 20, 42 and 64, all end at y = 78, and their tops are at 50,
  // 28 and 40.
  const double bar = s * 0.14, gap = s * 0.08, base = s * 0.78;
  const double heights[] = {0.28, 0.5, 0.38};
  RoundedRect bars[3];
  for (int i = 0; i < 3; ++i) {
    const double h = s * heights[i];
    bars[i] = {s * 0.2 + i * (bar + gap), base - h, bar, h, bar * 0.3};
  }
  // Straight (not premultiplied) BGRA, top row first; 4x4 samples per pixel.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  constexpr int kSamples = 4;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int tile_hits = 0, bar_hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
          if (!inside(tile, px, py)) continue;
          ++tile_hits;
          for (const auto& b : bars)
            if (inside(b, px, py)) {
              ++bar_hits;
              break;
            }
        }
      // Divided by the tile's hits, not by 16, so edge pixels keep their full colour and only
      // alpha fades: 8 hits of 16 give alpha 128. The max avoids 0/0 outside the tile.
      const double t = static_cast<double>(bar_hits) / std::max(tile_hits, 1);
      auto mix = [t](int from, int to) { return static_cast<std::uint32_t>(from + (to - from) * t + 0.5); };
      const std::uint32_t r = mix(0x1d, 0x4f), g = mix(0x2e, 0x8c), b = mix(0x48, 0xff);
      const std::uint32_t a = static_cast<std::uint32_t>(255.0 * tile_hits / (kSamples * kSamples) + 0.5);
      pixels[static_cast<std::size_t>(y) * size + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  // Negative height means top row first, matching the order of `pixels`.
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return nullptr;
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  // The mask is all "draw": the colour bitmap's alpha does the shaping.
  const std::vector<BYTE> mask_bits(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
  // CreateBitmap expects rows padded to 16 bits: 20 pixels take 4 bytes.
  HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace mv::shell::win
