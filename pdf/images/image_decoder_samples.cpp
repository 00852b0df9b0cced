// The final stage for plain samples (images whose filter chain ends without an image codec)
// and the colour post-processing steps that the coded stages share.
#include "pdf/images/image_decoder.h"

#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/images/png.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pdf {

namespace {

// A value 0..1 times 255, rounded ties to even and clamped to a byte.
uint8_t ToByte(double v)
{
    const double x = std::nearbyint(v * 255.0);
    if (!(x > 0))
        return 0;
    return x >= 255 ? 255 : static_cast<uint8_t>(x);
}

// Colour value (red in bits 0-7) into blue, green, red bytes.
void PutColor(uint32_t color, uint8_t* bgr)
{
    bgr[0] = static_cast<uint8_t>(color >> 16);
    bgr[1] = static_cast<uint8_t>(color >> 8);
    bgr[2] = static_cast<uint8_t>(color);
}

// Unpacks count samples of bpc bits (1, 2, 4, 8 or 16), most significant bit first, into bytes:
// raw values when raw, otherwise scaled to 8 bits (16-bit samples give their high byte).
void UnpackSamples(const uint8_t* src, size_t count, int bpc, bool raw, uint8_t* dst)
{
    switch (bpc) {
    case 8:
        std::memcpy(dst, src, count);
        break;
    case 16:
        for (size_t k = 0; k < count; ++k)
            dst[k] = src[2 * k];
        break;
    case 1: {
        const uint8_t one = raw ? 1 : 255;
        for (size_t k = 0; k < count; ++k)
            dst[k] = (src[k >> 3] >> (7 - (k & 7))) & 1 ? one : 0;
        break;
    }
    case 2: {
        const uint8_t scale = raw ? 1 : 85;
        for (size_t k = 0; k < count; ++k)
            dst[k] = static_cast<uint8_t>(((src[k >> 2] >> (6 - 2 * (k & 3))) & 3) * scale);
        break;
    }
    case 4: {
        const uint8_t scale = raw ? 1 : 17;
        for (size_t k = 0; k < count; ++k)
            dst[k] = static_cast<uint8_t>(((src[k >> 1] >> (k & 1 ? 0 : 4)) & 15) * scale);
        break;
    }
    default:
        break;
    }
}

// The numbers of a Decode text as the dictionary reader writes it ("[ 1 0 ]"); empty when the
// text is empty or holds anything but numbers.
std::vector<double> DecodeNumbers(const ByteString& text)
{
    std::vector<double> numbers;
    const ByteString t = ByteTrim(text);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return numbers;
    std::string_view rest = std::string_view(t).substr(1, t.size() - 2);
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view token = rest.substr(0, end);
        if (!IsPDFNumberText(token))
            return {};
        numbers.push_back(ByteStrToFloat(token));
        rest.remove_prefix(end);
    }
    return numbers;
}

// An Indexed palette (256 blue, green, red entries) re-indexed by sample value through the
// Decode pair: entry s becomes the colour of index dmin + s * (dmax - dmin) / (2^bpc - 1),
// rounded and held to 0..hival. The pixel loop then needs no work of its own.
void DecodeIndexedPalette(std::vector<uint8_t>& palette, double dmin, double dmax, int bpc, int32_t hiVal)
{
    const int maxSample = (1 << bpc) - 1;
    const double top = std::clamp(hiVal, 0, 255);
    std::vector<uint8_t> decoded(palette.size(), 0);
    for (int s = 0; s <= maxSample; ++s) {
        const double index = std::clamp(std::nearbyint(dmin + s * (dmax - dmin) / maxSample), 0.0, top);
        std::memcpy(&decoded[size_t(s) * 3], &palette[size_t(index) * 3], 3);
    }
    palette.swap(decoded);
}

