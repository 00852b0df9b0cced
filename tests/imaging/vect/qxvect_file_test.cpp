/*
 * Tests the save and load of a view's object records: each object kind must survive a save, load
 * and save unchanged byte for byte, and shared bitmaps must keep their slots. They also check the
 * fixed header offsets, how slot images are written and dropped, and how older format letters are
 * read with defaults. Damaged or oversized input must raise a read error. The helpers either save
 * a view into an in-memory stream or build blocks by hand. A hand-made block is a signature with
 * its letter, a length, a scale, slot bytes, and then a deflated payload holding a record count
 * and records.
 */
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/vect/qxvect.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace imaging;

std::unique_ptr<TVantrelVect> NewView() { return std::make_unique<TVantrelVect>(nullptr); }

// Captures a whole save in memory; the tests compare these bytes and slice them at fixed offsets.
plat::ByteString SaveBytes(TVantrelVect& v)
{
    plat::TStringStream s;
    v.SaveObjectsToStream(s);
    return s.DataString();
}

// Returns the loader's own result: false for a wrong header, while damaged blocks throw EReadError
// instead, as the tests below expect.
bool LoadBytes(TVantrelVect& v, const plat::ByteString& bytes)
{
    plat::TStringStream s(bytes);
    return v.LoadObjectsFromStream(s);
}

// Little-endian field writers for hand-made blocks.
struct Bytes {
    plat::TStringStream S;
    template <class T>
    Bytes& Put(T v)
    {
        // Writes the value's in-memory bytes with no padding or tag, so the order and width of
        // each Put in the builders must match what the reader expects.
        S.WriteBuffer(&v, sizeof v);
        return *this;
    }
    Bytes& Str(const plat::ByteString& text)
    {
        // A string is an int32 byte count followed by the bytes with no terminator, so Str("") is
        // just four zero bytes.
        Put<int32_t>(static_cast<int32_t>(text.size()));
        S.WriteString(text);
        return *this;
    }
    Bytes& Raw(const plat::ByteString& raw)
    {
        // Unlike Str, no length prefix is written.
        S.WriteString(raw);
        return *this;
    }
    const plat::ByteString& Data() const { return S.DataString(); }
};

plat::ByteString Deflate(const plat::ByteString& raw)
{
    plat::TStringStream out;
    {
        // The inner scope ends the compression stream, after Finish has flushed its last bytes
        // into out, before DataString is read.
        TZCompressionStream z(out);
        z.WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
        z.Finish();
    }
    return out.DataString();
}

plat::ByteString Inflate(const plat::ByteString& packed)
{
    std::vector<uint8_t> out;
    InflateBuffer(packed.data(), static_cast<int64_t>(packed.size()), out);
    return plat::ByteString(out.begin(), out.end());
}

// A block of the given letter: scale 1, the slot bytes as given, then the records deflated.
plat::ByteString Block(char letter, const plat::ByteString& slots, int32_t count, const plat::ByteString& records)
{
    Bytes b;
    // The int32 after the four signature bytes is the block length; hand-made blocks leave it 0
    // and still load.
    b.Raw("QXV").Put<char>(letter).Put<int32_t>(0);
    // Letter '1' stores the scale as an int32 and later letters as a double, which shifts every
    // later offset by four bytes.
    if (letter == '1')
        b.Put<int32_t>(1);
    else
        b.Put<double>(1.0);
    b.Raw(slots);
    Bytes payload;
    // The count and records are compressed together; a count larger than the records supplied
    // gives the truncated-record case.
    payload.Put<int32_t>(count).Raw(records);
    b.Raw(Deflate(payload.Data()));
    return b.Data();
}

