// TVantrelVect: the "QXV" object file.
//
// Block layout (little-endian): "QXV", a version letter ('1'..'R', 'R' written), an int32 total
// length patched at the end, the measurement scale (double; int32 in '1'), an int32 slot count and
// the shared bitmap slots (int32 reference count, then a PNG image when > 0 -- BMP in '1' and '2',
// followed in '7'..'<' by a deflated alpha channel), then one zlib stream holding an int32 object
// count and the object records in drawing order. Fields of a record depend on its kind and on the
// letter the file was written with; the reader fills absent fields with defaults.
//
// The block carries no per-record lengths, so nothing in it can be skipped: every count and length
// is checked before use, counts outside the compressed part against the bytes left, and data
// inside it is allocated only as it arrives.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/vect/qxvect.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

constexpr char kSignature[3] = {'Q', 'X', 'V'};
constexpr char kFirstLetter = '1';
constexpr char kWrittenLetter = 'R';
// Groups nest in files; deeper nesting than this is taken as damage rather than recursed into.
constexpr int kMaxGroupDepth = 32;
// Data inside the compressed part is read in pieces of this size, so a huge stored length costs
// memory only as far as the data really goes.
constexpr int64_t kReadPiece = 64 * 1024;

[[noreturn]] void ReadError() { throw plat::EReadError("Stream read error"); }

template <class T>
void Put(plat::TStream& s, T v)
{
    s.WriteBuffer(&v, sizeof v);
}

template <class T>
T Get(plat::TStream& s)
{
    T v{};
    s.ReadBuffer(&v, sizeof v);
    return v;
}

// A double from the file; NaN and infinities become the reader's default.
double GetDouble(plat::TStream& s, double fallback)
{
    const double v = Get<double>(s);
    return std::isfinite(v) ? v : fallback;
}

int32_t GetCount(plat::TStream& s)
{
    const int32_t n = Get<int32_t>(s);
    if (n < 0) ReadError();
    return n;
}

// count x itemSize bytes into out, grown piece by piece as the data arrives.
void GetBlock(plat::TStream& s, int64_t count, size_t itemSize, std::vector<uint8_t>& out)
{
    out.clear();
    const int64_t total = count * static_cast<int64_t>(itemSize);
    for (int64_t done = 0; done < total;) {
        const int64_t piece = std::min(kReadPiece, total - done);
        out.resize(static_cast<size_t>(done + piece));
        s.ReadBuffer(out.data() + done, piece);
        done += piece;
    }
}

plat::ByteString GetString(plat::TStream& s)
{
    const int32_t n = GetCount(s);
    std::vector<uint8_t> bytes;
    GetBlock(s, n, 1, bytes);
    return plat::ByteString(bytes.begin(), bytes.end());
}

template <class T>
void GetArray(plat::TStream& s, int32_t count, std::vector<T>& out)
{
    std::vector<uint8_t> bytes;
    GetBlock(s, count, sizeof(T), bytes);
    out.resize(static_cast<size_t>(count));
    if (count > 0) std::memcpy(out.data(), bytes.data(), bytes.size());
}

// Texts are zero-terminated in memory: what follows a zero byte is not part of them.
void PutString(plat::TStream& s, const plat::ByteString& text)
{
    const size_t n = std::min(text.size(), std::strlen(text.c_str()));
    Put<int32_t>(s, static_cast<int32_t>(n));
    if (n > 0) s.WriteBuffer(text.data(), static_cast<int64_t>(n));
}

void PutFont(plat::TStream& s, const std::unique_ptr<TQXVFontBlock>& font)
{
    Put<uint8_t>(s, font ? 1 : 0);
    if (font) s.WriteBuffer(font->data(), kFontBlockSize);
}

std::unique_ptr<TQXVFontBlock> GetFont(plat::TStream& s)
{
    if (Get<uint8_t>(s) == 0) return nullptr;
    auto font = std::make_unique<TQXVFontBlock>();
    s.ReadBuffer(font->data(), kFontBlockSize);
    return font;
}

