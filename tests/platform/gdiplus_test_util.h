// Helpers shared by the tests of the GDI+-shaped engine.
#pragma once

#include "platform/gdiplus.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace gptest {

// Starts the engine for one test and shuts it down after.
class GdiPlusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::GdiplusStartupInput in;
        ASSERT_EQ(plat::GdiplusStartup(&FToken, &in, nullptr), plat::GpStatus::Ok);
    }
    void TearDown() override { plat::GdiplusShutdown(FToken); }
    uintptr_t FToken = 0;
};

inline std::string ReadFixture(const std::string& name)
{
    std::ifstream f(std::string(QS_TEST_DATA_DIR) + "/gdiplus/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Loads an image from bytes; the status is returned and the image (or nullptr) stored.
inline plat::GpStatus Load(const std::string& bytes, plat::GpImage** image, bool icm = false)
{
    plat::TStringStream s(bytes);
    plat::TStreamAdapter a(&s);
    return icm ? plat::GdipLoadImageFromStreamICM(&a, image) : plat::GdipLoadImageFromStream(&a, image);
}

inline plat::ARGB Pixel(plat::GpImage* image, int x, int y)
{
    plat::ARGB c = 0;
    EXPECT_EQ(plat::GdipBitmapGetPixel(image, x, y, &c), plat::GpStatus::Ok);
    return c;
}

inline int Channel(plat::ARGB c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// True when each channel of a and b differs by at most tol.
inline bool Near(plat::ARGB a, plat::ARGB b, int tol)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(Channel(a, s) - Channel(b, s)) > tol)
            return false;
    return true;
}

inline plat::GpGUID EncoderFor(const std::u16string& mime)
{
    uint32_t n = 0, size = 0;
    plat::GdipGetImageEncodersSize(&n, &size);
    std::string buf(size, '\0');
    auto* list = reinterpret_cast<plat::ImageCodecInfo*>(buf.data());
    if (plat::GdipGetImageEncoders(n, size, list) != plat::GpStatus::Ok)
        return {};
    for (uint32_t i = 0; i < n; ++i)
        if (mime == list[i].MimeType)
            return list[i].Clsid;
    return {};
}

inline std::string Save(plat::GpImage* image, const std::u16string& mime)
{
    plat::TStringStream s;
    plat::TStreamAdapter a(&s);
    const plat::GpGUID clsid = EncoderFor(mime);
    EXPECT_EQ(plat::GdipSaveImageToStream(image, &a, &clsid, nullptr), plat::GpStatus::Ok);
    return s.DataString();
}

}  // namespace gptest
