// JBIG2 decoder on small streams built here: an MQ encoder with plainly computed contexts makes
// the arithmetic-coded regions, and Huffman and MMR data are written bit by bit.
#include "pdf/core/limits.h"
#include "pdf/images/jbig2.h"
#include "pdf/images/jbig2_arith.h"
#include "pdf/images/jbig2_bitmap.h"
#include "pdf/images/jbig2_huffman.h"
#include "pdf/images/jbig2_stream.h"
#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "tests/pdf/corpus_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using pdf::TJBIG2ByteArray;
using Bitmap = std::vector<std::vector<uint8_t>>;

// ---- Writers -----------------------------------------------------------------------------------

void Put32(TJBIG2ByteArray& d, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<uint8_t>(v >> s));
}

void Put16(TJBIG2ByteArray& d, uint32_t v)
{
    d.push_back(static_cast<uint8_t>(v >> 8));
    d.push_back(static_cast<uint8_t>(v));
}

struct BitWriter {
    TJBIG2ByteArray bytes;
    int used = 8;
    void Bits(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            ++used;
        }
    }
    void Code(const char* s)
    {
        for (; *s; ++s) Bits(*s == '1', 1);
    }
    void Align() { used = 8; }
};

// A segment: header with 1-byte referred-to numbers and page association, then the data.
void Segment(TJBIG2ByteArray& out, uint32_t number, uint8_t type, const std::vector<uint8_t>& referred,
             const TJBIG2ByteArray& data, uint32_t page = 1, uint32_t length = 0xFFFFFFFE)
{
    Put32(out, number);
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(referred.size() << 5));
    for (uint8_t r : referred) out.push_back(r);
    out.push_back(static_cast<uint8_t>(page));
    Put32(out, length == 0xFFFFFFFE ? static_cast<uint32_t>(data.size()) : length);
    out.insert(out.end(), data.begin(), data.end());
}

TJBIG2ByteArray PageInfo(uint32_t w, uint32_t h, uint8_t flags = 0, uint16_t striping = 0)
{
    TJBIG2ByteArray d;
    Put32(d, w);
    Put32(d, h);
    Put32(d, 0);
    Put32(d, 0);
    d.push_back(flags);
    Put16(d, striping);
    return d;
}

TJBIG2ByteArray RegionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, uint8_t op)
{
    TJBIG2ByteArray d;
    Put32(d, w);
    Put32(d, h);
    Put32(d, static_cast<uint32_t>(x));
    Put32(d, static_cast<uint32_t>(y));
    d.push_back(op);
    return d;
}

// MQ encoder of T.88 Annex E, with the decoder's state table.
class MQEncoder {
public:
    void Encode(std::vector<uint8_t>& stats, uint32_t cx, int d)
    {
        uint8_t& s = stats[cx];
        const pdf::TQeEntry& e = pdf::kJBIG2QeTable[s >> 1];
        const int mps = s & 1;
        const uint32_t qe = e.Qe;
        A -= qe;
        if (d == mps) {
            if ((A & 0x8000) == 0) {
                if (A < qe) A = qe;
                else C += qe;
                s = static_cast<uint8_t>((e.NMPS << 1) | mps);
                Renorm();
            } else {
                C += qe;
            }
        } else {
            if (A < qe) C += qe;
            else A = qe;
            s = static_cast<uint8_t>((e.NLPS << 1) | (e.Switch ? 1 - mps : mps));
            Renorm();
        }
    }
    TJBIG2ByteArray Finish()
    {
        uint32_t tempc = C + A;
        C |= 0xFFFF;
        if (C >= tempc) C -= 0x8000;
        C <<= CT;
        ByteOut();
        C <<= CT;
        ByteOut();
        Emit(0);
        if (out.empty() || out.back() != 0xFF) out.push_back(0xFF);
        out.push_back(0xAC);
        return out;
    }

private:
    void Emit(uint32_t b)
    {
        if (!first) out.push_back(static_cast<uint8_t>(B));
        first = false;
        B = b;
    }
    void ByteOut()
    {
        if (B == 0xFF) {
            Emit(C >> 20);
            C &= 0xFFFFF;
            CT = 7;
        } else if (C < 0x8000000) {
            Emit(C >> 19);
            C &= 0x7FFFF;
            CT = 8;
        } else {
            ++B;
            if (B == 0xFF) {
                C &= 0x7FFFFFF;
                Emit(C >> 20);
                C &= 0xFFFFF;
                CT = 7;
            } else {
                Emit(C >> 19);
                C &= 0x7FFFF;
                CT = 8;
            }
        }
    }
    void Renorm()
    {
        do {
            A <<= 1;
            C <<= 1;
            if (--CT == 0) ByteOut();
        } while ((A & 0x8000) == 0);
    }
    uint32_t A = 0x8000, C = 0, B = 0;
    int CT = 12;
    bool first = true;
    TJBIG2ByteArray out;
};

// MQ decoder of T.88 Annex E (INITDEC, DECODE, RENORMD, BYTEIN), written out plainly. Past the
// end of its data, or at a marker, it feeds 1-bits and counts the bytes so fed.
class MQDecoder {
public:
    explicit MQDecoder(const TJBIG2ByteArray& data) : d(data)
    {
        C = (Byte(0) ^ 0xFFu) << 16;
        ByteIn();
        C <<= 7;
        CT -= 7;
        A = 0x8000;
    }
    int Decode(std::vector<uint8_t>& stats, uint32_t cx)
    {
        uint8_t& s = stats[cx];
        const pdf::TQeEntry& e = pdf::kJBIG2QeTable[s >> 1];
        int mps = s & 1, bit;
        A -= e.Qe;
        if ((C >> 16) < A) {
            if (A & 0x8000) return mps;
            bit = A < e.Qe ? 1 - mps : mps;
        } else {
            C -= A << 16;
            bit = A < e.Qe ? mps : 1 - mps;
            A = e.Qe;
        }
        if (bit == mps) s = static_cast<uint8_t>((e.NMPS << 1) | mps);
        else s = static_cast<uint8_t>((e.NLPS << 1) | (e.Switch ? 1 - mps : mps));
        do {
            if (CT == 0) ByteIn();
            A <<= 1;
            C <<= 1;
            --CT;
        } while ((A & 0x8000) == 0);
        return bit;
    }
    int64_t fed = 0;

private:
    uint32_t Byte(size_t i) const { return i < d.size() ? d[i] : 0xFFu; }
    void ByteIn()
    {
        if (Byte(bp) == 0xFF) {
            if (Byte(bp + 1) > 0x8F) {
                CT = 8;
                ++fed;
            } else {
                ++bp;
                C += 0xFE00 - (Byte(bp) << 9);
                CT = 7;
            }
        } else {
            ++bp;
            C += 0xFF00 - (Byte(bp) << 8);
            CT = 8;
        }
    }
    const TJBIG2ByteArray& d;
    size_t bp = 0;
    uint32_t A = 0, C = 0;
    int CT = 0;
};

Bitmap Pattern(int w, int h, unsigned seed)
{
    Bitmap b(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w)));
    unsigned r = seed;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r = r * 1103515245u + 12345u;
            bool shape = ((x / 5 + y / 3) % 3) == 0;
            b[y][x] = static_cast<uint8_t>(shape ^ ((r >> 16) % 11 == 0));
        }
    }
    if (h > 4) b[3] = b[2];  // a repeated row for typical prediction
    if (h > 6) b[5].assign(static_cast<size_t>(w), 0);
    return b;
}

// Pixel reader that sees only what a decoder has decoded before (x, y).
int Causal(const Bitmap& b, int x, int y, int cx, int cy)
{
    if (y < 0 || x < 0 || y >= static_cast<int>(b.size()) || x >= static_cast<int>(b[0].size())) return 0;
    if (y > cy || (y == cy && x >= cx)) return 0;
    return b[y][x];
}

int Px(const Bitmap& b, int x, int y)
{
    if (y < 0 || x < 0 || y >= static_cast<int>(b.size()) || x >= static_cast<int>(b[0].size())) return 0;
    return b[y][x];
}

// Generic region context of the pixel at (x, y), built from scratch: px(dx, dy) reads the
// neighbour at (x + dx, y + dy), and the groups are packed as the decoder packs them.
uint32_t GenericContext(const std::function<int(int, int)>& px, int tmpl, const int8_t* atx, const int8_t* aty)
{
    uint32_t ctx = 0;
    auto add = [&](int dx, int dy) { ctx = (ctx << 1) | static_cast<uint32_t>(px(dx, dy)); };
    if (tmpl == 0) {
        for (int dx = -1; dx <= 1; ++dx) add(dx, -2);
        for (int dx = -2; dx <= 2; ++dx) add(dx, -1);
        for (int dx = -4; dx <= -1; ++dx) add(dx, 0);
        for (int k = 0; k < 4; ++k) add(atx[k], aty[k]);
    } else if (tmpl == 1) {
        for (int dx = -1; dx <= 2; ++dx) add(dx, -2);
        for (int dx = -2; dx <= 2; ++dx) add(dx, -1);
        for (int dx = -3; dx <= -1; ++dx) add(dx, 0);
        add(atx[0], aty[0]);
    } else if (tmpl == 2) {
        for (int dx = -1; dx <= 1; ++dx) add(dx, -2);
        for (int dx = -2; dx <= 1; ++dx) add(dx, -1);
        for (int dx = -2; dx <= -1; ++dx) add(dx, 0);
        add(atx[0], aty[0]);
    } else {
        for (int dx = -3; dx <= 1; ++dx) add(dx, -1);
        for (int dx = -4; dx <= -1; ++dx) add(dx, 0);
        add(atx[0], aty[0]);
    }
    return ctx;
}

const int8_t kNominalATx[4] = {3, -3, 2, -2};
const int8_t kNominalATy[4] = {-1, -1, -2, -2};
// Templates 2 and 3 place their one adaptive pixel at (2, -1) by default.
const int8_t kNominalNarrowATx[4] = {2, 0, 0, 0};

const int8_t* NominalATx(int tmpl)
{
    return tmpl < 2 ? kNominalATx : kNominalNarrowATx;
}

// The pseudo-pixel neighbourhood whose context codes SLTP (T.88 6.2.5.7): one picture for every
// template, read with the template's adaptive pixels at their nominal places. Row 2 holds the
// pixel being coded at column 4; columns run from x - 4 to x + 3.
const char* const kSLTPPicture[3] = {"00100110", "00110010", "0101...."};

int SLTPPicturePixel(int dx, int dy)
{
    return kSLTPPicture[2 + dy][4 + dx] == '1';
}

uint32_t SLTPContext(int tmpl)
{
    return GenericContext(SLTPPicturePixel, tmpl, NominalATx(tmpl), kNominalATy);
}

// Generic region coding (T.88 6.2) with each context computed from scratch.
void EncodeGenericInto(MQEncoder& enc, std::vector<uint8_t>& stats, const Bitmap& b, int tmpl, bool tpgdon,
                       const int8_t* atx, const int8_t* aty)
{
    const uint32_t sltp = SLTPContext(tmpl);
    const int h = static_cast<int>(b.size()), w = h ? static_cast<int>(b[0].size()) : 0;
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        if (tpgdon) {
            bool same = y > 0 ? b[y] == b[y - 1] : std::all_of(b[0].begin(), b[0].end(), [](uint8_t v) { return v == 0; });
            enc.Encode(stats, sltp, same != (ltp != 0));
            ltp = same;
            if (ltp) continue;
        }
        for (int x = 0; x < w; ++x) {
            auto px = [&](int dx, int dy) { return Causal(b, x + dx, y + dy, x, y); };
            enc.Encode(stats, GenericContext(px, tmpl, atx, aty), b[y][x]);
        }
    }
}