void PutRect(plat::TStream& s, const plat::TRect& r)
{
    Put<int32_t>(s, r.Left);
    Put<int32_t>(s, r.Top);
    Put<int32_t>(s, r.Right);
    Put<int32_t>(s, r.Bottom);
}

plat::TRect GetRect(plat::TStream& s)
{
    plat::TRect r;
    r.Left = Get<int32_t>(s);
    r.Top = Get<int32_t>(s);
    r.Right = Get<int32_t>(s);
    r.Bottom = Get<int32_t>(s);
    return r;
}

// The template's font with another height and the face "Arial": rulers and angles of files
// without a font of their own.
std::unique_ptr<TQXVFontBlock> TemplateFont(const TQXVObject& templ, int32_t height)
{
    auto font = std::make_unique<TQXVFontBlock>();
    if (templ.LogFont)
        *font = *templ.LogFont;
    else
        font->fill(0);
    std::memcpy(font->data(), &height, 4);
    std::fill(font->begin() + 28, font->end(), uint8_t{0});
    std::memcpy(font->data() + 28, "Arial", 5);
    return font;
}

bool IsTextKind(uint8_t kind) { return kind == okText || kind == okLabelLine || kind == okPlugIn; }

// The block's bytes after the letter up to the object stream, and the records, by letter.
class TObjectReader {
public:
    TObjectReader(TVantrelVect& view, plat::TStream& stream, char letter)
        : FView(view), FStream(stream), FLetter(letter)
    {
    }

    // Reads one record and adds its object (or, for a group, its nested objects).
    int32_t ReadObject(int depth);

private:
    bool From(char letter) const { return FLetter >= letter; }
    void ReadKindFields(TQXVObject& rec);
    int32_t Add(TQXVObject& rec);

    TVantrelVect& FView;
    plat::TStream& FStream;
    const char FLetter;
};

int32_t TObjectReader::ReadObject(int depth)
{
    plat::TStream& s = FStream;
    TQXVObject rec;
    const TQXVObject& templ = FView.TemplateObject();
    // What older files do not store comes from the template.
    rec.LabelBorder = templ.LabelBorder;
    rec.TextAlign = templ.TextAlign;
    rec.TextAutoSize = templ.TextAutoSize;
    rec.MeasureUnit = templ.MeasureUnit;
    rec.RulerType = templ.RulerType;
    rec.AnglePoints = templ.AnglePoints;
    rec.SoftShadow = TQXVSoftShadow{};
    rec.SoftShadow.ShadowOffsetX = 2;
    rec.SoftShadow.ShadowOffsetY = 2;

    if (From('<')) Get<int32_t>(s);  // the handle it had when written; handles follow the order here
    rec.Left = Get<int32_t>(s);
    rec.Top = Get<int32_t>(s);
    rec.Right = Get<int32_t>(s);
    rec.Bottom = Get<int32_t>(s);
    rec.Kind = Get<uint8_t>(s);
    if (From('M')) rec.AspectRatio = Get<uint8_t>(s);
    if (From('R')) rec.BlendMode = Get<uint8_t>(s);
    if (From('=')) {
        rec.SoftShadow.ShadowEnabled = Get<uint8_t>(s);
        rec.SoftShadow.ShadowRadius = GetDouble(s, 3.0);
        rec.SoftShadow.ShadowOffsetX = Get<int32_t>(s);
        rec.SoftShadow.ShadowOffsetY = Get<int32_t>(s);
    }
    if (From('O')) {
        rec.SoftShadow.ShadowIntensity = Get<int32_t>(s);
        s.ReadBuffer(rec.SoftShadow.ShadowColor.data(), 3);
    }
    rec.AppText = GetString(s);
    rec.AppValue = Get<int32_t>(s);
    rec.PenColor = Get<int32_t>(s);
    rec.PenStyle = Get<uint8_t>(s);
    rec.PenWidth = Get<int32_t>(s);
    rec.BrushColor = Get<int32_t>(s);
    rec.BrushStyle = Get<uint8_t>(s);
    rec.Flags = Get<uint8_t>(s);
    if (From('=')) rec.Transparency = Get<int32_t>(s);
    if (From('@')) rec.Highlight = Get<uint8_t>(s);
    if (From('Q')) rec.FontQuality = Get<uint8_t>(s);
    std::vector<uint8_t> userData;
    if (From('I')) {
        const int32_t n = GetCount(s);
        GetBlock(s, n, 1, userData);
    }

    if (rec.Kind == okNone) {
        // A group: its records follow and are added one by one; the group itself is no object.
        if (depth >= kMaxGroupDepth) ReadError();
        const int32_t count = GetCount(s);
        if (From('J')) Get<uint8_t>(s);
        for (int32_t i = 0; i < count; ++i) ReadObject(depth + 1);
        return kObjNone;
    }

    ReadKindFields(rec);
    const int32_t hobj = Add(rec);
    if (!userData.empty()) {
        void* block = std::malloc(userData.size());
        if (block == nullptr) throw plat::EOutOfMemory("Out of memory");
        std::memcpy(block, userData.data(), userData.size());
        FView.SetObjUserData(hobj, block);
        FView.SetObjUserDataLength(hobj, static_cast<int32_t>(userData.size()));
    }
    return hobj;
}