// Per-component tables (256 entries each) of 8-bit samples through the Decode pairs of a colour
// space whose components run from 0 to 1; empty when the array is missing, short or the default.
std::vector<uint8_t> ColourDecodeTables(const std::vector<double>& decode, int components)
{
    const size_t n = static_cast<size_t>(components);
    if (decode.size() < 2 * n)
        return {};
    bool isDefault = true;
    for (size_t k = 0; k < n; ++k)
        isDefault = isDefault && decode[2 * k] == 0 && decode[2 * k + 1] == 1;
    if (isDefault)
        return {};
    std::vector<uint8_t> tables(256 * n);
    for (size_t k = 0; k < n; ++k)
        for (int v = 0; v < 256; ++v)
            tables[256 * k + size_t(v)] = ToByte(decode[2 * k] + v / 255.0 * (decode[2 * k + 1] - decode[2 * k]));
    return tables;
}

}  // namespace

void TPDFImageDecoder::CMYKToBGR(double c, double m, double y, double k, uint8_t* bgr)
{
    TPDFRGBValue rgb;
    FColorManager->CMYKToRGB(TPDFCMYKValue{c, m, y, k}, rgb);
    bgr[0] = ToByte(rgb.B);
    bgr[1] = ToByte(rgb.G);
    bgr[2] = ToByte(rgb.R);
}

namespace {

// Components per pixel of plain samples in a colour space.
int SampleComponents(const ByteString& space, const TPDFDeviceNColorSpace* deviceN)
{
    if (space == "Lab" || space == "DeviceRGB")
        return 3;
    if (space == "DeviceCMYK")
        return 4;
    if (space == "DeviceN")
        return deviceN ? std::max(1, deviceN->ColorantCount()) : 1;
    return 1;
}

}  // namespace

bool TPDFImageDecoder::SampleRowBytes(int64_t& rowBytes) const
{
    rowBytes = 0;
    const int64_t w = std::max(Width, 0);
    if (ColorSpaceName == "DeviceGray" && BitsPerComponent == 1 && MaskKind != imkStencil) {
        rowBytes = (w + 7) / 8;
        return w > 0 && BitmapFits(Width, Height, 1);
    }
    const int64_t samplesPerRow = SampleComponents(ColorSpaceName, FDeviceN.get()) * w;
    if (w == 0 || samplesPerRow > ImageBufferLimit() / 2 || !BitmapFits(Width, Height, 24))
        return false;
    const int bpc = BitsPerComponent;
    if (bpc == 1 || bpc == 2 || bpc == 4)
        rowBytes = (samplesPerRow * bpc + 7) / 8;
    else if (bpc == 8)
        rowBytes = samplesPerRow;
    else if (bpc == 16)
        rowBytes = 2 * samplesPerRow;
    else
        rowBytes = w;
    return true;
}

