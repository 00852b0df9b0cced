// TVantrelVect's object model: records, handles, the drawing order, selection, shared bitmaps,
// polylines, hit distances, extents and measure units.
#include "imaging/vect/qxvect.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/vect/qxtextc.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/picture.h"
#include "platform/shell_icons.h"
#include "platform/stdctrls.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/timers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

// Arrays grow by this many records when their count reaches a multiple of 512.
constexpr size_t kGrowStep = 522;

// Reserves room only when the array is full, so the push_back that follows never reallocates.
// Traced from empty: capacity 0 becomes max(0 + 522, 0) = 522; at 522 it becomes max(1044, 1044) =
// 1044; at 1044 it becomes max(1566, 2088) = 2088. From there on the doubling term wins.
void GrowForOneMore(auto& items) {
    // Room for kGrowStep more at least, and the room doubled once it is large, so that adding
    // object after object copies each one a few times, not once for every 512 added.
    if (items.size() == items.capacity()) items.reserve(std::max(items.size() + kGrowStep, items.size() * 2));
}

// Returns a malloc'd copy that the caller owns and must release with std::free. A null source or a
// length of zero or less gives nullptr. An allocation failure throws, so a real block never comes
// back as null.
void* CopyBlock(const void* data, int32_t length) {
    if (!data || length <= 0) return nullptr;
    void* block = std::malloc(static_cast<size_t>(length));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, data, static_cast<size_t>(length));
    return block;
}

// Indexed by the unit value, in the same order as kUnitsPerInch. UnitSuffix falls back to entry 0
// for any value at or past kUnitCount.
const char* const kUnitSuffixes[kUnitCount] = {"pixels", "inches", "km",      "mt",    "cm",   "mm",
                                               "microns", "nanometers", "feet", "yards", "miles"};
// How many of each unit make one inch; ComputeUnitsPerPixel divides this by the DPI. For
// centimetres at 96 dpi that is 2.54 / 96, about 0.0265 cm per pixel. The pixels entry is never
// read, because that unit skips the division.
const double kUnitsPerInch[kUnitCount] = {1.0,  1.0,     2.54 / 100000, 2.54 / 100,     2.54,          25.4,
                                          25400, 2.54e7, 1.0 / 12,      1.0 / 36, 1.0 / 63360};

// Kinds whose two corners are endpoints with a direction. AddObjectFromRecord leaves their
// Left/Right and Top/Bottom unsorted.
bool KeepsDirection(uint8_t kind) {
    return kind == okLine || kind == okRuler || kind == okPolyline || kind == okLabelLine;
}

// The box with its corners sorted. For example, a line from (10, 5) to (2, 8) gives {2, 5, 10, 8}.
plat::TRect OrderedBox(const TQXVObject& o) {
    return {std::min(o.Left, o.Right), std::min(o.Top, o.Bottom), std::max(o.Left, o.Right),
            std::max(o.Top, o.Bottom)};
}

}  // namespace

const char* UnitSuffix(uint8_t unit) { return unit < kUnitCount ? kUnitSuffixes[unit] : kUnitSuffixes[0]; }

// ---- TQXVObject ------------------------------------------------------------------------------

TQXVObject::TQXVObject(const TQXVObject& other) { *this = other; }

// The owned block is copied before this record's own block is freed, so a failing copy throws with
// this record unchanged. LogFont and MemoFormats are deep-copied, so two records never share them.
TQXVObject& TQXVObject::operator=(const TQXVObject& other) {
    if (this == &other) return *this;
    // A positive UserDataLength means the record owns a malloc'd block, which is copied. Otherwise
    // UserData is passed on as the same pointer, and no record frees it.
    void* ownedData = other.UserDataLength > 0 ? CopyBlock(other.UserData, other.UserDataLength) : other.UserData;
    if (UserDataLength > 0) std::free(UserData);
    Left = other.Left, Top = other.Top, Right = other.Right, Bottom = other.Bottom;
    Kind = other.Kind;
    Transparency = other.Transparency;
    UserData = ownedData;
    UserDataLength = other.UserDataLength;
    AspectRatio = other.AspectRatio;
    BlendMode = other.BlendMode;
    BeginShape = other.BeginShape, EndShape = other.EndShape;
    ShapeWidth = other.ShapeWidth, ShapeHeight = other.ShapeHeight;
    LabelBrushColor = other.LabelBrushColor;
    LabelBrushStyle = other.LabelBrushStyle;
    LabelPosition = other.LabelPosition;
    LabelBorder = other.LabelBorder;
    LabelRect = other.LabelRect;
    PenColor = other.PenColor;
    PenStyle = other.PenStyle;
    PenWidth = other.PenWidth;
    BrushColor = other.BrushColor;
    BrushStyle = other.BrushStyle;
    Highlight = other.Highlight;
    BeginAngle = other.BeginAngle, EndAngle = other.EndAngle;
    BitmapIndex = other.BitmapIndex;
    BitmapBorder = other.BitmapBorder;
    Text = other.Text;
    LogFont = other.LogFont ? std::make_unique<TQXVFontBlock>(*other.LogFont) : nullptr;
    FontQuality = other.FontQuality;
    TextAlign = other.TextAlign;
    TextAutoSize = other.TextAutoSize;
    MemoSingleFormat = other.MemoSingleFormat;
    CurvePoints = other.CurvePoints;
    CurveCharAngle = other.CurveCharAngle;
    TextEditable = other.TextEditable;
    MemoCharFormats = other.MemoCharFormats;
    MemoFormats = other.MemoFormats ? std::make_unique<std::vector<TQXVCharFormatBytes>>(*other.MemoFormats) : nullptr;
    MemoLineSpacing = other.MemoLineSpacing;
    MemoBorderColor = other.MemoBorderColor;
    MemoBorderStyle = other.MemoBorderStyle;
    MemoFixedHeight = other.MemoFixedHeight;
    MemoHasBitmap = other.MemoHasBitmap;
    MemoMargins = other.MemoMargins;
    MemoTextBrushStyle = other.MemoTextBrushStyle;
    AppText = other.AppText;
    AppValue = other.AppValue;
    Flags = other.Flags;
    MeasureUnit = other.MeasureUnit;
    RulerType = other.RulerType;
    PolyPoints = other.PolyPoints;
    PolyBounds = other.PolyBounds;
    PolyClosed = other.PolyClosed;
    DrawnPoints = other.DrawnPoints;
    AnglePoints = other.AnglePoints;
    SavedBounds = other.SavedBounds;
    DrawnBounds = other.DrawnBounds;
    DrawnPenWidth = other.DrawnPenWidth;
    SoftShadow = other.SoftShadow;
    PlugInObject = other.PlugInObject;
    return *this;
}

