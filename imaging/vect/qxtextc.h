// TQXTextControl: a small multi-line text editor with a format record per character, used to edit
// memo objects in place and to draw them. Text is 8-bit (Windows-1252); a line break is byte 10.
//
// The text, the per-character format indexes and the format list may be lent by a memo object:
// AttachBlocks points the control at them, AttachText starts editing on them, DetachBlocks hands
// them back. Without lent blocks the control uses its own.
#pragma once

#include "imaging/vect/qxvect.h"
#include "platform/controls.h"
#include "platform/stdctrls.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

#pragma pack(push, 1)
// The 280-byte per-character format record; also the layout stored in memo objects and carried on
// the clipboard. Two records are equal when bytes 4..279 are (UseCount takes no part).
struct TQXCharFormat {
    int32_t UseCount;       // characters that use the record
    uint8_t FontName[256];  // length byte, then up to 255 characters; zero after the name
    int32_t Height;         // font height, negative = character height in pixels
    uint8_t Style;          // bits: 0 bold, 1 italic, 2 underline, 3 strike-out
    uint8_t Reserved1[3];
    int32_t Color;          // text colour
    int32_t BackColor;      // character background colour
    uint8_t BackStyle;      // brush style ordinal: 0 solid, 1 clear, 2..7 hatches
    uint8_t Alignment;      // 0 left, 1 right, 2 centre, 3 justify
    uint8_t Reserved2[2];
};
#pragma pack(pop)
static_assert(sizeof(TQXCharFormat) == 280);
static_assert(sizeof(TQXCharFormat) == kCharFormatSize);
static_assert(offsetof(TQXCharFormat, FontName) == 4);
static_assert(offsetof(TQXCharFormat, Height) == 260);
static_assert(offsetof(TQXCharFormat, Style) == 264);
static_assert(offsetof(TQXCharFormat, Color) == 268);
static_assert(offsetof(TQXCharFormat, BackColor) == 272);
static_assert(offsetof(TQXCharFormat, BackStyle) == 276);
static_assert(offsetof(TQXCharFormat, Alignment) == 277);

// Record <-> stored bytes (little-endian host).
TQXCharFormat CharFormatFromBytes(const TQXVCharFormatBytes& bytes);
TQXVCharFormatBytes CharFormatToBytes(const TQXCharFormat& format);
bool SameCharFormat(const TQXCharFormat& a, const TQXCharFormat& b);
plat::ByteString CharFormatFontName(const TQXCharFormat& format);
void SetCharFormatFontName(TQXCharFormat& format, const plat::ByteString& name);

class TQXCanvas;

class TQXTextControl : public plat::TCustomControl {
public:
    using TFormatList = std::vector<TQXVCharFormatBytes>;

    explicit TQXTextControl(plat::TComponent* AOwner);
    ~TQXTextControl() override;

    // Lends the control a text, its per-character indexes and its format list (any may be null:
    // the control's own block is used). They stay the lender's; DetachBlocks returns to the own ones.
    void AttachBlocks(plat::ByteString* text, std::vector<int32_t>* charFormats, TFormatList* formats);
    void DetachBlocks();
    // (Re)starts editing on the attached blocks.
    void AttachText();

    const plat::ByteString& Text() const { return *FText; }
    int32_t TextLength() const { return FTextLength; }
    const std::vector<int32_t>& CharFormats() const { return *FCharFormats; }
    const TFormatList& Formats() const { return *FFormats; }
    TQXCharFormat FormatRecord(int32_t index) const { return CharFormatFromBytes((*FFormats)[size_t(index)]); }

    // Interns format and gives it to the character at index.
    void SetCharFormat(int32_t index, const TQXCharFormat& format);
    // The record of the character at index clamped to the text; false (nothing copied) when empty.
    bool GetCharFormat(int32_t index, TQXCharFormat& format) const;
    // First equal record, -1 when none.
    int32_t FindFormat(const TQXCharFormat& format) const;
    void RemoveUnusedFormats();

