// TVantrelMView: selection, mouse, keyboard and playing.
//
// The grid keeps a current image and, with multi-select, a list of selected images in the order
// they were selected. The list never holds an index twice, so that deleting the selection
// deletes each selected image once.
#include "imaging/views/vantrelmview.h"

#include "imaging/views/view_math.h"
#include "platform/timers.h"
#include "platform/winuser.h"

#include <algorithm>

namespace imaging {

using namespace plat;

namespace {

// A linear search of the selection list.
bool Listed(const std::vector<int>& list, int index) { return std::find(list.begin(), list.end(), index) != list.end(); }

// Restores the add and keep flags when a handler leaves, also by an exception.
class TFlagsScope {
public:
    // Saves both flags at construction. The destructor writes them back.
    TFlagsScope(bool& add, bool& keep) : FAdd(add), FKeep(keep), FSavedAdd(add), FSavedKeep(keep) {}
    ~TFlagsScope()
    {
        FAdd = FSavedAdd;
        FKeep = FSavedKeep;
    }
    TFlagsScope(const TFlagsScope&) = delete;
    TFlagsScope& operator=(const TFlagsScope&) = delete;

private:
    bool& FAdd;
    bool& FKeep;
    bool FSavedAdd, FSavedKeep;
};

}  // namespace

// ---- queries ------------------------------------------------------------------------------------

int TVantrelMView::GetSelectedIndex(int k) const
{
    // An index outside the list gives -1.
    return k >= 0 && k < GetSelectedCount() ? FSelectedList[static_cast<size_t>(k)] : -1;
}

bool TVantrelMView::IsSelected(int Index) const
{
    // The current image counts as selected even when it is not listed, which is always the case in
    // single-select mode, where the list is never filled.
    return Index >= 0 && (Index == FCurrentImage || Listed(FSelectedList, Index));
}

// ---- the selection core -------------------------------------------------------------------------

bool TVantrelMView::UnlistSelected(int Index)
{
    auto it = std::find(FSelectedList.begin(), FSelectedList.end(), Index);
    // An index that is not listed fires no deselect event.
    if (it == FSelectedList.end()) return false;
    FSelectedList.erase(it);
    DoImageDeselect(Index);
    return true;
}

void TVantrelMView::ChangeSelection(int Index)
{
    // Cleared first, so callers can tell whether this call changed anything. The early return
    // leaves it false.
    FSelectionChanged = false;
    if (FPlaying || Index < 0 || Index >= GetImageCount()) return;
    // The picture being worked on goes back into the store before another becomes current.
    if (FCurrentImage >= 0 && FCurrentBitmap) ReleaseCurrentBitmap();
    if (FEnableMultiSelect) {
        if (!FAddFlag) {
            // The old list is moved out and emptied before the events fire, so each handler sees
            // an empty list, and each old index is deselected once.
            const std::vector<int> old = std::move(FSelectedList);
            FSelectedList.clear();
            for (int i : old) DoImageDeselect(i);
        } else if (Listed(FSelectedList, Index) &&
                   (!(FMultiSelectionOptions & qxmoLeaveOneSelected) || FSelectedList.size() > 1)) {
            // With the add flag, clicking a listed image removes it from the list. Under
            // qxmoLeaveOneSelected this happens only when another image stays listed.
            UnlistSelected(Index);
            if (!FKeepFlag) {
                // Without the keep flag, removing an image also leaves no current image.
                FCurrentImage = -1;
                FCurrentBitmap = nullptr;
                FSelectionChanged = true;
                return;
            }
        }
        // The only selected image kept by qxmoLeaveOneSelected stays listed once.
        if (!Listed(FSelectedList, Index)) FSelectedList.push_back(Index);
    }
    // Single-select mode never touches the list; the current index alone is the selection.
    FCurrentImage = Index;
    FCurrentBitmap = nullptr;
    CallBitmapChangeHandlers();
    DoImageSelect(Index);
    FSelectionChanged = true;
}

void TVantrelMView::SetSelectedImage(int Index)
{
    if (FPlaying || Index < 0 || Index >= GetImageCount()) return;
    // Re-selecting the current image is skipped unless the add flag is set, because with that flag
    // it toggles.
    if (Index == FCurrentImage && !FAddFlag) return;
    ChangeSelection(Index);
    UpdateEx(false);
}

void TVantrelMView::DeselectAll()
{
    DeselectAllNoUpdate();
    UpdateEx(false);
}

void TVantrelMView::DeselectAllNoUpdate()
{
    if (FCurrentImage >= 0 && FCurrentBitmap) ReleaseCurrentBitmap();
    FCurrentBitmap = nullptr;
    const std::vector<int> old = std::move(FSelectedList);
    FSelectedList.clear();
    const int current = FCurrentImage;
    FCurrentImage = -1;
    // In multi-select mode only listed images get a deselect event. Otherwise the former current
    // image gets one.
    if (FEnableMultiSelect) {
        for (int i : old) DoImageDeselect(i);
    } else if (current >= 0) {
        DoImageDeselect(current);
    }
}

void TVantrelMView::SelectAtPos(int X, int Y, TShiftState Shift)
{
    TFlagsScope flags(FAddFlag, FKeepFlag);
    // Shift or Ctrl adds to the selection. The flag is restored when the method returns.
    if (Shift & (ssShift | ssCtrl)) FAddFlag = true;
    const int i = ImageAtPos(X, Y);
    if (i == -1) return;
    const int c = FCurrentImage;
    if (FEnableMultiSelect && (Shift & ssShift) && (i != c || FAddFlag)) {
        if (FMultiSelectionOptions & qxmoRegion) {
            // The rectangle of rows and columns spanned by the two cells.
            const int columns = LayoutColumns();
            // Example: with 5 columns, c=2 (row 0, column 2) and i=13 (row 2, column 3) span
            // indexes 2, 3, 7, 8, 12 and 13. The loop adds 3, 7, 8 and 12, and the final call adds
            // 13.
            const int r1 = std::min(GetImageRow(c), GetImageRow(i)), r2 = std::max(GetImageRow(c), GetImageRow(i));
            const int c1 = std::min(GetImageCol(c), GetImageCol(i)), c2 = std::max(GetImageCol(c), GetImageCol(i));
            for (int r = r1; r <= r2; ++r)
                for (int col = c1; col <= c2; ++col) {
                    const int64_t index = int64_t{r} * columns + col;
                    // Cells past the end of a partial last row are skipped.
                    if (index < 0 || index >= GetImageCount()) continue;
                    const int idx = static_cast<int>(index);
                    if (idx != c && idx != i && !Listed(FSelectedList, idx)) ChangeSelection(idx);
                }
        } else if (i != c) {
            // The images between the current one and the clicked one (none when they are one).
            const int step = i > c ? 1 : -1;
            // Example: c=2 and i=6 add 3, 4 and 5, and the final call adds 6. With no current
            // image (c = -1) and i=3, the loop adds 0, 1 and 2.
            for (int idx = c + step; idx != i; idx += step)
                if (!Listed(FSelectedList, idx)) ChangeSelection(idx);
        }
    }
    ChangeSelection(i);
    if (FVisibleSelection) UpdateEx(false);
    CallBitmapChangeHandlers();
}

// The anchor alone selected, then the range from it to the image at (X, Y).
void TVantrelMView::SelectRangeFromAnchor(int Anchor, int X, int Y)
{
    TFlagsScope flags(FAddFlag, FKeepFlag);
    // Without the add flag, the anchor alone is selected. With the keep flag, the range's last
    // cell cannot clear the current image. The ssShift passed to SelectAtPos then sets the add
    // flag for the range. Example: anchor 4 and a pointer over cell 9 select 4 through 9.
    FAddFlag = false;
    FKeepFlag = true;
    DeselectAllNoUpdate();
    ChangeSelection(Anchor < 0 ? 0 : Anchor);
    SelectAtPos(X, Y, ssShift);
}

void TVantrelMView::SetEnableMultiSelect(bool Value)
{
    if (Value == FEnableMultiSelect) return;
    FEnableMultiSelect = Value;
    Update();
}

void TVantrelMView::SetMouseInteract(TQXMMouseInteract Value) { FMouseInteract = Value; }
void TVantrelMView::SetKeyInteract(TQXMKeyInteract Value) { FKeyInteract = Value; }

void TVantrelMView::DoImageSelect(int Index)
{
    // Events fire only inside a user action scope, so selection changes made by code are silent.
    // Deselect events are also suppressed during destruction.
    if (InUserAction() && OnImageSelect) OnImageSelect(this, Index);
}

void TVantrelMView::DoImageDeselect(int Index)
{
    if (InUserAction() && !FDestroying && OnImageDeselect) OnImageDeselect(this, Index);
}

// ---- mouse --------------------------------------------------------------------------------------

void TVantrelMView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseDown(Button, Shift, X, Y);
    TUserActionScope action(*this);
    if (FDoubleClicked) {
        // The press Windows reports with a double click: the first click already selected.
        FDoubleClicked = false;
        return;
    }
    if (CanFocus()) SetFocus();
    // The press position and scroll offset are kept for drag scrolling, and the pressed cell is
    // kept as the anchor of dragged ranges.
    FPressPos = Point(X, Y);
    FPressViewX = FViewX;
    FPressViewY = FViewY;
    FPressImage = ImageAtPos(X, Y);
    FLastMoveImage = FPressImage;
    FDraggedRange = false;
    FSelectionChanged = false;
    FPressed = true;
    // With select-on-release, another button, or no select flag, only the press state is recorded.
    if ((FMultiSelectionOptions & qxmoSelectOnMouseUp) || Button != mbLeft || !(FMouseInteract & mmiSelect)) return;
    if ((Shift & ssShift) && FEnableMultiSelect) {
        SelectRangeFromAnchor(FRangeAnchor, X, Y);
        // Marks the range as made, so releasing the button does not select again.
        FDraggedRange = true;
    } else if (FPressImage >= 0 && IsSelected(FPressImage)) {
        // Several selected images stay selected while the button is down (they may be dragged).
        FRangeAnchor = FPressImage;
    } else {
        FRangeAnchor = FPressImage;
        SelectAtPos(X, Y, Shift);
    }
}

