// Further controls of the class library that option dialogs are built from: the page control
// with its tab sheets (tabs can be hidden), the drop-down combo box, the check box, the track
// bar, the up-down arrows bound to an edit, a panel that shows a colour, and the colour dialog
// component. Events follow the class library: setting an edit's text, a track bar's position or
// a check box's state fires its change event as the person's action would; setting a combo
// box's ItemIndex does not (only a choice the person makes fires OnClick, then OnChange).
#pragma once

#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"

#include <functional>
#include <memory>
#include <vector>

namespace plat {

class TPageControl;

// ---- Page control ----

// Stands for TTabSheet: one page of a page control. Its caption is the tab's text; a page
// whose TabVisible is off has no tab and is never shown.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return FPageControl; }
    // Moves the page into a page control (nullptr takes it out).
    void SetPageControl(TPageControl* control);
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool v);
    // The index among the page control's pages; -1 outside one.
    int PageIndex() const;
    void WndProc(TMessage& Message) override;

private:
    friend class TPageControl;
    TPageControl* FPageControl = nullptr;
    bool FTabVisible = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Stands for TPageControl: a row of tabs above the active page. A click on a tab asks
// OnChanging, then shows that page and fires OnChange; setting ActivePage in code fires
// neither. The tab row is TabHeight pixels; pages fill the rest inside a 2-pixel frame.
class TPageControl : public TCustomControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;
    int PageCount() const { return static_cast<int>(FPages.size()); }
    TTabSheet* Pages(int index) const { return FPages.at(static_cast<size_t>(index)); }
    TTabSheet* ActivePage() const { return FActivePage; }
    // A page of this control, or nullptr; a page whose tab is hidden is not shown.
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }
    void SetActivePageIndex(int index);
    // The tab rectangle of a page in client coordinates; empty when its tab is hidden.
    TRect TabRect(TTabSheet* page);
    // The area the pages fill.
    TRect DisplayRect() const;
    static constexpr int TabHeight = 20;
    // The pages follow the control's size at once, with or without a window.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void PlacePages();
    std::vector<TTabSheet*> FPages;
    TTabSheet* FActivePage = nullptr;
};

// ---- Combo box ----

enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList };

class TComboBox;

// The entries of a combo box; every change shows at once.
class TComboBoxItems {
public:
    int Add(const WideString& s);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError for an index out of range.
    const WideString& Strings(int index) const;
    const WideString& operator[](int index) const { return Strings(index); }
    int IndexOf(const WideString& s) const;

private:
    friend class TComboBox;
    explicit TComboBoxItems(TComboBox* box) : FBox(box) {}
    TComboBox* FBox;
    std::vector<WideString> FItems;
};

// Stands for TComboBox. With csDropDownList the person can only pick an entry; Text() is then
// the chosen entry. ItemIndex -1 means no entry.
class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    ~TComboBox() override;
    TComboBoxItems& Items() { return FItems; }
    int ItemIndex() const { return FItemIndex; }
    // Selects an entry (out of range: none); fires no event.
    void SetItemIndex(int index);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle v) { FStyle = v; }
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int v) { FDropDownCount = v; }
    // The person picks an entry (the path of a click in the open list): ItemIndex, OnClick,
    // OnChange.
    void Select(int index);
    TNotifyEvent OnChange;

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    friend class TComboBoxItems;
    void SyncItems();
    TComboBoxItems FItems{this};
    int FItemIndex = -1;
    TComboBoxStyle FStyle = csDropDown;
    int FDropDownCount = 8;
};

// ---- Check box ----

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

// Stands for TCheckBox: a click or Space toggles Checked; every change of Checked, by the
// person or the program, fires OnClick.
class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    ~TCheckBox() override;
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState v);
    void WndProc(TMessage& Message) override;

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    TCheckBoxState FState = cbUnchecked;
};

// ---- Track bar ----

enum TTrackBarOrientation : uint8_t { trHorizontal, trVertical };

// Stands for TTrackBar: a slider over Min .. Max with a tick every Frequency positions. Every
// change of Position, dragged or set, fires OnChange; setting the same position fires nothing.
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    ~TTrackBar() override;
    int Min() const { return FMin; }
    void SetMin(int v);
    int Max() const { return FMax; }
    void SetMax(int v);
    int Position() const { return FPosition; }
    void SetPosition(int v);
    int Frequency() const { return FFrequency; }
    void SetFrequency(int v);
    int ThumbLength() const { return FThumbLength; }
    void SetThumbLength(int v) { FThumbLength = v; }
    TTrackBarOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TTrackBarOrientation v) { FOrientation = v; }
    TNotifyEvent OnChange;

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    void Sync();
    int FMin = 0;
    int FMax = 10;
    int FPosition = 0;
    int FFrequency = 1;
    int FThumbLength = 20;
    TTrackBarOrientation FOrientation = trHorizontal;
};

// ---- Up-down ----

enum TUDBtnType : uint8_t { btNext, btPrev };
enum TUDAlignButton : uint8_t { udLeft, udRight };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;

// Stands for TUpDown: two arrow buttons (upper half up, lower half down) that step Position by
// Increment within Min .. Max. With an Associate edit the up-down sits at its right, starts
// from the number the edit shows and writes each new position into the edit's text (which
// fires the edit's OnChange); setting Position does the same.
class TUpDown : public TCustomControl {
public:
    explicit TUpDown(TComponent* AOwner);
    ~TUpDown() override;
    int Min() const { return FMin; }
    void SetMin(int v) { FMin = v; }
    int Max() const { return FMax; }
    void SetMax(int v) { FMax = v; }
    int Increment() const { return FIncrement; }
    void SetIncrement(int v) { FIncrement = v; }
    // With an associate, the number its text shows (held to Min .. Max), else the stored one.
    int Position() const;
    void SetPosition(int v);
    TWinControl* Associate() const { return FAssociate; }
    void SetAssociate(TWinControl* edit);
    bool Thousands() const { return FThousands; }
    void SetThousands(bool v) { FThousands = v; }
    // One step as the arrow's click makes it.
    void Step(TUDBtnType button);
    TUDClickEvent OnClick;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void WriteAssociate();
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    int FIncrement = 1;
    bool FThousands = true;
    TWinControl* FAssociate = nullptr;
};

// ---- Colour panel ----

// A panel that shows a colour: a sunken frame around Color, no caption. With ParentBackground
// on (the themed default) it shows its parent's colour instead, as a themed panel does; colour
// pickers turn it off.
class TColorPanel : public TPanel {
public:
    explicit TColorPanel(TComponent* AOwner);
    ~TColorPanel() override;
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool v);
    // The colour the panel paints.
    TColor ShownColor() const;

protected:
    void Paint() override;

private:
    bool FParentBackground = true;
};

// The colour dialog component is TColorDialog in platform/dialogs.h.

// ---- Fonts ----

// The face shown for a font name, as the system's font substitution gives it: the name itself
// when the face is installed, else a present face of the same kind ("MS Sans Serif", "MS Shell
// Dlg", "Tahoma" and the other sans-serif dialog faces fall back to a present sans-serif face).
WideString PresentFontName(const WideString& name);
bool FontInstalled(const WideString& name);

}  // namespace plat
