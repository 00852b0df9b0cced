// The responder: the one place where the program waits for a person.
#include "platform/dialogs.h"

#include "platform/sysutils.h"
#include "platform/ui_internal.h"

#include <QAction>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {

QString Q(const WideString& s)
{
    return QString::fromStdU16String(s);
}

// Guards both the unanswered list and its handler; Unanswered, TakeUnansweredDialogs and
// SetUnansweredDialogHandler each take it.
std::mutex gUnansweredMutex;
// One "kind: text" line per dialog nobody answered, kept until TakeUnansweredDialogs moves them
// out.
std::vector<WideString> gUnanswered;
std::function<void(const WideString&)> gUnansweredHandler;

// Records one unanswered dialog in the list and passes it to the handler. For kind "MessageDlg"
// and text "Save changes?" the stored line is "MessageDlg: Save changes?".
void Unanswered(const WideString& kind, const WideString& text)
{
    WideString line = kind + u": " + text;
    std::function<void(const WideString&)> handler;
    {
        std::lock_guard<std::mutex> guard(gUnansweredMutex);
        gUnanswered.push_back(line);
        // The handler is copied under the lock and called after the lock is released, so a handler
        // that calls back into TakeUnansweredDialogs or SetUnansweredDialogHandler does not relock
        // the non-recursive mutex.
        handler = gUnansweredHandler;
    }
    if (handler) handler(line);
}

// The answer of a dismissed box: Cancel when there is one, else No, else OK.
int DismissedResult(TMsgDlgButtons b)
{
    // Abort comes after Cancel and No, so Yes|No|Cancel gives mrCancel, Yes|No gives mrNo, and
    // Abort|Retry|Ignore gives mrAbort.
    if (b & mbCancel) return mrCancel;
    if (b & mbNo) return mrNo;
    if (b & mbAbort) return mrAbort;
    return mrOk;
}

