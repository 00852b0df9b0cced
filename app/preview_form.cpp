/*
 * Shows extracted images as a thumbnail grid, shows one of them at a time in a single-image view,
 * and saves them. AddImage fills the grid from streams and keeps FStored parallel to it: entry i
 * holds the PDF's stored JPEG bytes for grid image i and whether that image was edited. Rotate,
 * flip and delete keep FStored in step with the grid. Each save menu gathers grid indexes and
 * hands them to SaveImages, which asks for a folder, calls SaveOne for each image, counts failures
 * in FLastSave and offers to open the folder. View, the navigation buttons and Close switch
 * between the grid and the single view, and FZoomMode carries the chosen fit from one image to the
 * next.
 */
#include "app/preview_form.h"

#include "app/app_version.h"
#include "app/main_form.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_detect.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelview.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/imglist.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qsapp {

using namespace plat;
using imaging::TVantrelMView;
using imaging::TVantrelView;

namespace {

// The form's caption while the grid is shown; ToolButtonExitClick puts it back after View replaced
// it with an image name.
const WideString kCaption = u"Preview & Save Extracted Image(s)";
// Box zoom sets this cursor on the view, and mouse-up puts the arrow back only while this cursor
// is still set.
constexpr TCursor kZoomBoxCursor = 1808;

// Decimal text for the status panels, the failure message and page-name suffixes.
WideString Num(int n) { return Utf8ToWide(IntToStr(n)); }

// After the last "\" (the stored names use it as their separator).
WideString FilePart(const WideString& name)
{
    // Either separator counts. Example: "a\b\c.jpg" gives "c.jpg"; a name with no separator comes
    // back whole.
    const size_t p = name.find_last_of(u"\\/");
    return p == WideString::npos ? name : name.substr(p + 1);
}

// "<stem>_<k><ext>" for the k-th image of one stream (k from 2).
WideString PageName(const WideString& name, int k)
{
    // A dot counts as an extension only after the last separator. Example: "doc\img.jpg" with k 2
    // gives "doc\img_2.jpg", while "v1.0\img" gives "v1.0\img_2".
    const size_t slash = name.find_last_of(u"\\/");
    const size_t dot = name.find_last_of(u'.');
    const bool hasExt = dot != WideString::npos && (slash == WideString::npos || dot > slash);
    const WideString stem = hasExt ? name.substr(0, dot) : name;
    const WideString ext = hasExt ? name.substr(dot) : WideString();
    return stem + u"_" + Num(k) + ext;
}

bool NonEmptyFile(const std::string& path)
{
    std::error_code ec;
    // With an error code, file_size reports failure as the largest unsigned value, which is above
    // zero, so the final !ec check is what rejects that case.
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

// Lower-case ASCII copy for extension tests.
WideString Lower(WideString s)
{
    // Only A to Z change, so ".JPG" becomes ".jpg" and every other character stays as it is.
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// Width and height in pixels of every toolbar picture and of both image lists.
constexpr int kGlyph = 24;
constexpr TColor kGlyphKey = 0xFF00FF;  // the transparent colour of the glyph pictures

// Leaves the pen at width 2; kinds 9 and 10 set it back to 1 before their strokes.
void Magnifier(TCanvas& c, TColor ink)
{
    c.Pen().SetColor(ink);
    c.Pen().SetWidth(2);
    c.Brush().SetColor(0xFFF8E0);
    c.Ellipse(3, 3, 15, 15);
    c.MoveTo(14, 14);
    c.LineTo(21, 21);
}

// Filled triangle in ink, outlined with whatever pen colour is current.
void Arrow(TCanvas& c, std::vector<TPoint> points, TColor ink)
{
    c.Pen().SetWidth(1);
    c.Brush().SetColor(ink);
    c.Polygon(points);
}

// The toolbar's pictures, drawn here in the order of the buttons: a shape that says what each
// does, in Ink (gray for the disabled list).
void DrawGlyph(TCanvas& c, int kind, TColor ink, TColor accent)
{
    // The one bitmap is reused for every kind, so each glyph starts from a full fill of the key
    // colour; that clears the last kind's strokes, and AddMasked turns whatever is left in that
    // colour transparent.
    c.Brush().SetColor(kGlyphKey);
    c.FillRect(TRect{0, 0, kGlyph, kGlyph});
    c.Pen().SetColor(ink);
    c.Pen().SetWidth(1);
    switch (kind) {
    case 0:  // save: a disk
    case 1:  // save all: two disks
        // Kind 1 falls through from 0: it first draws a second disk behind and up-right, then the
        // same front disk.
        if (kind == 1) {
            c.Brush().SetColor(accent);
            c.Rectangle(7, 1, 23, 17);
        }
        c.Brush().SetColor(accent);
        c.Rectangle(2, 6, 18, 22);
        c.Brush().SetColor(0xFFFFFF);
        c.Rectangle(5, 6, 15, 12);
        c.Brush().SetColor(ink);
        c.Rectangle(6, 16, 14, 22);
        break;
    case 2:  // delete: a cross
        c.Pen().SetColor(0x0000C0);
        c.Pen().SetWidth(3);
        c.MoveTo(5, 5);
        c.LineTo(19, 19);
        c.MoveTo(19, 5);
        c.LineTo(5, 19);
        break;
    case 3:  // rotate: a ring with an arrow head
        c.Pen().SetWidth(3);
        // A clear brush keeps the inside of the ring in the key colour, so it stays transparent;
        // the solid brush is restored for the arrow head.
        c.Brush().SetStyle(bsClear);
        c.Ellipse(4, 4, 20, 20);
        c.Brush().SetStyle(bsSolid);
        Arrow(c, {{14, 1}, {22, 6}, {14, 10}}, accent);
        break;
    case 4:  // flip: two mirrored triangles
        Arrow(c, {{11, 3}, {11, 21}, {2, 21}}, accent);
        Arrow(c, {{13, 3}, {13, 21}, {22, 21}}, ink);
        break;
    case 5:  // view: an eye
        c.Brush().SetColor(0xFFFFFF);
        c.Ellipse(1, 6, 23, 18);
        c.Brush().SetColor(accent);
        c.Ellipse(8, 7, 16, 17);
        break;
    case 6: Arrow(c, {{17, 3}, {17, 21}, {5, 12}}, accent); break;  // previous
    case 7: Arrow(c, {{7, 3}, {7, 21}, {19, 12}}, accent); break;   // next
    case 8:  // zoom to a box
        // The dotted pen and clear brush are reset before Magnifier, because the styles would
        // otherwise carry into later kinds drawn on the same bitmap.
        c.Pen().SetStyle(psDot);
        c.Brush().SetStyle(bsClear);
        c.Rectangle(1, 1, 23, 23);
        c.Brush().SetStyle(bsSolid);
        c.Pen().SetStyle(psSolid);
        Magnifier(c, ink);
        break;
    case 9:  // zoom in
    case 10:  // zoom out
        Magnifier(c, ink);
        c.Pen().SetWidth(1);
        c.MoveTo(6, 9);
        c.LineTo(13, 9);
        // Both kinds draw the horizontal bar; only kind 9 adds the vertical one that makes it a
        // plus.
        if (kind == 9) {
            c.MoveTo(9, 6);
            c.LineTo(9, 13);
        }
        break;
    case 11:  // fit to page: a page with its corners marked
        c.Brush().SetColor(accent);
        c.Rectangle(5, 5, 19, 19);
        Arrow(c, {{1, 1}, {6, 1}, {1, 6}}, ink);
        Arrow(c, {{23, 23}, {18, 23}, {23, 18}}, ink);
        break;
    case 12:  // actual size: 1:1
        c.Pen().SetWidth(2);
        c.MoveTo(5, 5);
        c.LineTo(5, 20);
        c.MoveTo(18, 5);
        c.LineTo(18, 20);
        c.Brush().SetColor(ink);
        c.Rectangle(10, 8, 13, 11);
        c.Rectangle(10, 15, 13, 18);
        break;
    case 13:  // fit to width: a double arrow across
        Arrow(c, {{1, 12}, {8, 5}, {8, 19}}, accent);
        Arrow(c, {{23, 12}, {16, 5}, {16, 19}}, accent);
        c.Brush().SetColor(ink);
        c.Rectangle(8, 10, 16, 14);
        break;
    case 14:  // fit to height: a double arrow up and down
        Arrow(c, {{12, 1}, {5, 8}, {19, 8}}, accent);
        Arrow(c, {{12, 23}, {5, 16}, {19, 16}}, accent);
        c.Brush().SetColor(ink);
        c.Rectangle(10, 8, 14, 16);
        break;
    // Kind 15 and any higher kind.
    default:  // close: back to the grid of thumbnails
        c.Brush().SetColor(accent);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) c.Rectangle(3 + x * 10, 3 + y * 10, 11 + x * 10, 11 + y * 10);
        break;
    }
}

// Adds sixteen pictures, kind i at list index i, which matches the sixteen buttons that
// BuildControls adds in the same order. The disabled list uses the same shapes in paler inks.
void FillGlyphs(TImageList& list, bool disabled)
{
    list.SetWidth(kGlyph);
    list.SetHeight(kGlyph);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(kGlyph, kGlyph);
    for (int kind = 0; kind < 16; ++kind) {
        DrawGlyph(picture.Canvas(), kind, disabled ? 0xA0A0A0 : 0x303030, disabled ? 0xC8C8C8 : 0xC07020);
        list.AddMasked(&picture, kGlyphKey);
    }
}

}  // namespace

// Turns a stored "\"-separated name into a "/" path as UTF-8, the form used for std::filesystem,
// std::ofstream and the writers.
std::string NameToPath(const WideString& Name) { return WideToUtf8(qsapp::ToFilePath(Name)); }

TFormExtractView::TFormExtractView(TComponent* AOwner) : TForm(AOwner)
{
    SetCaption(kCaption);
    SetClientWidth(1076);
    SetClientHeight(492);
    SetBorderIcons(biSystemMenu | biMaximize);
    SetWindowState(wsMaximized);
    Font().SetName(u"Tahoma");
    Font().SetHeight(-11);
    // The menus are built first because BuildControls hands their pointers to the buttons as
    // dropdown menus.
    BuildMenus();
    BuildControls();
}

TFormExtractView::~TFormExtractView() = default;

// Each button is appended to ToolBar2 in call order, and that order sets its glyph index in
// BuildControls.
TToolButton* TFormExtractView::AddButton(const WideString& Caption, const WideString& Hint, bool Enabled,
                                         TNotifyEvent OnClick)
{
    auto* b = new TToolButton(this);
    b->SetParent(ToolBar2);
    b->SetCaption(Caption);
    b->SetHint(Hint);
    b->SetShowHint(true);
    b->SetEnabled(Enabled);
    b->OnClick = std::move(OnClick);
    return b;
}

void TFormExtractView::PopupBelow(TToolButton* Button, TPopupMenu* Menu)
{
    // The point is taken in the window's client coordinates, as the original placement does.
    const TPoint p = ClientToScreen(TPoint{Button->Left(), Button->Top() + Button->Height()});
    Menu->Popup(p.X, p.Y);
}

void TFormExtractView::ContextMenuAt(TControl* Control, TPoint ClientPos)
{
    // ClientPos is in the clicked control's client coordinates, so it is converted through that
    // control and not through the form.
    const TPoint p = Control->ClientToScreen(ClientPos);
    PopupMenuRightClick->SetPopupComponent(Control);
    PopupMenuRightClick->Popup(p.X, p.Y);
    PopupMenuRightClick->SetPopupComponent(nullptr);
}

void TFormExtractView::BuildMenus()
{
    // kNames[i] pairs with kExts[i]. The "Save All" menu offers all ten; the selected-image menus
    // loop over only the first nine, so PDF is offered only there.
    static const char16_t* const kNames[] = {u"JPEG", u"TIFF", u"BMP", u"GIF", u"PNG",
                                             u"TGA",  u"PCX",  u"DCX", u"ICO", u"PDF"};
    static const char16_t* const kExts[] = {u".jpg", u".tiff", u".bmp", u".gif", u".png",
                                            u".tga", u".pcx",  u".dcx", u".ico", u".pdf"};

    PopupMenuFormat = new TPopupMenu(this);
    // An empty extension makes SaveOne keep each image's own name and extension.
    PopupMenuFormat->AddItem(u"Save as Original", [this](TObject*) { SaveOriginal(false); })->SetDefault(true);
    PopupMenuFormat->AddItem(u"-");
    for (int i = 0; i < 10; ++i) {
        const WideString ext = kExts[i];
        // ext is captured by value, so each item keeps its own extension after the loop moves on.
        PopupMenuFormat->AddItem(WideString(u"Save as ") + kNames[i], [this, ext](TObject*) { ExtractAs(ext); });
    }

    PopupMenuSaveSel = new TPopupMenu(this);
    PopupMenuSaveSel->AddItem(u"Save selected as Original", [this](TObject*) { SaveOriginal(true); })
        ->SetDefault(true);
    PopupMenuSaveSel->AddItem(u"-");
    for (int i = 0; i < 9; ++i) {
        const WideString ext = kExts[i];
        PopupMenuSaveSel->AddItem(WideString(u"Save selected as ") + kNames[i],
                                  [this, ext](TObject*) { SaveSelectedAs(ext); });
    }

    // The first entry's spelling is the program's own caption.
    PopupMenuRotate = new TPopupMenu(this);
    // The angle sign follows these captions: -90 is clockwise and 90 counter-clockwise.
    PopupMenuRotate->AddItem(u"Roate 90\u00B0 CW", [this](TObject*) { RotateCurrent(-90); });
    PopupMenuRotate->AddItem(u"Rotate 90\u00B0 CCW", [this](TObject*) { RotateCurrent(90); });
    PopupMenuRotate->AddItem(u"Rotate 180\u00B0", [this](TObject*) { RotateCurrent(180); });

    PopupMenuFlip = new TPopupMenu(this);
    // Direction 1 flips vertically and 0 horizontally.
    PopupMenuFlip->AddItem(u"Flip Vertically", [this](TObject*) { FlipCurrent(1); });
    PopupMenuFlip->AddItem(u"Flip Horizontally", [this](TObject*) { FlipCurrent(0); });

    PopupMenuRightClick = new TPopupMenu(this);
    // Kept so that RightClickPopup can disable Open while the single view is already open.
    FRightOpen = PopupMenuRightClick->AddItem(u"Open", [this](TObject*) { View(); });
    FRightOpen->SetDefault(true);
    PopupMenuRightClick->AddItem(u"-");
    TMenuItem* saveAs = PopupMenuRightClick->AddItem(u"Save Selected As");
    // Adds an entry to the "Save Selected As" submenu; the "-" entry has no handler and serves as
    // a separator.
    auto sub = [&](const WideString& caption, TNotifyEvent onClick) {
        auto* item = new TMenuItem(this);
        item->SetCaption(caption);
        item->OnClick = std::move(onClick);
        saveAs->Add(item);
    };
    sub(u"Original", [this](TObject*) { SaveOriginal(true); });
    sub(u"-", nullptr);
    for (int i = 0; i < 9; ++i) {
        const WideString ext = kExts[i];
        sub(kNames[i], [this, ext](TObject*) { SaveSelectedAs(ext); });
    }
    PopupMenuRightClick->AddItem(u"Delete Selected", [this](TObject*) { DeleteImage(); });
    PopupMenuRightClick->AddItem(u"-");
    PopupMenuRightClick->AddItem(u"Rotate 90\u00B0 CW", [this](TObject*) { RotateCurrent(-90); });
    PopupMenuRightClick->AddItem(u"Rotate 90\u00B0 CCW", [this](TObject*) { RotateCurrent(90); });
    PopupMenuRightClick->AddItem(u"Rotate 180\u00B0 CW", [this](TObject*) { RotateCurrent(180); });
    PopupMenuRightClick->AddItem(u"-");
    PopupMenuRightClick->AddItem(u"Flip Vertically", [this](TObject*) { FlipCurrent(1); });
    PopupMenuRightClick->AddItem(u"Flip Horizontally", [this](TObject*) { FlipCurrent(0); });
    // The enabled state is worked out again each time the menu opens.
    PopupMenuRightClick->OnPopup = [this](TObject*) { RightClickPopup(); };
}

void TFormExtractView::BuildControls()
{
    ToolBar2 = new TToolBar(this);
    ToolBar2->SetParent(this);
    ToolBar2->SetAlign(alTop);
    ToolBar2->SetHeight(52);
    ToolBar2->SetButtonWidth(85);
    ToolBar2->SetButtonHeight(45);
    ToolBar2->SetShowCaptions(true);
    ToolBar2->Font().SetName(u"Arial");
    // Two lists from the same drawings: ToolBar2 uses the gray one for disabled buttons.
    auto* glyphs = new TImageList(this);
    auto* grayGlyphs = new TImageList(this);
    FillGlyphs(*glyphs, false);
    FillGlyphs(*grayGlyphs, true);
    ToolBar2->SetImages(glyphs);
    ToolBar2->SetDisabledImages(grayGlyphs);

    ToolButtonSaveSel = AddButton(u"Save", u"Save", true, [this](TObject*) { PopupBelow(ToolButtonSaveSel, PopupMenuSaveSel); });
    ToolButtonSaveAll = AddButton(u"Save All", u"Save All", true, [this](TObject*) { PopupBelow(ToolButtonSaveAll, PopupMenuFormat); });
    ToolButtonDelete = AddButton(u"Delete", u"Delete", true, [this](TObject*) { DeleteImage(); });
    ToolButtonRotate = AddButton(u"Rotate", u"Rotate", true, [this](TObject*) { PopupBelow(ToolButtonRotate, PopupMenuRotate); });
    ToolButtonFlipVert = AddButton(u"Flip", u"Flip", true, [this](TObject*) { PopupBelow(ToolButtonFlipVert, PopupMenuFlip); });
    ToolButtonView = AddButton(u"View", u"View", true, [this](TObject*) { View(); });
    ToolButtonView->SetShowHint(false);
    ToolButtonGoBack = AddButton(u"Previous", u"Previous Image", false, [this](TObject* s) { ToolButtonGoBackClick(s); });
    ToolButtonGoNext = AddButton(u"Next", u"Next Image", false, [this](TObject* s) { ToolButtonGoNextClick(s); });
    ToolButtonSelectZoom = AddButton(u"Zoom Selected", u"Zoom selected", false, [this](TObject* s) { ToolButtonSelectZoomClick(s); });
    ToolButtonZoomIn = AddButton(u"Zoom In", u"Zoom In", false, [this](TObject* s) { ToolButtonZoomInClick(s); });
    ToolButtonZoomOut = AddButton(u"Zoom Out", u"Zoom Out", false, [this](TObject* s) { ToolButtonZoomOutClick(s); });
    ToolButtonFit = AddButton(u"Fit to Page", u"Fit to Page", false, [this](TObject* s) { ToolButtonFitClick(s); });
    ToolButtonActualSize = AddButton(u"Actual Size", u"Actual Size", false, [this](TObject* s) { ToolButtonActualSizeClick(s); });
    ToolButtonFitowidth = AddButton(u"Fit to width", u"Fit to Width", false, [this](TObject* s) { ToolButtonFitowidthClick(s); });
    ToolButtonFitHeight = AddButton(u"Fit to Height", u"Fit to Height", false, [this](TObject* s) { ToolButtonFitHeightClick(s); });
    ToolButtonExit = AddButton(u"Close", u"Close", false, [this](TObject* s) { ToolButtonExitClick(s); });
    ToolButtonExit->SetShowHint(false);
    // These four buttons open a menu, and their dropdown arrow is given the same menu below.
    for (TToolButton* b : {ToolButtonSaveSel, ToolButtonSaveAll, ToolButtonRotate, ToolButtonFlipVert})
        b->SetStyle(tbsDropDown);
    // Button i shows glyph i. This holds only while the AddButton calls above stay in the order of
    // the DrawGlyph kinds.
    for (int i = 0; i < ToolBar2->ButtonCount(); ++i) ToolBar2->Buttons(i)->SetImageIndex(i);
    ToolButtonSaveSel->SetDropdownMenu(PopupMenuSaveSel);
    ToolButtonSaveAll->SetDropdownMenu(PopupMenuFormat);
    ToolButtonRotate->SetDropdownMenu(PopupMenuRotate);
    ToolButtonFlipVert->SetDropdownMenu(PopupMenuFlip);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->SetParent(this);
    // Panel 0 holds the image count, panel 1 the selection count, and panel 2 is owner-drawn and
    // hosts the progress bar.
    TStatusPanel* p0 = StatusBar1->Panels().Add();
    p0->SetText(u"Image Count: 0");
    p0->SetWidth(150);
    TStatusPanel* p1 = StatusBar1->Panels().Add();
    p1->SetText(u"Selected: 0");
    p1->SetWidth(150);
    TStatusPanel* p2 = StatusBar1->Panels().Add();
    p2->SetWidth(50);
    p2->SetStyle(psOwnerDraw);
    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->SetParent(StatusBar1);
    ProgressBar1->SetVisible(false);
    // The bar, a child of the status bar, is laid over panel 2 each time that panel is drawn, 15
    // pixels narrower and never below zero. Example: a 50-wide panel gives a 35-wide bar.
    StatusBar1->OnDrawPanel = [this](TStatusBar*, TStatusPanel* panel, const TRect& r) {
        if (panel->Index() != 2) return;
        ProgressBar1->SetBounds(r.Left, r.Top, std::max(0, r.Right - r.Left - 15), r.Bottom - r.Top);
    };

    VantrelMView1 = new TVantrelMView(this);
    VantrelMView1->SetParent(this);
    VantrelMView1->SetAlign(alClient);
    VantrelMView1->SetThumbWidth(150);
    VantrelMView1->SetThumbHeight(200);
    VantrelMView1->SetUpperGap(1);
    VantrelMView1->SetBottomGap(1);
    VantrelMView1->SetGridWidth(-1);
    VantrelMView1->SetStyle(imaging::qxmsFlat);
    VantrelMView1->SetSelectionStyle(imaging::qxssACD);
    // The grid keeps no full-size pictures in memory past the one in use: a thumbnail, once made,
    // is drawn from the thumbnail store, and extracted pictures can be large.
    VantrelMView1->SetImageCacheSize(0);
    VantrelMView1->SetSelectionColor(clRed);
    VantrelMView1->SetThumbnailsBackground(clWhite);
    VantrelMView1->SetThumbnailsBorderWidth(1);
    VantrelMView1->SetThumbnailsBorderColor(clGray);
    VantrelMView1->SetEnableMultiSelect(true);
    // A right-click in the grid opens the shared menu at the click point, and the event is marked
    // handled.
    VantrelMView1->OnContextPopup = [this](TObject*, TPoint pos, bool& handled) {
        ContextMenuAt(VantrelMView1, pos);
        handled = true;
    };
    VantrelMView1->OnDblClick = [this](TObject*) { View(); };
    VantrelMView1->OnImageSelect = [this](TObject*, int) {
        StatusBar1->Panels()[1]->SetText(u"Selected: " + Num(VantrelMView1->GetSelectedCount()));
    };
    // The Delete key in the grid, as in the view below, deletes the selection.
    VantrelMView1->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_DELETE) DeleteImage();
    };

    VantrelView1 = new TVantrelView(this);
    VantrelView1->SetParent(this);
    VantrelView1->SetVisible(false);
    VantrelView1->SetCursor(crArrow);
    VantrelView1->SetZoomFilter(imaging::rfTriangle);
    VantrelView1->SetDelayZoomFilter(true);
    VantrelView1->SetEnableInteractionHints(true);
    VantrelView1->OnContextPopup = [this](TObject*, TPoint pos, bool& handled) {
        ContextMenuAt(VantrelView1, pos);
        handled = true;
    };
    VantrelView1->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_DELETE) DeleteImage();
    };
    // After a box zoom, mouse-up restores the arrow; any other cursor is left alone.
    VantrelView1->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
        if (VantrelView1->Cursor() == kZoomBoxCursor) VantrelView1->SetCursor(crArrow);
    };
    // Finished work and zoom-in both put the mouse back to scrolling, which ends box-zoom mode.
    VantrelView1->SetOnFinishWork([this](TObject*) { VantrelView1->SetMouseInteract(imaging::miScroll); });
    VantrelView1->OnZoomIn = [this](TObject*, double&) { VantrelView1->SetMouseInteract(imaging::miScroll); };
}

