#include "converter/qt/banner.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kW = 96;
constexpr int kH = 56;

// A page with a folded corner, the common ground of the file images.
void DrawPage(QPainter& p, const QColor& edge) {
  QPainterPath page;
  page.moveTo(30, 6);
  page.lineTo(56, 6);
  page.lineTo(66, 16);
  page.lineTo(66, 50);
  page.lineTo(30, 50);
  page.closeSubpath();
  p.setPen(QPen(edge, 2));
  p.setBrush(QColor(250, 250, 250));
  p.drawPath(page);
  p.drawLine(56, 6, 56, 16);
  p.drawLine(56, 16, 66, 16);
  p.setPen(QPen(QColor(170, 170, 170), 2));
  for (int y = 24; y <= 42; y += 6) p.drawLine(36, y, 60, y);
}

}  // namespace

QPixmap DrawBannerImage(BannerImage which) {
  QPixmap pix(which == BannerImage::kClose ? 24 : kW, which == BannerImage::kClose ? 24 : kH);
  pix.fill(Qt::white);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(40, 90, 170), red(190, 40, 40), green(40, 140, 60);
  switch (which) {
    case BannerImage::kAdd:
      DrawPage(p, blue);
      p.setPen(Qt::NoPen);
      p.setBrush(green);
      p.drawEllipse(QPointF(66, 42), 11, 11);
      p.setPen(QPen(Qt::white, 3));
      p.drawLine(60, 42, 72, 42);
      p.drawLine(66, 36, 66, 48);
      break;
    case BannerImage::kClear:
      DrawPage(p, blue);
      p.setPen(QPen(red, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(34, 14, 62, 46);
      p.drawLine(62, 14, 34, 46);
      break;
    case BannerImage::kConvert: {
      p.setPen(QPen(blue, 5, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(26, 8, 44, 40), 30 * 16, 150 * 16);
      p.drawArc(QRectF(26, 8, 44, 40), 210 * 16, 150 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(blue);
      p.drawPolygon(QPolygonF({QPointF(62, 4), QPointF(72, 18), QPointF(56, 20)}));
      p.drawPolygon(QPolygonF({QPointF(34, 52), QPointF(24, 38), QPointF(40, 36)}));
      break;
    }
    case BannerImage::kAbout:
      p.setPen(Qt::NoPen);
      p.setBrush(blue);
      p.drawEllipse(QPointF(48, 28), 22, 22);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(48, 16), 3.5, 3.5);
      p.drawRoundedRect(QRectF(44.5, 23, 7, 19), 2, 2);
      break;
    case BannerImage::kClose:
      p.setPen(QPen(red, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(5, 5, 19, 19);
      p.drawLine(19, 5, 5, 19);
      break;
  }
  return pix;
}
