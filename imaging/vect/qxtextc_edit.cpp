// TQXTextControl's interaction: painting the window, caret movement and selection, keys, mouse,
// format commands and the clipboard; and TQXEdit.
#include "imaging/vect/qxtextc.h"

#include "imaging/core/qxgdiplus.h"
#include "imaging/vect/qxvect_unit.h"
#include "platform/caret.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"
#include "platform/threads.h"
#include "platform/winuser.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace imaging {

namespace {

constexpr char kLineBreak = 10;
// Font heights outside this magnitude are not drawn by the layer anyway; records from the
// clipboard are held to it, and growing stops there.
constexpr int32_t kMaxFontHeight = 4000;

bool IsSeparator(char ch) { return uint8_t(ch) <= 32; }

// ShortCut(Key, Shift): the key code with the shift bits of a shortcut value.
uint16_t ShortCutOf(plat::WORD key, plat::TShiftState shift) {
    uint16_t v = uint16_t(key & 0x0FFF);
    if (shift & plat::ssShift) v |= 0x2000;
    if (shift & plat::ssCtrl) v |= 0x4000;
    if (shift & plat::ssAlt) v |= 0x8000;
    return v;
}

// Opens the clipboard, up to 10 tries 20 ms apart.
bool OpenClipboardRetry(plat::HWND owner) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (plat::OpenClipboard(owner)) return true;
        plat::Sleep(20);
    }
    return false;
}

// A record from outside (the clipboard): the fields the drawing reads are held to their ranges
// and the bytes that take no part in it are zeroed, so that equal formats intern as one.
TQXCharFormat SanitizedFormat(const uint8_t* bytes) {
    TQXCharFormat f;
    std::memcpy(&f, bytes, sizeof f);
    f.UseCount = 0;
    SetCharFormatFontName(f, CharFormatFontName(f));
    f.Height = std::clamp(f.Height, -kMaxFontHeight, kMaxFontHeight);
    f.Style &= 0x0F;
    if (f.BackStyle > plat::bsDiagCross) f.BackStyle = plat::bsSolid;
    if (f.Alignment > 3) f.Alignment = 0;
    std::memset(f.Reserved1, 0, sizeof f.Reserved1);
    std::memset(f.Reserved2, 0, sizeof f.Reserved2);
    f.Color &= 0xFFFFFF;
    f.BackColor &= 0xFFFFFF;
    return f;
}

// A global block holding bytes (GHND: the rest zero).
plat::HGLOBAL BlockOf(const uint8_t* data, size_t used, size_t size) {
    plat::HGLOBAL g = plat::GlobalAlloc(plat::GHND, size);
    if (g == nullptr) return nullptr;
    if (used != 0) {
        std::memcpy(plat::GlobalLock(g), data, used);
        plat::GlobalUnlock(g);
    }
    return g;
}

}  // namespace

// ---- Window ----

void TQXTextControl::CreateParams(plat::TCreateParams& Params) {
    plat::TCustomControl::CreateParams(Params);
    // Without the horizontal and vertical redraw class styles a resize does not invalidate the
    // whole window; the WM_SIZE case in WndProc calls Update instead.
    Params.WindowClassStyle &= ~(plat::CS_HREDRAW | plat::CS_VREDRAW);
}

// A non-solid box brush leaves parts of the box uncovered, so the region of FBackground under the
// control (Left, Top onward, buffer-sized) is copied in first. A solid brush overwrites every
// pixel, so the copy is skipped. A clear brush leaves only the copied background.
void TQXTextControl::PaintBackground() {
    plat::TBitmap& buffer = *FPaintBuffer;
    if (FBoxBrush.Style() != plat::bsSolid && FBackground != nullptr)
        buffer.Canvas().CopyRect(plat::Rect(0, 0, buffer.Width(), buffer.Height()), FBackground->Canvas(),
                                 plat::Rect(Left(), Top(), Left() + buffer.Width(), Top() + buffer.Height()));
    if (FBoxBrush.Style() != plat::bsClear) {
        buffer.Canvas().Brush().SetColor(FBoxBrush.Color());
        buffer.Canvas().Brush().SetStyle(FBoxBrush.Style());
        buffer.Canvas().FillRect(plat::Rect(0, 0, buffer.Width(), buffer.Height()));
    }
}