TJBIG2ByteArray EncodeGeneric(const Bitmap& b, int tmpl, bool tpgdon, const int8_t* atx, const int8_t* aty)
{
    std::vector<uint8_t> stats(1 << 16, 0);
    MQEncoder enc;
    EncodeGenericInto(enc, stats, b, tmpl, tpgdon, atx, aty);
    return enc.Finish();
}

// Refinement context of the pixel at (x, y) of b, built from scratch (reference offsets dx, dy).
uint32_t RefinementContext(const Bitmap& b, const Bitmap& ref, int x, int y, int tmpl, const int8_t* rat, int dx,
                           int dy)
{
    auto r = [&](int rx, int ry) { return Px(ref, rx - dx, ry - dy); };
    uint32_t ctx = 0;
    auto add = [&](int bit) { ctx = (ctx << 1) | static_cast<uint32_t>(bit); };
    if (tmpl == 0) {
        add(Causal(b, x, y - 1, x, y));
        add(Causal(b, x + 1, y - 1, x, y));
        add(Causal(b, x - 1, y, x, y));
        add(r(x, y - 1));
        add(r(x + 1, y - 1));
        for (int i = -1; i <= 1; ++i) add(r(x + i, y));
        for (int i = -1; i <= 1; ++i) add(r(x + i, y + 1));
        add(Causal(b, x + rat[0], y + rat[1], x, y));
        add(r(x + rat[2], y + rat[3]));
    } else {
        for (int i = -1; i <= 1; ++i) add(Causal(b, x + i, y - 1, x, y));
        add(Causal(b, x - 1, y, x, y));
        add(r(x, y - 1));
        for (int i = -1; i <= 1; ++i) add(r(x + i, y));
        add(r(x, y + 1));
        add(r(x + 1, y + 1));
    }
    return ctx;
}

// Refinement coding (T.88 6.3) of b against ref with reference offsets (dx, dy).
void EncodeRefinementInto(MQEncoder& enc, std::vector<uint8_t>& stats, const Bitmap& b, const Bitmap& ref,
                          int tmpl, bool tpgron, const int8_t* rat, int dx, int dy)
{
    const int h = static_cast<int>(b.size()), w = static_cast<int>(b[0].size());
    auto r = [&](int x, int y) { return Px(ref, x - dx, y - dy); };
    auto uniform = [&](int x, int y, int& v) {
        v = r(x, y);
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (r(x + i, y + j) != v) return false;
        return true;
    };
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        if (tpgron) {
            bool typical = true;
            for (int x = 0; x < w; ++x) {
                int v;
                if (uniform(x, y, v) && b[y][x] != v) typical = false;
            }
            enc.Encode(stats, tmpl == 0 ? 0x0040 : 0x0008, typical != (ltp != 0));
            ltp = typical;
        }
        for (int x = 0; x < w; ++x) {
            int v;
            if (ltp && uniform(x, y, v)) continue;
            enc.Encode(stats, RefinementContext(b, ref, x, y, tmpl, rat, dx, dy), b[y][x]);
        }
    }
}

TJBIG2ByteArray EncodeRefinement(const Bitmap& b, const Bitmap& ref, int tmpl, bool tpgron, const int8_t* rat,
                                 int dx, int dy)
{
    std::vector<uint8_t> stats(1 << 13, 0);
    MQEncoder enc;
    EncodeRefinementInto(enc, stats, b, ref, tmpl, tpgron, rat, dx, dy);
    return enc.Finish();
}

// Integer coding (T.88 A.2); oob codes the out-of-band value.
void EncodeInt(MQEncoder& enc, std::vector<uint8_t>& stats, int64_t v, bool oob = false)
{
    uint32_t prev = 1;
    auto bit = [&](int d) {
        enc.Encode(stats, prev, d);
        prev = prev < 256 ? ((prev << 1) | uint32_t(d)) : ((((prev << 1) | uint32_t(d)) & 511u) | 256u);
    };
    const int64_t mag = oob ? 0 : (v < 0 ? -v : v);
    bit(oob || v < 0);
    struct Range { int64_t limit, offset; int prefix, bits; } ranges[] = {
        {4, 0, 0, 2}, {20, 4, 1, 4}, {84, 20, 2, 6}, {340, 84, 3, 8}, {4436, 340, 4, 12}, {INT64_MAX, 4436, 5, 32}};
    for (const Range& r : ranges) {
        if (mag < r.limit) {
            for (int i = 0; i < r.prefix; ++i) bit(1);
            if (r.prefix < 5) bit(0);
            for (int i = r.bits - 1; i >= 0; --i) bit(int(((mag - r.offset) >> i) & 1));
            return;
        }
    }
}

TJBIG2ByteArray GenericSegmentData(const Bitmap& b, int x, int y, uint8_t op, int tmpl, bool tpgdon,
                                   const int8_t* atx, const int8_t* aty)
{
    TJBIG2ByteArray d = RegionInfo(static_cast<uint32_t>(b[0].size()), static_cast<uint32_t>(b.size()), x, y, op);
    d.push_back(static_cast<uint8_t>((tmpl << 1) | (tpgdon ? 8 : 0)));
    for (int k = 0; k < (tmpl == 0 ? 4 : 1); ++k) {
        d.push_back(static_cast<uint8_t>(atx[k]));
        d.push_back(static_cast<uint8_t>(aty[k]));
    }
    TJBIG2ByteArray coded = EncodeGeneric(b, tmpl, tpgdon, atx, aty);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

Bitmap Page(const pdf::TZRLJBIG2Decoder& d)
{
    Bitmap b;
    TJBIG2ByteArray row;
    for (int y = 0; y < d.Height(); ++y) {
        d.GetScanline(y, row);
        b.push_back(row);
    }
    return b;
}

Bitmap Blank(int w, int h, uint8_t v = 0)
{
    return Bitmap(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w), v));
}

// The message of the error a decode raises, or "" when it succeeds.
std::string DecodeError(const TJBIG2ByteArray& s)
{
    try {
        pdf::TJBIG2StreamDecoder decoder;
        decoder.Decode(s);
    } catch (const pdf::EJBIG2Error& e) {
        return e.what();
    }
    return "";
}

// Coded data without its end marker and the trailing bytes an encoder may leave out: FF 7F
// pairs and a last FF, which the decoder makes up by feeding 1-bits.
TJBIG2ByteArray StripTrailingBytes(TJBIG2ByteArray coded)
{
    if (coded.size() >= 2) coded.erase(coded.end() - 2, coded.end());  // the end marker
    while (coded.size() >= 2 && coded[coded.size() - 2] == 0xFF && coded.back() == 0x7F) {
        coded.erase(coded.end() - 2, coded.end());
    }
    while (!coded.empty() && coded.back() == 0xFF) coded.pop_back();
    return coded;
}

// ---- Generic regions ---------------------------------------------------------------------------

TEST(JBIG2Generic, EveryTemplateWithAndWithoutTypicalPredictionRoundTrips)
{
    const Bitmap b = Pattern(37, 23, 7);
    // Custom adaptive pixels reach far left and up, and into the current row.
    const int8_t farATx[4] = {-20, 5, -7, 1};
    const int8_t farATy[4] = {-5, -1, 0 - 9, -3};
    const int8_t currentRowATx[4] = {-6, -3, 2, -2};
    const int8_t currentRowATy[4] = {0, -1, -2, -2};
    for (int tmpl = 0; tmpl < 4; ++tmpl) {
        for (int tpgdon = 0; tpgdon < 2; ++tpgdon) {
            for (int at = 0; at < 3; ++at) {
                SCOPED_TRACE("template " + std::to_string(tmpl) + " tpgdon " + std::to_string(tpgdon) +
                             " at " + std::to_string(at));
                const int8_t* atx = at == 0 ? kNominalATx : at == 1 ? farATx : currentRowATx;
                const int8_t* aty = at == 0 ? kNominalATy : at == 1 ? farATy : currentRowATy;
                TJBIG2ByteArray s;
                Segment(s, 0, 48, {}, PageInfo(37, 23));
                Segment(s, 1, 38, {}, GenericSegmentData(b, 0, 0, 0, tmpl, tpgdon != 0, atx, aty));
                pdf::TZRLJBIG2Decoder d;
                ASSERT_TRUE(d.Decode(s));
                EXPECT_EQ(Page(d), b);
            }
        }
    }
}

// Rows that carry the SLTP neighbourhood every 8 columns, so that pixels are coded in the very
// context of the typical-prediction decisions (and, in a second band, in its neighbour whose
// pixel at (x + 2, y - 1) differs), with repeated rows between them.
Bitmap SLTPPictureRows(int w)
{
    Bitmap b;
    unsigned r = 11;
    auto stamped = [&](int pictureRow, int flipAt) {
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            char c = kSLTPPicture[pictureRow][x % 8];
            r = r * 1103515245u + 12345u;
            row[x] = static_cast<uint8_t>(c == '.' ? (r >> 16) & 1 : (c == '1') ^ (x % 8 == flipAt));
        }
        return row;
    };
    for (int band = 0; band < 4; ++band) {
        const int flip = band % 2 ? 6 : -1;
        b.push_back(stamped(0, -1));
        b.push_back(stamped(1, flip));
        b.push_back(stamped(2, -1));
        b.push_back(b.back());
        b.push_back(b.back());
    }
    return b;
}

TEST(JBIG2Generic, TypicalPredictionCodedInThePseudoPixelContextOfEachTemplate)
{
    const Bitmap b = SLTPPictureRows(40);
    for (int tmpl = 0; tmpl < 4; ++tmpl) {
        SCOPED_TRACE("template " + std::to_string(tmpl));
        // The fixture only shows a wrong SLTP context when pixels share the right one.
        bool shared = false;
        for (int y = 0; y < static_cast<int>(b.size()); ++y) {
            for (int x = 0; x < 40; ++x) {
                auto px = [&](int dx, int dy) { return Causal(b, x + dx, y + dy, x, y); };
                shared |= GenericContext(px, tmpl, NominalATx(tmpl), kNominalATy) == SLTPContext(tmpl);
            }
        }
        ASSERT_TRUE(shared);
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(40, static_cast<uint32_t>(b.size())));
        Segment(s, 1, 38, {}, GenericSegmentData(b, 0, 0, 0, tmpl, true, NominalATx(tmpl), kNominalATy));
        pdf::TZRLJBIG2Decoder d;
        ASSERT_TRUE(d.Decode(s));
        EXPECT_EQ(Page(d), b);
    }
}

TEST(JBIG2Generic, MMRRegionAndUnknownLengthEndSequence)
{
    // Two rows of 8: all black, then all white (both horizontal mode: white 0 and black 8,
    // then white 8 and black 0).
    BitWriter mmr;
    mmr.Code("001" "00110101" "000101");
    mmr.Code("001" "10011" "0000110111");
    mmr.Code("000000000001" "000000000001");  // EOFB
    TJBIG2ByteArray d = RegionInfo(8, 2, 1, 0, 0);
    d.push_back(1);  // MMR
    d.insert(d.end(), mmr.bytes.begin(), mmr.bytes.end());
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(10, 2));
    Segment(s, 1, 38, {}, d);
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    Bitmap expected = Blank(10, 2);
    for (int x = 1; x < 9; ++x) expected[0][x] = 1;
    EXPECT_EQ(Page(dec), expected);

    // The same region with its length unknown: the data ends with 00 00 and a row count, and
    // the next segment is found after them.
    TJBIG2ByteArray u = d;
    u.push_back(0);
    u.push_back(0);
    Put32(u, 2);
    TJBIG2ByteArray s2;
    Segment(s2, 0, 48, {}, PageInfo(10, 2));
    Segment(s2, 1, 38, {}, u, 1, 0xFFFFFFFF);
    Segment(s2, 2, 38, {}, GenericSegmentData(Blank(2, 2, 1), 0, 0, 4, 0, false, kNominalATx, kNominalATy));
    ASSERT_TRUE(dec.Decode(s2));
    expected[0][0] = expected[0][1] = expected[1][0] = expected[1][1] = 1;
    EXPECT_EQ(Page(dec), expected);
}