// Gives the identifier of the cancelling choice for a MessageBox button set: MB_YESNO gives IDNO,
// MB_ABORTRETRYIGNORE gives IDABORT, and MB_OK or any unlisted value gives IDOK.
int DismissedId(UINT flags)
{
    // Only the low four bits name the button set; icon bits are masked off, so MB_YESNO combined
    // with MB_ICONQUESTION still matches MB_YESNO.
    switch (flags & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

// Offscreen: nobody answers. Records, reports, and gives the cancelling answer at once.
class TOffscreenResponder final : public TResponder {
public:
    int MessageDlg(const WideString& Msg, TMsgDlgType, TMsgDlgButtons Buttons) override
    {
        Unanswered(u"MessageDlg", Msg);
        return DismissedResult(Buttons);
    }
    int MessageBox(HWND, const WideString& Text, const WideString&, UINT Flags) override
    {
        Unanswered(u"MessageBox", Text);
        return DismissedId(Flags);
    }
    void ErrorBox(const WideString& Message) override { Unanswered(u"ErrorBox", Message); }
    // Returns false without touching Request, so Files, FileName and FilterIndex keep whatever the
    // caller put there.
    bool OpenFile(TOpenDialogRequest& Request) override
    {
        Unanswered(u"OpenFile", Request.Title);
        return false;
    }
    bool SelectFolder(const WideString& Caption, WideString&) override
    {
        Unanswered(u"SelectFolder", Caption);
        return false;
    }
    bool ChooseColor(TColor&) override
    {
        // A colour dialog has no text to record, so the stored line ends right after "ChooseColor:
        // ".
        Unanswered(u"ChooseColor", u"");
        return false;
    }
    bool ChooseFont(TFont& Font) override
    {
        Unanswered(u"ChooseFont", Font.Name());
        return false;
    }
    int TrackPopup(const std::vector<TPopupEntry>& Entries, TPoint) override
    {
        // Only the first entry's caption is recorded, or empty text for an empty list; -1 is the
        // same "nothing chosen" index that ExecPopupMenu returns.
        Unanswered(u"TrackPopup", Entries.empty() ? WideString() : Entries.front().Caption);
        return -1;
    }
    bool ShellExecute(const WideString& Operation, const WideString& File, const WideString&,
                      const WideString&) override
    {
        Unanswered(u"ShellExecute", Operation + u" " + File);
        return false;
    }
    // Form must not be null because its caption is read; it is given mrCancel as its modal result,
    // matching the cancelling answers above.
    void ModalShown(TForm* Form) override
    {
        Unanswered(u"ShowModal", Form->Caption());
        Form->SetModalResult(mrCancel);
    }
};

// With a screen: Qt's dialogs.
class TQtResponder final : public TResponder {
public:
    // DlgType picks the icon and title; mtCustom and any other type get no icon and the
    // application name as title.
    int MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override
    {
        QMessageBox box;
        box.setText(Q(Msg));
        switch (DlgType) {
        case mtWarning: box.setIcon(QMessageBox::Warning); box.setWindowTitle(QStringLiteral("Warning")); break;
        case mtError: box.setIcon(QMessageBox::Critical); box.setWindowTitle(QStringLiteral("Error")); break;
        case mtInformation: box.setIcon(QMessageBox::Information); box.setWindowTitle(QStringLiteral("Information")); break;
        case mtConfirmation: box.setIcon(QMessageBox::Question); box.setWindowTitle(QStringLiteral("Confirm")); break;
        default: box.setWindowTitle(QCoreApplication::applicationName()); break;
        }
        struct Map {
            TMsgDlgButtons bit;
            QMessageBox::StandardButton qt;
            int result;
        };
        // Table order decides the order in which buttons are added, and the same table maps the
        // pressed Qt button back to a result.
        static const Map kMap[] = {
            {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
            {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
            {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
            {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
            {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
        };
        for (const Map& m : kMap)
            if (Buttons & m.bit) box.addButton(m.qt);
        // An answer that matches no row in the table falls back to the cancelling answer for the
        // requested buttons.
        const int answer = box.exec();
        for (const Map& m : kMap)
            if (answer == m.qt) return m.result;
        return DismissedResult(Buttons);
    }
    int MessageBox(HWND, const WideString& Text, const WideString& Caption, UINT Flags) override
    {
        QMessageBox box;
        box.setText(Q(Text));
        box.setWindowTitle(Q(Caption));
        // The icon choice sits in bits 0xF0, apart from the button-set nibble checked below; an
        // unlisted icon value leaves the box without an icon.
        switch (Flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (Flags & 0xF) {
        case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MB_RETRYCANCEL: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
        case MB_ABORTRETRYIGNORE:
            box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
            break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        // Any other result maps to the cancelling identifier of the button set, as in the
        // offscreen responder.
        switch (box.exec()) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Retry: return IDRETRY;
        case QMessageBox::Abort: return IDABORT;
        case QMessageBox::Ignore: return IDIGNORE;
        default: return DismissedId(Flags);
        }
    }
    void ErrorBox(const WideString& Message) override
    {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), Q(Message), QMessageBox::Ok);
        box.exec();
    }
    bool OpenFile(TOpenDialogRequest& Request) override
    {
        // "Text|*.a;*.b|..." becomes Qt's "Text (*.a *.b);;...".
        QStringList parts = Q(Request.Filter).split(QLatin1Char('|'));
        QStringList filters;
        // Walks the filter as (text, patterns) pairs; a trailing text with no pattern part is
        // dropped. Example: "Images|*.png;*.jpg|All|*.*" becomes "Images (*.png *.jpg)" and "All
        // (*.*)".
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + parts[i + 1].replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QStringLiteral(")");
        QFileDialog dlg(nullptr, Q(Request.Title), Q(Request.InitialDir));
        dlg.setNameFilters(filters);
        // FilterIndex is 1-based; zero, negative or too-large values leave Qt's default filter
        // selected.
        if (Request.FilterIndex >= 1 && Request.FilterIndex <= filters.size())
            dlg.selectNameFilter(filters[Request.FilterIndex - 1]);
        dlg.setFileMode(Request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!Request.FileName.empty()) dlg.selectFile(Q(Request.FileName));
        // On cancel Request is left unchanged.
        if (dlg.exec() != QDialog::Accepted) return false;
        Request.Files.clear();
        for (const QString& f : dlg.selectedFiles()) Request.Files.push_back(f.toStdU16String());
        // Writes back the 1-based index of the chosen filter; if the name is not in the list,
        // indexOf gives -1 and the index becomes 0.
        Request.FilterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
        if (!Request.Files.empty()) Request.FileName = Request.Files.front();
        return !Request.Files.empty();
    }
    bool SelectFolder(const WideString& Caption, WideString& Folder) override
    {
        // An empty answer counts as cancel and leaves Folder as it was; Folder is both the
        // starting directory and the result.
        const QString d = QFileDialog::getExistingDirectory(nullptr, Q(Caption), Q(Folder));
        if (d.isEmpty()) return false;
        Folder = d.toStdU16String();
        return true;
    }
    bool ChooseColor(TColor& Color) override
    {
        // The colour goes through ColorToRGB and is split into channels for the dialog; the answer
        // is packed back with RGB.
        const COLORREF c = ColorToRGB(Color);
        const QColor chosen = QColorDialog::getColor(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        // QColorDialog returns an invalid colour when the dialog is cancelled, which leaves Color
        // untouched.
        if (!chosen.isValid()) return false;
        Color = static_cast<TColor>(RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                                        static_cast<uint8_t>(chosen.blue())));
        return true;
    }
    bool ChooseFont(TFont& Font) override
    {
        QFont initial(Q(Font.Name()));
        // Height is used by its magnitude as a pixel size, clamped to at least 1: -13 and 13 both
        // give 13, and 0 gives 1.
        initial.setPixelSize(std::max(1, std::abs(Font.Height())));
        initial.setBold(Font.Style() & fsBold);
        initial.setItalic(Font.Style() & fsItalic);
        initial.setUnderline(Font.Style() & fsUnderline);
        initial.setStrikeOut(Font.Style() & fsStrikeOut);
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, initial);
        if (!ok) return false;
        Font.SetName(chosen.family().toStdU16String());
        // A size in points (the dialog's usual answer) becomes pixels at 96 dots per inch.
        const int px = chosen.pixelSize() > 0 ? chosen.pixelSize() : static_cast<int>(chosen.pointSizeF() * 96 / 72 + 0.5);
        // Stored negative, the same form that ChooseFont reads back through std::abs.
        Font.SetHeight(-std::max(1, px));
        // The style is rebuilt from zero, so any bits other than these four are cleared.
        TFontStyles style = 0;
        if (chosen.bold()) style |= fsBold;
        if (chosen.italic()) style |= fsItalic;
        if (chosen.underline()) style |= fsUnderline;
        if (chosen.strikeOut()) style |= fsStrikeOut;
        Font.SetStyle(style);
        return true;
    }
    int TrackPopup(const std::vector<TPopupEntry>& Entries, TPoint ScreenPos) override
    {
        return ui::ExecPopupMenu(Entries, ScreenPos);
    }
    bool ShellExecute(const WideString&, const WideString& File, const WideString&, const WideString&) override
    {
        // Backslashes become slashes; text with "://" is opened as a URL and anything else as a
        // local file. Operation, parameters and directory are not used.
        QString f = Q(File);
        f.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QUrl url = f.contains(QStringLiteral("://")) ? QUrl(f) : QUrl::fromLocalFile(f);
        return QDesktopServices::openUrl(url);
    }
    void ModalShown(TForm*) override {}
};

// Set through SetResponder; while null, DefaultResponder chooses on every call.
TResponder* gResponder = nullptr;

}  // namespace

namespace {
// A timeout in milliseconds, default 20000, that is only stored and read here; it is atomic so it
// can be set and read from different threads.
std::atomic<int> gForgottenModalMs{20000};
}

void SetForgottenModalTimeout(int milliseconds)
{
    gForgottenModalMs.store(milliseconds);
}

int ForgottenModalTimeout()
{
    return gForgottenModalMs.load();
}

namespace ui {

void ReportUnanswered(const WideString& kind, const WideString& text)
{
    Unanswered(kind, text);
}

int ExecPopupMenu(const std::vector<TPopupEntry>& Entries, TPoint ScreenPos)
{
    // The list becomes a tree of menus: levels[n] is the menu that takes entries of level n,
    // a submenu entry opens the next one. Qt owns each submenu through its parent menu.
    QMenu menu;
    std::vector<QMenu*> levels{&menu};
    std::vector<QAction*> actions;
    for (const TPopupEntry& e : Entries) {
        // Negative levels count as 0, and a level deeper than the deepest open submenu goes into
        // that submenu: level 3 with only levels[0] and levels[1] open lands in levels[1].
        const size_t level = std::min(static_cast<size_t>(std::max(e.Level, 0)), levels.size() - 1);
        // Shrinking closes the deeper submenus, so an entry at level 0 after a submenu goes back
        // into the top menu.
        levels.resize(level + 1);
        QMenu* into = levels.back();
        // The separator's action is still pushed, so actions[i] always belongs to Entries[i].
        if (e.Caption == u"-") {
            actions.push_back(into->addSeparator());
            continue;
        }
        const QString caption = Q(e.Caption);
        QAction* a = nullptr;
        if (e.SubMenu) {
            QMenu* sub = into->addMenu(caption);
            a = sub->menuAction();
            levels.push_back(sub);
        } else {
            a = into->addAction(caption);
            // Only checked entries become checkable, so unchecked entries show no check mark.
            a->setCheckable(e.Checked);
            a->setChecked(e.Checked);
        }
        a->setEnabled(e.Enabled);
        // If several entries in one menu are marked Default, the last one wins.
        if (e.Default) into->setDefaultAction(a);
        actions.push_back(a);
    }
    QAction* chosen = menu.exec(QPoint(ScreenPos.X, ScreenPos.Y));
    // Maps the chosen action back to its index in Entries; a dismissed menu (null) and submenu
    // entries both give -1.
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i] == chosen && chosen != nullptr && !Entries[i].SubMenu) return static_cast<int>(i);
    return -1;
}

}  // namespace ui

// Both responders are built once; ui::Offscreen() is asked on every call, so the choice follows
// its current answer.
TResponder* DefaultResponder()
{
    static TOffscreenResponder offscreen;
    static TQtResponder qt;
    if (ui::Offscreen()) return &offscreen;
    return &qt;
}

TResponder* Responder()
{
    return gResponder != nullptr ? gResponder : DefaultResponder();
}

// Returns the effective responder, which is a default one when none was set; passing it back
// restores behaviour but keeps that responder fixed instead of chosen per call.
TResponder* SetResponder(TResponder* responder)
{
    TResponder* old = Responder();
    gResponder = responder;
    return old;
}

// The list is moved out under the lock; clear() puts the moved-from vector into a known empty
// state for later pushes.
std::vector<WideString> TakeUnansweredDialogs()
{
    std::lock_guard<std::mutex> guard(gUnansweredMutex);
    auto out = std::move(gUnanswered);
    gUnanswered.clear();
    return out;
}

// An empty handler stops the callbacks, while the list still collects lines.
void SetUnansweredDialogHandler(std::function<void(const WideString& Description)> handler)
{
    std::lock_guard<std::mutex> guard(gUnansweredMutex);
    gUnansweredHandler = std::move(handler);
}

// HelpCtx is ignored; the windows are repainted after the dialog closes.
int MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/)
{
    const int answer = Responder()->MessageDlg(Msg, DlgType, Buttons);
    ui::RepaintAfterDialog();
    return answer;
}

void ShowMessage(const WideString& Msg)
{
    Responder()->MessageDlg(Msg, mtCustom, mbOK);
    ui::RepaintAfterDialog();
}

// A null text becomes empty, and a null caption becomes "Error".
int MessageBoxW(HWND hwnd, const char16_t* text, const char16_t* caption, UINT flags)
{
    const int answer = Responder()->MessageBox(hwnd, text ? WideString(text) : WideString(),
                                               caption ? WideString(caption) : WideString(u"Error"), flags);
    ui::RepaintAfterDialog();
    return answer;
}

void ShowErrorBox(const WideString& Message)
{
    Responder()->ErrorBox(Message);
}

// Root is ignored; Directory is both the starting folder and the result.
bool SelectDirectory(const WideString& Caption, const WideString& /*Root*/, WideString& Directory)
{
    const bool chosen = Responder()->SelectFolder(Caption, Directory);
    ui::RepaintAfterDialog();
    return chosen;
}

bool ChooseColorDialog(TColor& Color)
{
    return Responder()->ChooseColor(Color);
}

// Works on a copy, so FColor changes only when a colour is chosen.
bool TColorDialog::Execute()
{
    TColor c = FColor;
    if (!ChooseColorDialog(c)) return false;
    FColor = c;
    return true;
}

// Works on a copy through Assign, so FFont changes only when the dialog is confirmed.
bool TFontDialog::Execute()
{
    TFont chosen;
    chosen.Assign(FFont);
    if (!Responder()->ChooseFont(chosen)) return false;
    FFont.Assign(chosen);
    return true;
}

bool OpenFileDialog(TOpenDialogRequest& Request)
{
    const bool chosen = Responder()->OpenFile(Request);
    ui::RepaintAfterDialog();
    return chosen;
}

// Builds the chain of submenu captions above an entry. With File(level 0, submenu), Recent(1,
// submenu), a.txt(2), index 2 gives "File > Recent > a.txt"; an out-of-range index gives empty
// text.
WideString PopupEntryPath(const std::vector<TPopupEntry>& Entries, size_t Index)
{
    if (Index >= Entries.size()) return WideString();
    WideString path = Entries[Index].Caption;
    int level = Entries[Index].Level;
    // Each step up is the nearest submenu entry before it one level higher.
    for (size_t i = Index; i-- > 0 && level > 0;) {
        if (Entries[i].Level >= level || !Entries[i].SubMenu) continue;
        path = Entries[i].Caption + u" > " + path;
        level = Entries[i].Level;
    }
    return path;
}

int TrackPopupMenu(const std::vector<TPopupEntry>& Entries, TPoint ScreenPos)
{
    return Responder()->TrackPopup(Entries, ScreenPos);
}

HINSTANCE_RESULT ShellExecuteW(HWND /*hwnd*/, const char16_t* operation, const char16_t* file,
                               const char16_t* parameters, const char16_t* directory, int /*showCmd*/)
{
    auto s = [](const char16_t* p) { return p ? WideString(p) : WideString(); };
    // Returns 42 when the responder reports success and 2 otherwise; hwnd and showCmd are not
    // used.
    return Responder()->ShellExecute(s(operation), s(file), s(parameters), s(directory)) ? 42 : 2;
}

}  // namespace plat
