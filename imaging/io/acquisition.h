// Acquisition objects of the I/O components and the engine's debug logs.
//
// The WIA device-manager object with its device-event registration, and the TWAIN parameter
// object with the state it releases. No WIA service or TWAIN source manager exists on this
// platform: the device manager stays absent (the object works without it) and the TWAIN handles
// stay 0. Device selection and image transfer are not part of the engine; a source added later
// hands each image to the component's StoreAcquiredBitmap.
#pragma once

#include "platform/component.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
struct HWND__;
using HWND = HWND__*;
struct TModule;
}  // namespace plat

namespace imaging {

// ---- Debug logs ----

// Each log writes only while its file name is set (UTF-16; empty at start).
extern plat::WideString TwainLogFileName;
// One line: the date and time, " : ", the message. The file is (re)opened for appending on the
// name in force, flushed, and kept open. File errors raise plat::EInOutError.
void AppendDebugLog(const plat::WideString& message);
void TwainLog(const plat::ByteString& message);
// Closes the debug log's file when one is open (the engine's shut-down).
void CloseDebugLog();

// ---- WIA ----

class TQXWia;

// Kinds of device events stored in TQXWia::LastEvent.
constexpr int32_t qxWiaTreeUpdated = 1;
constexpr int32_t qxWiaItemCreated = 2;
constexpr int32_t qxWiaItemDeleted = 3;

// The device events a TQXWia registers for, by identifier.
struct TQXWiaEvent {
    const char16_t* EventId;
    int32_t Kind;
};
extern const TQXWiaEvent QXWiaEvents[3];

// The callback registered for each device event.
class TWiaEventCallBack : public plat::TObject {
public:
    explicit TWiaEventCallBack(TQXWia* owner) : FOwner(owner) {}
    // Known events store their kind in the owner's LastEvent and fire its OnTreeChanged;
    // others are ignored. Always answers success (0).
    int32_t ImageEventCallback(const plat::WideString& eventId);

private:
    TQXWia* FOwner;
};

// One item of the device tree (a device, folder or picture).
struct TQXWiaItem {
    plat::WideString Name;
    plat::WideString FullName;
    int32_t ItemType = 0;
};

class TQXWia : public plat::TObject {
public:
    explicit TQXWia(plat::TComponent* owner);
    ~TQXWia() override;
    TQXWia(const TQXWia&) = delete;
    TQXWia& operator=(const TQXWia&) = delete;

    plat::TComponent* Owner() const { return FOwner; }
    // False here: no WIA service, so no event is registered.
    bool HasDeviceManager() const { return FHasDeviceManager; }
    size_t RegisteredEvents() const { return FCallbacks.size(); }

    // A parent control for dialogs, owned when set.
    void SetParentControl(std::unique_ptr<plat::TComponent> control) { FParentControl = std::move(control); }
    plat::TComponent* ParentControl() const { return FParentControl.get(); }

    std::vector<std::unique_ptr<TQXWiaItem>>& Items() { return FItems; }
    void ClearItemTree() { FItems.clear(); }

    // Transfer settings.
    bool TakePicture = true;
    bool DeleteTakenPicture = false;
    plat::WideString SaveTransferBufferAs;
    int32_t TransferFormat = 0;
    int32_t CurrentIndex = 0;

    // The owner's progress (percentage in; answers whether to go on).
    std::function<bool(int32_t percent)> ProgressCallback;
    plat::TNotifyEvent OnTreeChanged;
    int32_t LastEvent = 0;

private:
    plat::TComponent* FOwner;
    std::unique_ptr<plat::TComponent> FParentControl;
    bool FOleStarted = false;
    bool FHasDeviceManager = false;
    std::vector<std::unique_ptr<TWiaEventCallBack>> FCallbacks;
    std::vector<std::unique_ptr<TQXWiaItem>> FItems;
};

// ---- TWAIN ----

// The TWAIN state each parameter object holds: the source-manager library and its entry point,
// and a proxy window. Nothing in the engine loads or creates them.
struct TQXTwainState {
    plat::TModule* SourceManager = nullptr;
    void* EntryPoint = nullptr;
    plat::HWND ProxyWindow = nullptr;
};

// Releases the proxy window, then the source manager, each only when held, logging each step
// to the TWAIN log.
void ReleaseTwain(TQXTwainState& state, plat::HWND ownerWindow);
// The two steps: the proxy window handle dropped; the source-manager library freed and its
// handle and entry point cleared.
void DestroyTwainProxyWindow(TQXTwainState& state);
void UnloadTwainSourceManager(TQXTwainState& state);

// One capability of a source and its values.
struct TQXTwainCapability {
    uint16_t Capability = 0;
    uint16_t ItemType = 0;
    std::vector<double> Values;
};

class TQXTWainParams : public plat::TObject {
public:
    // With a multi-image reader as owner, several pages are acquired by default.
    explicit TQXTWainParams(plat::TObject* owner);
    // Releases the TWAIN state first (with the owner's window handle, none here), then resets.
    ~TQXTWainParams() override;
    TQXTWainParams(const TQXTWainParams&) = delete;
    TQXTWainParams& operator=(const TQXTWainParams&) = delete;
    void Reset();

    TQXTwainState& State() { return FState; }

    std::vector<std::unique_ptr<TQXTwainCapability>> Capabilities;
    plat::TMemoryStream Buffer;  // a transfer's bytes
    // What the selected source offers.
    std::vector<double> XResolutions, YResolutions, XScalings, YScalings;
    std::vector<int32_t> PixelTypes, BitDepths;
    double Gamma = 2.2;
    double XResolution = -1;  // -1: the source's own
    double YResolution = -1;
    int32_t PixelType = -2;  // -2: the source's own
    int32_t BitDepth = -1;
    double Contrast = 0, Brightness = 0, Threshold = 0, Rotation = 0;
    double AcquireLeft = 0, AcquireTop = 0, AcquireRight = 0, AcquireBottom = 0;
    plat::ByteString SelectedSource;
    plat::ByteString LastError;
    bool VisibleDialog = true;
    bool ShowProgressIndicators = true;
    bool AutoDeskew = true;
    bool AutoBorderDetection = true;
    bool AcquireMultiplePages = false;  // true under a multi-image reader
    bool FeederEnabled = false;         // true under a multi-image reader
    bool AutoFeed = false;              // true under a multi-image reader
    bool DuplexEnabled = false;
    bool BufferedTransfer = false;
    bool FileTransfer = false;
    int32_t PageCount = 0;

private:
    plat::TObject* FOwner;
    TQXTwainState FState;
};

// ---- Print preview ----

// Carried for a print preview that is not part of the engine; nothing reads the fields.
class TQXPrintPreviewParams : public plat::TObject {
public:
    double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
    int32_t Position = 4;
    int32_t Size = 1;
    double Width = -1.0, Height = -1.0;
    double Gamma = 1.0;
};

}  // namespace imaging