// ---- Refinement --------------------------------------------------------------------------------

TEST(JBIG2Refinement, BothTemplatesWithAndWithoutTypicalPredictionRoundTrip)
{
    const Bitmap ref = Pattern(30, 17, 3);
    Bitmap target = ref;
    target[4][7] ^= 1;
    target[10][20] ^= 1;
    target[16][0] ^= 1;
    const int8_t rat[4] = {-1, -1, -1, -1};
    for (int tmpl = 0; tmpl < 2; ++tmpl) {
        for (int tpgron = 0; tpgron < 2; ++tpgron) {
            SCOPED_TRACE("template " + std::to_string(tmpl) + " tpgron " + std::to_string(tpgron));
            // An intermediate generic region, refined by an immediate refinement region.
            TJBIG2ByteArray s;
            Segment(s, 0, 48, {}, PageInfo(30, 17));
            Segment(s, 1, 36, {}, GenericSegmentData(ref, 0, 0, 0, 0, false, kNominalATx, kNominalATy));
            TJBIG2ByteArray d = RegionInfo(30, 17, 0, 0, 0);
            d.push_back(static_cast<uint8_t>(tmpl | (tpgron << 1)));
            if (tmpl == 0) d.insert(d.end(), {uint8_t(rat[0]), uint8_t(rat[1]), uint8_t(rat[2]), uint8_t(rat[3])});
            TJBIG2ByteArray coded = EncodeRefinement(target, ref, tmpl, tpgron != 0, rat, 0, 0);
            d.insert(d.end(), coded.begin(), coded.end());
            Segment(s, 2, 42, {1}, d);
            pdf::TZRLJBIG2Decoder dec;
            ASSERT_TRUE(dec.Decode(s));
            EXPECT_EQ(Page(dec), target);
        }
    }
}

TEST(JBIG2Refinement, WithoutReferralRefinesThePageInPlace)
{
    const Bitmap page = Pattern(20, 12, 9);
    Bitmap target = page;
    for (int y = 2; y < 8; ++y) target[y][5] ^= 1;
    Bitmap region(6, std::vector<uint8_t>(8));
    Bitmap regionRef(6, std::vector<uint8_t>(8));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            region[y][x] = target[y + 2][x + 4];
            regionRef[y][x] = page[y + 2][x + 4];
        }
    }
    const int8_t rat[4] = {-1, -1, -1, -1};
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(20, 12));
    Segment(s, 1, 38, {}, GenericSegmentData(page, 0, 0, 0, 1, false, kNominalATx, kNominalATy));
    TJBIG2ByteArray d = RegionInfo(8, 6, 4, 2, 4);  // REPLACE
    d.push_back(0);
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    TJBIG2ByteArray coded = EncodeRefinement(region, regionRef, 0, false, rat, 0, 0);
    d.insert(d.end(), coded.begin(), coded.end());
    Segment(s, 2, 42, {}, d);
    // Referring to two segments does nothing.
    TJBIG2ByteArray two = RegionInfo(8, 6, 0, 0, 2);
    two.push_back(1);
    Segment(s, 3, 42, {1, 2}, two);
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    EXPECT_EQ(Page(dec), target);
}

// ---- Huffman -----------------------------------------------------------------------------------

