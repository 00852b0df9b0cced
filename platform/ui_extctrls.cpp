// Page control, combo box, check box, track bar, up-down, colour panel and colour dialog. The
// combo box, check box and track bar host Qt's widgets; the page control and the up-down are
// drawn by the layer (the pages are ordinary windows, shown and hidden as the tabs choose).
#include "platform/ui_extctrls.h"

#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"
#include "platform/ui_internal.h"
#include "platform/ui_qt_internal.h"
#include "platform/user_draw.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QSlider>

#include <algorithm>
#include <string>

namespace plat {

namespace {

template <class W>
W* WidgetAs(const TWinControl* c)
{
    return static_cast<W*>(static_cast<QWidget*>(c->Widget()));
}

// Width of a tab: its caption and 6 pixels each side.
int TabWidth(TCanvas& c, const WideString& caption)
{
    return c.TextExtent(ui::FromQt(ui::PlainCaption(caption))).cx + 12;
}

}  // namespace

// ---- TTabSheet ----

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner)
{
    // A page starts hidden; only SetActivePage shows one, so every page that is not active stays
    // invisible.
    SetVisible(false);
}

TTabSheet::~TTabSheet()
{
    // Unlinking here keeps the control's page list from holding a pointer to a freed page.
    if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* control)
{
    // Passing the current control does nothing; passing nullptr only removes the page. The old
    // control drops the page before the new one takes it, since InsertPage overwrites
    // FPageControl.
    if (control == FPageControl) return;
    if (FPageControl) FPageControl->RemovePage(this);
    if (control) control->InsertPage(this);
}

void TTabSheet::SetTabVisible(bool v)
{
    if (v == FTabVisible) return;
    FTabVisible = v;
    if (FPageControl == nullptr) return;
    // Only the active page follows its tab's visibility; other pages stay hidden whatever the
    // flag.
    if (!v && FPageControl->FActivePage == this) SetVisible(false);
    if (v && FPageControl->FActivePage == this) SetVisible(true);
    // Hiding or showing a tab shifts every tab to its right, so the whole tab row is repainted.
    FPageControl->Invalidate();
}

int TTabSheet::PageIndex() const
{
    if (FPageControl == nullptr) return -1;
    const auto& pages = FPageControl->FPages;
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::WndProc(TMessage& Message)
{
    // A new caption changes the tab's text and width, so the tab row is repainted.
    if (Message.Msg == CM_TEXTCHANGED && FPageControl) FPageControl->Invalidate();
    TWinControl::WndProc(Message);
}

// ---- TPageControl ----

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetBounds(0, 0, 289, 193);
    SetTabStop(true);
}

TPageControl::~TPageControl()
{
    // The pages' back-pointers are cleared so that a page destroyed later does not call RemovePage
    // on this freed control.
    for (TTabSheet* p : FPages) p->FPageControl = nullptr;
}

void TPageControl::InsertPage(TTabSheet* page)
{
    // Appending makes the new page's tab the last one. The page fills DisplayRect and stays hidden
    // until it is made active.
    FPages.push_back(page);
    page->FPageControl = this;
    page->SetParent(this);
    page->SetBoundsRect(DisplayRect());
    page->SetVisible(false);
    Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page)
{
    FPages.erase(std::remove(FPages.begin(), FPages.end(), page), FPages.end());
    page->FPageControl = nullptr;
    // Removing the active page leaves no active page; no other page is shown in its place.
    if (FActivePage == page) FActivePage = nullptr;
    if (!(ComponentState() & csDestroying) && page->Parent() == this) page->SetParent(nullptr);
    Invalidate();
}

TRect TPageControl::DisplayRect() const
{
    const TRect r = ClientRect();
    // Example: a 289 by 193 client gives (2, 22, 287, 191). The max calls keep the rectangle from
    // turning inside out when the control is smaller than the tab row and frame.
    return Rect(r.Left + 2, r.Top + TabHeight + 2, std::max(r.Left + 2, r.Right - 2),
                std::max(r.Top + TabHeight + 2, r.Bottom - 2));
}

void TPageControl::PlacePages()
{
    const TRect r = DisplayRect();
    // Every page gets the same rectangle, so switching pages never moves them.
    for (TTabSheet* p : FPages) p->SetBoundsRect(r);
}

void TPageControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // Pages are placed here as well as on WM_SIZE, so they follow the size even before a window
    // exists.
    PlacePages();
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    // A page belonging to another control is ignored without any change or event.
    if (page != nullptr && page->FPageControl != this) return;
    if (page == FActivePage) return;
    TTabSheet* old = FActivePage;
    FActivePage = page;
    // The new page is shown before the old one is hidden; a page whose tab is hidden becomes
    // active but stays invisible.
    if (page) page->SetVisible(page->TabVisible());
    if (old) old->SetVisible(false);
    Invalidate();
}

void TPageControl::SetActivePageIndex(int index)
{
    // An index outside 0 .. PageCount-1 makes no page active.
    SetActivePage(index >= 0 && index < PageCount() ? FPages[static_cast<size_t>(index)] : nullptr);
}

TRect TPageControl::TabRect(TTabSheet* page)
{
    int x = 2;
    TCanvas& c = Canvas();
    // The control's font is set before measuring so that the widths match what Paint draws.
    c.Font().Assign(Font());
    // Tabs run left to right from x = 2, and hidden tabs take no space. Example: visible captions
    // 40 and 30 pixels wide give tabs [2, 54) and [54, 96).
    for (TTabSheet* p : FPages) {
        if (!p->TabVisible()) {
            if (p == page) return TRect{};
            continue;
        }
        const int w = TabWidth(c, p->Caption());
        if (p == page) return Rect(x, 2, x + w, TabHeight + 2);
        x += w;
    }
    // A page that is not one of this control's pages also gets an empty rectangle.
    return TRect{};
}

void TPageControl::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_SIZE) PlacePages();
    TCustomControl::WndProc(Message);
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    for (TTabSheet* p : FPages) {
        const TRect r = TabRect(p);
        // A zero-width rectangle marks a hidden tab, which cannot be clicked.
        if (r.Width() <= 0 || X < r.Left || X >= r.Right || Y < r.Top || Y >= r.Bottom) continue;
        if (p == FActivePage) return;
        bool allow = true;
        // OnChanging may clear allow to veto the switch. OnChange fires only on this click path,
        // never from SetActivePage.
        if (OnChanging) OnChanging(this, allow);
        if (!allow) return;
        SetActivePage(p);
        if (OnChange) OnChange(this);
        return;
    }
}

void TPageControl::Paint()
{
    TCanvas& c = Canvas();
    c.Brush().SetColor(Color());
    c.Brush().SetStyle(bsSolid);
    c.FillRect(ClientRect());
    c.Font().Assign(Font());
    TRect frame = Rect(0, TabHeight, ClientWidth(), ClientHeight());
    // The raised frame starts below the tab row and surrounds the page area.
    DrawEdge(c.Handle(), &frame, EDGE_RAISED, BF_RECT);
    for (TTabSheet* p : FPages) {
        TRect r = TabRect(p);
        if (r.Width() <= 0) continue;
        const bool active = p == FActivePage;
        // The active tab grows 2 pixels to each side and upward and 1 pixel down, so it covers the
        // frame's top edge and looks joined to its page.
        if (active) r = Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 1);
        c.FillRect(r);
        DrawEdge(c.Handle(), &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        const WideString text = ui::FromQt(ui::PlainCaption(p->Caption()));
        const TSize size = c.TextExtent(text);
        // A clear brush keeps the text from painting a background box; the solid brush is restored
        // for the next tab's FillRect.
        c.Brush().SetStyle(bsClear);
        c.TextOut(r.Left + (r.Width() - size.cx) / 2, r.Top + (r.Height() - size.cy) / 2, text);
        c.Brush().SetStyle(bsSolid);
    }
}

// ---- TComboBox ----

int TComboBoxItems::Add(const WideString& s)
{
    FItems.push_back(s);
    // The widget's list is rebuilt from FItems each time; the index returned is the new entry's.
    FBox->SyncItems();
    return Count() - 1;
}

void TComboBoxItems::Clear()
{
    FItems.clear();
    // The selection and the text are reset before the widget is rebuilt, so the widget gets index
    // -1.
    FBox->FItemIndex = -1;
    FBox->SetText(WideString());
    FBox->SyncItems();
}