// The fields every record of letter 'R' has, up to the user data.
Bytes& CommonR(Bytes& b, uint8_t kind, int32_t userLength = 0)
{
    // Stored handle, then left, top, right, bottom and the kind byte make 21 bytes. With aspect,
    // blend and the shadow up to its colour the record reaches byte 47, where the app text's
    // length begins; the damaged-string cases cut there.
    b.Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2).Put<int32_t>(30).Put<int32_t>(40).Put<uint8_t>(kind);
    b.Put<uint8_t>(0).Put<uint8_t>(0);                                                  // aspect, blend
    b.Put<uint8_t>(0).Put<double>(3.0).Put<int32_t>(2).Put<int32_t>(2);                 // shadow
    b.Put<int32_t>(100).Put<uint8_t>(0).Put<uint8_t>(0).Put<uint8_t>(0);                // intensity, colour
    b.Str("").Put<int32_t>(0).Put<int32_t>(0xFF).Put<uint8_t>(0).Put<int32_t>(1);       // app, pen
    b.Put<int32_t>(0).Put<uint8_t>(1).Put<uint8_t>(ofAll).Put<int32_t>(255);            // brush, flags, opacity
    b.Put<uint8_t>(0).Put<uint8_t>(0).Put<int32_t>(userLength);                         // highlight, quality
    return b;
}

plat::ByteString BoxR()
{
    Bytes b;
    CommonR(b, okBox).Put<uint8_t>(1);
    return b.Data();
}

TQXVFontBlock Font(int32_t height, const char* face)
{
    // Zero-initialised, so a face name copied at offset 28 stays null-terminated when it is
    // shorter than the room left; the height fills the first four bytes.
    TQXVFontBlock f{};
    std::memcpy(f.data(), &height, 4);
    std::memcpy(f.data() + 28, face, std::strlen(face));
    return f;
}

// One object of every kind, each with fields away from the template's defaults.
void AddEveryKind(TVantrelVect& v)
{
    TQXBitmap picture;
    picture.Allocate(6, 5, qx24RGB);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) picture.SetPixel24(x, y, TQXRGB{uint8_t(x * 40), uint8_t(y * 50), 7});
    // Giving the template a bitmap creates a shared slot; its index is read back so the bitmap and
    // memo objects below use that same slot.
    v.SetObjBitmap(kObjTemplate, &picture);
    const int32_t slot = v.TemplateObject().BitmapIndex;

    // Kinds run from okLine up to okPlugIn, so each object's handle is its kind minus one, which
    // the round-trip test relies on.
    for (uint8_t kind = okLine; kind <= okPlugIn; ++kind) {
        TQXVObject r;
        r.Kind = kind;
        r.Left = 5 + kind;
        r.Top = 7;
        r.Right = 90 - kind;
        r.Bottom = 60 + kind;
        r.PenColor = 0x102030 + kind;
        r.PenStyle = 2;
        r.PenWidth = 3;
        r.BrushColor = 0x445566;
        r.BrushStyle = 0;
        r.Flags = ofSelectable | ofVisible;
        r.Transparency = 128;
        r.Highlight = kind == okBox ? 1 : 0;
        r.FontQuality = 4;
        r.AspectRatio = 1;
        r.BlendMode = 3;
        r.AppText = "app" + std::to_string(kind);
        r.AppValue = -7 * kind;
        r.SoftShadow.ShadowEnabled = 1;
        r.SoftShadow.ShadowRadius = 4.5;
        r.SoftShadow.ShadowOffsetX = -3;
        r.SoftShadow.ShadowOffsetY = 6;
        r.SoftShadow.ShadowIntensity = 70;
        r.SoftShadow.ShadowColor = {1, 2, 3};
        r.TextEditable = 0;
        r.BeginShape = 1;
        r.EndShape = 2;
        r.ShapeWidth = 12;
        r.ShapeHeight = 24;
        r.LabelBrushColor = 0x00FF00;
        r.LabelBrushStyle = 2;
        r.LabelPosition = 0;
        r.LabelBorder = 3;
        r.BeginAngle = 0.25;
        r.EndAngle = 2.5;
        r.BitmapBorder = 1;
        r.TextAlign = 2;
        r.TextAutoSize = 1;
        r.Text = "Text " + std::to_string(kind);
        r.LogFont = std::make_unique<TQXVFontBlock>(Font(17, "Arial"));
        r.CurvePoints = {{1.5, 2.5}, {10.25, -3.0}};
        r.CurveCharAngle = 15;
        r.MeasureUnit = qxuMILLIMETERS;
        r.RulerType = 1;
        r.AnglePoints = {plat::TPoint{1, 2}, plat::TPoint{30, 4}, plat::TPoint{5, 60}};
        if (kind == okPolyline) {
            r.PolyPoints = {plat::TPoint{0, 0}, plat::TPoint{10, 5}, plat::TPoint{3, 9}};
            r.PolyBounds = {0, 0, 10, 9};
            r.PolyClosed = 1;
        }
        if (kind == okMemo) {
            r.MemoCharFormats = {0, 0, 1, 1, 1, 0, 1};  // one per character of "Text 10"
            r.MemoFormats = std::make_unique<std::vector<TQXVCharFormatBytes>>(2);
            (*r.MemoFormats)[1][0] = 9;
            r.MemoSingleFormat = 0;
            r.MemoLineSpacing = 3;
            r.MemoBorderColor = 0x123456;
            r.MemoBorderStyle = 1;
            r.MemoFixedHeight = 14;
            r.MemoHasBitmap = 1;
            r.MemoMargins = {1.0, 2.0, 3.5, 4.0};
            r.MemoTextBrushStyle = 1;
        }
        if (kind == okBitmap || kind == okMemo) r.BitmapIndex = slot;
        const int32_t h = v.AddObjectFromRecord(r);
        if (kind == okBitmap) {
            // The user data is a five-byte malloc'd buffer set on the bitmap object, and its
            // length is set by a separate call.
            void* data = std::malloc(5);
            std::memcpy(data, "\x01\x02\x03\x04\x05", 5);
            v.SetObjUserData(h, data);
            v.SetObjUserDataLength(h, 5);
        }
    }
    // Removing the template's bitmap leaves the slot to the objects alone, so after loading the
    // template has no bitmap index.
    v.SetObjBitmap(kObjTemplate, nullptr);
}