// The caret is destroyed before drawing and created again after the blit, with height FCaretHeight
// at FCaretX/FCaretY as they stand once PaintTo has run. Returns early while hidden or without a
// parent, and the caret is then left untouched.
void TQXTextControl::Paint() {
    if (!Visible() || Parent() == nullptr) return;
    plat::DestroyCaret();
    plat::TBitmap& buffer = *FPaintBuffer;
    // The back buffer is reallocated only when the client size differs from it.
    if (buffer.Width() != ClientWidth() || buffer.Height() != ClientHeight()) buffer.SetSize(ClientWidth(), ClientHeight());
    PaintBackground();
    {
        // The inner block ends the TQXCanvas before the buffer is copied to the window.
        TQXCanvas canvas(buffer.Canvas(), false, true);
        // A zoom of zero or below counts as 1. The extents are unzoomed units: a client 400 pixels
        // wide at zoom 2 gives a width of 200.
        const double zoom = FZoom > 0 ? FZoom : 1.0;
        PaintTo(canvas, 0, 0, int32_t(ClientWidth() / zoom), int32_t(ClientHeight() / zoom));
    }
    Canvas().Draw(0, 0, &buffer);
    plat::CreateCaret(Handle(), nullptr, 0, FCaretHeight);
    plat::SetCaretPos(FCaretX, FCaretY);
    plat::ShowCaret(Handle());
}

void TQXTextControl::WndProc(plat::TMessage& Message) {
    switch (Message.Msg) {
    // Erasing is suppressed because Paint covers the whole client area from the buffer.
    case plat::WM_ERASEBKGND: Message.Result = 0; return;
    case plat::WM_SIZE:
        plat::TCustomControl::WndProc(Message);
        Update();
        return;
    case plat::WM_SETFOCUS:
        // The paint that follows puts the caret up.
        plat::TCustomControl::WndProc(Message);
        Invalidate();
        return;
    case plat::WM_KILLFOCUS:
        plat::TCustomControl::WndProc(Message);
        // The caret is shared by the thread's windows, so it is hidden and destroyed only when
        // this window owns it.
        if (plat::CaretInfo().Window == (HandleAllocated() ? Handle() : nullptr)) {
            plat::HideCaret(Handle());
            plat::DestroyCaret();
        }
        return;
    case plat::WM_LBUTTONDBLCLK:
        plat::TCustomControl::WndProc(Message);
        // Selects the word around the caret as the preceding button handling left it; an empty
        // text selects nothing.
        if (FTextLength > 0) WordSelectAtCaret();
        return;
    case plat::WM_CUT:
    case plat::WM_COPY:
    case plat::WM_PASTE: {
        const TQXTextShortcuts& sc = TextShortcuts();
        // The message is turned into the configured shortcut's key and sent through KeyDown with
        // Ctrl alone. It therefore matches only a Ctrl+key shortcut: Copy 0x4043 gives key 0x43,
        // which KeyDown rebuilds as 0x4043.
        const uint16_t value = Message.Msg == plat::WM_CUT ? sc.Cut : Message.Msg == plat::WM_COPY ? sc.Copy : sc.Paste;
        plat::WORD key = plat::WORD(value & 0x0FFF);
        KeyDown(key, plat::ssCtrl);
        return;
    }
    case plat::CM_WANTSPECIALKEY: {
        const auto key = plat::WORD(Message.WParam);
        // Tab and keys 33 to 40 (page keys, End, Home, arrows) are claimed by answering 1, so the
        // dialog navigation does not take them from the control.
        if (key == plat::VK_TAB || (key >= 33 && key <= 40)) {
            Message.Result = 1;
            plat::WORD k = key;
            KeyUp(k, plat::GetKeyState(plat::VK_SHIFT) < 0 ? plat::ssShift : 0);
            return;
        }
        plat::TCustomControl::WndProc(Message);
        return;
    }
    case plat::CN_CHAR: {
        auto ch = char16_t(Message.WParam);
        KeyPress(ch);
        return;
    }
    default: plat::TCustomControl::WndProc(Message);
    }
}

