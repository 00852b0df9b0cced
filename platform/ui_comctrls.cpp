// Common controls: the list view over QTreeWidget (the program's texts live here and are mirrored
// into Qt), the status bar and tool bar painted or placed by the layer, the progress bar over
// QProgressBar, and drop-down tool buttons over QToolButton.
#include "platform/comctrls.h"

#include "platform/lists.h"
#include "platform/ui_internal.h"
#include "platform/ui_qt_internal.h"
#include "platform/user_draw.h"

#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace plat {

namespace {
// A selected row shows its text: light on the highlight while the window is active, the normal
// text on a gray bar while it is not (the toolkit's own inactive look draws white text on a pale
// highlight once items are styled).
const char* const kSelection =
    "QTreeView::item:selected:active { background: palette(highlight); color: palette(highlighted-text); }"
    "QTreeView::item:selected:!active { background: #d9d9d9; color: palette(text); }";
const char* const kGridLines = "QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }";

QString ListStyle(bool gridLines)
{
    return QString::fromLatin1(kSelection) + (gridLines ? QString::fromLatin1(kGridLines) : QString());
}
}

// ---- List view: the mirror in Qt ----

struct ListViewSync {
    static QTreeWidget* Tree(const TListView* v) { return static_cast<QTreeWidget*>(static_cast<QWidget*>(v->Widget())); }

    static void FillRow(QTreeWidgetItem* row, const TListItem& item, int columns)
    {
        row->setText(0, ui::QtText(item.Caption()));
        for (int c = 1; c < std::max(columns, item.SubItems().Count() + 1); ++c)
            row->setText(c, c - 1 < item.SubItems().Count() ? ui::QtText(item.SubItems().Strings(c - 1)) : QString());
    }

    static void Header(TListView* v, QTreeWidget* tree = nullptr)
    {
        QTreeWidget* t = tree ? tree : Tree(v);
        if (t == nullptr) return;
        const int n = std::max(1, v->FColumns.Count());
        t->setColumnCount(n);
        QStringList labels;
        for (int i = 0; i < v->FColumns.Count(); ++i) labels << ui::QtText(v->FColumns.Items(i)->Caption());
        t->setHeaderLabels(labels);
        for (int i = 0; i < v->FColumns.Count(); ++i) t->setColumnWidth(i, v->FColumns.Items(i)->Width());
    }

    static void Selection(TListView* v, QTreeWidget* tree = nullptr)
    {
        QTreeWidget* t = tree ? tree : Tree(v);
        if (t == nullptr || v->FItems.FUpdating > 0) return;
        const QSignalBlocker block(t);
        for (int i = 0; i < v->FItems.Count(); ++i)
            if (QTreeWidgetItem* row = t->topLevelItem(i)) row->setSelected(v->FItems.Item(i)->Selected());
        if (v->FFocused != nullptr) {
            const int i = v->FFocused->Index();
            if (QTreeWidgetItem* row = t->topLevelItem(i)) t->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
    }

    // tree: the widget being made, before the layer has stored it.
    static void Rebuild(TListView* v, QTreeWidget* tree = nullptr)
    {
        QTreeWidget* t = tree ? tree : Tree(v);
        if (t == nullptr || v->FItems.FUpdating > 0) return;
        const QSignalBlocker block(t);
        t->clear();
        Header(v, t);
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < v->FItems.Count(); ++i) {
            auto* row = new QTreeWidgetItem;
            FillRow(row, *v->FItems.Item(i), v->FColumns.Count());
            rows << row;
        }
        t->addTopLevelItems(rows);
        Selection(v, t);
    }

    static void Inserted(TListView* v, int index)
    {
        QTreeWidget* t = Tree(v);
        if (t == nullptr || v->FItems.FUpdating > 0) return;
        const QSignalBlocker block(t);
        auto* row = new QTreeWidgetItem;
        FillRow(row, *v->FItems.Item(index), v->FColumns.Count());
        t->insertTopLevelItem(index, row);
    }

    static void Removed(TListView* v, int index)
    {
        QTreeWidget* t = Tree(v);
        if (t == nullptr || v->FItems.FUpdating > 0) return;
        const QSignalBlocker block(t);
        delete t->takeTopLevelItem(index);
    }

    static void Changed(TListView* v, const TListItem& item)
    {
        QTreeWidget* t = Tree(v);
        if (t == nullptr || v->FItems.FUpdating > 0) return;
        if (QTreeWidgetItem* row = t->topLevelItem(item.Index())) {
            const QSignalBlocker block(t);
            FillRow(row, item, v->FColumns.Count());
        }
    }