TQXVObject::TQXVObject(TQXVObject&& other) noexcept { *this = std::move(other); }

// Takes the source's owned block and its length, then zeroes both in the source, so the block is
// freed by exactly one destructor.
TQXVObject& TQXVObject::operator=(TQXVObject&& other) noexcept {
    if (this == &other) return *this;
    if (UserDataLength > 0) std::free(UserData);
    // Members are moved one by one through a memberwise helper: the owned block travels with the
    // length, and the source is left without it.
    Left = other.Left, Top = other.Top, Right = other.Right, Bottom = other.Bottom;
    Kind = other.Kind;
    Transparency = other.Transparency;
    UserData = other.UserData;
    UserDataLength = other.UserDataLength;
    other.UserData = nullptr;
    other.UserDataLength = 0;
    AspectRatio = other.AspectRatio;
    BlendMode = other.BlendMode;
    BeginShape = other.BeginShape, EndShape = other.EndShape;
    ShapeWidth = other.ShapeWidth, ShapeHeight = other.ShapeHeight;
    LabelBrushColor = other.LabelBrushColor;
    LabelBrushStyle = other.LabelBrushStyle;
    LabelPosition = other.LabelPosition;
    LabelBorder = other.LabelBorder;
    LabelRect = other.LabelRect;
    PenColor = other.PenColor;
    PenStyle = other.PenStyle;
    PenWidth = other.PenWidth;
    BrushColor = other.BrushColor;
    BrushStyle = other.BrushStyle;
    Highlight = other.Highlight;
    BeginAngle = other.BeginAngle, EndAngle = other.EndAngle;
    BitmapIndex = other.BitmapIndex;
    BitmapBorder = other.BitmapBorder;
    Text = std::move(other.Text);
    LogFont = std::move(other.LogFont);
    FontQuality = other.FontQuality;
    TextAlign = other.TextAlign;
    TextAutoSize = other.TextAutoSize;
    MemoSingleFormat = other.MemoSingleFormat;
    CurvePoints = std::move(other.CurvePoints);
    CurveCharAngle = other.CurveCharAngle;
    TextEditable = other.TextEditable;
    MemoCharFormats = std::move(other.MemoCharFormats);
    MemoFormats = std::move(other.MemoFormats);
    MemoLineSpacing = other.MemoLineSpacing;
    MemoBorderColor = other.MemoBorderColor;
    MemoBorderStyle = other.MemoBorderStyle;
    MemoFixedHeight = other.MemoFixedHeight;
    MemoHasBitmap = other.MemoHasBitmap;
    MemoMargins = other.MemoMargins;
    MemoTextBrushStyle = other.MemoTextBrushStyle;
    AppText = std::move(other.AppText);
    AppValue = other.AppValue;
    Flags = other.Flags;
    MeasureUnit = other.MeasureUnit;
    RulerType = other.RulerType;
    PolyPoints = std::move(other.PolyPoints);
    PolyBounds = other.PolyBounds;
    PolyClosed = other.PolyClosed;
    DrawnPoints = std::move(other.DrawnPoints);
    AnglePoints = other.AnglePoints;
    SavedBounds = other.SavedBounds;
    DrawnBounds = other.DrawnBounds;
    DrawnPenWidth = other.DrawnPenWidth;
    SoftShadow = other.SoftShadow;
    PlugInObject = std::move(other.PlugInObject);
    return *this;
}

// Only a block marked owned by a positive length is freed; a pointer with length zero or less is
// left alone.
TQXVObject::~TQXVObject() {
    if (UserDataLength > 0) std::free(UserData);
}

// Counts set points from the front and stops at the first unset one. {set, unset, set} therefore
// counts 1.
int32_t CountAnglePoints(const std::array<plat::TPoint, 3>& points) {
    int32_t n = 0;
    while (n < 3 && points[n].X != kAnglePointUnset) ++n;
    return n;
}

// A box centred on the vertex points[1], with half-sizes taken from the larger X and the larger Y
// of the two arm ends. With vertex (10, 10) and ends (20, 5) and (15, 30): hw = |10 - 20| = 10 and
// hh = |10 - 30| = 20, giving {0, -10, 20, 30}. The sums are done in 64 bits and then clamped into
// the int32 range.
plat::TRect AngleBoundingBox(const std::array<plat::TPoint, 3>& points) {
    const int64_t vx = points[1].X, vy = points[1].Y;
    const int64_t hw = std::llabs(vx - std::max<int64_t>(points[0].X, points[2].X));
    const int64_t hh = std::llabs(vy - std::max<int64_t>(points[0].Y, points[2].Y));
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    return {clamp(vx - hw), clamp(vy - hh), clamp(vx + hw), clamp(vy + hh)};
}

// Pixels, or a unit past the table, give 1 per pixel before scaling. Inches at 300 dpi with a
// measure scale of 2 give (1 / 300) * 1 * 2, about 0.00667 inch per pixel on that axis.
TQXVDoublePoint ComputeUnitsPerPixel(uint8_t unit, int32_t dpiX, int32_t dpiY, double measureScale) {
    TQXVDoublePoint r{1.0, 1.0};
    if (unit != qxuPIXELS && unit < kUnitCount) {
        const double factor = kUnitsPerInch[unit];
        r.X = (1.0 / dpiX) * factor;
        r.Y = (1.0 / dpiY) * factor;
    }
    r.X *= measureScale;
    r.Y *= measureScale;
    return r;
}

// ---- life cycle ------------------------------------------------------------------------------