// ---- Caret movement and selection ----

void TQXTextControl::TakeFormatBeforeCaret() { GetCharFormat(FCaretPos - 1, FCurrentFormat); }

void TQXTextControl::MoveWordLeft() {
    const plat::ByteString& text = *FText;
    int32_t i = std::min(FCaretPos, FTextLength) - 1;
    if (i < 0) {
        FCaretPos = 0;
        return;
    }
    while (i > 0 && IsSeparator(text[size_t(i)])) --i;
    while (i > 0 && !IsSeparator(text[size_t(i)])) --i;
    // The backward scan stops on the separator before the word, so i steps forward onto the word's
    // first character. In "ab cd" with the caret at 5, i runs 4, 3 and stops at 2 (the space),
    // then becomes 3.
    if (IsSeparator(text[size_t(i)])) ++i;
    // Held to FTextLength - 1, so a word move never leaves the caret after the last character.
    FCaretPos = std::max(0, std::min(i, FTextLength - 1));
}

// Steps at least one character, skips separators, then runs to the first separator after the next
// word. In "ab cd", caret 0 moves to 2. Caret 2 runs to 5, which the clamp makes 4.
void TQXTextControl::MoveWordRight() {
    const plat::ByteString& text = *FText;
    int32_t i = FCaretPos;
    do ++i;
    while (i < FTextLength && IsSeparator(text[size_t(i)]));
    while (i < FTextLength && !IsSeparator(text[size_t(i)])) ++i;
    // An empty text has no last character: the caret stays at 0.
    FCaretPos = std::max(0, std::min(i, FTextLength - 1));
}

void TQXTextControl::ExtendSelection(int32_t Old, bool Shift) {
    if (!Shift) {
        ClearSelection();
        return;
    }
    // FSelEnd 0 counts as no selection: the old caret becomes the anchor and the new caret the
    // other end.
    if (FSelEnd == 0) {
        FSelStart = Old;
        FSelEnd = FCaretPos;
    } else if (Old < FCaretPos) {
        if (FSelEnd < FCaretPos)
            FSelEnd = FCaretPos;
        else
            FSelStart = FCaretPos;
    } else {
        if (FCaretPos < FSelStart)
            FSelStart = FCaretPos;
        else
            FSelEnd = FCaretPos;
    }
    // Keeps FSelStart <= FSelEnd when the caret crosses the other end.
    if (FSelStart > FSelEnd) std::swap(FSelStart, FSelEnd);
}