void TObjectReader::ReadKindFields(TQXVObject& rec)
{
    plat::TStream& s = FStream;
    const uint8_t kind = rec.Kind;
    if (kind == okLabelLine) {
        rec.LabelBrushColor = Get<int32_t>(s);
        rec.LabelBrushStyle = Get<uint8_t>(s);
        rec.LabelPosition = Get<uint8_t>(s);
        if (From('P')) rec.LabelBorder = Get<uint8_t>(s);
    }
    if (kind == okLine || kind == okLabelLine) {
        rec.BeginShape = Get<uint8_t>(s);
        rec.EndShape = Get<uint8_t>(s);
        rec.ShapeWidth = Get<int32_t>(s);
        rec.ShapeHeight = Get<int32_t>(s);
    }
    if (kind == okArc) {
        rec.BeginAngle = GetDouble(s, 0.0);
        rec.EndAngle = GetDouble(s, 6.283185307179586);
    }
    if (kind == okBitmap) {
        rec.BitmapIndex = Get<int32_t>(s);
        if (From('B')) rec.BitmapBorder = Get<uint8_t>(s);
        if (From('F')) GetString(s);  // bitmap objects keep no text
    }
    if (IsTextKind(kind)) {
        if (From('4')) rec.TextAlign = Get<uint8_t>(s);
        if (From('9')) rec.TextAutoSize = Get<uint8_t>(s);
        rec.Text = GetString(s);
        rec.LogFont = GetFont(s);
        if (From('?')) {
            const int32_t n = GetCount(s);
            if (n > 0) {
                GetArray(s, n, rec.CurvePoints);
                for (TQXVDoublePoint& p : rec.CurvePoints) {
                    if (!std::isfinite(p.X)) p.X = 0;
                    if (!std::isfinite(p.Y)) p.Y = 0;
                }
                rec.CurveCharAngle = Get<int32_t>(s);
            }
        }
    }
    if (kind == okMemo) {
        rec.Text = GetString(s);
        rec.LogFont = GetFont(s);
        const bool hasFormats = From('C') ? Get<uint8_t>(s) != 0 : true;
        if (hasFormats) GetArray(s, static_cast<int32_t>(rec.Text.size()), rec.MemoCharFormats);
        const int32_t n = GetCount(s);
        if (n > 0) {
            auto formats = std::make_unique<std::vector<TQXVCharFormatBytes>>();
            for (int32_t i = 0; i < n; ++i) {
                TQXVCharFormatBytes f;
                s.ReadBuffer(f.data(), kCharFormatSize);
                formats->push_back(f);
            }
            rec.MemoFormats = std::move(formats);
        }
        rec.MemoSingleFormat = Get<uint8_t>(s);
        rec.TextAutoSize = Get<uint8_t>(s);
        rec.MemoLineSpacing = Get<int32_t>(s);
        rec.MemoBorderColor = Get<int32_t>(s);
        rec.MemoBorderStyle = Get<uint8_t>(s);
        rec.TextAlign = Get<uint8_t>(s);
        rec.MemoFixedHeight = Get<int32_t>(s);
        if (From('I')) rec.MemoHasBitmap = Get<uint8_t>(s);
        if (rec.MemoHasBitmap != 0) {
            rec.BitmapIndex = Get<int32_t>(s);
            if (From('B')) rec.BitmapBorder = Get<uint8_t>(s);
        }
        if (From('H'))
            for (double& m : rec.MemoMargins) m = GetDouble(s, 0.0);
        if (From('L')) rec.MemoTextBrushStyle = Get<uint8_t>(s);
    }
    if (From('J')) rec.TextEditable = Get<uint8_t>(s);
    if (kind == okRuler) {
        if (From('5')) {
            rec.MeasureUnit = Get<uint8_t>(s);
            rec.RulerType = Get<uint8_t>(s);
        }
        if (From('A')) rec.LogFont = GetFont(s);
        if (!rec.LogFont) rec.LogFont = TemplateFont(FView.TemplateObject(), 12);
    }
    if (kind == okPolyline && From('8')) {
        const int32_t n = GetCount(s);
        GetArray(s, n, rec.PolyPoints);
        rec.PolyBounds = GetRect(s);
        if (From(';')) rec.PolyClosed = Get<uint8_t>(s);
    }
    if (kind == okAngle) {
        if (From(':'))
            for (plat::TPoint& p : rec.AnglePoints) {
                p.X = Get<int32_t>(s);
                p.Y = Get<int32_t>(s);
            }
        if (From('K')) rec.LogFont = GetFont(s);
        if (!rec.LogFont) rec.LogFont = TemplateFont(FView.TemplateObject(), 10);
    }
    if (kind == okPlugIn && From('N') && Get<uint8_t>(s) != 0) {
        // Plug-in data has no length: without its class nothing after it can be read.
        const plat::ByteString name = GetString(s);
        std::unique_ptr<TQXVPlugIn> plugIn = CreatePlugInObject(name);
        if (!plugIn) throw plat::EReadError("Unregistered plug-in class \"" + name + "\"");
        plugIn->Owner = &FView;
        plugIn->Initialize();
        plugIn->LoadFromStream(s);
        rec.PlugInObject = std::move(plugIn);
    }
}

