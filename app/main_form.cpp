#include "app/main_form.h"

#include "app/about_form.h"
#include "app/app_version.h"
#include "app/password_form.h"
#include "app/preview_form.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelview.h"
#include "pdf/core/ostrada.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <memory>

namespace qsapp {

TFrmMain* FrmMain = nullptr;

namespace {

plat::WideString gCommandLineFile;
// The engine's answer for a document that needs another password.
constexpr int32_t kWrongPassword = 404;

plat::WideString Dec(int64_t v) { return plat::Utf8ToWide(plat::IntToStr(v)); }

plat::WideString Lower(plat::WideString s)
{
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

}  // namespace

void SetCommandLineFile(const char* path) { gCommandLineFile = plat::Utf8ToWide(path ? path : ""); }
const plat::WideString& CommandLineFileName() { return gCommandLineFile; }
bool CommandLineMode() { return !gCommandLineFile.empty(); }

plat::WideString FileNamePart(const plat::WideString& path)
{
    const size_t slash = path.find_last_of(u'/');
    return slash == plat::WideString::npos ? path : path.substr(slash + 1);
}

plat::WideString BaseName(const plat::WideString& fileName)
{
    plat::WideString base = fileName.substr(0, std::min(fileName.size(), fileName.find_last_of(u'.')));
    // A "\" inside a file name would read as a folder level in an image name.
    std::replace(base.begin(), base.end(), u'\\', u'_');
    return base;
}

plat::WideString ToFilePath(const plat::WideString& name)
{
    plat::WideString path = name;
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return path;
}

plat::WideString ImageExtension(int32_t imageType)
{
    switch (imageType) {
        case 1: return u".jpg";
        case 3: return u".tif";
        default: return u".bmp";
    }
}

static plat::WideString ImageNameIn(const plat::WideString& folder, const plat::WideString& base, int32_t l,
                                    const plat::WideString& countText, const plat::WideString& extension)
{
    const plat::WideString number = Dec(l);
    const int zeros = static_cast<int>(countText.size()) - static_cast<int>(number.size());
    return u"\\" + folder + u"\\" + base + plat::WideString(static_cast<size_t>(std::max(zeros, 0)), u'0') + number +
           extension;
}

plat::WideString ImageName(const plat::WideString& fileName, int32_t l, const plat::WideString& countText,
                           const plat::WideString& extension)
{
    const plat::WideString base = BaseName(fileName);
    return ImageNameIn(plat::Trim(base), base, l, countText, extension);
}

TFrmMain::TFrmMain(plat::TComponent* AOwner) : plat::TForm(AOwner)
{
    SetCaption(plat::Utf8ToWide(kAppTitle));
    SetBorderStyle(plat::bsSingle);
    SetBorderIcons(plat::biSystemMenu | plat::biMinimize);
    SetPosition(plat::poDesktopCenter);
    SetClientWidth(781);
    SetClientHeight(519);

    Image1 = new plat::TImage(this);
    Image1->SetParent(this);
    Image1->SetAlign(plat::alTop);
    Image1->SetHeight(96);
    DrawAppPicture(Image1->Picture(), 781, 96);

    auto button = [this](int left, int top, int width, int height, const char16_t* caption) {
        auto* b = new plat::TBitBtn(this);
        b->SetParent(this);
        b->SetBounds(left, top, width, height);
        b->SetCaption(caption);
        return b;
    };
    BitBtnAddFiles = button(11, 100, 113, 38, u"Add Files");
    BitBtnAddFolder = button(130, 100, 113, 38, u"Add Folder");
    BitBtn5 = button(249, 100, 113, 38, u"Remove");
    BitBtn6 = button(368, 100, 113, 38, u"Clear All");
    BitBtnHelp = button(658, 100, 113, 38, u"Help");
    BitBtnExtractNsave = button(412, 448, 177, 42, u"Extract && Save");
    BitBtnExtractNsave->Font().SetName(u"Verdana");
    BitBtnExtractNsave->Font().SetHeight(-13);
    BitBtnProcessPdf = button(594, 448, 177, 42, u"Extract && Save As");
    BitBtnAddFiles->OnClick = [this](plat::TObject*) { AddFiles(); };
    BitBtnAddFolder->OnClick = [this](plat::TObject*) { AddFolder(); };
    BitBtn5->OnClick = [this](plat::TObject*) { RemoveFile(); };
    BitBtn6->OnClick = [this](plat::TObject*) { ClearAll(); };
    BitBtnHelp->OnClick = [this](plat::TObject* s) { BitBtnHelpClick(s); };
    BitBtnExtractNsave->OnClick = [this](plat::TObject* s) { BitBtnExtractNsaveClick(s); };
    BitBtnProcessPdf->OnClick = [this](plat::TObject* s) { BitBtnProcessPdfClick(s); };

    ListView1 = new plat::TListView(this);
    ListView1->SetParent(this);
    ListView1->SetBounds(10, 143, 761, 299);
    ListView1->SetViewStyle(plat::vsReport);
    ListView1->SetGridLines(true);
    ListView1->SetRowSelect(true);
    ListView1->SetReadOnly(true);
    ListView1->SetMultiSelect(false);
    ListView1->Font().SetName(u"Verdana");
    const std::pair<const char16_t*, int> columns[] = {{u"File Name", 170}, {u"Pages", 60},    {u"File Path", 180},
                                                       {u"Password", 100},  {u"Image(s)", 80}, {u"Status", 120}};
    for (const auto& [header, width] : columns) {
        plat::TListColumn* column = ListView1->Columns().Add();
        column->SetCaption(header);
        column->SetWidth(width);
    }
    ListView1->OnKeyDown = [this](plat::TObject*, plat::WORD& key, plat::TShiftState) {
        if (key == plat::VK_DELETE && !FRunning) RemoveFile();
    };

    StatusBar1 = new plat::TStatusBar(this);
    StatusBar1->SetParent(this);
    StatusBar1->SetAlign(plat::alBottom);
    const std::pair<const char16_t*, int> panels[] = {{u"File Count: 0", 200}, {u"Status: no file", 200}, {u"", 50}};
    for (const auto& [text, width] : panels) {
        plat::TStatusPanel* panel = StatusBar1->Panels().Add();
        panel->SetText(text);
        panel->SetWidth(width);
    }
    StatusBar1->Panels()[2]->SetStyle(plat::psOwnerDraw);
    ProgressBar1 = new plat::TProgressBar(this);
    ProgressBar1->SetParent(StatusBar1);
    ProgressBar1->SetVisible(false);
    StatusBar1->OnDrawPanel = [this](plat::TStatusBar*, plat::TStatusPanel* panel, const plat::TRect& r) {
        if (panel->Index() == 2) ProgressBar1->SetBounds(r.Left, r.Top, r.Right - r.Left - 15, r.Bottom - r.Top);
    };

    // The compact progress layout of the command-line mode.
    Panel1 = new plat::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 0, 424, 226);
    Panel1->SetBevelOuter(plat::bvNone);
    Panel1->SetVisible(false);
    Image2 = new plat::TImage(this);
    Image2->SetParent(Panel1);
    Image2->SetBounds(0, 0, 424, 223);
    DrawAppPicture(Image2->Picture(), 424, 223);
    GroupBox1 = new plat::TGroupBox(this);
    GroupBox1->SetParent(Panel1);
    GroupBox1->SetBounds(22, 104, 385, 105);
    auto whiteLabel = [this](int left, int top, int width, int height) {
        auto* l = new plat::TLabel(this);
        l->SetParent(GroupBox1);
        l->SetBounds(left, top, width, height);
        // White text over the dark picture: the label paints no background of its own.
        l->SetTransparent(true);
        l->Font().SetName(u"Verdana");
        l->Font().SetColor(plat::clWhite);
        l->FontChanged();
        return l;
    };
    LabelSource = whiteLabel(19, 10, 358, 30);
    LabelSource->SetWordWrap(true);
    LabelImageCount = whiteLabel(18, 39, 128, 15);
    ProgressBar2 = new plat::TProgressBar(this);
    ProgressBar2->SetParent(GroupBox1);
    ProgressBar2->SetBounds(16, 72, 359, 17);

