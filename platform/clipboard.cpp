// The clipboard over QClipboard. Between OpenClipboard and CloseClipboard this program's blocks
// live in a table; closing after a change hands them to the system as one QMimeData: each block
// under a private MIME type with its exact bytes, text and pictures also as text and image so
// that other programs can take them. Reading prefers the exact bytes and falls back on text and
// image. Text goes to other programs as plain text with LF line breaks and comes back as
// CF_TEXT in the ANSI code page (Windows-1252) with CR LF. QClipboard belongs to the GUI
// thread, and so does this clipboard.
#include "platform/clipboard.h"

#include "platform/bmp_codec.h"
#include "platform/gdiplus_internal.h"
#include "platform/sysutils.h"
#include "platform/ui_qt_internal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QString>

#include <cstring>
#include <map>
#include <vector>

namespace plat {

namespace {

constexpr UINT kFirstRegistered = 0xC000;

struct ClipState {
    bool open = false;
    HWND opener = nullptr;
    bool changed = false;               // emptied or set since opened
    std::map<UINT, HANDLE> owned;       // this program's blocks, the clipboard's content while current
    const QMimeData* published = nullptr;  // what was handed to the system last
    std::vector<std::pair<UINT, HANDLE>> lent;  // made for GetClipboardData, freed at close
    std::vector<QString> names;         // registered formats, from 0xC000
};

ClipState& State()
{
    static ClipState state;
    return state;
}

void FreeHandle(UINT format, HANDLE h)
{
    if (h == nullptr) return;
    if (format == CF_BITMAP)
        DeleteObject(static_cast<HBITMAP>(h));
    else
        GlobalFree(static_cast<HGLOBAL>(h));
}

void FreeAll(std::map<UINT, HANDLE>& handles)
{
    for (auto& [format, h] : handles) FreeHandle(format, h);
    handles.clear();
}

void FreeLent(ClipState& s)
{
    for (auto& [format, h] : s.lent) FreeHandle(format, h);
    s.lent.clear();
}

QClipboard* System()
{
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

// The system's content, or nullptr. Drops this program's table once someone else replaced it.
const QMimeData* Current(ClipState& s)
{
    QClipboard* cb = System();
    const QMimeData* mime = cb ? cb->mimeData() : nullptr;
    if (s.published != nullptr && mime != s.published) {
        s.published = nullptr;
        if (!s.changed) FreeAll(s.owned);
    }
    return mime;
}

QString MimeFor(UINT format)
{
    ClipState& s = State();
    if (format >= kFirstRegistered && format - kFirstRegistered < s.names.size())
        return QStringLiteral("application/x-qs-clipboard;name=") + s.names[format - kFirstRegistered];
    return QStringLiteral("application/x-qs-clipboard;id=") + QString::number(format);
}

QByteArray BlockBytes(HANDLE h)
{
    auto* g = static_cast<HGLOBAL>(h);
    const size_t size = GlobalSize(g);
    const void* p = GlobalLock(g);
    QByteArray bytes = p ? QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(size)) : QByteArray();
    GlobalUnlock(g);
    return bytes;
}

HGLOBAL NewBlock(const char* data, size_t size)
{
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size);
    if (g == nullptr) return nullptr;
    if (size != 0) {
        std::memcpy(GlobalLock(g), data, size);
        GlobalUnlock(g);
    }
    return g;
}

// A packed DIB (info header, masks, colour table, rows) as an image; null when unreadable.
QImage ImageFromPackedDib(const QByteArray& dib)
{
    if (dib.size() < 40) return QImage();
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    if (h.biSize < 40 || h.biSize > static_cast<uint32_t>(dib.size())) return QImage();
    uint64_t colors = h.biClrUsed;
    if (h.biBitCount <= 8 && colors == 0) colors = uint64_t{1} << h.biBitCount;
    if (colors > 256) colors = 256;
    const uint64_t masks = (h.biSize == 40 && h.biCompression == BI_BITFIELDS) ? 12 : 0;
    const uint64_t offset = 14 + uint64_t{h.biSize} + masks + colors * 4;
    if (offset > 14 + static_cast<uint64_t>(dib.size())) return QImage();
    // The same bytes behind a file header, for the one BMP reader.
    QByteArray file(14, '\0');
    const uint32_t fileSize = static_cast<uint32_t>(14 + dib.size()), off = static_cast<uint32_t>(offset);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(file.data() + 2, &fileSize, 4);
    std::memcpy(file.data() + 10, &off, 4);
    file += dib;
    gdip::Decoded decoded;
    if (gdip::DecodeBMP(reinterpret_cast<const uint8_t*>(file.constData()), static_cast<size_t>(file.size()), decoded) !=
        GpStatus::Ok)
        return QImage();
    return decoded.Pixels.convertToFormat(decoded.Pixels.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                            : QImage::Format_RGB32);
}

// A packed 32-bit bottom-up DIB of the image (the fourth byte its alpha).
QByteArray PackedDibFromImage(const QImage& image)
{
    const QImage flipped = image.convertToFormat(QImage::Format_ARGB32).mirrored(false, true);
    std::vector<uint8_t> file = bmp::Encode(flipped.width(), flipped.height(), 32, {}, flipped.constBits(),
                                            static_cast<int32_t>(flipped.bytesPerLine()));
    if (file.size() < 14) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(file.data()) + 14, static_cast<qsizetype>(file.size() - 14));
}