// ---- filling ----

void TFormExtractView::ClearImages()
{
    // The grid and FStored are cleared together so that their indexes stay parallel.
    VantrelMView1->Clear();
    FStored.clear();
    UpdateCounts();
}

TFormExtractView* FormExtractView = nullptr;

// Returns how many grid images the stream added, 0 when none. The first is named Name and later
// frames PageName(Name, 2), and so on. Example: "x.tif" with three pages gives "x.tif", "x_2.tif",
// "x_3.tif".
int TFormExtractView::AddImage(TStream& Stream, const WideString& Name, const ByteString& StoredJpeg)
{
    // The reader inserts at the current image: with none current every image goes to the end.
    VantrelMView1->DeselectAll();
    // The count before the load marks where the new images start, since they are appended at the
    // end.
    const int before = VantrelMView1->GetImageCount();
    imaging::TVantrelMIO& reader = *VantrelMView1->GetMIO();
    // Format detection reads from the stream, so the position goes back to the start before the
    // load.
    const int64_t start = Stream.Position();
    const imaging::TQXFileType type = imaging::DetectStreamFormat(Stream);
    Stream.SetPosition(start);
    reader.LoadFromStreamFormat(Stream, type);
    int after = VantrelMView1->GetImageCount();
    // The reader of a single picture leaves the grid's placeholder where it could not read it
    // (the page loops take a failed page out themselves): saved, the placeholder would pass for
    // the image. It is taken out again, and the image counts as not delivered.
    const bool pages = type == imaging::qxftTIFF || type == imaging::qxftGIF || type == imaging::qxftICO ||
                       type == imaging::qxftDCX || type == imaging::qxftDICOM;
    if (!pages && reader.Aborting() && after == before + 1) {
        VantrelMView1->DeleteImage(before);
        after = VantrelMView1->GetImageCount();
    }
    // Nothing added leaves FStored untouched.
    if (after <= before) return 0;
    for (int i = before; i < after; ++i) {
        const WideString name = i == before ? Name : PageName(Name, i - before + 1);
        if (imaging::TQXMText* text = VantrelMView1->GetImageBottomText(i)) text->SetCaption(name);
        // Stored bytes stand for a single picture, never for one of several frames.
        FStored.push_back(TStoredImage{after - before == 1 ? StoredJpeg : ByteString(), false});
    }
    UpdateCounts();
    return after - before;
}

