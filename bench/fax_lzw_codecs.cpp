// The fax and TIFF LZW codecs against libtiff on the same data, in one run.
// Usage: bench_fax_lzw_codecs [--repeat R] (each side's best of R runs; default 3)
// Pages: an A4 300 dpi bilevel page (2480 x 3508) coded as Group 4, Group 3 2-D and modified
// Huffman, and a 4000 x 3000 RGB picture (one strip per 16 rows) coded as LZW. Prints one line
// per codec and direction:
//   name=N ours_ms=T libtiff_ms=L ratio=T/L bytes=B
// libtiff's times are those of TIFFWriteEncodedStrip and TIFFReadEncodedStrip on a file in /tmp
// (page cache); ours run on memory.
#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/tiff_lzw.h"
#include "platform/streams.h"
#include "tests/shared/fax_fixtures.h"

#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since from, on the steady clock, as a fraction.
double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// The best of `repeat` runs of body(r), in milliseconds: on a shared machine a mean mostly
// measures the neighbours.
template <class F>
double Best(int repeat, F&& body)
{
    // Starts at 0, but the first run (r == 0) always replaces it, so the result is a real timing
    // whenever repeat >= 1. For example, runs of 12.0, 9.5 and 10.1 ms give 9.5.
    double best = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto start = Clock::now();
        body(r);
        const double ms = Ms(start);
        if (r == 0 || ms < best) best = ms;
    }
    return best;
}

