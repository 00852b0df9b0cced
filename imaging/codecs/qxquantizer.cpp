/*
 * Reduces a picture to a palette and then says, colour by colour, which palette entry to use. The
 * TQXQuantizer constructor picks one mode from the picture: its exact colours when it has no more
 * than the palette holds, otherwise a NeuQuant network or variance box splitting, the bitmap's own
 * palette for qx8p, or an evenly spaced grey ramp. It writes the entries and sizes a lookup cache.
 * RGBToIndex then maps each packed colour with that mode's lookup, falling back to a cached
 * nearest-entry search. CountVisibleColours and CopyWithHiddenColours count and replace pixels by
 * an alpha threshold of 128.
 */
#include "imaging/codecs/qxquantizer.h"

#include "imaging/core/qxbitmap.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace imaging {

// -1 chooses automatically: box splitting below 128 colours and NeuQuant otherwise. 1 always means
// boxes, and any other value means NeuQuant.
int32_t QuantizerMethod = -1;
// -1 lets the picture's pixel count set NeuQuant's sampling factor. Values 0..100 trade speed for
// quality, as NeuQuantSamplingFactor shows.
int32_t NeuQuantQuality = -1;

namespace {

// Pixels store blue, green, red, and the packed form is 0xRRGGBB: bytes 10, 20, 30 give 0x1E140A.
inline uint32_t Packed(const uint8_t* bgr) { return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0]; }
// A multiplicative spread. Every caller drops the low 8 bits and masks the rest with a
// power-of-two table size.
inline uint32_t HashColour(uint32_t packed) { return packed * 0x9E3779B1u; }

}  // namespace

// ---- NeuQuant ------------------------------------------------------------------------------------
// The self-organising network of Dekker's NeuQuant. Colours are held shifted left by 4 while the
// network learns; biases are 16-bit fixed point and need arithmetic right shifts.

class TQXNeuQuant {
public:
    TQXNeuQuant(TQXBitmap& bitmap, int32_t netSize, int32_t samplingFactor);
    // Learns from the image, then writes min(netsize, palette size) entries in network order.
    void Run(std::span<TQXRGB> palette);
    int32_t Search(int32_t r, int32_t g, int32_t b) const;

private:
    struct TNeuron {
        // index is the neuron's palette position. Unbias sets it before BuildGreenIndex reorders
        // the network.
        int32_t b, g, r, index;
    };
    int32_t Contest(int32_t b, int32_t g, int32_t r);
    void AlterSingle(int32_t alpha, int32_t j, int32_t b, int32_t g, int32_t r);
    void AlterNeighbours(int32_t rad, int32_t j, int32_t b, int32_t g, int32_t r);
    void ComputeRadiusPowers(int32_t rad, int32_t alpha);
    void Learn();
    void Unbias();
    void BuildGreenIndex();

    TQXBitmap& FBitmap;
    int32_t FNetSize;
    int32_t FSamplingFactor;
    int32_t FWidth, FHeight;
    std::vector<TNeuron> FNetwork;
    // For each green level, a network position to start Search from. It is valid only after
    // BuildGreenIndex.
    int32_t FGreenIndex[256] = {};
    // Bias and frequency per neuron steer Contest toward neurons that seldom win. FRadiusPower
    // holds neighbour learning rates by distance, for distances up to netSize / 8.
    std::vector<int32_t> FBias, FFrequency, FRadiusPower;
    // Contest's distances of one sample to every neuron, plain and biased.
    std::vector<int32_t> FDistance, FBiasDistance;
};

// Neurons start evenly on the grey line in the shifted range. With netSize 256, neuron i is (16i,
// 16i, 16i), so the last is 4080, or 255 << 4. Every neuron starts with frequency 65536 / netSize
// and zero bias.
TQXNeuQuant::TQXNeuQuant(TQXBitmap& bitmap, int32_t netSize, int32_t samplingFactor)
    : FBitmap(bitmap), FNetSize(netSize), FSamplingFactor(samplingFactor), FWidth(bitmap.GetWidth()),
      FHeight(bitmap.GetHeight())
{
    FNetwork.resize(size_t(netSize));
    FBias.assign(size_t(netSize), 0);
    FFrequency.assign(size_t(netSize), 65536 / netSize);
    FRadiusPower.assign(size_t(netSize / 8) + 1, 0);
    FDistance.assign(size_t(netSize), 0);
    FBiasDistance.assign(size_t(netSize), 0);
    for (int32_t i = 0; i < netSize; ++i) {
        const int32_t v = (i * 4096) / netSize;
        FNetwork[size_t(i)] = TNeuron{v, v, v, 0};
    }
}

void TQXNeuQuant::Run(std::span<TQXRGB> palette)
{
    // An empty picture skips learning, leaving the grey line as the palette.
    if (FWidth > 0 && FHeight > 0) Learn();
    Unbias();
    // Entries are copied before BuildGreenIndex sorts the network, so palette order is network
    // order and each neuron's index names its entry.
    const size_t n = std::min(palette.size(), FNetwork.size());
    for (size_t i = 0; i < n; ++i) {
        const TNeuron& p = FNetwork[i];
        palette[i] = TQXRGB{uint8_t(p.b), uint8_t(p.g), uint8_t(p.r)};
    }
    BuildGreenIndex();
}