TEST(VectObjectFile, EveryKindSurvivesSaveLoadSaveByteForByte)
{
    auto a = NewView();
    AddEveryKind(*a);
    const plat::ByteString first = SaveBytes(*a);

    auto b = NewView();
    b->SetObjBitmap(kObjTemplate, nullptr);
    ASSERT_TRUE(LoadBytes(*b, first));
    // The count equals okPlugIn because the kinds start at 1.
    ASSERT_EQ(b->ObjectCount(), okPlugIn);
    // The second save must equal the first, so every field the loader reads has to be written back
    // in the same form.
    EXPECT_EQ(SaveBytes(*b), first);

    for (int32_t h = 0; h < b->ObjectCount(); ++h) {
        EXPECT_EQ(b->DrawOrder()[size_t(h)], h);
        const TQXVObject& r = *b->GetObjectRecord(h);
        EXPECT_EQ(r.Kind, h + 1);
        EXPECT_EQ(r.AppText, "app" + std::to_string(h + 1));
        EXPECT_EQ(r.AppValue, -7 * (h + 1));
        EXPECT_EQ(r.SoftShadow.ShadowOffsetX, -3);
        EXPECT_DOUBLE_EQ(r.SoftShadow.ShadowRadius, 4.5);
    }
    const TQXVObject& bitmapObject = *b->GetObjectRecord(okBitmap - 1);
    ASSERT_EQ(bitmapObject.UserDataLength, 5);
    EXPECT_EQ(std::memcmp(bitmapObject.UserData, "\x01\x02\x03\x04\x05", 5), 0);
    TQXBitmap* shared = b->GetSharedBitmap(bitmapObject.BitmapIndex);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetWidth(), 6);
    // AddEveryKind set (5, 4) to (5*40, 4*50, 7) = (200, 200, 7), so the slot's image came back
    // intact at its far corner.
    EXPECT_EQ(shared->GetPixelRGB(5, 4), (TQXRGB{200, 200, 7}));
    EXPECT_EQ(b->TemplateObject().BitmapIndex, -1);
}