    void InsertChar(char ch);
    void DeleteChar(int32_t index);
    void DeleteSelection();
    void ClearSelection();
    void InvalidateMetrics(int32_t from);

    int32_t CaretPos() const { return FCaretPos; }
    void SetCaretPos(int32_t pos);
    int32_t SelStart() const { return FSelStart; }
    int32_t SelEnd() const { return FSelEnd; }
    void SetSelection(int32_t selStart, int32_t selEnd);

    bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool v) { FInsertMode = v; }
    uint8_t DefaultAlignment() const { return FDefaultAlignment; }
    void SetDefaultAlignment(uint8_t v) { FDefaultAlignment = v <= 3 ? v : 0; }
    double Zoom() const { return FZoom; }
    void SetZoom(double v) { FZoom = v; }
    bool SingleFormat() const { return FSingleFormat; }
    void SetSingleFormat(bool v);
    bool Monochrome() const { return FMonochrome; }
    void SetMonochrome(bool v) { FMonochrome = v; }
    bool AutoHeight() const { return FAutoHeight; }
    void SetAutoHeight(bool v) { FAutoHeight = v; }
    int32_t LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(int32_t v) { FLineSpacing = v; }
    int32_t FixedLineHeight() const { return FFixedLineHeight; }
    void SetFixedLineHeight(int32_t v) { FFixedLineHeight = v; }
    // Left, top, right, bottom insets in percent of the box width or height.
    double Margins(int i) const { return FMargins[size_t(i)]; }
    void SetMargins(int i, double v) { FMargins[size_t(i)] = v; }

    plat::TBrush& TextBrush() { return FTextBrush; }
    plat::TPen& BorderPen() { return FBorderPen; }
    plat::TBrush& BoxBrush() { return FBoxBrush; }
    TQXCharFormat& CurrentFormat() { return FCurrentFormat; }

    // Invalidates every character's metrics and the window.
    void Update() override;

    // ---- Interaction ----
    // Caret movement by words: both clamp to 0..TextLength-1 (0 for an empty text).
    void MoveWordLeft();
    void MoveWordRight();
    // After the caret moved from Old: without Shift the selection is cleared, with it the
    // selection grows or shrinks at the end the caret left.
    void ExtendSelection(int32_t Old, bool Shift);
    // The caret position at a client point, from the positions of the last layout; also takes
    // CurrentFormat from the character before it.
    void CaretFromPoint(int32_t X, int32_t Y);
    void DoCursorMoved();

    // Format commands on the selection (and CurrentFormat, except a style toggle of a selection).
    void SetParagraphAlignment(uint8_t A);
    void ToggleSelectionStyle(int Bit);
    void SetSelectionFont(plat::TFont& F);
    void SetSelectionBackColor(plat::TColor Colour);
    void GrowSelectionFont();
    void ShrinkSelectionFont();

    // The selection as CF_TEXT (line breaks as CR LF) and as the "VANTREL TEXTMEMO" block (the
    // characters, a zero, then their 280-byte records); pasting prefers the private block.
    void CopyToClipboard();
    void PasteFromClipboard();

    // The picture under the control (not owned), shown through a box brush that is not solid.
    plat::TBitmap* Background() const { return FBackground; }
    void SetBackground(plat::TBitmap* v) { FBackground = v; }
    plat::TBitmap& PaintBuffer() { return *FPaintBuffer; }
    int32_t AnchorX() const { return FAnchorX; }
    int32_t AnchorY() const { return FAnchorY; }

    // Fired after a mouse click or drag moved the caret.
    plat::TNotifyEvent OnCursorMoved;

    void WndProc(plat::TMessage& Message) override;

    // Lays out and draws the text in the box at (X, Y) of Width x Height unzoomed units, drawn at
    // Zoom; fills the position caches and places the caret.
    void PaintTo(TQXCanvas& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height);
    // Characters of one format on a line are drawn by one text call where that gives the same
    // pixels; tests switch that off (true) to compare against a call per character.
    static void SetCharByCharForTests(bool v);
    int32_t CaretX() const { return FCaretX; }
    int32_t CaretY() const { return FCaretY; }
    int32_t CaretHeight() const { return FCaretHeight; }

    // Per-character caches: one entry per character plus one.
    const std::vector<uint16_t>& CharHeights() const { return FCharHeights; }
    const std::vector<uint16_t>& CharWidths() const { return FCharWidths; }
    const std::vector<int32_t>& CharX() const { return FCharX; }
    const std::vector<int32_t>& CharY() const { return FCharY; }