// A text-like page: lines of glyph-sized blocks with gaps, 1 = black.
std::vector<uint8_t> TextPage(int width, int height)
{
    // Packed bilevel rows with 8 pixels per byte, rounded up: 2480 pixels give 310 bytes.
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> page(stride * size_t(height), 0);
    // A 150-pixel margin stays white on every side.
    for (int y = 150; y < height - 150; ++y) {
        // Alternates 50-row bands of text and blank. Row 150 falls in band 3, which is odd, so the
        // first band is blank and text starts at row 200.
        if ((y / 50) % 2) continue;  // line spacing
        for (int x = 150; x < width - 150; ++x) {
            // Each 31 x 50 cell gets a vertical bar in its first 3 columns, horizontal bars
            // wherever gy % 17 < 3, and a diagonal wherever (gx + gy) % 23 < 2.
            const int gx = x % 31, gy = y % 50;
            const bool stroke = gx < 3 || (gy % 17) < 3 || ((gx + gy) % 23) < 2;
            // Every seventh cell, (x / 31) % 7 == 6, stays empty as a word gap. Pixels go most
            // significant bit first, so x = 10 sets bit 0x20 of byte 1.
            if (stroke && (x / 31) % 7 != 6) page[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return page;
}

void Report(const char* name, double ours, double theirs, size_t bytes)
{
    // When libtiff's time is 0, the ratio prints as 0 rather than dividing by zero.
    std::printf("name=%s ours_ms=%.2f libtiff_ms=%.2f ratio=%.2f bytes=%zu\n", name, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0, bytes);
}

// One coding under test: a report-name prefix, libtiff's compression constant, and the Group 3
// option bits passed to libtiff.
struct FaxCoding {
    const char* Name;
    uint16_t Compression;
    uint32_t Options;
};

void BenchFax(const FaxCoding& coding, int repeat)
{
    const int width = 2480, height = 3508;
    const size_t stride = (size_t(width) + 7) / 8;
    const std::vector<uint8_t> page = TextPage(width, height);
    // Only the decoding loop reads this, to choose the 2-D Group 3 path; main sets it for the
    // g3_2d entry.
    const bool twoD = coding.Options & GROUP3OPT_2DENCODING;

    // Encoding.
    std::string ours;
    // Each run encodes the whole page into a fresh memory stream, and the row loop and end call
    // make up all of the timed work.
    const double oursEncode = Best(repeat, [&](int r) {
        plat::TMemoryStream out;
        bool failed = false;
        // The carry bits and byte, and the reference row below, are passed into every 2-D row call
        // and kept from row to row; the MH calls do not take them.
        int32_t carryBits = 0;
        uint8_t carryByte = 0;
        // Starts empty on every run.
        std::vector<uint8_t> reference;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = page.data() + size_t(y) * stride;
            if (coding.Compression == COMPRESSION_CCITTRLE)
                FaxEncodeRowMH(row, width, out, 1, failed);
            else if (coding.Compression == COMPRESSION_CCITTFAX4)
                FaxEncodeRowG4(row, width, out, 1, failed, reference, carryBits, carryByte);
            else
                FaxEncodeRowG32D(row, width, out, 1, failed, reference, carryBits, carryByte);
        }
        // For the two 2-D codings, one more call with a null row and width 0 follows the last row;
        // the MH path makes no such call.
        if (coding.Compression == COMPRESSION_CCITTFAX4)
            FaxEncodeRowG4(nullptr, 0, out, 1, failed, reference, carryBits, carryByte);
        else if (coding.Compression == COMPRESSION_CCITTFAX3)
            FaxEncodeRowG32D(nullptr, 0, out, 1, failed, reference, carryBits, carryByte);
        // Only the first run's output is copied out. The copy adds time to that run alone, so with
        // repeat > 1 the best-of usually hides it.
        if (r == 0) {
            ours.resize(size_t(out.Size()));
            out.SetPosition(0);
            out.Read(ours.data(), int64_t(ours.size()));
        }
    });
    std::string theirs;
    // libtiff's encoding of the page, from the fixture; these bytes are the input to both decoders
    // below.
    const double theirsEncode = Best(repeat, [&](int) {
        theirs = faxtest::EncodeFaxStrip(page, width, height, coding.Compression, coding.Options);
    });
    // The bytes figure is the size of our own encoding.
    Report((std::string(coding.Name) + "_encode").c_str(), oursEncode, theirsEncode, ours.size());

    // Decoding libtiff's strip.
    std::vector<uint8_t> row(size_t(FaxRowBufferBytes(width)));
    // The reference row is refilled with 0xFF before every run, so each run decodes from the same
    // starting state.
    std::vector<uint8_t> reference(row.size());
    const double oursDecode = Best(repeat, [&](int) {
        const auto* data = reinterpret_cast<const uint8_t*>(theirs.data());
        const int64_t length = int64_t(theirs.size());
        std::memset(reference.data(), 0xFF, reference.size());
        // The MH decoder returns the bytes it consumed, which are added to pos. The 2-D decoder
        // takes the whole buffer and the current position and returns the new position; its flag
        // is true for Group 3 and false for Group 4.
        int64_t pos = 0;
        for (int y = 0; y < height; ++y) {
            if (coding.Compression == COMPRESSION_CCITTRLE)
                pos += FaxDecodeRowMH(row.data(), data + pos, length - pos, 1, width);
            else if (coding.Compression == COMPRESSION_CCITTFAX4)
                pos = FaxDecodeRow2D(row.data(), data, length, false, 1, pos, reference.data(), width);
            else if (twoD)
                pos = FaxDecodeRow2D(row.data(), data, length, true, 1, pos, reference.data(), width);
        }
    });
    // libtiff's strip is written raw into a temporary file, so TIFFReadEncodedStrip decodes
    // exactly the bytes our decoder read from memory.
    faxtest::TempTiff file;
    TIFF* tif = TIFFOpen(file.Name, "w");
    faxtest::SetFaxTags(tif, width, height, coding.Compression, coding.Options, 1);
    TIFFWriteRawStrip(tif, 0, theirs.data(), tmsize_t(theirs.size()));
    TIFFClose(tif);
    std::vector<uint8_t> decoded(page.size());
    tif = TIFFOpen(file.Name, "r");
    // Each timed run decodes strip 0 through the open handle, so the time includes reading from
    // the file.
    const double theirsDecode =
        Best(repeat, [&](int) { TIFFReadEncodedStrip(tif, 0, decoded.data(), tmsize_t(decoded.size())); });
    TIFFClose(tif);
    Report((std::string(coding.Name) + "_decode").c_str(), oursDecode, theirsDecode, theirs.size());
}

void BenchLZW(int repeat)
{
    // 3000 rows in strips of 16 make 188 strips; the last holds 3000 - 187 * 16 = 8 rows.
    const int width = 4000, height = 3000, rowsPerStrip = 16;
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> picture(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            picture[size_t(y) * rowBytes + i] = uint8_t((i / 3) * (1 + i % 3) / 40 + y / 30 + ((i * 7 + size_t(y)) % 13 == 0));
    const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;

    std::vector<std::string> ours(static_cast<size_t>(strips));
    const double oursEncode = Best(repeat, [&](int) {
        for (int s = 0; s < strips; ++s) {
            plat::TStringStream out;
            // Each strip is coded on its own, starting from a null state: its rows are passed in
            // order, then a call with null data and length 0 ends it.
            TTIFFLZWEncState* state = nullptr;
            for (int y = s * rowsPerStrip; y < std::min(height, (s + 1) * rowsPerStrip); ++y)
                TIFFLZWEncode(picture.data() + size_t(y) * rowBytes, int32_t(rowBytes), out, state);
            TIFFLZWEncode(nullptr, 0, out, state);
            ours[size_t(s)] = out.ReleaseDataString();
        }
    });

    faxtest::TempTiff file;
    // Each run rewrites the whole file, so the time includes opening it, setting the tags and
    // closing it.
    auto writeLibtiff = [&] {
        TIFF* tif = TIFFOpen(file.Name, "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        for (int s = 0; s < strips; ++s) {
            // Short for the last strip only: 8 rows there, 16 everywhere else.
            const int rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
            TIFFWriteEncodedStrip(tif, uint32_t(s), picture.data() + size_t(s) * rowsPerStrip * rowBytes,
                                  tmsize_t(size_t(rows) * rowBytes));
        }
        TIFFClose(tif);
    };
    const double theirsEncode = Best(repeat, [&](int) { writeLibtiff(); });
    size_t oursBytes = 0;
    for (const std::string& s : ours) oursBytes += s.size();
    Report("lzw_rgb_encode", oursEncode, theirsEncode, oursBytes);

    // Decoding libtiff's strips.
    TIFF* tif = TIFFOpen(file.Name, "r");
    // The raw strips are read before timing starts, so our decoder runs on memory just as the
    // encoder did.
    std::vector<std::string> raw(static_cast<size_t>(strips));
    for (int s = 0; s < strips; ++s) {
        raw[size_t(s)].resize(size_t(TIFFRawStripSize(tif, uint32_t(s))));
        TIFFReadRawStrip(tif, uint32_t(s), raw[size_t(s)].data(), tmsize_t(raw[size_t(s)].size()));
    }
    // One byte of each decoded row is summed here, so the decoded output is read.
    size_t check = 0;
    const double oursDecode = Best(repeat, [&](int) {
        for (int s = 0; s < strips; ++s) {
            TTIFFLZWDecState* state = nullptr;
            const auto* data = reinterpret_cast<const uint8_t*>(raw[size_t(s)].data());
            for (int y = s * rowsPerStrip; y < std::min(height, (s + 1) * rowsPerStrip); ++y) {
                // The whole strip is passed on every call, and the state carries the position from
                // one row to the next; a null result adds nothing to check.
                const uint8_t* row = TIFFLZWDecode(data, int64_t(raw[size_t(s)].size()), int32_t(rowBytes), state, 1);
                if (row) check += row[y % rowBytes];
            }
            // A call with null data and zero lengths ends each strip, in the same way as the
            // encoder's end call.
            TIFFLZWDecode(nullptr, 0, 0, state, 1);
        }
    });
    // Sized for a full 16-row strip; the shorter last strip also fits.
    std::vector<uint8_t> decoded(size_t(rowsPerStrip) * rowBytes);
    const double theirsDecode = Best(repeat, [&](int) {
        for (int s = 0; s < strips; ++s) TIFFReadEncodedStrip(tif, uint32_t(s), decoded.data(), tmsize_t(decoded.size()));
    });
    TIFFClose(tif);
    // The last field is raw.size() when check is non-zero, and 0 otherwise.
    Report("lzw_rgb_decode", oursDecode, theirsDecode, check ? raw.size() : 0);
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    // Arguments are read in pairs. The repeat value is clamped to at least 1, so a missing or
    // non-numeric value (atoi gives 0) still means one run.
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    // The fax code trees are built before any fax coding and freed only after every benchmark has
    // run.
    InitFaxCodeTrees();
    // A null handler turns off libtiff's warning output.
    TIFFSetWarningHandler(nullptr);
    BenchFax({"g4", COMPRESSION_CCITTFAX4, 0}, repeat);
    BenchFax({"g3_2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}, repeat);
    BenchFax({"mh", COMPRESSION_CCITTRLE, 0}, repeat);
    BenchLZW(repeat);
    FreeFaxCodeTrees();
    return 0;
}
