// The save-options preview dialog, built in code: the two views, the buttons and one page per
// format (a full and a compact variant of the JPEG, TIFF and GIF pages).
#include "imaging/io/save_preview_dialog.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_palettedialog.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/vantrelview.h"
#include "platform/comctrls.h"
#include "platform/stdctrls.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/ui_extctrls.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace imaging {

using namespace plat;

namespace {

// TIFF photometric choices (the list's order; CIELab stands at 7).
constexpr int kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kRGBPalette = 3, kTranspMask = 4, kCMYK = 5,
              kYCbCr = 6, kCIELab = 7;
// The colour choices of the full TIFF page.
constexpr int kTIFFBW = 0, kTIFF16 = 1, kTIFF256 = 2, kTIFF16M = 4;
constexpr int kTIFFJPEG = 7;

// Widens each byte to one UTF-16 unit; the strings passed here are decimal digits and plain ASCII
// words.
WideString Ascii(const ByteString& s)
{
    return WideString(s.begin(), s.end());
}

// For example, 1234 gives "1234 bytes"; OriginalSize and the encoded stream sizes are shown
// through this.
WideString SizeText(int64_t bytes)
{
    return Ascii(IntToStrA(bytes) + " bytes");
}

// Text that does not parse as an integer, including an empty edit, yields defaultValue; each
// handler picks its own default (50 for JPEG quality, 0 for most others).
int ReadInt(TEdit* edit, int32_t defaultValue)
{
    return StrToIntDefA(WideToAnsi(edit->Text()), defaultValue);
}

WideString IntText(int64_t value)
{
    return Ascii(IntToStrA(value));
}

// Colour choice of the BMP and PCX pages from bits and samples; -1 for a pair the list lacks.
int BMPChoice(int32_t bits, int32_t samples, bool pcx)
{
    // One sample: 1, 4 and 8 bits give entries 0, 1 and 2. Three samples give entry 3, for BMP
    // only at 5 or 8 bits, for PCX at any depth. Entry 4 of the BMP list ("16M (32bit)") is never
    // returned here.
    if (samples == 1) return bits == 1 ? 0 : bits == 4 ? 1 : bits == 8 ? 2 : -1;
    if (samples == 3) return pcx || bits == 5 || bits == 8 ? 3 : -1;
    return -1;
}

// Bits and samples of the BMP, PCX, PNG and TGA colour choices.
void ChoiceBits(int choice, bool threeEntries, int32_t& bits, int32_t& samples)
{
    // Three-entry lists map 0 to 1 bit with 1 sample, 1 to 8 bits with 1 sample, and 2 to 8 bits
    // with 3 samples.
    if (threeEntries) {  // PNG, TGA: B/W, 256, 16M
        bits = choice == 0 ? 1 : 8;
        samples = choice == 2 ? 3 : 1;
        return;
    }
    static const int32_t kBits[] = {1, 4, 8, 8, 8};
    // The clamp keeps the table lookup in range, so -1 from an unselected list reads as B/W;
    // entries 3 and 4 both give 8 bits with 3 samples.
    choice = std::clamp(choice, 0, 4);
    bits = kBits[choice];
    samples = choice >= 3 ? 3 : 1;
}

// Replaces the whole list, so calling it twice does not duplicate entries.
void SetItems(TComboBox* box, std::initializer_list<const char16_t*> items)
{
    box->Items().Clear();
    for (const char16_t* s : items) box->Items().Add(s);
}

// The hourglass while a preview is made; the previous cursor back on every path.
class TScreenCursorScope {
public:
    // Saves the screen cursor before showing the hourglass; the destructor puts the saved one back
    // even when a save or load throws out of UpdatePreview.
    TScreenCursorScope() : FSaved(Screen()->Cursor()) { Screen()->SetCursor(crHourGlass); }
    ~TScreenCursorScope() { Screen()->SetCursor(FSaved); }
    TScreenCursorScope(const TScreenCursorScope&) = delete;
    TScreenCursorScope& operator=(const TScreenCursorScope&) = delete;

private:
    TCursor FSaved;
};

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

TQXPreviewsDialog::TQXPreviewsDialog(TComponent* AOwner) : TForm(AOwner, 0)
{
    // Builds every control in code, then applies the settings of the form's creation step;
    // FActivated stays false so the page setup in FormActivate runs on first activation.
    SetCaption(u"Parameters preview");
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(527);
    SetClientHeight(425);
    Font().SetName(u"MS Sans Serif");
    Font().SetHeight(-11);
    BuildControls();
    // Hooked after BuildControls, because FormActivate touches controls that exist only from then
    // on.
    OnActivate = [this](TObject* s) { FormActivate(s); };
    // FormCreate.
    FActivated = false;
    FBWByThreshold = true;
    // Sets the preview font of both views' IO objects; SetDialogFont later skips the views, so
    // these fonts stay as set here.
    for (TVantrelView* v : {Vantrel1, Vantrel2}) {
        TFont& f = v->GetIO()->PreviewFont();
        f.SetName(u"MS Sans Serif");
        f.SetHeight(-11);
        f.SetColor(clWindowText);
        f.SetStyle(0);
    }
    // Default caption for the palette dialog's cancel button; ApplyLanguage replaces it with the
    // localized text.
    FPaletteCancelCaption = u"&Cancel";
    for (TTrackBar* t : {TrackBar13, TrackBar2, TrackBar1}) t->SetThumbLength(10);
    for (TColorPanel* p : {Panel1, Panel3, Panel4, Panel5}) p->SetParentBackground(false);
    // Apply starts disabled; the change handlers and colour pickers enable it, and Apply or a page
    // change disables it again.
    Button4->SetEnabled(false);
}

TQXPreviewsDialog::~TQXPreviewsDialog()
{
    // The views may still show a caller's bitmap; they let go of it before they go.
    if (Vantrel1 != nullptr) Vantrel1->SetExternalBitmap(nullptr);
}

// Each helper creates a control owned by the form, names it, parents it, places it and copies the
// form's font. Names matter: LabelN finds labels by the name "Label" plus their number.
void TQXPreviewsDialog::BuildControls()
{
    auto named = [](TComponent* c, const std::string& name) { c->SetName(WideString(name.begin(), name.end())); };
    auto place = [&](auto* c, TWinControl* parent, const std::string& name, int l, int t, int w, int h) {
        named(c, name);
        c->SetParent(parent);
        c->SetBounds(l, t, w, h);
        c->Font().Assign(Font());
        return c;
    };
    // The number becomes part of the label's name. ApplyLanguage, ShowValues, UpdatePreview and
    // FormActivate look labels up by number, so each number must stay unique and match those uses.
    auto label = [&](TWinControl* parent, int n, const char16_t* text, int l, int t, int w = 120) {
        auto* c = place(new TLabel(this), parent, "Label" + std::to_string(n), l, t, w, 13);
        c->SetCaption(text);
        c->SetTransparent(true);
        return c;
    };
    auto edit = [&](TWinControl* parent, const std::string& name, int l, int t, int w) {
        return place(new TEdit(this), parent, name, l, t, w, 21);
    };
    auto combo = [&](TWinControl* parent, const std::string& name, int l, int t, int w,
                     std::initializer_list<const char16_t*> items) {
        auto* c = place(new TComboBox(this), parent, name, l, t, w, 21);
        c->SetStyle(csDropDownList);
        SetItems(c, items);
        return c;
    };
    auto check = [&](TWinControl* parent, const std::string& name, const char16_t* text, int l, int t, int w) {
        auto* c = place(new TCheckBox(this), parent, name, l, t, w, 17);
        c->SetCaption(text);
        return c;
    };
    auto group = [&](TWinControl* parent, const std::string& name, const char16_t* text, int l, int t, int w, int h) {
        auto* c = place(new TGroupBox(this), parent, name, l, t, w, h);
        c->SetCaption(text);
        return c;
    };
    auto panel = [&](TWinControl* parent, const std::string& name, int l, int t) {
        return place(new TColorPanel(this), parent, name, l, t, 30, 20);
    };
    // The up-down covers 0..max and is bound to its buddy edit; its own bounds are given as 0,0.
    auto updown = [&](TWinControl* parent, const std::string& name, TEdit* buddy, int max) {
        auto* c = place(new TUpDown(this), parent, name, 0, 0, 15, 21);
        c->SetMin(0);
        c->SetMax(max);
        c->SetAssociate(buddy);
        return c;
    };
    // Each track bar is 260 wide; max sets its range and freq the spacing of its tick marks.
    auto track = [&](TWinControl* parent, const std::string& name, int l, int t, int max, int freq) {
        auto* c = place(new TTrackBar(this), parent, name, l, t, 260, 30);
        c->SetMax(max);
        c->SetFrequency(freq);
        return c;
    };
    // The two size captions of a page, each with its value below.
    auto sizes = [&](TWinControl* parent, int origCaption, int origValue, int compCaption, int compValue, int top) {
        label(parent, origCaption, u"Original size:", 8, top);
        label(parent, origValue, u"---", 8, top + 16);
        label(parent, compCaption, u"Compressed size:", 200, top);
        label(parent, compValue, u"---", 200, top + 16);
    };
    // Attaches the sheet to PageControl1, so PageControl1 must be created before the first page is
    // built.
    auto page = [&](const std::string& name, const char16_t* caption) {
        auto* p = new TTabSheet(this);
        named(p, name);
        p->SetCaption(caption);
        p->Font().Assign(Font());
        p->SetPageControl(PageControl1);
        return p;
    };

    // A client-aligned image fills the form behind all other controls.
    Image1 = place(new TImage(this), this, "Image1", 0, 0, 527, 425);
    Image1->SetAlign(alClient);
    label(this, 1, u"Source:", 6, 2);
    label(this, 2, u"Result:", 227, 2);
    // Only the source view takes zoom and scroll input; the result view follows it through
    // FollowSourceView.
    Vantrel1 = place(new TVantrelView(this), this, "Vantrel1", 6, 17, 191, 135);
    Vantrel1->SetBackground(clWhite);
    Vantrel1->SetMouseInteract(static_cast<TQXMouseInteract>(miZoom | miScroll));
    Vantrel2 = place(new TVantrelView(this), this, "Vantrel2", 227, 17, 191, 135);
    ProgressBar1 = place(new TProgressBar(this), this, "ProgressBar1", 6, 157, 412, 10);
    // OK and Cancel carry modal results; OK's click handler also writes the working copies into
    // FParams.
    Button1 = place(new TButton(this), this, "Button1", 436, 17, 75, 25);
    Button1->SetCaption(u"OK");
    Button1->SetDefault(true);
    Button1->SetModalResult(mrOk);
    Button2 = place(new TButton(this), this, "Button2", 436, 49, 75, 25);
    Button2->SetCaption(u"Cancel");
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);
    Button3 = place(new TButton(this), this, "Button3", 436, 81, 75, 25);
    Button3->SetCaption(u"&Preview");
    Button4 = place(new TButton(this), this, "Button4", 436, 113, 75, 25);
    Button4->SetCaption(u"&Apply");
    chkLockPreview = check(this, "chkLockPreview", u"Lock Preview", 436, 145, 90);
    // Created before any page, because the page helper attaches each sheet to it.
    PageControl1 = place(new TPageControl(this), this, "PageControl1", 8, 172, 417, 245);
    ColorDialog1 = new TColorDialog(this);
    named(ColorDialog1, "ColorDialog1");