// Returns the neuron nearest after bias. The plainly nearest neuron is the winner: its frequency
// rises by 64 and its bias drops by 65536. Meanwhile every neuron's frequency decays by about
// 1/1024 of itself, and that amount moves into its bias.
int32_t TQXNeuQuant::Contest(int32_t b, int32_t g, int32_t r)
{
    // Loops simple enough for the compiler to vectorise, as a large picture has millions of
    // samples: the distances with the frequency and bias updates first, then the first neuron at
    // the smallest of each distance.
    const int32_t n = FNetSize;
    const TNeuron* net = FNetwork.data();
    int32_t* bias = FBias.data();
    int32_t* freq = FFrequency.data();
    int32_t* dist = FDistance.data();
    int32_t* biasDist = FBiasDistance.data();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d = std::abs(net[i].b - b) + std::abs(net[i].g - g) + std::abs(net[i].r - r);
        dist[i] = d;
        // Bias is kept 4096 times larger than a distance, so a bias of 8192 lowers the biased
        // distance by 2.
        biasDist[i] = d - (bias[i] >> 12);
        const int32_t betaFreq = freq[i] >> 10;
        freq[i] -= betaFreq;
        bias[i] += betaFreq << 10;
    }
    int32_t bestDistance = INT32_MAX, bestBiasDistance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        bestDistance = std::min(bestDistance, dist[i]);
        bestBiasDistance = std::min(bestBiasDistance, biasDist[i]);
    }
    int32_t bestPos = 0, bestBiasPos = 0;
    while (bestPos < n && dist[bestPos] != bestDistance) ++bestPos;
    while (bestBiasPos < n && biasDist[bestBiasPos] != bestBiasDistance) ++bestBiasPos;
    // This guards only an empty network. With neurons present, the minimum taken from the same
    // array is always found.
    if (bestPos == n) bestPos = 0;
    if (bestBiasPos == n) bestBiasPos = 0;
    freq[bestPos] += 64;
    bias[bestPos] -= 65536;
    return bestBiasPos;
}

// Moves the neuron toward the sample by alpha / 1024 of the gap: with alpha 512, neuron blue 1600
// and sample 1000, the result is 1600 - 512 * 600 / 1024 = 1300.
void TQXNeuQuant::AlterSingle(int32_t alpha, int32_t j, int32_t b, int32_t g, int32_t r)
{
    TNeuron& n = FNetwork[size_t(j)];
    n.b -= (alpha * (n.b - b)) / 1024;
    n.g -= (alpha * (n.g - g)) / 1024;
    n.r -= (alpha * (n.r - r)) / 1024;
}

// Pulls the neurons within rad positions on each side toward the sample, stepping outward from j.
// lo and hi are exclusive bounds clipped to the network.
void TQXNeuQuant::AlterNeighbours(int32_t rad, int32_t j, int32_t b, int32_t g, int32_t r)
{
    const int32_t lo = std::max(-1, j - rad), hi = std::min(FNetSize, j + rad);
    int32_t up = j + 1, down = j - 1, m = 1;
    // Products stay below 2^31: powers reach 256 * 1024 and colour differences 4080.
    const auto move = [&](TNeuron& n, int32_t a) {
        n.b -= (a * (n.b - b)) / 262144;
        n.g -= (a * (n.g - g)) / 262144;
        n.r -= (a * (n.r - r)) / 262144;
    };
    while (up < hi || down > lo) {
        // m is the distance from j and stays below rad, so only entries that ComputeRadiusPowers
        // filled are read.
        const int32_t a = FRadiusPower[size_t(m++)];
        if (up < hi) move(FNetwork[size_t(up++)], a);
        if (down > lo) move(FNetwork[size_t(down--)], a);
    }
}

// Fills entries 0..rad-1 with a rate that falls with the square of the distance, times alpha. With
// rad 4 and alpha 1024, distance 1 gets 240 * 1024 and distance 3 gets 112 * 1024, which move a
// neighbour 240/256 and 112/256 of the gap.
void TQXNeuQuant::ComputeRadiusPowers(int32_t rad, int32_t alpha)
{
    const int32_t rad2 = rad * rad;
    for (int32_t i = 0; i < rad; ++i) FRadiusPower[size_t(i)] = (((rad2 - i * i) * 256) / rad2) * alpha;
}