// ---- view state ----

bool TFormExtractView::ViewOpen() const { return VantrelView1->Visible(); }

// View is enabled only while the grid is shown; Close, navigation and zoom only while the single
// view is open.
void TFormExtractView::SetViewButtons(bool open)
{
    ToolButtonView->SetEnabled(!open);
    for (TToolButton* b : {ToolButtonExit, ToolButtonGoBack, ToolButtonGoNext, ToolButtonSelectZoom, ToolButtonZoomIn,
                           ToolButtonZoomOut, ToolButtonFit, ToolButtonFitowidth, ToolButtonFitHeight,
                           ToolButtonActualSize})
        b->SetEnabled(open);
}

// Copies the grid's current bitmap into the single view; it is called again after every change of
// current image and every edit.
void TFormExtractView::AssignCurrent() { VantrelView1->Assign(VantrelMView1->GetCurrentTBitmap()); }

// With no current image the caption stays as it is.
void TFormExtractView::CaptionFromCurrent()
{
    const int cur = VantrelMView1->CurrentIndex();
    if (cur < 0) return;
    if (imaging::TQXMText* text = VantrelMView1->GetImageBottomText(cur)) SetCaption(FilePart(text->Caption()));
}

// An empty mode and "Fit" both end in Fit, so after a zoom in or out the next image opens fitted.
// ActualSize resets the view and assigns the picture again.
void TFormExtractView::ApplyZoomMode()
{
    if (FZoomMode == u"FitToWidth") VantrelView1->FitToWidth();
    else if (FZoomMode == u"FitToHeight") VantrelView1->FitToHeight();
    else if (FZoomMode == u"ActualSize") {
        VantrelView1->Reset();
        AssignCurrent();
    } else VantrelView1->Fit();
}