TEST(JBIG2Huffman, StandardTablesAreCompletePrefixCodes)
{
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE("table B." + std::to_string(n));
        const pdf::THuffmanTable& t = pdf::StandardTable(n);
        double kraft = 0;
        for (const auto& l : t.Lines) {
            if (l.RangeLength != pdf::kHuffmanEnd) kraft += 1.0 / double(uint64_t(1) << l.PrefixLength);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
}

int64_t DecodeOne(const pdf::THuffmanTable& t, const BitWriter& w, bool& ok)
{
    pdf::TStreamReader reader(w.bytes.data(), w.bytes.size());
    pdf::THuffmanDecoder hd(&reader);
    int64_t v = 0;
    ok = hd.DecodeInt(t, v);
    return v;
}

TEST(JBIG2Huffman, DecodesRangesOutOfBandAndUnmatchedCodes)
{
    struct Case {
        int table;
        const char* prefix;
        uint32_t extra;
        int extraBits;
        int64_t value;
        bool ok;
    } cases[] = {
        {3, "1111110", 0, 32, 75, true},       // upper range
        {3, "11111110", 0, 8, -256, true},     // -256..-1
        {3, "11111110", 255, 8, -1, true},
        {3, "11111111", 5, 32, -262, true},    // lower range
        {3, "111110", 0, 0, 0, false},         // out of band
        {1, "110", 0xFFFF, 16, 272 + 0xFFFF, true},
        {8, "01", 0, 0, 0, false},             // out of band
        {15, "1111100", 3, 4, -21, true},
        {15, "1111110", 4, 32, -29, true},     // lower range
        {11, "0", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("B.") + std::to_string(c.table) + " " + c.prefix);
        BitWriter w;
        w.Code(c.prefix);
        w.Bits(c.extra, c.extraBits);
        w.Bits(0, 8);
        bool ok;
        EXPECT_EQ(DecodeOne(pdf::StandardTable(c.table), w, ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // A table built from prefix lengths 0, 2, 1, 2 drops the first line: codes 0, 10, 11; the
    // code 11 is the third line and nothing matches past the table.
    pdf::THuffmanTableArray lines(4);
    const int lengths[4] = {0, 2, 1, 2};
    for (int i = 0; i < 4; ++i) lines[i].RangeLow = i * 10, lines[i].PrefixLength = lengths[i];
    pdf::THuffmanTable t = pdf::BuildHuffmanTable(lines);
    EXPECT_EQ(t.Lines[0].Code, 0u);
    EXPECT_EQ(t.Lines[1].Code, 2u);
    EXPECT_EQ(t.Lines[2].Code, 3u);
    BitWriter w;
    w.Code("11");
    bool ok;
    EXPECT_EQ(DecodeOne(t, w, ok), 30);
    lines.pop_back();
    pdf::THuffmanTable partial = pdf::BuildHuffmanTable(lines);  // 0, 10: "11" matches nothing
    EXPECT_EQ(DecodeOne(partial, w, ok), -1);
    EXPECT_FALSE(ok);
}

// A Huffman symbol dictionary (one height class, uncompressed collective bitmap) and a Huffman
// text region placing its symbols.
TJBIG2ByteArray HuffmanSymbolStream(uint32_t instances, bool extraInstance)
{
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(12, 4));
    TJBIG2ByteArray dict;
    Put16(dict, 0x0001);  // SD_HUFF, tables B.4, B.2, B.1, B.1
    Put32(dict, 2);       // exported
    Put32(dict, 2);       // new
    BitWriter w;
    w.Code("10");                 // HCDH 2 (B.4)
    w.Code("1110"), w.Bits(0, 3);  // DW 3 (B.2)
    w.Code("10");                  // DW 1: second symbol 4 wide
    w.Code("111111");              // OOB
    w.Code("0"), w.Bits(0, 4);     // BMSIZE 0: uncompressed
    w.Align();
    w.Bits(0b1010100, 7), w.Align();  // row 0 of 7 pixels: 101 0100
    w.Bits(0b0101111, 7), w.Align();  // row 1: 010 1111
    w.Code("0"), w.Bits(0, 4);     // skip 0 (B.1)
    w.Code("0"), w.Bits(2, 4);     // export 2
    dict.insert(dict.end(), w.bytes.begin(), w.bytes.end());
    Segment(s, 1, 0, {}, dict);

    TJBIG2ByteArray text = RegionInfo(12, 4, 0, 0, 0);
    Put16(text, 0x0001 | (1 << 4));  // SB_HUFF, top-left corner
    Put16(text, 0x0000);             // FS B.6, DS B.8, DT B.11
    Put32(text, instances);
    BitWriter t;
    // Run codes: only run code 1 (a code length of 1) has a code, "0".
    for (int i = 0; i < 35; ++i) t.Bits(i == 1 ? 1 : 0, 4);
    t.Code("0"), t.Code("0");  // both symbol codes 1 bit long: IDs 0 -> "0", 1 -> "1"
    t.Align();
    t.Code("0");                   // first DT 1: STRIPT = -1
    t.Code("0");                   // DT 1: STRIPT 0
    t.Code("00"), t.Bits(1, 7);    // DFS 1
    t.Code("0");                   // ID 0 at (1, 0)
    t.Code("00"), t.Bits(1, 1);    // IDS 1 (B.8: 0..1 -> 00 + 1 bit): CURS = 1 + 2 + 1
    t.Code("1");                   // ID 1 at (4, 0)
    if (extraInstance) {
        t.Code("00"), t.Bits(0, 1);
        t.Code("0");
    }
    t.Code("01");                  // OOB
    text.insert(text.end(), t.bytes.begin(), t.bytes.end());
    Segment(s, 2, 6, {1}, text);
    return s;
}

TEST(JBIG2Symbols, HuffmanDictionaryAndTextRegionPlaceSymbols)
{
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(HuffmanSymbolStream(2, false)));
    // Symbol 0 (3 x 2: 101 / 010) at x 1, symbol 1 (4 x 2: 0100 / 1111) at x 4.
    Bitmap expected = Blank(12, 4);
    expected[0] = {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    expected[1] = {0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(Page(dec), expected);
    // More instances in the strip than announced fail the image.
    EXPECT_FALSE(dec.Decode(HuffmanSymbolStream(2, true)));
}

// An arithmetic symbol dictionary (two symbols of one height class) and an arithmetic text
// region that places the first as it is and the second refined. exportRuns are the IAEX runs.
TJBIG2ByteArray ArithmeticSymbolStream(const std::vector<int64_t>& exportRuns, Bitmap& expected)
{
    const Bitmap sym0 = {{1, 0, 1}, {0, 1, 0}};
    const Bitmap sym1 = {{0, 1, 0, 0}, {1, 1, 1, 1}};
    Bitmap refined = sym1;
    refined[0][3] = 1;
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(12, 3));

    TJBIG2ByteArray dict;
    Put16(dict, 0x0000);  // arithmetic, template 0
    for (int k = 0; k < 4; ++k) dict.insert(dict.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
    Put32(dict, 2);
    Put32(dict, 2);
    {
        MQEncoder enc;
        std::vector<uint8_t> generic(1 << 16, 0), dh(512, 0), dw(512, 0), ex(512, 0);
        EncodeInt(enc, dh, 2);
        EncodeInt(enc, dw, 3);
        EncodeGenericInto(enc, generic, sym0, 0, false, kNominalATx, kNominalATy);
        EncodeInt(enc, dw, 1);
        EncodeGenericInto(enc, generic, sym1, 0, false, kNominalATx, kNominalATy);
        EncodeInt(enc, dw, 0, true);
        for (int64_t run : exportRuns) EncodeInt(enc, ex, run);
        TJBIG2ByteArray coded = enc.Finish();
        dict.insert(dict.end(), coded.begin(), coded.end());
    }
    Segment(s, 1, 0, {}, dict);

    TJBIG2ByteArray text = RegionInfo(12, 3, 0, 0, 0);
    Put16(text, 0x0002 | (1 << 4));  // SB_REFINE, top-left corner, refinement template 0
    text.insert(text.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    Put32(text, 2);
    {
        MQEncoder enc;
        std::vector<uint8_t> dt(512, 0), fs(512, 0), ds(512, 0), ri(512, 0), rd[4], iaid(4, 0), gr(1 << 13, 0);
        for (auto& r : rd) r.assign(512, 0);
        auto id = [&](int v) { enc.Encode(iaid, 1, v); };  // one-bit IAID: context PREV = 1
        EncodeInt(enc, dt, 0);   // first DT: STRIPT 0
        EncodeInt(enc, dt, 0);   // strip at T 0
        EncodeInt(enc, fs, 1);   // first S 1
        id(0);
        EncodeInt(enc, ri, 0);   // as it is, at x 1
        EncodeInt(enc, ds, 1);   // CURS 1 + 2 + 1 = 4
        id(1);
        EncodeInt(enc, ri, 1);
        for (auto& r : rd) EncodeInt(enc, r, 0);  // RDW, RDH, RDX, RDY
        const int8_t rat[4] = {-1, -1, -1, -1};
        EncodeRefinementInto(enc, gr, refined, sym1, 0, false, rat, 0, 0);
        EncodeInt(enc, ds, 0, true);
        TJBIG2ByteArray coded = enc.Finish();
        text.insert(text.end(), coded.begin(), coded.end());
    }
    Segment(s, 2, 6, {1}, text);
    expected = Blank(12, 3);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) expected[y][1 + x] = sym0[y][x];
        for (int x = 0; x < 4; ++x) expected[y][4 + x] = refined[y][x];
    }
    return s;
}

TEST(JBIG2Symbols, ArithmeticDictionaryAndTextRegionWithRefinement)
{
    Bitmap expected;
    TJBIG2ByteArray s = ArithmeticSymbolStream({0, 2}, expected);
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    EXPECT_EQ(Page(dec), expected);
    // An export run beyond the symbols (skip 1, export 2 of 2) fails the image.
    EXPECT_FALSE(dec.Decode(ArithmeticSymbolStream({1, 2}, expected)));
    // Export runs that never advance end the decode instead of looping (found by fuzzing).
    EXPECT_FALSE(dec.Decode(ArithmeticSymbolStream(std::vector<int64_t>(20, 0), expected)));
}

TEST(JBIG2Generic, EmptyRegionsDecodeWithoutScratchOrPixels)
{
    // Found by fuzzing: a region 2^31 - 1 wide and 0 high must not size row buffers by its
    // width, and a region 0 wide still codes its rows' typical-prediction decisions.
    for (uint32_t w : {0x7FFFFFFFu, 0u}) {
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(4, 2));
        TJBIG2ByteArray d = RegionInfo(w, w ? 0 : 3, 0, 0, 0);
        d.push_back(8);  // TPGDON
        for (int k = 0; k < 4; ++k) d.insert(d.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
        d.insert(d.end(), {0x00, 0x00, 0xFF, 0xAC});
        Segment(s, 1, 38, {}, d);
        pdf::TZRLJBIG2Decoder dec;
        ASSERT_TRUE(dec.Decode(s));
        EXPECT_EQ(Page(dec), Blank(4, 2));
    }
}

// ---- Pattern dictionary and halftone ------------------------------------------------------------

// Patterns of 1 x 1 (MMR-coded collective bitmap of the given row) and a halftone region whose
// MMR bitplanes are given row by row.
TJBIG2ByteArray HalftoneStream(uint32_t grayMax, const char* collectiveCode, const std::vector<std::string>& planes,
                               uint32_t gridWidth, int8_t regionX)
{
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(4, 1));
    TJBIG2ByteArray pd;
    pd.push_back(1);  // HD_MMR
    pd.push_back(1);
    pd.push_back(1);
    Put32(pd, grayMax);
    BitWriter c;
    c.Code(collectiveCode);
    pd.insert(pd.end(), c.bytes.begin(), c.bytes.end());
    Segment(s, 1, 16, {}, pd);
    TJBIG2ByteArray h = RegionInfo(4, 1, regionX, 0, 0);
    h.push_back(1);  // H_MMR
    Put32(h, gridWidth);
    Put32(h, 1);
    Put32(h, 0);
    Put32(h, 0);
    Put16(h, 256);
    Put16(h, 0);
    for (const std::string& p : planes) {
        BitWriter b;
        b.Code(p.c_str());
        b.Code("000000000001000000000001");
        h.insert(h.end(), b.bytes.begin(), b.bytes.end());
    }
    Segment(s, 2, 22, {1}, h);
    return s;
}

TEST(JBIG2Halftone, GrayValuesSelectPatternsAndOutOfRangeFails)
{
    // Patterns: 0 white, 1 black (row "01": horizontal, white 1, black 1). Grid 1, 0.
    const char* collective = "001" "000111" "010";
    const std::string plane = "001" "00110101" "010" "1";  // row "10"
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(HalftoneStream(1, collective, {plane}, 2, 0)));
    Bitmap expected = Blank(4, 1);
    expected[0][0] = 1;
    EXPECT_EQ(Page(dec), expected);
    // Placed one column in.
    ASSERT_TRUE(dec.Decode(HalftoneStream(1, collective, {plane}, 2, 1)));
    expected[0][0] = 0;
    expected[0][1] = 1;
    EXPECT_EQ(Page(dec), expected);
    // Three white patterns; a 1 x 1 grid whose Gray-coded planes 1, 0 give the value 3.
    EXPECT_FALSE(dec.Decode(HalftoneStream(2, "1", {"001" "00110101" "010", "1"}, 1, 0)));
}

TEST(JBIG2Halftone, GridsAreCheckedAgainstTheirRegion)
{
    // Only the cells whose pattern can touch the region cost anything: a grid with none decodes
    // no gray value (its planes here are not even data), and one of far more cells than can
    // touch the region is refused before its planes are decoded.
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    const char* collective = "001" "000111" "010";
    struct Case {
        const char* name;
        uint32_t gridWidth;
        uint32_t gridHeight;
        int32_t gridX;
        bool decodes;
        const char* error = "JBIG2 halftone grid far larger than its region";
    } cases[] = {
        {"found by fuzzing: 0 cells wide, 2^31 - 1 rows", 0, 0x7FFFFFFF, 0, true},
        {"wholly left of the region", 4, 1, -(1 << 30), true},
        {"wholly right of the region", 100000, 100, 4 << 8, true},
        {"4096 x 4096 cells on a 4 x 1 region", 4096, 4096, 0, false},
        // More cells than 64 bits count: the rows alone pass the work limit.
        {"found by fuzzing: 3520188881 x 3520188881 cells", 3520188881u, 3520188881u, 0, false,
         "JBIG2 decoding exceeds its work limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No bitplanes follow: any attempt to decode one fails.
        TJBIG2ByteArray s = HalftoneStream(1, collective, {}, c.gridWidth, 0);
        const size_t gridAt = s.size() - 20;  // HGW within the halftone data
        s[gridAt + 4] = static_cast<uint8_t>(c.gridHeight >> 24);
        s[gridAt + 5] = static_cast<uint8_t>(c.gridHeight >> 16);
        s[gridAt + 6] = static_cast<uint8_t>(c.gridHeight >> 8);
        s[gridAt + 7] = static_cast<uint8_t>(c.gridHeight);
        for (int k = 0; k < 4; ++k) s[gridAt + 8 + k] = static_cast<uint8_t>(uint32_t(c.gridX) >> (24 - 8 * k));
        pdf::TZRLJBIG2Decoder dec;
        EXPECT_EQ(dec.Decode(s), c.decodes);
        if (c.decodes) EXPECT_EQ(Page(dec), Blank(4, 1));
        else EXPECT_EQ(DecodeError(s), c.error);
    }
    pdf::SetDecodedStreamLimit(-1);
}

TEST(JBIG2Halftone, AMillionPatternsCostTheirCollectiveBitmapOnly)
{
    // 1 x 1 patterns, all white but the last, 1000000: a row of 1000000 white pixels (390 runs
    // of 2560 and one of 1600, then 0) and one black. A 12 MiB budget holds the MMR decoder's
    // 8 MB for that row, but not that beside a bitmap per pattern; the region's first cell
    // picks the last pattern.
    pdf::SetDecodedStreamLimit(int64_t(12) << 20);
    std::string collective = "001";
    for (int i = 0; i < 390; ++i) collective += "000000011111";
    collective += "010011010" "00110101" "010";
    // Cells 1000000 and 0: Gray code 1000000 ^ 500000 in 20 planes, most significant first.
    const uint32_t gray = 1000000u ^ (1000000u >> 1);
    std::vector<std::string> planes;
    for (int j = 19; j >= 0; --j) planes.push_back((gray >> j) & 1u ? "001" "00110101" "010" "1" : "1");
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(HalftoneStream(1000000, collective.c_str(), planes, 2, 0)));
    Bitmap expected = Blank(4, 1);
    expected[0][0] = 1;
    EXPECT_EQ(Page(dec), expected);
    pdf::SetDecodedStreamLimit(-1);
}

// ---- Stream, page and failures -----------------------------------------------------------------

TEST(JBIG2Stream, FileHeaderGlobalsEndOfFileAndScanlines)
{
    const Bitmap b = Pattern(9, 5, 1);
    TJBIG2ByteArray body;
    Segment(body, 0, 48, {}, PageInfo(9, 5));
    Segment(body, 1, 38, {}, GenericSegmentData(b, 0, 0, 0, 2, false, kNominalATx, kNominalATy));
    Segment(body, 2, 49, {}, {});  // end of page
    Segment(body, 3, 51, {}, {});  // end of file: anything after it is ignored
    body.insert(body.end(), {1, 2, 3});

    // A complete file: identification, sequential, one page.
    TJBIG2ByteArray file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
    Put32(file, 1);
    file.insert(file.end(), body.begin(), body.end());
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(file));
    EXPECT_EQ(Page(dec), b);

    // Random-access organisation: both headers, an end-of-file header, then both data parts.
    TJBIG2ByteArray page = PageInfo(9, 5);
    TJBIG2ByteArray region = GenericSegmentData(b, 0, 0, 0, 2, false, kNominalATx, kNominalATy);
    TJBIG2ByteArray random = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00};
    Put32(random, 1);
    Segment(random, 0, 48, {}, {}, 1, static_cast<uint32_t>(page.size()));
    Segment(random, 1, 38, {}, {}, 1, static_cast<uint32_t>(region.size()));
    Segment(random, 2, 51, {}, {});
    random.erase(random.end() - 4, random.end());  // the end-of-file header has no data length
    random.insert(random.end(), page.begin(), page.end());
    random.insert(random.end(), region.begin(), region.end());
    ASSERT_TRUE(dec.Decode(random));
    EXPECT_EQ(Page(dec), b);

    // Embedded data whose page information comes from the globals.
    TJBIG2ByteArray globals, data;
    Segment(globals, 0, 48, {}, PageInfo(9, 5));
    Segment(data, 1, 38, {}, GenericSegmentData(b, 0, 0, 0, 2, false, kNominalATx, kNominalATy));
    ASSERT_TRUE(dec.DecodeWithGlobals(data, globals));
    EXPECT_EQ(Page(dec), b);

    TJBIG2ByteArray row;
    EXPECT_FALSE(dec.GetScanline(-1, row));
    EXPECT_EQ(row, TJBIG2ByteArray(9, 0));
    EXPECT_FALSE(dec.GetScanline(5, row));
    EXPECT_FALSE(dec.Decode({}));
    EXPECT_EQ(dec.Width(), 9);  // a failed decode keeps the last page
}

