// Palette building for the palette writers and the colour reduction: the image's own colours when
// there are few enough, a grey ramp for grey images, a paletted image's own palette, else NeuQuant
// (a self-organising network) or variance-based box splitting.
#pragma once

#include "imaging/core/qxkutils.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace imaging {

class TQXBitmap;
class TQXNeuQuant;
class TQXBoxSplitter;

// Process-wide choices read at each construction; the engine start sets both to -1.
// QuantizerMethod: -1 box splitting below 128 colours and NeuQuant from 128, 0 NeuQuant,
// 1 box splitting (other values act as 0).
extern int32_t QuantizerMethod;
// NeuQuantQuality: -1 picks the sampling factor from the pixel count, else 0..100 (100 samples
// every pixel).
extern int32_t NeuQuantQuality;

class TQXQuantizer {
public:
    // Builds a palette of at most colorCount entries for `bitmap` into `palette`; no entry past
    // the span is written and entries past the ones built keep what they held. The bitmap must
    // outlive the quantiser.
    // A grey image gets a ramp of grey levels, whose indexes are the levels themselves (what grey
    // files store); writers that store the palette with the indexes pass exactGrey, so that a
    // grey image of no more levels than entries keeps its own levels where a ramp of fewer than
    // 256 entries would merge them.
    TQXQuantizer(TQXBitmap& bitmap, std::span<TQXRGB> palette, int32_t colorCount, bool exactGrey = false);
    ~TQXQuantizer();
    TQXQuantizer(const TQXQuantizer&) = delete;
    TQXQuantizer& operator=(const TQXQuantizer&) = delete;

    // The palette index for a colour (packed: red in bits 16-23, blue in 0-7). Colours the
    // palette does not hold map to the nearest entry written (sum of absolute differences,
    // first on ties).
    int32_t RGBToIndex(uint32_t packedRGB);
    int32_t RGBToIndex(TQXRGB c) { return RGBToIndex(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b); }

    // 0 NeuQuant, 1 box splitting, -1 when neither was used.
    int32_t Method() const { return FMethod; }
    // Palette entries the quantiser wrote (and answers with).
    int32_t EntriesWritten() const { return int32_t(FWritten.size()); }

    // The NeuQuant sampling factor (1..30) for a pixel count and quality (-1 automatic).
    static int32_t NeuQuantSamplingFactor(int64_t pixelCount, int32_t quality);

private:
    // Palettes stop here whatever the caller asks (8-bit writers ask 256, the reduction up to
    // 1024); NeuQuant's radius powers stay within 32 bits up to this size.
    static constexpr int64_t kMaxColours = 4096;
    enum TMode : uint8_t { kNone, kExact, kGrey, kNeuQuant, kBoxes, kOwnPalette };

    int32_t Nearest(uint32_t packedRGB) const;
    int32_t CachedNearest(uint32_t packedRGB);
    int32_t SearchNearest(uint32_t packedRGB) const;
    int32_t ExactIndex(uint32_t packedRGB) const;
    bool CollectExactColours(TQXBitmap& bitmap);

    TQXBitmap& FBitmap;
    int32_t FCount = 0;  // N, limited to what the palette span holds
    bool FGrey = false;
    TMode FMode = kNone;
    int32_t FMethod = -1;
    // Copy of the entries written, for the nearest-colour answers.
    std::vector<TQXRGB> FWritten;
    // Exact colours: open-addressed table of packed colour + 1 (0 empty) and its index.
    std::vector<uint32_t> FExactKey;
    std::vector<int32_t> FExactIndex;
    uint32_t FExactMask = 0;
    std::unique_ptr<TQXNeuQuant> FNeuQuant;
    std::unique_ptr<TQXBoxSplitter> FBoxes;
    // Direct-mapped cache of searched colours: packed colour + 1 (0 empty) and its index, side
    // by side so that a look-up touches one cache line.
    struct TCacheSlot {
        uint32_t Key;
        int32_t Index;
    };
    std::vector<TCacheSlot> FCache;
    // For large images, the index of every 24-bit colour instead: one byte each with a bit that
    // marks it known when the palette has at most 256 entries, else index + 1 (0 unknown) in two
    // bytes. Zeroed by the system, so only the pages of colours met take memory.
    struct TFreeDeleter {
        void operator()(void* p) const;
    };
    std::unique_ptr<uint8_t[], TFreeDeleter> FDirect8;
    std::unique_ptr<uint64_t[], TFreeDeleter> FKnown;
    std::unique_ptr<uint16_t[], TFreeDeleter> FDirect16;
};

// What a palette writer needs of a picture with transparency, whose transparent pixels (alpha
// below 128) take a reserved or shared entry and show no colour of their own.
// The distinct colours of a qx24RGB bitmap, over the pixels at least half opaque when alpha (an
// alpha channel of its size) is given, else over all; counting stops at limit + 1.
int32_t CountVisibleColours(TQXBitmap& bitmap, TQXBitmap* alpha, int32_t limit);
// A qx24RGB copy whose transparent pixels take fill, or without it the colour of the first pixel
// that is at least half opaque, so that a palette built from it holds only colours that are
// seen. nullptr when the copy cannot be had.
std::unique_ptr<TQXBitmap> CopyWithHiddenColours(TQXBitmap& bitmap, TQXBitmap& alpha, const TQXRGB* fill = nullptr);

}  // namespace imaging