void TVantrelMView::MouseMove(TShiftState Shift, int X, int Y)
{
    TQXView::MouseMove(Shift, X, Y);
    if (!FPressed || !HandleAllocated() || GetCapture() != Handle()) return;
    TUserActionScope action(*this);
    if ((FMouseInteract & mmiSelect) && FEnableMultiSelect) {
        const int i = ImageAtPos(X, Y);
        // The range is rebuilt only when the pointer enters another cell. It starts from the
        // pressed cell, or from cell 0 when the press missed every cell.
        if (i != -1 && i != FLastMoveImage) {
            FLastMoveImage = i;
            SelectRangeFromAnchor(FPressImage, X, Y);
            FDraggedRange = true;
        }
    }
    if ((FMouseInteract & mmiScroll) && (X != FPressPos.X || Y != FPressPos.Y)) {
        // The content follows the pointer. Example: pressed at y=100 with the view at 300, then
        // moved to y=60, puts the view at 340.
        SetViewXY(FPressViewX + FPressPos.X - X, FPressViewY + FPressPos.Y - Y);
        DoViewChange(0);
    }
}

void TVantrelMView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseUp(Button, Shift, X, Y);
    if (!FPressed) return;
    FPressed = false;
    if (FPlaying || Button != mbLeft) return;
    TUserActionScope action(*this);
    if (FMouseInteract & mmiSelect) {
        if (FMultiSelectionOptions & qxmoSelectOnMouseUp) {
            // A release after a dragged range keeps that range.
            if (!FDraggedRange) SelectAtPos(X, Y, Shift);
        } else if (!FSelectionChanged) {
            // A click on an already selected image makes it the only selection on release.
            SelectAtPos(X, Y, Shift);
        }
    }
    if ((FMouseInteract & mmiScroll) && (X != FPressPos.X || Y != FPressPos.Y)) {
        // The release repeats the scroll for the final pointer position.
        SetViewXY(FPressViewX + FPressPos.X - X, FPressViewY + FPressPos.Y - Y);
        DoViewChange(0);
    }
}

