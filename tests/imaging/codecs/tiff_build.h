// Hand-built TIFF structures for tests: a page with optional EXIF and GPS directories, in
// either byte order, every value placed as TIFF lays it out (up to 4 bytes in the value field,
// longer values after the directories).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tifftest {

struct TTag {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    std::string data;  // the values in file order
};

class TBuilder {
public:
    explicit TBuilder(bool littleEndian) : FLE(littleEndian) {}

    std::string U16(uint32_t v) const
    {
        std::string s(2, '\0');
        s[FLE ? 0 : 1] = char(v & 0xFF);
        s[FLE ? 1 : 0] = char((v >> 8) & 0xFF);
        return s;
    }
    std::string U32(uint32_t v) const { return FLE ? U16(v) + U16(v >> 16) : U16(v >> 16) + U16(v); }

    TTag Short(uint16_t tag, std::vector<uint32_t> v) const
    {
        TTag t{tag, 3, uint32_t(v.size()), {}};
        for (uint32_t x : v)
            t.data += U16(x);
        return t;
    }
    TTag Long(uint16_t tag, uint32_t v) const { return TTag{tag, 4, 1, U32(v)}; }
    TTag Rational(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) const
    {
        TTag t{tag, 5, uint32_t(v.size()), {}};
        for (auto [n, d] : v)
            t.data += U32(n) + U32(d);
        return t;
    }
    // ASCII with its terminating NUL.
    static TTag Ascii(uint16_t tag, const std::string& text) { return TTag{tag, 2, uint32_t(text.size() + 1), text + '\0'}; }
    static TTag Raw(uint16_t tag, uint16_t type, const std::string& bytes, uint32_t count = 0)
    {
        return TTag{tag, type, count != 0 ? count : uint32_t(bytes.size()), bytes};
    }

    // Header, page, EXIF and GPS directories (when given), an optional second image (IFD 1,
    // linked from the page; its StripOffsets tag 273 given without data points at `pixels`, put
    // last), then the long values. `page` holds no pointer tags: they are added here.
    std::string Build(std::vector<TTag> page, const std::vector<TTag>& exif, const std::vector<TTag>& gps,
                      std::vector<TTag> second = {}, const std::string& pixels = {}) const
    {
        const auto dirSize = [](size_t n) { return uint32_t(2 + 12 * n + 4); };
        std::vector<TTag> p = std::move(page);
        if (!exif.empty())
            p.push_back(TTag{34665, 4, 1, {}});
        if (!gps.empty())
            p.push_back(TTag{34853, 4, 1, {}});
        const uint32_t exifAt = 8 + dirSize(p.size());
        const uint32_t gpsAt = exifAt + (exif.empty() ? 0 : dirSize(exif.size()));
        const uint32_t secondAt = gpsAt + (gps.empty() ? 0 : dirSize(gps.size()));
        uint32_t dataAt = secondAt + (second.empty() ? 0 : dirSize(second.size()));
        for (TTag& t : p) {
            if (t.tag == 34665)
                t.data = U32(exifAt);
            else if (t.tag == 34853)
                t.data = U32(gpsAt);
        }
        std::string out = FLE ? "II" : "MM";
        out += U16(42) + U32(8);
        std::string data;
        const auto dir = [&](const std::vector<TTag>& tags, uint32_t nextOffset) {
            out += U16(uint32_t(tags.size()));
            for (const TTag& t : tags) {
                out += U16(t.tag) + U16(t.type) + U32(t.count);
                if (t.data.size() <= 4) {
                    out += t.data + std::string(4 - t.data.size(), '\0');
                } else {
                    out += U32(dataAt + uint32_t(data.size()));
                    data += t.data;
                    if (data.size() % 2)
                        data += '\0';
                }
            }
            out += U32(nextOffset);
        };
        // The pixels go after every long value, so their offset is known once those are laid out.
        size_t longValues = 0;
        for (const TTag& t : second)
            if (t.data.size() > 4)
                longValues += t.data.size() + t.data.size() % 2;
        for (const std::vector<TTag>* list : std::initializer_list<const std::vector<TTag>*>{&p, &exif, &gps})
            for (const TTag& t : *list)
                if (t.data.size() > 4)
                    longValues += t.data.size() + t.data.size() % 2;
        for (TTag& t : second)
            if (t.tag == 273 && t.data.empty())
                t = Long(273, dataAt + uint32_t(longValues));
        dir(p, second.empty() ? 0 : secondAt);
        if (!exif.empty())
            dir(exif, 0);
        if (!gps.empty())
            dir(gps, 0);
        if (!second.empty())
            dir(second, 0);
        return out + data + pixels;
    }

private:
    bool FLE;
};

}  // namespace tifftest
