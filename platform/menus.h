// The class library's popup menus: a tree of TMenuItem under a TPopupMenu. Showing one goes
// through the responder (platform/dialogs.h), which answers with the chosen entry; that item's
// Click then runs OnClick.
#pragma once

#include "platform/component.h"
#include "platform/controls.h"

#include <memory>
#include <vector>

namespace plat {

// Stands for TMenuItem. A caption of "-" makes a separator. Items own their sub-items.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& v) { FCaption = v; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool v) { FChecked = v; }
    // The entry shown in bold that a double click on the menu's owner would run.
    bool Default() const { return FDefault; }
    void SetDefault(bool v) { FDefault = v; }
    bool IsLine() const { return FCaption == u"-"; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
    TMenuItem* Parent() const { return FParent; }
    // Takes ownership of item (removing it from a previous parent).
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Gives item back to the caller (not freed).
    void Remove(TMenuItem* item);
    void Delete(int index);  // frees it
    void Clear();            // frees them all
    int IndexOf(const TMenuItem* item) const;
    // Runs OnClick when enabled.
    virtual void Click();

    TNotifyEvent OnClick;

private:
    WideString FCaption;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
    bool FDefault = false;
    TMenuItem* FParent = nullptr;
    std::vector<TMenuItem*> FItems;  // owned
};

// Stands for TPopupMenu. Popup(X, Y) runs OnPopup (where the program enables its entries), hands
// the visible entries to the responder (an item with sub-items is a submenu entry, its
// sub-items follow it one level deeper: see TPopupEntry), and clicks the chosen one.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    TMenuItem& Items() { return *FItems; }
    // Convenience: a new item under Items() with the caption and handler.
    TMenuItem* AddItem(const WideString& caption, TNotifyEvent onClick = nullptr);
    // Screen coordinates.
    virtual void Popup(int X, int Y);
    // The control whose context menu this is while it pops up (nullptr otherwise).
    TControl* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TControl* c) { FPopupComponent = c; }

    TNotifyEvent OnPopup;

private:
    std::unique_ptr<TMenuItem> FItems;
    TControl* FPopupComponent = nullptr;
};

}  // namespace plat