int32_t TObjectReader::Add(TQXVObject& rec)
{
    // A slot the table does not have (or an empty one) leaves the object without a bitmap.
    const bool usesBitmap = rec.Kind == okBitmap || (rec.Kind == okMemo && rec.MemoHasBitmap != 0);
    if (usesBitmap && FView.GetSharedBitmap(rec.BitmapIndex) == nullptr) rec.BitmapIndex = -1;
    // The records come inflated, a few bytes each however many the file's data make: the objects
    // they become must stay within what a reader may hold.
    if (!CodecBytesFit((int64_t(FView.ObjectCount()) + 1) * int64_t(sizeof(TQXVObject)))) ReadError();
    return FView.AddObjectFromRecord(rec);
}

// The image of one slot; an image that does not decode is a damaged block.
void ReadSlotImage(plat::TStream& s, char letter, TQXBitmap& bitmap)
{
    std::unique_ptr<TVantrelIO> io = TVantrelIO::CreateFromBitmap(&bitmap);
    if (letter <= '2')
        io->LoadFromStreamBMP(s);
    else
        io->LoadFromStreamPNG(s);
    if (io->Aborting() || bitmap.IsEmpty()) ReadError();
    if (letter < '7' || letter > '<') return;
    // Alpha rows, deflated, bottom row first.
    const int32_t length = GetCount(s);
    if (length > s.Size() - s.Position()) ReadError();
    std::vector<uint8_t> packed(static_cast<size_t>(length));
    s.ReadBuffer(packed.data(), length);
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    const int32_t height = alpha->GetHeight();
    const int64_t rowLen = alpha->GetRowLen();
    std::vector<uint8_t> rows;
    InflateBuffer(packed.data(), length, rows, rowLen * height, rowLen * height);
    if (static_cast<int64_t>(rows.size()) < rowLen * height) ReadError();
    const uint8_t* src = rows.data();
    for (int32_t y = height - 1; y >= 0; --y, src += rowLen) std::memcpy(alpha->GetScanline(y), src, size_t(rowLen));
}

}  // namespace