    Timer1 = new plat::TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(100);
    Timer1->SetOnTimer([this](plat::TObject* s) { Timer1Timer(s); });

    PopupMenu1 = new plat::TPopupMenu(this);
    PopupMenu1->AddItem(u"Help", [this](plat::TObject* s) { Help1Click(s); });
    PopupMenu1->AddItem(u"-");
    PopupMenu1->AddItem(u"About", [this](plat::TObject* s) { About1Click(s); });

    PopupMenu2 = new plat::TPopupMenu(this);
    Extract1 = PopupMenu2->AddItem(u"Extract");
    Extract1->SetDefault(true);
    Extract1->OnClick = [this](plat::TObject* s) { Extract1Click(s); };
    PopupMenu2->AddItem(u"-");
    Open1 = PopupMenu2->AddItem(u"Open", [this](plat::TObject* s) { Open1Click(s); });
    PopupMenu2->AddItem(u"-");
    Remove1 = PopupMenu2->AddItem(u"Remove", [this](plat::TObject*) { RemoveFile(); });
    Clearall1 = PopupMenu2->AddItem(u"Clear all", [this](plat::TObject*) { ClearAll(); });
    PopupMenu2->OnPopup = [this](plat::TObject* s) { PopupMenu2Popup(s); };
    ListView1->SetPopupMenu(PopupMenu2);

