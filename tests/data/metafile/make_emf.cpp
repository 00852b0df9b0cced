// Writes the enhanced-metafile fixtures of the metafile tests through libEMF, whose
// GDI-shaped calls record EMF records. Built only with the tests; run as
//   make_emf_fixtures OUTDIR
// The drawing matches the one make_wmf.py writes as a WMF: 200 x 150 logical units on a
// frame of 200 x 150 pixels at 96 dots per inch.
#include <libEMF/emf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// 0.01 mm for a length in pixels at 96 dots per inch.
LONG Himetric(int px) { return static_cast<LONG>((px * 2540 + 48) / 96); }

void Drawing(HDC dc)
{
    // Logical units = pixels of the frame, whatever libEMF's reference device.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 200, 150, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    const int devW = GetDeviceCaps(dc, HORZRES), devH = GetDeviceCaps(dc, VERTRES);
    const int mmW = GetDeviceCaps(dc, HORZSIZE), mmH = GetDeviceCaps(dc, VERTSIZE);
    // Frame 200 x 150 px at 96 dpi in reference-device pixels.
    SetViewportExtEx(dc, static_cast<int>(200.0 * 25.4 / 96 * devW / mmW + 0.5),
                     static_cast<int>(150.0 * 25.4 / 96 * devH / mmH + 0.5), nullptr);

    HGDIOBJ nullPen = GetStockObject(NULL_PEN);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    SelectObject(dc, nullPen);
    SelectObject(dc, white);
    Rectangle(dc, 0, 0, 201, 151);

    HPEN black3 = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, black3);
    SelectObject(dc, red);
    Rectangle(dc, 20, 20, 90, 70);

    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, nullPen);
    SelectObject(dc, blue);
    Ellipse(dc, 110, 20, 180, 80);

    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    SelectObject(dc, green);
    SelectObject(dc, yellow);
    POINT tri[3] = {{30, 130}, {90, 85}, {150, 130}};
    Polygon(dc, tri, 3);

    HPEN magenta = CreatePen(PS_SOLID, 5, RGB(255, 0, 255));
    SelectObject(dc, magenta);
    MoveToEx(dc, 10, 140, nullptr);
    LineTo(dc, 190, 100);

    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(black3);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(green);
    DeleteObject(yellow);
    DeleteObject(magenta);
    DeleteObject(white);
}

// Transform, clip, path and text records: a clipped red square, a rectangle moved by the world
// transform, a filled path and a word of text, on the same 200 x 150 frame.
void Features(HDC dc)
{
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 200, 150, nullptr);
    const int devW = GetDeviceCaps(dc, HORZRES), devH = GetDeviceCaps(dc, VERTRES);
    const int mmW = GetDeviceCaps(dc, HORZSIZE), mmH = GetDeviceCaps(dc, VERTSIZE);
    SetViewportExtEx(dc, static_cast<int>(200.0 * 25.4 / 96 * devW / mmW + 0.5),
                     static_cast<int>(150.0 * 25.4 / 96 * devH / mmH + 0.5), nullptr);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 0, 0, 201, 151);

    // Red only inside the clip (10, 10) - (60, 60) (libEMF records no clip: the clip record goes
    // in after this SaveDC, see AddClip); the restore drops the clip again.
    SaveDC(dc);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    Rectangle(dc, 0, 0, 100, 100);
    RestoreDC(dc, -1);

    // Blue drawn at (0, 10) - (40, 50), moved right by 100 through the world transform.
    XFORM move{1, 0, 0, 1, 100, 0};
    SetWorldTransform(dc, &move);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, blue);
    Rectangle(dc, 0, 10, 40, 50);
    XFORM identity{1, 0, 0, 1, 0, 0};
    ModifyWorldTransform(dc, &identity, MWT_IDENTITY);

    // A green triangle filled through a path.
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    SelectObject(dc, green);
    BeginPath(dc);
    MoveToEx(dc, 20, 140, nullptr);
    LineTo(dc, 60, 80);
    LineTo(dc, 100, 140);
    CloseFigure(dc);
    EndPath(dc);
    FillPath(dc);

    // Black text, 30 units high, on a transparent background.
    LOGFONTW lf{};
    lf.lfHeight = -30;
    lf.lfWeight = FW_BOLD;
    const wchar_t face[] = L"DejaVu Sans";
    for (size_t i = 0; i < sizeof face / sizeof face[0]; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const WCHAR text[] = {'H', 'H', 0};
    ExtTextOutW(dc, 130, 90, 0, nullptr, text, 2, nullptr);

    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(green);
    DeleteObject(font);
}