void TVantrelVect::SaveObjectToStream(plat::TStream& stream, int32_t hobj)
{
    // -1 and -2 name one record; -3, -4 and any handle without a record mean all objects;
    // handles below -4 mean nothing.
    if (hobj < kObjNone) return;
    TQXVObject* found = hobj >= kObjLast ? GetObjectRecord(hobj) : nullptr;
    if (found == nullptr) {
        // A copy: a plug-in's save must not disturb the walk.
        const std::vector<int32_t> order = FDrawOrder;
        for (int32_t h : order)
            if (GetObjectRecord(h) != nullptr) SaveObjectToStream(stream, h);
        return;
    }
    const TQXVObject& r = *found;
    plat::TStream& s = stream;
    Put<int32_t>(s, hobj == kObjLast ? ObjectCount() - 1 : hobj);
    Put<int32_t>(s, r.Left);
    Put<int32_t>(s, r.Top);
    Put<int32_t>(s, r.Right);
    Put<int32_t>(s, r.Bottom);
    Put<uint8_t>(s, r.Kind);
    Put<uint8_t>(s, r.AspectRatio);
    Put<uint8_t>(s, r.BlendMode);
    Put<uint8_t>(s, r.SoftShadow.ShadowEnabled);
    Put<double>(s, r.SoftShadow.ShadowRadius);
    Put<int32_t>(s, r.SoftShadow.ShadowOffsetX);
    Put<int32_t>(s, r.SoftShadow.ShadowOffsetY);
    Put<int32_t>(s, r.SoftShadow.ShadowIntensity);
    s.WriteBuffer(r.SoftShadow.ShadowColor.data(), 3);
    PutString(s, r.AppText);
    Put<int32_t>(s, r.AppValue);
    Put<int32_t>(s, r.PenColor);
    Put<uint8_t>(s, r.PenStyle);
    Put<int32_t>(s, r.PenWidth);
    Put<int32_t>(s, r.BrushColor);
    Put<uint8_t>(s, r.BrushStyle);
    Put<uint8_t>(s, r.Flags);
    Put<int32_t>(s, r.Transparency);
    Put<uint8_t>(s, r.Highlight);
    Put<uint8_t>(s, r.FontQuality);
    const int32_t userLength = r.UserData != nullptr && r.UserDataLength > 0 ? r.UserDataLength : 0;
    Put<int32_t>(s, userLength);
    if (userLength > 0) s.WriteBuffer(r.UserData, userLength);

    const uint8_t kind = r.Kind;
    if (kind == okLabelLine) {
        Put<int32_t>(s, r.LabelBrushColor);
        Put<uint8_t>(s, r.LabelBrushStyle);
        Put<uint8_t>(s, r.LabelPosition);
        Put<uint8_t>(s, r.LabelBorder);
    }
    if (kind == okLine || kind == okLabelLine) {
        Put<uint8_t>(s, r.BeginShape);
        Put<uint8_t>(s, r.EndShape);
        Put<int32_t>(s, r.ShapeWidth);
        Put<int32_t>(s, r.ShapeHeight);
    }
    if (kind == okArc) {
        Put<double>(s, r.BeginAngle);
        Put<double>(s, r.EndAngle);
    }
    if (kind == okBitmap) {
        Put<int32_t>(s, r.BitmapIndex);
        Put<uint8_t>(s, r.BitmapBorder);
        Put<int32_t>(s, 0);  // bitmap objects have no text
    }
    if (IsTextKind(kind)) {
        Put<uint8_t>(s, r.TextAlign);
        Put<uint8_t>(s, r.TextAutoSize);
        PutString(s, r.Text);
        PutFont(s, r.LogFont);
        Put<int32_t>(s, r.CurvePointCount());
        if (r.CurvePointCount() > 0) {
            s.WriteBuffer(r.CurvePoints.data(), int64_t(r.CurvePoints.size()) * int64_t(sizeof(TQXVDoublePoint)));
            Put<int32_t>(s, r.CurveCharAngle);
        }
    }
    if (kind == okMemo) {
        PutString(s, r.Text);
        PutFont(s, r.LogFont);
        // One index per character of the stored text.
        const size_t textLength = std::min(r.Text.size(), std::strlen(r.Text.c_str()));
        const bool hasFormats = !r.MemoCharFormats.empty();
        Put<uint8_t>(s, hasFormats ? 1 : 0);
        if (hasFormats) {
            std::vector<int32_t> indexes(textLength, 0);
            std::copy_n(r.MemoCharFormats.begin(), std::min(textLength, r.MemoCharFormats.size()), indexes.begin());
            if (!indexes.empty()) s.WriteBuffer(indexes.data(), int64_t(indexes.size()) * 4);
        }
        const int32_t formatCount = r.MemoFormats ? static_cast<int32_t>(r.MemoFormats->size()) : 0;
        Put<int32_t>(s, formatCount);
        for (int32_t i = 0; i < formatCount; ++i) s.WriteBuffer((*r.MemoFormats)[size_t(i)].data(), kCharFormatSize);
        Put<uint8_t>(s, r.MemoSingleFormat);
        Put<uint8_t>(s, r.TextAutoSize);
        Put<int32_t>(s, r.MemoLineSpacing);
        Put<int32_t>(s, r.MemoBorderColor);
        Put<uint8_t>(s, r.MemoBorderStyle);
        Put<uint8_t>(s, r.TextAlign);
        Put<int32_t>(s, r.MemoFixedHeight);
        Put<uint8_t>(s, r.MemoHasBitmap);
        if (r.MemoHasBitmap != 0) {
            Put<int32_t>(s, r.BitmapIndex);
            Put<uint8_t>(s, r.BitmapBorder);
        }
        for (double m : r.MemoMargins) Put<double>(s, m);
        Put<uint8_t>(s, r.MemoTextBrushStyle);
    }
    Put<uint8_t>(s, r.TextEditable);
    if (kind == okRuler) {
        Put<uint8_t>(s, r.MeasureUnit);
        Put<uint8_t>(s, r.RulerType);
        PutFont(s, r.LogFont);
    }
    if (kind == okPolyline) {
        Put<int32_t>(s, r.PolyPointCount());
        for (const plat::TPoint& p : r.PolyPoints) {
            Put<int32_t>(s, p.X);
            Put<int32_t>(s, p.Y);
        }
        PutRect(s, r.PolyBounds);
        Put<uint8_t>(s, r.PolyClosed);
    }
    if (kind == okAngle) {
        for (const plat::TPoint& p : r.AnglePoints) {
            Put<int32_t>(s, p.X);
            Put<int32_t>(s, p.Y);
        }
        PutFont(s, r.LogFont);
    }
    if (kind == okPlugIn) {
        // Nothing registers a plug-in class here, so its data could never be read back: an
        // object whose class has no name is written without it.
        Put<uint8_t>(s, 0);
    }
}