    if (CommandLineMode()) {
        Panel1->SetVisible(true);
        Panel1->BringToFront();
        SetBorderStyle(plat::bsNone);
        SetBounds(Left(), Top(), 424, 223);
        LabelSource->SetCaption(u"Source: " + FileNamePart(gCommandLineFile));
    }
    OnActivate = [this](plat::TObject* s) { FormActivate(s); };
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::CenterOver(plat::TForm* form)
{
    form->SetBounds(Left() + (Width() - form->Width()) / 2, Top() + (Height() - form->Height()) / 2, form->Width(),
                    form->Height());
}

void TFrmMain::UpdateFileCount()
{
    StatusBar1->Panels()[0]->SetText(u"File Count: " + Dec(ListView1->Items().Count()));
}

void TFrmMain::AppendRow(const plat::WideString& path, int32_t pages, const plat::WideString& password)
{
    plat::TListItem* item = ListView1->Items().Add();
    item->SetCaption(FileNamePart(path));
    for (const plat::WideString& text : {Dec(pages), path, password, plat::WideString(u"?"), plat::WideString(u"Ready")})
        item->SubItems().Add(text);
}

void TFrmMain::OpenForList(const plat::WideString& path)
{
    plat::Application()->ProcessMessages();
    pdf::TTalvanePDFLibrary0912 engine;
    if (engine.LoadFromFile(path, plat::WideString()) != 0) {
        AppendRow(path, engine.PageCount(), plat::WideString());
        return;
    }
    // Only a document that asks for a password gets the prompt; anything else is not a PDF
    // this program can read, and is named once the whole batch was tried.
    if (engine.LastError() != kWrongPassword) {
        FUnopened.push_back(path);
        return;
    }
    FrmPassword->EditFileName->SetText(path);
    CenterOver(FrmPassword);
    FrmPassword->ShowModal();
}

void TFrmMain::ReportUnopened()
{
    if (FUnopened.empty()) return;
    plat::WideString text = u"These files could not be opened as PDF documents:";
    for (const plat::WideString& path : FUnopened) text += u"\n" + path;
    FUnopened.clear();
    plat::MessageDlg(text, plat::mtWarning, plat::mbOK, 0);
}

void TFrmMain::AddFiles()
{
    if (FRunning) return;
    plat::TOpenDialogRequest request;
    request.Filter = u"Pdf files|*.pdf";
    request.MultiSelect = true;
    if (!plat::OpenFileDialog(request)) return;
    try {
        for (const plat::WideString& path : request.Files) OpenForList(path);
        UpdateFileCount();
        StatusBar1->Panels()[1]->SetText(u"Status: Ready");
    } catch (...) {
        // Files not yet handled are left out.
    }
    ReportUnopened();
}

void TFrmMain::AddFolder()
{
    if (FRunning) return;
    plat::WideString folder;
    if (!plat::SelectDirectory(u"Browse for pdf directory:", plat::WideString(), folder)) return;
    try {
        std::vector<plat::WideString> names;
        plat::TSearchRec rec;
        for (int found = plat::FindFirst(folder + u"/*.pdf", plat::faAnyFile, rec); found == 0;
             found = plat::FindNext(rec))
            names.push_back(rec.Name);
        plat::FindClose(rec);
        std::sort(names.begin(), names.end(),
                  [](const plat::WideString& a, const plat::WideString& b) { return Lower(a) < Lower(b); });
        for (const plat::WideString& name : names) OpenForList(folder + u"/" + name);
        UpdateFileCount();
        StatusBar1->Panels()[1]->SetText(u"Status: Ready");
    } catch (...) {
    }
    ReportUnopened();
}

void TFrmMain::RemoveFile()
{
    if (FRunning) return;
    plat::TListItems& items = ListView1->Items();
    if (items.Count() > 0) {
        const int index = ListView1->ItemIndex();
        if (index >= 0) {
            items.Delete(index);
            if (items.Count() > 0) {
                ListView1->SetItemIndex(std::min(index, items.Count() - 1));
                ListView1->SetFocus();
            }
        }
    }
    UpdateFileCount();
    if (items.Count() == 0) StatusBar1->Panels()[1]->SetText(u"Status: no file");
}

void TFrmMain::ClearAll()
{
    if (FRunning) return;
    if (plat::MessageDlg(u"Are you sure to remove all the items from the list?", plat::mtConfirmation, plat::mbYesNo,
                         0) != plat::mrYes)
        return;
    ListView1->Items().Clear();
    StatusBar1->Panels()[0]->SetText(u"File Count: 0");
    StatusBar1->Panels()[1]->SetText(u"Status: no file");
}

void TFrmMain::PopupMenu2Popup(plat::TObject*)
{
    const bool selected = ListView1->Selected() != nullptr;
    Open1->SetEnabled(selected);
    Remove1->SetEnabled(selected && !FRunning);
    Extract1->SetEnabled(selected && !FRunning);
    Clearall1->SetEnabled(ListView1->Items().Count() > 0 && !FRunning);
}

void TFrmMain::Open1Click(plat::TObject*)
{
    if (plat::TListItem* item = ListView1->Selected())
        plat::ShellExecuteW(Handle(), u"open", item->SubItems()[rcPath].c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL);
}

void TFrmMain::BitBtnHelpClick(plat::TObject*)
{
    const plat::TPoint p = ClientToScreen(
        plat::TPoint{BitBtnHelp->Left(), BitBtnHelp->Top() + BitBtnHelp->Height()});
    PopupMenu1->Popup(p.X, p.Y);
}

void TFrmMain::Help1Click(plat::TObject*)
{
    // The stored name is "Help.chm"; the file beside the program is looked up in lower case.
    const plat::WideString file = plat::ProgramFolder() + u"help.chm";
    plat::ShellExecuteW(Handle(), u"open", file.c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL);
}

void TFrmMain::About1Click(plat::TObject*)
{
    CenterOver(Form5);
    Form5->ShowModal();
}

void TFrmMain::FormActivate(plat::TObject*)
{
    // Every showing of the preview starts fitted, whatever zoom the person chose last time.
    if (qsapp::FormExtractView != nullptr) qsapp::FormExtractView->SetZoomMode(u"Fit");
    // The command-line file is opened once: the window is activated again after every dialog.
    if (!CommandLineMode() || FCommandLineDone) return;
    FCommandLineDone = true;
    OpenForList(gCommandLineFile);
    ReportUnopened();
    Timer1->SetEnabled(true);
}

void TFrmMain::Timer1Timer(plat::TObject* Sender)
{
    Timer1->SetEnabled(false);
    if (plat::MessageDlg(u"Preview image(s) before saving?", plat::mtConfirmation, plat::mbYesNo, 0) == plat::mrYes)
        BitBtnProcessPdfClick(Sender);
    else
        BitBtnExtractNsaveClick(Sender);
}

void TFrmMain::SetRunning(bool running)
{
    FRunning = running;
    for (plat::TControl* c : {static_cast<plat::TControl*>(BitBtnAddFiles), static_cast<plat::TControl*>(BitBtnAddFolder),
                              static_cast<plat::TControl*>(BitBtn5), static_cast<plat::TControl*>(BitBtn6),
                              static_cast<plat::TControl*>(BitBtnExtractNsave),
                              static_cast<plat::TControl*>(BitBtnProcessPdf)})
        c->SetEnabled(!running);
    if (!running) ProgressBar1->SetVisible(false);
}

bool IsJpegData(std::string_view bytes)
{
    // Every JPEG stream opens with the start-of-image marker followed by another marker, and
    // holds a frame header that gives its picture's size: a start marker alone is no picture.
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8 ||
        static_cast<uint8_t>(bytes[2]) != 0xFF)
        return false;
    imaging::TVantrelIO io(nullptr);
    io.ParamsFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), imaging::qxftJPEG);
    return !io.Aborting() && io.Params().StoredWidth > 0 && io.Params().StoredHeight > 0;
}

