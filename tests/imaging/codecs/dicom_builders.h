// Hand-made DICOM data for the reader's tests: a data set writer (explicit or implicit VR, either
// byte order), encapsulation, RLE segments and a small lossless JPEG encoder (process 14).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace dicomtest {

inline std::string LE16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string LE32(uint32_t v) { return LE16(v) + LE16(v >> 16); }
inline std::string BE16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// Elements written one after the other in one encoding. Group 0002 is always explicit VR little
// endian, as the file meta group must be.
struct TDataSet {
    bool Explicit = true;
    bool BigEndian = false;
    std::string Bytes;

    std::string W16(uint32_t v, bool meta) const { return BigEndian && !meta ? BE16(v) : LE16(v); }
    std::string W32(uint32_t v, bool meta) const
    {
        return BigEndian && !meta ? BE16(v >> 16) + BE16(v) : LE32(v);
    }
    static bool LongVR(const std::string& vr)
    {
        for (const char* l : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
            if (vr == l)
                return true;
        return false;
    }
    // An element with the given value (padded to even length with a blank, or a zero for UI and
    // binary VRs); length overrides the length field (0xFFFFFFFF: undefined).
    TDataSet& Add(uint16_t g, uint16_t e, const std::string& vr, std::string value, int64_t length = -1)
    {
        const bool meta = g == 0x0002;
        if (value.size() % 2 != 0 && length < 0)
            value += (vr == "UI" || vr == "OB" || vr == "UN") ? '\0' : ' ';
        const uint32_t len = length >= 0 ? uint32_t(length) : uint32_t(value.size());
        Bytes += W16(g, meta) + W16(e, meta);
        if (Explicit || meta) {
            Bytes += vr;
            if (LongVR(vr))
                Bytes += std::string(2, '\0') + W32(len, meta);
            else
                Bytes += W16(len, meta);
        } else {
            Bytes += W32(len, meta);
        }
        Bytes += value;
        return *this;
    }
    TDataSet& US(uint16_t g, uint16_t e, uint16_t v) { return Add(g, e, "US", W16(v, g == 2)); }
    // Item and delimitation tags carry no VR in any encoding.
    TDataSet& Tag(uint16_t g, uint16_t e, uint32_t length)
    {
        Bytes += W16(g, false) + W16(e, false) + W32(length, false);
        return *this;
    }
    TDataSet& Raw(const std::string& bytes)
    {
        Bytes += bytes;
        return *this;
    }
    // The usual image description.
    TDataSet& Image(int rows, int cols, int spp, int allocated, int stored, int pixelRep, const std::string& photometric)
    {
        US(0x0028, 0x0002, uint16_t(spp));
        Add(0x0028, 0x0004, "CS", photometric);
        US(0x0028, 0x0010, uint16_t(rows));
        US(0x0028, 0x0011, uint16_t(cols));
        US(0x0028, 0x0100, uint16_t(allocated));
        US(0x0028, 0x0101, uint16_t(stored));
        US(0x0028, 0x0103, uint16_t(pixelRep));
        return *this;
    }
};

// A file: preamble, "DICM", the meta group with the transfer syntax, then the data set.
inline std::string File(const std::string& syntax, const std::string& dataSet, bool preamble = true)
{
    TDataSet meta;
    meta.Add(0x0002, 0x0010, "UI", syntax);
    return (preamble ? std::string(128, '\0') + "DICM" : std::string()) + meta.Bytes + dataSet;
}

// Encapsulated pixel data: the pixel data element of undefined length, the offset table (its
// entries as given), the fragments and the sequence delimiter.
inline std::string Encapsulated(const std::vector<std::string>& fragments, const std::vector<uint32_t>& table = {})
{
    std::string s = LE16(0x7FE0) + LE16(0x0010) + "OB" + std::string(2, '\0') + LE32(0xFFFFFFFF);
    s += LE16(0xFFFE) + LE16(0xE000) + LE32(uint32_t(table.size() * 4));
    for (uint32_t v : table)
        s += LE32(v);
    for (const std::string& f : fragments)
        s += LE16(0xFFFE) + LE16(0xE000) + LE32(uint32_t(f.size())) + f;
    return s + LE16(0xFFFE) + LE16(0xE0DD) + LE32(0);
}

// PackBits of one segment (literal runs only, and repeats of three or more).
inline std::string PackBits(const std::vector<uint8_t>& data)
{
    std::string out;
    size_t i = 0;
    while (i < data.size()) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 3) {
            out += char(int8_t(1 - int(run)));
            out += char(data[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < data.size() && lit < 128) {
            if (i + lit + 2 < data.size() && data[i + lit] == data[i + lit + 1] && data[i + lit] == data[i + lit + 2])
                break;
            ++lit;
        }
        out += char(lit - 1);
        out.append(reinterpret_cast<const char*>(data.data() + i), lit);
        i += lit;
    }
    if (out.size() % 2 != 0)
        out += char(0x80);  // a no-op header pads the segment to even length
    return out;
}

// A DICOM RLE frame from its segments.
inline std::string RLEFrame(const std::vector<std::string>& segments)
{
    std::string header = LE32(uint32_t(segments.size()));
    uint32_t offset = 64;
    for (size_t i = 0; i < 15; ++i) {
        header += LE32(i < segments.size() ? offset : 0);
        if (i < segments.size())
            offset += uint32_t(segments[i].size());
    }
    std::string out = header;
    for (const std::string& s : segments)
        out += s;
    return out;
}

// ---- Lossless JPEG -------------------------------------------------------------------------------

// A Huffman table of the 17 difference categories: counts per code length and symbols in order.
struct THuff {
    std::vector<uint8_t> Counts;   // 16
    std::vector<uint8_t> Symbols;  // 17
    uint32_t Code[17] = {};
    int Length[17] = {};
    void Build()
    {
        uint32_t code = 0;
        size_t k = 0;
        for (int l = 1; l <= 16; ++l) {
            for (int i = 0; i < Counts[size_t(l - 1)]; ++i, ++k, ++code) {
                Code[Symbols[k]] = code;
                Length[Symbols[k]] = l;
            }
            code <<= 1;
        }
    }
};

// Symbol order `rotate` steps round, so that tables differ and a wrong choice of table shows.
inline THuff MakeHuff(int rotate)
{
    THuff h;
    h.Counts = {0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 17; ++i)
        h.Symbols.push_back(uint8_t((i + rotate) % 17));
    h.Build();
    return h;
}

struct TLosslessOptions {
    int Precision = 8;
    int Predictor = 1;
    int PointTransform = 0;
    int RestartInterval = 0;  // in pixels
    // 0: one table for every component; 1: a table per component in one DHT; 2: a table per
    // component, each in its own DHT segment.
    int Tables = 1;
};

class TBitWriter {
public:
    std::string Out;
    void Put(uint32_t bits, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            FAcc = uint8_t(FAcc << 1 | ((bits >> i) & 1));
            if (++FCount == 8)
                Emit();
        }
    }
    void Flush()
    {
        while (FCount != 0)
            Put(1, 1);
    }

private:
    void Emit()
    {
        Out += char(FAcc);
        if (FAcc == 0xFF)
            Out += '\0';
        FAcc = 0;
        FCount = 0;
    }
    uint8_t FAcc = 0;
    int FCount = 0;
};