    // JPEG, full.
    TabSheetJPEG1 = page("TabSheetJPEG1", u"JPEG");
    // Quality appears both as a number in Edit22 and on TrackBar13 (0..100); the two handlers keep
    // them in step.
    label(TabSheetJPEG1, 23, u"Quality:", 8, 12, 90);
    Edit22 = edit(TabSheetJPEG1, "Edit22", 100, 8, 40);
    TrackBar13 = track(TabSheetJPEG1, "TrackBar13", 145, 4, 100, 5);
    GroupBox5 = group(TabSheetJPEG1, "GroupBox5", u" Advanced ", 8, 40, 260, 130);
    label(GroupBox5, 26, u"DCT method:", 8, 20, 100);
    // The list index is stored directly as JPEGDCTMethod.
    ComboBox1 = combo(GroupBox5, "ComboBox1", 110, 16, 100, {u"ISLOW", u"IFAST", u"FLOAT"});
    label(GroupBox5, 27, u"Smoothing factor:", 8, 46, 100);
    Edit23 = edit(GroupBox5, "Edit23", 110, 42, 40);
    UpDown11 = updown(GroupBox5, "UpDown11", Edit23, 100);
    label(GroupBox5, 57, u"Photometric:", 8, 72, 100);
    // The list index is stored as JPEGColorSpace; ShowValues shows values above 4 as the first
    // entry.
    ComboBox13 = combo(GroupBox5, "ComboBox13", 110, 68, 100, {u"RGB", u"GrayScale", u"YCbCr", u"CMYK", u"YCbCrK"});
    CheckBox2 = check(GroupBox5, "CheckBox2", u"&Optimal Huffman", 8, 98, 120);
    CheckBox3 = check(GroupBox5, "CheckBox3", u"P&rogressive", 130, 98, 120);
    label(TabSheetJPEG1, 3, u"Original size:", 280, 48);
    label(TabSheetJPEG1, 4, u"---", 280, 64);
    label(TabSheetJPEG1, 24, u"Compressed size:", 280, 88);
    label(TabSheetJPEG1, 25, u"---", 280, 104);

    // JPEG, compact.
    TabSheetJPEG2 = page("TabSheetJPEG2", u"JPEG");
    label(TabSheetJPEG2, 72, u"Quality:", 8, 12, 90);
    Edit16 = edit(TabSheetJPEG2, "Edit16", 100, 8, 40);
    TrackBar2 = track(TabSheetJPEG2, "TrackBar2", 145, 4, 100, 5);
    sizes(TabSheetJPEG2, 73, 74, 75, 76, 61);

    // TIFF, full.
    TabSheetTIFF1 = page("TabSheetTIFF1", u"TIFF");
    label(TabSheetTIFF1, 5, u"Compression:", 8, 8, 80);
    // Left empty here; FormActivate fills it, because the LZW entry depends on whether an LZW
    // encoder hook is set.
    ComboBox2 = combo(TabSheetTIFF1, "ComboBox2", 90, 4, 110, {});
    label(TabSheetTIFF1, 6, u"Image index:", 210, 8, 78);
    Edit1 = edit(TabSheetTIFF1, "Edit1", 290, 4, 40);
    UpDown1 = updown(TabSheetTIFF1, "UpDown1", Edit1, 1000);
    label(TabSheetTIFF1, 7, u"Photometric:", 8, 32, 80);
    // The order of these entries matches the photometric constants, from kWhiteIsZero (0) to
    // kCIELab (7).
    ComboBox3 = combo(TabSheetTIFF1, "ComboBox3", 90, 28, 110,
                      {u"WHITEISZERO/Gray", u"BLACKISZERO/Gray", u"RGB", u"RGBPALETTE", u"TRANSPMASK", u"CMYK",
                       u"YCBCR", u"CIELAB"});
    label(TabSheetTIFF1, 19, u"Colors:", 210, 32, 78);
    // The order matches kTIFFBW..kTIFF16M; entry 3 (65536) corresponds to 16-bit grey in
    // TIFFChoiceToBits.
    ComboBox4 = combo(TabSheetTIFF1, "ComboBox4", 290, 28, 80, {u"B/W", u"16", u"256", u"65536", u"16M"});
    GroupBox1 = group(TabSheetTIFF1, "GroupBox1", u" Scanned document info ", 8, 54, 400, 94);
    label(GroupBox1, 8, u"Horiz. Position (inch):", 8, 18);
    Edit2 = edit(GroupBox1, "Edit2", 130, 14, 40);
    label(GroupBox1, 10, u"Vert. Position (inch):", 200, 18, 115);
    Edit3 = edit(GroupBox1, "Edit3", 320, 14, 40);
    label(GroupBox1, 12, u"Name:", 8, 42, 70);
    Edit4 = edit(GroupBox1, "Edit4", 80, 38, 110);
    label(GroupBox1, 13, u"Description:", 200, 42, 75);
    Edit5 = edit(GroupBox1, "Edit5", 280, 38, 110);
    label(GroupBox1, 14, u"Page name:", 8, 66, 70);
    Edit6 = edit(GroupBox1, "Edit6", 80, 62, 110);
    label(GroupBox1, 15, u"Page number:", 200, 66, 75);
    Edit7 = edit(GroupBox1, "Edit7", 280, 62, 35);
    label(GroupBox1, 16, u"of", 320, 66, 16);
    Edit8 = edit(GroupBox1, "Edit8", 340, 62, 35);
    sizes(TabSheetTIFF1, 9, 11, 17, 18, 154);

    // TIFF, compact.
    TabSheetTIFF2 = page("TabSheetTIFF2", u"TIFF");
    label(TabSheetTIFF2, 81, u"Compression:", 8, 8, 80);
    ComboBox16 = combo(TabSheetTIFF2, "ComboBox16", 90, 4, 110, {});
    label(TabSheetTIFF2, 82, u"Colors:", 210, 8, 58);
    // The compact colour list has four entries; entry 3 is three 8-bit samples.
    ComboBox17 = combo(TabSheetTIFF2, "ComboBox17", 270, 4, 90, {u"2", u"16", u"256", u"16777216"});
    sizes(TabSheetTIFF2, 77, 78, 79, 80, 61);

    // GIF, full.
    TabSheetGIF1 = page("TabSheetGIF1", u"GIF");
    label(TabSheetGIF1, 20, u"Image index:", 8, 8, 80);
    Edit9 = edit(TabSheetGIF1, "Edit9", 90, 4, 40);
    UpDown2 = updown(TabSheetGIF1, "UpDown2", Edit9, 1000);
    label(TabSheetGIF1, 21, u"Colors:", 160, 8, 48);
    // The index is bits per sample minus one, so "B/W" is 1 bit and "256" is 8 bits.
    ComboBox5 = combo(TabSheetGIF1, "ComboBox5", 210, 4, 70,
                      {u"B/W", u"4", u"8", u"16", u"32", u"64", u"128", u"256"});
    CheckBox4 = check(TabSheetGIF1, "CheckBox4", u"&Transparent:", 8, 32, 100);
    label(TabSheetGIF1, 34, u"T&ransparent color:", 120, 34, 105);
    Panel3 = panel(TabSheetGIF1, "Panel3", 230, 30);
    CheckBox5 = check(TabSheetGIF1, "CheckBox5", u"I&nterlaced:", 8, 56, 100);
    label(TabSheetGIF1, 35, u"&Background:", 120, 58, 105);
    Panel4 = panel(TabSheetGIF1, "Panel4", 230, 54);
    GroupBox2 = group(TabSheetGIF1, "GroupBox2", u" Advanced ", 270, 28, 138, 100);
    label(GroupBox2, 33, u"Delay time:", 8, 20, 70);
    Edit12 = edit(GroupBox2, "Edit12", 75, 16, 35);
    label(GroupBox2, 36, u"1/100 s", 112, 20, 24);
    label(GroupBox2, 31, u"Horiz. Position:", 8, 46, 70);
    Edit10 = edit(GroupBox2, "Edit10", 75, 42, 35);
    label(GroupBox2, 32, u"Vert. Position:", 8, 72, 70);
    Edit11 = edit(GroupBox2, "Edit11", 75, 68, 35);
    sizes(TabSheetGIF1, 22, 28, 29, 30, 150);

    // GIF, compact.
    TabSheetGIF2 = page("TabSheetGIF2", u"GIF");
    label(TabSheetGIF2, 87, u"Colors:", 8, 8, 80);
    ComboBox18 = combo(TabSheetGIF2, "ComboBox18", 90, 4, 70,
                       {u"B/W", u"4", u"8", u"16", u"32", u"64", u"128", u"256"});
    sizes(TabSheetGIF2, 83, 84, 85, 86, 61);

    // BMP.
    TabSheetBMP1 = page("TabSheetBMP1", u"BMP");
    label(TabSheetBMP1, 37, u"Compression:", 8, 8, 80);
    ComboBox6 = combo(TabSheetBMP1, "ComboBox6", 90, 4, 110, {u"UNCOMPRESSED", u"RLE"});
    label(TabSheetBMP1, 38, u"Colors:", 210, 8, 58);
    // The fifth entry is reached through ChoiceBits' fifth table slot, but BMPChoice never selects
    // it when loading.
    ComboBox7 = combo(TabSheetBMP1, "ComboBox7", 270, 4, 110, {u"B/W", u"16", u"256", u"16M", u"16M (32bit)"});
    sizes(TabSheetBMP1, 39, 40, 41, 42, 150);