// A reader's stream over an image's bytes where the engine holds them: no copy on the way.
static imaging::TQXMemStream BytesStream(std::string_view bytes)
{
    return imaging::TQXMemStream(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Image l selected in A and, when B has it, in B, with B's type for it (0 when B lacks it).
struct TSelectedImage {
    bool Selected = false;
    bool InB = false;
    int32_t Type = 0;
};

// B's bytes serve stored JPEG and TIFF data only: a decode B ran just to tell the kind is freed at
// once, before A makes its own picture.
static TSelectedImage SelectBoth(pdf::TOstrada& a, pdf::TOstrada& b, int32_t l)
{
    TSelectedImage s;
    s.Selected = a.SelectImage(a.ImageID(l)) == 1;
    if (!s.Selected) return s;
    // B may lack the image (it searches differently): then it has no type, and A gives the bytes.
    s.InB = b.ImageID(l) != 0 && b.SelectImage(b.ImageID(l)) == 1;
    s.Type = s.InB ? b.ImageType() : 0;
    if (s.InB && s.Type != 1 && s.Type != 3) b.ReleaseImage();
    return s;
}

TImageFolder::~TImageFolder()
{
    if (FMade && !FWritten) plat::RemoveDir(FPath);
}

bool TImageFolder::Make()
{
    if (plat::DirectoryExists(FPath)) return true;
    FMade = plat::CreateDir(FPath);
    return FMade;
}

// Writes one image; false when it failed (nothing written, or the file is missing afterwards).
// Each stage lets go of the one before: the engine's bytes are freed once the reader has made
// the bitmap, so a picture is held at most twice on its way to the file. The row's folder is made
// only once there is a picture to write.
bool SaveOneImage(pdf::TOstrada& a, pdf::TOstrada& b, int32_t l, const plat::WideString& target,
                  const plat::WideString& rowFolder)
{
    const TSelectedImage selected = SelectBoth(a, b, l);
    if (!selected.Selected) return false;
    const int32_t type = selected.Type;
    const plat::WideString extension = ImageExtension(type);
    const plat::WideString file = ToFilePath(target + extension);
    TImageFolder folder(ToFilePath(rowFolder));

    // Stored JPEG data goes out as it is (decoding and encoding again would lose quality), but
    // only when it is JPEG data: anything else takes the decoded bitmap through the JPEG writer.
    if (type == 1) {
        const std::string_view jpeg = b.ImageBytes();
        if (IsJpegData(jpeg)) {
            if (!folder.Make()) return false;
            plat::WriteFileBytes(file, jpeg);
            b.ReleaseImage();
            return folder.Written(plat::FileExists(file));
        }
        b.ReleaseImage();
    }
    pdf::TOstrada& source = type == 3 ? b : a;
    const std::string_view bytes = source.ImageBytes();
    if (bytes.empty()) return false;
    auto view = std::make_unique<imaging::TVantrelView>(nullptr);
    imaging::TVantrelIO* io = view->GetIO();
    {
        imaging::TQXMemStream stream = BytesStream(bytes);
        io->LoadFromStream(stream);
    }
    source.ReleaseImage();
    if (io->Aborting()) return false;
    if (!folder.Make()) return false;
    io->SaveToFile(file);
    if (io->Aborting()) return false;
    return folder.Written(plat::FileExists(file));
}

// Appends image l to the preview, named name + extension (later pages "_2", "_3" ...). A JPEG
// goes in decoded from A for viewing, with B's stored bytes beside it so that an unedited
// "Original" save writes them unchanged; a TIFF comes from B as it is. The engine's bytes are
// freed once the grid holds the image.
bool DeliverToPreview(qsapp::TFormExtractView& preview, pdf::TOstrada& a, pdf::TOstrada& b, int32_t l,
                      const plat::WideString& name, bool fromA)
{
    const TSelectedImage selected = SelectBoth(a, b, l);
    if (!selected.Selected) return false;
    const int32_t type = selected.Type;
    plat::ByteString storedJpeg;
    if (type == 1) {
        const std::string_view jpeg = b.ImageBytes();
        if (IsJpegData(jpeg)) storedJpeg.assign(jpeg);
        b.ReleaseImage();
    }
    pdf::TOstrada& source = type == 3 && !fromA ? b : a;
    const std::string_view bytes = source.ImageBytes();
    if (bytes.empty()) return false;
    int added = 0;
    {
        imaging::TQXMemStream stream = BytesStream(bytes);
        added = preview.AddImage(stream, name + ImageExtension(type), storedJpeg);
    }
    source.ReleaseImage();
    if (selected.InB) b.ReleaseImage();
    return added > 0;
}

std::vector<plat::WideString> TFrmMain::RowFolders()
{
    // Rows with the same folder name would overwrite each other's images, on disk and in the
    // preview's names.
    const plat::TListItems& items = ListView1->Items();
    std::vector<plat::WideString> folders;
    for (int i = 0; i < items.Count(); ++i) {
        const plat::WideString trimmed = plat::Trim(BaseName(items.Item(i)->Caption()));
        plat::WideString name = trimmed;
        for (int k = 2; std::any_of(folders.begin(), folders.end(),
                                    [&](const plat::WideString& f) { return Lower(f) == Lower(name); });
             ++k)
            name = trimmed + u" (" + Dec(k) + u")";
        folders.push_back(name);
    }
    return folders;
}

void TFrmMain::ExtractAll(qsapp::TFormExtractView& preview)
{
    plat::TListItems& items = ListView1->Items();
    if (FRunning || items.Count() == 0) return;
    SetRunning(true);
    struct Restore {
        TFrmMain* form;
        ~Restore() { form->SetRunning(false); }
    } restore{this};
    preview.ClearImages();
    const int n = items.Count();
    for (int i = 0; i < n; ++i) items.Item(i)->SubItems().SetStrings(rcStatus, u"Ready");
    const std::vector<plat::WideString> folders = RowFolders();
    TSaveReport report;
    for (int i = 0; i < n && !plat::Application()->Terminated(); ++i) {
        ExtractRow(
            i, n, folders[static_cast<size_t>(i)],
            [&preview](pdf::TOstrada& a, pdf::TOstrada& b, int32_t l, const plat::WideString& name) {
                return DeliverToPreview(preview, a, b, l, name, false);
            },
            plat::WideString(), report, true);
    }
    FLastReport = report;
    StatusBar1->Panels()[1]->SetText(u"Status: Complete.");
}

void TFrmMain::ShowPreview(qsapp::TFormExtractView& preview)
{
    if (preview.VantrelMView1->GetImageCount() > 0) preview.VantrelMView1->SetSelectedImage(0);
    CenterOver(&preview);
    preview.ShowModal();
}

void TFrmMain::BitBtnProcessPdfClick(plat::TObject*)
{
    qsapp::TFormExtractView* preview = qsapp::FormExtractView;
    if (preview == nullptr || FRunning) return;
    const bool hasRows = ListView1->Items().Count() > 0;
    ExtractAll(*preview);
    // The command line shows the preview even for an empty list: closing it ends the program.
    if (hasRows || CommandLineMode()) ShowPreview(*preview);
}

void TFrmMain::ExtractSelected(qsapp::TFormExtractView& preview)
{
    plat::TListItem* item = ListView1->Selected();
    if (FRunning || item == nullptr) return;
    SetRunning(true);
    struct Restore {
        TFrmMain* form;
        ~Restore() { form->SetRunning(false); }
    } restore{this};
    const plat::TListItems& items = ListView1->Items();
    int i = 0;
    while (i < items.Count() && items.Item(i) != item) ++i;
    preview.ClearImages();
    TSaveReport report;
    ExtractRow(
        i, items.Count(), plat::Trim(BaseName(item->Caption())),
        [&preview](pdf::TOstrada& a, pdf::TOstrada& b, int32_t l, const plat::WideString& name) {
            return DeliverToPreview(preview, a, b, l, name, true);
        },
        plat::WideString(), report, false);
    FLastReport = report;
    StatusBar1->Panels()[1]->SetText(u"Status: Complete.");
    // A command-line run ends with its one extraction; the preview then closes at once.
    if (CommandLineMode()) plat::Application()->Terminate();
}

void TFrmMain::Extract1Click(plat::TObject*)
{
    qsapp::TFormExtractView* preview = qsapp::FormExtractView;
    if (preview == nullptr || FRunning || ListView1->Selected() == nullptr) return;
    ExtractSelected(*preview);
    ShowPreview(*preview);
}

void TFrmMain::ExtractRow(int i, int n, const plat::WideString& rowFolder, const TDeliver& deliver,
                          const plat::WideString& target, TSaveReport& report, bool listRun)
{
    plat::TListItem* item = ListView1->Items().Item(i);
    // The compact command-line panel follows runs over the whole list only.
    const bool compact = listRun && CommandLineMode();
    ProgressBar1->SetPosition(1);
    ProgressBar1->SetVisible(true);
    if (compact) ProgressBar2->SetPosition(1);
    ListView1->SetFocus();
    if (listRun) {
        item->MakeVisible(false);
        ListView1->SetSelected(item);
    }
    item->SubItems().SetStrings(rcStatus, u"Processing...");
    ListView1->Repaint();
    pdf::TTalvanePDFLibrary0912 a, b;
    StatusBar1->Panels()[1]->SetText(u"Status: Processing..." + Dec(listRun ? i + 1 : 1) + u"/" + Dec(n));
    StatusBar1->Repaint();

    const plat::WideString path = item->SubItems()[rcPath], password = item->SubItems()[rcPassword];
    // B that does not open has no images: each one then comes from A, as a bitmap.
    if (a.LoadFromFile(path, password) != 1) {
        item->SubItems().SetStrings(rcImages, u"0");
        item->SubItems().SetStrings(rcStatus, u"Failed");
        ++report.Failed;
        if (report.FirstFailed.empty()) report.FirstFailed = path;
        return;
    }
    b.LoadFromFile(path, password);
    a.SetFindImagesMode(pdf::fimObjectsDecoded);
    // Saving to files (a target folder) reads A's PNG files straight back for their pixels only:
    // there their image data need not be compressed.
    a.SetUncompressedPNG(!target.empty());
    const int32_t count = a.FindImages();
    const plat::WideString countText = Dec(count);
    item->SubItems().SetStrings(rcImages, countText);
    if (compact) LabelImageCount->SetCaption(u"Image Count: " + countText);
    b.SetFindImagesMode(pdf::fimObjectsKept);
    b.FindImages();
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(count + 1);
    if (compact) {
        ProgressBar2->SetPosition(0);
        ProgressBar2->SetMin(0);
        ProgressBar2->SetMax(count);
    }
    const plat::WideString base = BaseName(item->Caption());
    bool rowFailed = false;
    for (int32_t l = 1; l <= count && !plat::Application()->Terminated(); ++l) {
        // The extension is known only once B has the image: the target is named without it.
        const plat::WideString name = ImageNameIn(rowFolder, base, l, countText, plat::WideString());
        bool ok = false;
        try {
            ok = deliver(a, b, l, name);
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok) {
            ++report.Written;
        } else {
            rowFailed = true;
            ++report.Failed;
            if (report.FirstFailed.empty()) report.FirstFailed = ToFilePath(target + name);
        }
        ProgressBar1->StepBy(1);
        if (compact) ProgressBar2->StepBy(1);
        plat::Application()->ProcessMessages();
    }
    item->SubItems().SetStrings(rcStatus, rowFailed ? u"Failed" : u"Done!");
    if (listRun) plat::Application()->ProcessMessages();
}

void TFrmMain::BitBtnExtractNsaveClick(plat::TObject*)
{
    if (FRunning || ListView1->Items().Count() == 0) return;
    plat::WideString folder;
    if (!plat::SelectDirectory(u"Save Path:", plat::WideString(), folder)) return;
    SetRunning(true);
    // Whatever ends the run, the buttons and the progress bar come back.
    struct Restore {
        TFrmMain* form;
        ~Restore() { form->SetRunning(false); }
    } restore{this};

    // The preview's images are those of the last extraction into it; this run replaces them.
    if (qsapp::FormExtractView != nullptr) qsapp::FormExtractView->ClearImages();
    plat::TListItems& items = ListView1->Items();
    const int n = items.Count();
    for (int i = 0; i < n; ++i) items.Item(i)->SubItems().SetStrings(rcStatus, u"Ready");
    const std::vector<plat::WideString> folders = RowFolders();
    TSaveReport report;
    for (int i = 0; i < n && !plat::Application()->Terminated(); ++i) {
        try {
            const plat::WideString& rowFolder = folders[static_cast<size_t>(i)];
            ExtractRow(
                i, n, rowFolder,
                [&](pdf::TOstrada& a, pdf::TOstrada& b, int32_t l, const plat::WideString& name) {
                    return SaveOneImage(a, b, l, folder + name, folder + u"\\" + rowFolder);
                },
                folder, report, true);
        } catch (...) {
            items.Item(i)->SubItems().SetStrings(rcStatus, u"Failed");
            FLastReport = report;
            throw;
        }
    }
    FLastReport = report;
    // The program is ending: no question after the image in hand.
    if (plat::Application()->Terminated()) return;
    StatusBar1->Panels()[1]->SetText(u"Status: Complete.");
    int answer;
    if (report.Failed == 0) {
        answer = plat::MessageDlg(u"Image(s) saved successfully. Open output folder?", plat::mtInformation, plat::mbYesNo, 0);
    } else {
        answer = plat::MessageDlg(Dec(report.Failed) + u" image(s) could not be saved (first: " + report.FirstFailed +
                                      u"). Open output folder?",
                                  plat::mtWarning, plat::mbYesNo, 0);
    }
    if (answer == plat::mrYes)
        plat::ShellExecuteW(Handle(), u"open", ToFilePath(folder).c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL);
    if (CommandLineMode()) plat::Application()->Terminate();
}

}  // namespace qsapp