protected:
    void Paint() override;
    void CreateParams(plat::TCreateParams& Params) override;
    void KeyDown(plat::WORD& Key, plat::TShiftState Shift) override;
    void KeyUp(plat::WORD& Key, plat::TShiftState Shift) override;
    void KeyPress(char16_t& Key) override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;
    void MouseMove(plat::TShiftState Shift, int X, int Y) override;

private:
    // Copies, changes and interns again the record of every selected character; the old record
    // loses the use.
    template <class Change>
    void ChangeSelectionFormats(Change change);
    void PaintBackground();
    void WordSelectAtCaret();
    // Lays the text out (by painting) when an edit left the positions unknown.
    void EnsureLayout();
    // The caret index for a point, without side effects.
    int32_t CaretIndexAt(int32_t X, int32_t Y) const;
    void TakeFormatBeforeCaret();
    // Moves the caret for a cursor key; false when the key is none of them.
    bool MoveCaretByKey(plat::WORD Key, plat::TShiftState Shift);
    void RunFontDialog();
    void RunBackColorDialog();

    // The record built from Font, TextBrush and DefaultAlignment.
    TQXCharFormat DefaultFormat();
    void ResizeCaches();
    void ApplyCharFormat(TQXCanvas& canvas, int32_t index);
    // Applies the character's format and fills its width and height entries when still 0.
    void MeasureChar(TQXCanvas& canvas, int32_t index);
    uint8_t AlignmentOf(int32_t index) const;

    std::unique_ptr<plat::ByteString> FOwnText;
    std::unique_ptr<std::vector<int32_t>> FOwnCharFormats;
    std::unique_ptr<TFormatList> FOwnFormats;
    plat::ByteString* FText;
    std::vector<int32_t>* FCharFormats;
    TFormatList* FFormats;
    int32_t FTextLength = 0;

    std::vector<uint16_t> FCharHeights, FCharWidths;
    std::vector<uint8_t> FCharLeadings, FCharDescents;
    std::vector<int32_t> FCharX, FCharY;

    int32_t FCaretX = 0, FCaretY = 0, FCaretHeight = 0;
    int32_t FCaretPos = 0, FSelStart = 0, FSelEnd = 0;
    bool FInsertMode = true;
    uint8_t FDefaultAlignment = 0;
    double FZoom = 1.0;
    bool FSingleFormat = false, FMonochrome = false, FAutoHeight = false;
    int32_t FLineSpacing = 0, FFixedLineHeight = 0;
    double FMargins[4] = {0, 0, 0, 0};
    plat::TBrush FTextBrush;
    plat::TPen FBorderPen;
    plat::TBrush FBoxBrush;
    TQXCharFormat FCurrentFormat{};
    plat::TBitmap* FBackground = nullptr;
    std::unique_ptr<plat::TBitmap> FPaintBuffer;
    int32_t FAnchorX = 0, FAnchorY = 0;
};

// The one-line editor of text objects: an edit that keeps Tab and the cursor keys for itself
// and types no Tab character.
class TQXEdit : public plat::TEdit {
public:
    explicit TQXEdit(plat::TComponent* AOwner);
    void WndProc(plat::TMessage& Message) override;

protected:
    void KeyPress(char16_t& Key) override;
};

}  // namespace imaging
