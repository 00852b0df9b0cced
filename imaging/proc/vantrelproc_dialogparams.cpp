// TIPDialogParams: the settings block of the image-processing dialogs.
#include "imaging/proc/vantrelproc_dialogparams.h"

namespace imaging {

TIPDialogParams::TIPDialogParams() { Reset(); }

int32_t TIPDialogParams::PageIndex(int which) const
{
    // An out-of-range index reads -1 without touching the array.
    return which >= 0 && which < kPageIndexCount ? FPageIndexes[size_t(which)] : -1;
}

void TIPDialogParams::SetPageIndex(int which, int32_t value)
{
    if (which >= 0 && which < kPageIndexCount) FPageIndexes[size_t(which)] = value;
    // Clears the preview even when which is out of range and nothing is stored.
    FPreview.Clear();
}

void TIPDialogParams::Reset()
{
    // Each SetPageIndex call here empties the preview as well.
    for (int i = 0; i < kPageIndexCount; ++i) SetPageIndex(i, -1);
    Values1.fill(0);
    for (auto& row : Matrix) row.fill(0);
    Matrix[1][1] = 1;  // a 3 x 3 kernel that leaves the picture as it is
    Value2 = 0;
    const TQXRGB black{0, 0, 0}, white{255, 255, 255};
    for (auto& pair : ColorPairs) pair = {black, white};
    Values3 = {0, 0, 0};
    Values4 = {150, 150};
    Color = white;
    Values5 = {0, 1, 0, 0, 150, 150};
    Double1 = 1.7;
    Values6 = {1, 10, 10, 0, 0, 0, 1, 0, 0};
    Double2 = 1.0;
    Values7 = {1, 4};
    Flag = true;
    FPreview.Clear();
}

}  // namespace imaging
