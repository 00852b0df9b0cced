// TVantrelVect: the single-image view with a layer of editable vector objects (lines, boxes,
// ellipses, arcs, bitmaps, texts, rulers, polylines, angles, memos, label lines, plug-in objects).
//
// Objects live in bitmap coordinates and are addressed by handle, the index of their record in the
// object array; handles stay valid until RemoveAllObjects. The class is split by concern:
// qxvect_model.cpp (records, handles, selection, shared bitmaps, geometry, units),
// qxvect_file.cpp (the "QXV" object file), qxvect_draw.cpp and qxvect_composite.cpp (drawing and
// compositing), qxvect_stream.cpp (the layers-and-objects stream, plug-in classes, unit hooks).
#pragma once

#include "imaging/vect/qxvect_unit.h"
#include "imaging/views/vantrelview.h"
#include "platform/graphics.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plat {
class TEdit;
class TFont;
class TPicture;
class TStream;
class TTimer;
}  // namespace plat

namespace imaging {

class TQXEdit;
class TQXTextControl;
class TVantrelVect;

// Handles with fixed meanings in every operation that takes one.
constexpr int32_t kObjTemplate = -1;  // the template object (defaults of the next new object)
constexpr int32_t kObjLast = -2;      // the last object added
constexpr int32_t kObjAll = -3;       // all objects; also "no object found" from FindObjectAt
constexpr int32_t kObjNone = -4;      // no object; also "no grip" from the grip search

enum TQXVObjectKind : uint8_t {
    okNone = 0,  // in a file: announces a group of nested records
    okLine = 1,
    okBox = 2,
    okEllipse = 3,
    okArc = 4,
    okBitmap = 5,
    okText = 6,
    okRuler = 7,
    okPolyline = 8,
    okAngle = 9,
    okMemo = 10,
    okLabelLine = 11,
    okPlugIn = 12,
};
constexpr uint8_t kLastObjectKind = okPlugIn;  // kinds above are no objects

// Bits of TQXVObject::Flags.
using TQXVObjectFlags = uint8_t;
constexpr TQXVObjectFlags ofSelectable = 1;
constexpr TQXVObjectFlags ofMoveable = 2;
constexpr TQXVObjectFlags ofSizeable = 4;
constexpr TQXVObjectFlags ofVisible = 8;
constexpr TQXVObjectFlags ofAll = 15;

enum TQXUnits : uint8_t {
    qxuPIXELS = 0,
    qxuINCHES = 1,
    qxuKM = 2,
    qxuMETERS = 3,
    qxuCENTIMETERS = 4,
    qxuMILLIMETERS = 5,
    qxuMICRONS = 6,
    qxuNANOMETERS = 7,
    qxuFEET = 8,
    qxuYARDS = 9,
    qxuMILES = 10,
};
constexpr uint8_t kUnitCount = 11;
// Suffix of measure texts for a unit; "pixels" for a value past the table.
const char* UnitSuffix(uint8_t unit);

enum TQXVUndoMode : uint8_t { qxumSeparated = 0, qxumShared = 1 };
enum TQXVValType : uint8_t { qxvtAREA = 0, qxvtLENGTH = 1 };
// What a left-button press does (bit n = item n of the mouse editing's interaction items).
using TQXVInteractSet = uint32_t;

// The font block: the 8-bit LOGFONT layout, 60 bytes: height, width, escapement (tenths of a
// degree), orientation, weight as int32 LE; italic, underline, strike-out, charset, output
// precision, clip precision, quality, pitch-and-family as bytes; 32-byte face name.
constexpr size_t kFontBlockSize = 60;
using TQXVFontBlock = std::array<uint8_t, kFontBlockSize>;
// A memo's character format record, stored as its 280 raw bytes.
constexpr size_t kCharFormatSize = 280;
using TQXVCharFormatBytes = std::array<uint8_t, kCharFormatSize>;

struct TQXVDoublePoint {
    double X = 0, Y = 0;
};

struct TQXVSoftShadow {
    uint8_t ShadowEnabled = 0;
    double ShadowRadius = 3.0;
    int32_t ShadowOffsetX = 0;
    int32_t ShadowOffsetY = 0;
    int32_t ShadowIntensity = 100;  // percent
    std::array<uint8_t, 3> ShadowColor{0, 0, 0};  // blue, green, red
};

// Base of objects drawn and driven by plug-in code (kind okPlugIn). Nothing in this program
// registers a class, but the view calls these when an object carries one.
class TQXVPlugIn : public plat::TObject {
public:
    TQXVPlugIn() = default;
    ~TQXVPlugIn() override = default;