TVantrelVect::TVantrelVect(plat::TComponent* AOwner) : TVantrelView(AOwner) {
    // The hidden editors of text objects and memos. Neither has a parent, so neither makes a
    // window: a view built on a loader's worker thread stays off the toolkit.
    FTextEdit = new TQXEdit(this);
    FTextEdit->SetVisible(false);
    FTextControl = new TQXTextControl(this);
    FTextControl->SetVisible(false);
    FObjGripImage = std::make_unique<plat::TPicture>();
    // A timer without an owner, disabled until needed. It is held by this view and freed with it.
    FUndoTimer = std::make_unique<plat::TTimer>(nullptr);
    FUndoTimer->SetEnabled(false);
    FUndoTimer->SetInterval(50);

    // The template record is what new objects are made from: a 64 x 64 copy of the hand icon, an
    // Arial font, and units per pixel taken from the current DPI and measure scale.
    SetObjBitmapFromIcon(kObjTemplate, static_cast<int32_t>(plat::IDI_HAND), 64, 64);
    plat::TFont font;
    font.SetName(u"Arial");
    SetObjFont(kObjTemplate, font);
    RecomputeUnitsPerPixel();
}

TVantrelVect::~TVantrelVect() {
    // Marked first: ending an open edit now gives the text back but leaves focus and sizes alone.
    Destroying();
    // The text goes back into its record before the records are freed below.
    EndTextEdit();
    FreeAllObjectRecords();
    // The template lives outside FObjects, so it is freed on its own. This also releases its
    // reference in the shared bitmap table.
    FreeObjectRecord(FTemplate);
}

// ---- records --------------------------------------------------------------------------------

TQXVObject* TVantrelVect::GetObjectRecord(int32_t hobj) {
    // kObjTemplate names the template and kObjLast the newest record; any other value is an index
    // into FObjects. The pointer returned points into FObjects, so it is valid only until that
    // vector reallocates.
    if (hobj == kObjTemplate) return &FTemplate;
    if (hobj == kObjLast) return FObjects.empty() ? nullptr : &FObjects.back();
    if (hobj < 0 || hobj >= ObjectCount()) return nullptr;
    return &FObjects[static_cast<size_t>(hobj)];
}

int32_t TVantrelVect::AddObjectFromRecord(const TQXVObject& record) {
    // The source may be one of our own records, which growing the array would move: work on a copy.
    TQXVObject source = record;
    // Both arrays get room before anything is pushed, so the draw order can never lack room for a
    // record that was already added.
    GrowForOneMore(FDrawOrder);
    GrowForOneMore(FObjects);
    // The new record's handle is its index, which is the count before the push.
    const int32_t hobj = ObjectCount();

    // The plain fields travel; the owned parts follow the kind's rules below.
    TQXVObject n = source;
    n.BitmapIndex = -1;
    n.Text.clear();
    n.LogFont.reset();
    n.MemoCharFormats.clear();
    n.MemoFormats.reset();
    n.CurvePoints.clear();
    n.DrawnPoints.clear();
    // n is a copy, so a positive length means CopyBlock made n its own block. That block is freed
    // here, and the new object starts without user data.
    if (n.UserDataLength > 0) std::free(n.UserData);
    n.UserData = nullptr;
    n.UserDataLength = 0;
    n.PlugInObject.reset();
    n.PolyPoints.clear();
    n.AppText.clear();
    FObjects.push_back(std::move(n));
    FDrawOrder.push_back(hobj);
    TQXVObject& r = FObjects.back();

    // The plug-in object is moved out of the local copy and given back-pointers: the view, the
    // record's address inside FObjects, and its handle.
    if (r.Kind == okPlugIn && source.PlugInObject) {
        r.PlugInObject = std::move(source.PlugInObject);
        r.PlugInObject->Owner = this;
        r.PlugInObject->Record = &r;
        r.PlugInObject->SetHandle(hobj);
    }
    // BitmapIndex was set to -1 above, so SetObjBitmapIndex releases nothing. It then either adds
    // a reference to the source's slot or copies its bitmap into a new slot, depending on
    // FShareBitmaps.
    if (r.Kind == okBitmap || (r.Kind == okMemo && r.MemoHasBitmap)) SetObjBitmapIndex(hobj, source.BitmapIndex);
    if (r.Kind == okText || r.Kind == okLabelLine || r.Kind == okPlugIn) {
        r.Text = source.Text;
        r.LogFont = std::move(source.LogFont);
        r.CurvePoints = std::move(source.CurvePoints);
    } else if (r.Kind == okMemo) {
        r.Text = source.Text;
        r.LogFont = std::move(source.LogFont);
        if (!source.MemoCharFormats.empty()) {
            // One index per character of the text; a shorter source list is padded with 0.
            r.MemoCharFormats = std::move(source.MemoCharFormats);
            // The list is fitted to the text length. With a text of 10 characters, 6 indices get 4
            // zeros appended, and 12 indices are cut to 10.
            r.MemoCharFormats.resize(r.Text.size(), 0);
            // A memo with character indices always gets a format table, even an empty one.
            r.MemoFormats = source.MemoFormats ? std::move(source.MemoFormats)
                                               : std::make_unique<std::vector<TQXVCharFormatBytes>>();
        }
    } else if (r.Kind == okRuler || r.Kind == okAngle) {
        r.LogFont = std::move(source.LogFont);
    }
    r.AppText = source.AppText;
    // Shapes without direction are normalised. A box with Left 50 and Right 10 becomes 10..50.
    if (!KeepsDirection(r.Kind)) {
        if (r.Left > r.Right) std::swap(r.Left, r.Right);
        if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    }
    // Only polylines keep their points. PolyBounds, kept from the copy, is the frame those points
    // were recorded in.
    if (r.Kind == okPolyline) {
        r.PolyPoints = std::move(source.PolyPoints);
        r.PolyPoints.shrink_to_fit();
    } else {
        r.PolyBounds = {0, 0, 0, 0};
        r.PolyClosed = 0;
    }
    return hobj;
}

// Releases the record's shared bitmap reference and everything it owns, but leaves its geometry
// and its slot in FObjects untouched.
void TVantrelVect::FreeObjectRecord(TQXVObject& record) {
    ReleaseSharedBitmap(record.BitmapIndex);
    record.BitmapIndex = -1;
    record.AppText.clear();
    record.LogFont.reset();
    record.Text.clear();
    record.MemoCharFormats.clear();
    record.MemoFormats.reset();
    record.CurvePoints.clear();
    ClearPolylinePoints(record);
    record.DrawnPoints.clear();
    record.SoftShadow = TQXVSoftShadow{};
    record.PlugInObject.reset();
    if (record.UserDataLength > 0) {
        std::free(record.UserData);
        record.UserData = nullptr;
        record.UserDataLength = 0;
    }
}