void TQXNeuQuant::Learn()
{
    const int64_t pixels = int64_t(FWidth) * FHeight;
    const int64_t length = pixels * 3;
    // With sampling factor 10, alpha shrinks by 1/33 at each of about 100 steps. Larger factors
    // decay more slowly.
    const int32_t alphaDecrement = (FSamplingFactor - 1) / 3 + 30;
    // One sample per FSamplingFactor pixels: 10000 pixels at factor 10 give 1000 samples, with 10
    // samples between decays.
    const int64_t samples = length / (3 * int64_t(FSamplingFactor));
    const int64_t delta = std::max<int64_t>(samples / 100, 1);
    int32_t alpha = 1024;
    // radius is kept in 1/64 units: netSize 256 gives 2048, or rad 32, which shrinks by 1/30 at
    // each step. At 1 or less, neighbours stop moving.
    int32_t radius = (FNetSize / 8) * 64;
    int32_t rad = radius / 64;
    if (rad <= 1) rad = 0;
    ComputeRadiusPowers(rad, alpha);

    // The step between samples is the first of 499, 491 and 487 that does not divide length, and
    // 503 otherwise.
    int32_t prime = 503;
    if (length % 499 != 0)
        prime = 499;
    else if (length % 491 != 0)
        prime = 491;
    else if (length % 487 != 0)
        prime = 487;

    TQXBitmap::TAccessScope access(FBitmap, qxAccessRead);
    int64_t position = 0;
    for (int64_t i = 0; i < samples;) {
        // position counts pixels in row-major order, and the modulo keeps the row in range.
        const int32_t row = int32_t((position / FWidth) % FHeight), column = int32_t(position % FWidth);
        const uint8_t* p = FBitmap.GetScanline(row);
        // A missing scanline ends learning with the network as it stands.
        if (p == nullptr) return;
        p += 3 * size_t(column);
        // Channels enter in the shifted range, 0..4080.
        const int32_t b = p[0] << 4, g = p[1] << 4, r = p[2] << 4;
        const int32_t j = Contest(b, g, r);
        AlterSingle(alpha, j, b, g, r);
        if (rad != 0) AlterNeighbours(rad, j, b, g, r);
        position += prime;
        if (position >= pixels) position -= pixels;
        ++i;
        if (i % delta == 0) {
            alpha -= alpha / alphaDecrement;
            radius -= radius / 30;
            rad = radius / 64;
            if (rad <= 1) rad = 0;
            ComputeRadiusPowers(rad, alpha);
        }
    }
}

void TQXNeuQuant::Unbias()
{
    // Rounds back to 0..255: 4088 gives (4088 + 8) / 16 = 256, capped to 255, and 1000 gives 63.
    const auto level = [](int32_t c) { return std::min((c + 8) / 16, 255); };
    for (int32_t i = 0; i < FNetSize; ++i) {
        TNeuron& n = FNetwork[size_t(i)];
        n = TNeuron{level(n.b), level(n.g), level(n.r), i};
    }
}

// Sorts the network by green with a selection sort, then points each green level at a neuron near
// its own. For greens 10, 10, 20, level 10 maps to the middle of its run, (0 + 2) / 2 = 1; levels
// 0..9 map to 0, levels 11..19 to 2, and levels 20..255 to 2.
void TQXNeuQuant::BuildGreenIndex()
{
    TNeuron* net = FNetwork.data();
    const int32_t last = FNetSize - 1;
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < FNetSize; ++i) {
        int32_t smallPos = i, smallValue = net[i].g;
        for (int32_t j = i + 1; j < FNetSize; ++j)
            if (net[j].g < smallValue) {
                smallPos = j;
                smallValue = net[j].g;
            }
        if (smallPos != i) std::swap(net[i], net[smallPos]);
        if (smallValue != previous) {
            FGreenIndex[previous] = (start + i) / 2;
            for (int32_t j = previous + 1; j < smallValue; ++j) FGreenIndex[j] = i;
            previous = smallValue;
            start = i;
        }
    }
    FGreenIndex[previous] = (start + last) / 2;
    for (int32_t j = previous + 1; j < 256; ++j) FGreenIndex[j] = last;
}

// best starts at 1000, above the largest Manhattan distance of 3 * 255, so the first neuron
// visited always becomes the candidate. -1 comes back only from an empty network.
int32_t TQXNeuQuant::Search(int32_t r, int32_t g, int32_t b) const
{
    const TNeuron* net = FNetwork.data();
    int32_t best = 1000, result = -1;
    int32_t i = FGreenIndex[g], j = i - 1;
    // Greens ascend with the index: a side stops once its green difference alone is too large.
    while (i < FNetSize || j >= 0) {
        if (i < FNetSize) {
            const TNeuron& p = net[i];
            int32_t dist = p.g - g;
            if (dist >= best) {
                i = FNetSize;
            } else {
                ++i;
                dist = std::abs(dist) + std::abs(p.b - b);
                if (dist < best) {
                    dist += std::abs(p.r - r);
                    if (dist < best) {
                        best = dist;
                        result = p.index;
                    }
                }
            }
        }
        if (j >= 0) {
            const TNeuron& p = net[j];
            int32_t dist = g - p.g;
            if (dist >= best) {
                j = -1;
            } else {
                --j;
                dist = std::abs(dist) + std::abs(p.b - b);
                if (dist < best) {
                    dist += std::abs(p.r - r);
                    if (dist < best) {
                        best = dist;
                        result = p.index;
                    }
                }
            }
        }
    }
    return result;
}

// ---- Variance box splitting ---------------------------------------------------------------------
// Works on a 32-level histogram per channel (cell index red*1024 + green*32 + blue, each level
// div 8). A box's bounds are in cells, lower inclusive and upper exclusive.