    // PCX.
    TabSheetPCX1 = page("TabSheetPCX1", u"PCX");
    label(TabSheetPCX1, 43, u"Compression:", 8, 8, 80);
    ComboBox8 = combo(TabSheetPCX1, "ComboBox8", 90, 4, 110, {u"UNCOMPRESSED", u"RLE"});
    label(TabSheetPCX1, 44, u"Colors:", 210, 8, 58);
    ComboBox9 = combo(TabSheetPCX1, "ComboBox9", 270, 4, 110, {u"B/W", u"16", u"256", u"16M"});
    sizes(TabSheetPCX1, 45, 46, 47, 48, 150);

    // PNG.
    TabSheetPNG1 = page("TabSheetPNG1", u"PNG");
    label(TabSheetPNG1, 49, u"Colors:", 8, 8, 80);
    ComboBox10 = combo(TabSheetPNG1, "ComboBox10", 90, 4, 70, {u"B/W", u"256", u"16M"});
    label(TabSheetPNG1, 54, u"&Background:", 170, 8, 78);
    Panel1 = panel(TabSheetPNG1, "Panel1", 250, 4);
    GroupBox3 = group(TabSheetPNG1, "GroupBox3", u" Advanced ", 8, 32, 400, 60);
    label(GroupBox3, 55, u"Filter:", 8, 24, 50);
    // The index is stored as PNGFilter; ShowValues shows values above 2 as "None".
    ComboBox11 = combo(GroupBox3, "ComboBox11", 60, 20, 70, {u"None", u"Sub", u"Paeth"});
    label(GroupBox3, 56, u"Compression:", 140, 24, 75);
    // The index 0..9 is the PNGCompression level itself, "None" being 0 and "Max" 9.
    ComboBox12 = combo(GroupBox3, "ComboBox12", 220, 20, 60,
                       {u"None", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"Max"});
    CheckBox6 = check(GroupBox3, "CheckBox6", u"I&nterlaced", 290, 22, 100);
    sizes(TabSheetPNG1, 50, 51, 52, 53, 150);

    // TGA.
    TabSheetTGA1 = page("TabSheetTGA1", u"TGA");
    label(TabSheetTGA1, 62, u"Colors:", 8, 8, 80);
    ComboBox14 = combo(TabSheetTGA1, "ComboBox14", 90, 4, 70, {u"B/W", u"256", u"16M"});
    label(TabSheetTGA1, 63, u"&Background:", 170, 8, 78);
    Panel5 = panel(TabSheetTGA1, "Panel5", 250, 4);
    CheckBox1 = check(TabSheetTGA1, "CheckBox1", u"Compression:", 300, 6, 100);
    label(TabSheetTGA1, 64, u"Name:", 8, 36, 80);
    Edit13 = edit(TabSheetTGA1, "Edit13", 90, 32, 120);
    label(TabSheetTGA1, 65, u"Description:", 8, 60, 80);
    Edit14 = edit(TabSheetTGA1, "Edit14", 90, 56, 200);
    sizes(TabSheetTGA1, 58, 59, 60, 61, 150);

    // JPEG 2000.
    TabSheetJ20001 = page("TabSheetJ20001", u"JPEG2000");
    label(TabSheetJ20001, 66, u"Rate:", 8, 8, 80);
    Edit15 = edit(TabSheetJ20001, "Edit15", 90, 4, 45);
    // Holds the JPEG 2000 rate in thousandths, matching the track bar's 0..1000 range.
    Edit15->SetText(u"0");
    TrackBar1 = track(TabSheetJ20001, "TrackBar1", 140, 0, 1000, 20);
    label(TabSheetJ20001, 71, u"P&hotometric:", 8, 40, 80);
    ComboBox15 = combo(TabSheetJ20001, "ComboBox15", 90, 36, 100, {u"GrayScale", u"RGB", u"YCbCr"});
    sizes(TabSheetJ20001, 67, 68, 69, 70, 150);

    // Events.
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    // The lock check box drives SpeedButton1Click.
    chkLockPreview->OnClick = [this](TObject* s) { SpeedButton1Click(s); };
    // OnChanging clears FControlsReady before the switch and OnChange sets it again, so no handler
    // writes FWork while the pages swap.
    PageControl1->OnChanging = [this](TObject* s, bool& allow) { PageControl1Changing(s, allow); };
    PageControl1->OnChange = [this](TObject* s) { PageControl1Change(s); };
    Vantrel1->OnViewChange = [this](TObject* s, int change) { Vantrel1ViewChange(s, change); };
    // Both views report to one handler; FProgressPhases and FProgressOffset map each phase onto
    // the single bar.
    Vantrel1->SetOnProgress([this](TObject* s, int32_t p) { Vantrel1Progress(s, p); });
    Vantrel2->SetOnProgress([this](TObject* s, int32_t p) { Vantrel1Progress(s, p); });

    auto onEdit = [](TEdit* e, auto fn) { e->OnChange = fn; };
    auto onClick = [](TControl* c, auto fn) { c->OnClick = fn; };
    auto onCombo = [](TComboBox* c, auto fn) { c->OnChange = fn; };
    auto jpeg = [this](TObject* s) { TrackBar13Change(s); };
    // Edit22 (quality) and Edit23 (smoothing) both go through Edit22Change.
    for (TEdit* e : {Edit22, Edit23}) onEdit(e, [this](TObject* s) { Edit22Change(s); });
    TrackBar13->OnChange = jpeg;
    onClick(CheckBox2, jpeg);
    onClick(CheckBox3, jpeg);
    onCombo(ComboBox1, jpeg);
    onCombo(ComboBox13, jpeg);
    onEdit(Edit16, [this](TObject* s) { Edit16Change(s); });
    TrackBar2->OnChange = [this](TObject* s) { TrackBar2Change(s); };
    onEdit(Edit15, [this](TObject* s) { Edit15Change(s); });
    TrackBar1->OnChange = [this](TObject* s) { TrackBar1Change(s); };
    // The JPEG 2000 colour list shares TrackBar1Change, which reads the rate and the colour space
    // together.
    onCombo(ComboBox15, [this](TObject* s) { TrackBar1Change(s); });
    auto tiff = [this](TObject* s) { ComboBox2Click(s); };
    // The full TIFF combo boxes react to OnClick, while its edits react to OnChange; all go to
    // ComboBox2Click.
    for (TComboBox* c : {ComboBox2, ComboBox3, ComboBox4}) onClick(c, tiff);
    for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8}) onEdit(e, tiff);
    for (TComboBox* c : {ComboBox16, ComboBox17}) onCombo(c, [this](TObject* s) { ComboBox16Change(s); });
    auto gif = [this](TObject* s) { ComboBox5Click(s); };
    onClick(ComboBox5, gif);
    onClick(CheckBox4, gif);
    onClick(CheckBox5, gif);
    for (TEdit* e : {Edit9, Edit10, Edit11, Edit12}) onEdit(e, gif);
    onCombo(ComboBox18, [this](TObject* s) { ComboBox18Change(s); });
    for (TComboBox* c : {ComboBox6, ComboBox7}) onCombo(c, [this](TObject* s) { ComboBox6Change(s); });
    for (TComboBox* c : {ComboBox8, ComboBox9}) onCombo(c, [this](TObject* s) { ComboBox8Change(s); });
    auto png = [this](TObject* s) { ComboBox10Change(s); };
    for (TComboBox* c : {ComboBox10, ComboBox11, ComboBox12}) onCombo(c, png);
    onClick(CheckBox6, png);
    auto tga = [this](TObject* s) { ComboBox14Click(s); };
    onClick(ComboBox14, tga);
    onClick(CheckBox1, tga);
    for (TEdit* e : {Edit13, Edit14}) onEdit(e, tga);
    onClick(Panel3, [this](TObject* s) { Panel3Click(s); });
    onClick(Panel4, [this](TObject* s) { Panel4Click(s); });
    onClick(Panel1, [this](TObject* s) { Panel1Click(s); });
    onClick(Panel5, [this](TObject* s) { Panel5Click(s); });
}

// Returns null when no component has that name. Callers that use the result directly depend on the
// numbers given in BuildControls.
TLabel* TQXPreviewsDialog::LabelN(int number) const
{
    const std::string name = "Label" + std::to_string(number);
    return dynamic_cast<TLabel*>(FindComponent(WideString(name.begin(), name.end())));
}

// Applies the font to every control except the two views, whose own fonts stay untouched; labels
// also get FontChanged.
void TQXPreviewsDialog::SetDialogFont(const TFont& font)
{
    Font().Assign(font);
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* c = dynamic_cast<TControl*>(Components(i));
        if (c == nullptr || c == Vantrel1 || c == Vantrel2) continue;
        c->Font().Assign(font);
        if (auto* l = dynamic_cast<TLabel*>(c)) l->FontChanged();
    }
}

// ---- Pages and language ----------------------------------------------------------------------

bool TQXPreviewsDialog::SetPages(TQXDialogPages pages)
{
    // With qxdpFileTypePage set and parameters present, adds the page bit for FParams->FileType;
    // JP2 and J2K share the JPEG 2000 page.
    FPages = pages;
    if ((pages & qxdpFileTypePage) != 0 && FParams != nullptr) {
        switch (FParams->FileType) {
        case qxftTIFF: FPages |= qxppTIFF; break;
        case qxftGIF: FPages |= qxppGIF; break;
        case qxftJPEG: FPages |= qxppJPEG; break;
        case qxftPCX: FPages |= qxppPCX; break;
        case qxftBMP: FPages |= qxppBMP; break;
        case qxftPNG: FPages |= qxppPNG; break;
        case qxftTGA: FPages |= qxppTGA; break;
        case qxftJP2:
        case qxftJ2K: FPages |= qxppJPEG2000; break;
        default: break;
        }
    }
    // False only when FPages is exactly qxdpFileTypePage, meaning no page was added: no
    // parameters, or a file type without a page. For example, qxdpFileTypePage with qxftTIFF adds
    // qxppTIFF and returns true.
    return FPages != qxdpFileTypePage;
}

