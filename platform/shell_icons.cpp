// Icons over QImage (32-bit, straight alpha) and the shell's file information over Qt's file
// icon provider.
#include "platform/shell_icons.h"

#include "platform/files.h"
#include "platform/gdi_internal.h"
#include "platform/ui_qt_internal.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include <cstring>
#include <mutex>
#include <unordered_set>

// The object behind an HICON: the picture in ARGB32 with straight alpha, plus the icon flag and
// hotspot that GetIconInfo reports and CreateIconIndirect sets.
struct plat::HICON__ {
    QImage image;  // Format_ARGB32
    BOOL isIcon = 1;
    DWORD xHotspot = 0, yHotspot = 0;
};

namespace plat {

namespace {

// Each HICON handed out is recorded here. Live and DestroyIcon look a handle up in this set, so an
// unknown or destroyed handle makes them fail.
struct IconTable {
    std::mutex lock;
    std::unordered_set<HICON> live;
};

IconTable& Icons()
{
    static IconTable* table = new IconTable;  // icons may be freed during shut-down
    return *table;
}

HICON NewIcon(QImage image)
{
    // A null image makes no icon. Any other image is converted to ARGB32, so readers can take each
    // pixel as a 32-bit word with alpha in the top byte.
    if (image.isNull()) return nullptr;
    auto* icon = new HICON__;
    icon->image = image.convertToFormat(QImage::Format_ARGB32);
    IconTable& t = Icons();
    std::lock_guard guard(t.lock);
    t.live.insert(icon);
    return icon;
}

HICON__* Live(HICON icon)
{
    IconTable& t = Icons();
    std::lock_guard guard(t.lock);
    return t.live.count(icon) ? icon : nullptr;
}

// A bottom-up DIB section with the given colour table.
HBITMAP NewDib(int w, int h, int bits, std::initializer_list<RGBQUAD> colors, gdi::DibBitmap** dib)
{
    // A positive biHeight makes the DIB bottom-up. The colours fill bmiColors in order, and
    // biClrUsed gives their count. *dib receives gdi::AsBitmap of the result, which callers test
    // for nullptr.
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
    bi.bmiHeader.biClrUsed = static_cast<uint32_t>(colors.size());
    size_t i = 0;
    for (const RGBQUAD& c : colors) bi.bmiColors[i++] = c;
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    *dib = gdi::AsBitmap(bmp);
    return bmp;
}

// The pixels of a bitmap as 32-bit top-down rows (blue, green, red, fourth byte).
QImage Pixels32(HBITMAP bmp)
{
    const gdi::DibBitmap* dib = gdi::AsBitmap(bmp);
    // The direct copy is used only for a 32-bit DIB without bitfield masks; any other bitmap goes
    // through ReadBitmapBits32.
    if (dib != nullptr && dib->bitCount == 32 && dib->masks[0] == 0 && dib->width > 0 && dib->height > 0) {
        // GetDIBits clears the fourth byte; an icon's colour bitmap keeps its alpha there.
        QImage image(dib->width, dib->height, QImage::Format_ARGB32);
        if (image.isNull()) return image;
        for (int y = 0; y < dib->height; ++y)
            std::memcpy(image.scanLine(y), dib->Row(y), static_cast<size_t>(dib->width) * 4);
        return image;
    }
    return ui::ReadBitmapBits32(bmp, QImage::Format_ARGB32);
}

// A plain page, for when no picture can be had from the desktop.
QImage PagePicture(int size, bool folder)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(folder ? QColor(240, 200, 80) : QColor(255, 255, 255));
    // A folder is a wide box in the lower three quarters, a file a tall box two thirds wide. At
    // size 32 these are QRect(1, 8, 29, 22) and QRect(5, 1, 21, 29).
    p.drawRect(folder ? QRect(1, size / 4, size - 3, size * 3 / 4 - 2) : QRect(size / 6, 1, size * 2 / 3, size - 3));
    return image;
}

QImage IconPicture(const QIcon& icon, int size)
{
    if (icon.isNull()) return QImage();
    // The final scale makes the result exactly size by size, whatever size the pixmap came back
    // at.
    return icon.pixmap(size, size).toImage().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage ui::IconImage(HICON__* icon)
{
    HICON__* ic = Live(icon);
    return ic ? ic->image : QImage();
}

BOOL GetIconInfo(HICON icon, ICONINFO* info)
{
    HICON__* ic = Live(icon);
    if (ic == nullptr || info == nullptr) return 0;
    const int w = ic->image.width(), h = ic->image.height();
    gdi::DibBitmap *color = nullptr, *mask = nullptr;
    // Two new bitmaps, both handed to the caller: a 32-bit copy of the colours and a 1-bit mask
    // whose table maps 0 to black and 1 to white.
    HBITMAP colorBmp = NewDib(w, h, 32, {}, &color);
    HBITMAP maskBmp = NewDib(w, h, 1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}, &mask);
    // If either bitmap could not be made, both handles are deleted and the call fails.
    if (color == nullptr || mask == nullptr) {
        DeleteObject(colorBmp);
        DeleteObject(maskBmp);
        return 0;
    }
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(ic->image.constScanLine(y));
        std::memcpy(color->Row(y), src, static_cast<size_t>(w) * 4);
        uint8_t* m = mask->Row(y);
        for (int x = 0; x < w; ++x)
            if ((src[x] >> 24) == 0) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    info->fIcon = ic->isIcon;
    info->xHotspot = ic->xHotspot;
    info->yHotspot = ic->yHotspot;
    info->hbmColor = colorBmp;
    info->hbmMask = maskBmp;
    return 1;
}

HICON CreateIconIndirect(const ICONINFO* info)
{
    if (info == nullptr) return nullptr;
    QImage color = Pixels32(info->hbmColor);
    if (color.isNull()) return nullptr;
    // Any non-zero alpha byte means the colour bitmap carries its own alpha, and the mask is then
    // not read.
    bool anyAlpha = false;
    for (int y = 0; y < color.height() && !anyAlpha; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(color.constScanLine(y));
        for (int x = 0; x < color.width(); ++x)
            if (row[x] >> 24) {
                anyAlpha = true;
                break;
            }
    }
    if (!anyAlpha) {
        // No alpha: opaque wherever the mask is black (0).
        const QImage mask = Pixels32(info->hbmMask);
        // A mask that is missing or of another size counts as all black, so every pixel becomes
        // opaque.
        const bool useMask = mask.size() == color.size();
        for (int y = 0; y < color.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(color.scanLine(y));
            const auto* m = useMask ? reinterpret_cast<const uint32_t*>(mask.constScanLine(y)) : nullptr;
            for (int x = 0; x < color.width(); ++x)
                if (m == nullptr || (m[x] & 0xFFFFFF) == 0) row[x] |= 0xFF000000u;
        }
    }
    HICON icon = NewIcon(color);
    if (icon != nullptr) {
        // The flag and hotspot are copied only onto an icon that was made.
        icon->isIcon = info->fIcon;
        icon->xHotspot = info->xHotspot;
        icon->yHotspot = info->yHotspot;
    }
    return icon;
}

BOOL DestroyIcon(HICON icon)
{
    {
        IconTable& t = Icons();
        std::lock_guard guard(t.lock);
        // The handle is erased under the lock before it is deleted, so a second DestroyIcon of the
        // same handle returns 0 and does not delete again.
        if (t.live.erase(icon) == 0) return 0;
    }
    delete icon;
    return 1;
}

HICON LoadIconW(void* instance, uintptr_t id)
{
    // Only system icons (null instance) are served; an id not in the switch gives nullptr.
    if (instance != nullptr) return nullptr;
    QStyle::StandardPixmap which;
    switch (id) {
    case IDI_HAND: which = QStyle::SP_MessageBoxCritical; break;
    case IDI_QUESTION: which = QStyle::SP_MessageBoxQuestion; break;
    case IDI_EXCLAMATION: which = QStyle::SP_MessageBoxWarning; break;
    case IDI_ASTERISK: which = QStyle::SP_MessageBoxInformation; break;
    case IDI_APPLICATION:
    case IDI_WINLOGO: which = QStyle::SP_DesktopIcon; break;
    default: return nullptr;
    }
    QImage image;
    // A style exists only under a QApplication; otherwise, or when the style gives no picture, the
    // drawn page is used.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        image = IconPicture(QApplication::style()->standardIcon(which), 32);
    if (image.isNull()) image = PagePicture(32, false);
    return NewIcon(image);
}

HICON LoadImageW(void* instance, uintptr_t name, UINT type, int width, int height, UINT /*flags*/)
{
    if (instance != nullptr || type != IMAGE_ICON) return nullptr;
    // A size of zero or less means 32; above 1024 in either direction the call fails.
    if (width <= 0) width = 32;
    if (height <= 0) height = 32;
    if (width > 1024 || height > 1024) return nullptr;
    // Every id except IDI_HAND is the LoadIconW picture rescaled. The temporary icon is destroyed
    // once its image has been copied out.
    if (name != IDI_HAND) {
        HICON icon = LoadIconW(nullptr, name);
        if (icon == nullptr) return nullptr;
        QImage image = ui::IconImage(icon).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        DestroyIcon(icon);
        return NewIcon(image);
    }
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // IDI_HAND is drawn at the size asked for: a red disc inset by 3% with a white cross whose
    // arms reach 19% of the size from the centre. At 32 by 32 the outline is 1 px and the cross
    // strokes about 3.5 px.
    const QRectF disc(width * 0.03, height * 0.03, width * 0.94, height * 0.94);
    p.setPen(QPen(QColor(160, 0, 0), std::max(1.0, width / 32.0)));
    p.setBrush(QColor(224, 32, 32));
    p.drawEllipse(disc);
    p.setPen(QPen(Qt::white, std::max(1.0, width * 0.11), Qt::SolidLine, Qt::RoundCap));
    const QPointF c = disc.center();
    const double dx = width * 0.19, dy = height * 0.19;
    p.drawLine(QPointF(c.x() - dx, c.y() - dy), QPointF(c.x() + dx, c.y() + dy));
    p.drawLine(QPointF(c.x() - dx, c.y() + dy), QPointF(c.x() + dx, c.y() - dy));
    // Painting ends before the image is copied into the new icon.
    p.end();
    return NewIcon(image);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT /*step*/, HBRUSH /*flickerFree*/,
                UINT flags)
{
    HICON__* ic = Live(icon);
    if (ic == nullptr || !gdi::IsLiveDC(dc)) return 0;
    if (width <= 0) width = ic->image.width();
    if (height <= 0) height = ic->image.height();
    const QTransform world = gdi::DCWorldTransform(dc);
    // The destination in device pixels after the DC's world transform, rounded outward. The paint
    // target covers only this box.
    const QRect box = world.mapRect(QRectF(x, y, width, height)).toAlignedRect();
    gdi::PaintTarget target(dc, box);
    if (target.IsEmpty()) return 1;
    QPainter& painter = target.Painter();
    // Moves painting into the target's own coordinates, then applies the world transform on top of
    // that, so x and y keep the caller's meaning.
    painter.translate(-target.Origin());
    painter.setTransform(world, true);
    QImage picture = ic->image;
    // The bits under DI_NORMAL choose the drawing. DI_MASK alone turns alpha into the black and
    // white mask. DI_IMAGE alone makes every pixel opaque. Any other setting draws the picture
    // with its alpha.
    if ((flags & DI_NORMAL) == DI_MASK) {
        // The mask alone: black where opaque, white where transparent.
        for (int row = 0; row < picture.height(); ++row) {
            auto* p = reinterpret_cast<uint32_t*>(picture.scanLine(row));
            for (int col = 0; col < picture.width(); ++col) p[col] = (p[col] >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
        }
    } else if ((flags & DI_NORMAL) == DI_IMAGE) {
        for (int row = 0; row < picture.height(); ++row) {
            auto* p = reinterpret_cast<uint32_t*>(picture.scanLine(row));
            for (int col = 0; col < picture.width(); ++col) p[col] |= 0xFF000000u;
        }
    }
    // A size of zero or less took the image's own size above, so the picture is stretched only
    // when another size was asked for.
    painter.drawImage(QRect(x, y, width, height), picture);
    target.Commit();
    return 1;
}

uintptr_t SHGetFileInfoW(const char16_t* path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags)
{
    if (path == nullptr || info == nullptr || infoSize < sizeof(SHFILEINFOW)) return 0;
    const WideString name = NormalizePath(WideString(path));
    const QString sysName = QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    const QFileInfo file(sysName);
    bool folder;
    // With SHGFI_USEFILEATTRIBUTES the path need not exist, and the caller's attributes decide
    // between folder and file. Otherwise a missing path fails.
    if (flags & SHGFI_USEFILEATTRIBUTES) {
        folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } else {
        if (name.empty() || !file.exists()) return 0;
        folder = file.isDir();
    }
    *info = SHFILEINFOW{};
    if (flags & SHGFI_ICON) {
        const int size = (flags & SHGFI_SMALLICON) ? 16 : 32;
        QImage image;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            QFileIconProvider provider;
            // An existing file gets its own icon; otherwise the generic folder or file icon is
            // used.
            image = IconPicture(file.exists() ? provider.icon(file)
                                              : provider.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File),
                                size);
            if (image.isNull())
                image = IconPicture(QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon),
                                    size);
        }
        if (image.isNull()) image = PagePicture(size, folder);
        // The new icon belongs to the caller, who frees it with DestroyIcon.
        info->hIcon = NewIcon(image);
    }
    if (flags & SHGFI_DISPLAYNAME) {
        const WideString shown = ExtractFileName(ExcludeTrailingPathDelimiter(name));
        // The trailing delimiter is removed first, so "/home/x/" shows as "x". At most 259 UTF-16
        // units are copied.
        const size_t n = std::min<size_t>(shown.size(), 259);
        std::memcpy(info->szDisplayName, shown.data(), n * 2);
    }
    if (flags & SHGFI_TYPENAME) {
        // For a folder the type is "File folder". For anything else it is the description of the
        // MIME type guessed from the extension alone, cut to 79 units.
        const QString kind = folder ? QStringLiteral("File folder")
                                    : QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).comment();
        const qsizetype n = std::min<qsizetype>(kind.size(), 79);
        std::memcpy(info->szTypeName, kind.utf16(), static_cast<size_t>(n) * 2);
    }
    info->dwAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return 1;
}

}  // namespace plat
