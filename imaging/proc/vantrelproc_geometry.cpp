// TVantrelProc's canvas, scaling, cropping and filling operations over the routines of
// proc_geometry.h, each in the processor's frame: format check, undo entry, change, notification,
// finish events.
#include "imaging/proc/vantrelproc.h"

#include "imaging/proc/proc_geometry.h"

#include <string>

namespace imaging {

namespace {

// Widens each character of std::to_string's decimal form, digits and minus sign, into a wide
// string for undo captions.
plat::WideString Decimal(int64_t value)
{
    const std::string s = std::to_string(value);
    return plat::WideString(s.begin(), s.end());
}

}  // namespace

void TVantrelProc::ImageResize(int32_t newWidth, int32_t newHeight, uint8_t hAlign, uint8_t vAlign, uint8_t fillAlpha)
{
    // A zero side, like an unchanged size, returns before any undo entry is saved.
    if (!PrepareBitmap(0) || newWidth == 0 || newHeight == 0) return;
    if (newWidth == FBitmap->GetWidth() && newHeight == FBitmap->GetHeight()) return;
    if (FAutoUndo) SaveUndoWithCaption(u"ImageResize " + Decimal(newWidth) + u"," + Decimal(newHeight), qxuImage);
    // An image of at most one pixel each way is first filled with the background through Clear,
    // which runs its own undo, notification and finish steps.
    if (FBitmap->GetWidth() < 2 && FBitmap->GetHeight() < 2) Clear();
    ResizeImageCanvas(*FBitmap, newWidth, newHeight, hAlign, vAlign, fillAlpha, Background());
    NotifyChanged();
    DoFinishWork();
}

void TVantrelProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter)
{
    if (!PrepareBitmap(0) || FBitmap->IsEmpty()) return;
    if (newWidth == FBitmap->GetWidth() && newHeight == FBitmap->GetHeight()) return;
    if (FAutoUndo)
        SaveUndoWithCaption(u"Resample " + Decimal(newWidth) + u", " + Decimal(newHeight), qxuImage);
    // Both sides negative give no size: the image stays rather than taking an empty result.
    if (!ResampleImage(*FBitmap, newWidth, newHeight, filter, this, OnProgress)) return;
    DoFinishWork();  // the scaling's own finish, as ResampleTo reports it
    NotifyChanged();
    DoFinishWork();
}

void TVantrelProc::ResampleTo(TQXBitmap& target, int32_t newWidth, int32_t newHeight, TResampleFilter filter)
{
    // Only the target changes, so no undo entry or change notification is made; the processor's
    // own bitmap as target is refused.
    if (!PrepareBitmap(0) || FBitmap->IsEmpty() || &target == FBitmap) return;
    if (!imaging::ResampleTo(*FBitmap, target, newWidth, newHeight, filter, this, OnProgress)) return;
    DoFinishWork();
}

void TVantrelProc::Clear()
{
    if (!PrepareBitmap(0)) return;
    if (FAutoUndo) SaveUndoWithCaption(u"Clear", qxuImage);
    FBitmap->Fill(double(Background()));
    NotifyChanged();
    DoFinishWork();
}

void TVantrelProc::Crop(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!PrepareBitmap(0)) return;
    // Corners are inclusive: on a 100 x 50 image, Crop(0, 0, 99, 49) keeps everything and returns
    // with no undo entry. The 64-bit sum keeps right + 1 from overflowing.
    if (left == 0 && top == 0 && int64_t(right) + 1 == FBitmap->GetWidth() && int64_t(bottom) + 1 == FBitmap->GetHeight())
        return;
    if (FAutoUndo)
        SaveUndoWithCaption(u"Crop " + Decimal(left) + u", " + Decimal(top) + u", " + Decimal(right) + u", " +
                                Decimal(bottom),
                            qxuImage);
    CropImage(*FBitmap, left, top, right, bottom, Background());
    NotifyChanged();
    DoFinishWork();
}

void TVantrelProc::CropRect(const plat::TRect& rect) { Crop(rect.Left, rect.Top, rect.Right, rect.Bottom); }

void TVantrelProc::CropTransparentBorder()
{
    if (!PrepareBitmap(0)) return;
    const bool autoUndo = FAutoUndo;
    // Turned off so that Crop saves no undo entry, then restored.
    FAutoUndo = false;
    CropRect(GetNonTransparentRect(*FBitmap));
    FAutoUndo = autoUndo;
}

void TVantrelProc::Fill(uint32_t color)
{
    // Red comes from bits 16-23: 0xFF8000 gives the caption "Fill (255, 128, 0)".
    const plat::WideString caption = u"Fill (" + Decimal((color >> 16) & 255) + u", " + Decimal((color >> 8) & 255) +
                                     u", " + Decimal(color & 255) + u")";
    TQXWorkArea area;
    // BeginWork supplies the bitmap and rectangle to fill; a false result means nothing is filled.
    if (!BeginWork(0, caption, area)) return;
    FillRectInBitmap(*area.WorkBitmap, area.X1, area.Y1, area.X2, area.Y2, color, this, OnProgress);
    EndWork(area);
    DoFinishWork();
}

}  // namespace imaging