TEST(JBIG2Stream, CompositionOperatorsAndClipping)
{
    struct Case {
        uint8_t op;
        uint8_t expect[4];  // page pixel 0 with region 0, 0 with 1, 1 with 0, 1 with 1
    } cases[] = {
        {0, {0, 1, 1, 1}}, {1, {0, 0, 0, 1}}, {2, {0, 1, 1, 0}}, {3, {1, 0, 0, 1}},
        {4, {0, 1, 0, 1}}, {5, {0, 0, 1, 1}}, {7, {0, 0, 1, 1}},
    };
    Bitmap base = Blank(4, 1);
    base[0][2] = base[0][3] = 1;
    Bitmap over = Blank(4, 1);
    over[0][1] = over[0][3] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("operator " + std::to_string(c.op));
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(4, 1));
        Segment(s, 1, 38, {}, GenericSegmentData(base, 0, 0, 0, 0, false, kNominalATx, kNominalATy));
        Segment(s, 2, 38, {}, GenericSegmentData(over, 0, 0, c.op, 0, false, kNominalATx, kNominalATy));
        pdf::TZRLJBIG2Decoder dec;
        ASSERT_TRUE(dec.Decode(s));
        EXPECT_EQ(Page(dec)[0], std::vector<uint8_t>(c.expect, c.expect + 4));
    }
    // Regions partly outside the page keep only their part inside it, at its place.
    const Bitmap r = Pattern(6, 4, 5);
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(5, 3));
    Segment(s, 1, 38, {}, GenericSegmentData(r, -2, -1, 0, 0, false, kNominalATx, kNominalATy));
    Segment(s, 2, 38, {}, GenericSegmentData(r, 3, 2, 0, 0, false, kNominalATx, kNominalATy));
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    Bitmap expected = Blank(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            expected[y][x] = static_cast<uint8_t>(Px(r, x + 2, y + 1) | Px(r, x - 3, y - 2));
        }
    EXPECT_EQ(Page(dec), expected);
}

TEST(JBIG2Stream, PageOfUnknownHeightGrowsBounded)
{
    const Bitmap b = Pattern(6, 4, 2);
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(6, 0xFFFFFFFF, 0, 0x8002));  // stripes of at most 2 rows
    Segment(s, 1, 38, {}, GenericSegmentData(b, 0, 1, 0, 0, false, kNominalATx, kNominalATy));
    TJBIG2ByteArray endRow;
    Put32(endRow, 6);
    Segment(s, 2, 50, {}, endRow);  // end of stripe at row 6: the page has 7 rows
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    Bitmap expected = Blank(6, 7);
    for (int y = 0; y < 4; ++y) expected[y + 1] = b[y];
    EXPECT_EQ(Page(dec), expected);

    // An end row far beyond the memory limit fails instead of allocating.
    TJBIG2ByteArray huge;
    Segment(huge, 0, 48, {}, PageInfo(1000000, 0xFFFFFFFF, 0, 0x8002));
    TJBIG2ByteArray farRow;
    Put32(farRow, 0x7FFFFFF0);
    Segment(huge, 1, 50, {}, farRow);
    EXPECT_FALSE(dec.Decode(huge));
    // End rows stepping further than a stripe each, on a page one pixel wide, fail at the first;
    // stripes of their size grow the page.
    for (uint32_t step : {100000000u, 100u}) {
        SCOPED_TRACE(step);
        TJBIG2ByteArray striped;
        Segment(striped, 0, 48, {}, PageInfo(1, 0xFFFFFFFF, 0, 0x8000 | 100));
        for (uint32_t k = 1; k <= 3; ++k) {
            TJBIG2ByteArray row;
            Put32(row, k * step - 1);
            Segment(striped, k, 50, {}, row);
        }
        EXPECT_EQ(DecodeError(striped), step == 100 ? "" : "JBIG2 stripe higher than its page allows");
    }
}

TEST(JBIG2Stream, HostileCountsSizesAndReferralsFailTheImage)
{
    auto page = [] {
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(8, 8));
        return s;
    };
    std::vector<std::pair<std::string, TJBIG2ByteArray>> cases;
    cases.reserve(16);  // gcc 12's -O3 bounds check misreads the growth path of an empty vector
    {
        // A halftone region whose pattern dictionary is a generic region.
        TJBIG2ByteArray s = page();
        Segment(s, 1, 36, {}, GenericSegmentData(Blank(2, 2), 0, 0, 0, 0, false, kNominalATx, kNominalATy));
        TJBIG2ByteArray h = RegionInfo(8, 8, 0, 0, 0);
        h.push_back(0);
        for (int i = 0; i < 20; ++i) h.push_back(0);
        Segment(s, 2, 22, {1}, h);
        cases.emplace_back("halftone referring to a generic region", s);
    }
    {
        // A refinement region referring to a page information segment.
        TJBIG2ByteArray s = page();
        TJBIG2ByteArray d = RegionInfo(2, 2, 0, 0, 0);
        d.push_back(1);
        d.insert(d.end(), {0xFF, 0xAC});
        Segment(s, 1, 42, {0}, d);
        cases.emplace_back("refinement of a non-region", s);
    }
    {
        // A referral to a segment that does not exist.
        TJBIG2ByteArray s = page();
        TJBIG2ByteArray text = RegionInfo(8, 8, 0, 0, 0);
        Put16(text, 0);
        Put32(text, 0);
        Segment(s, 1, 6, {9}, text);
        cases.emplace_back("missing referral", s);
    }
    {
        // A 29-bit referred-to segment count with no data behind it.
        TJBIG2ByteArray s = page();
        Put32(s, 1);
        s.push_back(38);
        Put32(s, 0xFFFFFFFF);  // count 0x1FFFFFFF
        cases.emplace_back("huge referred-to count", s);
    }
    {
        // A region of 2^31 - 1 square pixels.
        TJBIG2ByteArray s = page();
        TJBIG2ByteArray d = RegionInfo(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0);
        d.push_back(0);
        d.insert(d.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE, 0xFF, 0xAC});
        Segment(s, 1, 38, {}, d);
        cases.emplace_back("huge region", s);
    }
    {
        // A symbol dictionary announcing 4 billion symbols.
        TJBIG2ByteArray s = page();
        TJBIG2ByteArray dict;
        Put16(dict, 1);
        Put32(dict, 0);
        Put32(dict, 0xFFFFFFFF);
        Segment(s, 1, 0, {}, dict);
        cases.emplace_back("huge symbol count", s);
    }
    {
        // A segment whose data length runs past the data.
        TJBIG2ByteArray s = page();
        Segment(s, 1, 62, {}, {1, 2, 3}, 1, 1000);
        cases.emplace_back("data length past the end", s);
    }
    {
        // A region of page 1 before its page information.
        TJBIG2ByteArray s;
        TJBIG2ByteArray g = GenericSegmentData(Blank(2, 2), 0, 0, 0, 0, false, kNominalATx, kNominalATy);
        Segment(s, 1, 38, {}, g);
        const TJBIG2ByteArray after = page();
        s.insert(s.end(), after.begin(), after.end());
        cases.emplace_back("region before its page", s);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        pdf::TZRLJBIG2Decoder dec;
        EXPECT_FALSE(dec.Decode(c.second));
        EXPECT_EQ(dec.Width(), 0);
    }
}

// ---- Data that ends early ----------------------------------------------------------------------

// Bytes that look like arithmetic-coded data: no marker among them.
TJBIG2ByteArray Noise(size_t n, unsigned seed)
{
    TJBIG2ByteArray d;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        d.push_back(static_cast<uint8_t>((seed >> 16) % 0x90));
    }
    return d;
}

TJBIG2ByteArray SymbolDictionaryHead(uint16_t flags, uint32_t exported, uint32_t count)
{
    TJBIG2ByteArray d;
    Put16(d, flags);
    for (int k = 0; k < 4; ++k) d.insert(d.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
    if (flags & 2) d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});  // refinement adaptive pixels
    Put32(d, exported);
    Put32(d, count);
    return d;
}

TEST(JBIG2Overrun, ContentMadeFromFedBitsEndsAtTheLimits)
{
    // Each stream declares far more than its few coded bytes hold. Past the end the arithmetic
    // decoder is fed 1-bits, as a stripped stream needs, and goes on producing symbols and
    // instances: what they may make is bounded by what a page can show and by the decode's work
    // budget, which the lowered byte limit makes small.
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    std::vector<std::pair<std::string, TJBIG2ByteArray>> cases;
    cases.reserve(2);
    const char* const errors[] = {"JBIG2 symbol larger than any page", "JBIG2 decoding exceeds its work limit"};
    {
        // 65536 generic-coded symbols.
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(64, 64));
        TJBIG2ByteArray dict = SymbolDictionaryHead(0, 1, 1 << 16);
        TJBIG2ByteArray coded = Noise(32, 2);
        dict.insert(dict.end(), coded.begin(), coded.end());
        Segment(s, 1, 0, {}, dict);
        cases.emplace_back("symbol dictionary", s);  // its fed bits make symbols wider than the page
    }
    {
        // One real 1 x 1 symbol, and a text region announcing 2^32 - 1 instances of it.
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(64, 64));
        TJBIG2ByteArray dict = SymbolDictionaryHead(0, 1, 1);
        MQEncoder enc;
        std::vector<uint8_t> generic(1 << 16, 0), dh(512, 0), dw(512, 0), ex(512, 0);
        EncodeInt(enc, dh, 1);
        EncodeInt(enc, dw, 1);
        EncodeGenericInto(enc, generic, {{1}}, 0, false, kNominalATx, kNominalATy);
        EncodeInt(enc, dw, 0, true);
        EncodeInt(enc, ex, 0);
        EncodeInt(enc, ex, 1);
        TJBIG2ByteArray coded = enc.Finish();
        dict.insert(dict.end(), coded.begin(), coded.end());
        Segment(s, 1, 0, {}, dict);
        TJBIG2ByteArray text = RegionInfo(64, 64, 0, 0, 0);
        Put16(text, 0);
        Put32(text, 0xFFFFFFFF);
        // The data place it 200 times one after another and end; fed 1-bits go on doing so.
        MQEncoder textEnc;
        std::vector<uint8_t> dt(512, 0), fs(512, 0), ds(512, 0);
        EncodeInt(textEnc, dt, 0);
        EncodeInt(textEnc, dt, 0);
        EncodeInt(textEnc, fs, 0);
        for (int i = 0; i < 200; ++i) EncodeInt(textEnc, ds, 0);
        coded = textEnc.Finish();
        text.insert(text.end(), coded.begin(), coded.end());
        Segment(s, 2, 6, {1}, text);
        cases.emplace_back("text region", s);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(DecodeError(cases[i].second), errors[i]);
    }
    pdf::SetDecodedStreamLimit(-1);
}

TEST(JBIG2Overrun, LargeWhiteRegionCodedInAFewBytesStillDecodes)
{
    // An encoder may end its data early: coding white in a context at its most probable state
    // leaves 1-bits, which it can drop as the decoder feeds them back. Such a region reads far
    // past its few bytes and must decode all the same, with and without typical prediction.
    const int w = 2048, h = 2048;
    for (bool tpgdon : {false, true}) {
        SCOPED_TRACE(tpgdon ? "tpgdon" : "plain");
        std::vector<uint8_t> stats(1 << 16, 0);
        MQEncoder enc;
        const uint32_t sltp = SLTPContext(0);
        for (int y = 0; y < h; ++y) {
            if (tpgdon) {
                enc.Encode(stats, sltp, y == 0);  // the first row is typical of the white above it
                continue;
            }
            for (int x = 0; x < w; ++x) enc.Encode(stats, 0, 0);
        }
        TJBIG2ByteArray coded = StripTrailingBytes(enc.Finish());
        EXPECT_LT(coded.size(), 16u);
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(w, h, 4));  // a black page, which the region's white replaces
        TJBIG2ByteArray d = RegionInfo(w, h, 0, 0, 4);
        d.push_back(tpgdon ? 8 : 0);
        for (int k = 0; k < 4; ++k) d.insert(d.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
        d.insert(d.end(), coded.begin(), coded.end());
        Segment(s, 1, 38, {}, d);
        Segment(s, 2, 49, {}, {});
        pdf::TZRLJBIG2Decoder dec;
        ASSERT_TRUE(dec.Decode(s));
        TJBIG2ByteArray row;
        int64_t black = 0;
        for (int y = 0; y < h; ++y) {
            dec.GetScanline(y, row);
            black += std::count(row.begin(), row.end(), uint8_t(1));
        }
        EXPECT_EQ(black, 0);
    }
}