// Needs a current image. The grid is hidden and the view fills the client area. Focus is only set
// when the form is visible.
void TFormExtractView::View()
{
    if (VantrelMView1->CurrentIndex() < 0) return;
    CaptionFromCurrent();
    VantrelMView1->SetVisible(false);
    VantrelView1->SetAlign(alClient);
    VantrelView1->SetVisible(true);
    AssignCurrent();
    ApplyZoomMode();
    VantrelView1->SetMouseInteract(imaging::miScroll);
    VantrelView1->MouseWheelParams().Action = 1;
    if (Visible()) VantrelView1->SetFocus();
    SetViewButtons(true);
}

void TFormExtractView::ToolButtonGoBackClick(TObject*)
{
    // The selection moves one image back; caption, picture and zoom mode follow it.
    VantrelMView1->SetSelectedImage(VantrelMView1->CurrentIndex() - 1);
    CaptionFromCurrent();
    AssignCurrent();
    ApplyZoomMode();
}

void TFormExtractView::ToolButtonGoNextClick(TObject*)
{
    // The same as GoBack, one image forward.
    VantrelMView1->SetSelectedImage(VantrelMView1->CurrentIndex() + 1);
    CaptionFromCurrent();
    AssignCurrent();
    ApplyZoomMode();
}

void TFormExtractView::ToolButtonExitClick(TObject*)
{
    // Back to the grid: the caption is restored and the view is cleared and hidden.
    SetCaption(kCaption);
    VantrelView1->Clear();
    VantrelMView1->SetVisible(true);
    VantrelView1->SetVisible(false);
    SetViewButtons(false);
}

