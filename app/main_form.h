// The main window: the list of PDF files, adding and removing them, the password prompt, and
// "Extract && Save", which writes every image of every listed file into a chosen folder.
#pragma once

#include "platform/comctrls.h"
#include "platform/menus.h"
#include "platform/stdctrls.h"
#include "platform/timers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {
class TOstrada;
}
namespace qsapp {

class TFormExtractView;

// Columns of a row after the caption.
enum TRowColumn : int { rcPages = 0, rcPath = 1, rcPassword = 2, rcImages = 3, rcStatus = 4 };

// The name of the l-th (1-based) image of a file: "\" + Trim(base) + "\" + base + zeros +
// decimal(l) + extension, the zeros padding l to the width of countText.
plat::WideString ImageName(const plat::WideString& fileName, int32_t l, const plat::WideString& countText,
                           const plat::WideString& extension);
// The extension for an image type of the PDF engine: 1 ".jpg", 3 ".tif", else ".bmp".
plat::WideString ImageExtension(int32_t imageType);
// The file-name part of a path (after the last "/" or "\"), and that name without its last
// extension.
plat::WideString FileNamePart(const plat::WideString& path);
plat::WideString BaseName(const plat::WideString& fileName);
// Names keep "\" as the folder separator; at a file call it becomes "/".
plat::WideString ToFilePath(const plat::WideString& name);

// Whether bytes can be JPEG data (a PDF may hold anything in a DCT-filtered stream).
bool IsJpegData(std::string_view bytes);

// Delivery of image l (1-based) of a row, whose engine objects found their images: a (decoding
// every image) gives the count and the bytes of all but TIFF images, b (keeping stored data) the
// type and the bytes of JPEG and TIFF images. An image b lacks has no type: its bitmap comes from
// a. Both return false when the image failed (an image a lacks, no bytes, nothing written).
// SaveOneImage writes it to target + extension inside rowFolder (made, when missing, only once
// there is a picture to write into it);
// DeliverToPreview appends it to the preview's grid named name + extension (fromA: the list's
// "Extract", where every image's bytes come from a).
bool SaveOneImage(pdf::TOstrada& a, pdf::TOstrada& b, int32_t l, const plat::WideString& target,
                  const plat::WideString& rowFolder);
bool DeliverToPreview(qsapp::TFormExtractView& preview, pdf::TOstrada& a, pdf::TOstrada& b, int32_t l,
                      const plat::WideString& name, bool fromA);

// The folder a file is about to be written into, made when missing only then (Make): a folder
// this made is taken back at the end of the object's life unless a file was written into it
// (Written(true)), also when the write ended in an exception, so that an image that fails leaves
// no empty folder. Only an empty folder is removed.
class TImageFolder {
public:
    explicit TImageFolder(plat::WideString path) : FPath(std::move(path)) {}
    ~TImageFolder();
    TImageFolder(const TImageFolder&) = delete;
    TImageFolder& operator=(const TImageFolder&) = delete;
    // True when the folder exists or was made now.
    bool Make();
    // Notes whether the file was written; gives written back.
    bool Written(bool written)
    {
        FWritten = written;
        return written;
    }

private:
    plat::WideString FPath;
    bool FMade = false;
    bool FWritten = false;
};

// What one "Extract && Save" run wrote and what failed.
struct TSaveReport {
    int Written = 0;
    int Failed = 0;
    plat::WideString FirstFailed;
};

class TFrmMain : public plat::TForm {
public:
    explicit TFrmMain(plat::TComponent* AOwner);
    ~TFrmMain() override;