TEST(JBIG2Overrun, StrippedRefinementRegionsDecodeExactly)
{
    // Refinement-coded regions whose encoder stripped their trailing bytes: the picture here is
    // what 1-bits alone decode to, so its coded data shrink to a few bytes and the decoder
    // makes up the rest. Over the stream's regions it feeds more bytes than the 16384 (plus one
    // per 65536 pixels) a budget of fed bytes used to allow; every region must decode exactly.
    const int w = 512, h = 448, regions = 5;
    // A reference of noise spreads the decisions over many contexts, each still learning.
    Bitmap ref = Blank(w, h);
    unsigned seed = 11;
    for (auto& row : ref)
        for (auto& px : row) {
            seed = seed * 1103515245u + 12345u;
            px = static_cast<uint8_t>((seed >> 16) & 1);
        }
    const int8_t rat[4] = {-1, -1, -1, -1};
    std::vector<uint8_t> stats(1 << 13, 0);
    const TJBIG2ByteArray none;
    MQDecoder fed(none);
    Bitmap target = Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            target[y][x] = static_cast<uint8_t>(fed.Decode(stats, RefinementContext(target, ref, x, y, 0, rat, 0, 0)));
    EXPECT_GT(regions * fed.fed, 16384 + int64_t(regions) * w * h / 65536);

    const TJBIG2ByteArray coded = StripTrailingBytes(EncodeRefinement(target, ref, 0, false, rat, 0, 0));
    EXPECT_LT(coded.size(), 16u);
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(w, h));
    Segment(s, 1, 36, {}, GenericSegmentData(ref, 0, 0, 0, 0, false, kNominalATx, kNominalATy));
    for (int i = 0; i < regions; ++i) {
        // Each refines the same reference into the same picture, composed with XOR: the page
        // ends as the picture when the count is odd.
        TJBIG2ByteArray d = RegionInfo(w, h, 0, 0, 2);
        d.push_back(0);  // template 0, no typical prediction
        d.insert(d.end(), {uint8_t(rat[0]), uint8_t(rat[1]), uint8_t(rat[2]), uint8_t(rat[3])});
        d.insert(d.end(), coded.begin(), coded.end());
        Segment(s, static_cast<uint32_t>(2 + i), 42, {1}, d);
    }
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    EXPECT_EQ(Page(dec), target);
}

// ---- Declared sizes against the page ------------------------------------------------------------

TEST(JBIG2Page, RegionsDecodeOnlyTheRowsTheirPageShows)
{
    // Under a 4 MiB limit neither the memory nor the work of a 32767 x 32767 region fits: only
    // the rows a page of known height can show are decoded, and nothing of a region wholly off
    // its page. The data code the first two rows; fed 1-bits make the rest.
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    const int w = 32767;
    const Bitmap shown = Pattern(w, 2, 4);
    TJBIG2ByteArray coded = EncodeGeneric(shown, 0, false, kNominalATx, kNominalATy);
    coded.erase(coded.end() - 2, coded.end());
    auto stream = [&](uint8_t type, int32_t x, int32_t y) {
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(6, 2));
        TJBIG2ByteArray d = RegionInfo(w, w, x, y, 0);
        d.push_back(0);
        for (int k = 0; k < 4; ++k) d.insert(d.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
        d.insert(d.end(), coded.begin(), coded.end());
        Segment(s, 1, type, {}, d);
        return s;
    };
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(stream(38, -3, 0)));
    Bitmap expected = Blank(6, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) expected[y][x] = shown[y][x + 3];
    EXPECT_EQ(Page(dec), expected);
    for (int32_t x : {6, -w}) {
        ASSERT_TRUE(dec.Decode(stream(38, x, 0)));
        EXPECT_EQ(Page(dec), Blank(6, 2));
    }
    ASSERT_TRUE(dec.Decode(stream(38, 0, 2)));  // below the page
    EXPECT_EQ(Page(dec), Blank(6, 2));
    // An intermediate region is kept whole for what may refine it: one larger than any page
    // is refused.
    EXPECT_EQ(DecodeError(stream(36, 0, 0)), "JBIG2 region larger than any page");
    pdf::SetDecodedStreamLimit(-1);
}

TEST(JBIG2Page, SymbolsPatternsAndKeptRegionsNoLargerThanAPage)
{
    // A symbol, a pattern or an intermediate region longer than every side of the pages read
    // before it could never show whole; fed bits make such symbols out of nothing, so they are
    // refused. One that fits a page, turned or not, decodes; an immediate region is clipped.
    auto symbol = [](uint32_t w) {
        TJBIG2ByteArray dict = SymbolDictionaryHead(0, 1, 1);
        MQEncoder enc;
        std::vector<uint8_t> generic(1 << 16, 0), dh(512, 0), dw(512, 0), ex(512, 0);
        EncodeInt(enc, dh, 1);
        EncodeInt(enc, dw, w);
        EncodeGenericInto(enc, generic, Blank(static_cast<int>(w), 1, 1), 0, false, kNominalATx, kNominalATy);
        EncodeInt(enc, dw, 0, true);
        EncodeInt(enc, ex, 0);
        EncodeInt(enc, ex, 1);
        const TJBIG2ByteArray coded = enc.Finish();
        dict.insert(dict.end(), coded.begin(), coded.end());
        return dict;
    };
    auto pattern = [](uint8_t w) {
        TJBIG2ByteArray pd = {0, w, 1};  // arithmetic, template 0, w x 1, one pattern
        Put32(pd, 0);
        const int8_t atx[4] = {static_cast<int8_t>(-w), -3, 2, -2};
        const int8_t aty[4] = {0, -1, -2, -2};
        const TJBIG2ByteArray coded = EncodeGeneric(Blank(w, 1), 0, false, atx, aty);
        pd.insert(pd.end(), coded.begin(), coded.end());
        return pd;
    };
    const TJBIG2ByteArray region = GenericSegmentData(Blank(9, 1, 1), 0, 0, 0, 0, false, kNominalATx, kNominalATy);
    const char* const symbolError = "JBIG2 symbol larger than any page";
    struct Case {
        const char* name;
        uint32_t pageWidth, pageHeight;
        uint8_t type;
        TJBIG2ByteArray data;
        const char* error;
    } cases[] = {
        {"symbol 9 wide on 8 x 8", 8, 8, 0, symbol(9), symbolError},
        {"symbol 9 wide on 9 x 2", 9, 2, 0, symbol(9), ""},
        {"symbol 9 wide on 2 x 9", 2, 9, 0, symbol(9), ""},
        {"pattern 9 wide on 8 x 8", 8, 8, 16, pattern(9), symbolError},
        {"pattern 9 wide on 9 x 1", 9, 1, 16, pattern(9), ""},
        {"intermediate region 9 wide on 8 x 8", 8, 8, 36, region, "JBIG2 region larger than any page"},
        {"intermediate region 9 wide on 1 x 9", 1, 9, 36, region, ""},
        {"immediate region 9 wide on 8 x 8", 8, 8, 38, region, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJBIG2ByteArray s;
        Segment(s, 0, 48, {}, PageInfo(c.pageWidth, c.pageHeight));
        Segment(s, 1, c.type, {}, c.data);
        EXPECT_EQ(DecodeError(s), c.error);
    }
    // A Huffman dictionary announcing more symbols than its data have bits.
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(8, 8));
    TJBIG2ByteArray dict;
    Put16(dict, 0x0001);
    Put32(dict, 0);
    Put32(dict, 33);
    dict.insert(dict.end(), {0, 0, 0, 0});
    Segment(s, 1, 0, {}, dict);
    EXPECT_EQ(DecodeError(s), "JBIG2 more symbols than the data hold");
}

// ---- Pages and globals -------------------------------------------------------------------------

