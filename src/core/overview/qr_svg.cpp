#include "core/overview/qr_svg.hpp"

#include <algorithm>

#include <qrcodegen.hpp>

namespace mv {

std::optional<std::string> qr_svg(const std::string& text) {
  try {
    auto qr = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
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
        s += "M" + std::to_string((x + 4) * px) + " " + std::to_string((y + 4) * px) + "h" +
             std::to_string(run * px) + "v" + std::to_string(px) + "h-" + std::to_string(run * px) + "z";
        x += run;
      }
    }
    s += "\"/></svg>";
    return s;
  } catch (const std::exception&) {  // qrcodegen::data_too_long and friends
    return std::nullopt;
  }
}

}  // namespace mv
