// Found-image entries: construction, object binding and writing.
#include "pdf/images/image.h"

#include "pdf_objects_fixture.h"

#include "pdf/core/structure.h"

#include <gtest/gtest.h>

namespace {

using namespace pdf;

// A stream that takes at most Limit bytes per write.
class ShortStream : public plat::TMemoryStream {
public:
    // Bytes accepted per Write call.
    int64_t Limit = 3;
    // Forwards at most Limit bytes and returns that count, so writing "hello" stores "hel" and
    // reports 3.
    int64_t Write(const void* buffer, int64_t count) override
    {
        return plat::TMemoryStream::Write(buffer, std::min(count, Limit));
    }
};

TEST(FoundImage, FreshEntryAndObjectBinding)
{
    pdftest::ObjectStore store;
    TPDFImage image(&store.Arena, "OstradaImabc");
    EXPECT_EQ(image.Kind(), ikNone);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.Color(), 0xFFFFFFu);
    EXPECT_EQ(image.Dictionary(), nullptr);

    TPDFStream* stream = store.Stream("<< /Subtype /Image /Width 3 >>", "x");
    store.Define(7, stream);
    // The last two arguments become Width and Height, and the dictionary is the one from object
    // 7's stream.
    image.SetObject(7, 0, 3, 4);
    EXPECT_EQ(image.Dictionary(), stream->Dict());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 4);
    ASSERT_NE(image.Object(), nullptr);
    EXPECT_EQ(image.Object()->ObjectRef(), 7);

    // Not a stream, or unknown: a new empty stream's dictionary, never nil.
    store.Define(8, store.Parse("<< /A 1 >>"));
    // Object 8 is a plain dictionary and 99 is never defined, yet both must still yield a
    // dictionary distinct from object 7's.
    for (int number : {8, 99}) {
        TPDFImage other(&store.Arena, "x");
        other.SetObject(number, 0, 1, 1);
        ASSERT_NE(other.Dictionary(), nullptr);
        EXPECT_NE(other.Dictionary(), stream->Dict());
    }
}

TEST(FoundImage, SaveToStream)
{
    pdftest::ObjectStore store;
    TPDFImage image(&store.Arena, "x");
    plat::TMemoryStream out;
    out.WriteBytes("ab");
    // With no data set, saving fails and the two bytes already in the stream stay as they were.
    EXPECT_FALSE(image.SaveToStream(out));
    EXPECT_EQ(out.Size(), 2);

    image.SetData("hello");
    EXPECT_TRUE(image.SaveToStream(out));
    EXPECT_EQ(out.DataString(), "abhello");

    ShortStream shortOut;
    // The short stream takes 3 of the 5 bytes, so saving reports failure while the partial write
    // remains.
    EXPECT_FALSE(image.SaveToStream(shortOut));
    EXPECT_EQ(shortOut.DataString(), "hel");
}

}  // namespace
