// What the imaging benchmarks share: reading and writing a test image (a BMP through a platform
// bitmap, or a .qxr raw bitmap stream), the error line, and a millisecond clock.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace benchio {

using namespace imaging;

inline int Fail(const std::string& text)
{
    std::printf("error=%s\n", text.c_str());
    return 1;
}

inline bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

inline double Millis(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline bool Load(const std::string& name, TQXBitmap& image, std::string& error)
{
    plat::TFileStream in(plat::FromSysFileName(name), plat::fmOpenRead);
    if (EndsWith(name, ".qxr")) {
        if (!image.LoadRawFromStream(nullptr, &in)) error = "not a raw bitmap stream";
    } else {
        plat::TBitmap bitmap;
        bitmap.LoadFromStream(in);
        image.CopyFromTBitmap(bitmap);
    }
    if (error.empty() && image.IsEmpty()) error = "empty image";
    return error.empty();
}

inline void Save(const std::string& name, TQXBitmap& image)
{
    plat::TFileStream out(plat::FromSysFileName(name), plat::fmCreate);
    if (EndsWith(name, ".qxr")) {
        // Through memory: the writer grows its stream ahead of the rows, and a file stream's
        // SetSize also moves the position to the new end.
        plat::TMemoryStream raw;
        image.SaveRawToStream(nullptr, &raw);
        raw.SaveToStream(out);
        return;
    }
    const TQXPixelFormat f = image.GetPixelFormat();
    if (f != qx1g && f != qx8p && f != qx8g && f != qx24RGB) image.SetPixelFormat(qx24RGB);
    plat::TBitmap* bitmap = image.GetTBitmap();
    if (bitmap == nullptr) throw plat::Exception("the image cannot be written as a BMP");
    bitmap->SaveToStream(out);
}

}  // namespace benchio