bool TQXTextControl::MoveCaretByKey(plat::WORD Key, plat::TShiftState Shift) {
    const bool ctrl = (Shift & plat::ssCtrl) != 0;
    const std::vector<int32_t>& cx = FCharX;
    const std::vector<int32_t>& cy = FCharY;
    // Only the line keys read the laid-out positions FCharX/FCharY, so only they force a layout
    // first; left and right work on indices.
    if (Key == plat::VK_HOME || Key == plat::VK_END || Key == plat::VK_UP || Key == plat::VK_DOWN) EnsureLayout();
    const int32_t old = FCaretPos;
    int32_t p = FCaretPos;
    switch (Key) {
    case plat::VK_LEFT:
        if (ctrl) {
            MoveWordLeft();
            p = FCaretPos;
        } else if (p > 0) {
            --p;
        }
        break;
    case plat::VK_RIGHT:
        if (ctrl) {
            MoveWordRight();
            p = FCaretPos;
        } else if (p < FTextLength) {
            ++p;
        }
        break;
    case plat::VK_HOME:
        if (ctrl) {
            p = 0;
        } else {
            // Walks back while characters sit on the caret's row or below, then steps forward onto
            // the row's first character. With characters 0-4 at y 0 and 5-9 at y 20, p 7 walks to
            // 4 and ends at 5.
            const int32_t top = cy[size_t(p)];
            while (p > 0 && cy[size_t(p)] >= top) --p;
            if (p != 0) ++p;
        }
        break;
    case plat::VK_END:
        if (ctrl) {
            p = FTextLength;
        } else {
            const int32_t top = cy[size_t(p)];
            while (p < FTextLength && cy[size_t(p)] == top) ++p;
            if (p != FTextLength) --p;
        }
        break;
    case plat::VK_UP: {
        // i ends on the last character of the row above. j then walks back to the first character
        // at or left of the caret x, and the right neighbour j+1 wins when it is nearer on the
        // same row. With x 0, 10, 20, 30, 40 and a caret x of 24, j stops at 2 (x 20); x 30 is 6
        // away against 4, so p is 2.
        const int32_t top = cy[size_t(p)];
        int32_t i = p - 1;
        while (i >= 0 && cy[size_t(i)] >= top) --i;
        if (i < 0) break;  // no line above
        int32_t j = i;
        while (j > 0 && cx[size_t(j)] > FCaretX) --j;
        if (j + 1 <= i && cy[size_t(j + 1)] == cy[size_t(j)] &&
            std::abs(cx[size_t(j + 1)] - FCaretX) < std::abs(cx[size_t(j)] - FCaretX))
            ++j;
        // If j walked into an earlier row, the caret goes to the end of the row above instead.
        p = cy[size_t(j)] == cy[size_t(i)] ? j : i;
        break;
    }
    case plat::VK_DOWN: {
        // Mirror of the up case: i is the first character of the next row, j walks right while
        // left of the caret x (never past the last character), and the left neighbour wins when
        // nearer.
        const int32_t top = cy[size_t(p)];
        int32_t i = p;
        while (i < FTextLength && cy[size_t(i)] <= top) ++i;
        if (i >= FTextLength) break;  // no line below
        int32_t j = i;
        while (j < FTextLength - 1 && cx[size_t(j)] < FCaretX) ++j;
        if (j - 1 >= i && cy[size_t(j - 1)] == cy[size_t(j)] &&
            std::abs(cx[size_t(j - 1)] - FCaretX) < std::abs(cx[size_t(j)] - FCaretX))
            --j;
        p = cy[size_t(j)] == cy[size_t(i)] ? j : i;
        break;
    }
    default: return false;
    }
    // Returns true for every movement key, even one that could not move, so KeyDown does not try
    // it as a shortcut.
    FCaretPos = std::clamp(p, 0, FTextLength);
    // Only a real move takes the format before the caret, updates or clears the selection and
    // redraws.
    if (FCaretPos != old) {
        TakeFormatBeforeCaret();
        ExtendSelection(old, (Shift & plat::ssShift) != 0);
        Update();
    }
    return true;
}

// ---- Mouse ----

void TQXTextControl::EnsureLayout() {
    // Input can arrive before the paint that follows an edit: positions are then laid out first,
    // as the window would have shown them.
    if (FTextLength > 0 && FCharY[0] < 0) Paint();
}

// The row is found by comparing Y with the characters' row tops. The scan then walks back while X
// lies more than one pixel left of a character, and the index is held to 0..FTextLength.
int32_t TQXTextControl::CaretIndexAt(int32_t X, int32_t Y) const {
    int32_t i = 0;
    while (i < FTextLength && Y > FCharY[size_t(i)]) ++i;
    if (Y <= FCharY[size_t(i)]) --i;
    while (i >= 0 && X < FCharX[size_t(i)] - 1) --i;
    return std::clamp(i, 0, FTextLength);
}

void TQXTextControl::CaretFromPoint(int32_t X, int32_t Y) {
    EnsureLayout();
    FCaretPos = CaretIndexAt(X, Y);
    TakeFormatBeforeCaret();
}

void TQXTextControl::DoCursorMoved() {
    if (OnCursorMoved) OnCursorMoved(this);
}

// With Shift, the selection runs from the anchor point of the last press to the new point. The
// anchor is kept as a client point and resolved to an index again each time.
void TQXTextControl::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) {
    plat::TCustomControl::MouseDown(Button, Shift, X, Y);
    if (CanFocus()) SetFocus();
    if (Shift & plat::ssShift) {
        CaretFromPoint(FAnchorX, FAnchorY);
        const int32_t anchor = FCaretPos;
        CaretFromPoint(X, Y);
        if (FCaretPos != anchor) ExtendSelection(anchor, true);
        FAnchorX = X;
        FAnchorY = Y;
    } else {
        FAnchorX = X;
        FAnchorY = Y;
        ClearSelection();
        CaretFromPoint(X, Y);
    }
    Update();
    DoCursorMoved();
}