// Walks the draw order, not FObjects, and then empties it. The records themselves stay in FObjects
// for the caller to clear.
void TVantrelVect::FreeAllObjectRecords() {
    for (int32_t h : FDrawOrder)
        if (TQXVObject* o = GetObjectRecord(h)) FreeObjectRecord(*o);
    FDrawOrder.clear();
    FDrawOrder.shrink_to_fit();
}

// The interaction is cancelled first because an open edit refers to a record. The undo snapshot is
// taken while the objects still exist.
void TVantrelVect::RemoveAllObjects() {
    CancelInteraction();
    if (ObjAutoUndo) BeginAutoUndo();
    FreeAllObjectRecords();
    FObjects.clear();
    FObjects.shrink_to_fit();
    FSelection.clear();
    // The template keeps its bitmap: take it out of the table, rebuild the table, give it back.
    std::unique_ptr<TQXBitmap> templateBitmap;
    if (FTemplate.BitmapIndex >= 0 && FTemplate.BitmapIndex < SharedBitmapCount())
        templateBitmap = std::move(FSharedBitmaps[static_cast<size_t>(FTemplate.BitmapIndex)].Bitmap);
    FSharedBitmaps.clear();
    FTemplate.BitmapIndex = -1;
    // The table is empty at this point, so SetObjBitmap finds no match. It copies the bitmap into
    // slot 0; the moved-out original is destroyed at the end of this scope.
    if (templateBitmap) SetObjBitmap(kObjTemplate, templateBitmap.get());
    DoVectorialChanged();
    Update();
}

// Clears hover, creation and the active grip, and ends any text edit. It repaints only when an
// edit object was set.
void TVantrelVect::CancelInteraction() {
    FHoveredPlugIn = nullptr;
    FCreating = okNone;
    FActiveGrip = 0;
    EndTextEdit();
    if (TextEditObject >= 0) {
        TextEditObject = -1;
        Update();
    }
}

// ---- per-object data ----------------------------------------------------------------------------

void TVantrelVect::SetObjUserData(int32_t hobj, void* data) {
    // Sets only the pointer. If the length is positive, the record frees this pointer with
    // std::free when it is freed, reassigned or destroyed, so such a pointer must come from
    // malloc.
    if (TQXVObject* o = GetObjectRecord(hobj)) o->UserData = data;
}

void TVantrelVect::SetObjUserDataLength(int32_t hobj, int32_t length) {
    if (TQXVObject* o = GetObjectRecord(hobj)) o->UserDataLength = length;
}

// Packs the font into the block's byte layout. Bytes 0..19 hold height, width, escapement,
// orientation and weight as little-endian int32s; bytes 20..27 hold the eight byte fields; bytes
// from 28 hold the face name, converted to ANSI and cut to 31 bytes. A weight of 700 (0x2BC) is
// stored as BC 02 00 00 at bytes 16..19. The font colour becomes the object's PenColor.
void TVantrelVect::SetObjFont(int32_t hobj, plat::TFont& font) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o) return;
    plat::LOGFONTW lf;
    plat::GetObject(font.Handle(), sizeof(lf), &lf);
    if (!o->LogFont) o->LogFont = std::make_unique<TQXVFontBlock>();
    TQXVFontBlock& b = *o->LogFont;
    // Zeroing first clears what an earlier font left behind and leaves zero bytes after a name
    // shorter than 31.
    b.fill(0);
    const int32_t ints[5] = {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) b[static_cast<size_t>(i * 4 + k)] = static_cast<uint8_t>(uint32_t(ints[i]) >> (8 * k));
    const uint8_t bytes[8] = {lf.lfItalic,       lf.lfUnderline,     lf.lfStrikeOut, lf.lfCharSet,
                              lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality,   lf.lfPitchAndFamily};
    std::memcpy(b.data() + 20, bytes, 8);
    plat::WideString face;
    for (char16_t c : lf.lfFaceName) {
        if (!c) break;
        face.push_back(c);
    }
    const plat::ByteString name = plat::WideToAnsi(face);
    std::memcpy(b.data() + 28, name.data(), std::min<size_t>(name.size(), 31));
    o->PenColor = static_cast<int32_t>(font.Color());
}

// Rebuilds only the weight (bytes 16..19) and the italic, underline and strike-out bytes (20..22)
// before turning them into font styles.
plat::TFontStyles TVantrelVect::GetObjFontStyles(int32_t hobj) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o || !o->LogFont) return 0;
    const TQXVFontBlock& b = *o->LogFont;
    plat::LOGFONTW lf;
    lf.lfWeight = int32_t(uint32_t(b[16]) | uint32_t(b[17]) << 8 | uint32_t(b[18]) << 16 | uint32_t(b[19]) << 24);
    lf.lfItalic = b[20];
    lf.lfUnderline = b[21];
    lf.lfStrikeOut = b[22];
    return LogFontToFontStyles(&lf);
}

// ---- shared bitmaps -------------------------------------------------------------------------------

void TVantrelVect::SetObjBitmap(int32_t hobj, TQXBitmap* bitmap) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o) return;
    ReleaseSharedBitmap(o->BitmapIndex);
    o->BitmapIndex = -1;
    if (!bitmap) return;
    int32_t slot = FShareBitmaps ? FindSharedBitmap(*bitmap) : -1;
    if (slot >= 0) {
        ++FSharedBitmaps[static_cast<size_t>(slot)].RefCount;
    } else {
        auto copy = std::make_unique<TQXBitmap>();
        copy->Assign(bitmap);
        slot = AllocSharedBitmapSlot();
        FSharedBitmaps[static_cast<size_t>(slot)] = {std::move(copy), 1};
    }
    o->BitmapIndex = slot;
}

// The index must name a filled slot in this view's table. With sharing on, the slot gains a
// reference. With it off, the slot's bitmap is copied into a slot of its own.
void TVantrelVect::SetObjBitmapIndex(int32_t hobj, int32_t index) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o) return;
    ReleaseSharedBitmap(o->BitmapIndex);
    o->BitmapIndex = -1;
    // An index past the table or at an empty slot (a damaged file) leaves the object without one.
    if (index < 0 || !GetSharedBitmap(index)) return;
    if (FShareBitmaps) {
        ++FSharedBitmaps[static_cast<size_t>(index)].RefCount;
        o->BitmapIndex = index;
    } else {
        auto copy = std::make_unique<TQXBitmap>();
        copy->Assign(FSharedBitmaps[static_cast<size_t>(index)].Bitmap.get());
        const int32_t slot = AllocSharedBitmapSlot();
        FSharedBitmaps[static_cast<size_t>(slot)] = {std::move(copy), 1};
        GetObjectRecord(hobj)->BitmapIndex = slot;
    }
}