void TVantrelMView::WMLButtonDblClk(TMessage& Message)
{
    // The flag is set only while the base class handles the double click, so the press it reports
    // returns early in MouseDown.
    FDoubleClicked = true;
    TQXView::WndProc(Message);
    FDoubleClicked = false;
}

// ---- keyboard -----------------------------------------------------------------------------------

void TVantrelMView::KeyDown(WORD& Key, TShiftState Shift)
{
    TQXView::KeyDown(Key, Shift);
    TUserActionScope action(*this);
    if (FPlaying || !(FKeyInteract & mkiMoveSelected)) return;
    // The codes follow MoveSelection: 0 left, 1 right, 2 up, 3 down, 4 home, 5 end, 6 page down, 7
    // page up.
    int kind = -1;
    switch (Key) {
    case VK_PRIOR: kind = 7; break;
    case VK_NEXT: kind = 6; break;
    case VK_END: kind = 5; break;
    case VK_HOME: kind = 4; break;
    case VK_LEFT: kind = 0; break;
    case VK_UP: kind = 2; break;
    case VK_RIGHT: kind = 1; break;
    case VK_DOWN: kind = 3; break;
    default: return;
    }
    {
        TFlagsScope flags(FAddFlag, FKeepFlag);
        // Shift or Ctrl adds the target image and keeps the current one instead of replacing it.
        if (FEnableMultiSelect && (Shift & (ssShift | ssCtrl))) FAddFlag = FKeepFlag = true;
        MoveSelection(kind);
        DoViewChange(0);
    }
    // The anchor follows the current image unless Shift is held, so a later Shift-click ranges
    // from the last image reached without Shift.
    if (FEnableMultiSelect && !(Shift & ssShift)) FRangeAnchor = FCurrentImage;
    UpdateEx(false);
}