HBITMAP BitmapFromImage(const QImage& image)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = src.width();
    bi.bmiHeader.biHeight = -src.height();
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp == nullptr) return nullptr;
    const size_t row = static_cast<size_t>(src.width()) * 4;
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + row * static_cast<size_t>(y), src.constScanLine(y), row);
    return bmp;
}

// Text on the system clipboard breaks lines with LF; the formats here, as the original's, with
// CR LF.
QString WindowsLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString PlainLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// What a format can be made of on the system clipboard.
bool Offers(const QMimeData* mime, UINT format)
{
    if (mime == nullptr) return false;
    if (mime->hasFormat(MimeFor(format))) return true;
    if (format == CF_TEXT || format == CF_UNICODETEXT) return mime->hasText();
    if (format == CF_DIB || format == CF_BITMAP) return mime->hasImage();
    return false;
}

HANDLE Render(const QMimeData* mime, UINT format)
{
    if (mime == nullptr) return nullptr;
    const QString type = MimeFor(format);
    if (format != CF_BITMAP && mime->hasFormat(type)) {
        const QByteArray bytes = mime->data(type);
        return NewBlock(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    if (format == CF_TEXT && mime->hasText()) {
        // The ANSI code page (Windows-1252): '?' for what it cannot hold.
        const ByteString text = WideToAnsi(WindowsLineBreaks(mime->text()).toStdU16String());
        return NewBlock(text.c_str(), text.size() + 1);
    }
    if (format == CF_UNICODETEXT && mime->hasText()) {
        const QString text = WindowsLineBreaks(mime->text());
        return NewBlock(reinterpret_cast<const char*>(text.utf16()), (static_cast<size_t>(text.size()) + 1) * 2);
    }
    if ((format == CF_DIB || format == CF_BITMAP) && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull()) return nullptr;
        if (format == CF_BITMAP) return BitmapFromImage(image);
        const QByteArray dib = PackedDibFromImage(image);
        return dib.isEmpty() ? nullptr : NewBlock(dib.constData(), static_cast<size_t>(dib.size()));
    }
    return nullptr;
}

void Publish(ClipState& s)
{
    QClipboard* cb = System();
    if (cb == nullptr) return;
    if (s.owned.empty()) {
        s.published = nullptr;
        cb->clear();
        return;
    }
    auto* mime = new QMimeData;  // the system clipboard takes it over
    QString text;
    bool haveUnicode = false;
    for (const auto& [format, h] : s.owned) {
        if (format == CF_BITMAP) {
            const QImage image = ui::ImageOfBitmap(static_cast<HBITMAP>(h));
            if (!image.isNull() && !s.owned.count(CF_DIB)) mime->setImageData(image);
            continue;
        }
        const QByteArray bytes = BlockBytes(h);
        mime->setData(MimeFor(format), bytes);
        if (format == CF_UNICODETEXT) {
            const auto* p = reinterpret_cast<const char16_t*>(bytes.constData());
            qsizetype n = 0;
            while (n < bytes.size() / 2 && p[n] != 0) ++n;
            text = PlainLineBreaks(QString::fromUtf16(p, n));
            haveUnicode = true;
        } else if (format == CF_TEXT && !haveUnicode) {
            const size_t n = qstrnlen(bytes.constData(), static_cast<uint>(bytes.size()));
            text = PlainLineBreaks(QString::fromStdU16String(AnsiToWide(ByteString(bytes.constData(), n))));
        } else if (format == CF_DIB) {
            const QImage image = ImageFromPackedDib(bytes);
            if (!image.isNull()) mime->setImageData(image);
        }
    }
    if (s.owned.count(CF_TEXT) || s.owned.count(CF_UNICODETEXT)) mime->setText(text);
    cb->setMimeData(mime);
    s.published = cb->mimeData();
}

}  // namespace

