// TQXPreviewsDialog: the modal dialog in which a person picks the save options of one image
// format and sees what they do: the source image on the left, the image as the chosen options
// make it on the right, and the sizes before and after compression. It never saves: OK and
// Apply copy the active page's choices into the parameter block and set its file type.
//
// The previews are computed by the two views' own I/O components, so the edited block stays
// untouched until OK or Apply. Choices live in working copies, reloaded from the block when the
// page changes (a page's unapplied choices are dropped then) but not when the dialog is merely
// activated again (after the colour or palette dialog, or another window).
#pragma once

#include "imaging/core/qxkutils.h"
#include "imaging/core/qxkutils_messages.h"
#include "imaging/io/qxioparams.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/graphics.h"

#include <cstdint>

namespace plat {
class TButton;
class TCheckBox;
class TColorDialog;
class TColorPanel;
class TComboBox;
class TEdit;
class TGroupBox;
class TImage;
class TLabel;
class TPageControl;
class TProgressBar;
class TTabSheet;
class TTrackBar;
class TUpDown;
}  // namespace plat

namespace imaging {

class TVantrelView;

// The pages a dialog offers: the page bits of the format registry (qxppJPEG ...) and these two.
using TQXDialogPages = uint16_t;
constexpr TQXDialogPages qxdpAllPages = 1;       // every page
constexpr TQXDialogPages qxdpFileTypePage = 2;   // the page of the block's file type

class TQXPreviewsDialog : public plat::TForm {
public:
    explicit TQXPreviewsDialog(plat::TComponent* AOwner);
    ~TQXPreviewsDialog() override;

    // ---- Set by the host before ShowModal ----
    // The block to edit (not owned).
    void SetParams(TQXIOParams* params) { FParams = params; }
    TQXIOParams* Params() const { return FParams; }
    // Compact pages (the host also sets the heights of the page control and the form).
    void SetCompact(bool value) { FCompact = value; }
    bool Compact() const { return FCompact; }
    void SetLockPreviewDefault(bool value) { FLockPreviewDefault = value; }
    // True: two colours by a threshold at the mean grey; false: by ordered dithering.
    void SetBWByThreshold(bool value) { FBWByThreshold = value; }
    bool BWByThreshold() const { return FBWByThreshold; }
    // Stores the pages; bit qxdpFileTypePage adds the page of the block's file type. False when
    // nothing but that bit is left (the file type has no page): the host then shows nothing.
    bool SetPages(TQXDialogPages pages);
    TQXDialogPages Pages() const { return FPages; }
    // Every caption in the language's message texts.
    void ApplyLanguage(TMsgLanguage language);
    // The form's font, given to every control.
    void SetDialogFont(const plat::TFont& font);
    const plat::WideString& PaletteCancelCaption() const { return FPaletteCancelCaption; }

    // ---- The dialog's work ----
    void LoadValues();
    void ShowValues();
    void UpdatePreview();
    static bool HasTIFFLZW();
    static int TIFFCompressionToIndex(int compression);
    static int IndexToTIFFCompression(int index);
    // The original size the active page shows, in bytes (row length times height).
    int64_t OriginalSize() const;
    bool Activated() const { return FActivated; }

    // ---- Event handlers (wired in the constructor) ----
    void FormActivate(plat::TObject* Sender);
    void PageControl1Changing(plat::TObject* Sender, bool& AllowChange);
    void PageControl1Change(plat::TObject* Sender);
    void Button1Click(plat::TObject* Sender);
    void Button3Click(plat::TObject* Sender);
    void Button4Click(plat::TObject* Sender);
    void SpeedButton1Click(plat::TObject* Sender);
    void Vantrel1ViewChange(plat::TObject* Sender, int Change);
    void Vantrel1Progress(plat::TObject* Sender, int32_t per);
    void Edit22Change(plat::TObject* Sender);
    void TrackBar13Change(plat::TObject* Sender);
    void Edit16Change(plat::TObject* Sender);
    void TrackBar2Change(plat::TObject* Sender);
    void Edit15Change(plat::TObject* Sender);
    void TrackBar1Change(plat::TObject* Sender);
    void ComboBox2Click(plat::TObject* Sender);
    void ComboBox16Change(plat::TObject* Sender);
    void ComboBox5Click(plat::TObject* Sender);
    void ComboBox18Change(plat::TObject* Sender);
    void ComboBox6Change(plat::TObject* Sender);
    void ComboBox8Change(plat::TObject* Sender);
    void ComboBox10Change(plat::TObject* Sender);
    void ComboBox14Click(plat::TObject* Sender);
    void Panel3Click(plat::TObject* Sender);
    void Panel4Click(plat::TObject* Sender);
    void Panel1Click(plat::TObject* Sender);
    void Panel5Click(plat::TObject* Sender);