void TPDFImageDecoder::DecodeSamples()
{
    bool invert = ByteStartsWith(DecodeText, "[ 1 0");
    if (MaskKind == imkStencil)
        invert = !invert;
    plat::TBitmap& bitmap = *FBitmap;
    const auto* data = reinterpret_cast<const uint8_t*>(Data.data());
    const size_t dataSize = Data.size();
    // The rows come from Data, or, behind decoding filters, straight from the chain as they are
    // drawn (so that the decoded samples are never held beside the bitmap). Its first row is
    // read before anything is made.
    TFilterSourcePtr source = std::move(FSampleSource);
    int64_t rowSize = 0;
    const bool rowsKnown = SampleRowBytes(rowSize);
    ByteString firstRow;
    if (source && rowsKnown && Height > 0)
        PullBytes(*source, firstRow, static_cast<size_t>(rowSize));
    bool sourceEnded = !source || static_cast<int64_t>(firstRow.size()) < rowSize;
    // A picture that no byte of the data reaches is no picture: the image fails, and no bitmap
    // is made for it. Data that reaches some of it keeps that, the rest padded with zero bytes.
    if (Width > 0 && Height > 0 && rowsKnown && (source ? firstRow.empty() : dataSize == 0))
        return;
    // Row r (rows are asked for in order) in buf, of which rb bytes are the row's: from Data in
    // place when it holds the whole row; bytes past the data count as 0.
    auto rowAt = [&](int32_t r, size_t rb, std::vector<uint8_t>& buf) -> const uint8_t* {
        size_t have = 0;
        if (!source) {
            const size_t start = static_cast<size_t>(r) * rb;
            if (start + rb <= dataSize)
                return data + start;
            have = start < dataSize ? dataSize - start : 0;
            if (have)
                std::memcpy(buf.data(), data + start, have);
        } else if (r == 0) {
            have = std::min(firstRow.size(), rb);
            std::memcpy(buf.data(), firstRow.data(), have);
            ByteString().swap(firstRow);
        } else if (!sourceEnded) {
            have = source->Read(buf.data(), rb);
            sourceEnded = have < rb;
        }
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(have), buf.end(), 0);
        return buf.data();
    };

    // One-bit gray: the rows go into a one-bit bitmap as they are.
    if (ColorSpaceName == "DeviceGray" && BitsPerComponent == 1 && MaskKind != imkStencil) {
        if (!SizeBitmap(bitmap, plat::pf1bit, Width, Height))
            return;
        if (!bitmap.Empty()) {
            const size_t rb = (static_cast<size_t>(Width) + 7) / 8;
            std::vector<uint8_t> row(rb);
            for (int32_t r = 0; r < Height; ++r) {
                const uint8_t* src = rowAt(r, rb, row);
                if (src != row.data())
                    std::memcpy(row.data(), src, rb);
                if (invert)
                    for (auto& b : row)
                        b = static_cast<uint8_t>(~b);
                std::memcpy(bitmap.ScanLine(r), row.data(), rb);
            }
        }
        DecodeText = "[ 0 1 ]";
        return;
    }

    const int c = SampleComponents(ColorSpaceName, FDeviceN.get());
    const int bpc = BitsPerComponent;
    const bool knownDepth = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
    const int64_t w = std::max(Width, 0);
    // The row of samples and its unpacked form are buffers of their own: with many colorants
    // they pass the bitmap's size, so they are held to the same limit.
    const int64_t samplesPerRow64 = c * w;
    if (samplesPerRow64 > ImageBufferLimit() / 2) {
        AllocationFailed = true;
        return;
    }
    int64_t rb64;
    if (bpc == 1 || bpc == 2 || bpc == 4)
        rb64 = (samplesPerRow64 * bpc + 7) / 8;
    else if (bpc == 8)
        rb64 = samplesPerRow64;
    else if (bpc == 16)
        rb64 = 2 * samplesPerRow64;
    else
        rb64 = w;
    if (!SizeBitmap(bitmap, plat::pf24bit, Width, Height))
        return;
    const size_t rb = static_cast<size_t>(rb64);

    try {
        if (!bitmap.Empty() && knownDepth) {
            const bool gray = ColorSpaceName == "DeviceGray" || ColorSpaceName == "Separation" || MaskKind == imkStencil;
            const bool rgb = !gray && (ColorSpaceName == "DeviceRGB" || ColorSpaceName == "Lab");
            const bool deviceN = !gray && ColorSpaceName == "DeviceN" && FDeviceN && bpc != 16;
            const bool cmyk = !gray && ColorSpaceName == "DeviceCMYK" && bpc != 16;
            const bool indexed = !gray && ColorSpaceName == "Indexed" && bpc != 16;

            // Indexed: a palette of 256 blue, green, red entries.
            std::vector<uint8_t> palette;
            bool indexedDrawn = false;
            bool keyed = false;
            if (indexed) {
                const ByteString& base = BaseColorSpaceName;
                indexedDrawn = base == "DeviceRGB" || base == "Lab" || base == "DeviceGray" || base == "DeviceCMYK" ||
                               (base == "DeviceN" && FDeviceN);
                palette.assign(256 * 3, 0);
                const auto* lookup = reinterpret_cast<const uint8_t*>(Lookup.data());
                const size_t lookupSize = Lookup.size();
                TPDFDeviceNColor tints;
                for (int i = 0; indexedDrawn && i < 256; ++i) {
                    const int j = std::min(i, HiVal);
                    uint8_t* e = &palette[size_t(i) * 3];
                    if (j < 0)
                        continue;
                    const size_t uj = static_cast<size_t>(j);
                    if (base == "DeviceRGB" || base == "Lab") {
                        if (3 * uj + 2 < lookupSize) {
                            e[0] = lookup[3 * uj + 2];
                            e[1] = lookup[3 * uj + 1];
                            e[2] = lookup[3 * uj];
                        }
                    } else if (base == "DeviceGray") {
                        if (uj < lookupSize)
                            e[0] = e[1] = e[2] = lookup[uj];
                    } else if (base == "DeviceCMYK") {
                        if (4 * uj + 3 < lookupSize)
                            CMYKToBGR(lookup[4 * uj] / 255.0, lookup[4 * uj + 1] / 255.0, lookup[4 * uj + 2] / 255.0,
                                      lookup[4 * uj + 3] / 255.0, e);
                    } else {
                        const size_t n = static_cast<size_t>(std::max(1, FDeviceN->ColorantCount()));
                        if (n * uj + n - 1 < lookupSize) {
                            tints.assign(n, 0.0);
                            for (size_t t = 0; t < n; ++t)
                                tints[t] = lookup[n * uj + t] / 255.0;
                            FDeviceN->SetTints(tints, true);
                            PutColor(FDeviceN->ColorValue(), e);
                        }
                    }
                }
                // The colour key compares the samples as stored, before the Decode array.
                const std::vector<double> decode = DecodeNumbers(DecodeText);
                if (indexedDrawn && decode.size() >= 2 && (decode[0] != 0 || decode[1] != (1 << bpc) - 1))
                    DecodeIndexedPalette(palette, decode[0], decode[1], bpc, HiVal);
                keyed = indexedDrawn && MaskKind == imkColorKey &&
                        (base == "DeviceRGB" || base == "Lab" || base == "DeviceGray");
                if (keyed) {
                    FMaskBitmap = std::make_unique<plat::TBitmap>();
                    // A gray colour table: the values 0 and 255 stay black and white in 24 bits.
                    std::vector<plat::PALETTEENTRY> grays(256);
                    for (int i = 0; i < 256; ++i)
                        grays[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
                    FMaskBitmap->SetPaletteEntries(grays);
                    if (!SizeBitmap(*FMaskBitmap, plat::pf8bit, bitmap.Width(), bitmap.Height())) {
                        FMaskBitmap.reset();
                        return;
                    }
                }
            }

            // RGB, CMYK and DeviceN samples through their Decode pairs; none for the default array.
            const std::vector<uint8_t> decodeTables =
                (rgb && ColorSpaceName == "DeviceRGB") || cmyk || deviceN
                    ? ColourDecodeTables(DecodeNumbers(DecodeText), c)
                    : std::vector<uint8_t>();

            const size_t samplesPerRow = static_cast<size_t>(c) * static_cast<size_t>(w);
            std::vector<uint8_t> rowBytes(rb + 2);
            std::vector<uint8_t> samples(samplesPerRow);
            std::vector<uint8_t> out(static_cast<size_t>(w) * 3, 0xFF);
            std::vector<uint8_t> keyRow(keyed ? static_cast<size_t>(w) : 0);
            const bool keyValid = ColorKey.size() >= 2;
            TPDFDeviceNColor tints(deviceN ? static_cast<size_t>(c) : 0);
            // The last converted colour, reused while neighbouring pixels repeat it.
            uint32_t lastKey = 0xFFFFFFFFu;
            uint8_t lastBGR[3] = {0, 0, 0};
            const bool drawn = gray || rgb || deviceN || cmyk || indexedDrawn;

            for (int32_t r = 0; drawn && r < Height; ++r) {
                const uint8_t* src = rowAt(r, rb, rowBytes);
                const uint8_t* s;
                if (bpc == 8) {
                    s = src;
                } else {
                    UnpackSamples(src, samplesPerRow, bpc, indexed, samples.data());
                    s = samples.data();
                }
                if (!decodeTables.empty()) {
                    uint8_t* d = samples.data();
                    for (size_t k = 0; k < samplesPerRow; k += size_t(c))
                        for (size_t t = 0; t < size_t(c); ++t)
                            d[k + t] = decodeTables[256 * t + s[k + t]];
                    s = d;
                }
                uint8_t* o = out.data();
                if (gray) {
                    const uint8_t x = invert ? 0xFF : 0;
                    for (int64_t i = 0; i < w; ++i, o += 3)
                        o[0] = o[1] = o[2] = static_cast<uint8_t>(s[i] ^ x);
                } else if (rgb) {
                    for (int64_t i = 0; i < w; ++i, o += 3, s += 3) {
                        o[0] = s[2];
                        o[1] = s[1];
                        o[2] = s[0];
                    }
                } else if (cmyk) {
                    for (int64_t i = 0; i < w; ++i, o += 3, s += 4) {
                        uint32_t key;
                        std::memcpy(&key, s, 4);
                        if (key != lastKey) {
                            CMYKToBGR(s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, s[3] / 255.0, lastBGR);
                            lastKey = key;
                        }
                        o[0] = lastBGR[0];
                        o[1] = lastBGR[1];
                        o[2] = lastBGR[2];
                    }
                } else if (deviceN) {
                    for (int64_t i = 0; i < w; ++i, o += 3, s += c) {
                        bool same = lastKey == 0;
                        for (int t = 0; same && t < c; ++t)
                            same = tints[size_t(t)] == s[t] / 255.0;
                        if (!same) {
                            for (int t = 0; t < c; ++t)
                                tints[size_t(t)] = s[t] / 255.0;
                            FDeviceN->SetTints(tints, true);
                            PutColor(FDeviceN->ColorValue(), lastBGR);
                            lastKey = 0;
                        }
                        o[0] = lastBGR[0];
                        o[1] = lastBGR[1];
                        o[2] = lastBGR[2];
                    }
                } else {
                    // Indexed: bpc 8 indices are the bytes themselves.
                    for (int64_t i = 0; i < w; ++i, o += 3) {
                        const uint8_t* e = &palette[size_t(s[i]) * 3];
                        o[0] = e[0];
                        o[1] = e[1];
                        o[2] = e[2];
                    }
                    if (keyed) {
                        for (int64_t i = 0; i < w; ++i)
                            keyRow[size_t(i)] = keyValid && ColorKey[0] <= s[i] && s[i] <= ColorKey[1] ? 0 : 255;
                        std::memcpy(FMaskBitmap->ScanLine(r), keyRow.data(), keyRow.size());
                    }
                }
                std::memcpy(bitmap.ScanLine(r), out.data(), out.size());
            }
            if (keyed) {
                if (!SizeBitmap(*FMaskBitmap, plat::pf24bit, FMaskBitmap->Width(), FMaskBitmap->Height())) {
                    FMaskBitmap.reset();
                    return;
                }
                MaskKind = imkImage;
            }
            if (gray)
                DecodeText = "[ 0 1 ]";
            else if (rgb)
                DecodeText = "[ 0 1 0 1 0 1 ]";
        }

        if (MaskKind == imkStencil) {
            // Reduced to the default black and white palette, then re-encoded as PNG.
            if (SizeBitmap(bitmap, plat::pf1bit, bitmap.Width(), bitmap.Height()))
                BitmapToPNGOutput();
            return;
        }

        if (ICCProfile)
            ApplyICCProfile(bitmap);
        if (ColorSpaceName == "Lab" || (ColorSpaceName == "Indexed" && BaseColorSpaceName == "Lab"))
            ConvertLab(bitmap);
        if (ColorSpaceName == "Separation")
            ConvertSeparation(bitmap);
    } catch (const std::exception&) {
        // The bitmap stays as far as it got.
    }

    if (MaskKind == imkNone && !IsMaskDecoder && !KeepEncoded && FBitmap) {
        Data.clear();
        Data.shrink_to_fit();
        FOutputStream = std::make_unique<plat::TMemoryStream>();
        {
            TPNGWriter writer(std::move(FBitmap));
            if (UncompressedPNG)
                writer.SetCompressionLevel(0);
            writer.WriteToStream(*FOutputStream);
        }
        OutputKind = ikPNG;
    }
}