const WideString& TComboBoxItems::Strings(int index) const
{
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<size_t>(index)];
}

int TComboBoxItems::IndexOf(const WideString& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareText(FItems[static_cast<size_t>(i)], s) == 0) return i;
    return -1;
}

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 145, 21);
    SetTabStop(true);
    SetColor(clWindow);
    // With click events off, Click comes only from Select.
    SetControlStyle(ControlStyle() & ~csClickEvents);
}

TComboBox::~TComboBox()
{
    ui::DetachHosted(this);
}

void TComboBox::SyncItems()
{
    auto* b = WidgetAs<QComboBox>(this);
    // Without a widget there is nothing to update; CreateWidget fills the list from FItems later.
    if (b == nullptr) return;
    // Signals are blocked so that the rebuild reports nothing to the control.
    const QSignalBlocker block(b);
    b->clear();
    for (const WideString& s : FItems.FItems) b->addItem(ui::QtText(s));
    b->setCurrentIndex(FItemIndex);
}

void TComboBox::SetItemIndex(int index)
{
    // Example: 5 with three entries becomes -1, so the text is emptied.
    if (index < -1 || index >= FItems.Count()) index = -1;
    FItemIndex = index;
    SetText(index >= 0 ? FItems.Strings(index) : WideString());
    if (auto* b = WidgetAs<QComboBox>(this)) {
        const QSignalBlocker block(b);
        b->setCurrentIndex(index);
    }
}

void TComboBox::Select(int index)
{
    // Order: ItemIndex and Text first, then Click, then OnChange, so both handlers see the new
    // selection.
    SetItemIndex(index);
    Click();
    if (OnChange) OnChange(this);
}

void* TComboBox::CreateWidget(void* parentWidget)
{
    auto* b = new QComboBox(static_cast<QWidget*>(parentWidget));
    // Only csDropDownList is read-only; csSimple and csDropDown are both editable.
    b->setEditable(FStyle != csDropDownList);
    // The widget needs at least one visible row, so a count of 0 or less shows 1.
    b->setMaxVisibleItems(std::max(1, FDropDownCount));
    for (const WideString& s : FItems.FItems) b->addItem(ui::QtText(s));
    b->setCurrentIndex(FItemIndex);
    ui::ApplyFont(b, Font());
    // activated: the person's choice only (the program's own selection is silent).
    QObject::connect(b, &QComboBox::activated, b, [this](int index) { ui::Guarded(this, [&] { Select(index); }); });
    return b;
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 97, 17);
    SetTabStop(true);
    // With click events off, Click comes only from SetState.
    SetControlStyle(ControlStyle() & ~csClickEvents);
}

TCheckBox::~TCheckBox()
{
    ui::DetachHosted(this);
}

void TCheckBox::SetState(TCheckBoxState v)
{
    // Setting the same state fires no Click.
    if (v == FState) return;
    FState = v;
    if (auto* b = WidgetAs<QCheckBox>(this)) {
        const QSignalBlocker block(b);
        // The signal blocker keeps this programmatic change from reaching the clicked handler.
        b->setCheckState(v == cbChecked ? Qt::Checked : v == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    }
    // Click fires for the program's own changes as well as the person's.
    Click();
}

void TCheckBox::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_TEXTCHANGED) {
        if (auto* b = WidgetAs<QCheckBox>(this)) b->setText(ui::QtText(Caption()));
        // The caption goes to the widget, and the message stops here without reaching the base
        // class.
        return;
    }
    TWinControl::WndProc(Message);
}

void* TCheckBox::CreateWidget(void* parentWidget)
{
    auto* b = new QCheckBox(ui::QtText(Caption()), static_cast<QWidget*>(parentWidget));
    b->setCheckState(FState == cbChecked ? Qt::Checked : FState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    ui::ApplyFont(b, Font());
    // A click toggles between checked and unchecked (grayed is the program's state only).
    QObject::connect(b, &QCheckBox::clicked, b, [this](bool checked) {
        ui::Guarded(this, [&] { SetState(checked ? cbChecked : cbUnchecked); });
    });
    return b;
}

// ---- TTrackBar ----

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 150, 45);
    SetTabStop(true);
}

TTrackBar::~TTrackBar()
{
    ui::DetachHosted(this);
}

