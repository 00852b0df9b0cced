// Neighbourhood filters of the processing unit: 3x3 convolution of grey images with a list of
// named presets, a separable Gaussian blur (whole qx8g or qx24RGB images, or a rectangle of a
// qx8g image), and soft shadows computed from an image's alpha channel.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

class TQXBitmap;

// A 3x3 filter as it is stored (40 bytes): the weights row by row from the top-left (the row
// above the pixel first), then the divisor (0 counts as 1).
struct TQXFilterRecord {
    int32_t Values[9];
    int32_t Divisor;
};
static_assert(sizeof(TQXFilterRecord) == 40);

// The nine built-in presets in list order: None, Blur, Edges, Emboss, High Pass 1..3, Low Pass 1..2.
extern const TQXFilterRecord kFilterBlur;

// The preset list and its names, filled by the unit's start hook.
const std::vector<TQXFilterRecord>& FilterPresets();
const std::vector<plat::WideString>& FilterPresetNames();
void AddFilterPreset(const TQXFilterRecord& filter, const plat::WideString& name);
// Empties the list and adds the built-in presets.
void BuildFilterPresets();
void FreeFilterPresets();

// Applies the filter to the pixels x1..x2-1, y1..y2-1 (clipped to the image) of a qx8g bitmap:
// each becomes |sum of weight x neighbour| div divisor, clamped to 0..255, neighbours past the
// edges repeating the edge pixels. Other formats are left unchanged.
void Filter3x3Gray(TQXBitmap& bitmap, const TQXFilterRecord& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Weights w[-100..100] in units of 1/65536 and the half-width in use (1..100).
struct TQXGaussianKernel {
    int32_t Weights[201];
    int32_t HalfWidth;
    int32_t At(int32_t offset) const { return Weights[offset + 100]; }
};
void BuildGaussianKernel(TQXGaussianKernel& kernel, double radius);
// One run of count pixels (3 bytes each, or bytes): positions before the run read its first
// value, after it its last. Source and target may be the same buffer.
void BlurRow24(const TQXGaussianKernel& kernel, const uint8_t* source, uint8_t* target, int32_t count);
void BlurRow8(const TQXGaussianKernel& kernel, const uint8_t* source, uint8_t* target, int32_t count);

using TQXFilterProgress = std::function<void(plat::TObject* sender, int32_t percent)>;

// Blurs a qx8g or qx24RGB image in place, rows first, then columns; nothing for a radius not above
// 0 or another format. onProgress, when set, hears each row and column.
void GaussianBlur(TQXBitmap& bitmap, plat::TObject* sender, const TQXFilterProgress& onProgress, double radius);
// Blurs the rectangle with inclusive corners (each clamped to the image) of a qx8g bitmap: every
// row segment as a run of its own, then every column segment.
void GaussianBlurGrayRect(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius);

// Casts a soft shadow of the image's alpha content (shadowColor packed RGB, red in bits 16-23;
// intensity in per cent): the alpha channel is blurred by radius and moved by the offset, and the
// pixels of qx1g and qx24RGB images that were transparent take the shadow. With enlarge the
// canvas first grows by the shadow's margin, the image centred.
void AddSoftShadow(TQXBitmap& bitmap, int32_t offsetX, int32_t offsetY, plat::TObject* sender,
                   const TQXFilterProgress& onProgress, uint32_t shadowColor, bool enlarge, int32_t intensity,
                   double radius);
// The same for the alpha content of a rectangle (inclusive corners); only pixels within the
// returned margin of it change. Radius 0 blurs by the 3x3 "Blur" preset.
int32_t AddSoftShadowRect(TQXBitmap& bitmap, int32_t offsetX, int32_t offsetY, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, uint32_t shadowColor, int32_t intensity, double radius);

}  // namespace imaging