// A generic region of w x h coded from a few bytes (fed 1-bits make the rest), at x, y.
TJBIG2ByteArray FedRegion(uint32_t w, uint32_t h, int32_t x, int32_t y)
{
    TJBIG2ByteArray d = RegionInfo(w, h, x, y, 0);
    d.push_back(0);
    for (int k = 0; k < 4; ++k) d.insert(d.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
    const TJBIG2ByteArray coded = StripTrailingBytes(EncodeGeneric(Pattern(6, 2, 4), 0, false, kNominalATx, kNominalATy));
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

TEST(JBIG2Page, OnlyPageOneIsHeldAndOnlyItsRegionsDecoded)
{
    // Under a 4 MiB limit a 65535 x 65535 page does not fit: each decodes only because the page
    // it would be is never made. Regions of other pages are not decoded at all (these are
    // garbage).
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    const Bitmap shown = Pattern(6, 2, 4);
    TJBIG2ByteArray region = EncodeGeneric(shown, 0, false, kNominalATx, kNominalATy);
    TJBIG2ByteArray regionData = RegionInfo(6, 2, 0, 0, 0);
    regionData.push_back(0);
    for (int k = 0; k < 4; ++k) regionData.insert(regionData.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
    regionData.insert(regionData.end(), region.begin(), region.end());
    const TJBIG2ByteArray huge = PageInfo(65535, 65535);
    const TJBIG2ByteArray garbage = {1, 2, 3};
    struct Case {
        const char* name;
        std::function<void(TJBIG2ByteArray&)> before, after;  // segments around page 1's
    } cases[] = {
        {"page 2 before page 1", [&](TJBIG2ByteArray& s) { Segment(s, 10, 48, {}, huge, 2); }, nullptr},
        {"page 0 before page 1", [&](TJBIG2ByteArray& s) { Segment(s, 10, 48, {}, huge, 0); }, nullptr},
        {"a second page information of page 1", nullptr,
         [&](TJBIG2ByteArray& s) { Segment(s, 10, 48, {}, huge); }},
        {"regions of page 2", [&](TJBIG2ByteArray& s) { Segment(s, 10, 48, {}, huge, 2); },
         [&](TJBIG2ByteArray& s) {
             for (uint8_t type : {36, 38, 42, 6, 22}) Segment(s, 11, type, {}, garbage, 2);
             Segment(s, 12, 50, {}, {0, 0x7F, 0xFF, 0xFF}, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJBIG2ByteArray s;
        if (c.before) c.before(s);
        Segment(s, 0, 48, {}, PageInfo(6, 2));
        Segment(s, 1, 38, {}, regionData);
        if (c.after) c.after(s);
        pdf::TZRLJBIG2Decoder dec;
        ASSERT_TRUE(dec.Decode(s));
        EXPECT_EQ(Page(dec), shown);
    }
    pdf::SetDecodedStreamLimit(-1);
}

TEST(JBIG2Page, ImmediateRegionsHoldOnlyWhatThePageShows)
{
    // Under a 4 MiB limit none of these regions fits whole. A halftone region holds only the
    // part its page shows; a generic or refinement region whose rows cannot be decoded within
    // the work limit is refused before anything is made for it.
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    const char* collective = "001" "000111" "010";
    const std::string plane = "001" "00110101" "010" "1";  // grid row "10": black, white
    TJBIG2ByteArray s = HalftoneStream(1, collective, {plane}, 2, 0);
    // The region is 40000 x 40000 at (-1, 0): its second cell, white, falls on column 0. Its
    // information follows the last segment's header (12 bytes: one referral).
    size_t regionAt = 0;
    for (size_t at = 0; at < s.size();) {
        const size_t header = 4 + 1 + 1 + (s[at + 5] >> 5) + 1 + 4;
        regionAt = at + header;
        at += header + (size_t(s[at + header - 4]) << 24 | size_t(s[at + header - 3]) << 16 |
                        size_t(s[at + header - 2]) << 8 | s[at + header - 1]);
    }
    TJBIG2ByteArray info = RegionInfo(40000, 40000, -1, 0, 0);
    std::copy(info.begin(), info.end(), s.begin() + static_cast<std::ptrdiff_t>(regionAt));
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.Decode(s));
    Bitmap expected = Blank(4, 1);
    EXPECT_EQ(Page(dec), expected);
    // The same grid on the page's first column.
    info = RegionInfo(40000, 40000, 0, 0, 0);
    std::copy(info.begin(), info.end(), s.begin() + static_cast<std::ptrdiff_t>(regionAt));
    ASSERT_TRUE(dec.Decode(s));
    expected[0][0] = 1;
    EXPECT_EQ(Page(dec), expected);

    // A refinement 16 million pixels wide of a small intermediate region, on a 399 x 400 page:
    // all of its 400 rows shown would be decoded, 40000 times what the page shows.
    TJBIG2ByteArray r;
    Segment(r, 0, 48, {}, PageInfo(399, 400));
    Segment(r, 1, 36, {}, FedRegion(6, 2, 0, 0));
    TJBIG2ByteArray refine = RegionInfo(16777414, 4194403, 0, 0, 0);
    refine.push_back(1);  // template 1
    refine.insert(refine.end(), {0xFF, 0xAC});
    Segment(r, 2, 42, {1}, refine);
    EXPECT_EQ(DecodeError(r), "JBIG2 region far larger than its page shows");
    // Generic regions far wider than their page; one a little wider decodes.
    for (uint32_t w : {uint32_t(0x7FFFFFFF), uint32_t(100000000), uint32_t(3 << 20)}) {
        SCOPED_TRACE(w);
        TJBIG2ByteArray g;
        Segment(g, 0, 48, {}, PageInfo(1, 1));
        Segment(g, 1, 38, {}, FedRegion(w, 1, 0, 0));
        EXPECT_EQ(DecodeError(g), "JBIG2 region far larger than its page shows");
    }
    TJBIG2ByteArray g;
    Segment(g, 0, 48, {}, PageInfo(6, 2));
    Segment(g, 1, 38, {}, FedRegion(1 << 16, 2, -3, 0));
    EXPECT_EQ(DecodeError(g), "");
    pdf::SetDecodedStreamLimit(-1);
}

// A source of the given bytes followed by zeros up to size, counting what it hands out.
class TCountingSource : public pdf::TFilterSource {
public:
    TCountingSource(TJBIG2ByteArray head, uint64_t size) : FHead(std::move(head)), FSize(size) {}
    size_t Read(uint8_t* dst, size_t n) override
    {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, FSize - FPos));
        for (size_t i = 0; i < k; ++i, ++FPos) dst[i] = FPos < FHead.size() ? FHead[static_cast<size_t>(FPos)] : 0;
        return k;
    }
    uint64_t Given() const { return FPos; }

private:
    TJBIG2ByteArray FHead;
    uint64_t FSize;
    uint64_t FPos = 0;
};

TEST(JBIG2Globals, ReadOnlyAsFarAsTheirSegmentsHold)
{
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    const uint64_t gib = uint64_t(1) << 30;
    TJBIG2ByteArray ended;  // an extension, the end of the file, then a gibibyte of zeros
    Segment(ended, 0, 62, {}, {0, 0, 0, 0}, 0);
    Segment(ended, 1, 51, {}, {}, 0);
    TJBIG2ByteArray huge;  // a dictionary announcing more data than the limit
    Segment(huge, 0, 0, {}, {}, 0, 0x7FFFFFF0);
    TJBIG2ByteArray passed;  // an extension announcing nearly a gibibyte: passed over, it ends them
    Segment(passed, 0, 62, {}, {}, 0, 0x3FFFFFF0);
    TJBIG2ByteArray pages;  // two 65535 x 65535 pages of no page, then a dictionary of zeros
    Segment(pages, 0, 48, {}, PageInfo(65535, 65535), 0);
    Segment(pages, 1, 48, {}, PageInfo(65535, 65535), 0);
    struct Case {
        const char* name;
        TJBIG2ByteArray head;
        bool decodes;
        uint64_t mostRead;
    } cases[] = {
        {"a gibibyte of zeros", {}, false, 64},
        {"ended by an end-of-file segment", ended, true, 64},
        {"a dictionary longer than the limit", huge, false, 64},
        {"an extension far longer than any written", passed, true, 64},
        {"pages of no page", pages, false, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCountingSource source(c.head, gib);
        const std::shared_ptr<const pdf::TJBIG2Globals> globals = pdf::TZRLJBIG2Decoder::DecodeGlobals(source);
        EXPECT_EQ(globals != nullptr, c.decodes);
        EXPECT_LE(source.Given(), c.mostRead);
    }
    // Pages of no page are passed over: with them as globals a page of its own decodes.
    TJBIG2ByteArray data;
    Segment(data, 2, 48, {}, PageInfo(3, 2));
    pdf::TZRLJBIG2Decoder dec;
    ASSERT_TRUE(dec.DecodeWithGlobals(data, pages));
    EXPECT_EQ(Page(dec), Blank(3, 2));
    pdf::SetDecodedStreamLimit(-1);
}

TEST(JBIG2Globals, DecodedOnceAndSharedByImagesOnManyThreads)
{
    // The dictionary of the symbol stream as globals (page 0), the page and text region as data.
    const TJBIG2ByteArray whole = HuffmanSymbolStream(2, false);
    const size_t dictAt = 11 + 19;
    const size_t dictEnd = dictAt + 11 + ((size_t(whole[dictAt + 7]) << 24 | size_t(whole[dictAt + 8]) << 16 |
                                           size_t(whole[dictAt + 9]) << 8 | whole[dictAt + 10]));
    TJBIG2ByteArray globals(whole.begin() + dictAt, whole.begin() + dictEnd);
    globals[6] = 0;
    TJBIG2ByteArray data(whole.begin(), whole.begin() + dictAt);
    data.insert(data.end(), whole.begin() + dictEnd, whole.end());
    pdf::TZRLJBIG2Decoder single;
    ASSERT_TRUE(single.Decode(whole));
    const Bitmap expected = Page(single);

    const pdf::TFilterSourcePtr source =
        pdf::MakeMemorySource(std::string_view(reinterpret_cast<const char*>(globals.data()), globals.size()));
    const std::shared_ptr<const pdf::TJBIG2Globals> shared = pdf::TZRLJBIG2Decoder::DecodeGlobals(*source);
    ASSERT_TRUE(shared);
    std::vector<Bitmap> pages(4);
    std::vector<std::thread> threads;
    for (Bitmap& page : pages) {
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                pdf::TZRLJBIG2Decoder dec;
                page = dec.DecodeWithSharedGlobals(data, shared) ? Page(dec) : Bitmap();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Bitmap& page : pages) EXPECT_EQ(page, expected);
    // Without them the text region refers to a segment that is not there.
    pdf::TZRLJBIG2Decoder dec;
    EXPECT_FALSE(dec.Decode(data));
}

TEST(JBIG2Bitmap, CombineMatchesPixelByPixelComposition)
{
    // Rows are kept one bit per pixel: composition shifts bytes, so check every operator at
    // every bit offset against the plain definition, the bits past the width staying 0.
    pdf::TJBIG2BitmapFactory factory(nullptr, nullptr, nullptr);
    unsigned seed = 5;
    auto random = [&](pdf::TJBIG2Bitmap* b) {
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                b->SetPixel(x, y, static_cast<uint8_t>((seed >> 16) & 1));
            }
    };
    // Whole sources, and columns from inside a wider one (the patterns of a dictionary).
    for (int op = 0; op <= 5; ++op) {
        for (int sw : {1, 7, 9, 23}) {
            for (int dx = -10; dx <= 22; dx += 3) {
                for (int from : {0, 5}) {
                    SCOPED_TRACE("op " + std::to_string(op) + " width " + std::to_string(sw) + " at " + std::to_string(dx) +
                                 " from column " + std::to_string(from));
                    pdf::TJBIG2Bitmap* dst = factory.Create(21, 3);
                    pdf::TJBIG2Bitmap* src = factory.Create(sw + 2 * from, 2);
                    random(dst);
                    random(src);
                    Bitmap before(3, std::vector<uint8_t>(21));
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < 21; ++x) before[y][x] = dst->GetPixel(x, y);
                    if (from == 0) dst->Combine(*src, dx, op, 1);
                    else dst->CombineColumns(*src, from, sw, dx, op, 1);
                    for (int y = 0; y < 3; ++y) {
                        for (int x = 0; x < 21; ++x) {
                            const int d = before[y][x];
                            const int sx = x - dx, sy = y - 1;
                            int want = d;
                            if (sx >= 0 && sx < sw && sy >= 0 && sy < 2) {
                                const int v = src->GetPixel(sx + from, sy);
                                want = op == 0 ? (d | v) : op == 1 ? (d & v) : op == 2 ? (d ^ v) : op == 3 ? (d == v) : op == 4 ? v : d;
                            }
                            ASSERT_EQ(dst->GetPixel(x, y), want) << x << "," << y;
                        }
                        ASSERT_EQ(dst->GetRow(y)[2] & 0x07, 0);  // 21 pixels: 3 bits of padding
                    }
                }
            }
        }
    }
}


// ---- Data made as the segments are read ------------------------------------------------------

// What a decode leaves: whether it succeeded, and the page.
struct Outcome {
    bool ok = false;
    Bitmap page;
};

Outcome FromArray(const TJBIG2ByteArray& data, const std::shared_ptr<const pdf::TJBIG2Globals>& globals)
{
    pdf::TZRLJBIG2Decoder dec;
    Outcome o;
    o.ok = dec.DecodeWithSharedGlobals(data, globals);
    if (o.ok) o.page = Page(dec);
    return o;
}

Outcome FromInput(pdf::TCodecInput& input, const std::shared_ptr<const pdf::TJBIG2Globals>& globals)
{
    pdf::TZRLJBIG2Decoder dec;
    Outcome o;
    o.ok = dec.DecodeWithSharedGlobals(input, globals);
    if (o.ok) o.page = Page(dec);
    return o;
}

std::string Text(const TJBIG2ByteArray& data)
{
    return std::string(data.begin(), data.end());
}

// The bytes as the output of a chain: made only as far as the decoder asks.
pdf::TCodecInput Chained(const TJBIG2ByteArray& data)
{
    return pdf::TCodecInput(pdf::MakeMemorySource(Text(data)), SIZE_MAX);
}

// Decodes the data whole and through inputs that hold them or make them, and expects the same
// outcome from each; returns it.
Outcome ExpectSameOutcome(const TJBIG2ByteArray& data,
                          const std::shared_ptr<const pdf::TJBIG2Globals>& globals = nullptr)
{
    const Outcome whole = FromArray(data, globals);
    pdf::TCodecInput held(Text(data));
    pdf::TCodecInput made = Chained(data);
    for (pdf::TCodecInput* input : {&held, &made}) {
        const Outcome o = FromInput(*input, globals);
        EXPECT_EQ(o.ok, whole.ok);
        EXPECT_EQ(o.page, whole.page);
    }
    return whole;
}

// An extension segment with count referrals (the long form past 4) and length bytes of data.
void Extension(TJBIG2ByteArray& out, uint32_t number, uint32_t count, size_t length, unsigned seed)
{
    Put32(out, number);
    out.push_back(62);
    if (count <= 4) {
        out.push_back(static_cast<uint8_t>(count << 5));
    } else {
        Put32(out, (7u << 29) | count);
        out.insert(out.end(), (count + 8) / 8, 0);  // retention flags
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (number <= 256) out.push_back(0);
        else if (number <= 65536) Put16(out, 0);
        else Put32(out, 0);
    }
    out.push_back(1);
    Put32(out, static_cast<uint32_t>(length));
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>(seed >> 16));
    }
}