class TQXBoxSplitter {
public:
    // Box indices stay below 256, so this value never names a box.
    static constexpr uint16_t kNoBox = 0xFFFF;

    TQXBoxSplitter(TQXBitmap& bitmap, int32_t maxBoxes);
    // Builds the boxes and writes one entry per box; returns the number of boxes.
    int32_t Run(std::span<TQXRGB> palette);
    // The box of a colour's cell, kNoBox for cells no box covers.
    uint16_t Lookup(uint32_t packedRGB) const
    {
        // Takes the top five bits of each channel: 0xFF8000 gives red 31, green 16 and blue 0,
        // which is cell 31 * 1024 + 16 * 32 = 32256.
        return FLookup[(packedRGB >> 19 & 31) << 10 | (packedRGB >> 11 & 31) << 5 | (packedRGB >> 3 & 31)];
    }

private:
    // One box of the colour cube; axis 0 red, 1 green, 2 blue.
    struct TColorBox {
        // The sum of squared deviations over the three axes, divided by the picture's pixel count.
        // Run splits the box with the largest value.
        double Variance = 0;
        double Mean[3] = {};
        int64_t Count = 0;
        // Per axis, the box's pixel count at each level. Bounds shrink only past levels where this
        // count is zero.
        int64_t Marginal[3][32] = {};
        int32_t Lower[3] = {};
        int32_t Upper[3] = {};
    };
    // TrySplit returns this when an axis cannot be cut, and Split treats any sum not below it as a
    // failure.
    static constexpr double kFailedTry = 17523.6;

    void ComputeStatistics(TColorBox& box) const;
    double TrySplit(const TColorBox& box, int32_t axis, TColorBox& first, TColorBox& second) const;
    bool Split(TColorBox& box, TColorBox& added) const;

    TQXBitmap& FBitmap;
    int32_t FMaxBoxes;
    int64_t FPixelCount;
    std::vector<uint32_t> FHistogram;
    std::vector<TColorBox> FBoxes;
    // Maps each cell to a box index. It is filled at the end of Run.
    std::vector<uint16_t> FLookup;
};

// The box count is clamped to 1..256.
TQXBoxSplitter::TQXBoxSplitter(TQXBitmap& bitmap, int32_t maxBoxes)
    : FBitmap(bitmap), FMaxBoxes(std::clamp(maxBoxes, 1, 256)),
      FPixelCount(int64_t(bitmap.GetWidth()) * bitmap.GetHeight()), FHistogram(32768, 0), FLookup(32768, kNoBox)
{
}

// Per axis, the squared deviation comes from running sums: two pixels at levels 2 and 4 give s 6,
// q 20, mean 3, and 20 - 9 * 2 = 2. An empty box gets zero variance and zero means.
void TQXBoxSplitter::ComputeStatistics(TColorBox& box) const
{
    box.Variance = 0;
    if (box.Count == 0) {
        for (double& m : box.Mean) m = 0;
        return;
    }
    const double count = double(box.Count);
    for (int axis = 0; axis < 3; ++axis) {
        double s = 0, q = 0;
        for (int32_t x = box.Lower[axis]; x < box.Upper[axis]; ++x) {
            const double f = double(box.Marginal[axis][x]);
            s += x * f;
            q += double(x) * x * f;
        }
        const double mean = s / count;
        box.Mean[axis] = mean;
        box.Variance += q - mean * mean * count;
    }
    box.Variance /= double(FPixelCount);
}