void TQXTextControl::MouseMove(plat::TShiftState Shift, int X, int Y) {
    plat::TCustomControl::MouseMove(Shift, X, Y);
    // Acts only while this window holds the mouse capture, i.e. during a drag that began here.
    if (!HandleAllocated() || plat::GetCapture() != Handle()) return;
    // The selection is rebuilt each move from the anchor to the pointer; equal positions leave it
    // empty.
    ClearSelection();
    CaretFromPoint(FAnchorX, FAnchorY);
    const int32_t anchor = FCaretPos;
    CaretFromPoint(X, Y);
    if (FCaretPos != anchor) {
        FSelStart = std::min(anchor, FCaretPos);
        FSelEnd = std::max(anchor, FCaretPos);
    }
    Update();
    DoCursorMoved();
}

// The word starts where a left word move lands. In "ab cd" with the caret at 4, the start is 3 and
// the end 5, selecting "cd" and leaving the caret after it.
void TQXTextControl::WordSelectAtCaret() {
    const plat::ByteString& text = *FText;
    ClearSelection();
    MoveWordLeft();
    const int32_t start = FCaretPos;
    // The word runs to the first separator after it, the end of the text included (the caret's
    // word moves stop one short of the end).
    int32_t end = start;
    while (end < FTextLength && IsSeparator(text[size_t(end)])) ++end;
    while (end < FTextLength && !IsSeparator(text[size_t(end)])) ++end;
    while (end > start && IsSeparator(text[size_t(end - 1)])) --end;
    FCaretPos = end;
    TakeFormatBeforeCaret();
    FSelStart = start;
    FSelEnd = end;
    Update();
}

// ---- Keys ----

void TQXTextControl::KeyPress(char16_t& Key) {
    plat::TCustomControl::KeyPress(Key);
    // One byte in the ANSI code page; '?' for a character it cannot hold.
    const plat::ByteString bytes = plat::WideToAnsi(plat::WideString(1, Key));
    const char ch = bytes.empty() ? '?' : bytes[0];
    const auto code = uint8_t(ch);
    // Control characters below 32 and DEL are not inserted; Enter, Backspace and Delete arrive
    // through KeyDown instead.
    if (Key != 0 && code > 31 && code != 127) {
        DeleteSelection();
        // In overwrite mode the character at the caret is removed before the new one goes in.
        if (!FInsertMode) DeleteChar(FCaretPos);
        InsertChar(ch);
    }
    // Paints at once rather than through Update, for every key press, inserted or not.
    Paint();
}

void TQXTextControl::KeyUp(plat::WORD& Key, plat::TShiftState Shift) { plat::TCustomControl::KeyUp(Key, Shift); }