// Encodes samples (rows x cols x comps, interleaved, top row first) as SOF3 lossless JPEG.
inline std::string EncodeLossless(const std::vector<uint16_t>& samples, int rows, int cols, int comps,
                                  const TLosslessOptions& o)
{
    std::vector<THuff> tables;
    const int ntables = o.Tables == 0 ? 1 : comps;
    for (int t = 0; t < ntables; ++t)
        tables.push_back(MakeHuff(t * 5));
    std::string s = "\xFF\xD8";
    auto segment = [&](uint8_t marker, const std::string& body) {
        s += '\xFF';
        s += char(marker);
        s += BE16(uint32_t(body.size() + 2)) + body;
    };
    std::string sof = std::string(1, char(o.Precision)) + BE16(uint32_t(rows)) + BE16(uint32_t(cols)) + char(comps);
    for (int c = 0; c < comps; ++c)
        sof += std::string{char(c + 1), char(0x11), char(0)};
    segment(0xC3, sof);
    std::string dht;
    for (int t = 0; t < ntables; ++t) {
        std::string one = std::string(1, char(t));
        for (uint8_t n : tables[size_t(t)].Counts)
            one += char(n);
        for (uint8_t v : tables[size_t(t)].Symbols)
            one += char(v);
        if (o.Tables == 2)
            segment(0xC4, one);
        else
            dht += one;
    }
    if (o.Tables != 2)
        segment(0xC4, dht);
    if (o.RestartInterval > 0)
        segment(0xDD, BE16(uint32_t(o.RestartInterval)));
    std::string sos = std::string(1, char(comps));
    for (int c = 0; c < comps; ++c)
        sos += std::string{char(c + 1), char((o.Tables == 0 ? 0 : c) << 4)};
    sos += std::string{char(o.Predictor), char(0), char(o.PointTransform)};
    segment(0xDA, sos);

    TBitWriter bw;
    const int bits = o.Precision - o.PointTransform;
    auto at = [&](int y, int x, int c) { return int(samples[size_t((y * cols + x) * comps + c)] >> o.PointTransform); };
    int mcus = 0, restartRow = 0, rst = 0;
    bool intervalStart = true;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            if (o.RestartInterval > 0 && mcus == o.RestartInterval) {
                bw.Flush();
                bw.Out += '\xFF';
                bw.Out += char(0xD0 + (rst++ & 7));
                mcus = 0;
                intervalStart = true;
                restartRow = y;
            }
            for (int c = 0; c < comps; ++c) {
                int pred;
                if (intervalStart)
                    pred = 1 << (bits - 1);
                else if (y == restartRow)
                    pred = at(y, x - 1, c);
                else if (x == 0)
                    pred = at(y - 1, x, c);
                else {
                    const int ra = at(y, x - 1, c), rb = at(y - 1, x, c), rc = at(y - 1, x - 1, c);
                    switch (o.Predictor) {
                    case 1: pred = ra; break;
                    case 2: pred = rb; break;
                    case 3: pred = rc; break;
                    case 4: pred = ra + rb - rc; break;
                    case 5: pred = ra + ((rb - rc) >> 1); break;
                    case 6: pred = rb + ((ra - rc) >> 1); break;
                    default: pred = (ra + rb) >> 1; break;
                    }
                }
                int d = int((uint32_t(at(y, x, c) - pred)) & 0xFFFF);
                if (d >= 32768)
                    d -= 65536;
                const THuff& h = tables[size_t(o.Tables == 0 ? 0 : c)];
                if (d == -32768) {
                    bw.Put(h.Code[16], h.Length[16]);
                    continue;
                }
                int ssss = 0;
                while ((std::abs(d) >> ssss) != 0)
                    ++ssss;
                bw.Put(h.Code[ssss], h.Length[ssss]);
                if (ssss > 0)
                    bw.Put(uint32_t(d > 0 ? d : d - 1) & ((1u << ssss) - 1), ssss);
            }
            intervalStart = false;
            ++mcus;
        }
    bw.Flush();
    return s + bw.Out + "\xFF\xD9";
}

}  // namespace dicomtest
