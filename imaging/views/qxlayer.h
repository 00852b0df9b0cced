// TQXLayer: one layer of a TVantrelView. The layer holds one TQXBitmap and says where and how it is
// drawn over the layers below: position in pixels of layer 0, an optional display size,
// transparency, rotation about a movable centre, a magnifier, a blend operation and a role as the
// mask of the layer below. Layer 0 is the background image.
//
// Also here: the layer snapshot record (SaveToStream / LoadFromStream, the processor's undo) and the
// recogniser of the layer stream that TVantrelView writes.
#pragma once

#include "platform/gdi.h"
#include "platform/object.h"
#include "platform/sysinfo.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TBitmap;
class TStream;
}  // namespace plat

namespace imaging {

class TQXBitmap;
class TVantrelView;
enum TResampleFilter : uint8_t;

enum TQXLayerEvent : uint8_t {
    qxlSelected = 0,
    qxlMoved = 1,
    qxlResized = 2,
    qxlMoving = 3,
    qxlResizing = 4,
    qxlRotating = 5,
    qxlRotated = 6,
    qxlBeginResizing = 7,
    qxlBeginMoving = 8,
};

using TQXLayerNotify = std::function<void(plat::TObject* Sender, int32_t Layer, TQXLayerEvent Event)>;
using TQXDrawLayerBoxEvent = std::function<void(plat::TObject* Sender, plat::TBitmap* ABitmap, int32_t Layer)>;
using TQXDrawLayerGrip =
    std::function<void(plat::TObject* Sender, plat::TBitmap* ABitmap, int32_t Layer, int32_t Grip, plat::TRect Rect)>;

class TQXLayer : public plat::TObject {
public:
    // With useGiven the given bitmap becomes Bitmap (and is owned from now on). Without it a new
    // bitmap is made: over a new platform bitmap of the given one's size and platform format when
    // the given one is held as a platform bitmap, else in the given one's storage at its size and
    // pixel format; with no bitmap given it stays empty.
    TQXLayer(TVantrelView* owner, bool useGiven, TQXBitmap* bitmap);
    ~TQXLayer() override;
    TQXLayer(const TQXLayer&) = delete;
    TQXLayer& operator=(const TQXLayer&) = delete;

    // Every property to its default except ResampleFilter, UseResampleFilter, Name, Bitmap,
    // MaskedAlphaCache and GUID. UserData is dropped (freed when the layer owns it).
    void SetDefaults();
    // Copies the properties and the bitmap's content; Rotation, the rotation centre and GUID stay.
    // UserData is shared, not owned by the copy (UserDataLength is not copied).
    void Assign(TQXLayer& source);

    double Rotation() const { return FRotation; }
    // A whole angle that is a multiple of 360 is stored as 0.
    void SetRotation(double angle);

    // Display size: DisplayWidth/DisplayHeight, or the bitmap's where they are 0.
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    // The snapshot record: a 32-bit length patched after writing, GUID, the properties, the
    // UserData field (always written 0: a pointer means nothing in a stream), the name, rotation,
    // and the bitmap in the raw bitmap layout when withBitmap.
    void SaveToStream(plat::TStream& stream, bool withBitmap);
    // Reads a record back (the bitmap only when stored). UserData is left alone. A negative
    // display size, a name longer than the bytes left, or a magnification, angle or centre that is
    // not a finite number raises the stream's read error.
    void LoadFromStream(plat::TStream& stream);

    // Client coordinates to this layer's bitmap pixels and back (truncating).
    int32_t ClientToLayerX(int32_t x);
    int32_t ClientToLayerY(int32_t y);
    int32_t LayerToClientX(int32_t x);
    int32_t LayerToClientY(int32_t y);

    // The platform bitmap this layer made for its bitmap (see the constructor); freed with it.
    plat::TBitmap* OwnedTBitmap() const { return FOwnedTBitmap.get(); }
    // Frees Bitmap (when owned) with the platform bitmap made for it; Bitmap becomes nullptr.
    void FreeBitmap();

    int32_t DisplayWidth = 0;
    int32_t DisplayHeight = 0;
    // Alpha of this layer combined with its mask layer, kept between draws.
    std::unique_ptr<TQXBitmap> MaskedAlphaCache;
    TVantrelView* Owner = nullptr;
    TQXBitmap* Bitmap = nullptr;
    bool Visible = true;
    bool FrameVisible = true;
    int32_t Transparency = 255;
    int32_t PosX = 0;
    int32_t PosY = 0;
    plat::TRect ClientRect;
    bool Cropped = false;
    bool Locked = false;
    bool Selectable = true;
    bool MagnifierEnabled = false;
    double Magnification = 2.0;
    uint8_t MagnifierShape = 0;   // 0 rectangle, 1 ellipse
    uint8_t MagnifierSource = 1;  // 0 layer 0's bitmap, 1 what is drawn below
    uint8_t Operation = 0;        // blend mode handed to the render kernels
    // The caller's block; when UserDataLength > 0 the layer owns it (allocated with std::malloc).
    void* UserData = nullptr;
    int32_t UserDataLength = 0;
    bool OwnsBitmap = true;
    TResampleFilter ResampleFilter{};
    bool UseResampleFilter = false;
    plat::ByteString Name;
    bool IsMask = false;
    // Last draw: client x, y, width, height, source x, y, width, height.
    int32_t DrawGeometry[8] = {};
    // Client corners of the rotated frame: top-left, top-right, bottom-right, bottom-left.
    plat::TPoint RotatedFrame[4];
    bool DimOutside = false;
    plat::TGUID GUID{};
    double RotationCenterX = 0.5;
    double RotationCenterY = 0.5;

private:
    friend class TQXLayerList;
    double FRotation = 0.0;
    std::unique_ptr<plat::TBitmap> FOwnedTBitmap;
};

// The view's layer stack, index 0 at the bottom. It is built with layer 0 on the view's main
// bitmap: a 24-bit platform bitmap wrapped by a TQXBitmap, frame hidden and locked.
class TQXLayerList {
public:
    explicit TQXLayerList(TVantrelView* owner);
    ~TQXLayerList();
    TQXLayerList(const TQXLayerList&) = delete;
    TQXLayerList& operator=(const TQXLayerList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Raises the list's index error outside 0..Count-1.
    TQXLayer* Get(int32_t index) const;
    void Add(std::unique_ptr<TQXLayer> layer);
    // Frees and deletes one layer (the caller checked the index).
    void Delete(int32_t index);

private:
    std::vector<std::unique_ptr<TQXLayer>> FItems;
};

// True when the stream at its position starts with the layer stream's magic and a version above
// 0; the position is restored.
bool IsLayersStream(plat::TStream& stream);

}  // namespace imaging