    // Sets an item's selection, with the single-selection rule and the events.
    static void Select(TListView* v, TListItem* item, bool on)
    {
        if (item->FSelected == on) return;
        if (on && !v->FMultiSelect)
            for (int i = 0; i < v->FItems.Count(); ++i) {
                TListItem* other = v->FItems.Item(i);
                if (other != item && other->FSelected) {
                    other->FSelected = false;
                    if (v->OnSelectItem) v->OnSelectItem(v, other, false);
                }
            }
        item->FSelected = on;
        if (on) v->FFocused = item;
        Selection(v);
        if (v->OnSelectItem) v->OnSelectItem(v, item, on);
    }

    // The person changed Qt's selection: the model follows, deselections reported first.
    static void FromQt(TListView* v)
    {
        QTreeWidget* t = Tree(v);
        if (t == nullptr) return;
        std::vector<TListItem*> off, on;
        for (int i = 0; i < v->FItems.Count() && i < t->topLevelItemCount(); ++i) {
            TListItem* item = v->FItems.Item(i);
            const bool selected = t->topLevelItem(i)->isSelected();
            if (selected != item->FSelected) (selected ? on : off).push_back(item);
        }
        for (TListItem* item : off) item->FSelected = false;
        for (TListItem* item : on) item->FSelected = true;
        if (!on.empty()) v->FFocused = on.back();
        for (TListItem* item : off)
            if (v->OnSelectItem) v->OnSelectItem(v, item, false);
        for (TListItem* item : on)
            if (v->OnSelectItem) v->OnSelectItem(v, item, true);
    }
};

// ---- Columns ----

void TListColumn::SetCaption(const WideString& v)
{
    FCaption = v;
    ListViewSync::Header(FView);
}

void TListColumn::SetWidth(int v)
{
    FWidth = v;
    ListViewSync::Header(FView);
}

int TListColumn::Index() const
{
    const auto& items = FView->FColumns.FItems;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this) return static_cast<int>(i);
    return -1;
}

TListColumn* TListColumns::Add()
{
    FItems.push_back(std::unique_ptr<TListColumn>(new TListColumn(FView)));
    ListViewSync::Header(FView);
    return FItems.back().get();
}

void TListColumns::Clear()
{
    FItems.clear();
    ListViewSync::Rebuild(FView);
}

// ---- Sub-items and items ----

const WideString& TListSubItems::Strings(int index) const
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<size_t>(index)];
}

void TListSubItems::SetStrings(int index, const WideString& s)
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems[static_cast<size_t>(index)] = s;
    FItem->Changed();
}

int TListSubItems::Add(const WideString& s)
{
    FItems.push_back(s);
    FItem->Changed();
    return Count() - 1;
}

void TListSubItems::Insert(int index, const WideString& s)
{
    if (index < 0 || index > Count()) ListIndexError(index);
    FItems.insert(FItems.begin() + index, s);
    FItem->Changed();
}

void TListSubItems::Delete(int index)
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems.erase(FItems.begin() + index);
    FItem->Changed();
}

void TListSubItems::Clear()
{
    FItems.clear();
    FItem->Changed();
}

TListItem::~TListItem() = default;

void TListItem::Changed()
{
    if (Index() >= 0) ListViewSync::Changed(FView, *this);
}

void TListItem::SetCaption(const WideString& v)
{
    FCaption = v;
    Changed();
}

int TListItem::Index() const
{
    return FView->FItems.IndexOf(this);
}

void TListItem::SetSelected(bool v)
{
    ListViewSync::Select(FView, this, v);
}

bool TListItem::Focused() const
{
    return FView->FFocused == this;
}

void TListItem::SetFocused(bool v)
{
    FView->SetItemFocused(v ? this : (Focused() ? nullptr : FView->FFocused));
}

void TListItem::MakeVisible(bool /*PartialOK*/)
{
    if (QTreeWidget* t = ListViewSync::Tree(FView))
        if (QTreeWidgetItem* row = t->topLevelItem(Index())) t->scrollToItem(row);
}

void TListItem::Delete()
{
    FView->FItems.Delete(Index());
}

TListItem* TListItems::Add()
{
    return Insert(Count());
}

TListItem* TListItems::Insert(int index)
{
    if (index < 0 || index > Count()) ListIndexError(index);
    FItems.insert(FItems.begin() + index, std::unique_ptr<TListItem>(new TListItem(FView)));
    ListViewSync::Inserted(FView, index);
    return FItems[static_cast<size_t>(index)].get();
}

