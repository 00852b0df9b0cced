// The toolkit painter behind TPainterPeer (benchmark code only).
#include "platform/testing/painter_peer.h"

#include <QImage>
#include <QPainter>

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

}  // namespace benchpeer