void Put32(std::vector<unsigned char>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(x >> (8 * i));
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::vector<unsigned char> v;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return v;
    for (int c; (c = std::fgetc(fp)) != EOF;) v.push_back(static_cast<unsigned char>(c));
    std::fclose(fp);
    return v;
}

// Puts a record in front of the first record of type `before` (or, with `after`, behind it) and
// counts it in the header.
bool InsertRecord(const std::string& path, uint32_t type, bool after, const std::vector<unsigned char>& rec)
{
    std::vector<unsigned char> v = ReadFile(path);
    auto u32 = [&](size_t at) {
        uint32_t x;
        std::memcpy(&x, v.data() + at, 4);
        return x;
    };
    size_t pos = 0;
    while (pos + 8 <= v.size() && u32(pos) != type) pos += u32(pos + 4);
    if (pos + 8 > v.size()) return false;
    if (after) pos += u32(pos + 4);
    v.insert(v.begin() + static_cast<long>(pos), rec.begin(), rec.end());
    Put32(v, 48, u32(48) + static_cast<uint32_t>(rec.size()));  // nBytes
    Put32(v, 52, u32(52) + 1);                                   // nRecords
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    const bool ok = std::fwrite(v.data(), 1, v.size(), fp) == v.size();
    return std::fclose(fp) == 0 && ok;
}

std::vector<unsigned char> Record(std::initializer_list<uint32_t> fields, size_t extra = 0)
{
    std::vector<unsigned char> rec(fields.size() * 4 + extra, 0);
    size_t i = 0;
    for (uint32_t f : fields) Put32(rec, 4 * i++, f);
    Put32(rec, 4, static_cast<uint32_t>(rec.size()));
    return rec;
}

// libEMF records no StretchDIBits: the DIB of the drawing goes in as an EMR_STRETCHDIBITS record
// before the end record: a 2 x 2 bottom-up 24-bit DIB (bottom row red, green; top row blue,
// white) stretched onto (160, 100) - (190, 130).
bool AddStretchDIBits(const std::string& path)
{
    std::vector<unsigned char> rec =
        Record({81, 0, 160, 100, 189, 129, 160, 100, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 30, 30}, 56);
    const uint32_t info[] = {40, 2, 2, 1 | (24u << 16), 0, 16, 0, 0, 0, 0};
    for (size_t i = 0; i < sizeof info / 4; ++i) Put32(rec, 80 + i * 4, info[i]);
    const unsigned char px[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    std::memcpy(rec.data() + 120, px, sizeof px);
    return InsertRecord(path, 14, false, rec);  // before EMR_EOF
}

// Nor clipping: EMR_INTERSECTCLIPRECT (10, 10) - (60, 60) right after the first EMR_SAVEDC.
bool AddClip(const std::string& path)
{
    return InsertRecord(path, 33, true, Record({30, 0, 10, 10, 60, 60}));
}

bool Write(const std::string& path, int widthPx, int heightPx, void (*draw)(HDC))
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    RECT frame{0, 0, Himetric(widthPx), Himetric(heightPx)};
    HDC dc = CreateEnhMetaFileWithFILEA(0, fp, &frame, "fixture\0\0");
    if (dc == 0) return false;
    draw(dc);
    HENHMETAFILE mf = CloseEnhMetaFileWithFILE(dc);
    std::fclose(fp);
    DeleteEnhMetaFile(mf);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = Write(dir + "/drawing.emf", 200, 150, Drawing) && AddStretchDIBits(dir + "/drawing.emf") &&
                    Write(dir + "/features.emf", 200, 150, Features) && AddClip(dir + "/features.emf");
    return ok ? 0 : 1;
}
