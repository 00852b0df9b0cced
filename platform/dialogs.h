// Everything that waits for a person goes through one replaceable responder: message boxes,
// the application's error box, the file-open dialog, the folder picker, the colour dialog,
// popup menus, ShellExecuteW, and a hook inside each modal form's loop. The default responder
// uses Qt's dialogs and the desktop services; on a platform without a screen (offscreen) it
// never waits: it records the request, reports it as unanswered (tests fail) and gives the
// cancelling answer. Tests install their own responder to answer.
#pragma once

#include "platform/controls.h"
#include "platform/winuser.h"

#include <functional>
#include <memory>
#include <vector>

namespace plat {

class TForm;

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// TMsgDlgButtons: a set of these bits.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons mbYes = 0x001, mbNo = 0x002, mbOK = 0x004, mbCancel = 0x008, mbAbort = 0x010,
                         mbRetry = 0x020, mbIgnore = 0x040, mbAll = 0x080, mbNoToAll = 0x100,
                         mbYesToAll = 0x200, mbHelp = 0x400;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel, mbYesNo = mbYes | mbNo,
                         mbOKCancel = mbOK | mbCancel, mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// MessageBox flags and results.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30,
               MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100, MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// The file-open dialog's settings and answer.
struct TOpenDialogRequest {
    WideString Title;
    WideString Filter;       // "Description|*.a;*.b|Other|*.c" pairs
    int FilterIndex = 1;     // 1-based
    WideString InitialDir;
    WideString FileName;
    bool MultiSelect = false;
    // Answer: the chosen files (full paths) and the filter index used.
    std::vector<WideString> Files;
};

// One entry of a popup menu as the responder sees it. A menu with submenus comes as one list in
// the order the entries show: an entry that opens a submenu (SubMenu) is followed at once by the
// submenu's entries, one Level deeper. Such an entry is never an answer itself; an entry is
// enabled only when it and every entry above it are.
struct TPopupEntry {
    WideString Caption;      // "-" for a separator
    bool Enabled = true;
    bool Checked = false;
    bool Default = false;
    int Level = 0;           // 0 for the entries of the menu itself
    bool SubMenu = false;
};

// The captions from the top menu down to Entries[Index], joined by " > " ("Save Selected As > PNG"):
// a name for an entry that stays the same wherever its submenu sits. Empty for an index outside.
WideString PopupEntryPath(const std::vector<TPopupEntry>& Entries, size_t Index);

// The answers of the person. Each method gives what the dialog would return.
class TResponder {
public:
    virtual ~TResponder() = default;
    // MessageDlg: a mr* result of one of the buttons (mrCancel, or mrNo/mrOK when there is no
    // Cancel button, for a dismissed box).
    virtual int MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) = 0;
    // MessageBox: an ID* result.
    virtual int MessageBox(HWND Owner, const WideString& Text, const WideString& Caption, UINT Flags) = 0;
    // The application's error box (an exception reached the message loop).
    virtual void ErrorBox(const WideString& Message) = 0;
    // File-open: true with Request.Files filled when files were chosen.
    virtual bool OpenFile(TOpenDialogRequest& Request) = 0;
    // Folder picker: true with Folder set when one was chosen.
    virtual bool SelectFolder(const WideString& Caption, WideString& Folder) = 0;
    // Colour dialog: true with Color set when one was chosen.
    virtual bool ChooseColor(TColor& Color) = 0;
    // Font dialog: true with Font's face, height, style and colour set when one was chosen.
    // A responder that does not answer fonts cancels it.
    virtual bool ChooseFont(TFont& Font)
    {
        (void)Font;
        return false;
    }
    // Popup menu at a screen point: the index in Entries of the chosen entry (a submenu's entries
    // included), -1 when dismissed.
    virtual int TrackPopup(const std::vector<TPopupEntry>& Entries, TPoint ScreenPos) = 0;
    // ShellExecuteW: opens a document, a folder or an address; true when it was handed over.
    virtual bool ShellExecute(const WideString& Operation, const WideString& File, const WideString& Parameters,
                              const WideString& Directory) = 0;
    // Runs inside the modal loop of Form once it is shown: a test clicks, types and closes
    // there. When it returns with the form still modal, the loop goes on waiting for input.
    virtual void ModalShown(TForm* Form) = 0;
};

// The responder in use (never nullptr) and its replacement; SetResponder(nullptr) puts the
// default back. Returns the previous one (not owned).
TResponder* Responder();
TResponder* SetResponder(TResponder* responder);
// The default: Qt dialogs with a screen, the recording answers offscreen.
TResponder* DefaultResponder();

// Requests the offscreen default answered for nobody, as "Kind: text" lines; Take clears them.
std::vector<WideString> TakeUnansweredDialogs();
// Called at once with each such request (the test main fails the running test with it).
void SetUnansweredDialogHandler(std::function<void(const WideString& Description)> handler);
// Offscreen, a modal form still open this long after its responder hook returned is
// reported ("ShowModal left open: <caption>") and ends with mrCancel; 20 s by default.
void SetForgottenModalTimeout(int milliseconds);
int ForgottenModalTimeout();

// ---- The calls the program makes ----
int MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
void ShowMessage(const WideString& Msg);
int MessageBoxW(HWND hwnd, const char16_t* text, const char16_t* caption, UINT flags);
// The error box of the application.
void ShowErrorBox(const WideString& Message);
bool SelectDirectory(const WideString& Caption, const WideString& Root, WideString& Directory);
bool ChooseColorDialog(TColor& Color);

// Stands for TColorDialog and TFontDialog: Execute asks the responder, starting from Color /
// Font, and changes them only when the person chose (true).
class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    bool Execute();

private:
    TColor FColor = clBlack;
};

class TFontDialog : public TComponent {
public:
    explicit TFontDialog(TComponent* AOwner) : TComponent(AOwner) {}
    TFont& Font() { return FFont; }
    bool Execute();

private:
    TFont FFont;
};
bool OpenFileDialog(TOpenDialogRequest& Request);
int TrackPopupMenu(const std::vector<TPopupEntry>& Entries, TPoint ScreenPos);

using HINSTANCE_RESULT = intptr_t;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5;
// Greater than 32 on success, as the original; 2 (file not found) when the responder refused.
HINSTANCE_RESULT ShellExecuteW(HWND hwnd, const char16_t* operation, const char16_t* file, const char16_t* parameters,
                               const char16_t* directory, int showCmd);

}  // namespace plat
