// TQXLayer: the layer record, its snapshot stream and the view's layer stack.
#include "imaging/views/qxlayer.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/resample.h"
#include "imaging/views/vantrelview.h"
#include "imaging/views/view_math.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/lists.h"
#include "platform/streams.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>

namespace imaging {

// ---- TQXLayer ----

TQXLayer::TQXLayer(TVantrelView* owner, bool useGiven, TQXBitmap* bitmap) : Owner(owner), ResampleFilter(rfNone)
{
    // In every branch the layer ends up owning Bitmap (OwnsBitmap is set below), including a
    // bitmap that is given.
    if (useGiven) {
        Bitmap = bitmap;
    } else if (bitmap != nullptr && bitmap->Location() == qxTBitmap) {
        // Same platform format as the given one's platform bitmap, at its size.
        plat::TBitmap* given = bitmap->GetTBitmap();
        // The bitmap is made at 1 x 1 and gets its pixel format before its final size.
        auto platformBitmap = std::make_unique<plat::TBitmap>(1, 1);
        if (given != nullptr) platformBitmap->SetPixelFormat(given->PixelFormat());
        platformBitmap->SetSize(bitmap->GetWidth(), bitmap->GetHeight());
        auto made = std::make_unique<TQXBitmap>();
        // The wrapper does not own the platform bitmap; FOwnedTBitmap keeps it alive and
        // FreeBitmap frees it after the wrapper.
        made->EncapsulateTBitmap(platformBitmap.get(), false);
        FOwnedTBitmap = std::move(platformBitmap);
        Bitmap = made.release();
    } else {
        auto made = std::make_unique<TQXBitmap>();
        if (bitmap != nullptr) {
            // Only location, size and pixel format follow the given bitmap, not its pixels; with
            // no bitmap given, the new one is left as constructed.
            made->SetLocation(bitmap->Location());
            made->Allocate(bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetPixelFormat());
        }
        Bitmap = made.release();
    }
    OwnsBitmap = true;
    // Each new layer gets a fresh GUID; Assign does not copy it.
    GUID = plat::CreateGUID();
    SetDefaults();
}

TQXLayer::~TQXLayer()
{
    FreeBitmap();
    // Only a block counted with a length belongs to the layer; a block shared through Assign has
    // length 0 and is not freed.
    if (UserDataLength > 0) std::free(UserData);
}

void TQXLayer::FreeBitmap()
{
    if (OwnsBitmap) delete Bitmap;
    // The pointer is cleared even when the bitmap belongs to someone else.
    Bitmap = nullptr;
    // The bitmap wrapped this platform bitmap without owning it: free it after the bitmap.
    FOwnedTBitmap.reset();
}

void TQXLayer::SetDefaults()
{
    Visible = FrameVisible = Selectable = true;
    Transparency = 255;
    PosX = PosY = 0;
    DisplayWidth = DisplayHeight = 0;
    Cropped = Locked = MagnifierEnabled = false;
    Magnification = 2.0;
    MagnifierShape = 0;
    MagnifierSource = 1;
    Operation = 0;
    // A block the layer owns would be lost with its pointer.
    if (UserDataLength > 0) std::free(UserData);
    UserData = nullptr;
    UserDataLength = 0;
    IsMask = DimOutside = false;
    ClientRect = plat::TRect{};
    for (int32_t& v : DrawGeometry) v = 0;
    for (plat::TPoint& p : RotatedFrame) p = plat::TPoint{};
    // Rotation goes through SetRotation, so FRotation follows its rule that multiples of 360
    // become 0.
    SetRotation(0);
    RotationCenterX = RotationCenterY = 0.5;
}

void TQXLayer::Assign(TQXLayer& source)
{
    DisplayWidth = source.DisplayWidth;
    DisplayHeight = source.DisplayHeight;
    // Pixels are copied only between two distinct bitmaps; with either bitmap null, only the
    // fields change.
    if (Bitmap != nullptr && source.Bitmap != nullptr && Bitmap != source.Bitmap) Bitmap->Assign(source.Bitmap);
    Visible = source.Visible;
    FrameVisible = source.FrameVisible;
    Selectable = source.Selectable;
    Transparency = source.Transparency;
    PosX = source.PosX;
    PosY = source.PosY;
    ClientRect = source.ClientRect;
    Cropped = source.Cropped;
    Locked = source.Locked;
    MagnifierEnabled = source.MagnifierEnabled;
    Magnification = source.Magnification;
    MagnifierShape = source.MagnifierShape;
    MagnifierSource = source.MagnifierSource;
    Operation = source.Operation;
    // Shared: this layer does not own it unless it owned a block before (then it frees that one).
    if (UserDataLength > 0 && UserData != source.UserData) std::free(UserData);
    UserData = source.UserData;
    UserDataLength = 0;
    ResampleFilter = source.ResampleFilter;
    UseResampleFilter = source.UseResampleFilter;
    Name = source.Name;
    IsMask = source.IsMask;
    // GUID, rotation and rotation centres are not copied; they stay this layer's own.
    DimOutside = source.DimOutside;
}

void TQXLayer::SetRotation(double angle)
{
    // Only whole multiples of 360 become 0: 720 and -360 store 0, while 360.5 and 90 are stored as
    // given.
    if (angle == std::trunc(angle) && std::fmod(angle, 360.0) == 0.0)
        FRotation = 0;
    else
        FRotation = angle;
}

int32_t TQXLayer::GetWidth() const
{
    // A display size of 0 means the layer shows at its bitmap's size.
    if (DisplayWidth != 0) return DisplayWidth;
    return Bitmap != nullptr ? Bitmap->GetWidth() : 0;
}

int32_t TQXLayer::GetHeight() const
{
    if (DisplayHeight != 0) return DisplayHeight;
    return Bitmap != nullptr ? Bitmap->GetHeight() : 0;
}

// ---- Coordinates ----

namespace {

// Positions come from layer data: offsets are summed in 64 bits and held to int32.
int32_t Offset(int64_t a, int64_t b)
{
    // E.g. INT32_MAX plus 10 gives INT32_MAX rather than a wrapped negative value.
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t TQXLayer::ClientToLayerX(int32_t x)
{
    const int32_t dw = GetWidth();
    if (dw == 0 || Owner == nullptr) return 0;
    // The layer's position, scaled by the view's layer scale, is taken off before the view maps
    // client to bitmap units.
    const int32_t v = Owner->LayerClientToBitmapX(Offset(x, -int64_t(ViewTrunc(PosX * Owner->LayerScaleX()))));
    // Display units are then scaled to the layer bitmap; e.g. a 200-wide display of a 100-wide
    // bitmap maps v = 50 to 25.
    return ViewTrunc(static_cast<double>(v) / dw * Bitmap->GetWidth());
}

int32_t TQXLayer::ClientToLayerY(int32_t y)
{
    const int32_t dh = GetHeight();
    if (dh == 0 || Owner == nullptr) return 0;
    const int32_t v = Owner->LayerClientToBitmapY(Offset(y, -int64_t(ViewTrunc(PosY * Owner->LayerScaleY()))));
    return ViewTrunc(static_cast<double>(v) / dh * Bitmap->GetHeight());
}

int32_t TQXLayer::LayerToClientX(int32_t x)
{
    const int32_t bw = Bitmap != nullptr ? Bitmap->GetWidth() : 0;
    if (bw == 0 || Owner == nullptr) return 0;
    // The inverse scale: x 25 on a 100-wide bitmap shown 200 wide becomes 50, which the view maps
    // to client units before the position is added.
    const int32_t v = ViewTrunc(static_cast<double>(x) / bw * GetWidth());
    return Offset(Owner->LayerBitmapToClientX(v), ViewTrunc(PosX * Owner->LayerScaleX()));
}

int32_t TQXLayer::LayerToClientY(int32_t y)
{
    const int32_t bh = Bitmap != nullptr ? Bitmap->GetHeight() : 0;
    if (bh == 0 || Owner == nullptr) return 0;
    const int32_t v = ViewTrunc(static_cast<double>(y) / bh * GetHeight());
    return Offset(Owner->LayerBitmapToClientY(v), ViewTrunc(PosY * Owner->LayerScaleY()));
}

// ---- Snapshot record ----

namespace {

template <class T>
void Put(plat::TStream& s, T v)
{
    // Values are written as their raw in-memory bytes, so the reader must use the same types in
    // the same order.
    s.WriteBuffer(&v, sizeof v);
}

void PutBool(plat::TStream& s, bool v) { Put<uint8_t>(s, v ? 1 : 0); }

template <class T>
T Get(plat::TStream& s)
{
    T v{};
    s.ReadBuffer(&v, sizeof v);
    return v;
}

bool GetBool(plat::TStream& s) { return Get<uint8_t>(s) != 0; }

[[noreturn]] void ReadError() { throw plat::EReadError("Stream read error"); }

}  // namespace

void TQXLayer::SaveToStream(plat::TStream& stream, bool withBitmap)
{
    // The start is kept so that the length slot written next can be filled in after the record.
    const int64_t start = stream.Position();
    Put<int32_t>(stream, 0);  // length, patched below
    stream.WriteBuffer(GUID.data(), 16);
    Put<int32_t>(stream, DisplayWidth);
    Put<int32_t>(stream, DisplayHeight);
    PutBool(stream, Visible);
    PutBool(stream, FrameVisible);
    PutBool(stream, Selectable);
    Put<int32_t>(stream, Transparency);
    Put<int32_t>(stream, PosX);
    Put<int32_t>(stream, PosY);
    Put<int32_t>(stream, ClientRect.Left);
    Put<int32_t>(stream, ClientRect.Top);
    Put<int32_t>(stream, ClientRect.Right);
    Put<int32_t>(stream, ClientRect.Bottom);
    PutBool(stream, Cropped);
    PutBool(stream, Locked);
    // The magnifier block as the record held it in memory: flag, 7 filler bytes, factor, shape,
    // source, 6 filler bytes.
    uint8_t magnifier[24] = {};
    magnifier[0] = MagnifierEnabled ? 1 : 0;
    std::memcpy(magnifier + 8, &Magnification, 8);
    magnifier[16] = MagnifierShape;
    magnifier[17] = MagnifierSource;
    stream.WriteBuffer(magnifier, sizeof magnifier);
    Put<uint8_t>(stream, Operation);
    // The field once held a 32-bit pointer; a pointer read back later would be freed twice.
    Put<uint32_t>(stream, 0);
    Put<uint8_t>(stream, static_cast<uint8_t>(ResampleFilter));
    PutBool(stream, UseResampleFilter);
    // The name is written as a 32-bit byte count followed by the bytes, with no terminator.
    Put<int32_t>(stream, static_cast<int32_t>(Name.size()));
    if (!Name.empty()) stream.WriteBuffer(Name.data(), static_cast<int64_t>(Name.size()));
    PutBool(stream, IsMask);
    PutBool(stream, DimOutside);
    Put<double>(stream, FRotation);
    Put<double>(stream, RotationCenterX);
    Put<double>(stream, RotationCenterY);
    const bool hasBitmap = withBitmap && Bitmap != nullptr;
    // This flag tells the reader whether raw bitmap data follows.
    PutBool(stream, hasBitmap);
    if (hasBitmap) Bitmap->SaveRawToStream(nullptr, &stream);
    const int64_t end = stream.Position();
    stream.SetPosition(start);
    // The length counts the whole record, including its own four bytes; e.g. a record ending 150
    // bytes after start stores 150.
    Put<int32_t>(stream, static_cast<int32_t>(std::min<int64_t>(end - start, INT32_MAX)));
    // The position goes back to the record's end so that the next write follows it.
    stream.SetPosition(end);
}

void TQXLayer::LoadFromStream(plat::TStream& stream)
{
    (void)Get<int32_t>(stream);  // record length: the fields say where the record ends
    stream.ReadBuffer(GUID.data(), 16);
    const int32_t displayWidth = Get<int32_t>(stream);
    const int32_t displayHeight = Get<int32_t>(stream);
    // A negative display size would turn every size computed from it around.
    if (displayWidth < 0 || displayHeight < 0) ReadError();
    DisplayWidth = displayWidth;
    DisplayHeight = displayHeight;
    Visible = GetBool(stream);
    FrameVisible = GetBool(stream);
    Selectable = GetBool(stream);
    Transparency = Get<int32_t>(stream);
    PosX = Get<int32_t>(stream);
    PosY = Get<int32_t>(stream);
    ClientRect.Left = Get<int32_t>(stream);
    ClientRect.Top = Get<int32_t>(stream);
    ClientRect.Right = Get<int32_t>(stream);
    ClientRect.Bottom = Get<int32_t>(stream);
    Cropped = GetBool(stream);
    Locked = GetBool(stream);
    uint8_t magnifier[24];
    stream.ReadBuffer(magnifier, sizeof magnifier);
    MagnifierEnabled = magnifier[0] != 0;
    double magnification;
    std::memcpy(&magnification, magnifier + 8, 8);
    // A magnifier factor that is NaN or infinite is rejected.
    if (!std::isfinite(magnification)) ReadError();
    Magnification = magnification;
    MagnifierShape = magnifier[16];
    MagnifierSource = magnifier[17];
    Operation = Get<uint8_t>(stream);
    (void)Get<uint32_t>(stream);  // the old pointer field; UserData stays as it is
    ResampleFilter = static_cast<TResampleFilter>(Get<uint8_t>(stream));
    UseResampleFilter = GetBool(stream);
    const int32_t nameLength = Get<int32_t>(stream);
    // The name cannot claim more bytes than the stream has left; e.g. a length of 50 with 10 bytes
    // remaining raises a read error before anything is allocated.
    if (nameLength < 0 || nameLength > stream.Size() - stream.Position()) ReadError();
    plat::ByteString name(static_cast<size_t>(nameLength), '\0');
    if (nameLength > 0) stream.ReadBuffer(name.data(), nameLength);
    // Name is replaced only after its bytes have been read in full.
    Name = std::move(name);
    IsMask = GetBool(stream);
    DimOutside = GetBool(stream);
    // Angles and centres feed integer geometry: a NaN or infinity has no place there.
    const double rotation = Get<double>(stream);
    const double centreX = Get<double>(stream);
    const double centreY = Get<double>(stream);
    if (!std::isfinite(rotation) || !std::isfinite(centreX) || !std::isfinite(centreY)) ReadError();
    SetRotation(rotation);
    RotationCenterX = centreX;
    RotationCenterY = centreY;
    // Bitmap data is loaded into the layer's existing bitmap, and only when the flag is set.
    if (GetBool(stream) && Bitmap != nullptr) Bitmap->LoadRawFromStream(nullptr, &stream);
}

// ---- TQXLayerList ----

TQXLayerList::TQXLayerList(TVantrelView* owner)
{
    // Layer 0 on the main bitmap: a 24-bit platform bitmap, so the view starts with a legacy
    // platform bitmap to draw on.
    auto platformBitmap = std::make_unique<plat::TBitmap>(1, 1);
    platformBitmap->SetPixelFormat(plat::pf24bit);
    auto main = std::make_unique<TQXBitmap>();
    main->EncapsulateTBitmap(platformBitmap.get(), false);
    // With useGiven the layer takes the main bitmap, and FOwnedTBitmap below makes it own the
    // platform bitmap as well.
    auto layer = std::make_unique<TQXLayer>(owner, true, main.release());
    layer->FOwnedTBitmap = std::move(platformBitmap);
    // Layer 0 shows no frame and is locked.
    layer->FrameVisible = false;
    layer->Locked = true;
    FItems.push_back(std::move(layer));
}

TQXLayerList::~TQXLayerList() = default;

TQXLayer* TQXLayerList::Get(int32_t index) const
{
    // An index outside 0..Count()-1 goes to ListIndexError; the pointer returned stays owned by
    // the list.
    if (index < 0 || index >= Count()) plat::ListIndexError(index);
    return FItems[static_cast<size_t>(index)].get();
}

// The list takes ownership; the layer is destroyed when it is deleted or when the list is
// destroyed.
void TQXLayerList::Add(std::unique_ptr<TQXLayer> layer) { FItems.push_back(std::move(layer)); }

void TQXLayerList::Delete(int32_t index)
{
    if (index < 0 || index >= Count()) plat::ListIndexError(index);
    // Erasing destroys the layer and moves every later layer down one index; layer 0 is not
    // protected.
    FItems.erase(FItems.begin() + index);
}

}  // namespace imaging
