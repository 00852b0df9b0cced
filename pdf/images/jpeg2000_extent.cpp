#include "pdf/images/jpeg2000_extent.h"

#include "pdf/core/filter_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace pdf {

namespace {

// Marker codes.
constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9;

// What the first look makes: the JP2 signature box.
constexpr size_t kFirstLook = 12;

constexpr uint32_t kJp2c = 0x6A703263;  // "jp2c"

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// a + b, or nothing when it does not fit.
std::optional<size_t> Add(size_t a, uint64_t b)
{
    if (b > SIZE_MAX - a)
        return std::nullopt;
    return a + static_cast<size_t>(b);
}

// Makes the bytes up to end; false when the data end before.
bool Have(TCodecInput& input, std::optional<size_t> end) { return end && input.Ensure(*end); }

// The end of the codestream at c (one past its EOC marker), or nothing when the walk cannot tell
// it: a damaged header or tile-part chain, a last tile-part without a length, data ending first.
std::optional<size_t> CodestreamEnd(TCodecInput& input, size_t c)
{
    if (!Have(input, Add(c, 4)) || BE16(input.Bytes() + c) != kSOC)
        return std::nullopt;
    // Main header: marker segments up to the first tile-part.
    size_t pos = c + 2;
    for (;;) {
        if (!Have(input, Add(pos, 2)))
            return std::nullopt;
        const uint16_t marker = BE16(input.Bytes() + pos);
        if (marker == kSOT)
            break;
        if (marker >= 0xFF30 && marker <= 0xFF3F) {  // markers without a segment
            pos += 2;
            continue;
        }
        if ((marker >> 8) != 0xFF || marker == kSOC || marker == kSOD || marker == kEOC)
            return std::nullopt;
        if (!Have(input, Add(pos, 4)))
            return std::nullopt;
        const uint16_t length = BE16(input.Bytes() + pos + 2);
        const std::optional<size_t> next = Add(pos, uint64_t(2) + length);
        if (length < 2 || !next)
            return std::nullopt;
        pos = *next;
    }
    // Tile-parts, each from its SOT segment to where its length says the next marker is.
    for (;;) {
        if (!Have(input, Add(pos, 12)))
            return std::nullopt;
        const uint8_t* sot = input.Bytes() + pos;
        if (BE16(sot + 2) != 10)
            return std::nullopt;
        const uint32_t length = BE32(sot + 6);  // 0: the last tile-part, running to the end
        if (length < 14)
            return std::nullopt;
        const std::optional<size_t> next = Add(pos, length);
        if (!Have(input, next ? Add(*next, 2) : std::nullopt))
            return std::nullopt;
        const uint16_t marker = BE16(input.Bytes() + *next);
        if (marker == kEOC)
            return *next + 2;
        if (marker != kSOT)
            return std::nullopt;
        pos = *next;
    }
}

// The end of a JP2 file's codestream box, or of its codestream; nothing when the box chain is
// damaged or ends before a codestream box.
std::optional<size_t> Jp2End(TCodecInput& input)
{
    size_t pos = 0;
    for (;;) {
        if (!Have(input, Add(pos, 8)))
            return std::nullopt;
        const uint32_t lbox = BE32(input.Bytes() + pos);
        const uint32_t type = BE32(input.Bytes() + pos + 4);
        uint64_t length = lbox;
        size_t header = 8;
        if (lbox == 1) {
            if (!Have(input, Add(pos, 16)))
                return std::nullopt;
            length = (uint64_t(BE32(input.Bytes() + pos + 8)) << 32) | BE32(input.Bytes() + pos + 12);
            header = 16;
        }
        const size_t payload = pos + header;
        if (type == kJp2c) {
            if (lbox == 0)
                return CodestreamEnd(input, payload);
            if (length < header)
                return std::nullopt;
            const std::optional<size_t> end = Add(pos, length);
            if (Have(input, end))
                return end;
            return CodestreamEnd(input, payload);
        }
        // Any other box before the codestream box must lie within the data.
        if (lbox == 0 || length < header)
            return std::nullopt;
        const std::optional<size_t> end = Add(pos, length);
        if (!end)
            return std::nullopt;
        pos = *end;
    }
}

}  // namespace

size_t Jpeg2000DataLength(TCodecInput& input)
{
    input.Ensure(kFirstLook);
    if (input.Size() < kFirstLook)
        return input.Size();
    static const uint8_t kJp2Start[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    const uint8_t* head = input.Bytes();
    std::optional<size_t> end;
    if (std::memcmp(head, kJp2Start, sizeof kJp2Start) == 0)
        end = Jp2End(input);
    else if (BE16(head) == kSOC && BE16(head + 2) == kSIZ)
        end = CodestreamEnd(input, 0);
    else
        return kFirstLook;
    if (end)
        return *end;
    input.Ensure(SIZE_MAX);
    return input.Size();
}

}  // namespace pdf
