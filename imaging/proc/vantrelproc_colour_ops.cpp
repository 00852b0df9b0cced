// TVantrelProc's grey conversion and colour reduction over the routines of vantrelproc_colour.h,
// in the processor's operation frame.
#include "imaging/proc/vantrelproc.h"

#include "imaging/proc/vantrelproc_colour.h"

#include <string>

namespace imaging {

namespace {

// The grey and reduction operations accept only qx24RGB images.
constexpr TQXPixelFormatSet kRGBOnly = PixelFormatBit(qx24RGB);
// Counts from 3 to this limit go to the quantiser. Larger counts leave the pixels as they are but
// still notify and finish.
constexpr int32_t kMaxReductionColours = 1024;

}  // namespace

void TVantrelProc::ReduceToBW(bool useThreshold)
{
    TQXProgressRec progress;
    progress.OnProgress = OnProgress;
    progress.Sender = this;
    // Matches the per-row step that the conversion routines set for themselves.
    progress.Step = 100.0 / (FBitmap->GetHeight() + 0.5);
    if (useThreshold)
        ConvertToBWThreshold(*FBitmap, -1, &progress);  // at the mean grey
    else
        ConvertToBWOrdered(*FBitmap, &progress);
}

void TVantrelProc::ConvertToGray()
{
    TQXWorkArea area;
    if (!BeginWork(kRGBOnly, u"ConvertToGray", area)) return;
    ConvertToGrayRect(*area.WorkBitmap, area.X1, area.Y1, area.X2, area.Y2, this, OnProgress);
    EndWork(area);
    DoFinishWork();
}

// Undo is saved with a caption such as "ConvertTo 16" before the image changes. Any count below 3,
// zero and negative included, means black and white.
void TVantrelProc::ConvertTo(int32_t count, bool useThreshold)
{
    if (!PrepareBitmap(kRGBOnly)) return;
    if (FAutoUndo) {
        const std::string n = std::to_string(count);
        SaveUndoWithCaption(u"ConvertTo " + plat::WideString(n.begin(), n.end()), qxuImage);
    }
    if (count < 3) {
        ReduceToBW(useThreshold);
    } else if (count <= kMaxReductionColours) {
        QuantizeInPlace(*FBitmap, count, {}, this, OnProgress);
    }
    NotifyChanged();
    DoFinishWork();
}

void TVantrelProc::ConvertToPalette(int32_t count, std::span<TQXRGB> palette, bool useThreshold)
{
    // Count 0 does nothing. Below 3, the first two palette entries that exist become black and
    // white, matching the qx1g result. Otherwise the quantiser fills the given palette.
    if (count == 0 || !PrepareBitmap(kRGBOnly)) return;
    if (FAutoUndo) SaveUndoWithCaption(u"ConvertToPalette", qxuImage);
    if (count < 3) {
        ReduceToBW(useThreshold);
        if (palette.size() >= 1) palette[0] = TQXRGB{0, 0, 0};
        if (palette.size() >= 2) palette[1] = TQXRGB{255, 255, 255};
    } else if (count <= kMaxReductionColours) {
        QuantizeInPlace(*FBitmap, count, palette, this, OnProgress);
    }
    NotifyChanged();
    DoFinishWork();
}

}  // namespace imaging