    plat::TImage* Image1 = nullptr;
    plat::TBitBtn* BitBtnAddFiles = nullptr;
    plat::TBitBtn* BitBtnAddFolder = nullptr;
    plat::TBitBtn* BitBtn5 = nullptr;
    plat::TBitBtn* BitBtn6 = nullptr;
    plat::TBitBtn* BitBtnHelp = nullptr;
    plat::TListView* ListView1 = nullptr;
    plat::TBitBtn* BitBtnExtractNsave = nullptr;
    plat::TBitBtn* BitBtnProcessPdf = nullptr;
    plat::TStatusBar* StatusBar1 = nullptr;
    plat::TProgressBar* ProgressBar1 = nullptr;
    plat::TPanel* Panel1 = nullptr;
    plat::TImage* Image2 = nullptr;
    plat::TGroupBox* GroupBox1 = nullptr;
    plat::TLabel* LabelSource = nullptr;
    plat::TLabel* LabelImageCount = nullptr;
    plat::TProgressBar* ProgressBar2 = nullptr;
    plat::TTimer* Timer1 = nullptr;
    plat::TPopupMenu* PopupMenu1 = nullptr;
    plat::TPopupMenu* PopupMenu2 = nullptr;
    plat::TMenuItem* Extract1 = nullptr;
    plat::TMenuItem* Open1 = nullptr;
    plat::TMenuItem* Remove1 = nullptr;
    plat::TMenuItem* Clearall1 = nullptr;

    void AddFiles();
    void AddFolder();
    void RemoveFile();
    void ClearAll();
    void BitBtnExtractNsaveClick(plat::TObject* Sender);
    // Extracts every row into the preview's grid (cleared first); nothing for an empty list.
    void ExtractAll(qsapp::TFormExtractView& preview);
    // "Extract && Save As": every row into the preview, which is then shown modally.
    void BitBtnProcessPdfClick(plat::TObject* Sender);
    // The list menu's "Extract": the selected row into the preview (every image from the
    // decoding engine object), which is then shown modally.
    void ExtractSelected(qsapp::TFormExtractView& preview);
    void Extract1Click(plat::TObject* Sender);
    void Open1Click(plat::TObject* Sender);
    void PopupMenu2Popup(plat::TObject* Sender);
    void BitBtnHelpClick(plat::TObject* Sender);
    void Help1Click(plat::TObject* Sender);
    void About1Click(plat::TObject* Sender);
    void FormActivate(plat::TObject* Sender);
    void Timer1Timer(plat::TObject* Sender);

    // Opens one file for the list: a row when it opens without a password, the prompt when the
    // engine asks for one; any other failure is remembered and named after the batch.
    void OpenForList(const plat::WideString& path);
    // Appends a row for a file that opened.
    void AppendRow(const plat::WideString& path, int32_t pages, const plat::WideString& password);
    // The report of the last "Extract && Save" run.
    const TSaveReport& LastSaveReport() const { return FLastReport; }
    bool Running() const { return FRunning; }
    // Centres form over the main window (integer halves truncated toward zero).
    void CenterOver(plat::TForm* form);

private:
    void UpdateFileCount();
    void ShowPreview(qsapp::TFormExtractView& preview);
    void ReportUnopened();
    void SetRunning(bool running);
    // The folder of each row's images: the trimmed base name, with " (2)", " (3)" ... after
    // it for a row whose folder an earlier row already has (names compared case-insensitively).
    std::vector<plat::WideString> RowFolders();
    // Delivers image l of a row whose engines A and B found their images; false when it failed.
    using TDeliver = std::function<bool(pdf::TOstrada& a, pdf::TOstrada& b, int32_t l, const plat::WideString& name)>;
    // Extracts row i of n, naming images under rowFolder; failures are counted in report (an
    // image as target + its name). listRun: a run over the whole list, which scrolls to and
    // selects each row and drives the command line's compact panel; the list menu's "Extract"
    // only gives the list the focus.
    void ExtractRow(int i, int n, const plat::WideString& rowFolder, const TDeliver& deliver,
                    const plat::WideString& target, TSaveReport& report, bool listRun);

    bool FRunning = false;
    bool FCommandLineDone = false;
    std::vector<plat::WideString> FUnopened;
    TSaveReport FLastReport;
};

extern TFrmMain* FrmMain;

// The file named on the command line ("" for none); set by the start-up before the forms.
void SetCommandLineFile(const char* path);
const plat::WideString& CommandLineFileName();
bool CommandLineMode();

}  // namespace qsapp
