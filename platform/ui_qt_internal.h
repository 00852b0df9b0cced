// Conversions the layer's Qt-hosted controls share. PRIVATE to platform/*.cpp: it includes Qt.
#pragma once

#include "platform/gdi.h"
#include "platform/graphics.h"

#include <QImage>
#include <QString>

class QWidget;

namespace plat {
class TWinControl;
struct HICON__;
}

namespace plat::ui {

inline QString QtText(const WideString& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline WideString FromQt(const QString& s)
{
    return s.toStdU16String();
}
// A caption shown as plain text: "&&" gives "&", a single "&" (an accelerator mark) is dropped.
QString PlainCaption(const WideString& caption);
// The bitmap's rows read by GetDIBits as 32-bit top-down pixels into an image of its size and the
// given 32-bit format (the fourth byte as GetDIBits leaves it); null for an empty or unknown bitmap.
QImage ReadBitmapBits32(HBITMAP bitmap, QImage::Format format);
// The pixels of a bitmap as an opaque 32-bit image; null for an empty or unknown bitmap.
QImage ImageOfBitmap(HBITMAP bitmap);
// The picture of an icon handle (straight alpha); null for a handle that is not an icon.
QImage IconImage(HICON__* icon);
// Called first by the destructor of a control hosting a Qt widget of its own: the widget may
// outlive the control for a moment (freed inside its own handler, its deletion waits), so its
// signals and the layer's input filter are taken off it before the control's window goes.
void DetachHosted(TWinControl* control);
// Gives the widget the font's face, pixel height, style and colour.
void ApplyFont(QWidget* widget, TFont& font);

}  // namespace plat::ui