void TListItems::Delete(int index)
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    std::unique_ptr<TListItem> gone = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    if (FView->FFocused == gone.get()) FView->FFocused = nullptr;
    ListViewSync::Removed(FView, index);
}

void TListItems::Clear()
{
    FItems.clear();
    FView->FFocused = nullptr;
    ListViewSync::Rebuild(FView);
}

TListItem* TListItems::Item(int index) const
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<size_t>(index)].get();
}

int TListItems::IndexOf(const TListItem* item) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TListItems::EndUpdate()
{
    if (FUpdating > 0 && --FUpdating == 0) ListViewSync::Rebuild(FView);
}

// ---- TListView ----

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 250, 150);
    SetTabStop(true);
    SetColor(clWindow);
    SetControlStyle(ControlStyle() & ~csClickEvents);
}

TListView::~TListView()
{
    Destroying();
    // The rows go before the window, and Qt's tree reports nothing while it is taken down.
    ui::DetachHosted(this);
    if (QTreeWidget* t = ListViewSync::Tree(this)) t->blockSignals(true);
    OnSelectItem = nullptr;
    FItems.FItems.clear();
}

void TListView::SetViewStyle(TViewStyle v)
{
    FViewStyle = v;
    if (QTreeWidget* t = ListViewSync::Tree(this)) t->setHeaderHidden(v != vsReport);
}

void TListView::SetGridLines(bool v)
{
    FGridLines = v;
    if (QTreeWidget* t = ListViewSync::Tree(this))
        t->setStyleSheet(ListStyle(v));
}

void TListView::SetRowSelect(bool v)
{
    FRowSelect = v;
    if (QTreeWidget* t = ListViewSync::Tree(this))
        t->setSelectionBehavior(v ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TListView::SetMultiSelect(bool v)
{
    FMultiSelect = v;
    if (QTreeWidget* t = ListViewSync::Tree(this))
        t->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

TListItem* TListView::Selected() const
{
    for (int i = 0; i < FItems.Count(); ++i)
        if (FItems.Item(i)->Selected()) return FItems.Item(i);
    return nullptr;
}

void TListView::SetSelected(TListItem* item)
{
    if (item == nullptr) {
        for (int i = 0; i < FItems.Count(); ++i) FItems.Item(i)->SetSelected(false);
        return;
    }
    if (FMultiSelect)
        for (int i = 0; i < FItems.Count(); ++i)
            if (FItems.Item(i) != item) FItems.Item(i)->SetSelected(false);
    item->SetSelected(true);
}

int TListView::ItemIndex() const
{
    TListItem* s = Selected();
    return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int index)
{
    SetSelected(index >= 0 && index < FItems.Count() ? FItems.Item(index) : nullptr);
}

int TListView::SelCount() const
{
    int n = 0;
    for (int i = 0; i < FItems.Count(); ++i) n += FItems.Item(i)->Selected() ? 1 : 0;
    return n;
}

void TListView::SetItemFocused(TListItem* item)
{
    FFocused = item;
    ListViewSync::Selection(this);
}

void TListView::SetPopupMenu(TPopupMenu* menu)
{
    if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = menu;
    if (menu) menu->FreeNotification(this);
}

void TListView::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_WANTSPECIALKEY) {
        const WPARAM k = Message.WParam;
        Message.Result = (k >= VK_PRIOR && k <= VK_DOWN) ? 1 : 0;
        return;
    }
    TWinControl::WndProc(Message);
}

bool TListView::DoContextPopup(TPoint MousePos)
{
    if (TWinControl::DoContextPopup(MousePos)) return true;
    if (FPopupMenu == nullptr) return false;
    const TPoint screen = ClientToScreen(MousePos);
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(screen.X, screen.Y);
    return true;
}

void TListView::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void* TListView::CreateWidget(void* parentWidget)
{
    auto* t = new QTreeWidget(static_cast<QWidget*>(parentWidget));
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setItemsExpandable(false);
    t->setAllColumnsShowFocus(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->header()->setStretchLastSection(false);
    t->header()->setSectionsMovable(false);
    t->setHeaderHidden(FViewStyle != vsReport);
    t->setSelectionBehavior(FRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    t->setSelectionMode(FMultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    ui::ApplyFont(t, Font());
    QObject::connect(t, &QTreeWidget::itemSelectionChanged, t,
                     [this] { ui::Guarded(this, [this] { ListViewSync::FromQt(this); }); });
    QObject::connect(t, &QTreeWidget::itemDoubleClicked, t,
                     [this](QTreeWidgetItem*, int) { ui::Guarded(this, [this] { DblClick(); }); });
    QObject::connect(t, &QTreeWidget::customContextMenuRequested, t, [this, t](const QPoint& pos) {
        ui::Guarded(this, [&] {
            const QPoint g = t->viewport()->mapToGlobal(pos);
            Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Handle()), MAKELPARAM(g.x(), g.y()));
        });
    });
    t->setStyleSheet(ListStyle(FGridLines));
    ListViewSync::Rebuild(this, t);
    return t;
}

// ---- Status bar ----

void TStatusPanel::SetText(const WideString& v)
{
    if (FText == v) return;
    FText = v;
    FBar->Invalidate();
}

void TStatusPanel::SetWidth(int v)
{
    FWidth = v;
    FBar->Invalidate();
}

void TStatusPanel::SetStyle(TStatusPanelStyle v)
{
    FStyle = v;
    FBar->Invalidate();
}

void TStatusPanel::SetBevel(TStatusPanelBevel v)
{
    FBevel = v;
    FBar->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment v)
{
    FAlignment = v;
    FBar->Invalidate();
}

int TStatusPanel::Index() const
{
    const auto& items = FBar->FPanels.FItems;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this) return static_cast<int>(i);
    return -1;
}

TStatusPanel* TStatusPanels::Add()
{
    FItems.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(FBar)));
    FBar->Invalidate();
    return FItems.back().get();
}

