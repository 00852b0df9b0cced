// A program that makes no Qt application object and draws text through the platform layer:
// it plays an EMF with text and measures a string. Run by the platform tests, which read
//   dark=<pixels of the text's colour> extent=<width>x<height>
// from its output; a missing application object must not end it.
// Usage: text_without_application FILE.emf
#include "platform/graphics.h"
#include "platform/metafile.h"
#include "platform/streams.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    using namespace plat;
    if (argc != 2) return 2;
    std::ifstream f(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    TMetafile mf;
    TStringStream in(bytes);
    mf.LoadFromStream(in);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(mf.Width(), mf.Height());
    if (!mf.Play(bmp.Canvas().Handle(), Rect(0, 0, mf.Width(), mf.Height()))) return 1;
    int dark = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < bmp.Width(); ++x) dark += row[x * 3] == 0 && row[x * 3 + 1] == 0 && row[x * 3 + 2] == 0;
    }
    TSize extent{};
    const char16_t word[] = u"Text";
    GetTextExtentPoint32W(bmp.Canvas().Handle(), word, 4, &extent);
    std::printf("dark=%d extent=%dx%d\n", dark, extent.cx, extent.cy);
    return 0;
}