void TFormExtractView::ToolButtonZoomInClick(TObject*)
{
    VantrelView1->SetCursor(crArrow);
    // A step of 10 on the view's zoom, e.g. 100 becomes 110. Clearing FZoomMode makes later images
    // open with Fit.
    VantrelView1->SetZoom(VantrelView1->Zoom() + 10.0);
    Application()->ProcessMessages();
    VantrelView1->SetMouseInteract(imaging::miScroll);
    FZoomMode.clear();
}

void TFormExtractView::ToolButtonZoomOutClick(TObject*)
{
    VantrelView1->SetCursor(crArrow);
    VantrelView1->SetZoom(VantrelView1->Zoom() - 10.0);
    VantrelView1->SetMouseInteract(imaging::miScroll);
    FZoomMode.clear();
}

void TFormExtractView::ToolButtonSelectZoomClick(TObject*)
{
    // Auto-fit is turned off so that the box the user draws decides the zoom; the cursor marks the
    // mode for the mouse-up handler.
    VantrelView1->SetAutoFit(false);
    VantrelView1->SetMouseInteract(imaging::miSelectZoom);
    VantrelView1->SetCursor(kZoomBoxCursor);
    FZoomMode.clear();
}

void TFormExtractView::ToolButtonFitClick(TObject*)
{
    VantrelView1->Fit();
    // The mode is remembered so that Previous and Next apply it to the next image.
    FZoomMode = u"Fit";
}