// Cuts the box on one axis after the best-scoring level between two midpoints: that of lower and
// the mean, and that of the mean and upper. With lower 0, upper 32 and mean 10, cuts are tried at
// levels 5 to 21.
double TQXBoxSplitter::TrySplit(const TColorBox& box, int32_t axis, TColorBox& first, TColorBox& second) const
{
    const int32_t lower = box.Lower[axis], upper = box.Upper[axis];
    if (upper - lower <= 1) return kFailedTry;
    const double mean = box.Mean[axis];
    const int32_t from = int32_t(plat::Round((lower + mean) * 0.5));
    // The upper bound is exclusive and may be 32: cuts stay on cells of the box.
    const int32_t to = std::min(int32_t(plat::Round((upper + mean) * 0.5)), upper - 1);
    const int64_t* f = box.Marginal[axis];
    int64_t running = 0;
    for (int32_t x = lower; x < from; ++x) running += f[x];
    double runningMean = 0, bestScore = -1;
    int32_t cut = -1;
    int64_t cutCount = 0;
    const double count = double(box.Count);
    for (int32_t x = from; x <= to; ++x) {
        running += f[x];
        // A cut that would leave nothing for the second half ends the search.
        if (running == box.Count) break;
        runningMean += x * double(f[x]) / count;
        const double d = mean - runningMean;
        // runningMean is weighted by the whole box's count. The score grows with the first half's
        // share and with the gap between the partial mean and the box mean.
        const double score = double(running) / double(box.Count - running) * d * d;
        if (score > bestScore) {
            bestScore = score;
            cut = x;
            cutCount = running;
        }
    }
    if (cut < 0 || cutCount <= 0 || cutCount >= box.Count) return kFailedTry;

    // Both halves start as copies. The first's marginals are rebuilt from the histogram inside its
    // new bounds, and the same counts are taken out of the second's, so the two always add up to
    // the box.
    first = box;
    second = box;
    first.Count = cutCount;
    second.Count = box.Count - cutCount;
    first.Upper[axis] = cut + 1;
    second.Lower[axis] = cut + 1;
    std::memset(first.Marginal, 0, sizeof first.Marginal);
    for (int32_t r = first.Lower[0]; r < first.Upper[0]; ++r)
        for (int32_t g = first.Lower[1]; g < first.Upper[1]; ++g) {
            const uint32_t* cells = &FHistogram[size_t(r << 10 | g << 5)];
            for (int32_t b = first.Lower[2]; b < first.Upper[2]; ++b) {
                const int64_t c = cells[b];
                if (c == 0) continue;
                first.Marginal[0][r] += c;
                first.Marginal[1][g] += c;
                first.Marginal[2][b] += c;
                second.Marginal[0][r] -= c;
                second.Marginal[1][g] -= c;
                second.Marginal[2][b] -= c;
            }
        }
    // Each half's bounds shrink to its first and last non-empty level on each axis before its
    // statistics are computed.
    for (TColorBox* half : {&first, &second}) {
        for (int a = 0; a < 3; ++a) {
            int32_t lo = half->Lower[a], hi = half->Upper[a] - 1;
            while (lo <= hi && half->Marginal[a][lo] == 0) ++lo;
            while (hi >= lo && half->Marginal[a][hi] == 0) --hi;
            if (lo <= hi) {
                half->Lower[a] = lo;
                half->Upper[a] = hi + 1;
            }
        }
        ComputeStatistics(*half);
    }
    return first.Variance + second.Variance;
}

// A box that cannot be split gets variance 0, so Run never picks it again; Run's loop ends when no
// box has variance left.
bool TQXBoxSplitter::Split(TColorBox& box, TColorBox& added) const
{
    if (box.Variance == 0 || box.Count == 0) {
        box.Variance = 0;
        return false;
    }
    TColorBox halves[3][2];
    double sums[3];
    for (int32_t axis = 0; axis < 3; ++axis) sums[axis] = TrySplit(box, axis, halves[axis][0], halves[axis][1]);
    int32_t chosen = -1;
    // The axis with the smallest combined variance wins, and on ties red is preferred, then green.
    if (sums[0] < kFailedTry && sums[0] <= sums[1] && sums[0] <= sums[2])
        chosen = 0;
    else if (sums[1] < kFailedTry && sums[1] <= sums[0] && sums[1] <= sums[2])
        chosen = 1;
    else if (sums[2] < kFailedTry)
        chosen = 2;
    if (chosen < 0) {
        box.Variance = 0;
        return false;
    }
    box = halves[chosen][0];
    added = halves[chosen][1];
    return true;
}

int32_t TQXBoxSplitter::Run(std::span<TQXRGB> palette)
{
    // FBoxes never grows past FMaxBoxes, so this reserve means no reallocation while boxes are
    // added.
    FBoxes.reserve(size_t(FMaxBoxes));
    FBoxes.emplace_back();
    TColorBox& whole = FBoxes.front();
    const int32_t width = FBitmap.GetWidth(), height = FBitmap.GetHeight();
    {
        // Read access is held only while the histogram is built, because later steps use the
        // histogram alone.
        TQXBitmap::TAccessScope access(FBitmap, qxAccessRead);
        uint32_t* histogram = FHistogram.data();
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* p = FBitmap.GetScanline(y);
            // A missing scanline stops the count.
            if (p == nullptr) break;
            for (int32_t x = 0; x < width; ++x, p += 3) {
                const int32_t b = p[0] >> 3, g = p[1] >> 3, r = p[2] >> 3;
                ++histogram[r << 10 | g << 5 | b];
                ++whole.Marginal[0][r];
                ++whole.Marginal[1][g];
                ++whole.Marginal[2][b];
            }
        }
    }
    for (int a = 0; a < 3; ++a) {
        whole.Lower[a] = 0;
        whole.Upper[a] = 32;
    }
    whole.Count = FPixelCount;
    ComputeStatistics(whole);

    // Each round splits the box with the largest variance. A failed split zeroes that box, so
    // rounds continue until there are FMaxBoxes boxes or no box has variance above 0.
    while (int32_t(FBoxes.size()) < FMaxBoxes) {
        int32_t widest = -1;
        double largest = 0;
        for (size_t i = 0; i < FBoxes.size(); ++i)
            if (FBoxes[i].Variance > largest) {
                largest = FBoxes[i].Variance;
                widest = int32_t(i);
            }
        if (widest < 0) break;
        TColorBox added;
        if (Split(FBoxes[size_t(widest)], added)) FBoxes.push_back(added);
    }

    const size_t written = std::min(palette.size(), FBoxes.size());
    for (size_t i = 0; i < written; ++i) {
        const TColorBox& box = FBoxes[i];
        // Levels are rounded box means scaled back by 8: a mean of 15.6 rounds to 16 and gives
        // 128.
        const auto level = [](double mean) { return uint8_t(std::clamp<int64_t>(plat::Round(mean), 0, 31) * 8); };
        palette[i] = TQXRGB{level(box.Mean[2]), level(box.Mean[1]), level(box.Mean[0])};
    }
    // Each written box's cells get its index. Cells that no box covers, such as trimmed ones, keep
    // kNoBox and fall back to a search.
    for (size_t i = 0; i < written; ++i) {
        const TColorBox& box = FBoxes[i];
        for (int32_t r = box.Lower[0]; r < box.Upper[0]; ++r)
            for (int32_t g = box.Lower[1]; g < box.Upper[1]; ++g)
                std::fill_n(&FLookup[size_t(r << 10 | g << 5 | box.Lower[2])], box.Upper[2] - box.Lower[2],
                            uint16_t(i));
    }
    return int32_t(written);
}

