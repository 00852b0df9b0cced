// Checks that decoding a found image when it is first asked for gives what decoding it during
// the search gave: the same entries in the same order, with the same kind, bytes, colour, size
// and save result.
#pragma once

#include "pdf/core/document.h"
#include "pdf/core/ostrada.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <string>

namespace pdftest {

// One document decodes every entry right after its search by objects; the other, opened through
// the engine API in the given mode, is read late, last image first. In decoded mode every entry
// is still pending after the search and is written before it is typed. In kept mode an entry
// whose kind its dictionary settles is pending; it is typed first, which must not decode it.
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
    if (decoded) {
        for (int l = 1; l <= count; ++l)
            EXPECT_TRUE(api.GetImageByHandle(api.ImageID(l))->DecodePending()) << "image " << l;
    }
    for (int l = count; l >= 1; --l) {
        SCOPED_TRACE("image " + std::to_string(l));
        const pdf::TPDFImage* want = early.GetImage(l - 1);
        const int32_t handle = api.ImageID(l);
        ASSERT_EQ(api.SelectImage(handle), 1);
        const pdf::TPDFImage* got = api.GetImageByHandle(handle);
        if (!decoded) {
            const bool pending = got->DecodePending();
            EXPECT_EQ(api.ImageType(), want->Kind());
            EXPECT_EQ(got->DecodePending(), pending);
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

}  // namespace pdftest
