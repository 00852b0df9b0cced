// The vector layer's process-wide parts: the probes of the object and layers-and-objects streams,
// the plug-in class registry and the start and stop hooks of the vector and text units.
#include "imaging/vect/qxvect.h"

#include "imaging/views/qxlayer.h"
#include "platform/clipboard.h"
#include "platform/streams.h"

#include <mutex>

namespace imaging {

namespace {

// One registered plug-in class: its name and the factory that builds it.
struct TPlugInClassEntry {
    plat::ByteString Name;
    TQXVPlugInFactory Factory;
};

std::mutex gPlugInLock;
// Exists only between StartQXVectUnit and StopQXVectUnit. Outside that span, registration is
// dropped and lookups find nothing.
std::unique_ptr<std::vector<TPlugInClassEntry>> gPlugInClasses;
uint32_t gVectClipboardFormat = 0;
uint32_t gTextMemoClipboardFormat = 0;
TQXTextShortcuts gShortcuts{};

// ShortCut(key, [ssCtrl]): the key code with the Ctrl bit of a shortcut value.
constexpr uint16_t CtrlKey(char key) { return static_cast<uint16_t>(0x4000 | static_cast<uint8_t>(key)); }

// Restores a stream's position however the probe ends.
class TPositionKeeper {
public:
    explicit TPositionKeeper(plat::TStream& s) : FStream(s), FPos(s.Position()) {}
    // Seeks back on every exit path, including exceptions.
    ~TPositionKeeper() { FStream.SetPosition(FPos); }
    int64_t Start() const { return FPos; }

private:
    plat::TStream& FStream;
    int64_t FPos;
};

}  // namespace

bool IsVectObjectsStream(plat::TStream& stream) {
    TPositionKeeper keep(stream);
    uint8_t head[4];
    if (stream.Read(head, 4) != 4) return false;
    // Accepts 'QXV' followed by a version character from '1' to 'R'. Short streams fail, and the
    // position is restored either way.
    return head[0] == 'Q' && head[1] == 'X' && head[2] == 'V' && head[3] >= '1' && head[3] <= 'R';
}

bool IsLayersAndObjectsStream(plat::TStream& stream) {
    TPositionKeeper keep(stream);
    uint8_t b[4];
    if (stream.Read(b, 4) != 4) return false;
    // A little-endian 32-bit offset, assembled byte by byte.
    const int32_t offset = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                                uint32_t(b[3]) << 24);
    // The object part begins after the offset field and inside the stream.
    if (offset < keep.Start() + 4 || offset > stream.Size()) return false;
    if (!IsLayersStream(stream)) return false;
    // After the layers check, the object part is probed at the offset. The keeper restores the
    // start afterwards.
    stream.SetPosition(offset);
    return IsVectObjectsStream(stream);
}

// ---- plug-in classes ------------------------------------------------------------------------

void RegisterPlugInClass(const plat::ByteString& className, TQXVPlugInFactory factory) {
    std::lock_guard lock(gPlugInLock);
    // Duplicate names are appended; CreatePlugInObject uses the first one registered.
    if (gPlugInClasses && factory) gPlugInClasses->push_back({className, factory});
}

std::unique_ptr<TQXVPlugIn> CreatePlugInObject(const plat::ByteString& className) {
    TQXVPlugInFactory factory = nullptr;
    {
        std::lock_guard lock(gPlugInLock);
        if (!gPlugInClasses) return nullptr;
        for (const TPlugInClassEntry& e : *gPlugInClasses)
            if (e.Name == className) {
                factory = e.Factory;
                break;
            }
    }
    // The factory runs outside the lock, so it may register or look up classes without deadlocking
    // the non-recursive mutex.
    return factory ? factory() : nullptr;
}

plat::ByteString GetPlugInClassName(TQXVPlugInFactory factory) {
    std::lock_guard lock(gPlugInLock);
    if (gPlugInClasses)
        for (const TPlugInClassEntry& e : *gPlugInClasses)
            if (e.Factory == factory) return e.Name;
    // An unknown factory, or no registry, gives an empty name.
    return {};
}

// ---- unit hooks -------------------------------------------------------------------------------

void StartQXVectUnit() {
    gVectClipboardFormat = plat::RegisterClipboardFormatW(u"VANTREL VECT");
    gShortcuts = {CtrlKey('L'), CtrlKey('E'), CtrlKey('R'), CtrlKey('J'), CtrlKey('C'), CtrlKey('X'),
                  CtrlKey('V'), CtrlKey('F'), CtrlKey('B'), CtrlKey('I'), CtrlKey('U'), CtrlKey('G')};
    std::lock_guard lock(gPlugInLock);
    // Replaces any registry from an earlier start, dropping its classes.
    gPlugInClasses = std::make_unique<std::vector<TPlugInClassEntry>>();
}

void StopQXVectUnit() {
    std::lock_guard lock(gPlugInLock);
    gPlugInClasses.reset();
}

void StartQXTextCUnit() { gTextMemoClipboardFormat = plat::RegisterClipboardFormatW(u"VANTREL TEXTMEMO"); }

void StopQXTextCUnit() {}

uint32_t VectClipboardFormat() { return gVectClipboardFormat; }
uint32_t TextMemoClipboardFormat() { return gTextMemoClipboardFormat; }
const TQXTextShortcuts& TextShortcuts() { return gShortcuts; }

}  // namespace imaging