// ---- TQXQuantizer --------------------------------------------------------------------------------

int32_t TQXQuantizer::NeuQuantSamplingFactor(int64_t pixelCount, int32_t quality)
{
    // Automatic mode samples every pixel under 2000 pixels. Above that, the factor rises from 2 by
    // 13 per 148000 pixels, so 150000 pixels give 15, and it is capped at 30.
    if (quality == -1) {
        if (pixelCount < 2000) return 1;
        const int64_t factor = plat::Round(double(pixelCount - 2000) * 13 / 148000 + 2);
        return int32_t(std::clamp<int64_t>(factor, 1, 30));
    }
    // Quality 100 gives factor 1, 50 gives 14 + 1 = 15, and 0 gives 30.
    const double q = std::clamp(quality, 0, 100);
    return int32_t(std::clamp<int64_t>(plat::Trunc((100 - q) / 100 * 29) + 1, 1, 30));
}

// Records the picture's distinct colours in first-seen order as palette entries. It uses an
// open-addressed table of four slots per allowed colour, rounded up to a power of two (256 colours
// give 1024), so probing always reaches an empty slot. Keys are colour + 1, so 0 marks an empty
// slot.
bool TQXQuantizer::CollectExactColours(TQXBitmap& bitmap)
{
    const uint32_t slots = std::bit_ceil(uint32_t(FCount) * 4);
    FExactMask = slots - 1;
    FExactKey.assign(slots, 0);
    FExactIndex.assign(slots, 0);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    int32_t found = 0;
    uint32_t last = 0xFFFFFFFF;
    TQXBitmap::TAccessScope access(bitmap, qxAccessRead);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = bitmap.GetScanline(y);
        if (p == nullptr) break;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const uint32_t c = Packed(p);
            // A repeat of the previous pixel's colour skips the table.
            if (c == last) continue;
            last = c;
            uint32_t slot = HashColour(c) >> 8 & FExactMask;
            while (FExactKey[slot] != 0 && FExactKey[slot] != c + 1) slot = (slot + 1) & FExactMask;
            if (FExactKey[slot] != 0) continue;
            // One colour more than FCount clears everything and reports failure.
            if (found == FCount) {
                FExactKey.clear();
                FExactIndex.clear();
                FWritten.clear();
                return false;
            }
            FExactKey[slot] = c + 1;
            FExactIndex[slot] = found++;
            FWritten.push_back(TQXRGB{p[0], p[1], p[2]});
        }
    }
    return true;
}