void TFormExtractView::ToolButtonFitowidthClick(TObject*)
{
    VantrelView1->FitToWidth();
    FZoomMode = u"FitToWidth";
}

void TFormExtractView::ToolButtonFitHeightClick(TObject*)
{
    VantrelView1->FitToHeight();
    FZoomMode = u"FitToHeight";
}

void TFormExtractView::ToolButtonActualSizeClick(TObject*)
{
    VantrelView1->Reset();
    AssignCurrent();
    FZoomMode = u"ActualSize";
}

// ---- editing ----

void TFormExtractView::MarkEdited()
{
    const int cur = VantrelMView1->CurrentIndex();
    if (cur >= 0 && cur < static_cast<int>(FStored.size())) FStored[static_cast<size_t>(cur)].Edited = true;
}

void TFormExtractView::RotateCurrent(double Angle)
{
    // GetProc works on the grid's current image; the view is refreshed only when it is open.
    VantrelMView1->GetProc()->Rotate(Angle, false, 0, static_cast<TColor>(-1));
    MarkEdited();
    if (ViewOpen()) AssignCurrent();
}

void TFormExtractView::FlipCurrent(int Direction)
{
    VantrelMView1->GetProc()->Flip(Direction);
    MarkEdited();
    if (ViewOpen()) AssignCurrent();
}