TEST(VectObjectFile, EmptyViewWritesHeaderAndZeroCount)
{
    auto v = NewView();
    // Clearing the template bitmap keeps the slot count at 0, since a template bitmap adds a slot,
    // as the next test shows.
    v->SetObjBitmap(kObjTemplate, nullptr);
    const plat::ByteString bytes = SaveBytes(*v);
    // Header layout: four signature bytes, the int32 length at 4, the double scale at 8, the int32
    // slot count at 16, then the deflated payload from 20.
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), "QXVR");
    int32_t length, slots;
    double scale;
    std::memcpy(&length, bytes.data() + 4, 4);
    std::memcpy(&scale, bytes.data() + 8, 8);
    std::memcpy(&slots, bytes.data() + 16, 4);
    // The length covers the whole block, header included.
    EXPECT_EQ(length, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(slots, 0);
    // An empty payload inflates to a single int32 record count of zero.
    EXPECT_EQ(Inflate(bytes.substr(20)), plat::ByteString(4, '\0'));
}

TEST(VectObjectFile, TemplateBitmapSlotIsWrittenWithoutImage)
{
    auto v = NewView();
    TQXBitmap picture;
    picture.Allocate(3, 3, qx24RGB);
    v->SetObjBitmap(kObjTemplate, &picture);
    const plat::ByteString bytes = SaveBytes(*v);
    int32_t slots, count;
    std::memcpy(&slots, bytes.data() + 16, 4);
    // The int32 after the slot count belongs to the slot. It is 0 for a slot held only by the
    // template, no image follows it, and so the payload starts at 24.
    std::memcpy(&count, bytes.data() + 20, 4);
    EXPECT_EQ(slots, 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Inflate(bytes.substr(24)), plat::ByteString(4, '\0'));
}

TEST(VectObjectFile, SharedPictureIsOneSlotBeforeAndAfterLoading)
{
    auto v = NewView();
    v->SetObjBitmap(kObjTemplate, nullptr);
    TQXBitmap picture;
    picture.Allocate(4, 4, qx24RGB);
    picture.SetPixel24(1, 1, TQXRGB{9, 8, 7});
    for (int i = 0; i < 2; ++i) {
        TQXVObject r;
        r.Kind = okBitmap;
        const int32_t h = v->AddObjectFromRecord(r);
        v->SetObjBitmap(h, &picture);
    }
    const plat::ByteString bytes = SaveBytes(*v);
    int32_t slots, count;
    std::memcpy(&slots, bytes.data() + 16, 4);
    std::memcpy(&count, bytes.data() + 20, 4);
    // Both objects share one slot, whose int32 records two uses; after loading they share one
    // index with a reference count of 2.
    EXPECT_EQ(slots, 1);
    EXPECT_EQ(count, 2);

    auto w = NewView();
    ASSERT_TRUE(LoadBytes(*w, bytes));
    EXPECT_EQ(w->GetObjectRecord(0)->BitmapIndex, w->GetObjectRecord(1)->BitmapIndex);
    EXPECT_EQ(w->SharedBitmapRefCount(w->GetObjectRecord(0)->BitmapIndex), 2);
}

// A slot whose image no object uses would be written back without it: it is not kept.
TEST(VectObjectFile, SlotImageWithoutObjectIsDropped)
{
    TQXBitmap picture;
    picture.Allocate(2, 2, qx24RGB);
    plat::TStringStream png;
    TVantrelIO::CreateFromBitmap(&picture)->SaveToStreamPNG(png);
    auto v = NewView();
    v->SetObjBitmap(kObjTemplate, nullptr);
    // One slot with count 1 and a PNG image, but the only record is a box, which refers to no
    // slot.
    ASSERT_TRUE(LoadBytes(*v, Block('R', Bytes().Put<int32_t>(1).Put<int32_t>(1).Raw(png.DataString()).Data(), 1, BoxR())));
    EXPECT_EQ(v->GetSharedBitmap(0), nullptr);
    auto w = NewView();
    w->SetObjBitmap(kObjTemplate, nullptr);
    // Saving again and reloading gives the same bytes, so dropping the image holds across round
    // trips.
    ASSERT_TRUE(LoadBytes(*w, SaveBytes(*v)));
    EXPECT_EQ(SaveBytes(*w), SaveBytes(*v));
}

