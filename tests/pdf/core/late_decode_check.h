// Checks that decoding a found image when it is first asked for gives what decoding it during
// the search gave: the same entries in the same order, with the same kind, bytes, colour, size
// and save result. Every entry is still to decode after the search, whatever the mode.
#pragma once

#include "pdf/core/document.h"
#include "pdf/core/ostrada.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"
#include "pdf/images/image_decode_ahead.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pdftest {

// One document decodes every entry right after its search by objects; the other, opened through
// the engine API in the given mode, is read late, last image first. In decoded mode every entry
// is written before it is typed. In kept mode every entry is typed first, which decodes only an
// entry whose kind its dictionary does not settle.
inline void ExpectLateDecodeSame(const std::string& bytes, const plat::WideString& password,
                                 pdf::TPDFFindImagesMode mode = pdf::fimObjectsDecoded)
{
    const bool decoded = mode == pdf::fimObjectsDecoded;
    pdf::TPDFDocument early;
    if (early.LoadFromBytes(bytes, password) != pdf::lrOpened)
        return;
    const int count = early.FindAllImageXObjects(decoded);
    for (int i = 0; i < count; ++i)
        early.GetImage(i)->Decode();

    pdf::TOstrada api;
    plat::TMemoryStream file;
    file.WriteBytes(bytes);
    file.SetPosition(0);
    ASSERT_EQ(api.LoadFromStream(file, password), 1);
    ASSERT_EQ(api.SetFindImagesMode(mode), 1);
    ASSERT_EQ(api.FindImages(), count);
    for (int l = 1; l <= count; ++l)
        EXPECT_TRUE(api.GetImageByHandle(api.ImageID(l))->DecodePending()) << "image " << l;
    for (int l = count; l >= 1; --l) {
        SCOPED_TRACE("image " + std::to_string(l));
        const pdf::TPDFImage* want = early.GetImage(l - 1);
        const int32_t handle = api.ImageID(l);
        ASSERT_EQ(api.SelectImage(handle), 1);
        const pdf::TPDFImage* got = api.GetImageByHandle(handle);
        if (!decoded) {
            const bool settled = pdf::KeptImageKind(pdf::PDFCast<pdf::TPDFStream>(got->Object()->Resolve())) != pdf::ikNone;
            EXPECT_EQ(api.ImageType(), want->Kind());
            EXPECT_EQ(got->DecodePending(), settled);
        }
        plat::TMemoryStream out;
        const int32_t saved = api.SaveImageToStream(out);
        EXPECT_EQ(saved, want->Data().empty() ? 0 : 1);
        EXPECT_EQ(api.ImageType(), want->Kind());
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size())), want->Data());
        EXPECT_EQ(got->Color(), want->Color());
        EXPECT_EQ(got->Width(), want->Width());
        EXPECT_EQ(got->Height(), want->Height());
        EXPECT_EQ(got->Object()->ObjectRef(), want->Object()->ObjectRef());
        EXPECT_EQ(got->Name().substr(0, 9), "OstradaIm");
        EXPECT_FALSE(got->DecodePending());
    }
}

// Sets the engine's decode-ahead workers for one scope.
class DecodeAheadWorkersScope {
public:
    explicit DecodeAheadWorkersScope(int workers) { pdf::SetDecodeAheadWorkers(workers); }
    ~DecodeAheadWorkersScope() { pdf::SetDecodeAheadWorkers(-1); }
};

// Makes a caller wait for the workers rather than decode a queued entry itself, for one scope:
// on a busy machine the caller may otherwise ask for every entry before a worker starts.
class DecodeAheadCallerWaitsScope {
public:
    DecodeAheadCallerWaitsScope() { pdf::SetDecodeAheadCallerWaits(true); }
    ~DecodeAheadCallerWaitsScope() { pdf::SetDecodeAheadCallerWaits(false); }
};

// What a caller observes of one decoded entry.
struct SeenImage {
    bool Threw = false;
    int Kind = 0;
    std::string Data;
    uint32_t Color = 0;
};

inline SeenImage SeeImage(const pdf::TPDFImage& image)
{
    SeenImage seen;
    try {
        seen.Kind = image.Kind();
        seen.Data = std::string(image.Data());
        seen.Color = image.Color();
    } catch (...) {
        seen.Threw = true;
    }
    return seen;
}

// Every entry of the search by objects, decoded with workers ahead of the caller, gives what
// decoding on the calling thread alone gives: read in list order, and read with every third
// entry passed over and read at the end (decodes ahead dropped, then made on the calling thread;
// the entry after a gap taken from a worker though not asked for in order). Returns how many
// decodes the workers made for the in-order reading.
inline int64_t ExpectDecodeAheadSame(const std::string& bytes, const plat::WideString& password)
{
    std::vector<SeenImage> want;
    {
        DecodeAheadWorkersScope none(0);
        pdf::TPDFDocument doc;
        if (doc.LoadFromBytes(bytes, password) != pdf::lrOpened)
            return 0;
        const int count = doc.FindAllImageXObjects(true);
        for (int i = 0; i < count; ++i)
            want.push_back(SeeImage(*doc.GetImage(i)));
    }
    DecodeAheadWorkersScope workers(3);
    int64_t taken = 0;
    for (const bool gaps : {false, true}) {
        SCOPED_TRACE(gaps ? "every third entry last" : "in order");
        std::optional<DecodeAheadCallerWaitsScope> waits;
        if (!gaps)
            waits.emplace();
        pdf::TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(bytes, password), pdf::lrOpened);
        EXPECT_EQ(doc.FindAllImageXObjects(true), static_cast<int>(want.size()));
        if (doc.GetImageCount() != static_cast<int>(want.size()))
            return taken;
        std::vector<size_t> order;
        for (size_t i = 0; i < want.size(); ++i)
            if (!gaps || i % 3 != 2)
                order.push_back(i);
        for (size_t i = 2; gaps && i < want.size(); i += 3)
            order.push_back(i);
        for (const size_t i : order) {
            SCOPED_TRACE("image " + std::to_string(i + 1));
            const SeenImage got = SeeImage(*doc.GetImage(static_cast<int>(i)));
            EXPECT_EQ(got.Threw, want[i].Threw);
            EXPECT_EQ(got.Kind, want[i].Kind);
            EXPECT_TRUE(got.Data == want[i].Data) << got.Data.size() << " bytes, want " << want[i].Data.size();
            EXPECT_EQ(got.Color, want[i].Color);
        }
        if (!gaps && doc.DecodeAhead())
            taken = doc.DecodeAhead()->TakenFromWorkers();
    }
    return taken;
}

}  // namespace pdftest
