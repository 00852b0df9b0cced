// The preview window: the extracted images as thumbnails in a grid, one at a time in a zoomable
// view, rotated, flipped, deleted and saved under a chosen folder, each image's target derived
// from its relative name (\<pdf folder>\<file name>.<ext>) held as the thumbnail's bottom text.
#pragma once

#include "platform/comctrls.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "platform/streams.h"

#include <string>
#include <vector>

namespace imaging {
class TQXBitmap;
class TVantrelIO;
class TVantrelMView;
class TVantrelView;
}  // namespace imaging

namespace qsapp {

class TFormExtractView : public plat::TForm {
public:
    explicit TFormExtractView(plat::TComponent* AOwner);
    ~TFormExtractView() override;

    // ---- filling (the main window's delivery into the preview) ----
    // Empties the grid and forgets what was stored beside its images.
    void ClearImages();
    // Appends every image (page, frame) that Stream holds and names exactly those: the first
    // gets Name, later ones "_2", "_3" ... before the extension. StoredJpeg, when not empty, is
    // the image's JPEG data as the PDF stores it: an unedited ".jpg" image saved as Original is
    // written as those bytes. Returns the number of images appended (0: nothing named).
    int AddImage(plat::TStream& Stream, const plat::WideString& Name, const plat::ByteString& StoredJpeg = {});

    // ---- commands ----
    void View();
    void ToolButtonGoBackClick(plat::TObject* Sender);
    void ToolButtonGoNextClick(plat::TObject* Sender);
    void ToolButtonExitClick(plat::TObject* Sender);
    void ToolButtonZoomInClick(plat::TObject* Sender);
    void ToolButtonZoomOutClick(plat::TObject* Sender);
    void ToolButtonSelectZoomClick(plat::TObject* Sender);
    void ToolButtonFitClick(plat::TObject* Sender);
    void ToolButtonFitowidthClick(plat::TObject* Sender);
    void ToolButtonFitHeightClick(plat::TObject* Sender);
    void ToolButtonActualSizeClick(plat::TObject* Sender);
    // Angle in degrees (-90 clockwise); direction 0 left-right mirror, 1 top-bottom.
    void RotateCurrent(double Angle);
    void FlipCurrent(int Direction);
    void DeleteImage();
    // Original saves: all images, or the selected ones.
    void SaveOriginal(bool SelectedOnly);
    // Ext with its dot (".png"); ".pdf" writes one one-page PDF per image.
    void ExtractAs(const plat::WideString& Ext);
    void SaveSelectedAs(const plat::WideString& Ext);

    const plat::WideString& ZoomMode() const { return FZoomMode; }
    void SetZoomMode(const plat::WideString& Value) { FZoomMode = Value; }
    // Whether the program was started with a file to open: closing the window then ends it.
    void SetCommandLineMode(bool Value) { FCommandLineMode = Value; }

    // ---- the window's parts (tests reach them as a person would) ----
    imaging::TVantrelMView* VantrelMView1 = nullptr;
    imaging::TVantrelView* VantrelView1 = nullptr;
    plat::TToolBar* ToolBar2 = nullptr;
    plat::TStatusBar* StatusBar1 = nullptr;
    plat::TProgressBar* ProgressBar1 = nullptr;
    plat::TToolButton *ToolButtonSaveSel = nullptr, *ToolButtonSaveAll = nullptr, *ToolButtonDelete = nullptr,
                      *ToolButtonRotate = nullptr, *ToolButtonFlipVert = nullptr, *ToolButtonView = nullptr,
                      *ToolButtonGoBack = nullptr, *ToolButtonGoNext = nullptr, *ToolButtonSelectZoom = nullptr,
                      *ToolButtonZoomIn = nullptr, *ToolButtonZoomOut = nullptr, *ToolButtonFit = nullptr,
                      *ToolButtonActualSize = nullptr, *ToolButtonFitowidth = nullptr, *ToolButtonFitHeight = nullptr,
                      *ToolButtonExit = nullptr;
    plat::TPopupMenu *PopupMenuFormat = nullptr, *PopupMenuSaveSel = nullptr, *PopupMenuRotate = nullptr,
                     *PopupMenuFlip = nullptr, *PopupMenuRightClick = nullptr;

    // The outcome of the last save command: images attempted, failed, and the first failed target.
    struct TSaveReport {
        int Attempted = 0;
        int Failed = 0;
        plat::WideString FirstFailed;
    };
    const TSaveReport& LastSave() const { return FLastSave; }

protected:
    void Activate() override;
    void DoClose(plat::TCloseAction& Action) override;

private:
    struct TStoredImage {
        plat::ByteString Jpeg;  // the PDF's own JPEG bytes, or empty
        bool Edited = false;    // rotated or flipped since it was added
    };
    void BuildControls();
    void BuildMenus();
    plat::TToolButton* AddButton(const plat::WideString& Caption, const plat::WideString& Hint, bool Enabled,
                                 plat::TNotifyEvent OnClick);
    void PopupBelow(plat::TToolButton* Button, plat::TPopupMenu* Menu);
    void ContextMenuAt(plat::TControl* Control, plat::TPoint ClientPos);
    void ApplyZoomMode();
    void AssignCurrent();
    void SetViewButtons(bool ViewOpen);
    bool ViewOpen() const;
    void UpdateCounts();
    void CaptionFromCurrent();
    void RightClickPopup();
    // Writes the images by their indexes; Ext empty keeps each name's own extension.
    void SaveImages(const std::vector<int>& Indexes, const plat::WideString& Ext);
    bool PickFolder(plat::WideString& Folder);
    bool SaveOne(int Index, const plat::WideString& Folder, const plat::WideString& Ext, plat::WideString& Target);
    // Image Index as a one-page PDF, its page as many points as the picture has pixels.
    bool SavePdf(int Index, const std::string& Path);
    bool WritePdfPage(imaging::TVantrelIO& Io, imaging::TQXBitmap* Bitmap, const std::string& Path);
    void AskOpenFolder(const plat::WideString& Folder);
    void MarkEdited();

    plat::WideString FZoomMode = u"Fit";
    bool FCommandLineMode = false;
    std::vector<TStoredImage> FStored;  // parallel to the grid's images
    TSaveReport FLastSave;
    plat::TMenuItem* FRightOpen = nullptr;
};

// The program's preview window, made by the start-up with the other forms.
extern TFormExtractView* FormExtractView;

// The file-system form of a stored name: "\" separators become "/".
std::string NameToPath(const plat::WideString& Name);

}  // namespace qsapp