void TFormExtractView::DeleteImage()
{
    if (VantrelMView1->GetSelectedCount() > 0) {
        std::vector<int> gone;
        // Indexes are gathered before the grid deletes them, then erased from FStored highest
        // first, so an erase does not shift the ones still to come. Example: selected 1 and 3
        // erases 3, then 1.
        for (int k = 0; k < VantrelMView1->GetSelectedCount(); ++k) gone.push_back(VantrelMView1->GetSelectedIndex(k));
        std::sort(gone.rbegin(), gone.rend());
        VantrelMView1->DeleteSelectedImages();
        for (int i : gone)
            if (i >= 0 && i < static_cast<int>(FStored.size())) FStored.erase(FStored.begin() + i);
    }
    AssignCurrent();
    UpdateCounts();
    // An empty grid closes the view and, when shown, the form.
    if (VantrelMView1->GetImageCount() == 0) {
        ToolButtonExitClick(this);
        if (Visible()) Close();
    } else CaptionFromCurrent();
}

// ---- status ----

void TFormExtractView::UpdateCounts()
{
    StatusBar1->Panels()[0]->SetText(u"Image Count: " + Num(VantrelMView1->GetImageCount()));
    StatusBar1->Panels()[1]->SetText(u"Selected: " + Num(VantrelMView1->GetSelectedCount()));
}

void TFormExtractView::RightClickPopup()
{
    const bool any = VantrelMView1->GetSelectedCount() > 0;
    TMenuItem& items = PopupMenuRightClick->Items();
    // Every item follows whether anything is selected; Open is then disabled again while the view
    // is open.
    for (int i = 0; i < items.Count(); ++i) items.Items(i)->SetEnabled(any);
    FRightOpen->SetEnabled(!ViewOpen());
}

void TFormExtractView::Activate()
{
    TForm::Activate();
    UpdateCounts();
    SetAlign(alClient);
    SetAlign(alNone);
}

// The grid is restored before closing. In command-line mode, closing the preview ends the
// application.
void TFormExtractView::DoClose(TCloseAction& Action)
{
    ToolButtonExitClick(this);
    TForm::DoClose(Action);
    if (FCommandLineMode) Application()->Terminate();
}

// ---- saving ----

bool TFormExtractView::PickFolder(WideString& Folder)
{
    Folder.clear();
    if (!SelectDirectory(u"Save Path:", WideString(), Folder) || Folder.empty()) return false;
    while (Folder.size() > 1 && (Folder.back() == u'\\' || Folder.back() == u'/')) Folder.pop_back();
    return true;
}

bool TFormExtractView::SavePdf(int Index, const std::string& Path)
{
    // Selecting Index makes it the grid's current image, the one read below.
    VantrelMView1->SetSelectedImage(Index);
    // A 24-bit picture without alpha is already what the page takes: it is written from the
    // grid's own bitmap, where a copy through a platform bitmap into a hidden view would hold it
    // twice more. Any other picture takes that road, which converts it as the view does.
    imaging::TQXBitmap* current = VantrelMView1->GetCurrentQXBitmap();
    if (current != nullptr && current->GetPixelFormat() == imaging::qx24RGB && !current->HasAlphaChannel()) {
        imaging::TVantrelIO io(nullptr);
        io.SetAttachedBitmap(current);
        // The bitmap is detached on every exit, exceptions included, before io is destroyed.
        struct TDetach {
            imaging::TVantrelIO& IO;
            ~TDetach() { IO.SetAttachedBitmap(nullptr); }
        } detach{io};
        return WritePdfPage(io, current, Path);
    }
    // A local view that holds the converted copy only until this returns.
    TVantrelView hidden(nullptr);
    hidden.Assign(VantrelMView1->GetCurrentTBitmap());
    return WritePdfPage(*hidden.GetIO(), hidden.GetCurrentQXBitmap(), Path);
}

// The page takes the bitmap's width and height when there is a bitmap. A failed page is read
// before closing, and the close is checked as well.
bool TFormExtractView::WritePdfPage(imaging::TVantrelIO& Io, imaging::TQXBitmap* Bitmap, const std::string& Path)
{
    if (Io.CreatePDFFile(Utf8ToWide(Path)) == nullptr) return false;
    imaging::TQXIOParams& params = Io.Params();
    if (Bitmap != nullptr) {
        params.PDFPaperWidth = Bitmap->GetWidth();
        params.PDFPaperHeight = Bitmap->GetHeight();
    }
    params.PDFCreator = kAppTitle;
    params.PDFProducer = kAppTitle;
    Io.SaveToPDF();
    const bool failedPage = Io.Aborting();
    Io.ClosePDFFile();
    return !failedPage && !Io.Aborting();
}