// If the icon fails to load, the blank 64 x 64 24-bit bitmap is still assigned. SyncFromTBitmap
// brings what was drawn on the canvas back into the bitmap's own pixels.
void TVantrelVect::SetObjBitmapFromIcon(int32_t hobj, int32_t resourceId, int32_t width, int32_t height) {
    TQXBitmap bitmap(width, height, qx24RGB);
    if (plat::HICON icon = plat::LoadImageW(nullptr, static_cast<uintptr_t>(resourceId), plat::IMAGE_ICON, width,
                                            height, plat::LR_SHARED)) {
        if (plat::TCanvas* canvas = bitmap.GetCanvas()) {
            plat::DrawIconEx(canvas->Handle(), 0, 0, icon, width, height, 0, nullptr, plat::DI_NORMAL);
            bitmap.SyncFromTBitmap();
        }
        plat::DestroyIcon(icon);
    }
    SetObjBitmap(hobj, &bitmap);
}

TQXBitmap* TVantrelVect::GetSharedBitmap(int32_t index) {
    if (index < 0 || index >= SharedBitmapCount()) return nullptr;
    return FSharedBitmaps[static_cast<size_t>(index)].Bitmap.get();
}

int32_t TVantrelVect::SharedBitmapRefCount(int32_t index) const {
    if (index < 0 || index >= SharedBitmapCount()) return 0;
    return FSharedBitmaps[static_cast<size_t>(index)].RefCount;
}

// Searches from the last slot down, skips empty slots, and returns the highest matching index, or
// -1 if none matches.
int32_t TVantrelVect::FindSharedBitmap(TQXBitmap& bitmap) {
    for (int32_t i = SharedBitmapCount() - 1; i >= 0; --i) {
        TQXBitmap* b = FSharedBitmaps[static_cast<size_t>(i)].Bitmap.get();
        if (b && SameBitmapContent(*b, bitmap)) return i;
    }
    return -1;
}

// At a count of 1 the slot is emptied rather than removed, so the indices of every other slot stay
// valid; AllocSharedBitmapSlot reuses it later.
void TVantrelVect::ReleaseSharedBitmap(int32_t index) {
    if (index < 0 || index >= SharedBitmapCount()) return;
    TQXVSharedBitmap& s = FSharedBitmaps[static_cast<size_t>(index)];
    if (s.RefCount == 1) {
        s.Bitmap.reset();
        s.RefCount = 0;
    } else {
        --s.RefCount;
    }
}

// Reuses the first empty slot. Only when no slot is empty does the table grow by one.
int32_t TVantrelVect::AllocSharedBitmapSlot() {
    for (int32_t i = 0; i < SharedBitmapCount(); ++i)
        if (!FSharedBitmaps[static_cast<size_t>(i)].Bitmap) return i;
    FSharedBitmaps.emplace_back();
    return SharedBitmapCount() - 1;
}

// Removes empty slots and renumbers the template and every object. From [A, empty, B], newIndex is
// {0, -1, 1}, so an object at index 2 moves to 1. An object that pointed at an empty slot gets -1.
void TVantrelVect::PackSharedBitmaps() {
    std::vector<int32_t> newIndex(FSharedBitmaps.size(), -1);
    std::vector<TQXVSharedBitmap> packed;
    for (size_t i = 0; i < FSharedBitmaps.size(); ++i) {
        if (!FSharedBitmaps[i].Bitmap) continue;
        newIndex[i] = static_cast<int32_t>(packed.size());
        packed.push_back(std::move(FSharedBitmaps[i]));
    }
    FSharedBitmaps = std::move(packed);
    auto renumber = [&](TQXVObject& o) {
        if (o.BitmapIndex >= 0 && o.BitmapIndex < static_cast<int32_t>(newIndex.size()))
            o.BitmapIndex = newIndex[static_cast<size_t>(o.BitmapIndex)];
    };
    renumber(FTemplate);
    for (TQXVObject& o : FObjects) renumber(o);
}

// ---- polylines ---------------------------------------------------------------------------------

void TVantrelVect::AddPolylinePoint(int32_t hobj, int32_t x, int32_t y) {
    // A point equal to the previous one is dropped. The box grows to take in each new point, and
    // PolyBounds records that box as the frame the points were taken in.
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o) return;
    if (!o->PolyPoints.empty() && o->PolyPoints.back().X == x && o->PolyPoints.back().Y == y) return;
    // Room for the next push roughly doubles each time: 0 becomes 2, then 6, then 14.
    if (o->PolyPoints.size() == o->PolyPoints.capacity()) o->PolyPoints.reserve(2 * (o->PolyPoints.size() + 1));
    o->PolyPoints.push_back({x, y});
    if (o->PolyPoints.size() == 1) {
        o->Left = o->Right = x;
        o->Top = o->Bottom = y;
    } else {
        o->Left = std::min(o->Left, x);
        o->Right = std::max(o->Right, x);
        o->Top = std::min(o->Top, y);
        o->Bottom = std::max(o->Bottom, y);
    }
    o->PolyBounds = {o->Left, o->Top, o->Right, o->Bottom};
}

void TVantrelVect::ClearPolylinePoints(TQXVObject& record) {
    record.PolyPoints.clear();
    record.PolyPoints.shrink_to_fit();
    record.PolyBounds = {0, 0, 0, 0};
    record.PolyClosed = 0;
}

// ---- selection --------------------------------------------------------------------------------

void TVantrelVect::AppendSelObject(int32_t hobj) {
    // kObjLast resolves to the newest index, and only selectable objects are added. Duplicates are
    // not filtered here; SelectObjectsInRect checks IsSelObject before calling.
    if (hobj == kObjLast) hobj = ObjectCount() - 1;
    if (hobj < 0 || hobj >= ObjectCount()) return;
    if (FObjects[static_cast<size_t>(hobj)].Flags & ofSelectable) FSelection.push_back(hobj);
}

