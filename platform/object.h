// The common base of objects that send events or are tested by class.
#pragma once

#include <functional>

namespace plat {

// Stands for the original class library's root class: a virtual destructor so that objects can
// be owned and tested through a base pointer.
class TObject {
public:
    virtual ~TObject() = default;
};

// An event with no data beyond its sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace plat