    virtual void Initialize() {}
    virtual void SetHandle(int32_t hobj) { Handle = hobj; }
    virtual void SaveToStream(plat::TStream&) {}
    virtual void LoadFromStream(plat::TStream&) {}
    virtual std::unique_ptr<TQXVPlugIn> Clone() const = 0;
    virtual void MouseDown(plat::TMouseButton, plat::TShiftState, int32_t, int32_t) {}
    virtual void MouseUp(plat::TMouseButton, plat::TShiftState, int32_t, int32_t) {}
    virtual void MouseMove(plat::TShiftState, int32_t, int32_t) {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void KeyDown(int32_t, plat::TShiftState) {}
    virtual void Draw(plat::TBitmap&, int32_t, int32_t, int32_t, int32_t, bool /*drawingAlpha*/, double /*zoomX*/,
                      double /*zoomY*/) {}

    TVantrelVect* Owner = nullptr;
    struct TQXVObject* Record = nullptr;
    int32_t Handle = -1;
    bool Flag = false;
};

// Owns a record's plug-in object; copying clones it, so records copy as values.
class TQXVPlugInRef {
public:
    TQXVPlugInRef() = default;
    TQXVPlugInRef(const TQXVPlugInRef& other) : FObj(other.FObj ? other.FObj->Clone() : nullptr) {}
    TQXVPlugInRef& operator=(const TQXVPlugInRef& other) {
        if (this != &other) FObj = other.FObj ? other.FObj->Clone() : nullptr;
        return *this;
    }
    TQXVPlugInRef(TQXVPlugInRef&&) noexcept = default;
    TQXVPlugInRef& operator=(TQXVPlugInRef&&) noexcept = default;
    TQXVPlugInRef& operator=(std::unique_ptr<TQXVPlugIn> obj) {
        FObj = std::move(obj);
        return *this;
    }
    TQXVPlugIn* get() const { return FObj.get(); }
    TQXVPlugIn* operator->() const { return FObj.get(); }
    explicit operator bool() const { return FObj != nullptr; }
    void reset() { FObj.reset(); }

private:
    std::unique_ptr<TQXVPlugIn> FObj;
};

// One vector object, or the template. Defaults are the template's. Owned parts are values; a
// record copies deeply (AddObjectFromRecord then resets what a new object must not inherit).
struct TQXVObject {
    int32_t Left = 0, Top = 0, Right = 63, Bottom = 63;
    uint8_t Kind = okNone;
    int32_t Transparency = 255;  // opacity of pen and brush
    // Application data. When UserDataLength > 0 the block is owned (allocated with std::malloc,
    // freed with the object) and written into object files; otherwise it is only a pointer kept.
    void* UserData = nullptr;
    int32_t UserDataLength = 0;
    uint8_t AspectRatio = 0;
    uint8_t BlendMode = 0;
    uint8_t BeginShape = 0, EndShape = 0;  // 0 none, 1 and 2 arrow heads
    int32_t ShapeWidth = 10, ShapeHeight = 20;
    int32_t LabelBrushColor = 0xFFFFFF;
    uint8_t LabelBrushStyle = 0;
    uint8_t LabelPosition = 1;  // 1 at (Right, Bottom), else at (Left, Top)
    uint8_t LabelBorder = 1;    // 0 none, 1 rectangle, 2 rounded, 3 ellipse
    plat::TRect LabelRect{0, 0, 0, 0};
    int32_t PenColor = 0xFFFFFF;
    uint8_t PenStyle = 0;
    int32_t PenWidth = 1;
    int32_t BrushColor = 0xFFFFFF;
    uint8_t BrushStyle = 1;  // 1 = bsClear: not filled
    uint8_t Highlight = 0;
    double BeginAngle = 0.0;
    double EndAngle = 6.283185307179586;
    int32_t BitmapIndex = -1;  // slot in the shared bitmap table
    uint8_t BitmapBorder = 0;
    plat::ByteString Text;  // Windows-1252
    std::unique_ptr<TQXVFontBlock> LogFont;
    uint8_t FontQuality = 0;  // index into {4, 5, 6, 0, 1, 3, 2}
    uint8_t TextAlign = 0;    // 0 left, 1 right, 2 centre, 3 justify
    uint8_t TextAutoSize = 0;
    uint8_t MemoSingleFormat = 1;
    std::vector<TQXVDoublePoint> CurvePoints;
    int32_t CurveCharAngle = -10;
    uint8_t TextEditable = 1;
    std::vector<int32_t> MemoCharFormats;  // per character format index; empty = none
    std::unique_ptr<std::vector<TQXVCharFormatBytes>> MemoFormats;  // nil = no list
    int32_t MemoLineSpacing = 0;
    int32_t MemoBorderColor = 0xFFFFFF;
    uint8_t MemoBorderStyle = 0;
    int32_t MemoFixedHeight = 0;
    uint8_t MemoHasBitmap = 0;
    std::array<double, 4> MemoMargins{0, 0, 0, 0};  // left, top, right, bottom, percent
    uint8_t MemoTextBrushStyle = 0;
    plat::ByteString AppText;
    int32_t AppValue = 0;
    TQXVObjectFlags Flags = ofAll;
    uint8_t MeasureUnit = qxuPIXELS;
    uint8_t RulerType = 2;
    std::vector<plat::TPoint> PolyPoints;
    plat::TRect PolyBounds{0, 0, 0, 0};  // min x, min y, max x, max y of the recorded points
    uint8_t PolyClosed = 0;
    std::vector<plat::TPoint> DrawnPoints;  // client points of the last drawing (scratch)
    std::array<plat::TPoint, 3> AnglePoints{plat::TPoint{0, 0}, plat::TPoint{50, 0}, plat::TPoint{50, 50}};
    plat::TRect SavedBounds{0, 0, 0, 0};
    plat::TRect DrawnBounds{0, 0, 0, 0};
    int32_t DrawnPenWidth = 0;
    TQXVSoftShadow SoftShadow;
    TQXVPlugInRef PlugInObject;