// FCount is colorCount limited by the palette's size and by kMaxColours, with a negative count
// taken as 0; a count of 0 writes nothing.
TQXQuantizer::TQXQuantizer(TQXBitmap& bitmap, std::span<TQXRGB> palette, int32_t colorCount, bool exactGrey)
    : FBitmap(bitmap), FCount(int32_t(std::min<int64_t>({std::max(colorCount, 0), int64_t(palette.size()), kMaxColours})))
{
    FGrey = bitmap.IsGrayScale();
    if (FCount == 0) return;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    const std::span<TQXRGB> own = palette.first(size_t(FCount));
    // A full 256-level ramp already holds every grey exactly: it stays, so 8-bit grey files keep
    // their bytes. Smaller palettes would merge levels of a ramp and take the picture's own.
    if (FGrey && exactGrey && FCount < 256 && format == qx24RGB && CollectExactColours(bitmap)) {
        FMode = kExact;
        std::copy(FWritten.begin(), FWritten.end(), own.begin());
    } else if (!FGrey && format == qx24RGB) {
        if (CollectExactColours(bitmap)) {
            FMode = kExact;
            std::copy(FWritten.begin(), FWritten.end(), own.begin());
        } else {
            // Automatic choice means boxes under 128 colours and NeuQuant from 128.
            FMethod = QuantizerMethod == -1 ? (FCount < 128 ? 1 : 0) : (QuantizerMethod == 1 ? 1 : 0);
            int32_t written = 0;
            if (FMethod == 0) {
                FMode = kNeuQuant;
                const int64_t pixels = int64_t(bitmap.GetWidth()) * bitmap.GetHeight();
                FNeuQuant = std::make_unique<TQXNeuQuant>(bitmap, FCount, NeuQuantSamplingFactor(pixels, NeuQuantQuality));
                FNeuQuant->Run(own);
                // NeuQuant always fills all FCount entries, while box splitting may return fewer
                // when boxes run out.
                written = FCount;
            } else {
                FMode = kBoxes;
                FBoxes = std::make_unique<TQXBoxSplitter>(bitmap, FCount);
                written = FBoxes->Run(own);
            }
            // The nearest-entry search chooses only among FWritten.
            FWritten.assign(own.begin(), own.begin() + written);
        }
    } else if (format == qx8p) {
        // Only the entries the bitmap has: a short palette leaves the rest of the array alone.
        FMode = kOwnPalette;
        // A bitmap with no palette entries leaves FWritten empty, and RGBToIndex then answers 0.
        const int32_t n = std::min(FCount, bitmap.GetPaletteLen());
        if (n > 0) FWritten.assign(bitmap.GetPalette(), bitmap.GetPalette() + n);
        std::copy(FWritten.begin(), FWritten.end(), own.begin());
    } else if (FGrey) {
        FMode = kGrey;
        for (int32_t i = 0; i < FCount; ++i) {
            // Levels step by 256 / FCount: an FCount of 4 gives 0, 64, 128 and 192.
            const uint8_t v = uint8_t(std::min<int64_t>(plat::Trunc(256.0 / FCount * i), 255));
            own[size_t(i)] = TQXRGB{v, v, v};
        }
        FWritten.assign(own.begin(), own.end());
    }
    // kGrey computes indexes directly and needs no cache.
    if (FMode == kNeuQuant || FMode == kBoxes || FMode == kOwnPalette || FMode == kExact) {
        // About one slot per four pixels, within 4 Ki .. 1 Mi; from 4 Mi pixels a table of every
        // colour (32 MiB) costs less than the searches that collisions would repeat.
        const int64_t pixels = int64_t(bitmap.GetWidth()) * bitmap.GetHeight();
        bool direct = false;
        // A direct table over all 2^24 colours is tried: a byte per colour plus a known bit per
        // colour for up to 256 entries, and a 16-bit index + 1 above that.
        if (pixels >= (int64_t(1) << 22)) {
            constexpr size_t kColours = size_t(1) << 24;
            if (FCount <= 256) {
                FDirect8.reset(static_cast<uint8_t*>(std::calloc(kColours, 1)));
                FKnown.reset(static_cast<uint64_t*>(std::calloc(kColours / 64, sizeof(uint64_t))));
                direct = FDirect8 && FKnown;
                // A failed allocation drops both tables and leaves the hashed cache.
                if (!direct) FDirect8.reset(), FKnown.reset();
            } else {
                FDirect16.reset(static_cast<uint16_t*>(std::calloc(kColours, sizeof(uint16_t))));
                direct = bool(FDirect16);
            }
        }
        if (!direct) {
            // For example, 100000 pixels give 25000, which rounds up to 32768 slots.
            const uint32_t slots = std::bit_ceil(uint32_t(std::clamp<int64_t>(pixels / 4, 4096, 1 << 20)));
            FCache.assign(slots, TCacheSlot{0, 0});
        }
    }
}

TQXQuantizer::~TQXQuantizer() = default;

void TQXQuantizer::TFreeDeleter::operator()(void* p) const { std::free(p); }

// A linear Manhattan search over FWritten. The first entry at the smallest distance wins, an exact
// match stops early, and an empty FWritten gives 0.
int32_t TQXQuantizer::Nearest(uint32_t packedRGB) const
{
    const int32_t r = int32_t(packedRGB >> 16 & 0xFF), g = int32_t(packedRGB >> 8 & 0xFF), b = int32_t(packedRGB & 0xFF);
    int32_t best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < FWritten.size(); ++i) {
        const TQXRGB& e = FWritten[i];
        const int32_t d = std::abs(e.r - r) + std::abs(e.g - g) + std::abs(e.b - b);
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
            if (d == 0) break;
        }
    }
    return best;
}

int32_t TQXQuantizer::CachedNearest(uint32_t packedRGB)
{
    // Each colour is searched once per direct table. The byte table marks known colours in FKnown,
    // and the 16-bit table stores index + 1 so that 0 means unknown.
    if (FDirect8) {
        uint64_t& word = FKnown[packedRGB >> 6];
        const uint64_t bit = uint64_t(1) << (packedRGB & 63);
        if ((word & bit) == 0) {
            FDirect8[packedRGB] = uint8_t(SearchNearest(packedRGB));
            word |= bit;
        }
        return FDirect8[packedRGB];
    }
    if (FDirect16) {
        uint16_t& known = FDirect16[packedRGB];
        if (known == 0) known = uint16_t(SearchNearest(packedRGB) + 1);
        return known - 1;
    }
    // The hashed cache keeps one colour per slot, keyed by colour + 1 so that 0 is empty. A
    // colliding colour overwrites the slot, and the older colour is searched again when it
    // returns.
    TCacheSlot& slot = FCache[(HashColour(packedRGB) >> 8) & uint32_t(FCache.size() - 1)];
    if (slot.Key == packedRGB + 1) return slot.Index;
    const int32_t index = SearchNearest(packedRGB);
    slot = TCacheSlot{packedRGB + 1, index};
    return index;
}

