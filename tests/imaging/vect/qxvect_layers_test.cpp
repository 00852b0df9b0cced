/*
 * Tests saving layers and objects as one block: a 4-byte little-endian offset, then the layer
 * part, then the object part, with the offset absolute in the stream and pointing at the object
 * part. Scene builds a view with two layers and three distinct objects; LayerPart saves just the
 * layers so the offset can be checked against prefix + 4 + layer size and reloaded layers compared
 * byte for byte. Damaged offsets or layer headers must make both the probe and the load fail and
 * leave the target view as it was, while a spoiled object part fails only after the layers are
 * loaded.
 */
#include "imaging/vect/qxvect.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {

int32_t ReadInt32(const plat::ByteString& s, size_t at) {
    // Each char goes through uint8_t first, so bytes above 0x7F do not sign-extend into higher
    // bits; bytes 10 00 00 00 give 10.
    return static_cast<int32_t>(uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
                                uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24);
}

// Two layers and three objects.
std::unique_ptr<TVantrelVect> Scene() {
    auto v = std::make_unique<TVantrelVect>(nullptr);
    v->GetCurrentQXBitmap()->Allocate(20, 10, qx24RGB);
    const int32_t second = v->AddLayer();
    // The second layer (5 x 4 at PosX 7) differs from the first (20 x 10), so a reload shows which
    // layer went where.
    v->GetLayer(second)->Bitmap->Allocate(5, 4, qx24RGB);
    v->GetLayer(second)->PosX = 7;
    TQXVObject& t = v->TemplateObject();
    const uint8_t kinds[] = {okBox, okLine, okEllipse};
    for (int i = 0; i < 3; ++i) {
        t.Kind = kinds[i];
        // Each object gets its own box and pen colour, e.g. Right 10 + i and pen 0x102030 + i, so
        // the round trip can tell them apart.
        t.Left = i, t.Top = 2 * i, t.Right = 10 + i, t.Bottom = 5 + i;
        t.PenColor = 0x102030 + i;
        v->AddObjectFromRecord(t);
    }
    return v;
}

plat::ByteString LayerPart(TVantrelVect& v) {
    plat::TMemoryStream s;
    // Saves only the layers with the same -2 argument the combined save uses and rewinds, so the
    // bytes read equal the layer part of that save.
    v.SaveLayersToStream(s, -2);
    s.SetPosition(0);
    return s.ReadRemaining();
}

}  // namespace

TEST(VectLayersStream, RoundTripsLayersAndObjectsAfterOtherBytes) {
    // A 10-byte prefix shows the offset counts from the stream start, not the block start.
    for (size_t prefix : {size_t{0}, size_t{10}}) {
        auto v = Scene();
        plat::TMemoryStream s;
        s.WriteBytes(plat::ByteString(prefix, 'p'));
        v->SaveLayersAndObjectsToStream(s, -2);
        s.SetPosition(0);
        const plat::ByteString bytes = s.ReadRemaining();
        // The bytes before the block are left alone; the offset is absolute.
        EXPECT_EQ(bytes.substr(0, prefix), plat::ByteString(prefix, 'p'));
        // With prefix 10 the offset is 10 + 4 + layer size: the offset field itself plus the layer
        // part.
        EXPECT_EQ(ReadInt32(bytes, prefix), static_cast<int32_t>(prefix + 4 + LayerPart(*v).size()));

        // Reading begins at the block, so the loader must treat the offset as absolute to find the
        // object part.
        s.SetPosition(static_cast<int64_t>(prefix));
        EXPECT_TRUE(IsLayersAndObjectsStream(s));
        TVantrelVect w(nullptr);
        ASSERT_TRUE(w.LoadLayersAndObjectsFromStream(s));
        ASSERT_EQ(w.GetLayerCount(), 2);
        EXPECT_EQ(w.GetLayer(1)->PosX, 7);
        EXPECT_EQ(w.GetLayer(1)->Bitmap->GetWidth(), 5);
        ASSERT_EQ(w.ObjectCount(), 3);
        for (int32_t h = 0; h < 3; ++h) {
            EXPECT_EQ(w.GetObjectRecord(h)->Kind, v->GetObjectRecord(h)->Kind);
            EXPECT_EQ(w.GetObjectRecord(h)->Right, 10 + h);
            EXPECT_EQ(w.GetObjectRecord(h)->PenColor, 0x102030 + h);
        }
        // Saving the reloaded layers yields the same bytes as the original.
        EXPECT_EQ(LayerPart(w), LayerPart(*v));
    }
}

TEST(VectLayersStream, BadOffsetsOrLayersLeaveTheViewAlone) {
    auto v = Scene();
    plat::TMemoryStream good;
    v->SaveLayersAndObjectsToStream(good, -2);
    good.SetPosition(0);
    const plat::ByteString bytes = good.ReadRemaining();
    struct Case {
        const char* name;
        int32_t offset;
        size_t damageAt;  // a byte of the layer header to spoil, or npos
    } cases[] = {
        {"offset past the end", static_cast<int32_t>(bytes.size() + 1), plat::ByteString::npos},
        {"offset inside its own field", 2, plat::ByteString::npos},
        {"negative offset", -8, plat::ByteString::npos},
        {"no layer header", ReadInt32(bytes, 0), 4},
    };
    for (const Case& c : cases) {
        plat::ByteString b = bytes;
        // Writes the case's offset little-endian over the offset field, e.g. -8 as F8 FF FF FF;
        // the header case keeps the real offset and spoils byte 4, the first byte after the field.
        for (int k = 0; k < 4; ++k) b[static_cast<size_t>(k)] = static_cast<char>(uint32_t(c.offset) >> (8 * k));
        if (c.damageAt != plat::ByteString::npos) b[c.damageAt] = 'x';
        TVantrelVect w(nullptr);
        // A 3 x 3 image and one object give the target view a state that must survive each failed
        // load.
        w.GetCurrentQXBitmap()->Allocate(3, 3, qx24RGB);
        w.AddObjectFromRecord(w.TemplateObject());
        plat::TMemoryStream s;
        s.WriteBytes(b);
        s.SetPosition(0);
        EXPECT_FALSE(IsLayersAndObjectsStream(s)) << c.name;
        EXPECT_FALSE(w.LoadLayersAndObjectsFromStream(s)) << c.name;
        EXPECT_EQ(w.GetLayerCount(), 1) << c.name;
        EXPECT_EQ(w.GetCurrentQXBitmap()->GetWidth(), 3) << c.name;
        EXPECT_EQ(w.ObjectCount(), 1) << c.name;
    }
    TVantrelVect w(nullptr);
    // An empty file name fails to load.
    EXPECT_FALSE(w.LoadLayersAndObjectsFromFile(u""));
}

TEST(VectLayersStream, ObjectPartFailureReturnsFalseAfterTheLayers) {
    auto v = Scene();
    plat::TMemoryStream s;
    v->SaveLayersAndObjectsToStream(s, -2);
    s.SetPosition(0);
    plat::ByteString b = s.ReadRemaining();
    // The offset at byte 0 locates the object part, so only that part is spoiled.
    b[static_cast<size_t>(ReadInt32(b, 0)) + 3] = 'Z';  // version letter past 'R'
    plat::TMemoryStream t;
    t.WriteBytes(b);
    t.SetPosition(0);
    TVantrelVect w(nullptr);
    EXPECT_FALSE(w.LoadLayersAndObjectsFromStream(t));
    // The layers read before the object part failed stay in place.
    EXPECT_EQ(w.GetLayerCount(), 2);
}
