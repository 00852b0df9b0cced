// Menus: the item tree and popping up through the responder.
#include "platform/menus.h"

#include "platform/dialogs.h"

#include <algorithm>

namespace plat {

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
    Clear();
    if (FParent != nullptr) FParent->Remove(this);
}

void TMenuItem::Add(TMenuItem* item)
{
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (item == nullptr || item == this) return;
    if (item->FParent != nullptr) item->FParent->Remove(item);
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it == FItems.end()) return;
    FItems.erase(it);
    item->FParent = nullptr;
}

void TMenuItem::Delete(int index)
{
    TMenuItem* item = Items(index);
    Remove(item);
    delete item;
}

void TMenuItem::Clear()
{
    while (!FItems.empty()) Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TMenuItem::Click()
{
    if (!FEnabled) return;
    // A copy: the handler may free the item.
    TNotifyEvent handler = OnClick;
    if (handler) handler(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}

TPopupMenu::~TPopupMenu() = default;

TMenuItem* TPopupMenu::AddItem(const WideString& caption, TNotifyEvent onClick)
{
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    item->OnClick = std::move(onClick);
    FItems->Add(item);
    return item;
}

namespace {

// The visible items in the order they show, each submenu's entries right after its parent's entry
// one level deeper. An item with sub-items opens a submenu and is never chosen itself; one whose
// sub-items are all hidden opens an empty one.
void Collect(TMenuItem& parent, int level, bool enabled, std::vector<TPopupEntry>& entries,
             std::vector<TMenuItem*>& items)
{
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible()) continue;
        const bool on = enabled && item->Enabled();
        TPopupEntry e;
        e.Caption = item->IsLine() ? WideString(u"-") : item->Caption();
        e.Enabled = on;
        e.Checked = item->Checked();
        e.Default = item->Default();
        e.Level = level;
        e.SubMenu = item->Count() > 0 && !item->IsLine();
        entries.push_back(e);
        items.push_back(item);
        if (e.SubMenu) Collect(*item, level + 1, on, entries, items);
    }
}

}  // namespace

void TPopupMenu::Popup(int X, int Y)
{
    if (OnPopup) OnPopup(this);
    std::vector<TPopupEntry> entries;
    std::vector<TMenuItem*> items;
    Collect(*FItems, 0, true, entries, items);
    if (entries.empty()) return;
    const int chosen = TrackPopupMenu(entries, TPoint{X, Y});
    if (chosen < 0 || chosen >= static_cast<int>(items.size())) return;
    const TPopupEntry& e = entries[static_cast<size_t>(chosen)];
    if (!e.Enabled || e.SubMenu || items[static_cast<size_t>(chosen)]->IsLine()) return;
    items[static_cast<size_t>(chosen)]->Click();
}

}  // namespace plat