void TStatusPanels::Clear()
{
    FItems.clear();
    FBar->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetBounds(0, 0, 200, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool v)
{
    FSimplePanel = v;
    Invalidate();
}

void TStatusBar::SetSimpleText(const WideString& v)
{
    FSimpleText = v;
    Invalidate();
}

TRect TStatusBar::PanelRect(int index)
{
    int x = 0;
    for (int i = 0; i < index && i < FPanels.Count(); ++i) x += FPanels.Items(i)->Width();
    int w = index < FPanels.Count() ? FPanels.Items(index)->Width() : 0;
    // The last panel runs on to the bar's right end, whatever its width says.
    if (index == FPanels.Count() - 1) w = std::max(w, ClientWidth() - x);
    // The box (x, 2) .. (x + w - 2, bottom), inside its one-pixel bevel.
    return Rect(x + 1, 3, x + w - 3, ClientHeight() - 1);
}

void TStatusBar::Paint()
{
    TCanvas& c = Canvas();
    c.Brush().SetColor(Color());
    c.Brush().SetStyle(bsSolid);
    c.FillRect(ClientRect());
    c.Font().Assign(Font());
    auto text = [&](const TRect& inside, const WideString& s, TAlignment align) {
        if (s.empty()) return;
        const TSize size = c.TextExtent(s);
        int x = inside.Left + 2;
        if (align == taCenter) x = inside.Left + (inside.Width() - size.cx) / 2;
        if (align == taRightJustify) x = inside.Right - 2 - size.cx;
        c.Brush().SetStyle(bsClear);
        c.TextRect(inside, x, inside.Top + (inside.Height() - size.cy) / 2, s);
        c.Brush().SetStyle(bsSolid);
    };
    if (FSimplePanel) {
        text(Rect(0, 2, ClientWidth(), ClientHeight()), FSimpleText, taLeftJustify);
        return;
    }
    for (int i = 0; i < FPanels.Count(); ++i) {
        TStatusPanel* p = FPanels.Items(i);
        const TRect inside = PanelRect(i);
        TRect box = Rect(inside.Left - 1, inside.Top - 1, inside.Right + 1, inside.Bottom + 1);
        if (p->Bevel() != pbNone)
            DrawEdge(c.Handle(), &box, p->Bevel() == pbLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        if (p->Style() == psOwnerDraw) {
            if (OnDrawPanel) OnDrawPanel(this, p, inside);
        } else {
            text(inside, p->Text(), p->Alignment());
        }
    }
}

// ---- Progress bar ----

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 150, 16);
}

TProgressBar::~TProgressBar()
{
    ui::DetachHosted(this);
}

void TProgressBar::Sync()
{
    if (auto* bar = static_cast<QProgressBar*>(static_cast<QWidget*>(Widget()))) {
        const int before = bar->value();
        bar->setRange(FMin, std::max(FMin, FMax));
        bar->setValue(FPosition);
        // The bar is advanced between steps of long work that processes no messages: it shows
        // each new position at once, as the original's bar paints itself on PBM_SETPOS.
        if (bar->value() != before && bar->isVisible()) bar->repaint();
    }
}