void TTrackBar::Sync()
{
    if (auto* s = WidgetAs<QSlider>(this)) {
        const QSignalBlocker block(s);
        // The widget's range never inverts; max(FMin, FMax) keeps it valid.
        s->setRange(FMin, std::max(FMin, FMax));
        s->setValue(FPosition);
        // A frequency of 0 or less is stored as it is, but the widget gets 1.
        s->setTickInterval(std::max(1, FFrequency));
    }
}

void TTrackBar::SetMin(int v)
{
    FMin = v;
    // Example: with Min 0, Max 10 and Position 3, SetMin(5) moves Position to 5 and fires
    // OnChange. SetMin(12) raises Max and Position to 12.
    if (FMax < FMin) FMax = FMin;
    const int old = FPosition;
    FPosition = std::clamp(FPosition, FMin, FMax);
    Sync();
    if (FPosition != old && OnChange) OnChange(this);
}

void TTrackBar::SetMax(int v)
{
    FMax = v;
    // Lowering Max below Min pulls Min down with it, so the range is never empty.
    if (FMin > FMax) FMin = FMax;
    const int old = FPosition;
    FPosition = std::clamp(FPosition, FMin, FMax);
    Sync();
    if (FPosition != old && OnChange) OnChange(this);
}

void TTrackBar::SetPosition(int v)
{
    // A value outside the range is clamped first, so setting 50 on 0 .. 10 behaves like setting
    // 10.
    v = std::clamp(v, FMin, std::max(FMin, FMax));
    // A value equal to the current position returns here, so the slider's own report after a drag
    // cannot fire OnChange twice.
    if (v == FPosition) return;
    FPosition = v;
    Sync();
    if (OnChange) OnChange(this);
}

void TTrackBar::SetFrequency(int v)
{
    FFrequency = v;
    Sync();
}

void* TTrackBar::CreateWidget(void* parentWidget)
{
    auto* s = new QSlider(FOrientation == trHorizontal ? Qt::Horizontal : Qt::Vertical,
                          static_cast<QWidget*>(parentWidget));
    s->setRange(FMin, std::max(FMin, FMax));
    s->setValue(FPosition);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(std::max(1, FFrequency));
    // The page step is a fifth of the range, at least 1. For example, 0 .. 10 gives 2 and 0 .. 3
    // gives 1.
    s->setPageStep(std::max(1, (FMax - FMin) / 5));
    // Sync blocks signals, so only the person's drags and keys come back through valueChanged.
    QObject::connect(s, &QSlider::valueChanged, s, [this](int v) { ui::Guarded(this, [&] { SetPosition(v); }); });
    return s;
}

// ---- TUpDown ----

TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetBounds(0, 0, 15, 21);
    SetControlStyle(ControlStyle() & ~csClickEvents);
}

TUpDown::~TUpDown()
{
    Destroying();
}

int TUpDown::Position() const
{
    if (FAssociate == nullptr) return FPosition;
    // Commas and spaces are dropped as thousands separators. A character that is not ASCII becomes
    // '?', which makes the parse fail.
    ByteString digits;
    for (char16_t ch : FAssociate->Text())
        if (ch != u',' && ch != u' ') digits += ch < 128 ? static_cast<char>(ch) : '?';
    // If the parse fails, the stored position is used. Example: "1,234" becomes 1234 and is held
    // to 100 on 0 .. 100. Min and Max may be given in either order.
    return std::clamp(StrToIntDef(digits, FPosition), std::min(FMin, FMax), std::max(FMin, FMax));
}

void TUpDown::SetPosition(int v)
{
    FPosition = std::clamp(v, std::min(FMin, FMax), std::max(FMin, FMax));
    WriteAssociate();
}

void TUpDown::WriteAssociate()
{
    if (FAssociate == nullptr) return;
    // Negating through int64 keeps INT_MIN from overflowing.
    std::string digits = std::to_string(FPosition < 0 ? -static_cast<int64_t>(FPosition) : FPosition);
    if (FThousands)
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    if (FPosition < 0) digits.insert(0, "-");
    const WideString text(digits.begin(), digits.end());
    // Writing only a different text keeps the edit's OnChange from firing without a change.
    if (FAssociate->Text() != text) FAssociate->SetText(text);
}