void TVantrelMView::MoveSelection(int Kind)
{
    const int count = GetImageCount();
    if (count == 0) return;
    const int c = LayoutColumns();
    // A columns setting below -1 must not turn a page down into a page up.
    const int64_t page = int64_t{std::max(c, 0)} * ViewDiv(int64_t{ClientHeight()} - FVertBorder, int64_t{FVertBorder} + FThumbHeight);
    const int k = FCurrentImage;
    int64_t next = -1;
    switch (Kind) {
    // Left with no current image stays without one. Right from no current image goes to 0.
    case 0: next = k == -1 ? -1 : k - 1; break;
    case 1: next = int64_t{k} + 1; break;
    case 2:
        // A grid width of 0 moves up and down by one image. Otherwise the move happens only when
        // the target row exists, so Down on the last row stays put.
        if (FGridWidth == 0)
            next = int64_t{k} - 1;
        else if (int64_t{k} - c >= 0)
            next = int64_t{k} - c;
        break;
    case 3:
        if (FGridWidth == 0)
            next = int64_t{k} + 1;
        else if (int64_t{k} + c < count)
            next = int64_t{k} + c;
        break;
    case 4: next = 0; break;
    case 5: next = count - 1; break;
    case 6: next = std::min<int64_t>(int64_t{k} + page, count - 1); break;
    case 7: next = k == -1 ? -1 : std::max<int64_t>(int64_t{k} - page, 0); break;
    default: return;
    }
    // A target outside the list selects nothing, but the view is still scrolled to the current
    // image below.
    if (next >= 0 && next < count) SetSelectedImage(static_cast<int>(next));

    const TQXMViewImage* image = GetImage(FCurrentImage);
    if (!image || GetImageVisibility(FCurrentImage) == 2) return;
    const int cw = ClientWidth(), ch = ClientHeight();
    // Left, up, home and page up bring the cell's top-left in, keeping the borders. Right, down,
    // end and page down bring its bottom-right in. Right and left set both axes at once.
    switch (Kind) {
    case 0: SetViewXY(image->X - FHorizBorder, image->Y - FVertBorder); break;
    case 1:
        SetViewXY(image->X + FThumbWidth + FHorizBorder - cw, image->Y + FThumbHeight + FVertBorder - ch);
        break;
    case 2:
    case 7:
        SetViewY(image->Y - FVertBorder);
        if (GetImageVisibility(FCurrentImage) != 2) SetViewX(image->X - FHorizBorder);
        break;
    case 3:
    case 5:
    case 6:
        SetViewY(image->Y + FThumbHeight + FVertBorder - ch);
        if (GetImageVisibility(FCurrentImage) != 2) SetViewX(image->X + FThumbWidth + FHorizBorder - cw);
        break;
    case 4: SetViewXY(0, 0); break;
    default: break;
    }
}

