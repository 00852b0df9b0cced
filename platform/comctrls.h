// The class library's common controls: the report-style list view (TListView), the status bar
// with owner-drawn panels (TStatusBar), the progress bar (TProgressBar) and the tool bar with
// drop-down buttons (TToolBar, TToolButton).
#pragma once

#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/imglist.h"
#include "platform/menus.h"
#include "platform/stdctrls.h"

#include <memory>
#include <vector>

namespace plat {

class TListView;
class TListItem;
struct ListViewSync;

// ---- List view ----

enum TViewStyle : uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };

// A column of a report-style list view.
class TListColumn : public TObject {
public:
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& v);
    int Width() const { return FWidth; }
    void SetWidth(int v);
    int Index() const;

private:
    friend class TListColumns;
    explicit TListColumn(TListView* view) : FView(view) {}
    TListView* FView;
    WideString FCaption;
    int FWidth = 50;
};

class TListColumns {
public:
    TListColumn* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TListColumn* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Clear();

private:
    friend class TListView;
    friend class TListColumn;
    explicit TListColumns(TListView* view) : FView(view) {}
    TListView* FView;
    std::vector<std::unique_ptr<TListColumn>> FItems;
};

// The texts of an item's further columns: SubItems(0) shows in column 1 and so on. What is set
// reads back exactly.
class TListSubItems {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError for an index out of range.
    const WideString& Strings(int index) const;
    void SetStrings(int index, const WideString& s);
    const WideString& operator[](int index) const { return Strings(index); }
    int Add(const WideString& s);
    void Insert(int index, const WideString& s);
    void Delete(int index);
    void Clear();

private:
    friend class TListItem;
    explicit TListSubItems(TListItem* item) : FItem(item) {}
    TListItem* FItem;
    std::vector<WideString> FItems;
};

class TListItem : public TObject {
public:
    ~TListItem() override;
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& v);
    TListSubItems& SubItems() { return FSubItems; }
    const TListSubItems& SubItems() const { return FSubItems; }
    int Index() const;
    bool Selected() const { return FSelected; }
    void SetSelected(bool v);
    bool Focused() const;
    void SetFocused(bool v);
    void* Data() const { return FData; }
    void SetData(void* v) { FData = v; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v) { FImageIndex = v; }
    // Scrolls the list so that the item shows.
    void MakeVisible(bool PartialOK);
    // Removes the item from its list (and frees it).
    void Delete();
    TListView* ListView() const { return FView; }

private:
    friend class TListItems;
    friend class TListView;
    friend class TListSubItems;
    friend struct ListViewSync;
    explicit TListItem(TListView* view) : FView(view), FSubItems(this) {}
    void Changed();
    TListView* FView;
    WideString FCaption;
    TListSubItems FSubItems;
    bool FSelected = false;
    void* FData = nullptr;
    int FImageIndex = -1;
};

class TListItems {
public:
    TListItem* Add();
    TListItem* Insert(int index);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError for an index out of range.
    TListItem* Item(int index) const;
    TListItem* operator[](int index) const { return Item(index); }
    int IndexOf(const TListItem* item) const;
    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();

private:
    friend class TListView;
    friend class TListItem;
    friend struct ListViewSync;
    explicit TListItems(TListView* view) : FView(view) {}
    TListView* FView;
    std::vector<std::unique_ptr<TListItem>> FItems;
    int FUpdating = 0;
};

using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;

// Stands for TListView in report style: columns with header captions and widths, rows of a
// caption and sub-items, selection of one row (or several with MultiSelect), the whole row
// highlighted with RowSelect. Every selection change, by the person or the program, fires
// OnSelectItem (a deselection first). A right click sends WM_CONTEXTMENU: OnContextPopup, and
// unless that handled it, PopupMenu pops up at the mouse.
class TListView : public TWinControl {
public:
    explicit TListView(TComponent* AOwner);
    ~TListView() override;

    TListColumns& Columns() { return FColumns; }
    TListItems& Items() { return FItems; }
    TViewStyle ViewStyle() const { return FViewStyle; }
    // Report style shows the column headers, also when set after the window was made.
    void SetViewStyle(TViewStyle v);
    bool GridLines() const { return FGridLines; }
    void SetGridLines(bool v);
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool v);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool v) { FHideSelection = v; }
    // The first selected item (nullptr when none); setting selects it alone (nullptr: none).
    TListItem* Selected() const;
    void SetSelected(TListItem* item);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int SelCount() const;
    TListItem* ItemFocused() const { return FFocused; }
    void SetItemFocused(TListItem* item);
    void Clear() { FItems.Clear(); }
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* menu);

    TLVSelectItemEvent OnSelectItem;
    // Arrow keys, Home, End and the page keys move through the rows (they are not dialog keys).
    void WndProc(TMessage& Message) override;

protected:
    void* CreateWidget(void* parentWidget) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    bool DoContextPopup(TPoint MousePos) override;

private:
    friend class TListItem;
    friend class TListItems;
    friend class TListColumn;
    friend class TListColumns;
    friend class TListSubItems;
    friend struct ListViewSync;
    TListColumns FColumns{this};
    TListItems FItems{this};
    TViewStyle FViewStyle = vsIcon;
    bool FGridLines = false;
    bool FRowSelect = false;
    bool FReadOnly = false;
    bool FMultiSelect = false;
    bool FHideSelection = true;
    TListItem* FFocused = nullptr;
    TPopupMenu* FPopupMenu = nullptr;
    bool FSyncing = false;
};

// ---- Status bar ----