void TUpDown::SetAssociate(TWinControl* edit)
{
    if (FAssociate) FAssociate->RemoveFreeNotification(this);
    FAssociate = edit;
    if (edit == nullptr) return;
    // The free notification lets Notification clear FAssociate when the edit is destroyed.
    edit->FreeNotification(this);
    if (edit->Parent() != nullptr) SetParent(edit->Parent());
    // The up-down keeps its own width, sits flush against the edit's right side and takes the
    // edit's height.
    SetBounds(edit->Left() + edit->Width(), edit->Top(), Width(), edit->Height());
    WriteAssociate();
}

void TUpDown::Step(TUDBtnType button)
{
    // The step starts from the edit's text, so typed numbers count.
    const int from = Position();
    const int lo = std::min(FMin, FMax), hi = std::max(FMin, FMax);
    // The sum is taken in int64 before clamping. Example: position 99 with increment 5 and Max 100
    // gives 100.
    const int64_t to = static_cast<int64_t>(from) + (button == btNext ? FIncrement : -FIncrement);
    FPosition = static_cast<int>(std::clamp<int64_t>(to, lo, hi));
    WriteAssociate();
    // OnClick fires after the edit already shows the new number.
    if (OnClick) OnClick(this, button);
}

void TUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    // The upper half steps up. With height 21, half is 10, so Y 0..9 is btNext.
    if (Button == mbLeft && Enabled()) Step(Y < ClientHeight() / 2 ? btNext : btPrev);
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

void TUpDown::Paint()
{
    TCanvas& c = Canvas();
    c.Brush().SetColor(clBtnFace);
    c.Brush().SetStyle(bsSolid);
    c.FillRect(ClientRect());
    // The lower button takes the odd leftover pixel.
    const int half = ClientHeight() / 2;
    for (int i = 0; i < 2; ++i) {
        TRect r = Rect(0, i * half, ClientWidth(), i == 0 ? half : ClientHeight());
        DrawEdge(c.Handle(), &r, EDGE_RAISED, BF_RECT);
        // A small filled triangle, pointing up in the upper button and down in the lower.
        const int cx = ClientWidth() / 2, cy = r.Top + r.Height() / 2;
        c.Pen().SetColor(Enabled() ? clBtnText : clGrayText);
        for (int k = 0; k < 3; ++k) {
            // The rows are 1, 3 and 5 pixels wide. Up: the narrowest row is at cy-1, widening
            // downward. Down: the narrowest row is at cy+1, widening upward.
            const int y = i == 0 ? cy - 1 + k : cy + 1 - k;
            c.MoveTo(cx - k, y);
            c.LineTo(cx + k + 1, y);
        }
    }
}

// ---- TColorPanel ----

TColorPanel::TColorPanel(TComponent* AOwner) : TPanel(AOwner)
{
    SetBevelOuter(bvLowered);
}

TColorPanel::~TColorPanel() = default;

void TColorPanel::SetParentBackground(bool v)
{
    FParentBackground = v;
    Invalidate();
}

TColor TColorPanel::ShownColor() const
{
    // A panel without a parent falls back to its own colour.
    if (FParentBackground && Parent() != nullptr) return Parent()->Color();
    return Color();
}

void TColorPanel::Paint()
{
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    c.Brush().SetColor(ShownColor());
    c.Brush().SetStyle(bsSolid);
    c.FillRect(r);
    if (BevelOuter() != bvNone)
        DrawEdge(c.Handle(), &r, BevelOuter() == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
}

// ---- Fonts ----

bool FontInstalled(const WideString& name)
{
    // An empty name counts as not installed without asking the font database.
    return !name.empty() && QFontDatabase::hasFamily(ui::QtText(name));
}

WideString PresentFontName(const WideString& name)
{
    if (FontInstalled(name)) return name;
    // The dialog faces of the original desktop, in the order of their likeness.
    static const char16_t* const kSans[] = {u"Liberation Sans", u"Arimo", u"DejaVu Sans", u"Nimbus Sans",
                                            u"Noto Sans"};
    // The first installed face in the list wins.
    for (const char16_t* face : kSans)
        if (FontInstalled(face)) return face;
    // When none is installed, the system's general font family is used.
    return ui::FromQt(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

}  // namespace plat