TEST(VectObjectFile, WrongSignatureOrLetterLeavesObjectsAndConsumesFourBytes)
{
    for (const char* head : {"QXV0", "QXVS", "QXW1", "qxvR"}) {
        auto v = NewView();
        v->AddObjectFromRecord(TQXVObject{});
        // Forty filler bytes follow each bad header so that more could be read; position 4 shows
        // the reader stops right after the signature.
        plat::TStringStream s(plat::ByteString(head) + plat::ByteString(40, 'x'));
        EXPECT_FALSE(v->LoadObjectsFromStream(s)) << head;
        EXPECT_EQ(s.Position(), 4) << head;
        // The object added before the failed load is still there.
        EXPECT_EQ(v->ObjectCount(), 1) << head;
    }
}

TEST(VectObjectFile, SaveObjectToStreamHandles)
{
    auto v = NewView();
    TQXVObject box;
    box.Kind = okBox;
    for (int i = 0; i < 3; ++i) v->AddObjectFromRecord(box);
    auto bytesFor = [&](int32_t hobj) {
        plat::TStringStream s;
        v->SaveObjectToStream(s, hobj);
        return s.DataString().size();
    };
    const size_t one = bytesFor(0);
    ASSERT_GT(one, 0u);
    const struct {
        int32_t hobj;
        size_t records;
    } cases[] = {{-1, 1}, {-2, 1}, {1, 1}, {-3, 3}, {-4, 3}, {3, 3}, {-5, 0}, {-100, 0}};
    // Sizes are compared as multiples of one record because all three boxes are identical records.
    for (const auto& c : cases) EXPECT_EQ(bytesFor(c.hobj), c.records * one) << c.hobj;
}

// Letters older than the written one: absent fields get the reader's defaults, a '1' block has an
// integer scale and BMP images, '7'..'<' blocks carry each slot's alpha separately.
TEST(VectObjectFile, OlderLettersReadWithDefaults)
{
    // A line as letter '=' writes it: stored handle, shadow and opacity, but no aspect, blend,
    // shadow intensity and colour, highlight, quality, user data or editable flag.
    Bytes line;
    // Stored handle 9, then left 10, top 20, right 1, bottom 2: right lies left of left, and the
    // line keeps it that way.
    line.Put<int32_t>(9).Put<int32_t>(10).Put<int32_t>(20).Put<int32_t>(1).Put<int32_t>(2).Put<uint8_t>(okLine);
    // Shadow-enabled byte, a NaN radius, offsets 4 and 5; the reader replaces the NaN radius with
    // 3.0.
    line.Put<uint8_t>(1).Put<double>(std::numeric_limits<double>::quiet_NaN()).Put<int32_t>(4).Put<int32_t>(5);
    // App text "a" and value 3, pen colour, style and width 2, then the brush colour.
    line.Str("a").Put<int32_t>(3).Put<int32_t>(0xFF).Put<uint8_t>(0).Put<int32_t>(2).Put<int32_t>(0);
    line.Put<uint8_t>(1).Put<uint8_t>(ofAll).Put<int32_t>(77);
    // Begin and end shape bytes 1 and 2, then shape width 8 and height 9.
    line.Put<uint8_t>(1).Put<uint8_t>(2).Put<int32_t>(8).Put<int32_t>(9);
    auto v = NewView();
    ASSERT_TRUE(LoadBytes(*v, Block('=', Bytes().Put<int32_t>(0).Data(), 1, line.Data())));
    ASSERT_EQ(v->ObjectCount(), 1);
    const TQXVObject& r = *v->GetObjectRecord(0);
    EXPECT_EQ(r.Left, 10);
    EXPECT_EQ(r.Right, 1);  // lines keep their direction
    EXPECT_EQ(r.Transparency, 77);
    EXPECT_DOUBLE_EQ(r.SoftShadow.ShadowRadius, 3.0);  // NaN in the file
    EXPECT_EQ(r.SoftShadow.ShadowOffsetX, 4);
    // Intensity and the editable flag are absent in '=' and come out as 100 and 1.
    EXPECT_EQ(r.SoftShadow.ShadowIntensity, 100);
    EXPECT_EQ(r.TextEditable, 1);
    EXPECT_EQ(r.EndShape, 2);
    EXPECT_EQ(r.ShapeHeight, 9);

    // A ruler of letter '2': no handle, no shadow, no opacity, no ruler branch at all.
    Bytes ruler;
    // Only the four coordinates and the kind, with no stored handle before them.
    ruler.Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(50).Put<int32_t>(0).Put<uint8_t>(okRuler);
    ruler.Str("").Put<int32_t>(0).Put<int32_t>(0).Put<uint8_t>(0).Put<int32_t>(1).Put<int32_t>(0);
    ruler.Put<uint8_t>(1).Put<uint8_t>(ofAll);
    auto w = NewView();
    // Two copies of the record with a count of 2; the second one is checked.
    ASSERT_TRUE(LoadBytes(*w, Block('2', Bytes().Put<int32_t>(0).Data(), 2, ruler.Data() + ruler.Data())));
    ASSERT_EQ(w->ObjectCount(), 2);
    const TQXVObject& rr = *w->GetObjectRecord(1);
    EXPECT_EQ(rr.Transparency, 255);
    // Fields absent from letter '2' take the template's ruler type and a default font of height 12
    // with face Arial.
    EXPECT_EQ(rr.RulerType, w->TemplateObject().RulerType);
    ASSERT_TRUE(rr.LogFont);
    int32_t height;
    std::memcpy(&height, rr.LogFont->data(), 4);
    EXPECT_EQ(height, 12);
    EXPECT_STREQ(reinterpret_cast<const char*>(rr.LogFont->data() + 28), "Arial");
}