UINT RegisterClipboardFormatW(const char16_t* name)
{
    if (name == nullptr || *name == 0) return 0;
    ClipState& s = State();
    const QString wanted = QString::fromUtf16(name);
    for (size_t i = 0; i < s.names.size(); ++i)
        if (s.names[i].compare(wanted, Qt::CaseInsensitive) == 0) return kFirstRegistered + static_cast<UINT>(i);
    if (s.names.size() >= 0x3FFF) return 0;
    s.names.push_back(wanted);
    return kFirstRegistered + static_cast<UINT>(s.names.size() - 1);
}

int GetClipboardFormatNameW(UINT format, char16_t* buffer, int maxCount)
{
    ClipState& s = State();
    if (buffer == nullptr || maxCount <= 0 || format < kFirstRegistered || format - kFirstRegistered >= s.names.size())
        return 0;
    const QString& name = s.names[format - kFirstRegistered];
    const int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
    std::memcpy(buffer, name.utf16(), static_cast<size_t>(n) * 2);
    buffer[n] = 0;
    return n;
}

BOOL OpenClipboard(HWND owner)
{
    ClipState& s = State();
    if (s.open && s.opener != owner) return 0;
    if (!s.open) {
        s.open = true;
        s.opener = owner;
        s.changed = false;
    }
    return 1;
}

BOOL CloseClipboard()
{
    ClipState& s = State();
    if (!s.open) return 0;
    FreeLent(s);
    if (s.changed) Publish(s);
    s.open = false;
    s.opener = nullptr;
    s.changed = false;
    return 1;
}

BOOL EmptyClipboard()
{
    ClipState& s = State();
    if (!s.open) return 0;
    FreeLent(s);
    FreeAll(s.owned);
    s.changed = true;
    return 1;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    ClipState& s = State();
    if (!s.open || format == 0 || data == nullptr) return nullptr;
    if (format == CF_BITMAP ? GetObjectType(static_cast<HBITMAP>(data)) != OBJ_BITMAP
                            : GlobalFlags(static_cast<HGLOBAL>(data)) == GMEM_INVALID_HANDLE)
        return nullptr;
    if (!s.changed) {
        // Setting without emptying first adds to what is there, as far as this program owns it.
        Current(s);
        s.changed = true;
    }
    auto it = s.owned.find(format);
    if (it != s.owned.end() && it->second != data) FreeHandle(format, it->second);
    s.owned[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    ClipState& s = State();
    if (!s.open) return nullptr;
    const QMimeData* mime = s.changed ? nullptr : Current(s);
    auto it = s.owned.find(format);
    if (it != s.owned.end() && (s.changed || s.published != nullptr)) return it->second;
    if (s.changed) return nullptr;
    HANDLE h = Render(mime, format);
    if (h != nullptr) s.lent.emplace_back(format, h);
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    ClipState& s = State();
    if (s.open && s.changed) return s.owned.count(format) ? 1 : 0;
    const QMimeData* mime = Current(s);
    if (s.published != nullptr && s.owned.count(format)) return 1;
    return Offers(mime, format) ? 1 : 0;
}

}  // namespace plat