void TQXTextControl::KeyDown(plat::WORD& Key, plat::TShiftState Shift) {
    const TQXTextShortcuts& sc = TextShortcuts();
    // Shortcut value built before the switch; movement keys are handled before it is compared.
    const uint16_t cut = ShortCutOf(Key, Shift);
    switch (Key) {
    case plat::VK_BACK:
        if (FSelStart < FSelEnd) {
            DeleteSelection();
        } else if (FCaretPos > 0) {
            // Backspace moves the caret back one and deletes the character now at it. A selection
            // is deleted instead.
            --FCaretPos;
            DeleteChar(FCaretPos);
        }
        Update();
        break;
    case plat::VK_RETURN:
        InsertChar(kLineBreak);
        Update();
        break;
    case plat::VK_DELETE:
        if (FSelStart < FSelEnd)
            DeleteSelection();
        else
            DeleteChar(FCaretPos);
        Update();
        break;
    case plat::VK_INSERT: FInsertMode = !FInsertMode; break;
    case plat::VK_F1:
    case plat::VK_F2:
        // Shift+F1 shrinks and Shift+F2 grows the font of the selection and of the typing format
        // by one pixel; without Shift these keys do nothing here.
        if (Shift & plat::ssShift) {
            if (Key == plat::VK_F1)
                ShrinkSelectionFont();
            else
                GrowSelectionFont();
            Update();
        }
        break;
    default:
        if (MoveCaretByKey(Key, Shift)) break;
        if (cut == 0) break;
        if (cut == sc.AlignLeft || cut == sc.AlignCenter || cut == sc.AlignRight || cut == sc.AlignJustify) {
            // Stored in the coding of the object record's TextAlign: left 0, right 1, centre 2,
            // justify 3, so AlignCenter gives 2 and AlignRight 1.
            SetParagraphAlignment(cut == sc.AlignLeft ? 0 : cut == sc.AlignCenter ? 2 : cut == sc.AlignRight ? 1 : 3);
            Update();
        } else if (cut == sc.Copy) {
            CopyToClipboard();
        } else if (cut == sc.Cut) {
            CopyToClipboard();
            DeleteSelection();
            Update();
        } else if (cut == sc.Paste) {
            // Pasting replaces the selection.
            DeleteSelection();
            PasteFromClipboard();
            Update();
        } else if (cut == sc.Font) {
            // A memo limited to a single format offers no font or colour dialog.
            if (!FSingleFormat) {
                RunFontDialog();
                Update();
            }
        } else if (cut == sc.Bold || cut == sc.Italic || cut == sc.Underline) {
            ToggleSelectionStyle(cut == sc.Bold ? 0 : cut == sc.Italic ? 1 : 2);
            Update();
        } else if (cut == sc.BackColor) {
            if (!FSingleFormat) {
                RunBackColorDialog();
                Update();
            }
        }
        break;
    }
    // The base key handling runs after the control's own, for every key.
    plat::TCustomControl::KeyDown(Key, Shift);
}

void TQXTextControl::RunFontDialog() {
    plat::TFontDialog dialog(nullptr);
    plat::TFont& f = dialog.Font();
    // The dialog opens on the typing format; on OK both the selection and that format take the
    // chosen font.
    f.SetName(plat::AnsiToWide(CharFormatFontName(FCurrentFormat)));
    f.SetHeight(FCurrentFormat.Height);
    f.SetStyle(plat::TFontStyles(FCurrentFormat.Style & 0x0F));
    f.SetColor(FCurrentFormat.Color);
    if (dialog.Execute()) SetSelectionFont(dialog.Font());
}

void TQXTextControl::RunBackColorDialog() {
    plat::TColorDialog dialog(nullptr);
    dialog.SetColor(FCurrentFormat.BackColor);
    if (dialog.Execute()) SetSelectionBackColor(dialog.Color());
}

// ---- Format commands ----

template <class Change>
void TQXTextControl::ChangeSelectionFormats(Change change) {
    const int32_t start = std::clamp(FSelStart, 0, FTextLength);
    const int32_t end = std::clamp(FSelEnd, 0, FTextLength);
    for (int32_t i = start; i < end; ++i) {
        const int32_t old = (*FCharFormats)[size_t(i)];
        // For each selected character, the record is copied and changed, and the old record's use
        // count in the format table is lowered by one (never below zero). SetCharFormat then
        // stores the changed record for the character.
        TQXCharFormat record = FormatRecord(old);
        change(record);
        TQXCharFormat previous = FormatRecord(old);
        if (previous.UseCount > 0) {
            --previous.UseCount;
            (*FFormats)[size_t(old)] = CharFormatToBytes(previous);
        }
        SetCharFormat(i, record);
    }
    // Layout is invalidated from the first changed character on; an empty selection changes
    // nothing.
    if (start < end) InvalidateMetrics(start);
}

void TQXTextControl::SetSelectionFont(plat::TFont& F) {
    auto apply = [&F](TQXCharFormat& r) {
        SetCharFormatFontName(r, plat::WideToAnsi(F.Name()));
        r.Height = F.Height();
        r.Style = uint8_t(F.Style() & 0x0F);
        r.Color = F.Color();
    };
    ChangeSelectionFormats(apply);
    // The typing format changes too, so text typed next continues in the new font.
    apply(FCurrentFormat);
}

void TQXTextControl::SetSelectionBackColor(plat::TColor Colour) {
    auto apply = [Colour](TQXCharFormat& r) { r.BackColor = Colour; };
    ChangeSelectionFormats(apply);
    apply(FCurrentFormat);
}

