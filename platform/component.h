// The class library's component: an owner frees what it owns, and a component asked for free
// notification hears when another one goes away.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace plat {

enum TOperation : uint8_t { opInsert, opRemove };

// TComponentState: a set of these bits.
using TComponentState = uint16_t;
constexpr TComponentState csLoading = 0x0001, csReading = 0x0002, csWriting = 0x0004, csDestroying = 0x0008,
                          csDesigning = 0x0010, csFreeNotification = 0x0100;

// Stands for TComponent. A component created with an owner is freed by that owner (its
// destructor frees the owned components, the last inserted first); deleting an owned component
// first removes it from its owner. Free notification: A->FreeNotification(B) makes A call
// B->Notification(A, opRemove) when A is destroyed (and the other way round); owners hear
// opInsert / opRemove for their components as well.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
    int ComponentIndex() const;
    const WideString& Name() const { return FName; }
    void SetName(const WideString& value) { FName = value; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }
    TComponentState ComponentState() const { return FComponentState; }

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    TComponent* FindComponent(const WideString& name) const;
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);
    // Frees the owned components now (the destructor does it as well).
    void DestroyComponents();

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Called first by the destructor of the most derived class that wants the csDestroying
    // state set before its own members go; the base destructor calls it too.
    void Destroying();
    void SetComponentState(TComponentState state) { FComponentState = state; }

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    WideString FName;
    intptr_t FTag = 0;
    TComponentState FComponentState = 0;
};

}  // namespace plat