void TQXPreviewsDialog::ApplyLanguage(TMsgLanguage language)
{
    // Captions come from localized messages by index; the labels helper puts one text, by default
    // followed by a colon, on every listed label number.
    auto msg = [language](int index) { return GetLocalizedMessage(index, language); };
    auto labels = [&](int index, std::initializer_list<int> numbers, bool colon = true) {
        const WideString text = msg(index) + (colon ? u":" : u"");
        for (int n : numbers)
            if (TLabel* l = LabelN(n)) l->SetCaption(text);
    };
    SetCaption(msg(37));
    labels(1, {1});
    labels(2, {2});
    Button2->SetCaption(msg(4));
    Button1->SetCaption(msg(3));
    Button3->SetCaption(msg(0));
    chkLockPreview->SetCaption(msg(5));
    Button4->SetCaption(msg(120));
    labels(38, {23, 72});
    labels(39, {26});
    labels(40, {27});
    labels(49, {57, 71, 7});
    CheckBox2->SetCaption(msg(42));
    CheckBox3->SetCaption(msg(46));
    // These numbers are the "Original size" captions of all pages, and the next line lists the
    // "Compressed size" captions.
    labels(43, {3, 73, 67, 9, 77, 22, 83, 39, 45, 50, 58});
    labels(44, {24, 75, 69, 17, 79, 29, 85, 41, 47, 52, 60});
    // Group captions are padded with a space on each side, as in BuildControls.
    for (TGroupBox* g : {GroupBox5, GroupBox2, GroupBox3}) g->SetCaption(u" " + msg(45) + u" ");
    labels(123, {66});
    labels(47, {5, 81, 37, 43, 56});
    CheckBox1->SetCaption(msg(47) + u":");
    labels(48, {6, 20});
    GroupBox1->SetCaption(u" " + msg(50) + u" ");
    labels(51, {12, 64});
    labels(52, {13, 65});
    labels(53, {14});
    labels(54, {15});
    // The "of" between page number and page count takes no colon.
    labels(55, {16}, false);
    labels(56, {8});
    labels(57, {10});
    labels(58, {19, 82, 21, 87, 38, 44, 49, 62});
    CheckBox4->SetCaption(msg(59) + u":");
    labels(60, {34});
    CheckBox5->SetCaption(msg(61) + u":");
    CheckBox6->SetCaption(msg(61));
    labels(62, {35, 54, 63});
    labels(63, {31});
    labels(64, {32});
    labels(65, {33});
    labels(66, {55});
    // The palette dialog's cancel button gets the localized cancel text with an accelerator mark.
    FPaletteCancelCaption = u"&" + msg(4);
}

// ---- TIFF compression list ---------------------------------------------------------------------

bool TQXPreviewsDialog::HasTIFFLZW()
{
    // The compression lists include an LZW entry only when an LZW encoder hook is set.
    return TIFFLZWCompressHook != nullptr;
}

// With LZW the list reads 0-4, LZW 5, JPEG 6, PACKBITS 7, ZIP 8; without it, JPEG 5, PACKBITS 6,
// ZIP 7. So 7, 8 and 9 map to JPEG, PACKBITS and ZIP, and unknown values map to 0.
int TQXPreviewsDialog::TIFFCompressionToIndex(int compression)
{
    const bool lzw = HasTIFFLZW();
    if (compression >= 0 && compression <= 4) return compression;
    const int jpeg = lzw ? 6 : 5;
    switch (compression) {
    case 5: return lzw ? 5 : jpeg + 1;  // PACKBITS stands in for a missing LZW encoder
    case 7: return jpeg;
    case 8: return jpeg + 1;
    case 9: return jpeg + 2;
    default: return 0;
    }
}

// Inverse of the mapping above. Without LZW, index 6 returns 8, so a stored 5 shown as PACKBITS is
// read back as 8.
int TQXPreviewsDialog::IndexToTIFFCompression(int index)
{
    const bool lzw = HasTIFFLZW();
    if (index >= 0 && index <= 4) return index;
    if (lzw && index == 5) return 5;
    const int jpeg = lzw ? 6 : 5;
    if (index == jpeg) return 7;
    if (index == jpeg + 1) return 8;
    if (index == jpeg + 2) return 9;
    return 0;
}

// ---- Activation --------------------------------------------------------------------------------

TTabSheet* TQXPreviewsDialog::ActivePage() const
{
    return PageControl1->ActivePage();
}

void TQXPreviewsDialog::FormActivate(TObject*)
{
    // The dialog is activated again after every window it opened (colour and palette dialogs)
    // and after the person visited another window: building the pages and reloading the working
    // copies then would drop the choices not applied yet. The work runs once.
    if (FActivated) return;
    // Lets the handlers run from now on.
    FControlsReady = true;
    // Applies the caller's lock default; the Preview button is enabled only while the preview is
    // not locked.
    chkLockPreview->SetChecked(FLockPreviewDefault);
    Button3->SetEnabled(!chkLockPreview->Checked());

    // The control stays hidden while its tabs are rearranged and shown again once the lists are
    // filled.
    PageControl1->Hide();
    for (int i = 0; i < PageControl1->PageCount(); ++i) PageControl1->Pages(i)->SetTabVisible(false);
    // The registry entry of the current file type decides which visible page opens first.
    TQXFileFormatInfo* entry = FParams != nullptr ? FindFileFormatById(FParams->FileType) : nullptr;
    const std::pair<TTabSheet*, TQXOptionsPages> pages[] = {
        {FCompact ? TabSheetJPEG2 : TabSheetJPEG1, qxppJPEG}, {FCompact ? TabSheetTIFF2 : TabSheetTIFF1, qxppTIFF},
        {FCompact ? TabSheetGIF2 : TabSheetGIF1, qxppGIF},    {TabSheetBMP1, qxppBMP},
        {TabSheetPCX1, qxppPCX},                              {TabSheetPNG1, qxppPNG},
        {TabSheetTGA1, qxppTGA},                              {TabSheetJ20001, qxppJPEG2000}};
    TTabSheet* active = nullptr;
    for (const auto& [sheet, bit] : pages) {
        // A page is shown when all pages are asked for or its own bit is set.
        const bool visible = (FPages & qxdpAllPages) != 0 || (FPages & bit) != 0;
        sheet->SetTabVisible(visible);
        // The last visible page whose bit the format entry lists becomes active.
        if (entry != nullptr && (entry->OptionsPages & bit) != 0 && visible) active = sheet;
    }
    // Without such a page the first visible one opens; when none is visible, the active page is
    // set to null.
    if (active == nullptr)
        for (const auto& [sheet, bit] : pages)
            if (sheet->TabVisible()) {
                active = sheet;
                break;
            }
    PageControl1->SetActivePage(active);

    // The compact variant moves the BMP, PCX, PNG, TGA and JPEG 2000 size labels up to 61/77 and
    // hides their advanced controls.
    if (FCompact) {
        auto moveSizes = [this](std::initializer_list<int> captions, std::initializer_list<int> values) {
            for (int n : captions) LabelN(n)->SetTop(61);
            for (int n : values) LabelN(n)->SetTop(77);
        };
        moveSizes({39, 41, 45, 47}, {40, 42, 46, 48});
        // Scaled to the screen's DPI: 302 at 96 dpi, 453 at 144 dpi.
        chkLockPreview->SetTop(static_cast<int>(Screen()->PixelsPerInch() * 302 / 96));
        for (TControl* c : std::initializer_list<TControl*>{LabelN(54), Panel1, GroupBox3, LabelN(63), Panel5,
                                                            LabelN(64), LabelN(65), Edit13, Edit14, LabelN(71),
                                                            ComboBox15})
            c->Hide();
        moveSizes({50, 52, 58, 60, 67, 69}, {51, 53, 59, 61, 68, 70});
    }

    // Both TIFF compression lists get the same entries, in the order TIFFCompressionToIndex and
    // IndexToTIFFCompression assume.
    for (TComboBox* box : {ComboBox2, ComboBox16}) {
        box->Items().Clear();
        for (const char16_t* s : {u"UNCOMPRESSED", u"CCITT1D", u"G3FAX1D", u"G3FAX2D", u"G4FAX"}) box->Items().Add(s);
        if (HasTIFFLZW()) box->Items().Add(u"LZW");
        for (const char16_t* s : {u"JPEG", u"PACKBITS", u"ZIP"}) box->Items().Add(s);
    }
    for (TVantrelView* v : {Vantrel1, Vantrel2}) v->SetChessboardStyle(12, v->ChessboardBrushStyle());
    PageControl1->Show();

    // Working copies are loaded and shown before the source view is fitted.
    LoadValues();
    ShowValues();
    Vantrel1->Fit();
    Application()->ProcessMessages();
    // Runs the page-change step, which loads and shows again. Its UpdatePreview still returns at
    // once, because FActivated is not yet set.
    PageControl1Change(this);
    // Set before the first preview, because UpdatePreview does nothing while it is false.
    FActivated = true;
    UpdatePreview();
}

void TQXPreviewsDialog::PageControl1Changing(TObject*, bool&)
{
    // Handlers ignore control changes until PageControl1Change sets the flag again.
    FControlsReady = false;
}

// Reloads FWork from FParams, so changes on the previous page that were not applied are dropped.
// Apply starts disabled because the page now shows FParams.
void TQXPreviewsDialog::PageControl1Change(TObject*)
{
    FControlsReady = true;
    LoadValues();
    ShowValues();
    if (chkLockPreview->Checked()) UpdatePreview();
    Button4->SetEnabled(false);
}

// ---- Working copies ----------------------------------------------------------------------------

int TQXPreviewsDialog::TIFFColorChoice(bool compact) const
{
    // One sample: 1 bit gives B/W, 2..4 give 16, 5..8 give 256, 16 gives 65536 on the full page
    // only. Three 8-bit samples give 16M (entry 4 full, 3 compact); anything else gives -1.
    const int32_t b = FWork.TIFFBitsPerSample, s = FWork.TIFFSamplesPerPixel;
    if (s == 1) {
        if (b == 1) return 0;
        if (b >= 2 && b <= 4) return 1;
        if (b >= 5 && b <= 8) return 2;
        if (b == 16 && !compact) return 3;
        return -1;
    }
    if (s == 3 && b == 8) return compact ? 3 : 4;
    return -1;
}

void TQXPreviewsDialog::TIFFChoiceToBits(int choice, bool compact)
{
    // Full list: 1, 4, 8, 16 and 8 bits; the last entry has 3 samples, all others 1. CMYK on the
    // full page overrides this with four 8-bit samples.
    static const int32_t kFullBits[] = {1, 4, 8, 16, 8};
    static const int32_t kCompactBits[] = {1, 4, 8, 8};
    const int last = compact ? 3 : 4;
    choice = std::clamp(choice, 0, last);
    FWork.TIFFBitsPerSample = compact ? kCompactBits[choice] : kFullBits[choice];
    FWork.TIFFSamplesPerPixel = choice == last ? 3 : 1;
    if (!compact && FWork.TIFFPhotometric == kCMYK) {
        FWork.TIFFBitsPerSample = 8;
        FWork.TIFFSamplesPerPixel = 4;
    }
}