namespace {

// One pixel larger or smaller in magnitude, keeping the sign; never 0.
int32_t SteppedHeight(int32_t h, bool grow) {
    // The magnitude is taken in 64 bits, so negating the most negative int cannot overflow, and it
    // is capped at kMaxFontHeight.
    const int32_t magnitude = std::min(h < 0 ? -int64_t(h) : int64_t(h), int64_t(kMaxFontHeight));
    const int32_t sign = h < 0 ? -1 : 1;
    int32_t next = grow ? std::min(magnitude + 1, kMaxFontHeight) : magnitude - 1;
    next *= sign;
    // A zero result becomes 1: shrinking 1 or -1 gives 1, and growing -12 gives -13.
    return next == 0 ? 1 : next;
}

}  // namespace

void TQXTextControl::GrowSelectionFont() {
    auto apply = [](TQXCharFormat& r) { r.Height = SteppedHeight(r.Height, true); };
    ChangeSelectionFormats(apply);
    apply(FCurrentFormat);
}

void TQXTextControl::ShrinkSelectionFont() {
    auto apply = [](TQXCharFormat& r) { r.Height = SteppedHeight(r.Height, false); };
    ChangeSelectionFormats(apply);
    apply(FCurrentFormat);
}

void TQXTextControl::ToggleSelectionStyle(int Bit) {
    // Bit is 0 bold, 1 italic or 2 underline, as KeyDown passes it.
    const auto mask = uint8_t(1u << (Bit & 7));
    if (FSelStart < FSelEnd && FSelStart < FTextLength) {
        // The first selected character decides: the whole selection takes its style flipped.
        TQXCharFormat first{};
        GetCharFormat(FSelStart, first);
        // The whole style byte is replaced, not only the toggled bit. If the first character is
        // bold and italic, Ctrl+B makes every selected character italic only.
        const auto style = uint8_t(first.Style ^ mask);
        ChangeSelectionFormats([style](TQXCharFormat& r) { r.Style = style; });
    } else {
        // Without a selection only the typing format toggles.
        FCurrentFormat.Style ^= mask;
    }
}

void TQXTextControl::SetParagraphAlignment(uint8_t A) {
    const plat::ByteString& text = *FText;
    const int32_t caret = std::clamp(FCaretPos, 0, FTextLength);
    // The paragraph runs from after the line break before the caret to the next line break,
    // excluded. In "ab\ncd" with the caret at 4, it is [3,5).
    int32_t start = caret - 1;
    while (start >= 0 && text[size_t(start)] != kLineBreak) --start;
    ++start;
    int32_t end = caret;
    while (end < FTextLength && text[size_t(end)] != kLineBreak) ++end;
    // ChangeSelectionFormats reads FSelStart/FSelEnd, so the paragraph is set as a temporary
    // selection and the user's selection restored after.
    const int32_t selStart = FSelStart, selEnd = FSelEnd;
    FSelStart = start;
    FSelEnd = end;
    ChangeSelectionFormats([A](TQXCharFormat& r) { r.Alignment = A; });
    FSelStart = selStart;
    FSelEnd = selEnd;
    FCurrentFormat.Alignment = A;
}

// ---- Clipboard ----