void TVantrelVect::SaveObjectsToStream(plat::TStream& stream)
{
    PackSharedBitmaps();
    const int64_t start = stream.Position();
    stream.WriteBuffer(kSignature, 3);
    Put<char>(stream, kWrittenLetter);
    Put<int32_t>(stream, 0);  // total length, patched below
    Put<double>(stream, FMeasureScale);
    const int32_t slots = SharedBitmapCount();
    Put<int32_t>(stream, slots);
    for (int32_t i = 0; i < slots; ++i) {
        const TQXVSharedBitmap& slot = FSharedBitmaps[size_t(i)];
        // The template's own reference is no object's.
        const int32_t count = slot.RefCount - (FTemplate.BitmapIndex == i ? 1 : 0);
        if (count > 0 && slot.Bitmap) {
            Put<int32_t>(stream, count);
            std::unique_ptr<TVantrelIO> io = TVantrelIO::CreateFromBitmap(slot.Bitmap.get());
            io->SaveToStreamPNG(stream);
            if (io->Aborting()) throw plat::EWriteError("Stream write error");
        } else {
            Put<int32_t>(stream, 0);
        }
    }
    {
        TZCompressionStream z(stream, zcDefault);
        Put<int32_t>(z, static_cast<int32_t>(FDrawOrder.size()));
        const std::vector<int32_t> order = FDrawOrder;
        for (int32_t h : order) SaveObjectToStream(z, h);
        z.Finish();
    }
    const int64_t end = stream.Position();
    stream.SetPosition(start + 4);
    Put<int32_t>(stream, static_cast<int32_t>(end - start));
    stream.SetPosition(end);
}