void TQXPreviewsDialog::LoadTIFFChoice()
{
    // On the compact page, fax compressions 1..4 force one 1-bit sample and JPEG forces three
    // 8-bit samples before the choice is derived.
    if (FCompact) {
        if (FWork.TIFFCompression >= 1 && FWork.TIFFCompression <= 4) {
            FWork.TIFFBitsPerSample = 1;
            FWork.TIFFSamplesPerPixel = 1;
        } else if (FWork.TIFFCompression == kTIFFJPEG) {
            FWork.TIFFBitsPerSample = 8;
            FWork.TIFFSamplesPerPixel = 3;
        }
    }
    int choice = TIFFColorChoice(FCompact);
    // A depth the list lacks falls back to the choice last stored for this variant.
    if (choice < 0) choice = FCompact ? FTIFFCompactChoice : FTIFFChoice;
    // The photometric decides what the colour list can show.
    const int full16M = FCompact ? 3 : kTIFF16M;
    switch (FWork.TIFFPhotometric) {
    case kCMYK:
    case kYCbCr:
    case kCIELab: choice = full16M; break;
    case kWhiteIsZero:
    // Grey photometrics allow only B/W (1 bit) or 256; index 2 is "256" in both the full and the
    // compact lists.
    case kBlackIsZero: choice = FWork.TIFFBitsPerSample == 1 ? kTIFFBW : kTIFF256; break;
    default:
        // Other photometrics (RGB, palette, mask) do not show B/W; it becomes 16M instead.
        if (choice == kTIFFBW) choice = full16M;
        break;
    }
    (FCompact ? FTIFFCompactChoice : FTIFFChoice) = choice;
    TIFFChoiceToBits(choice, FCompact);
}

void TQXPreviewsDialog::LoadValues()
{
    // Without parameters FWork keeps whatever it held.
    if (FParams == nullptr) return;
    const TQXIOParams& p = *FParams;
    FWork.JPEGQuality = p.JPEGQuality;
    FWork.JPEGColorSpace = p.JPEGColorSpace;
    FWork.JPEGDCTMethod = p.JPEGDCTMethod;
    FWork.JPEGOptimalHuffman = p.JPEGOptimalHuffman;
    FWork.JPEGSmooth = p.JPEGSmooth;
    FWork.JPEGProgressive = p.JPEGProgressive;
    FWork.J2000Rate = p.J2000Rate;
    FWork.J2000ColorSpace = p.J2000ColorSpace;

    FWork.TIFFLZWDecompress = p.TIFFLZWDecompress;
    FWork.TIFFLZWCompress = p.TIFFLZWCompress;
    FWork.TIFFCompression = p.TIFFCompression;
    FWork.TIFFImageIndex = p.TIFFImageIndex;
    FWork.TIFFPhotometric = p.TIFFPhotometric;
    FWork.TIFFXPos = p.TIFFXPos;
    FWork.TIFFYPos = p.TIFFYPos;
    FWork.TIFFDocumentName = p.TIFFDocumentName;
    FWork.TIFFImageDescription = p.TIFFImageDescription;
    FWork.TIFFPageName = p.TIFFPageName;
    FWork.TIFFPageNumber = p.TIFFPageNumber;
    FWork.TIFFPageCount = p.TIFFPageCount;
    // The image's depth seeds the TIFF bits and samples, which LoadTIFFChoice then adjusts to a
    // listed choice.
    FWork.TIFFSamplesPerPixel = p.SamplesPerPixel;
    FWork.TIFFBitsPerSample = p.BitsPerSample;
    LoadTIFFChoice();

    FWork.GIFLZWDecompress = p.GIFLZWDecompress;
    FWork.GIFLZWCompress = p.GIFLZWCompress;
    FWork.GIFImageIndex = p.GIFImageIndex;
    FWork.GIFXPos = p.GIFXPos;
    FWork.GIFYPos = p.GIFYPos;
    FWork.GIFDelayTime = p.GIFDelayTime;
    FWork.GIFTranspFlag = p.GIFTranspFlag;
    FWork.GIFTranspColor = p.GIFTranspColor;
    FWork.GIFInterlaced = p.GIFInterlaced;
    FWork.GIFBackground = p.GIFBackground;
    // The list holds 1 to 8 bits; any other depth keeps the previous choice (not an index
    // outside the list).
    if (p.BitsPerSample >= 1 && p.BitsPerSample <= 8) FWork.GIFBitsPerSample = p.BitsPerSample;

    FWork.BMPCompression = p.BMPCompression;
    // A depth that neither list holds (BMPChoice -1) leaves the previous BMP or PCX choice.
    if (int c = BMPChoice(p.BitsPerSample, p.SamplesPerPixel, false); c >= 0) FWork.BMPColors = c;
    FWork.PCXCompression = p.PCXCompression;
    if (int c = BMPChoice(p.BitsPerSample, p.SamplesPerPixel, true); c >= 0) FWork.PCXColors = c;
    // Shared by PNG and TGA: 1 sample at 1 bit gives B/W, 1 sample otherwise gives 256, more
    // samples give 16M.
    const int three = p.SamplesPerPixel == 1 ? (p.BitsPerSample == 1 ? 0 : 1) : 2;
    FWork.PNGColors = three;
    FWork.PNGInterlaced = p.PNGInterlaced;
    FWork.PNGBackground = p.PNGBackground;
    FWork.PNGFilter = p.PNGFilter;
    FWork.PNGCompression = p.PNGCompression;
    FWork.TGAColors = three;
    FWork.TGABackground = p.TGABackground;
    FWork.TGACompressed = p.TGACompressed;
    FWork.TGAJobName = p.TGAJobName;
    FWork.TGAImageID = p.TGAImageID;
}

int64_t TQXPreviewsDialog::OriginalSize() const
{
    // Without a bitmap in the source view the original size reads 0.
    TQXBitmap* source = Vantrel1 != nullptr ? Vantrel1->GetCurrentQXBitmap() : nullptr;
    if (source == nullptr) return 0;
    // 64 bits: a large image's row length times its height passes 2^31.
    return static_cast<int64_t>(source->GetRowLen()) * static_cast<int64_t>(source->GetHeight());
}

void TQXPreviewsDialog::ShowValues()
{
    // Cleared so that setting texts, positions and indices here does not trigger handlers that
    // would rewrite FWork; set again at the end.
    FControlsReady = false;
    const WideString original = SizeText(OriginalSize());
    TTabSheet* page = ActivePage();
    auto rgbColor = [](const TQXRGB& c) { return RGBToTColor(c); };
    // All four colour panels are set whatever page is active; the other controls only for the
    // active page.
    Panel3->SetColor(rgbColor(FWork.GIFTranspColor));
    Panel4->SetColor(rgbColor(FWork.GIFBackground));
    Panel1->SetColor(rgbColor(FWork.PNGBackground));
    Panel5->SetColor(rgbColor(FWork.TGABackground));
    if (page == TabSheetJPEG1) {
        Edit22->SetText(IntText(FWork.JPEGQuality));
        TrackBar13->SetPosition(FWork.JPEGQuality);
        ComboBox1->SetItemIndex(FWork.JPEGDCTMethod);
        UpDown11->SetPosition(FWork.JPEGSmooth);
        Edit23->SetText(IntText(FWork.JPEGSmooth));
        // Colour spaces above 4 show as the first entry (RGB).
        ComboBox13->SetItemIndex(FWork.JPEGColorSpace <= 4 ? FWork.JPEGColorSpace : 0);
        CheckBox2->SetChecked(FWork.JPEGOptimalHuffman);
        CheckBox3->SetChecked(FWork.JPEGProgressive);
        LabelN(4)->SetCaption(original);
    } else if (page == TabSheetJPEG2) {
        Edit16->SetText(IntText(FWork.JPEGQuality));
        TrackBar2->SetPosition(FWork.JPEGQuality);
        LabelN(74)->SetCaption(original);
    } else if (page == TabSheetTIFF1) {
        ComboBox2->SetItemIndex(TIFFCompressionToIndex(FWork.TIFFCompression));
        Edit1->SetText(IntText(FWork.TIFFImageIndex));
        // A photometric beyond CIELab shows no selection.
        ComboBox3->SetItemIndex(FWork.TIFFPhotometric <= kCIELab ? FWork.TIFFPhotometric : -1);
        ComboBox4->SetItemIndex(FTIFFChoice);
        Edit2->SetText(IntText(FWork.TIFFXPos));
        Edit3->SetText(IntText(FWork.TIFFYPos));
        Edit4->SetText(AnsiToWide(FWork.TIFFDocumentName));
        Edit5->SetText(AnsiToWide(FWork.TIFFImageDescription));
        Edit6->SetText(AnsiToWide(FWork.TIFFPageName));
        Edit7->SetText(IntText(FWork.TIFFPageNumber));
        Edit8->SetText(IntText(FWork.TIFFPageCount));
        LabelN(11)->SetCaption(original);
    } else if (page == TabSheetTIFF2) {
        ComboBox16->SetItemIndex(TIFFCompressionToIndex(FWork.TIFFCompression));
        ComboBox17->SetItemIndex(FTIFFCompactChoice);
        LabelN(78)->SetCaption(original);
    } else if (page == TabSheetGIF1) {
        Edit9->SetText(IntText(FWork.GIFImageIndex));
        // GIFBitsPerSample 8 selects index 7 ("256").
        ComboBox5->SetItemIndex(FWork.GIFBitsPerSample - 1);
        CheckBox4->SetChecked(FWork.GIFTranspFlag);
        LabelN(34)->SetEnabled(FWork.GIFTranspFlag);
        Panel3->SetEnabled(FWork.GIFTranspFlag);
        CheckBox5->SetChecked(FWork.GIFInterlaced);
        Edit12->SetText(IntText(FWork.GIFDelayTime));
        Edit10->SetText(IntText(FWork.GIFXPos));
        Edit11->SetText(IntText(FWork.GIFYPos));
        LabelN(28)->SetCaption(original);
    } else if (page == TabSheetGIF2) {
        ComboBox18->SetItemIndex(FWork.GIFBitsPerSample - 1);
        LabelN(84)->SetCaption(original);
    } else if (page == TabSheetBMP1) {
        // Any nonzero BMP compression shows as RLE.
        ComboBox6->SetItemIndex(FWork.BMPCompression != 0 ? 1 : 0);
        ComboBox7->SetItemIndex(FWork.BMPColors);
        LabelN(40)->SetCaption(original);
    } else if (page == TabSheetPCX1) {
        ComboBox8->SetItemIndex(FWork.PCXCompression ? 1 : 0);
        ComboBox9->SetItemIndex(FWork.PCXColors);
        LabelN(46)->SetCaption(original);
    } else if (page == TabSheetPNG1) {
        ComboBox10->SetItemIndex(FWork.PNGColors);
        CheckBox6->SetChecked(FWork.PNGInterlaced);
        ComboBox11->SetItemIndex(FWork.PNGFilter <= 2 ? FWork.PNGFilter : 0);
        // Levels outside 0..9 show clamped, for example 12 as "Max".
        ComboBox12->SetItemIndex(std::clamp(FWork.PNGCompression, 0, 9));
        LabelN(51)->SetCaption(original);
    } else if (page == TabSheetTGA1) {
        ComboBox14->SetItemIndex(FWork.TGAColors);
        CheckBox1->SetChecked(FWork.TGACompressed);
        Edit13->SetText(AnsiToWide(FWork.TGAJobName));
        Edit14->SetText(AnsiToWide(FWork.TGAImageID));
        LabelN(59)->SetCaption(original);
    } else if (page == TabSheetJ20001) {
        // The rate is shown in thousandths, rounded: 0.25 shows as 250.
        const int rate = static_cast<int>(std::nearbyint(FWork.J2000Rate * 1000));
        Edit15->SetText(IntText(rate));
        TrackBar1->SetPosition(rate);
        // Colour spaces above 2 show as RGB.
        ComboBox15->SetItemIndex(FWork.J2000ColorSpace <= 2 ? FWork.J2000ColorSpace : 1);
        LabelN(68)->SetCaption(original);
    }
    FControlsReady = true;
}

