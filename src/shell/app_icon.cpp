#include "app_icon.hpp"

#include <QPainter>
#include <QPixmap>

namespace mv::shell {

QIcon app_icon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#1d2e48"));
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    p.setBrush(QColor("#4f8cff"));
    const qreal bar = size * 0.14, gap = size * 0.08, base = size * 0.78;
    const qreal heights[] = {0.28, 0.5, 0.38};
    for (int i = 0; i < 3; ++i) {
      qreal x = size * 0.2 + i * (bar + gap), h = size * heights[i];
      p.drawRoundedRect(QRectF(x, base - h, bar, h), bar * 0.3, bar * 0.3);
    }
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace mv::shell