void TVantrelVect::AddSelObject(int32_t hobj) {
    AppendSelObject(hobj);
    // The event fires with the resolved handle, even when the object was not selectable and so was
    // not added.
    if (OnSelectObject) OnSelectObject(this, hobj == kObjLast ? ObjectCount() - 1 : hobj);
}

bool TVantrelVect::IsSelObject(int32_t hobj) {
    if (hobj == kObjLast) hobj = ObjectCount() - 1;
    return std::find(FSelection.begin(), FSelection.end(), hobj) != FSelection.end();
}

void TVantrelVect::UnSelObject(int32_t hobj) {
    if (hobj == kObjLast) hobj = ObjectCount() - 1;
    auto it = std::find(FSelection.begin(), FSelection.end(), hobj);
    if (it == FSelection.end()) return;
    FSelection.erase(it);
    // The event fires only when the handle was actually in the selection.
    if (OnSelectObject) OnSelectObject(this, hobj);
}

void TVantrelVect::ClearSelection() {
    FSelection.clear();
    // kObjAll in the event stands for the whole selection.
    if (OnSelectObject) OnSelectObject(this, kObjAll);
}

void TVantrelVect::UnSelAllObjects() {
    ClearSelection();
    Update();
}

// kObjAll recurses over a copy of the draw order. An object is added only when its sorted box lies
// wholly inside x1..x2 by y1..y2. The box {10, 10, 20, 20} is inside (0, 0, 30, 30) but not inside
// (15, 0, 30, 30).
void TVantrelVect::SelectObjectsInRect(int32_t hobj, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (hobj == kObjAll) {
        for (int32_t h : std::vector<int32_t>(FDrawOrder)) SelectObjectsInRect(h, x1, y1, x2, y2);
        return;
    }
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o || hobj < -2) return;
    const plat::TRect b = OrderedBox(*o);
    if (b.Left >= x1 && b.Right <= x2 && b.Top >= y1 && b.Bottom <= y2 && !IsSelObject(hobj)) AppendSelObject(hobj);
}

// Starts from the inverted rectangle {width, height, 0, 0}, so the first corner taken narrows it.
// For an 800 x 600 image with one object at (100, 50)-(300, 200), the result is {100, 50, 300,
// 200}. An empty selection returns the inverted start.
void TVantrelVect::GetSelectionExtent(plat::TRect& rect) {
    TQXBitmap* image = GetCurrentQXBitmap();
    rect = {image ? image->GetWidth() : 0, image ? image->GetHeight() : 0, 0, 0};
    for (int32_t h : FSelection) {
        const TQXVObject* o = GetObjectRecord(h);
        if (!o) continue;
        for (const plat::TPoint p : {plat::TPoint{o->Left, o->Top}, plat::TPoint{o->Right, o->Bottom}}) {
            rect.Left = std::min(rect.Left, p.X);
            rect.Top = std::min(rect.Top, p.Y);
            rect.Right = std::max(rect.Right, p.X);
            rect.Bottom = std::max(rect.Bottom, p.Y);
        }
    }
}

// ---- search and geometry ------------------------------------------------------------------------

double TVantrelVect::ObjectDistance(TQXVObject& o, int32_t x, int32_t y) {
    const plat::TRect box = OrderedBox(o);
    switch (o.Kind) {
    case okLine:
    case okLabelLine: {
        double d = DistanceToSegment(x, y, o.Left, o.Top, o.Right, o.Bottom);
        // A thick line is hit out to its edge: a width of 6 at a centre distance of 5 leaves 5 - 3
        // = 2.
        if (o.PenWidth > 1) d = std::max(0.0, d - o.PenWidth / 2.0);
        // A label line also counts as hit on its label rectangle, whichever of the two is nearer.
        if (o.Kind == okLabelLine) d = std::min(d, DistanceToRectangle(x, y, o.LabelRect, 1, true));
        return d;
    }
    case okRuler:
        return DistanceToSegment(x, y, o.Left, o.Top, o.Right, o.Bottom);
    case okEllipse:
        return DistanceToEllipse(x, y, box, o.PenWidth, o.BrushStyle != 1, true);
    case okArc:
        return DistanceToEllipse(x, y, box, o.PenWidth, false, true);
    case okBitmap:
        return BitmapObjectDistance(o, x, y);
    case okPolyline: {
        const int32_t n = o.PolyPointCount();
        if (n == 0) return DistanceToRectangle(x, y, box, o.PenWidth, false);
        // The points were recorded in the PolyBounds frame and are mapped onto the current box.
        // With PolyBounds 0..100 wide and the box at 50..250, sx = 2 and ox = 50, so a point at x
        // = 10 maps to 70. A bounds size of zero keeps a scale of 1.
        const double bw = o.PolyBounds.Right - o.PolyBounds.Left, bh = o.PolyBounds.Bottom - o.PolyBounds.Top;
        const double sx = bw != 0 ? (double(o.Right) - o.Left) / bw : 1.0;
        const double sy = bh != 0 ? (double(o.Bottom) - o.Top) / bh : 1.0;
        const double ox = o.Left - o.PolyBounds.Left * sx, oy = o.Top - o.PolyBounds.Top * sy;
        // A closed polyline with BrushStyle other than 1 counts as hit anywhere inside its mapped
        // outline.
        if (o.PolyClosed && o.BrushStyle != 1 && PointInPolygonScaled(x, y, o.PolyPoints.data(), n, sx, sy, ox, oy))
            return 0.0;
        return DistanceToPolyline(x, y, o.PolyPoints.data(), n, o.PolyBounds.Left, o.PolyBounds.Top, o.Left, o.Top, sx,
                                  sy, o.PenWidth, o.PolyClosed != 0);
    }
    case okAngle: {
        const int32_t n = CountAnglePoints(o.AnglePoints);
        // An angle without points returns a large distance, so it is still taken part in the
        // search but nearly any other object wins.
        if (n == 0) return 1000000.0;
        return DistanceToPolyline(x, y, o.AnglePoints.data(), n, 0, 0, 0, 0, 1, 1, 1, false);
    }
    case okBox:
        // HitInsideClearBoxes makes the inside count even when BrushStyle is 1.
        return DistanceToRectangle(x, y, box, o.PenWidth, o.BrushStyle != 1 || HitInsideClearBoxes);
    case okText:
    case okMemo:
    case okPlugIn:
        return DistanceToRectangle(x, y, box, o.PenWidth, true);
    default:
        return -1.0;
    }
}