    // A label by its number (Label1 .. Label87); nullptr for one the form does not have.
    plat::TLabel* LabelN(int number) const;

    // ---- Controls (owned by the form) ----
    plat::TImage* Image1 = nullptr;
    TVantrelView* Vantrel1 = nullptr;
    TVantrelView* Vantrel2 = nullptr;
    plat::TProgressBar* ProgressBar1 = nullptr;
    plat::TButton* Button1 = nullptr;
    plat::TButton* Button2 = nullptr;
    plat::TButton* Button3 = nullptr;
    plat::TButton* Button4 = nullptr;
    plat::TCheckBox* chkLockPreview = nullptr;
    plat::TPageControl* PageControl1 = nullptr;
    plat::TColorDialog* ColorDialog1 = nullptr;

    plat::TTabSheet* TabSheetJPEG1 = nullptr;
    plat::TTabSheet* TabSheetJPEG2 = nullptr;
    plat::TTabSheet* TabSheetTIFF1 = nullptr;
    plat::TTabSheet* TabSheetTIFF2 = nullptr;
    plat::TTabSheet* TabSheetGIF1 = nullptr;
    plat::TTabSheet* TabSheetGIF2 = nullptr;
    plat::TTabSheet* TabSheetBMP1 = nullptr;
    plat::TTabSheet* TabSheetPCX1 = nullptr;
    plat::TTabSheet* TabSheetPNG1 = nullptr;
    plat::TTabSheet* TabSheetTGA1 = nullptr;
    plat::TTabSheet* TabSheetJ20001 = nullptr;

    // JPEG, full and compact.
    plat::TEdit* Edit22 = nullptr;
    plat::TTrackBar* TrackBar13 = nullptr;
    plat::TGroupBox* GroupBox5 = nullptr;
    plat::TComboBox* ComboBox1 = nullptr;
    plat::TEdit* Edit23 = nullptr;
    plat::TUpDown* UpDown11 = nullptr;
    plat::TComboBox* ComboBox13 = nullptr;
    plat::TCheckBox* CheckBox2 = nullptr;
    plat::TCheckBox* CheckBox3 = nullptr;
    plat::TEdit* Edit16 = nullptr;
    plat::TTrackBar* TrackBar2 = nullptr;
    // TIFF, full and compact.
    plat::TComboBox* ComboBox2 = nullptr;
    plat::TEdit* Edit1 = nullptr;
    plat::TUpDown* UpDown1 = nullptr;
    plat::TComboBox* ComboBox3 = nullptr;
    plat::TComboBox* ComboBox4 = nullptr;
    plat::TGroupBox* GroupBox1 = nullptr;
    plat::TEdit* Edit2 = nullptr;
    plat::TEdit* Edit3 = nullptr;
    plat::TEdit* Edit4 = nullptr;
    plat::TEdit* Edit5 = nullptr;
    plat::TEdit* Edit6 = nullptr;
    plat::TEdit* Edit7 = nullptr;
    plat::TEdit* Edit8 = nullptr;
    plat::TComboBox* ComboBox16 = nullptr;
    plat::TComboBox* ComboBox17 = nullptr;
    // GIF, full and compact.
    plat::TEdit* Edit9 = nullptr;
    plat::TUpDown* UpDown2 = nullptr;
    plat::TComboBox* ComboBox5 = nullptr;
    plat::TCheckBox* CheckBox4 = nullptr;
    plat::TColorPanel* Panel3 = nullptr;
    plat::TCheckBox* CheckBox5 = nullptr;
    plat::TColorPanel* Panel4 = nullptr;
    plat::TGroupBox* GroupBox2 = nullptr;
    plat::TEdit* Edit12 = nullptr;
    plat::TEdit* Edit10 = nullptr;
    plat::TEdit* Edit11 = nullptr;
    plat::TComboBox* ComboBox18 = nullptr;
    // BMP, PCX.
    plat::TComboBox* ComboBox6 = nullptr;
    plat::TComboBox* ComboBox7 = nullptr;
    plat::TComboBox* ComboBox8 = nullptr;
    plat::TComboBox* ComboBox9 = nullptr;
    // PNG.
    plat::TComboBox* ComboBox10 = nullptr;
    plat::TColorPanel* Panel1 = nullptr;
    plat::TGroupBox* GroupBox3 = nullptr;
    plat::TComboBox* ComboBox11 = nullptr;
    plat::TComboBox* ComboBox12 = nullptr;
    plat::TCheckBox* CheckBox6 = nullptr;
    // TGA.
    plat::TComboBox* ComboBox14 = nullptr;
    plat::TColorPanel* Panel5 = nullptr;
    plat::TCheckBox* CheckBox1 = nullptr;
    plat::TEdit* Edit13 = nullptr;
    plat::TEdit* Edit14 = nullptr;
    // JPEG 2000.
    plat::TEdit* Edit15 = nullptr;
    plat::TTrackBar* TrackBar1 = nullptr;
    plat::TComboBox* ComboBox15 = nullptr;