    TQXVObject() = default;
    TQXVObject(const TQXVObject& other);
    TQXVObject& operator=(const TQXVObject& other);
    TQXVObject(TQXVObject&& other) noexcept;
    TQXVObject& operator=(TQXVObject&& other) noexcept;
    ~TQXVObject();

    int32_t CurvePointCount() const { return static_cast<int32_t>(CurvePoints.size()); }
    int32_t PolyPointCount() const { return static_cast<int32_t>(PolyPoints.size()); }
};

constexpr int32_t kAnglePointUnset = -1000000;

// The number of leading angle points whose x is set (0..3).
int32_t CountAnglePoints(const std::array<plat::TPoint, 3>& points);
// The box of an angle object, centred on its vertex (the second point).
plat::TRect AngleBoundingBox(const std::array<plat::TPoint, 3>& points);
// Units of `unit` per bitmap pixel at the given resolution, times measureScale.
TQXVDoublePoint ComputeUnitsPerPixel(uint8_t unit, int32_t dpiX, int32_t dpiY, double measureScale);

// One slot of the shared bitmap table.
struct TQXVSharedBitmap {
    std::unique_ptr<TQXBitmap> Bitmap;  // nil for an empty slot
    int32_t RefCount = 0;
};

using TQXVObjectEvent = std::function<void(plat::TObject* Sender, int32_t hobj)>;
using TQXVMoveResizeEvent =
    std::function<void(plat::TObject* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
using TQXVMeasureHintEvent = std::function<void(plat::TObject* Sender, plat::ByteString& Text, double Value)>;
using TQXVPresentMeasureEvent =
    std::function<void(plat::TObject* Sender, plat::ByteString& Text, double Value, TQXVValType ValType)>;
using TQXVDragLenEndEvent = std::function<void(plat::TObject* Sender, double Value)>;
// Before and after one object's drawing; a handler that sets Handled replaces the kind's own drawing.
using TQXVDrawObjectEvent = std::function<void(plat::TObject* Sender, int32_t hobj, plat::TBitmap& Dest,
                                               const plat::TRect& DestRect, bool DrawingAlpha, bool& Handled)>;

class TVantrelVect : public TVantrelView {
public:
    explicit TVantrelVect(plat::TComponent* AOwner);
    ~TVantrelVect() override;

    // ---- records and handles (qxvect_model.cpp) ------------------------------------------

    // -1 the template, -2 the last object, any index in range its record; nil otherwise.
    TQXVObject* GetObjectRecord(int32_t hobj);
    int32_t ObjectCount() const { return static_cast<int32_t>(FObjects.size()); }
    // Handles in drawing order (last drawn topmost).
    const std::vector<int32_t>& DrawOrder() const { return FDrawOrder; }
    TQXVObject& TemplateObject() { return FTemplate; }
    int32_t AddObjectFromRecord(const TQXVObject& record);
    void FreeObjectRecord(TQXVObject& record);
    void FreeAllObjectRecords();
    void RemoveAllObjects();
    void CancelInteraction();

    void SetObjUserData(int32_t hobj, void* data);
    void SetObjUserDataLength(int32_t hobj, int32_t length);
    void SetObjFont(int32_t hobj, plat::TFont& font);
    plat::TFontStyles GetObjFontStyles(int32_t hobj);

    // ---- shared bitmaps ---------------------------------------------------------------------
    void SetObjBitmap(int32_t hobj, TQXBitmap* bitmap);
    void SetObjBitmapIndex(int32_t hobj, int32_t index);
    void SetObjBitmapFromIcon(int32_t hobj, int32_t resourceId, int32_t width, int32_t height);
    // Nil for an index out of the table or an empty slot.
    TQXBitmap* GetSharedBitmap(int32_t index);
    int32_t FindSharedBitmap(TQXBitmap& bitmap);
    void ReleaseSharedBitmap(int32_t index);
    int32_t AllocSharedBitmapSlot();
    void PackSharedBitmaps();
    int32_t SharedBitmapCount() const { return static_cast<int32_t>(FSharedBitmaps.size()); }
    int32_t SharedBitmapRefCount(int32_t index) const;

    // ---- polylines -----------------------------------------------------------------------------
    void AddPolylinePoint(int32_t hobj, int32_t x, int32_t y);
    void ClearPolylinePoints(TQXVObject& record);

    // ---- selection -------------------------------------------------------------------------------
    const std::vector<int32_t>& SelectedObjects() const { return FSelection; }
    void AppendSelObject(int32_t hobj);
    void AddSelObject(int32_t hobj);
    bool IsSelObject(int32_t hobj);
    void UnSelObject(int32_t hobj);
    void ClearSelection();
    void UnSelAllObjects();
    void SelectObjectsInRect(int32_t hobj, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetSelectionExtent(plat::TRect& rect);

    // ---- search and geometry ---------------------------------------------------------------------
    int32_t FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double& distance);
    int32_t FindObjectAtClient(int32_t X, int32_t Y, double& distance);
    double ObjectDistance(TQXVObject& record, int32_t x, int32_t y);
    double BitmapObjectDistance(TQXVObject& record, int32_t x, int32_t y);
    // 64-bit: objects may lie far outside the int range of a bitmap size.
    void GetObjectsExtent(int64_t& right, int64_t& bottom);
    void MoveObject(int32_t hobj, int32_t dx, int32_t dy);

    // ---- measurement ------------------------------------------------------------------------------
    TQXUnits MUnit() const { return FMUnit; }
    void SetMUnit(TQXUnits value);
    int32_t FloatDigits() const { return FFloatDigits; }
    void SetFloatDigits(int32_t value);
    int32_t FloatPrecision() const { return FFloatPrecision; }
    void SetFloatPrecision(int32_t value);
    double MeasureScale() const { return FMeasureScale; }
    void SetMeasureScale(double value);
    double UnitsPerPixelX() const { return FUnitsPerPixelX; }
    double UnitsPerPixelY() const { return FUnitsPerPixelY; }
    double GetSelectionLength();
    // The live measure hint (client pixels; -1000000 for X or Y means the last hint position).
    void ShowMeasureHint(int32_t X, int32_t Y);
    void HideMeasureHint();
    void RefreshMeasureHint(int32_t X, int32_t Y);
    // Mouse moves: creation rubber bands, grip and vertex drags, box selection, hover.
    void MouseMove(plat::TShiftState Shift, int X, int Y) override;
    // The pen of the rubber bands (pmNot: drawing twice erases; another mode erases by repainting).
    plat::TPen& RubberBandPen();
    // A paint covers the bands: the band of the drag in progress is drawn again over the new picture.
    void RedrawRubberBands();
    // A client point held to the client rectangle the image occupies (edges included).
    plat::TPoint ClampToImage(int X, int Y) const;
    // After interactive editing: the box becomes the bounds of the mapped points, then the point
    // bounds those of the stored points.
    void FitPolylineBounds(int32_t hobj);
    void SetDpiX(int Value) override;
    void SetDpiY(int Value) override;

    // ---- properties --------------------------------------------------------------------------------
    bool ShareBitmaps() const { return FShareBitmaps; }
    void SetShareBitmaps(bool value) { FShareBitmaps = value; }
    bool ZoomObjectsWidth() const { return FZoomObjectsWidth; }
    void SetZoomObjectsWidth(bool value);
    bool ObjAntialias() const { return FObjAntialias; }
    void SetObjAntialias(bool value);
    bool Supersample() const { return FSupersample; }
    TResampleFilter BitmapResampleFilter() const { return FBitmapResampleFilter; }
    void SetBitmapResampleFilter(TResampleFilter value);

    bool SelectOnMouseDown = true;
    int32_t ObjUndoLimit = 1;
    bool ObjAutoUndo = false;
    TQXVUndoMode ObjUndoMode = qxumSeparated;
    TQXVInteractSet ObjectInteract = 0;
    int32_t GripSize = 5;
    uint8_t GripShape = 1;
    bool ShowCenterGrip = false;
    int32_t HitTolerance = 1;
    int32_t MaxSelectDistance = -1;
    bool CenterNewObjects = false;
    uint8_t PolylineCloseMode = 0;
    bool PolylinePointsOutside = false;
    bool EditNewText = true;
    bool SelectionRectEnabled = true;
    bool HitInsideClearBoxes = false;
    bool AlphaHitTest = true;
    bool AllowOutsideMove = true;
    bool ObjectDrawingSuspended = false;
    bool FastDrawing = false;
    bool AllowFastDrawing = true;
    // The view's include-cursor switch of the selection length.
    bool SelectionLengthIncludesCursor = true;
    int32_t TextEditObject = -1;
    // Change marks: ObjectsChanged set by DoVectorialChanged; BeforeChangeFired while a change is
    // pending.
    bool ObjectsChanged = false;
    bool BeforeChangeFired = false;

    // ---- events ---------------------------------------------------------------------------------
    TQXVObjectEvent OnSelectObject;  // the handle added or removed; -3 when the selection was cleared
    TQXVObjectEvent OnUserSelectObject;
    TQXVObjectEvent OnUserDeselectObject;
    TQXVMeasureHintEvent OnMeasureHint;
    TQXVPresentMeasureEvent OnPresentMeasure;
    TQXVDragLenEndEvent OnDragLenEnd;
    TQXVObjectEvent OnNewObject;
    TQXVMoveResizeEvent OnObjectMoveResize;
    TQXVObjectEvent OnObjectClick;
    TQXVObjectEvent OnObjectDblClick;
    TQXVObjectEvent OnObjectOver;
    plat::TNotifyEvent OnVectorialChanged;
    plat::TNotifyEvent OnBeforeVectorialChanged;
    TQXVDrawObjectEvent OnBeforeDrawObject;
    TQXVDrawObjectEvent OnAfterDrawObject;

    // ---- virtual operations, in slot order ----------------------------------------------------------
    virtual void DrawLineRubberBand(bool erase);
    virtual void DrawBoxRubberBand(bool erase);
    virtual void DrawEllipseRubberBand(bool erase);
    virtual void DrawRulerRubberBand();
    virtual void DrawAngleRubberBand();
    virtual void DoVectorialChanged();
    virtual void PlaceTextEditor();
    virtual void DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& dx, int32_t& dy);
    virtual void DoObjectClick(int32_t hobj);
    virtual void DoObjectDblClick(int32_t hobj);
    virtual void DoObjectOver(int32_t hobj);
    virtual void SetSupersample(bool value);
    virtual void DoBeforeVectorialChanged();
    virtual void DoNewObject(int32_t hobj);
    virtual void DoUserSelectObject(int32_t hobj);
    virtual void DoUserDeselectObject(int32_t hobj);

    void Update() override;
    // The view's own rendering, then the objects over it: always into the window's back buffer,
    // into other bitmaps when there are objects.
    void DrawTo(TQXBitmap& Dest, std::vector<uint8_t*>* DestRows, bool DrawDecorations, bool DrawBackground,
                const plat::TRect* ClipRect) override;
    void SetMouseInteract(TQXMouseInteract Value) override;
    void DoViewChange(int Change) override;
    void OffsetDragPoints(int DX, int DY) override;
    // WM_GETDLGCODE is answered 129: arrow keys and characters come to the view.
    void WndProc(plat::TMessage& Message) override;
    void EndTextEdit();
    // Opens the editor over TextEditObject (-1 again when the object is not editable).
    void StartTextEdit();
    bool IsEditingText() const { return TextEditObject >= 0; }
    // In-place editing (qxvect_textedit.cpp): the editors' handlers, focus passing and events.
    void EditChange(plat::TObject* Sender);
    void EditKeyDown(plat::TObject* Sender, plat::WORD& Key, plat::TShiftState Shift);
    void MemoKeyDown(plat::TObject* Sender, plat::WORD& Key, plat::TShiftState Shift);
    void DoEnter() override;
    plat::TNotifyEvent OnActivateTextEdit;
    plat::TNotifyEvent OnDeactivateTextEdit;
    plat::TKeyEvent OnTextKeyDown;
    // Stored in the text control's OnCursorMoved.
    plat::TNotifyEvent OnTextEditCursorMoved() const;
    void SetOnTextEditCursorMoved(plat::TNotifyEvent value);
    // The charset the editors' font gets from the system language (0 when neither Greek nor Russian).
    uint8_t TextEditCharset() const { return FTextEditCharset; }
    // Hands an open memo editor the back buffer again; a paint at a new size makes the buffer anew.
    void RefreshTextEditBackground();
    TQXEdit* TextEdit() const { return FTextEdit; }
    TQXTextControl* TextControl() const { return FTextControl; }
    void BeginAutoUndo();

    // ---- object undo and display cycle (qxvect_undo.cpp, qxvect_display.cpp) -----------------------
    // Snapshots of the whole object set in the object file format, oldest first.
    void SaveObjUndo();
    void DropLastObjUndo();
    void ClearObjUndo();
    // Mouse-up end of an automatic snapshot: when the interaction changed nothing, drops the entry
    // this press stored (own list or the processor's), and nothing else.
    void EndAutoUndo();
    int32_t ObjUndoCount() const { return static_cast<int32_t>(FObjUndoList.size()); }
    plat::TStream* ObjUndoSnapshot(int32_t index);
    bool AutoUndoPending = false;
    // Ends fast drawing once the primary button is up; the 50 ms timer runs it.
    void FastDrawTimerTick(plat::TObject* Sender);
    bool FastDrawTimerRunning() const;
    int32_t CopyObjectTo(int32_t hobj, TVantrelVect& dest);
    void CopyAllObjectsTo(TVantrelVect& dest);
    // ---- grips, copying views, resizing, selection area (qxvect_grips.cpp) ------------------------
    // A copy of the picture drawn as grip; a picture with a graphic makes GripSize half its larger side.
    void SetObjGripImage(const plat::TPicture* value);
    plat::TPicture* ObjGripImage() const { return FObjGripImage.get(); }
    // One grip centred on a client point through the imaging canvas: the grip picture, else a
    // square or circle of half side GripSize; centre draws the centre grip's diamond instead.
    void DrawGrip(class TQXCanvas& canvas, int32_t x, int32_t y, bool centre);
    // The grips of one object, and of every selected object in selection order, on a bitmap in
    // client pixels. Plain grips on 24- and 32-bit bitmaps are stamped into the rows directly.
    void DrawObjectGrips(plat::TBitmap& bitmap, int32_t hobj);
    void DrawSelectionGrips(plat::TBitmap& bitmap);
    // The view's own Assign, then (nil or a vector view) the objects replaced by the source's.
    void Assign(plat::TObject* Source) override;
    void WMSize(plat::TMessage& Message);
    // Area of the view's selection in square measure units: its polygon, else a 1-bit mask.
    double GetSelectionArea();
    // ---- mouse editing (qxvect_mouse.cpp) ----------------------------------------------------------
    // Grips: 1 (Left, Top), 2 (Right, Bottom), 3 body or centre, 4 (Right, Top), 5 (Left, Bottom),
    // 6 (Left, mid y), 7 (Right, mid y), 8 (mid x, Top), 9 (mid x, Bottom), 10..12 angle points.
    // Index in the selection of the object whose grip lies at the client point, -4 none (grip 0).
    int32_t FindGripAt(int32_t X, int32_t Y, int32_t& grip);
    // The view's cursor number shown over a grip; 0 for none.
    static int32_t GripCursor(int32_t grip);
    // Click selection at a client point; with defer an already selected object waits for the release.
    void SelectObjectAtPoint(plat::TShiftState Shift, int32_t X, int32_t Y, bool deferIfSelected);
    void ResizeObject(int32_t hobj, int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom, bool keepAspect,
                      int32_t grip);
    // Moves what a grip drags by a bitmap step (edges through ResizeObject, angle points directly).
    void ApplyGripStep(int32_t hobj, int32_t grip, int32_t dx, int32_t dy, bool keepAspect);
    // Vertex or segment of the one selected polyline at a client point, from its last drawing; -1 none.
    int32_t FindPolylineVertexAt(int32_t X, int32_t Y);
    int32_t FindPolylineSegmentAt(int32_t X, int32_t Y);
    // Removes a vertex when more than 2 remain; false when nothing changed.
    bool DeletePolylineVertex(int32_t hobj, int32_t vertex);
    // Inserts a vertex after the segment's first point at a bitmap position; false for a stale segment.
    bool InsertPolylineVertex(int32_t hobj, int32_t segment, int32_t x, int32_t y);
    bool SelectionDeferred() const { return FDeferredSelect; }
    // ---- press, release and keys (qxvect_press.cpp) ------------------------------------------------
    // Items of ObjectInteract; a press acts on the first set item in the order of PressItem.
    static constexpr TQXVInteractSet viMeasureArea = 1u << 0, viMeasureLength = 1u << 1, viPutLine = 1u << 2,
                                     viPutBox = 1u << 3, viPutEllipse = 1u << 4, viPutBitmap = 1u << 5,
                                     viPutText = 1u << 6, viEdit = 1u << 7, viDragLength = 1u << 8,
                                     viPutRuler = 1u << 9, viPutPolyline = 1u << 10, viPutAngle = 1u << 11,
                                     viPutMemo = 1u << 12, viPutLabelLine = 1u << 13, viEditPolyline = 1u << 14,
                                     viNoClickObjects = 1u << 15, viPutPlugIn = 1u << 16;
    // The item a left press acts on, 0 for none (the angle item takes single clicks only).
    static TQXVInteractSet PressItem(TQXVInteractSet items, bool doubleClick);
    // The kind being drawn with the mouse; okNone when idle.
    uint8_t CreationState() const { return FCreating; }
    int32_t ActiveGrip() const { return FActiveGrip; }
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;
    void KeyDown(plat::WORD& Key, plat::TShiftState Shift) override;
    // WM_KEYDOWN: the view's own handling, then the key goes to a lone selected plug-in object.
    void WMKeyDown(plat::TMessage& Message);

protected:
    // Steps of the press and the release (client points, clamped as each item wants).
    void PressAnglePoint(plat::TPoint& p, bool ctrl);
    void PressPolylinePoint(plat::TPoint& p, bool ctrl);
    void PressEditGrip(plat::TShiftState Shift, plat::TPoint p);
    void PressEditDoubleClick(plat::TPoint p);
    void ReleaseCreation();
    void ReleaseEdit(plat::TShiftState Shift, plat::TPoint p, bool moved);
    void ReleasePolylineEdit(plat::TShiftState Shift, plat::TPoint p);

public:
    // ---- object file (qxvect_file.cpp) -----------------------------------------------------------
    void SaveObjectsToStream(plat::TStream& stream);
    bool LoadObjectsFromStream(plat::TStream& stream);
    void SaveObjectsToFile(const plat::WideString& fileName);
    bool LoadObjectsFromFile(const plat::WideString& fileName);
    void SaveObjectToStream(plat::TStream& stream, int32_t hobj);

    // ---- drawing and compositing (qxvect_draw.cpp, qxvect_composite.cpp) -------------------------
    void RenderObjectsToImage(bool antialias);
    void DrawObjectsToBitmap(TQXBitmap& bitmap, bool antialias, int32_t hobj);
    void DrawObjectsOnTBitmap(plat::TBitmap& bitmap);
    void DrawObjectsToTBitmap(TQXBitmap* dest, bool toImage, int32_t hobj, bool antialias, plat::TBitmap* destBitmap);
    bool DrawObject(TQXVObject& object, int32_t hobj, plat::TBitmap& dest, bool clipToView, bool toScreen,
                    TQXBitmap* qxDest, double scale, bool drawingAlpha);
    // Red dots on the drawn points of the one selected object when it is a polyline.
    void DrawPolylineVertices(plat::TCanvas& canvas);
    // Factors mapping a polyline's stored points onto its box; 1.0 along an axis without extent.
    void GetPolylineScale(const TQXVObject& object, double& sx, double& sy) const;

    // ---- layers-and-objects stream (qxvect_stream.cpp) -------------------------------------------
    // Position 0: int32 absolute position P of the object part; then the layer stream; at P the
    // object file. The block starts where the stream stands when saving.
    void SaveLayersAndObjectsToStream(plat::TStream& stream, int32_t imageFormat);
    bool LoadLayersAndObjectsFromStream(plat::TStream& stream);
    bool LoadLayersAndObjectsFromFile(const plat::WideString& fileName);

protected:
    void Paint() override;
    void RecomputeUnitsPerPixel();
    void UpdateMeasureHint();

    std::vector<TQXVObject> FObjects;
    std::vector<int32_t> FDrawOrder;
    std::vector<int32_t> FSelection;
    std::vector<TQXVSharedBitmap> FSharedBitmaps;
    TQXVObject FTemplate;

    TQXUnits FMUnit = qxuPIXELS;
    int32_t FFloatDigits = 2;
    int32_t FFloatPrecision = 15;
    double FMeasureScale = 1.0;
    double FUnitsPerPixelX = 1.0;
    double FUnitsPerPixelY = 1.0;
    bool FShareBitmaps = true;
    bool FZoomObjectsWidth = true;
    bool FObjAntialias = true;
    bool FSupersample = false;
    TResampleFilter FBitmapResampleFilter{};

    // Mouse creation state (okNone: nothing being drawn), active grip, current mouse point.
    uint8_t FCreating = okNone;
    int32_t FActiveGrip = 0;  // grip dragged since the press, 0 none
    plat::TPoint FMousePoint{0, 0};
    TQXVPlugIn* FHoveredPlugIn = nullptr;
    bool FDeferredSelect = false;  // a press on a selected object: the release decides
    // Shared by the press, move and release handlers (client pixels unless said otherwise).
    plat::TPoint FRawMousePoint{0, 0};  // the last move, not clamped
    int32_t FMoveOffsetX = 0;           // accumulated move offset of a grip drag, bitmap pixels
    int32_t FMoveOffsetY = 0;
    int32_t FDragVertex = -1;        // polyline vertex being dragged
    int32_t FNewVertexSegment = -1;  // polyline segment marked for a new vertex
    int32_t FDrawingHandle = -1;     // the polyline or angle being drawn
    plat::TPoint FLastPolyPoint{0, 0};
    int32_t FHoveredPlugInHandle = -1;
    bool FDoubleClick = false;  // set by a double press, cleared (and the move ignored) by the next move
    bool FFullRepaint = false;  // a drag drew: the release invalidates the whole view
    // Measure hint: on only during a drag-length drag; its last position and value.
    bool FHintOn = false;
    plat::TPoint FHintPos{0, 0};
    double FLastMeasure = 0.0;

    // Hidden editors, owned as components of the view.
    TQXEdit* FTextEdit = nullptr;
    TQXTextControl* FTextControl = nullptr;
    std::unique_ptr<plat::TPicture> FObjGripImage;
    std::unique_ptr<plat::TTimer> FUndoTimer;
    std::vector<std::unique_ptr<plat::TStream>> FObjUndoList;
    // What the current press stored: 0 nothing, 1 a snapshot of our own, 2 a processor entry.
    uint8_t FAutoUndoStored = 0;
    std::unique_ptr<TQXBitmap> FWorkBitmap;
    // While objects are drawn on a bitmap under a paint batch: a wrapper over it whose row table
    // was made before the batch opened, for pictures that go to its rows.
    TQXBitmap* FDrawDestWrapper = nullptr;
    // In-place text editing: the kind whose editor is open (okNone: none) and a memo's blocks
    // while its editor holds them (the object array may grow meanwhile).
    uint8_t FTextEditKind = okNone;
    int32_t FTextEditHandle = -1;
    uint8_t FTextEditCharset = 0;
    plat::ByteString FEditMemoText;
    std::vector<int32_t> FEditMemoCharFormats;
    std::vector<TQXVCharFormatBytes> FEditMemoFormats;
    // Measure hint and rubber bands: the hint's look, the pixels under it and where it was drawn.
    std::unique_ptr<plat::TPen> FRubberPen;
    std::unique_ptr<plat::TFont> FHintFont;
    std::unique_ptr<plat::TBrush> FHintBrush;
    std::unique_ptr<plat::TBitmap> FHintBitmap;
    plat::TPoint FHintDrawnAt{0, 0};
};

// ---- plug-in class registry and unit hooks (qxvect_stream.cpp) ---------------------------------

using TQXVPlugInFactory = std::unique_ptr<TQXVPlugIn> (*)();
// A new instance of the first class registered under exactly this name; nil when none.
std::unique_ptr<TQXVPlugIn> CreatePlugInObject(const plat::ByteString& className);
// Name of the first class registered with this factory; empty when none.
plat::ByteString GetPlugInClassName(TQXVPlugInFactory factory);
void RegisterPlugInClass(const plat::ByteString& className, TQXVPlugInFactory factory);

}  // namespace imaging