// ---- Change handlers ---------------------------------------------------------------------------

void TQXPreviewsDialog::PreviewChanged()
{
    // While the preview is not locked, changes wait for the Preview button.
    if (!chkLockPreview->Checked()) return;
    UpdatePreview();
    Vantrel2->Invalidate();
}

void TQXPreviewsDialog::Edit22Change(TObject*)
{
    if (!FControlsReady) return;
    // Unparsable text counts as quality 50; smoothing is compared too, because Edit23 shares this
    // handler.
    const int quality = ReadInt(Edit22, 50);
    const int smooth = ReadInt(Edit23, 0);
    if (quality != FWork.JPEGQuality || smooth != FWork.JPEGSmooth) {
        TrackBar13->SetPosition(quality);
        // TrackBar13Change rereads every JPEG control and updates FWork and the preview.
        TrackBar13Change(TrackBar13);
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::TrackBar13Change(TObject*)
{
    if (!FControlsReady) return;
    const int position = TrackBar13->Position();
    // An unselected list (index -1) counts as 0.
    const auto colorSpace = static_cast<uint8_t>(std::max(0, ComboBox13->ItemIndex()));
    const auto dct = static_cast<uint8_t>(std::max(0, ComboBox1->ItemIndex()));
    const bool huffman = CheckBox2->Checked();
    const int smooth = ReadInt(Edit23, 0);
    const bool progressive = CheckBox3->Checked();
    // Nothing changed: no preview and Apply stays as it is.
    if (position == FWork.JPEGQuality && colorSpace == FWork.JPEGColorSpace && dct == FWork.JPEGDCTMethod &&
        huffman == FWork.JPEGOptimalHuffman && smooth == FWork.JPEGSmooth && progressive == FWork.JPEGProgressive)
        return;
    FWork.JPEGQuality = position;
    FWork.JPEGColorSpace = colorSpace;
    FWork.JPEGDCTMethod = dct;
    FWork.JPEGOptimalHuffman = huffman;
    FWork.JPEGSmooth = smooth;
    FWork.JPEGProgressive = progressive;
    // Guard cleared so that rewriting Edit22 does not re-enter Edit22Change.
    FControlsReady = false;
    Edit22->SetText(IntText(position));
    FControlsReady = true;
    PreviewChanged();
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::Edit16Change(TObject*)
{
    if (!FControlsReady) return;
    // Unparsable text counts as 50; when the value differs, the track bar moves and
    // TrackBar2Change stores it.
    const int quality = ReadInt(Edit16, 50);
    if (quality != FWork.JPEGQuality) {
        TrackBar2->SetPosition(quality);
        TrackBar2Change(TrackBar2);
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::TrackBar2Change(TObject*)
{
    if (!FControlsReady) return;
    const int position = TrackBar2->Position();
    if (position == FWork.JPEGQuality) return;
    FWork.JPEGQuality = position;
    // Guard cleared so that rewriting Edit16 does not re-enter Edit16Change.
    FControlsReady = false;
    Edit16->SetText(IntText(position));
    FControlsReady = true;
    PreviewChanged();
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::Edit15Change(TObject*)
{
    if (!FControlsReady) return;
    // The edit holds thousandths: "250" gives 0.25, and text that does not parse gives 1.0.
    const double rate = ReadInt(Edit15, 1000) / 1000.0;
    if (rate != FWork.J2000Rate) {
        TrackBar1->SetPosition(static_cast<int>(std::trunc(rate * 1000)));
        TrackBar1Change(TrackBar1);
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::TrackBar1Change(TObject*)
{
    if (!FControlsReady) return;
    const int position = TrackBar1->Position();
    const auto colorSpace = static_cast<uint8_t>(std::max(0, ComboBox15->ItemIndex()));
    // Compared in thousandths, so rounding of the stored double does not count as a change.
    if (position == static_cast<int>(std::nearbyint(FWork.J2000Rate * 1000)) && colorSpace == FWork.J2000ColorSpace)
        return;
    FWork.J2000Rate = position / 1000.0;
    FWork.J2000ColorSpace = colorSpace;
    FControlsReady = false;
    // Writes back the rounded thousandths with the guard off, so Edit15Change does not run again.
    Edit15->SetText(IntText(static_cast<int64_t>(std::nearbyint(FWork.J2000Rate * 1000))));
    FControlsReady = true;
    PreviewChanged();
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox2Click(TObject*)
{
    if (!FControlsReady) return;
    int photometric = ComboBox3->ItemIndex();
    int choice = ComboBox4->ItemIndex();
    // A new photometric adjusts the colour choice. For example, CMYK picks 16M and RGBPALETTE
    // picks 256.
    if (photometric != FWork.TIFFPhotometric && photometric >= 0) {
        switch (photometric) {
        case kWhiteIsZero:
        case kBlackIsZero:
            if (choice != kTIFFBW) choice = kTIFF256;
            break;
        case kRGB:
        case kCMYK:
        case kYCbCr:
        case kCIELab: choice = kTIFF16M; break;
        case kRGBPalette: choice = kTIFF256; break;
        case kTranspMask:  // the mask keeps the colours
        default: break;
        }
        ComboBox4->SetItemIndex(choice);
    } else if (choice != FTIFFChoice && choice >= 0) {
        if (choice == kTIFFBW && photometric > kBlackIsZero) photometric = kBlackIsZero;
        else if (choice == kTIFF16) photometric = kRGBPalette;
        else if (choice == kTIFF256 && (photometric == kRGB || photometric > kRGBPalette)) photometric = kRGBPalette;
        ComboBox3->SetItemIndex(photometric);
    }
    const auto compression = static_cast<uint8_t>(IndexToTIFFCompression(ComboBox2->ItemIndex()));
    const int32_t oldBits = FWork.TIFFBitsPerSample, oldSamples = FWork.TIFFSamplesPerPixel;
    const uint8_t oldPhotometric = FWork.TIFFPhotometric;
    // An unselected photometric (-1) is stored as 0. It is stored before TIFFChoiceToBits, so a
    // CMYK photometric yields four 8-bit samples.
    FWork.TIFFPhotometric = static_cast<uint8_t>(std::max(0, photometric));
    TIFFChoiceToBits(choice, false);
    FTIFFChoice = std::max(0, choice);
    // Only compression, photometric and depth affect the preview; index, positions and texts are
    // stored below without redrawing.
    const bool changed = compression != FWork.TIFFCompression || FWork.TIFFPhotometric != oldPhotometric ||
                         FWork.TIFFBitsPerSample != oldBits || FWork.TIFFSamplesPerPixel != oldSamples;
    FWork.TIFFCompression = compression;
    FWork.TIFFImageIndex = ReadInt(Edit1, 0);
    FWork.TIFFXPos = ReadInt(Edit2, 0);
    FWork.TIFFYPos = ReadInt(Edit3, 0);
    FWork.TIFFDocumentName = WideToAnsi(Edit4->Text());
    FWork.TIFFImageDescription = WideToAnsi(Edit5->Text());
    FWork.TIFFPageName = WideToAnsi(Edit6->Text());
    FWork.TIFFPageNumber = ReadInt(Edit7, 0);
    FWork.TIFFPageCount = ReadInt(Edit8, 0);
    if (changed) PreviewChanged();
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox16Change(TObject*)
{
    if (!FControlsReady) return;
    const int compression = IndexToTIFFCompression(ComboBox16->ItemIndex());
    int choice = ComboBox17->ItemIndex();
    const int32_t oldBits = FWork.TIFFBitsPerSample, oldSamples = FWork.TIFFSamplesPerPixel;
    const uint8_t oldCompression = FWork.TIFFCompression;
    int finalCompression = compression;
    // Switching to a fax compression forces B/W with BLACKISZERO, and switching to JPEG forces 16M
    // with YCBCR.
    if (compression != FWork.TIFFCompression) {
        if (compression >= 1 && compression <= 4) {
            choice = 0;
            FWork.TIFFPhotometric = kBlackIsZero;
        } else if (compression == kTIFFJPEG) {
            choice = 3;
            FWork.TIFFPhotometric = kYCbCr;
        }
        ComboBox17->SetItemIndex(choice);
    }
    TIFFChoiceToBits(choice, true);
    FTIFFCompactChoice = std::max(0, choice);
    // A colour choice that the compression cannot take resets the compression to uncompressed. For
    // example, choosing 256 under G4FAX gives 8 bits, so compression becomes 0. JPEG is dropped
    // only when the bits differ from 8 and the samples from 3.
    if ((finalCompression <= 4 && FWork.TIFFBitsPerSample > 1) ||
        (finalCompression == kTIFFJPEG && FWork.TIFFBitsPerSample != 8 && FWork.TIFFSamplesPerPixel != 3)) {
        finalCompression = 0;
        ComboBox16->SetItemIndex(0);
    }
    FWork.TIFFCompression = static_cast<uint8_t>(finalCompression);
    if (FWork.TIFFCompression != oldCompression || FWork.TIFFBitsPerSample != oldBits ||
        FWork.TIFFSamplesPerPixel != oldSamples)
        PreviewChanged();
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox5Click(TObject*)
{
    if (!FControlsReady) return;
    // Index -1 gives 0 bits, which is ignored rather than stored.
    const int bits = ComboBox5->ItemIndex() + 1;
    const bool interlaced = CheckBox5->Checked();
    // Only depth and interlace redraw the preview; the index, positions, delay and transparency
    // flag are stored silently.
    const bool changed = (bits >= 1 && bits != FWork.GIFBitsPerSample) || interlaced != FWork.GIFInterlaced;
    if (bits >= 1) FWork.GIFBitsPerSample = bits;
    FWork.GIFInterlaced = interlaced;
    FWork.GIFImageIndex = ReadInt(Edit9, 0);
    FWork.GIFXPos = ReadInt(Edit10, 0);
    FWork.GIFYPos = ReadInt(Edit11, 0);
    FWork.GIFDelayTime = ReadInt(Edit12, 0);
    FWork.GIFTranspFlag = CheckBox4->Checked();
    // The transparent-colour label and panel are enabled only while transparency is checked.
    LabelN(34)->SetEnabled(FWork.GIFTranspFlag);
    Panel3->SetEnabled(FWork.GIFTranspFlag);
    if (changed) PreviewChanged();
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox18Change(TObject*)
{
    if (!FControlsReady) return;
    const int bits = ComboBox18->ItemIndex() + 1;
    if (bits >= 1 && bits != FWork.GIFBitsPerSample) {
        FWork.GIFBitsPerSample = bits;
        PreviewChanged();
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox6Change(TObject*)
{
    if (!FControlsReady) return;
    // Stored as 0 or 1, matching the two-entry list.
    const uint8_t compression = ComboBox6->ItemIndex() != 0 ? 1 : 0;
    const int colors = std::max(0, ComboBox7->ItemIndex());
    if (compression != FWork.BMPCompression || colors != FWork.BMPColors) {
        FWork.BMPCompression = compression;
        FWork.BMPColors = colors;
        PreviewChanged();
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox8Change(TObject*)
{
    if (!FControlsReady) return;
    const bool compression = ComboBox8->ItemIndex() != 0;
    const int colors = std::max(0, ComboBox9->ItemIndex());
    if (compression != FWork.PCXCompression || colors != FWork.PCXColors) {
        FWork.PCXCompression = compression;
        FWork.PCXColors = colors;
        PreviewChanged();
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox10Change(TObject*)
{
    if (!FControlsReady) return;
    // Colour, interlace, filter and level are compared together; unselected lists count as 0.
    const int colors = std::max(0, ComboBox10->ItemIndex());
    const bool interlaced = CheckBox6->Checked();
    const auto filter = static_cast<uint8_t>(std::max(0, ComboBox11->ItemIndex()));
    const int level = std::max(0, ComboBox12->ItemIndex());
    if (colors != FWork.PNGColors || interlaced != FWork.PNGInterlaced || filter != FWork.PNGFilter ||
        level != FWork.PNGCompression) {
        FWork.PNGColors = colors;
        FWork.PNGInterlaced = interlaced;
        FWork.PNGFilter = filter;
        FWork.PNGCompression = level;
        PreviewChanged();
    }
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::ComboBox14Click(TObject*)
{
    if (!FControlsReady) return;
    const int colors = std::max(0, ComboBox14->ItemIndex());
    const bool compressed = CheckBox1->Checked();
    // Only colours and compression affect the preview; the two texts are stored regardless.
    const bool changed = colors != FWork.TGAColors || compressed != FWork.TGACompressed;
    FWork.TGAColors = colors;
    FWork.TGACompressed = compressed;
    FWork.TGAJobName = WideToAnsi(Edit13->Text());
    FWork.TGAImageID = WideToAnsi(Edit14->Text());
    if (changed) PreviewChanged();
    Button4->SetEnabled(true);
}

// ---- Colours -----------------------------------------------------------------------------------

bool TQXPreviewsDialog::PickFromPalette(int32_t entries, TColor& colour)
{
    // The palette comes from the result view, so it reflects the last preview.
    std::vector<TQXRGB>& palette = Vantrel2->GetIO()->Params().Palette;
    // Only the entries the palette holds: a depth larger than the palette must not show (or
    // hand back) colours from past its end.
    const int32_t count = std::min<int64_t>(std::max(0, entries), static_cast<int64_t>(palette.size()));
    if (count <= 0) return false;
    TVantrelPaletteDialog dialog(this);
    dialog.SetPalette(palette.data(), count);
    dialog.CancelButton()->SetCaption(FPaletteCancelCaption);
    // A cancelled dialog returns false and leaves colour unchanged.
    if (!dialog.Execute()) return false;
    colour = dialog.ChosenColor();
    return true;
}

void TQXPreviewsDialog::PickGIFColour(TColorPanel* panel, TQXRGB& target)
{
    // Without a palette a preview is made first to build one. The palette stays empty before
    // activation, and the picker then returns without a choice.
    if (Vantrel2->GetIO()->Params().Palette.empty()) UpdatePreview();
    const int32_t bits = std::clamp(FWork.GIFBitsPerSample, 1, 8);
    TColor colour = 0;
    // Bits 1..8 give 2..256 entries; for example, 5 bits give 32.
    if (!PickFromPalette(int32_t{1} << bits, colour)) return;
    panel->SetColor(colour);
    // The target is read back from the panel, so it holds the colour the panel actually shows.
    target = TColorToRGB(panel->Color());
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::PickBackground(TColorPanel* panel, TQXRGB& target)
{
    TQXIOParams& rp = Vantrel2->GetIO()->Params();
    TColor colour = panel->Color();
    // With a palette, the choice is limited to the result's colour count, capped at 65536; without
    // one, the system colour dialog opens at the panel's colour.
    if (!rp.Palette.empty()) {
        const int64_t n = ColorCountFromBits(rp.BitsPerSample, rp.SamplesPerPixel);
        if (!PickFromPalette(static_cast<int32_t>(std::min<int64_t>(n, 1 << 16)), colour)) return;
    } else {
        ColorDialog1->SetColor(colour);
        if (!ColorDialog1->Execute()) return;
        colour = ColorDialog1->Color();
    }
    panel->SetColor(colour);
    target = TColorToRGB(panel->Color());
    Button4->SetEnabled(true);
}

void TQXPreviewsDialog::Panel3Click(TObject*)
{
    PickGIFColour(Panel3, FWork.GIFTranspColor);
}

void TQXPreviewsDialog::Panel4Click(TObject*)
{
    PickGIFColour(Panel4, FWork.GIFBackground);
}

void TQXPreviewsDialog::Panel1Click(TObject*)
{
    PickBackground(Panel1, FWork.PNGBackground);
}

void TQXPreviewsDialog::Panel5Click(TObject*)
{
    PickBackground(Panel5, FWork.TGABackground);
}

// ---- Buttons and views -------------------------------------------------------------------------

void TQXPreviewsDialog::SpeedButton1Click(TObject*)
{
    // Locking makes a preview at once; the Preview button is usable only while unlocked.
    if (chkLockPreview->Checked()) UpdatePreview();
    Button3->SetEnabled(!chkLockPreview->Checked());
}

void TQXPreviewsDialog::Button3Click(TObject*)
{
    UpdatePreview();
}

void TQXPreviewsDialog::Vantrel1ViewChange(TObject*, int)
{
    FollowSourceView();
}

void TQXPreviewsDialog::FollowSourceView()
{
    // Painting is held while zoom and position change, so the result view repaints once.
    Vantrel2->LockPaint();
    Vantrel2->SetZoom(Vantrel1->Zoom());
    Vantrel2->SetViewXY(Vantrel1->ViewX(), Vantrel1->ViewY());
    Vantrel2->UnlockPaint();
}

void TQXPreviewsDialog::Vantrel1Progress(TObject*, int32_t per)
{
    // Maps each phase onto the bar. With two phases, saving reports 0..50, and loading, with
    // offset 50, reports 50..100. A phase count of 0 counts as 1.
    ProgressBar1->SetPosition(per / std::max(1, FProgressPhases) + FProgressOffset);
}

void TQXPreviewsDialog::WriteValues(TQXIOParams& p)
{
    // Writes only the active page's options and its FileType; the other formats' fields in p stay
    // as they were.
    TTabSheet* page = ActivePage();
    int32_t bits = 0, samples = 0;
    if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
        p.JPEGQuality = FWork.JPEGQuality;
        p.JPEGColorSpace = FWork.JPEGColorSpace;
        p.JPEGDCTMethod = FWork.JPEGDCTMethod;
        p.JPEGOptimalHuffman = FWork.JPEGOptimalHuffman;
        p.JPEGSmooth = FWork.JPEGSmooth;
        p.JPEGProgressive = FWork.JPEGProgressive;
        p.FileType = qxftJPEG;
    } else if (page == TabSheetTIFF1 || page == TabSheetTIFF2) {
        p.TIFFCompression = FWork.TIFFCompression;
        p.SetImageIndex(FWork.TIFFImageIndex);
        p.TIFFPhotometric = FWork.TIFFPhotometric;
        p.TIFFXPos = FWork.TIFFXPos;
        p.TIFFYPos = FWork.TIFFYPos;
        p.TIFFDocumentName = FWork.TIFFDocumentName;
        p.TIFFImageDescription = FWork.TIFFImageDescription;
        p.TIFFPageName = FWork.TIFFPageName;
        p.TIFFPageNumber = FWork.TIFFPageNumber;
        p.TIFFPageCount = FWork.TIFFPageCount;
        p.SamplesPerPixel = FWork.TIFFSamplesPerPixel;
        p.BitsPerSample = FWork.TIFFBitsPerSample;
        p.FileType = qxftTIFF;
    } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
        p.SetImageIndex(FWork.GIFImageIndex);
        p.GIFXPos = FWork.GIFXPos;
        p.GIFYPos = FWork.GIFYPos;
        p.GIFDelayTime = FWork.GIFDelayTime;
        p.GIFTranspFlag = FWork.GIFTranspFlag;
        p.GIFTranspColor = FWork.GIFTranspColor;
        p.GIFInterlaced = FWork.GIFInterlaced;
        p.GIFBackground = FWork.GIFBackground;
        p.BitsPerSample = FWork.GIFBitsPerSample;
        p.FileType = qxftGIF;
    } else if (page == TabSheetBMP1) {
        p.BMPCompression = FWork.BMPCompression;
        ChoiceBits(FWork.BMPColors, false, bits, samples);
        p.BitsPerSample = bits;
        p.SamplesPerPixel = samples;
        p.FileType = qxftBMP;
    } else if (page == TabSheetPCX1) {
        p.PCXCompression = FWork.PCXCompression;
        ChoiceBits(FWork.PCXColors, false, bits, samples);
        p.BitsPerSample = bits;
        p.SamplesPerPixel = samples;
        p.FileType = qxftPCX;
    } else if (page == TabSheetPNG1) {
        ChoiceBits(FWork.PNGColors, true, bits, samples);
        p.BitsPerSample = bits;
        p.SamplesPerPixel = samples;
        p.PNGBackground = FWork.PNGBackground;
        p.PNGInterlaced = FWork.PNGInterlaced;
        p.PNGFilter = FWork.PNGFilter;
        p.PNGCompression = FWork.PNGCompression;
        p.FileType = qxftPNG;
    } else if (page == TabSheetTGA1) {
        ChoiceBits(FWork.TGAColors, true, bits, samples);
        p.BitsPerSample = bits;
        p.SamplesPerPixel = samples;
        p.TGABackground = FWork.TGABackground;
        p.TGACompressed = FWork.TGACompressed;
        p.TGAJobName = FWork.TGAJobName;
        p.TGAImageID = FWork.TGAImageID;
        p.FileType = qxftTGA;
    } else if (page == TabSheetJ20001) {
        // GrayScale (0) writes one sample, the other colour spaces three; JPEG 2000 is always
        // written as 8 bits and J2K.
        p.SamplesPerPixel = FWork.J2000ColorSpace == 0 ? 1 : 3;
        p.BitsPerSample = 8;
        p.J2000ColorSpace = FWork.J2000ColorSpace;
        p.J2000Rate = FWork.J2000Rate;
        p.FileType = qxftJ2K;
    }
}

void TQXPreviewsDialog::Button1Click(TObject*)
{
    // OK writes the working copies into FParams; without parameters nothing is written.
    if (FParams != nullptr) WriteValues(*FParams);
}

void TQXPreviewsDialog::Button4Click(TObject*)
{
    // Apply writes the same values and stays disabled until the next change.
    if (FParams != nullptr) WriteValues(*FParams);
    Button4->SetEnabled(false);
}

// ---- The preview -------------------------------------------------------------------------------

void TQXPreviewsDialog::UpdatePreview()
{
    // Nothing happens before the first activation or without parameters.
    if (!FActivated || FParams == nullptr) return;
    TScreenCursorScope hourglass;
    // JPEG and JPEG 2000 are encoded into memory and decoded back; the other formats go to the
    // counting stream, which is only read for its size.
    TMemoryStream memory;
    TNulStream counter;
    TVantrelIO* source = Vantrel1->GetIO();
    TVantrelIO* result = Vantrel2->GetIO();
    // The black-and-white threshold setting is passed to the source before any save.
    source->SetBWByThreshold(FBWByThreshold);
    FProgressOffset = 0;
    // The working values are written into the source view's own parameters, so they persist there
    // from one preview to the next.
    TQXIOParams& sp = source->Params();
    TTabSheet* page = ActivePage();

    auto showSize = [this](std::initializer_list<int> labels, int64_t size) {
        for (int n : labels) LabelN(n)->SetCaption(SizeText(size));
    };
    // The result view becomes a copy of the source; a copy that fails leaves the old result
    // and says so, and the options can still be entered.
    auto copySource = [&] {
        try {
            Vantrel2->Assign(Vantrel1);
        } catch (const std::exception&) {
            SetCaption(u"Result can not be shown but parameters may be entered");
        }
        // The result parameters are copied from the source even when the bitmap copy threw.
        result->Params().Assign(sp);
    };
    // Drops the result's palette, then builds one for 2..256 colours by converting the result
    // bitmap. For example, a 5-bit GIF gets 32 entries; 16M or 65536 colours leave no palette.
    auto paletteStep = [&] {
        TQXIOParams& rp = result->Params();
        const int64_t n = ColorCountFromBits(rp.BitsPerSample, rp.SamplesPerPixel);
        rp.FreePalette();
        if (n > 256 || n < 2) return;
        rp.Palette.assign(static_cast<size_t>(n), TQXRGB{});
        Vantrel2->GetProc()->ConvertToPalette(static_cast<int32_t>(n), std::span<TQXRGB>(rp.Palette), FBWByThreshold);
    };
    // BMP and PCX reduce the result's colours without keeping a palette; counts above 256 leave it
    // unchanged.
    auto reductionStep = [&] {
        const int64_t n = ColorCountFromBits(result->Params().BitsPerSample, result->Params().SamplesPerPixel);
        if (n <= 256) Vantrel2->GetProc()->ConvertTo(static_cast<int32_t>(n), FBWByThreshold);
    };

    if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
        FProgressPhases = 2;
        sp.JPEGQuality = FWork.JPEGQuality;
        sp.JPEGColorSpace = FWork.JPEGColorSpace;
        sp.JPEGDCTMethod = FWork.JPEGDCTMethod;
        sp.JPEGOptimalHuffman = FWork.JPEGOptimalHuffman;
        sp.JPEGSmooth = FWork.JPEGSmooth;
        sp.JPEGProgressive = FWork.JPEGProgressive;
        // Encode, show the size, rewind, then decode into the result, whose progress fills the
        // bar's second half.
        source->SaveToStreamJPEG(memory);
        showSize({25, 76}, memory.Size());
        memory.SetPosition(0);
        FProgressOffset = 50;
        result->LoadFromStreamJPEG(memory);
    } else if (page == TabSheetJ20001) {
        FProgressPhases = 2;
        sp.J2000Rate = FWork.J2000Rate;
        sp.J2000ColorSpace = FWork.J2000ColorSpace;
        // The source is saved as three 8-bit samples whatever colour space is chosen.
        sp.BitsPerSample = 8;
        sp.SamplesPerPixel = 3;
        source->SaveToStreamJ2K(memory);
        showSize({70}, memory.Size());
        memory.SetPosition(0);
        FProgressOffset = 50;
        result->LoadFromStreamJ2K(memory);
    } else if (page == TabSheetTIFF1 || page == TabSheetTIFF2) {
        // TIFF is encoded only to measure it; the result is the source copy, converted as the
        // options would store it.
        FProgressPhases = 1;
        sp.TIFFLZWDecompress = FWork.TIFFLZWDecompress;
        sp.TIFFLZWCompress = FWork.TIFFLZWCompress;
        sp.TIFFCompression = FWork.TIFFCompression;
        sp.TIFFPhotometric = FWork.TIFFPhotometric;
        sp.SamplesPerPixel = FWork.TIFFSamplesPerPixel;
        sp.BitsPerSample = FWork.TIFFBitsPerSample;
        source->SaveToStreamTIFF(counter);
        showSize({18, 80}, counter.Size());
        copySource();
        TQXIOParams& rp = result->Params();
        // 8-bit grey becomes a grey image without a palette. Photometrics before CMYK go through
        // the palette step, and CMYK, YCbCr and CIELab are shown unconverted.
        if ((rp.TIFFPhotometric == kWhiteIsZero || rp.TIFFPhotometric == kBlackIsZero) && rp.BitsPerSample == 8 &&
            rp.SamplesPerPixel == 1) {
            Vantrel2->GetProc()->ConvertToGray();
            rp.FreePalette();
        } else if (rp.TIFFPhotometric < kCMYK) {
            paletteStep();
        }
    } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
        FProgressPhases = 1;
        sp.GIFLZWDecompress = FWork.GIFLZWDecompress;
        sp.GIFLZWCompress = FWork.GIFLZWCompress;
        sp.BitsPerSample = FWork.GIFBitsPerSample;
        sp.SamplesPerPixel = 1;
        sp.GIFInterlaced = FWork.GIFInterlaced;
        source->SaveToStreamGIF(counter);
        showSize({30, 86}, counter.Size());
        copySource();
        paletteStep();
    } else if (page == TabSheetBMP1 || page == TabSheetPCX1) {
        FProgressPhases = 1;
        const bool pcx = page == TabSheetPCX1;
        int32_t bits = 0, samples = 0;
        ChoiceBits(pcx ? FWork.PCXColors : FWork.BMPColors, false, bits, samples);
        sp.BitsPerSample = bits;
        sp.SamplesPerPixel = samples;
        if (pcx) {
            sp.PCXCompression = FWork.PCXCompression;
            source->SaveToStreamPCX(counter);
            showSize({48}, counter.Size());
        } else {
            sp.BMPCompression = FWork.BMPCompression;
            source->SaveToStreamBMP(counter);
            showSize({42}, counter.Size());
        }
        copySource();
        reductionStep();
    } else if (page == TabSheetPNG1 || page == TabSheetTGA1) {
        FProgressPhases = 1;
        const bool tga = page == TabSheetTGA1;
        int32_t bits = 0, samples = 0;
        ChoiceBits(tga ? FWork.TGAColors : FWork.PNGColors, true, bits, samples);
        sp.BitsPerSample = bits;
        sp.SamplesPerPixel = samples;
        if (tga) {
            sp.TGACompressed = FWork.TGACompressed;
            source->SaveToStreamTGA(counter);
            showSize({61}, counter.Size());
        } else {
            sp.PNGInterlaced = FWork.PNGInterlaced;
            sp.PNGFilter = FWork.PNGFilter;
            sp.PNGCompression = FWork.PNGCompression;
            source->SaveToStreamPNG(counter);
            showSize({53}, counter.Size());
        }
        copySource();
        paletteStep();
    }
    // Clears the bar and brings the result view to the source's zoom and position.
    ProgressBar1->SetPosition(0);
    FollowSourceView();
}

}  // namespace imaging