void TQXTextControl::CopyToClipboard() {
    const int32_t start = std::clamp(FSelStart, 0, FTextLength);
    const int32_t end = std::clamp(FSelEnd, 0, FTextLength);
    if (start >= end) return;
    if (!OpenClipboardRetry(HandleAllocated() ? Handle() : nullptr)) return;
    const size_t n = size_t(end - start);
    const char* chars = FText->data() + start;

    std::vector<uint8_t> text;
    text.reserve(2 * n + 1);
    for (size_t i = 0; i < n; ++i) {
        // Line breaks go out as CR LF in the plain text.
        if (chars[i] == kLineBreak) text.push_back(13);
        text.push_back(uint8_t(chars[i]));
    }
    // The private block holds n characters, a zero, then n raw format records of kCharFormatSize
    // bytes. PasteFromClipboard reads the same layout.
    std::vector<uint8_t> memo(n + 1 + kCharFormatSize * n, 0);
    std::memcpy(memo.data(), chars, n);
    for (size_t i = 0; i < n; ++i) {
        const TQXVCharFormatBytes& record = (*FFormats)[size_t((*FCharFormats)[size_t(start) + i])];
        std::memcpy(memo.data() + n + 1 + kCharFormatSize * i, record.data(), kCharFormatSize);
    }

    // A block SetClipboardData accepts belongs to the clipboard; a refused block is freed here.
    plat::EmptyClipboard();
    // CF_TEXT: room for every character as CR LF and the zero.
    if (plat::HGLOBAL g = BlockOf(text.data(), text.size(), 2 * n + 1))
        if (plat::SetClipboardData(plat::CF_TEXT, g) == nullptr) plat::GlobalFree(g);
    // Format 0 means the private format is not available; only plain text is then offered.
    if (const uint32_t format = TextMemoClipboardFormat(); format != 0)
        if (plat::HGLOBAL g = BlockOf(memo.data(), memo.size(), memo.size()))
            if (plat::SetClipboardData(format, g) == nullptr) plat::GlobalFree(g);
    plat::CloseClipboard();
}

void TQXTextControl::PasteFromClipboard() {
    if (!OpenClipboardRetry(HandleAllocated() ? Handle() : nullptr)) return;
    // Another program may have put anything under either format: counts come from within the
    // block and are used only when the block holds all they promise.
    bool done = false;
    if (const uint32_t format = TextMemoClipboardFormat(); format != 0) {
        if (auto* g = static_cast<plat::HGLOBAL>(plat::GetClipboardData(format))) {
            const size_t size = plat::GlobalSize(g);
            const auto* p = static_cast<const uint8_t*>(plat::GlobalLock(g));
            if (p != nullptr) {
                // The first zero byte gives the character count n.
                const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, size));
                if (zero != nullptr) {
                    const size_t n = size_t(zero - p);
                    // The block must hold n+1+280n bytes. For a size of 563, (562)/281 is 2, so n
                    // can be at most 2, which needs exactly 563 bytes.
                    if (n <= (size - 1) / (kCharFormatSize + 1)) {
                        for (size_t i = 0; i < n; ++i) {
                            // Each character is inserted under its own sanitized record as the
                            // typing format, so after pasting the typing format is the last
                            // character's.
                            FCurrentFormat = SanitizedFormat(p + n + 1 + kCharFormatSize * i);
                            InsertChar(char(p[i]));
                        }
                        done = true;
                    }
                }
                plat::GlobalUnlock(g);
            }
        }
    }
    if (!done) {
        if (auto* g = static_cast<plat::HGLOBAL>(plat::GetClipboardData(plat::CF_TEXT))) {
            const size_t size = plat::GlobalSize(g);
            const auto* p = static_cast<const uint8_t*>(plat::GlobalLock(g));
            if (p != nullptr) {
                // Plain text stops at the block's end or its first zero; CRs are dropped because a
                // line break is a lone LF here.
                for (size_t i = 0; i < size && p[i] != 0; ++i)
                    if (p[i] != 13) InsertChar(char(p[i]));
                plat::GlobalUnlock(g);
            }
        }
    }
    plat::CloseClipboard();
}

// ---- TQXEdit ----

TQXEdit::TQXEdit(plat::TComponent* AOwner) : plat::TEdit(AOwner) {}

void TQXEdit::WndProc(plat::TMessage& Message) {
    if (Message.Msg == plat::CM_WANTSPECIALKEY) {
        const auto key = plat::WORD(Message.WParam);
        // Same claim of Tab and the page, Home, End and arrow keys as the text control's.
        if (key == plat::VK_TAB || (key >= 33 && key <= 40)) {
            Message.Result = 1;
            plat::WORD k = key;
            KeyUp(k, plat::GetKeyState(plat::VK_SHIFT) < 0 ? plat::ssShift : 0);
            return;
        }
    }
    plat::TEdit::WndProc(Message);
}

void TQXEdit::KeyPress(char16_t& Key) {
    plat::TEdit::KeyPress(Key);
    // Tab is cleared after the base handling so the edit does not take it as a character.
    if (Key == plat::VK_TAB) Key = 0;
}

}  // namespace imaging