// A page whose regions come after about 400 KB of extensions, most with long headers (hundreds
// of referrals) and little data, some with more data, so that the pieces an input is made in
// end inside headers and inside data. Then a region of unknown length off the page whose data
// run 600 KB to their end, and a region of unknown length on it.
TJBIG2ByteArray PaddedStream(Bitmap& expected)
{
    const Bitmap first = Pattern(40, 20, 5);
    TJBIG2ByteArray s;
    Segment(s, 0, 48, {}, PageInfo(40, 20));
    uint32_t number = 1;
    unsigned r = 11;
    while (s.size() < (size_t(400) << 10)) {
        r = r * 1103515245u + 12345u;
        if ((r >> 8) % 5 != 0) Extension(s, number++, 100 + (r >> 12) % 700, (r >> 16) % 40, r);
        else Extension(s, number++, (r >> 12) % 5, (r >> 16) % 5000, r);
    }
    Segment(s, number++, 38, {}, GenericSegmentData(first, 0, 0, 0, 1, false, kNominalATx, kNominalATy));
    TJBIG2ByteArray offPage = RegionInfo(8, 4, 100, 100, 0);
    offPage.push_back(0);
    for (int k = 0; k < 4; ++k) offPage.insert(offPage.end(), {uint8_t(kNominalATx[k]), uint8_t(kNominalATy[k])});
    offPage.resize(offPage.size() + (size_t(600) << 10), 0);
    offPage.insert(offPage.end(), {0xFF, 0xAC});
    Put32(offPage, 4);
    Segment(s, number++, 38, {}, offPage, 1, 0xFFFFFFFF);
    const Bitmap second = Pattern(8, 4, 9);
    TJBIG2ByteArray onPage = GenericSegmentData(second, 30, 15, 0, 0, true, kNominalATx, kNominalATy);
    Put32(onPage, 4);
    Segment(s, number++, 38, {}, onPage, 1, 0xFFFFFFFF);
    Segment(s, number++, 49, {}, {});
    expected = first;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) expected[15 + y][30 + x] |= second[y][x];
    return s;
}

TEST(JBIG2Streamed, SameOutcomeAsTheWholeDataForEveryCut)
{
    const Bitmap b = Pattern(9, 5, 1);
    TJBIG2ByteArray generic;
    Segment(generic, 0, 48, {}, PageInfo(9, 5));
    Segment(generic, 1, 38, {}, GenericSegmentData(b, 0, 0, 0, 2, false, kNominalATx, kNominalATy));
    Segment(generic, 2, 49, {}, {});
    TJBIG2ByteArray ended = generic;
    Segment(ended, 3, 51, {}, {});
    TJBIG2ByteArray open;  // a generic region of unknown length, then another region
    Segment(open, 0, 48, {}, PageInfo(12, 6));
    TJBIG2ByteArray region = GenericSegmentData(b, 1, 1, 0, 0, true, kNominalATx, kNominalATy);
    Put32(region, 5);
    Segment(open, 1, 38, {}, region, 1, 0xFFFFFFFF);
    Segment(open, 2, 38, {}, GenericSegmentData(Blank(2, 2, 1), 10, 4, 0, 0, false, kNominalATx, kNominalATy));
    TJBIG2ByteArray file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
    Put32(file, 1);
    file.insert(file.end(), ended.begin(), ended.end());
    TJBIG2ByteArray longHeader;  // a header of 2 + 4 + 300 bytes past its first 11
    Segment(longHeader, 0, 48, {}, PageInfo(9, 5));
    Extension(longHeader, 300, 300, 7, 1);
    Segment(longHeader, 301, 38, {}, GenericSegmentData(b, 0, 0, 0, 2, false, kNominalATx, kNominalATy));
    Bitmap unused;
    struct Case {
        const char* name;
        TJBIG2ByteArray data;
        bool decodes;
    } cases[] = {
        {"generic region", generic, true},
        {"ended by an end-of-file segment", ended, true},
        {"region of unknown length", open, true},
        {"file format", file, true},
        {"header with long referrals", longHeader, true},
        {"huffman symbols and text", HuffmanSymbolStream(2, false), true},
        {"more text instances than announced", HuffmanSymbolStream(2, true), false},
        {"arithmetic symbols, text and refinement", ArithmeticSymbolStream({0, 2}, unused), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpectSameOutcome(c.data).ok, c.decodes);
        // Every cut: the data may end between segments, inside a header or inside the data.
        for (size_t n = 1; n < c.data.size(); ++n) {
            SCOPED_TRACE(n);
            ExpectSameOutcome(TJBIG2ByteArray(c.data.begin(), c.data.begin() + static_cast<ptrdiff_t>(n)));
        }
        // Zeros after the data read as a segment of their own.
        TJBIG2ByteArray padded = c.data;
        padded.resize(padded.size() + (size_t(1) << 20), 0);
        ExpectSameOutcome(padded);
    }
}

TEST(JBIG2Streamed, SegmentsAcrossThePiecesTheInputIsMadeIn)
{
    Bitmap expected;
    const TJBIG2ByteArray s = PaddedStream(expected);
    const Outcome whole = ExpectSameOutcome(s);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.page, expected);
    for (size_t n = 1; n < s.size(); n += 8191) {
        SCOPED_TRACE(n);
        ExpectSameOutcome(TJBIG2ByteArray(s.begin(), s.begin() + static_cast<ptrdiff_t>(n)));
    }
}

TEST(JBIG2Streamed, SharedGlobalsAsWithTheWholeData)
{
    // The dictionary of the symbol stream as globals (page 0), the page and text region as data.
    const TJBIG2ByteArray whole = HuffmanSymbolStream(2, false);
    const size_t dictAt = 11 + 19;
    const size_t dictEnd = dictAt + 11 + ((size_t(whole[dictAt + 7]) << 24 | size_t(whole[dictAt + 8]) << 16 |
                                           size_t(whole[dictAt + 9]) << 8 | whole[dictAt + 10]));
    TJBIG2ByteArray dict(whole.begin() + dictAt, whole.begin() + dictEnd);
    dict[6] = 0;
    TJBIG2ByteArray data(whole.begin(), whole.begin() + dictAt);
    data.insert(data.end(), whole.begin() + dictEnd, whole.end());
    // Page information in the globals too: the data hold the text region only.
    TJBIG2ByteArray withPage = dict;
    withPage.insert(withPage.end(), data.begin(), data.begin() + dictAt);
    const TJBIG2ByteArray regionOnly(data.begin() + dictAt, data.end());
    const auto decode = [](const TJBIG2ByteArray& g) {
        const pdf::TFilterSourcePtr source = pdf::MakeMemorySource(Text(g));
        return pdf::TZRLJBIG2Decoder::DecodeGlobals(*source);
    };
    const auto globals = decode(dict);
    const auto pageGlobals = decode(withPage);
    ASSERT_TRUE(globals && pageGlobals);
    const Outcome expected = FromArray(whole, nullptr);
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(ExpectSameOutcome(data, globals).page, expected.page);
    EXPECT_EQ(ExpectSameOutcome(regionOnly, pageGlobals).page, expected.page);
    EXPECT_FALSE(ExpectSameOutcome(data, nullptr).ok);
    EXPECT_FALSE(ExpectSameOutcome({}, globals).ok);
}

TEST(JBIG2Streamed, ZerosAndBombsAreReadOnlyAsFarAsTheSegmentsGo)
{
    const Bitmap b = Pattern(9, 5, 1);
    TJBIG2ByteArray valid;
    Segment(valid, 0, 48, {}, PageInfo(9, 5));
    Segment(valid, 1, 38, {}, GenericSegmentData(b, 0, 0, 0, 2, false, kNominalATx, kNominalATy));
    Segment(valid, 2, 49, {}, {});
    TJBIG2ByteArray ended = valid;
    Segment(ended, 3, 51, {}, {});
    const size_t zeros = size_t(64) << 20;
    // A few pieces of the input at most: far less than the zeros.
    const size_t mostMade = size_t(1) << 20;
    struct Case {
        const char* name;
        TJBIG2ByteArray head;
        bool decodes;
    } cases[] = {
        {"only zeros", {}, false},
        {"a page, then zeros", valid, false},
        {"a page and the end of the file, then zeros", ended, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes held whole (the head and some zeros) give the outcome to match.
        TJBIG2ByteArray some = c.head;
        some.resize(some.size() + mostMade, 0);
        const Outcome expected = FromArray(some, nullptr);
        EXPECT_EQ(expected.ok, c.decodes);
        EXPECT_EQ(expected.page, c.decodes ? b : Bitmap());
        // Zeros in memory, and zeros inflated from a small deflated stream.
        const plat::ByteString bomb = pdf::FlateCompress(Text(c.head) + std::string(zeros, '\0'));
        ASSERT_LT(bomb.size(), zeros / 64);
        pdf::TCodecInput inMemory = Chained(some);
        pdf::TCodecInput inflated(pdf::MakeFlateSource(pdf::MakeMemorySource(bomb), int64_t(1) << 40), SIZE_MAX);
        for (pdf::TCodecInput* input : {&inMemory, &inflated}) {
            const Outcome o = FromInput(*input, nullptr);
            EXPECT_EQ(o.ok, expected.ok);
            EXPECT_EQ(o.page, expected.page);
            EXPECT_LT(input->Size(), mostMade);
            EXPECT_FALSE(input->Complete());
        }
    }
}

TEST(JBIG2Streamed, CorpusStreamsAsTheirWholeData)
{
    const std::filesystem::path folder = corpus::PdfDir() / "pdfjs";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "corpus not present";
    const std::vector<std::filesystem::path> files = corpus::FilesIn(folder, "bitmap-", ".pdf");
    if (files.empty()) GTEST_SKIP() << "no JBIG2 streams in the corpus";
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TJBIG2ByteArray data;
        ASSERT_TRUE(corpus::ExtractJBIG2Stream(corpus::ReadFile(file), data));
        const Outcome whole = ExpectSameOutcome(data);
        EXPECT_TRUE(whole.ok);
        EXPECT_EQ(whole.page.size(), 400u);
        TJBIG2ByteArray padded = data;
        padded.resize(padded.size() + (size_t(4) << 20), 0);
        ExpectSameOutcome(padded);
        // Deflated with megabytes of zeros after them: made little past the data.
        pdf::TCodecInput inflated(
            pdf::MakeFlateSource(pdf::MakeMemorySource(pdf::FlateCompress(Text(padded))), int64_t(1) << 40), SIZE_MAX);
        const Outcome o = FromInput(inflated, nullptr);
        EXPECT_EQ(o.ok, FromArray(padded, nullptr).ok);
        EXPECT_LT(inflated.Size(), data.size() + (size_t(1) << 20));
    }
}

}  // namespace
