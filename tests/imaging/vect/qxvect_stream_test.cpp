/*
 * Checks the byte probes for vector object blocks and for layers-and-objects blocks, the plug-in
 * class registry, and the clipboard formats and text shortcuts that are set up when the unit
 * starts. Block builds test bytes in a memory stream. Probe replays those bytes from a chosen
 * start and requires each probe to leave the stream position where it found it. The registry test
 * stops and restarts the unit, and it expects a registration to be gone after the restart.
 */
#include "imaging/vect/qxvect.h"

#include "imaging/core/engine_startup.h"
#include "platform/clipboard.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {

void WriteInt32(plat::TStream& s, int32_t v) {
    // Writes the value lowest byte first whatever the host order, so 0x01020304 goes out as 04 03
    // 02 01.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    s.WriteBuffer(b, 4);
}

// `prefix` other bytes, then a layers-and-objects block whose offset field holds `offset`
// (relative to the block start when `relative`) and whose object part is `objects`.
plat::ByteString Block(size_t prefix, const char* objects, int64_t offsetDelta = 0) {
    TVantrelVect v(nullptr);
    v.GetCurrentQXBitmap()->Allocate(6, 4, qx24RGB);
    plat::TMemoryStream s;
    s.WriteBytes(plat::ByteString(prefix, 'z'));
    // The offset field is written as zero first and overwritten below once the object part's
    // position is known.
    WriteInt32(s, 0);
    v.SaveLayersToStream(s, -2);
    // p is absolute: with prefix 10 it is 10 plus the field plus the layers' length, which is why
    // a delta of -10 makes the offset look relative to the block start.
    const int64_t p = s.Position();
    s.WriteBytes(objects);
    s.SetPosition(static_cast<int64_t>(prefix));
    // The cast keeps only the low 32 bits, so a delta of -100000 yields a negative field.
    WriteInt32(s, static_cast<int32_t>(p + offsetDelta));
    // Rewinds so that ReadRemaining returns the whole buffer, prefix included.
    s.SetPosition(0);
    return s.ReadRemaining();
}

bool Probe(const plat::ByteString& bytes, size_t at, bool (*probe)(plat::TStream&)) {
    plat::TMemoryStream s;
    s.WriteBytes(bytes);
    s.SetPosition(static_cast<int64_t>(at));
    const bool r = probe(s);
    // Every probe must restore the position whatever its answer, so a caller can try probes one
    // after another.
    EXPECT_EQ(s.Position(), static_cast<int64_t>(at));
    return r;
}

}  // namespace

TEST(VectStream, ObjectProbeAcceptsVersionLettersOneToR) {
    struct Case {
        const char* bytes;
        bool expected;
    } cases[] = {
        {"QXV1", true}, {"QXV9", true}, {"QXV<", true}, {"QXVR", true}, {"QXV0", false},
        {"QXVS", false}, {"QXW1", false}, {"QXV", false}, {"", false},
    };
    // The fourth byte must lie from '1' to 'R'. '<' falls inside that range, '0' and 'S' lie just
    // outside it, and fewer than four bytes fail.
    for (const Case& c : cases) EXPECT_EQ(Probe(c.bytes, 0, IsVectObjectsStream), c.expected) << c.bytes;
    // A header found behind other bytes counts, so the probe reads from the current position
    // rather than from zero.
    EXPECT_TRUE(Probe(plat::ByteString("abcQXVR"), 3, IsVectObjectsStream));
}

TEST(VectStream, LayersAndObjectsProbe) {
    struct Case {
        const char* name;
        plat::ByteString bytes;
        size_t at;
        bool expected;
    } cases[] = {
        {"block at start", Block(0, "QXVR...."), 0, true},
        {"block after other bytes", Block(10, "QXVR...."), 10, true},
        {"object part is no object block", Block(0, "QXVZ...."), 0, false},
        {"offset past the end", Block(0, "QXVR", 1000), 0, false},
        {"offset inside its own field", Block(0, "QXVR", -100000), 0, false},
        // A block after other bytes whose offset was written relative to the block start.
        {"offset before the block", Block(10, "QXVR", -10), 10, false},
        {"object file alone", plat::ByteString("QXVR\0\0\0\0", 8), 0, false},
        {"short", plat::ByteString("\4\0", 2), 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Probe(c.bytes, c.at, IsLayersAndObjectsStream), c.expected) << c.name;
}

namespace {

class TTestPlugIn : public TQXVPlugIn {
public:
    std::unique_ptr<TQXVPlugIn> Clone() const override { return std::make_unique<TTestPlugIn>(*this); }
};

std::unique_ptr<TQXVPlugIn> MakeTestPlugIn() { return std::make_unique<TTestPlugIn>(); }
std::unique_ptr<TQXVPlugIn> MakeOtherPlugIn() { return std::make_unique<TTestPlugIn>(); }

}  // namespace

TEST(VectStream, PlugInRegistryFindsOnlyRegisteredNames) {
    // The base class name and a class name that is not yet registered both find nothing.
    for (const char* name : {"", "TQXVPlugIn", "TTestPlugIn"}) EXPECT_EQ(CreatePlugInObject(name), nullptr) << name;
    // The reverse lookup goes by factory function, so it returns an empty name until the factory
    // is registered.
    EXPECT_EQ(GetPlugInClassName(MakeTestPlugIn), "");

    RegisterPlugInClass("TTestPlugIn", MakeTestPlugIn);
    auto o = CreatePlugInObject("TTestPlugIn");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Handle, -1);
    EXPECT_EQ(o->Owner, nullptr);
    EXPECT_EQ(CreatePlugInObject("ttestplugin"), nullptr);  // names match exactly
    EXPECT_EQ(GetPlugInClassName(MakeTestPlugIn), "TTestPlugIn");
    // MakeOtherPlugIn builds the same type but is a different function, so it has no name.
    EXPECT_EQ(GetPlugInClassName(MakeOtherPlugIn), "");

    // The registry lives from the engine start to its stop.
    StopQXVectUnit();
    EXPECT_EQ(CreatePlugInObject("TTestPlugIn"), nullptr);
    StartQXVectUnit();
    // The restart does not bring the earlier registration back, so each plug-in must be registered
    // again after a start.
    EXPECT_EQ(CreatePlugInObject("TTestPlugIn"), nullptr);
}

TEST(VectStream, UnitStartRegistersClipboardFormatsAndShortcuts) {
    // The same name registers to the same format number, so equality shows that the unit
    // registered exactly these names.
    EXPECT_EQ(VectClipboardFormat(), plat::RegisterClipboardFormatW(u"VANTREL VECT"));
    EXPECT_EQ(TextMemoClipboardFormat(), plat::RegisterClipboardFormatW(u"VANTREL TEXTMEMO"));
    EXPECT_NE(VectClipboardFormat(), TextMemoClipboardFormat());
    const TQXTextShortcuts& k = TextShortcuts();
    EXPECT_EQ(k.AlignLeft, 0x4000 | 76);
    EXPECT_EQ(k.AlignCenter, 0x4000 | 69);
    EXPECT_EQ(k.Paste, 0x4000 | 86);
    EXPECT_EQ(k.BackColor, 0x4000 | 71);
}