void TPDFImageDecoder::ApplyICCProfile(plat::TBitmap& bitmap)
{
    if (bitmap.Empty())
        return;
    plat::TMemoryStream png;
    {
        TPNGWriter writer(bitmap);
        if (ICCProfile->Usable())
            writer.SetCompressedICCProfile(ICCProfile->Compressed());
        ICCProfile.reset();
        writer.WriteToStream(png);
    }
    TPDFZembrot painter;
    painter.StartGdiPlus(&bitmap.Canvas(), GDIPlusSettings);
    painter.DrawImageStream(&png, 1, 0, 0, bitmap.Width(), bitmap.Height(), true);
}

void TPDFImageDecoder::ConvertLab(plat::TBitmap& bitmap)
{
    if (!FLab)
        return;
    double L[256], A[256], B[256];
    for (int v = 0; v < 256; ++v) {
        L[v] = v * 100.0 / 255.0;
        A[v] = FLab->DecodeA(v, 255);
        B[v] = FLab->DecodeB(v, 255);
    }
    FLab->ToColor(TPDFLabValue{0, 0, 0}, FColorManager.get());
    if (bitmap.PixelFormat() != plat::pf24bit && !SizeBitmap(bitmap, plat::pf24bit, bitmap.Width(), bitmap.Height()))
        return;
    if (AllocationFailed || bitmap.Empty())
        return;
    const int w = bitmap.Width();
    uint32_t lastKey = 0xFFFFFFFFu;
    uint8_t last[3] = {0, 0, 0};
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < w; ++x, p += 3) {
            const uint32_t key = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            if (key != lastKey) {
                TPDFLabValue lab{L[p[2]], A[p[1]], B[p[0]]};
                TPDFRGBValue rgb;
                FColorManager->LabToRGB(lab, rgb);
                last[0] = ToByte(rgb.B);
                last[1] = ToByte(rgb.G);
                last[2] = ToByte(rgb.R);
                lastKey = key;
            }
            p[0] = last[0];
            p[1] = last[1];
            p[2] = last[2];
        }
    }
}