TEST(VectObjectFile, OldSlotImages)
{
    TQXBitmap picture;
    picture.Allocate(3, 2, qx24RGB);
    picture.SetPixel24(2, 1, TQXRGB{10, 20, 30});
    auto source = NewView();
    source->SetObjBitmap(kObjTemplate, nullptr);
    TQXVObject r;
    r.Kind = okBitmap;
    source->SetObjBitmap(source->AddObjectFromRecord(r), &picture);
    const int32_t slot = source->GetObjectRecord(0)->BitmapIndex;

    // Letter '1': BMP slot image and an integer scale.
    {
        plat::TStringStream bmp;
        auto io = TVantrelIO::CreateFromBitmap(source->GetSharedBitmap(slot));
        io->SaveToStreamBMP(bmp);
        Bytes bitmapRecord;
        bitmapRecord.Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(3).Put<int32_t>(2).Put<uint8_t>(okBitmap);
        bitmapRecord.Str("").Put<int32_t>(0).Put<int32_t>(0).Put<uint8_t>(0).Put<int32_t>(1).Put<int32_t>(0);
        bitmapRecord.Put<uint8_t>(1).Put<uint8_t>(ofAll).Put<int32_t>(0);
        auto v = NewView();
        // One slot with count 1 and the BMP image; the scale is the int32 1 that Block writes for
        // letter '1'.
        ASSERT_TRUE(LoadBytes(*v, Block('1', Bytes().Put<int32_t>(1).Put<int32_t>(1).Raw(bmp.DataString()).Data(), 1,
                                        bitmapRecord.Data())));
        TQXBitmap* loaded = v->GetSharedBitmap(v->GetObjectRecord(0)->BitmapIndex);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetPixelRGB(2, 1), (TQXRGB{10, 20, 30}));
        EXPECT_EQ(v->MeasureScale(), 1.0);
    }
    // Letter '9': PNG image, then the alpha rows deflated, bottom row first.
    {
        plat::TStringStream png;
        auto io = TVantrelIO::CreateFromBitmap(source->GetSharedBitmap(slot));
        io->SaveToStreamPNG(png);
        TQXBitmap probe;
        probe.Allocate(3, 2, qx24RGB);
        // The row length comes from a same-sized bitmap's alpha channel, so the hand-made rows use
        // the stride the reader expects, padding included.
        const int32_t rowLen = probe.GetAlphaChannel()->GetRowLen();
        plat::ByteString rows(size_t(rowLen) * 2, '\0');
        rows[0] = char(11);           // bottom row, x 0
        rows[size_t(rowLen) + 2] = char(222);  // top row, x 2
        const plat::ByteString alpha = Deflate(rows);
        Bytes bitmapRecord;
        bitmapRecord.Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(3).Put<int32_t>(2).Put<uint8_t>(okBitmap);
        bitmapRecord.Str("").Put<int32_t>(0).Put<int32_t>(0).Put<uint8_t>(0).Put<int32_t>(1).Put<int32_t>(0);
        bitmapRecord.Put<uint8_t>(1).Put<uint8_t>(ofAll).Put<int32_t>(0);
        auto v = NewView();
        // After the PNG come the int32 size of the deflated alpha and then the alpha bytes
        // themselves.
        ASSERT_TRUE(LoadBytes(*v, Block('9', Bytes()
                                                  .Put<int32_t>(1)
                                                  .Put<int32_t>(1)
                                                  .Raw(png.DataString())
                                                  .Put<int32_t>(int32_t(alpha.size()))
                                                  .Raw(alpha)
                                                  .Data(),
                                        1, bitmapRecord.Data())));
        TQXBitmap* loaded = v->GetSharedBitmap(v->GetObjectRecord(0)->BitmapIndex);
        ASSERT_NE(loaded, nullptr);
        // rows[0] is the first pixel of the bottom row, (0, 1) in a two-row image; rows[rowLen +
        // 2] is x 2 of the top row, (2, 0).
        EXPECT_EQ(loaded->GetAlpha(0, 1), 11);
        EXPECT_EQ(loaded->GetAlpha(2, 0), 222);
        EXPECT_EQ(loaded->GetAlpha(1, 0), 0);
    }
}

