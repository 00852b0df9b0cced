// The toolkit painter behind TPainterPeer (benchmark code only).
#include "platform/testing/painter_peer.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <memory>

namespace benchpeer {

struct TPainterPeer::TState {
    QImage Source;
    QImage Target;
};

TPainterPeer::TPainterPeer(const uint8_t* const* rows, int32_t width, int32_t height, int32_t targetWidth,
                           int32_t targetHeight)
    : F(std::make_unique<TState>())
{
    F->Source = QImage(width, height, QImage::Format_RGB32);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rows[y];
        auto* d = reinterpret_cast<uint32_t*>(F->Source.scanLine(y));
        for (int32_t x = 0; x < width; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    }
    F->Target = QImage(targetWidth, targetHeight, QImage::Format_RGB32);
    F->Target.fill(0);
}

TPainterPeer::~TPainterPeer() = default;

void TPainterPeer::Draw(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        bool smooth)
{
    QPainter painter(&F->Target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QRectF(dx, dy, dw, dh), F->Source, QRectF(sx, sy, sw, sh));
}

uint32_t TPainterPeer::Pixel(int32_t x, int32_t y) const { return F->Target.pixel(x, y) & 0xFFFFFFu; }

struct TShapePeer::TState {
    QImage Target;
    std::unique_ptr<QPainter> Painter;

    void Set(uint32_t pen, int64_t fill, int32_t width, int32_t alpha)
    {
        QColor p = QColor::fromRgb(QRgb(pen));
        p.setAlpha(alpha);
        Painter->setPen(QPen(p, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        if (fill < 0) {
            Painter->setBrush(Qt::NoBrush);
        } else {
            QColor f = QColor::fromRgb(QRgb(uint32_t(fill)));
            f.setAlpha(alpha);
            Painter->setBrush(f);
        }
    }
};

TShapePeer::TShapePeer(int32_t width, int32_t height, bool antialias) : F(std::make_unique<TState>())
{
    F->Target = QImage(width, height, QImage::Format_RGB32);
    F->Target.fill(Qt::white);
    F->Painter = std::make_unique<QPainter>(&F->Target);
    F->Painter->setRenderHint(QPainter::Antialiasing, antialias);
    F->Painter->setRenderHint(QPainter::TextAntialiasing, antialias);
}

TShapePeer::~TShapePeer() = default;

void TShapePeer::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pen, int32_t width, int32_t alpha)
{
    F->Set(pen, -1, width, alpha);
    F->Painter->drawLine(x1, y1, x2, y2);
}

void TShapePeer::Rect(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t pen, int64_t fill, int32_t width,
                      int32_t alpha)
{
    F->Set(pen, fill, width, alpha);
    F->Painter->drawRect(QRect(QPoint(l, t), QPoint(r, b)));
}

void TShapePeer::Ellipse(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t pen, int64_t fill, int32_t width,
                         int32_t alpha)
{
    F->Set(pen, fill, width, alpha);
    F->Painter->drawEllipse(QRect(QPoint(l, t), QPoint(r, b)));
}

void TShapePeer::Arc(int32_t l, int32_t t, int32_t r, int32_t b, double startDeg, double spanDeg, uint32_t pen,
                     int32_t width, int32_t alpha)
{
    F->Set(pen, -1, width, alpha);
    F->Painter->drawArc(QRect(QPoint(l, t), QPoint(r, b)), int(startDeg * 16), int(spanDeg * 16));
}

void TShapePeer::Poly(const int32_t* xy, int32_t count, bool closed, uint32_t pen, int64_t fill, int32_t width,
                      int32_t alpha)
{
    QPolygon poly;
    for (int32_t i = 0; i < count; ++i) poly << QPoint(xy[2 * i], xy[2 * i + 1]);
    F->Set(pen, closed ? fill : -1, width, alpha);
    if (closed)
        F->Painter->drawPolygon(poly, Qt::OddEvenFill);
    else
        F->Painter->drawPolyline(poly);
}

void TShapePeer::Text(int32_t x, int32_t y, const char* text, int32_t h, double angleDeg, uint32_t color,
                      int32_t alpha)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(h > 0 ? h : 1);
    F->Painter->setFont(font);
    F->Set(color, -1, 1, alpha);
    F->Painter->save();
    F->Painter->translate(x, y);
    F->Painter->rotate(-angleDeg);
    F->Painter->drawText(QPoint(0, h), QString::fromLatin1(text));
    F->Painter->restore();
}

void TShapePeer::Image(const uint8_t* const* rows, int32_t width, int32_t height, int32_t l, int32_t t, int32_t r,
                       int32_t b, int32_t alpha)
{
    QImage source(width, height, QImage::Format_RGB32);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rows[y];
        auto* d = reinterpret_cast<uint32_t*>(source.scanLine(y));
        for (int32_t x = 0; x < width; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    }
    F->Painter->setOpacity(alpha / 255.0);
    F->Painter->drawImage(QRect(QPoint(l, t), QPoint(r, b)), source);
    F->Painter->setOpacity(1.0);
}

void TShapePeer::Flush() { F->Painter.reset(); }

uint32_t TShapePeer::Pixel(int32_t x, int32_t y) const { return F->Target.pixel(x, y) & 0xFFFFFFu; }

}  // namespace benchpeer