void TVantrelVect::SaveObjectsToFile(const plat::WideString& fileName)
{
    plat::TFileStream file(fileName, plat::fmCreate);
    SaveObjectsToStream(file);
}

bool TVantrelVect::LoadObjectsFromStream(plat::TStream& stream)
{
    char head[4];
    stream.ReadBuffer(head, 4);
    const char letter = head[3];
    if (std::memcmp(head, kSignature, 3) != 0 || letter < kFirstLetter || letter > kWrittenLetter) return false;

    const bool savedShare = FShareBitmaps;
    FShareBitmaps = true;
    std::unique_ptr<TQXBitmap> templateBitmap;
    if (TQXBitmap* own = GetSharedBitmap(FTemplate.BitmapIndex)) {
        templateBitmap = std::make_unique<TQXBitmap>();
        templateBitmap->Assign(own);  // kept apart while the table is rebuilt
        SetObjBitmap(kObjTemplate, nullptr);
    }
    const bool savedAutoUndo = ObjAutoUndo;
    ObjAutoUndo = false;
    RemoveAllObjects();
    ObjAutoUndo = savedAutoUndo;
    auto restore = [&] {
        // A slot image no object took up is dropped, as it would not be written back.
        for (TQXVSharedBitmap& slot : FSharedBitmaps)
            if (slot.RefCount <= 0) slot.Bitmap.reset();
        FShareBitmaps = savedShare;
        if (templateBitmap) SetObjBitmap(kObjTemplate, templateBitmap.get());
        templateBitmap.reset();
    };
    try {
        Get<int32_t>(stream);  // total length: the records are read to their end anyway
        const double scale = letter == '1' ? double(Get<int32_t>(stream)) : GetDouble(stream, 1.0);
        FMeasureScale = scale;
        const int32_t slots = GetCount(stream);
        // Every entry takes at least its 4-byte count.
        if (int64_t(slots) * 4 > stream.Size() - stream.Position()) ReadError();
        // Slot i of the file is slot i here; the counts are rebuilt as the objects are added.
        FTemplate.BitmapIndex = -1;  // its picture, if any, is kept apart until the end
        FSharedBitmaps.clear();
        FSharedBitmaps.resize(size_t(slots));
        for (int32_t i = 0; i < slots; ++i) {
            if (Get<int32_t>(stream) <= 0) continue;
            auto bitmap = std::make_unique<TQXBitmap>();
            ReadSlotImage(stream, letter, *bitmap);
            FSharedBitmaps[size_t(i)].Bitmap = std::move(bitmap);
        }
        TZDecompressionStream z(stream);
        const int32_t count = GetCount(z);
        TObjectReader reader(*this, z, letter);
        for (int32_t i = 0; i < count; ++i) reader.ReadObject(0);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    Update();
    return true;
}

bool TVantrelVect::LoadObjectsFromFile(const plat::WideString& fileName)
{
    if (fileName.empty()) return false;
    plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return LoadObjectsFromStream(file);
}

}  // namespace imaging