// ---- playing ------------------------------------------------------------------------------------

void TVantrelMView::SetPlaying(bool Value)
{
    if (Value == FPlaying) return;
    if (Value) {
        // The display mode and current image are saved and restored when playing stops.
        // SetSelectedImage ignores a saved -1.
        FSavedDisplayMode = FDisplayMode;
        FSavedCurrent = FCurrentImage;
        DeselectAll();
        FPlaying = true;
        PlayFrame();
        return;
    }
    FPlaying = false;
    if (FPlayTimerArmed && HandleAllocated()) KillTimer(Handle(), 1);
    FPlayTimerArmed = false;
    SetDisplayMode(FSavedDisplayMode);
    SetSelectedImage(FSavedCurrent);
}

void TVantrelMView::PlayFrame()
{
    // The guard stops a frame from starting inside another.
    if (FInPlayFrame || FDestroying) return;
    FInPlayFrame = true;
    // Any pending timer is killed first, so at most one play timer is armed.
    if (FPlayTimerArmed && HandleAllocated()) KillTimer(Handle(), 1);
    FPlayTimerArmed = false;
    if (!FPlaying) {
        FInPlayFrame = false;
        return;
    }
    if (FDisplayMode != mdSingle) {
        FDisplayMode = mdSingle;
        Update();
    }
    const int count = GetImageCount();
    // With no images this leaves the frame at -1 and returns.
    if (FDisplayedFrame > count - 1) FDisplayedFrame = count - 1;
    if (count == 0) {
        FInPlayFrame = false;
        return;
    }
    if (FDisplayedFrame < 0) FDisplayedFrame = 0;
    const int shown = FDisplayedFrame;
    if (OnPlayFrame) OnPlayFrame(this, shown);
    if (HandleAllocated()) {
        // The frame is painted at once, and the window is then marked valid so no second paint
        // follows.
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        ValidateRect(Handle(), nullptr);
    }
    // After the last frame playback wraps to 0, and the bitmap change handlers run once per loop.
    if (FDisplayedFrame >= count - 1) {
        FDisplayedFrame = 0;
        CallBitmapChangeHandlers();
    } else {
        ++FDisplayedFrame;
    }
    if (HandleAllocated()) {
        const TQXMViewImage* image = GetImage(shown);
        // The next frame is due after the shown frame's delay, at least 10 ms. A delay of 0
        // becomes 10.
        const int delay = std::max(image ? image->delay : 0, 10);
        SetTimer(Handle(), 1, static_cast<UINT>(delay), nullptr);
        FPlayTimerArmed = true;
    }
    FInPlayFrame = false;
}

void TVantrelMView::WMTimer(TMessage& Message)
{
    // Only timer 1 while playing advances the playback. Every other timer message goes to the base
    // class.
    if (Message.WParam == 1 && FPlaying) {
        PlayFrame();
        return;
    }
    TQXView::WndProc(Message);
}

}  // namespace imaging