void TProgressBar::SetMin(int v)
{
    FMin = v;
    FPosition = std::clamp(FPosition, FMin, std::max(FMin, FMax));
    Sync();
}

void TProgressBar::SetMax(int v)
{
    FMax = v;
    FPosition = std::clamp(FPosition, FMin, std::max(FMin, FMax));
    Sync();
}

void TProgressBar::SetPosition(int v)
{
    FPosition = std::clamp(v, FMin, std::max(FMin, FMax));
    Sync();
}

void* TProgressBar::CreateWidget(void* parentWidget)
{
    auto* bar = new QProgressBar(static_cast<QWidget*>(parentWidget));
    bar->setTextVisible(false);
    bar->setRange(FMin, std::max(FMin, FMax));
    bar->setValue(FPosition);
    return bar;
}

// ---- Tool bar ----

namespace {

constexpr int kArrowWidth = 14;
constexpr int kSeparatorWidth = 8;

// A tool button whose arrow part reports to the layer instead of opening a Qt menu.
class DropButton final : public QToolButton {
public:
    DropButton(std::function<void()> onArrow, QWidget* parent) : QToolButton(parent), FOnArrow(std::move(onArrow)) {}
    void SetDropDown(bool on)
    {
        if (on && menu() == nullptr) setMenu(new QMenu(this));  // draws the arrow; never shown
        if (!on) setMenu(nullptr);
        setPopupMode(on ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (menu() != nullptr && e->button() == Qt::LeftButton && e->position().x() >= width() - kArrowWidth) {
            e->accept();
            auto call = FOnArrow;  // the handler may free this button
            call();
            return;
        }
        QToolButton::mousePressEvent(e);
    }

private:
    std::function<void()> FOnArrow;
};

}  // namespace

TToolButton::TToolButton(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 23, 22);
    SetControlStyle(ControlStyle() & ~csClickEvents);
}

TToolButton::~TToolButton()
{
    Destroying();
    ui::DetachHosted(this);
    if (auto* bar = dynamic_cast<TToolBar*>(Parent())) {
        auto& list = bar->FButtons;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TToolButton::SetStyle(TToolButtonStyle v)
{
    FStyle = v;
    if (auto* b = dynamic_cast<DropButton*>(static_cast<QWidget*>(Widget()))) b->SetDropDown(v == tbsDropDown);
    if (auto* bar = dynamic_cast<TToolBar*>(Parent())) bar->ArrangeButtons();
}

void TToolButton::SetDropdownMenu(TPopupMenu* menu)
{
    if (FDropdownMenu) FDropdownMenu->RemoveFreeNotification(this);
    FDropdownMenu = menu;
    if (menu) menu->FreeNotification(this);
}

void TToolButton::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDropdownMenu) FDropdownMenu = nullptr;
}

void TToolButton::SetImageIndex(int v)
{
    FImageIndex = v;
    UpdateGlyph();
}

void TToolButton::UpdateGlyph()
{
    auto* b = dynamic_cast<QToolButton*>(static_cast<QWidget*>(Widget()));
    if (b == nullptr) return;
    const auto* bar = dynamic_cast<TToolBar*>(Parent());
    QIcon icon;
    if (bar && bar->Images()) {
        const QImage normal = ui::IconImage(bar->Images()->Icon(FImageIndex));
        if (!normal.isNull()) {
            icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
            b->setIconSize(normal.size());
        }
        const QImage disabled = bar->DisabledImages() ? ui::IconImage(bar->DisabledImages()->Icon(FImageIndex)) : QImage();
        if (!disabled.isNull()) icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    }
    b->setIcon(icon);
    const bool captions = bar && bar->ShowCaptions();
    b->setToolButtonStyle(captions ? (icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon)
                                   : Qt::ToolButtonIconOnly);
}

void TToolButton::SetDown(bool v)
{
    FDown = v;
    if (auto* b = dynamic_cast<QToolButton*>(static_cast<QWidget*>(Widget()))) b->setChecked(v);
}

int TToolButton::Index() const
{
    if (auto* bar = dynamic_cast<TToolBar*>(Parent())) {
        auto it = std::find(bar->FButtons.begin(), bar->FButtons.end(), this);
        if (it != bar->FButtons.end()) return static_cast<int>(it - bar->FButtons.begin());
    }
    return -1;
}