    // The working copies of every page's options.
    struct TWorkingValues {
        int32_t JPEGQuality = 0;
        uint8_t JPEGColorSpace = 0;
        uint8_t JPEGDCTMethod = 0;
        bool JPEGOptimalHuffman = false;
        int32_t JPEGSmooth = 0;
        bool JPEGProgressive = false;
        double J2000Rate = 1;
        uint8_t J2000ColorSpace = 1;
        TTIFFLZWDecompressProc TIFFLZWDecompress = nullptr;
        TTIFFLZWCompressProc TIFFLZWCompress = nullptr;
        uint8_t TIFFCompression = 0;
        int32_t TIFFImageIndex = 0;
        uint8_t TIFFPhotometric = 0;
        int32_t TIFFXPos = 0;
        int32_t TIFFYPos = 0;
        plat::ByteString TIFFDocumentName;
        plat::ByteString TIFFImageDescription;
        plat::ByteString TIFFPageName;
        int32_t TIFFPageNumber = 0;
        int32_t TIFFPageCount = 0;
        int32_t TIFFSamplesPerPixel = 3;
        int32_t TIFFBitsPerSample = 8;
        TGIFLZWDecompressProc GIFLZWDecompress = nullptr;
        TGIFLZWCompressProc GIFLZWCompress = nullptr;
        int32_t GIFImageIndex = 0;
        int32_t GIFXPos = 0;
        int32_t GIFYPos = 0;
        int32_t GIFDelayTime = 0;
        bool GIFTranspFlag = false;
        TQXRGB GIFTranspColor{};
        bool GIFInterlaced = false;
        TQXRGB GIFBackground{};
        int32_t GIFBitsPerSample = 8;
        uint8_t BMPCompression = 0;
        int32_t BMPColors = 3;
        bool PCXCompression = false;
        int32_t PCXColors = 3;
        int32_t PNGColors = 2;
        bool PNGInterlaced = false;
        TQXRGB PNGBackground{};
        uint8_t PNGFilter = 0;
        int32_t PNGCompression = 0;
        int32_t TGAColors = 2;
        TQXRGB TGABackground{};
        bool TGACompressed = false;
        plat::ByteString TGAJobName;
        plat::ByteString TGAImageID;
    };
    const TWorkingValues& Working() const { return FWork; }

private:
    void BuildControls();
    // The full TIFF page's colour choice for the working bits and samples; -1 when they name none.
    int TIFFColorChoice(bool compact) const;
    // Bits and samples of a colour choice of the TIFF pages.
    void TIFFChoiceToBits(int choice, bool compact);
    void LoadTIFFChoice();
    void WriteValues(TQXIOParams& params);
    // After a handler stored a changed value.
    void PreviewChanged();
    void ShowSizeLabels();
    void FollowSourceView();
    // The palette dialog over the result's palette; true with colour set when a cell was picked.
    bool PickFromPalette(int32_t entries, plat::TColor& colour);
    void PickGIFColour(plat::TColorPanel* panel, TQXRGB& target);
    void PickBackground(plat::TColorPanel* panel, TQXRGB& target);
    plat::TTabSheet* ActivePage() const;

    TQXIOParams* FParams = nullptr;
    TQXDialogPages FPages = 0;
    bool FCompact = false;
    bool FLockPreviewDefault = false;
    bool FBWByThreshold = true;
    plat::WideString FPaletteCancelCaption = u"&Cancel";
    bool FActivated = false;
    bool FControlsReady = false;
    int FProgressOffset = 0;
    int FProgressPhases = 1;
    // The colour choices shown on the TIFF pages (their working values are bits and samples).
    int FTIFFChoice = 4;
    int FTIFFCompactChoice = 3;
    TWorkingValues FWork;
};

}  // namespace imaging