namespace {

// Replaces every pixel of a 24-bit bitmap by the table entry its first byte (the tint level)
// selects; entries are blue, green, red.
void ApplyTintTable(plat::TBitmap& bitmap, const uint8_t (&table)[256][3])
{
    const int w = bitmap.Width();
    for (int y = 0; !bitmap.Empty() && y < bitmap.Height(); ++y) {
        auto* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < w; ++x, p += 3) {
            const uint8_t* e = table[p[0]];
            p[0] = e[0];
            p[1] = e[1];
            p[2] = e[2];
        }
    }
}

}  // namespace

void TPDFImageDecoder::ConvertSeparation(plat::TBitmap& bitmap)
{
    if (!FSeparation)
        return;
    if (!SizeBitmap(bitmap, plat::pf24bit, bitmap.Width(), bitmap.Height()) || AllocationFailed)
        return;
    uint8_t table[256][3];
    for (int i = 0; i < 256; ++i) {
        FSeparation->SetTint(true, i / 255.0);
        PutColor(FSeparation->ColorValue(), table[i]);
    }
    ApplyTintTable(bitmap, table);
}

void TPDFImageDecoder::ConvertDeviceN(plat::TBitmap& bitmap)
{
    if (!FDeviceN)
        return;
    if (!SizeBitmap(bitmap, plat::pf24bit, bitmap.Width(), bitmap.Height()) || AllocationFailed)
        return;
    // Only tint 0 varies (the gray level of a one-channel JPEG): a table of its 256 values.
    TPDFDeviceNColor tints(static_cast<size_t>(std::max(0, FDeviceN->ColorantCount())), 0.0);
    uint8_t table[256][3] = {};
    for (int i = 0; i < 256; ++i) {
        if (!tints.empty())
            tints[0] = i / 255.0;
        FDeviceN->SetTints(tints, true);
        PutColor(FDeviceN->ColorValue(), table[i]);
    }
    ApplyTintTable(bitmap, table);
}

}  // namespace pdf