// Damaged blocks: a read error, never a crash or a huge allocation; objects read before stay.
TEST(VectObjectFile, DamagedBlocksRaiseReadErrors)
{
    // Each level is an okNone record followed by an int32 1 and a byte 1, wrapping the next level,
    // with a box innermost; 40 levels must throw and 30 must load.
    auto nested = [](int depth) {
        Bytes b;
        for (int i = 0; i < depth; ++i) CommonR(b, okNone).Put<int32_t>(1).Put<uint8_t>(1);
        b.Raw(BoxR());
        return b.Data();
    };
    const plat::ByteString emptySlots = Bytes().Put<int32_t>(0).Data();
    struct Case {
        const char* name;
        plat::ByteString block;
        int32_t objectsKept;
    } cases[] = {
        {"negative string length", Block('R', emptySlots, 1, Bytes().Raw(BoxR().substr(0, 47)).Put<int32_t>(-5).Data()),
         0},
        {"huge string length", Block('R', emptySlots, 1, Bytes().Raw(BoxR().substr(0, 47)).Put<int32_t>(2000000000).Data()),
         0},
        {"huge slot count", Block('R', Bytes().Put<int32_t>(1 << 30).Data(), 0, ""), 0},
        {"negative slot count", Block('R', Bytes().Put<int32_t>(-1).Data(), 0, ""), 0},
        {"slot image not decodable", Block('R', Bytes().Put<int32_t>(1).Put<int32_t>(1).Raw("not a png").Data(), 0, ""),
         0},
        {"groups nested too deep", Block('R', emptySlots, 1, nested(40)), 0},
        {"unregistered plug-in class",
         Block('R', emptySlots, 2,
               BoxR() + [] {
                   Bytes b;
                   // A plug-in record naming TNoSuchClass; the box before it in the payload is
                   // read first, hence one object kept.
                   CommonR(b, okPlugIn).Put<uint8_t>(0).Put<uint8_t>(0).Str("t").Put<uint8_t>(0).Put<int32_t>(0);
                   b.Put<uint8_t>(1).Put<uint8_t>(1).Str("TNoSuchClass").Raw(BoxR());
                   return b.Data();
               }()),
         1},
        {"truncated records", Block('R', emptySlots, 3, BoxR() + BoxR()), 2},
    };
    // Every case must throw EReadError. It keeps the objects added before the failure: none when
    // the slot table or the first record fails, and two when the third of three records is
    // missing.
    for (const Case& c : cases) {
        auto v = NewView();
        plat::TStringStream s(c.block);
        EXPECT_THROW(v->LoadObjectsFromStream(s), plat::EReadError) << c.name;
        EXPECT_EQ(v->ObjectCount(), c.objectsKept) << c.name;
    }
    // Nesting within the limit is read.
    auto v = NewView();
    ASSERT_TRUE(LoadBytes(*v, Block('R', emptySlots, 1, nested(30))));
    EXPECT_EQ(v->ObjectCount(), 1);
}

