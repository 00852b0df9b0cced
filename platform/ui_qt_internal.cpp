// Conversions shared by the Qt-hosted controls.
#include "platform/ui_qt_internal.h"

#include "platform/controls.h"
#include "platform/ui_extctrls.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

#include <cstdlib>

namespace plat::ui {

QString PlainCaption(const WideString& caption)
{
    QString out;
    out.reserve(static_cast<qsizetype>(caption.size()));
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += QChar(u'&');
                ++i;
            }
            continue;
        }
        out += QChar(caption[i]);
    }
    return out;
}

QImage ReadBitmapBits32(HBITMAP bitmap, QImage::Format format)
{
    BITMAP info{};
    if (bitmap == nullptr || GetObject(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0)
        return QImage();
    QImage image(info.bmWidth, info.bmHeight, format);
    if (image.isNull()) return image;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), image.bits(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    return rows == info.bmHeight ? image : QImage();
}

QImage ImageOfBitmap(HBITMAP bitmap)
{
    QImage image = ReadBitmapBits32(bitmap, QImage::Format_RGB32);
    // The fourth byte of a DIB is not alpha here.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

void DetachHosted(TWinControl* control)
{
    auto* w = static_cast<QWidget*>(control->Widget());
    if (w == nullptr) return;
    QObject::disconnect(w, nullptr, nullptr, nullptr);
    for (QObject* child : w->children())
        if (!child->isWidgetType()) w->removeEventFilter(child);
}

void ApplyFont(QWidget* widget, TFont& font)
{
    QFont f = widget->font();
    // A face the system lacks ("MS Sans Serif") shows as its substitute.
    f.setFamily(QtText(PresentFontName(font.Name())));
    if (font.Height() != 0) f.setPixelSize(std::abs(font.Height()));
    f.setBold((font.Style() & fsBold) != 0);
    f.setItalic((font.Style() & fsItalic) != 0);
    f.setUnderline((font.Style() & fsUnderline) != 0);
    f.setStrikeOut((font.Style() & fsStrikeOut) != 0);
    widget->setFont(f);
    QPalette p = widget->palette();
    const COLORREF c = ColorToRGB(font.Color());
    // The font's colour for an enabled control only: a disabled one keeps the toolkit's grey
    // text, as the original grays a disabled control's caption whatever its font colour.
    const QColor ink(GetRValue(c), GetGValue(c), GetBValue(c));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, ink);
        p.setColor(g, QPalette::ButtonText, ink);
    }
    widget->setPalette(p);
}

}  // namespace plat::ui