enum TStatusPanelStyle : uint8_t { psText, psOwnerDraw };
enum TStatusPanelBevel : uint8_t { pbNone, pbLowered, pbRaised };

class TStatusBar;

class TStatusPanel : public TObject {
public:
    const WideString& Text() const { return FText; }
    void SetText(const WideString& v);
    int Width() const { return FWidth; }
    void SetWidth(int v);
    TStatusPanelStyle Style() const { return FStyle; }
    void SetStyle(TStatusPanelStyle v);
    TStatusPanelBevel Bevel() const { return FBevel; }
    void SetBevel(TStatusPanelBevel v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    int Index() const;

private:
    friend class TStatusPanels;
    explicit TStatusPanel(TStatusBar* bar) : FBar(bar) {}
    TStatusBar* FBar;
    WideString FText;
    int FWidth = 50;
    TStatusPanelStyle FStyle = psText;
    TStatusPanelBevel FBevel = pbLowered;
    TAlignment FAlignment = taLeftJustify;
};

class TStatusPanels {
public:
    TStatusPanel* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TStatusPanel* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TStatusPanel* operator[](int index) const { return Items(index); }
    void Clear();

private:
    friend class TStatusBar;
    friend class TStatusPanel;
    explicit TStatusPanels(TStatusBar* bar) : FBar(bar) {}
    TStatusBar* FBar;
    std::vector<std::unique_ptr<TStatusPanel>> FItems;
};

using TDrawPanelEvent = std::function<void(TStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;

// Stands for TStatusBar: a bar along the bottom (alBottom, 19 pixels high) painted by the layer.
// Panel i starts where the panels before it end (the sum of their widths); its box runs from 2
// pixels below the top to the bottom and ends 2 pixels before the next panel starts. A lowered
// bevel is one sunken line around the box; texts start 2 pixels inside it. An owner-drawn panel
// is painted by OnDrawPanel with Rect the box inside its bevel, on Canvas(); child controls may
// sit over it (a progress bar). With SimplePanel the whole bar shows SimpleText.
class TStatusBar : public TCustomControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;
    TStatusPanels& Panels() { return FPanels; }
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool v);
    const WideString& SimpleText() const { return FSimpleText; }
    void SetSimpleText(const WideString& v);
    // The box of panel index inside its bevel (the Rect OnDrawPanel gets).
    TRect PanelRect(int index);
    TDrawPanelEvent OnDrawPanel;

protected:
    void Paint() override;

private:
    friend class TStatusPanel;
    friend class TStatusPanels;
    TStatusPanels FPanels{this};
    bool FSimplePanel = false;
    WideString FSimpleText;
};

// ---- Progress bar ----

// Stands for TProgressBar over Qt's progress bar. Position stays within Min .. Max.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    ~TProgressBar() override;
    int Min() const { return FMin; }
    void SetMin(int v);
    int Max() const { return FMax; }
    void SetMax(int v);
    int Position() const { return FPosition; }
    void SetPosition(int v);
    int Step() const { return FStep; }
    void SetStep(int v) { FStep = v; }
    void StepIt() { SetPosition(FPosition + FStep); }
    void StepBy(int delta) { SetPosition(FPosition + delta); }
    bool Smooth() const { return FSmooth; }
    void SetSmooth(bool v) { FSmooth = v; }

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    void Sync();
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    int FStep = 10;
    bool FSmooth = false;
};

// ---- Tool bar ----

enum TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar;

// Stands for TToolButton: a button of a tool bar. A click on it runs OnClick; on a tbsDropDown
// button the arrow at its right (14 pixels) pops DropdownMenu up below the button instead.
class TToolButton : public TWinControl {
public:
    explicit TToolButton(TComponent* AOwner);
    ~TToolButton() override;
    TToolButtonStyle Style() const { return FStyle; }
    void SetStyle(TToolButtonStyle v);
    TPopupMenu* DropdownMenu() const { return FDropdownMenu; }
    void SetDropdownMenu(TPopupMenu* menu);
    // The picture from the tool bar's Images (DisabledImages while disabled).
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    // The index among the tool bar's buttons.
    int Index() const;
    void Click() override;
    // The arrow part of a drop-down button: DropdownMenu pops up at the button's bottom left.
    void DropDownClick();
    void SetParent(TWinControl* AParent) override;
    void WndProc(TMessage& Message) override;

protected:
    void* CreateWidget(void* parentWidget) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TToolBar;
    void UpdateGlyph();
    TToolButtonStyle FStyle = tbsButton;
    TPopupMenu* FDropdownMenu = nullptr;
    int FImageIndex = -1;
    bool FDown = false;
};

// Stands for TToolBar: lays its buttons out left to right in the order they were added, each
// ButtonWidth x ButtonHeight (separators and dividers 8 pixels wide), from the top left.
class TToolBar : public TCustomControl {
public:
    explicit TToolBar(TComponent* AOwner);
    ~TToolBar() override;
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int v);
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int v);
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool v);
    // The buttons' pictures (not owned).
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* list);
    TImageList* DisabledImages() const { return FDisabledImages; }
    void SetDisabledImages(TImageList* list);
    int ButtonCount() const { return static_cast<int>(FButtons.size()); }
    TToolButton* Buttons(int index) const { return FButtons.at(static_cast<size_t>(index)); }
    // Places the buttons again.
    void ArrangeButtons();

protected:
    void Paint() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TToolButton;
    std::vector<TToolButton*> FButtons;
    TImageList* FImages = nullptr;
    TImageList* FDisabledImages = nullptr;
    int FButtonWidth = 23;
    int FButtonHeight = 22;
    bool FShowCaptions = false;
};

}  // namespace plat