// The object records are inflated, a few bytes each: the objects they become are held to what a
// reader may hold (the byte limit, lowered here to a few objects' worth) and the load is refused
// past it; under the usual limit the same file loads whole.
TEST(VectObjectFile, ObjectsBeyondTheByteLimitAreRefused)
{
    auto source = NewView();
    for (int32_t i = 0; i < 100; ++i) {
        TQXVObject r;
        r.Kind = okLine;
        r.Left = i;
        r.Top = 1;
        r.Right = i + 10;
        r.Bottom = 20;
        r.Flags = ofSelectable | ofVisible;
        source->AddObjectFromRecord(r);
    }
    const plat::ByteString bytes = SaveBytes(*source);
    auto whole = NewView();
    ASSERT_TRUE(LoadBytes(*whole, bytes));
    EXPECT_EQ(whole->ObjectCount(), 100);
    // The limit is 10/3 of one object record's size, about three objects' worth, so loading 100
    // must be refused.
    SetCodecPixelLimit(int64_t(sizeof(TQXVObject)) * 10 / 3);
    auto limited = NewView();
    EXPECT_THROW(LoadBytes(*limited, bytes), plat::EReadError);
    // The reset comes straight after the throw check and before any assertion that could return
    // early, so the limit is always reset to -1.
    SetCodecPixelLimit(-1);
    // Objects added before the refusal remain, but fewer than all 100.
    EXPECT_LT(limited->ObjectCount(), 100);
}

TEST(VectObjectFile, BitmapIndexOutsideTheTableBecomesNone)
{
    for (int32_t index : {5, -7, 1 << 30}) {
        Bytes b;
        // An out-of-range bitmap index in a table of one slot with count 0 and no image.
        CommonR(b, okBitmap).Put<int32_t>(index).Put<uint8_t>(0).Str("").Put<uint8_t>(1);
        auto v = NewView();
        ASSERT_TRUE(LoadBytes(*v, Block('R', Bytes().Put<int32_t>(1).Put<int32_t>(0).Data(), 1, b.Data()))) << index;
        EXPECT_EQ(v->GetObjectRecord(0)->BitmapIndex, -1) << index;
    }
}

TEST(VectObjectFile, LengthFieldIsPatchedAfterPrecedingData)
{
    auto v = NewView();
    v->AddObjectFromRecord(TQXVObject{});
    // Seven bytes come before the block, and the save starts at the stream's end.
    plat::TStringStream s(plat::ByteString(7, 'z'));
    s.Seek(0, plat::soEnd);
    v->SaveObjectsToStream(s);
    const plat::ByteString bytes = s.DataString();
    EXPECT_EQ(bytes.substr(0, 7), plat::ByteString(7, 'z'));
    int32_t length;
    // The length sits at 7 + 4 = 11 and equals the block's own size, so it counts from the block's
    // start, not the stream's.
    std::memcpy(&length, bytes.data() + 11, 4);
    EXPECT_EQ(length, static_cast<int32_t>(bytes.size()) - 7);
    // After the length is patched, the stream is left at its end.
    EXPECT_EQ(s.Position(), static_cast<int64_t>(bytes.size()));
}

}  // namespace