// Outside the box this is the rectangle distance. Inside it, when AlphaHitTest is set and the
// bitmap has alpha, the answer is 0 if the pixel under the point has nonzero alpha and 1000
// otherwise.
double TVantrelVect::BitmapObjectDistance(TQXVObject& o, int32_t x, int32_t y) {
    const double d = DistanceToRectangle(x, y, OrderedBox(o), o.PenWidth, true);
    if (d != 0.0 || !AlphaHitTest) return d;
    TQXBitmap* b = GetSharedBitmap(o.BitmapIndex);
    if (!b || !b->HasAlphaChannel()) return d;
    const int32_t w = b->GetWidth(), h = b->GetHeight();
    if (w <= 0 || h <= 0) return d;
    // Map into the bitmap; a degenerate box maps every point to the first column or row.
    auto map = [](int32_t v, int32_t from, int32_t to, int32_t size) {
        const double step = (double(to) - from) / size;
        const double m = step != 0 ? std::round((double(v) - from) / step) : 0.0;
        return static_cast<int32_t>(std::clamp(m, 0.0, double(size - 1)));
    };
    // Point to pixel: a box 100..300 holding a bitmap 50 wide has a step of 4, so x = 210 maps to
    // round(110 / 4) = 28, then clamped into 0..49.
    const int32_t col = map(x, o.Left, o.Right, w), row = map(y, o.Top, o.Bottom, h);
    return b->GetAlpha(col, row) != 0 ? 0.0 : 1000.0;
}

// Zoom is in percent. At 200% with ViewX 400, vx1 = 200; with VisibleWidth 600, vx2 = 200 + 300 =
// 500. Objects whose box lies wholly outside that range are skipped.
int32_t TVantrelVect::FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double& distance) {
    // The visible part of the image in bitmap pixels; a zero visible size is unlimited.
    const double zx = ZoomX() > 0 ? ZoomX() / 100.0 : 1.0, zy = ZoomY() > 0 ? ZoomY() / 100.0 : 1.0;
    const int64_t vx1 = static_cast<int64_t>(std::floor(ViewX() / zx));
    const int64_t vy1 = static_cast<int64_t>(std::floor(ViewY() / zy));
    const int64_t vx2 = VisibleWidth() > 0 ? vx1 + static_cast<int64_t>(std::ceil(VisibleWidth() / zx))
                                           : std::numeric_limits<int64_t>::max();
    const int64_t vy2 = VisibleHeight() > 0 ? vy1 + static_cast<int64_t>(std::ceil(VisibleHeight() / zy))
                                            : std::numeric_limits<int64_t>::max();
    int32_t best = kObjAll;
    double bestDistance = 2147483647.0;
    // Walks the draw order from the end, so the topmost object is tried first. The strict
    // comparison keeps it when two objects tie.
    for (auto it = FDrawOrder.rbegin(); it != FDrawOrder.rend(); ++it) {
        TQXVObject* o = GetObjectRecord(*it);
        if (!o || !(o->Flags & ofVisible) || (selectableOnly && !(o->Flags & ofSelectable))) continue;
        const plat::TRect b = OrderedBox(*o);
        if (b.Right < vx1 || b.Left > vx2 || b.Bottom < vy1 || b.Top > vy2) continue;
        const double d = ObjectDistance(*o, x, y);
        if (d < 0) continue;
        if (d < bestDistance) {
            bestDistance = d;
            best = *it;
        }
    }
    distance = bestDistance;
    // MaxSelectDistance is divided by the zoom factor, so at 200% a limit of 10 allows 5 bitmap
    // pixels. distance still reports the nearest object's distance when this limit rejects it.
    if (best != kObjAll && MaxSelectDistance >= 0 && bestDistance > MaxSelectDistance / zx) return kObjAll;
    return best;
}

int32_t TVantrelVect::FindObjectAtClient(int32_t X, int32_t Y, double& distance) {
    // Converts client coordinates to bitmap pixels and searches all visible objects, selectable or
    // not.
    return FindObjectAt(ClientToBitmapX(X), ClientToBitmapY(Y), false, distance);
}

// Exclusive right and bottom edges: an object reaching x = 99 makes right 100. With no objects
// both stay 0. The +1 is done in 64 bits so it cannot overflow.
void TVantrelVect::GetObjectsExtent(int64_t& right, int64_t& bottom) {
    right = 0;
    bottom = 0;
    for (int32_t h : FDrawOrder) {
        const TQXVObject* o = GetObjectRecord(h);
        if (!o) continue;
        right = std::max<int64_t>(right, int64_t(std::max(o->Left, o->Right)) + 1);
        bottom = std::max<int64_t>(bottom, int64_t(std::max(o->Top, o->Bottom)) + 1);
    }
}

void TVantrelVect::MoveObject(int32_t hobj, int32_t dx, int32_t dy) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o || hobj < -2) return;
    o->Left += dx, o->Right += dx, o->Top += dy, o->Bottom += dy;
    // Only the set angle points move with the box. Polyline points stay in their PolyBounds frame,
    // which ObjectDistance maps onto the moved box.
    if (o->Kind == okAngle)
        for (int32_t i = 0, n = CountAnglePoints(o->AnglePoints); i < n; ++i) {
            o->AnglePoints[static_cast<size_t>(i)].X += dx;
            o->AnglePoints[static_cast<size_t>(i)].Y += dy;
        }
}

// ---- measurement ----------------------------------------------------------------------------------

void TVantrelVect::RecomputeUnitsPerPixel() {
    const TQXVDoublePoint u = ComputeUnitsPerPixel(FMUnit, DpiX(), DpiY(), FMeasureScale);
    FUnitsPerPixelX = u.X;
    FUnitsPerPixelY = u.Y;
}

void TVantrelVect::SetMUnit(TQXUnits value) {
    FMUnit = value;
    // The template takes the unit too, so objects created afterwards are measured in it.
    FTemplate.MeasureUnit = value;
    RecomputeUnitsPerPixel();
    UpdateMeasureHint();
}

void TVantrelVect::SetFloatDigits(int32_t value) {
    FFloatDigits = value;
    UpdateMeasureHint();
}

void TVantrelVect::SetFloatPrecision(int32_t value) {
    FFloatPrecision = value;
    UpdateMeasureHint();
}