void TToolButton::Click()
{
    if (FStyle == tbsSeparator || FStyle == tbsDivider || !Enabled()) return;
    if (FStyle == tbsCheck) SetDown(!FDown);
    TWinControl::Click();
}

void TToolButton::DropDownClick()
{
    if (FDropdownMenu == nullptr || !Enabled()) return;
    const TPoint p = ClientToScreen(TPoint{0, Height()});
    FDropdownMenu->SetPopupComponent(this);
    FDropdownMenu->Popup(p.X, p.Y);
}

void TToolButton::SetParent(TWinControl* AParent)
{
    if (auto* old = dynamic_cast<TToolBar*>(Parent())) {
        old->FButtons.erase(std::remove(old->FButtons.begin(), old->FButtons.end(), this), old->FButtons.end());
        old->ArrangeButtons();
    }
    TWinControl::SetParent(AParent);
    if (auto* bar = dynamic_cast<TToolBar*>(AParent)) {
        bar->FButtons.push_back(this);
        bar->ArrangeButtons();
        UpdateGlyph();
    }
}

void TToolButton::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_TEXTCHANGED) {
        if (auto* b = dynamic_cast<QToolButton*>(static_cast<QWidget*>(Widget()))) b->setText(ui::QtText(Caption()));
        return;
    }
    TWinControl::WndProc(Message);
}

void* TToolButton::CreateWidget(void* parentWidget)
{
    auto* parent = static_cast<QWidget*>(parentWidget);
    if (FStyle == tbsSeparator || FStyle == tbsDivider) {
        auto* line = new QFrame(parent);
        line->setFrameShape(FStyle == tbsDivider ? QFrame::VLine : QFrame::NoFrame);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    auto* b = new DropButton([this] { ui::Guarded(this, [this] { DropDownClick(); }); }, parent);
    b->setText(ui::QtText(Caption()));
    b->setCheckable(FStyle == tbsCheck);
    b->setChecked(FDown);
    b->SetDropDown(FStyle == tbsDropDown);
    const auto* bar = dynamic_cast<TToolBar*>(Parent());
    if (ShowHint() || (bar && bar->ShowHint())) b->setToolTip(ui::QtText(Hint()));
    ui::ApplyFont(b, Font());
    QObject::connect(b, &QToolButton::clicked, b, [this] { ui::Guarded(this, [this] { Click(); }); });
    // The picture and caption style once the layer has stored the widget.
    ui::PostToGui([h = Handle()] {
        if (auto* self = dynamic_cast<TToolButton*>(TWinControl::FindControl(h))) self->UpdateGlyph();
    });
    return b;
}

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetBounds(0, 0, 150, 29);
    SetAlign(alTop);
}

TToolBar::~TToolBar()
{
    Destroying();
    // The buttons go while the list they leave still exists.
    while (!FButtons.empty()) delete FButtons.back();
}

void TToolBar::SetButtonWidth(int v)
{
    FButtonWidth = v;
    ArrangeButtons();
}

void TToolBar::SetButtonHeight(int v)
{
    FButtonHeight = v;
    ArrangeButtons();
}

void TToolBar::SetShowCaptions(bool v)
{
    FShowCaptions = v;
    for (TToolButton* b : FButtons) b->UpdateGlyph();
}

void TToolBar::SetImages(TImageList* list)
{
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = list;
    if (list) list->FreeNotification(this);
    for (TToolButton* b : FButtons) b->UpdateGlyph();
}

void TToolBar::SetDisabledImages(TImageList* list)
{
    if (FDisabledImages) FDisabledImages->RemoveFreeNotification(this);
    FDisabledImages = list;
    if (list) list->FreeNotification(this);
    for (TToolButton* b : FButtons) b->UpdateGlyph();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != opRemove || (AComponent != FImages && AComponent != FDisabledImages)) return;
    if (AComponent == FImages) FImages = nullptr;
    if (AComponent == FDisabledImages) FDisabledImages = nullptr;
    for (TToolButton* b : FButtons) b->UpdateGlyph();
}

void TToolBar::ArrangeButtons()
{
    int x = 0;
    for (TToolButton* b : FButtons) {
        if (!b->Visible()) continue;
        const bool gap = b->Style() == tbsSeparator || b->Style() == tbsDivider;
        const int w = gap ? kSeparatorWidth : FButtonWidth;
        b->SetBounds(x, 0, w, FButtonHeight);
        x += w;
    }
}

void TToolBar::Paint()
{
    Canvas().Brush().SetColor(Color());
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().FillRect(ClientRect());
}

}  // namespace plat