bool TFormExtractView::SaveOne(int Index, const WideString& Folder, const WideString& Ext, WideString& Target)
{
    imaging::TQXMText* text = VantrelMView1->GetImageBottomText(Index);
    const WideString name = text != nullptr ? text->Caption() : WideString();
    // Target is set before any check so that a failure can still be reported by name.
    Target = Folder + name;
    // An image without a name has no target of its own: writing it would land on the folder.
    if (FilePart(name).empty()) return false;
    // With Ext, only the file part's last extension is replaced. Example: folder "C:\out", name
    // "\doc\doc01.jpg", Ext ".png" gives "C:\out\doc\doc01.png"; a name with no dot just gets
    // ".png" added.
    if (!Ext.empty()) {
        const WideString full = Folder + name;
        const size_t slash = full.find_last_of(u"\\/");
        WideString file = full.substr(slash + 1);
        const size_t dot = file.find_last_of(u'.');
        if (dot != WideString::npos) file.resize(dot);
        Target = full.substr(0, slash + 1) + file + Ext;
    }
    const std::string path = NameToPath(Target);
    // A folder made for the file is taken back when nothing could be written into it.
    TImageFolder folder(Utf8ToWide(std::filesystem::path(path).parent_path().string()));
    if (!folder.Make()) return false;
    try {
        // An index beyond FStored counts as edited, with no stored bytes.
        const bool unedited = Index < static_cast<int>(FStored.size()) && !FStored[static_cast<size_t>(Index)].Edited;
        const ByteString& jpeg = Index < static_cast<int>(FStored.size()) ? FStored[static_cast<size_t>(Index)].Jpeg
                                                                          : ByteString();
        // Lower-cased so that ".JPG" also takes the stored-bytes route.
        const WideString ext = Lower(ExtractFileExt(Target));
        // Only the PDF menu entry passes ".pdf", so only that route writes a PDF page.
        if (Ext == u".pdf") return folder.Written(SavePdf(Index, path));
        if (unedited && !jpeg.empty() && ext == u".jpg") {
            // The PDF's own JPEG data, unchanged: decoding and encoding again would degrade it.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
            out.close();
            if (!out) return false;
        } else {
            std::error_code ec;
            // For a file that was already there, an unchanged modification time means the writer
            // did not write. A new file is judged by NonEmptyFile below.
            const bool existed = std::filesystem::exists(path, ec);
            const auto stamp = existed ? std::filesystem::last_write_time(path, ec) : std::filesystem::file_time_type();
            VantrelMView1->SaveImageToFile(Index, Utf8ToWide(path));
            // A writer that failed leaves the old file, or none; either way the save did not happen.
            if (existed && std::filesystem::last_write_time(path, ec) == stamp) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Written(true) keeps the folder; false lets TImageFolder take back a folder it made.
    return folder.Written(NonEmptyFile(path));
}

void TFormExtractView::SaveImages(const std::vector<int>& Indexes, const WideString& Ext)
{
    // The report is reset even when the folder prompt is then cancelled, which shows no message.
    FLastSave = TSaveReport{};
    WideString folder;
    if (!PickFolder(folder)) return;
    ProgressBar1->SetPosition(0);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(static_cast<int>(Indexes.size()));
    ProgressBar1->SetVisible(true);
    for (int index : Indexes) {
        WideString target;
        ++FLastSave.Attempted;
        if (!SaveOne(index, folder, Ext, target)) {
            // Failed is tested before it goes up, so only the first failure fills FirstFailed.
            if (FLastSave.Failed++ == 0) FLastSave.FirstFailed = target;
        }
        ProgressBar1->StepBy(1);
    }
    AskOpenFolder(folder);
    ProgressBar1->SetVisible(false);
}

void TFormExtractView::AskOpenFolder(const WideString& Folder)
{
    int answer;
    // Example with failures: 5 attempted and 2 failed gives "2 of 5 image(s) could not be saved,
    // the first: " followed by the target.
    if (FLastSave.Failed == 0) {
        answer = MessageDlg(u"Image(s) saved successfully. Open output folder?", mtInformation, mbYes | mbNo, 0);
    } else {
        answer = MessageDlg(Num(FLastSave.Failed) + u" of " + Num(FLastSave.Attempted) +
                                u" image(s) could not be saved, the first: " + FLastSave.FirstFailed +
                                u"\nOpen output folder?",
                            mtWarning, mbYes | mbNo, 0);
    }
    if (answer == mrYes) {
        // The folder name is turned into a "/" path before the shell opens it.
        const WideString dir = Utf8ToWide(NameToPath(Folder));
        ShellExecuteW(Handle(), u"open", dir.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

// Selected indexes come in the grid's selection order, all indexes come in grid order. The empty
// extension keeps each name.
void TFormExtractView::SaveOriginal(bool SelectedOnly)
{
    std::vector<int> indexes;
    if (SelectedOnly)
        for (int k = 0; k < VantrelMView1->GetSelectedCount(); ++k) indexes.push_back(VantrelMView1->GetSelectedIndex(k));
    else
        for (int i = 0; i < VantrelMView1->GetImageCount(); ++i) indexes.push_back(i);
    SaveImages(indexes, WideString());
}

// Every grid image in the chosen format, PDF included.
void TFormExtractView::ExtractAs(const WideString& Ext)
{
    std::vector<int> indexes;
    for (int i = 0; i < VantrelMView1->GetImageCount(); ++i) indexes.push_back(i);
    SaveImages(indexes, Ext);
}

// Only the selection, in one of the nine formats of the selected-image menus.
void TFormExtractView::SaveSelectedAs(const WideString& Ext)
{
    std::vector<int> indexes;
    for (int k = 0; k < VantrelMView1->GetSelectedCount(); ++k) indexes.push_back(VantrelMView1->GetSelectedIndex(k));
    SaveImages(indexes, Ext);
}

}  // namespace qsapp