void TVantrelVect::SetMeasureScale(double value) {
    FMeasureScale = value;
    RecomputeUnitsPerPixel();
    UpdateMeasureHint();
    Update();
}

void TVantrelVect::SetDpiX(int Value) {
    // The base setter runs first so that DpiX() already returns the new value when the units are
    // recomputed.
    TVantrelView::SetDpiX(Value);
    RecomputeUnitsPerPixel();
    UpdateMeasureHint();
    Update();
}

void TVantrelVect::SetDpiY(int Value) {
    TVantrelView::SetDpiY(Value);
    RecomputeUnitsPerPixel();
    UpdateMeasureHint();
    Update();
}

// Points equal to kSeparator in X end a sub-polygon. A separator right after point i closes back
// to that sub-polygon's start and jumps past itself. For A B C S D E the loop adds AB, BC, CA and
// DE; the lines after the loop close E back to D. Each axis is scaled by its own units per pixel.
double TVantrelVect::GetSelectionLength() {
    constexpr int32_t kSeparator = 0xFFFFF;
    const plat::TPoint* p = GetSelectionPolygon();
    const int32_t count = p ? GetSelectionPointCount() : 0;
    auto seg = [&](plat::TPoint a, plat::TPoint b) {
        const double dx = (double(b.X) - a.X) * FUnitsPerPixelX, dy = (double(b.Y) - a.Y) * FUnitsPerPixelY;
        return std::sqrt(dx * dx + dy * dy);
    };
    double length = 0.0;
    int32_t start = 0;
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (p[i + 1].X == kSeparator) {
            length += seg(p[i], p[start]);
            start = i + 2;
            ++i;
        } else if (p[i].X != kSeparator) {
            length += seg(p[i], p[i + 1]);
        }
    }
    const bool building = PolygonBuilding();
    // Closes the last sub-polygon, but only once building has finished.
    if (!building && count > 2 && start < count) length += seg(p[count - 1], p[start]);
    // While a polygon is still being drawn, this can add the rubber-band segment from the last
    // point to the mouse, in bitmap pixels.
    if (building && SelectionLengthIncludesCursor && count > 0)
        length += seg(p[count - 1], {ClientToBitmapX(FMousePoint.X), ClientToBitmapY(FMousePoint.Y)});
    return length;
}

// ---- properties ----------------------------------------------------------------------------------

void TVantrelVect::SetZoomObjectsWidth(bool value) {
    FZoomObjectsWidth = value;
    Update();
}

void TVantrelVect::SetObjAntialias(bool value) {
    // An unchanged value returns early, without a repaint.
    if (FObjAntialias == value) return;
    FObjAntialias = value;
    Update();
}

void TVantrelVect::SetBitmapResampleFilter(TResampleFilter value) {
    FBitmapResampleFilter = value;
    Update();
}

void TVantrelVect::SetSupersample(bool value) {
    FSupersample = value;
    Update();
}

// ---- notifications ----------------------------------------------------------------------------------

void TVantrelVect::DoVectorialChanged() {
    // Resetting BeforeChangeFired lets the next change fire OnBeforeVectorialChanged again. That
    // event fires once per batch of changes and is closed here.
    ObjectsChanged = true;
    BeforeChangeFired = false;
    if (OnVectorialChanged) OnVectorialChanged(this);
}

void TVantrelVect::DoBeforeVectorialChanged() {
    if (!BeforeChangeFired && OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
    BeforeChangeFired = true;
}

void TVantrelVect::DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& dx, int32_t& dy) {
    // Handlers see only the low seven bits of the grip value.
    if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, grip & 0x7F, dx, dy);
}

void TVantrelVect::DoObjectClick(int32_t hobj) {
    if (OnObjectClick) OnObjectClick(this, hobj);
}

void TVantrelVect::DoObjectDblClick(int32_t hobj) {
    if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}

void TVantrelVect::DoObjectOver(int32_t hobj) {
    if (OnObjectOver) OnObjectOver(this, hobj);
}

void TVantrelVect::DoNewObject(int32_t hobj) {
    if (OnNewObject) OnNewObject(this, hobj);
}

void TVantrelVect::DoUserSelectObject(int32_t hobj) {
    if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}

void TVantrelVect::DoUserDeselectObject(int32_t hobj) {
    if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// ---- view overrides ---------------------------------------------------------------------------------

void TVantrelVect::Update() {
    TVantrelView::Update();
    // The text editor is moved after each repaint so it stays over its object.
    PlaceTextEditor();
}

void TVantrelVect::SetMouseInteract(TQXMouseInteract Value) {
    TVantrelView::SetMouseInteract(Value);
    // With a view tool active only the interaction items 0, 1 and 15 stay.
    if (MouseInteract() != 0) ObjectInteract &= (1u << 0) | (1u << 1) | (1u << 15);
    // A tool change drops any drag, creation or text edit that was in progress.
    CancelInteraction();
}

void TVantrelVect::DoViewChange(int Change) {
    TVantrelView::DoViewChange(Change);
    // The editor is moved only when a text edit is open.
    if (TextEditObject >= 0) PlaceTextEditor();
}

void TVantrelVect::OffsetDragPoints(int DX, int DY) {
    TVantrelView::OffsetDragPoints(DX, DY);
    // The mouse point moves opposite to the drag offset, in step with the drag points the base
    // class shifts.
    FMousePoint.X -= DX;
    FMousePoint.Y -= DY;
}

void TVantrelVect::WndProc(plat::TMessage& Message) {
    constexpr plat::UINT kWmGetDlgCode = 0x0087;
    constexpr plat::LRESULT kWantArrowsAndChars = 0x01 | 0x80;
    // Answers the dialog-code query so that arrow keys and characters reach this control instead
    // of being used for dialog navigation.
    if (Message.Msg == kWmGetDlgCode) {
        Message.Result = kWantArrowsAndChars;
        return;
    }
    if (Message.Msg == plat::WM_SIZE) {
        // WMSize hands the message to the base WndProc itself before cancelling the interaction.
        WMSize(Message);
        return;
    }
    if (Message.Msg == plat::WM_KEYDOWN) {
        WMKeyDown(Message);
        return;
    }
    TVantrelView::WndProc(Message);
}

// ---- mouse editing, in-place text editing and object undo: not part of this layer yet --------------


}  // namespace imaging
