#include "core/overview/qr_svg.hpp"

#include <algorithm>

#include <qrcodegen.hpp>

namespace mv {

std::optional<std::string> qr_svg(const std::string& text) {
  try {
    // Level M exactly: the library would otherwise raise the level whenever the
    // version it picked has room for it, and the code would change with the text.
    auto qr = qrcodegen::QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(text.c_str()),
                                                qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::MIN_VERSION,
                                                qrcodegen::QrCode::MAX_VERSION, -1, /*boostEcl=*/false);
    const int n = qr.getSize();
    const int modules = n + 8;
    const int px = std::max(1, (176 + modules - 1) / modules);
    const int side = modules * px;
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(side) +
                    "\" height=\"" + std::to_string(side) + "\" viewBox=\"0 0 " + std::to_string(side) + " " +
                    std::to_string(side) + "\" shape-rendering=\"crispEdges\">";
    s += "<rect width=\"" + std::to_string(side) + "\" height=\"" + std::to_string(side) + "\" fill=\"#ffffff\"/>";
    s += "<path fill=\"#0c1522\" d=\"";
    // One path of horizontal runs keeps the markup small (it is sent every 3 s).
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n;) {
        if (!qr.getModule(x, y)) {
          ++x;
          continue;
        }
        int run = 1;
        while (x + run < n && qr.getModule(x + run, y)) ++run;
        s += "M" + std::to_string((x + 4) * px) + " " + std::to_string((y + 4) * px) + "h" + std::to_string(run * px) +
             "v" + std::to_string(px) + "h-" + std::to_string(run * px) + "z";
        x += run;
      }
    }
    s += "\"/></svg>";
    return s;
  } catch (const std::exception&) {  // qrcodegen::data_too_long and friends
    return std::nullopt;
  }
}

std::optional<std::string> qr_svg(Locked<QrMemo>& memo, const std::string& text) {
  auto known = memo.with([&](const QrMemo& m) -> std::optional<std::optional<std::string>> {
    if (m.filled && m.text == text) return m.svg;
    return std::nullopt;
  });
  if (known) return std::move(*known);
  std::optional<std::string> svg = qr_svg(text);
  memo.set(QrMemo{text, svg, true});
  return svg;
}

}  // namespace mv