int32_t TQXQuantizer::SearchNearest(uint32_t packedRGB) const
{
    int32_t index;
    if (FMode == kNeuQuant) {
        index = FNeuQuant->Search(int32_t(packedRGB >> 16 & 0xFF), int32_t(packedRGB >> 8 & 0xFF), int32_t(packedRGB & 0xFF));
        // An empty network would give -1, which is read as entry 0.
        if (index < 0) index = 0;
    } else {
        index = Nearest(packedRGB);
    }
    return index;
}

int32_t TQXQuantizer::ExactIndex(uint32_t packedRGB) const
{
    // Probes from the colour's hash slot until an empty slot. The result is -1 when the colour was
    // not collected.
    uint32_t slot = HashColour(packedRGB) >> 8 & FExactMask;
    while (FExactKey[slot] != 0) {
        if (FExactKey[slot] == packedRGB + 1) return FExactIndex[slot];
        slot = (slot + 1) & FExactMask;
    }
    return -1;
}

int32_t TQXQuantizer::RGBToIndex(uint32_t packedRGB)
{
    // Bits above 24 are ignored.
    packedRGB &= 0xFFFFFF;
    switch (FMode) {
    case kExact: {
        const int32_t index = ExactIndex(packedRGB);
        // Colours that were not collected, such as colours from another picture, fall back to the
        // nearest entry.
        return index >= 0 ? index : CachedNearest(packedRGB);
    }
    // Only the red byte counts: red 200 with 4 entries gives 800 / 256 = 3.
    case kGrey: return int32_t((packedRGB >> 16) * uint32_t(FCount) / 256);
    case kBoxes: {
        const uint16_t box = FBoxes->Lookup(packedRGB);
        // Cells that no box covers fall back to the nearest entry.
        return box != TQXBoxSplitter::kNoBox ? box : CachedNearest(packedRGB);
    }
    case kNeuQuant:
    case kOwnPalette: return FWritten.empty() ? 0 : CachedNearest(packedRGB);
    case kNone: break;
    }
    return 0;
}

// Counts the distinct colours of pixels whose alpha is at least 128, or of all pixels when alpha
// is null or sized differently, and returns 0 for formats other than qx24RGB. Rows stop once more
// than limit colours are seen, and the result is capped at limit + 1, so any answer above limit
// means more than limit.
int32_t CountVisibleColours(TQXBitmap& bitmap, TQXBitmap* alpha, int32_t limit)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (bitmap.GetPixelFormat() != qx24RGB) return 0;
    if (alpha != nullptr && (alpha->GetWidth() != width || alpha->GetHeight() != height)) alpha = nullptr;
    std::unordered_set<uint32_t> seen;
    for (int32_t y = 0; y < height && int32_t(seen.size()) <= limit; ++y) {
        const auto* px = reinterpret_cast<const TQXRGB*>(bitmap.GetScanline(y));
        const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
        for (int32_t x = 0; x < width; ++x)
            if (a == nullptr || a[x] >= 128) seen.insert(uint32_t(px[x].r) << 16 | uint32_t(px[x].g) << 8 | px[x].b);
    }
    return int32_t(std::min<size_t>(seen.size(), size_t(limit) + 1));
}

// Returns an in-memory qx24RGB copy in which every pixel with alpha below 128 takes one colour:
// fill when given, else the first visible pixel's colour in row order, else TQXRGB{}. It returns
// null for other formats, for a differently sized alpha, or when allocation fails.
std::unique_ptr<TQXBitmap> CopyWithHiddenColours(TQXBitmap& bitmap, TQXBitmap& alpha, const TQXRGB* fill)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (bitmap.GetPixelFormat() != qx24RGB || alpha.GetWidth() != width || alpha.GetHeight() != height) return nullptr;
    auto copy = std::make_unique<TQXBitmap>();
    copy->SetLocation(qxMemory);
    if (!copy->Allocate(width, height, qx24RGB)) return nullptr;
    TQXRGB hidden = fill != nullptr ? *fill : TQXRGB{};
    for (int32_t y = 0; y < height && fill == nullptr; ++y) {
        const auto* px = reinterpret_cast<const TQXRGB*>(bitmap.GetScanline(y));
        const uint8_t* a = alpha.GetScanline(y);
        const uint8_t* seen = std::find_if(a, a + width, [](uint8_t v) { return v >= 128; });
        if (seen != a + width) {
            hidden = px[seen - a];
            break;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const TQXRGB*>(bitmap.GetScanline(y));
        auto* dst = reinterpret_cast<TQXRGB*>(copy->GetScanline(y));
        const uint8_t* a = alpha.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) dst[x] = a[x] >= 128 ? src[x] : hidden;
    }
    return copy;
}

}  // namespace imaging
