/*
 * Keeps formatted single-byte text for a custom control and lays it out and draws it. Each
 * character has an index into a list of character-format records. Each record holds its use count
 * and is stored as raw bytes. The text, the index array and the list are either owned or attached
 * from outside. AttachText makes the indexes and counts consistent after attaching. Per-character
 * caches of width, height, leading, descent and position hold one slot more than the text. Editing
 * calls insert or remove slots and clear them from the edit on. PaintTo fills the caches while
 * wrapping lines, draws each line, optionally zooms, and places the caret.
 */
#include "imaging/vect/qxtextc.h"

#include "imaging/core/qxgdiplus.h"
#include "platform/gdi.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace imaging {

// Copies the raw record bytes into the struct. It relies on the byte block and TQXCharFormat
// having the same layout.
TQXCharFormat CharFormatFromBytes(const TQXVCharFormatBytes& bytes) {
    TQXCharFormat format;
    std::memcpy(&format, bytes.data(), sizeof format);
    return format;
}

TQXVCharFormatBytes CharFormatToBytes(const TQXCharFormat& format) {
    TQXVCharFormatBytes bytes;
    std::memcpy(bytes.data(), &format, sizeof format);
    return bytes;
}

bool SameCharFormat(const TQXCharFormat& a, const TQXCharFormat& b) {
    // Compares every byte except the first four. Records that differ only in those bytes count as
    // the same format in FindFormat.
    return std::memcmp(reinterpret_cast<const uint8_t*>(&a) + 4, reinterpret_cast<const uint8_t*>(&b) + 4,
                       sizeof(TQXCharFormat) - 4) == 0;
}

plat::ByteString CharFormatFontName(const TQXCharFormat& format) {
    // FontName is length-prefixed: byte 0 holds the count and the name follows it.
    return plat::ByteString(reinterpret_cast<const char*>(format.FontName + 1), format.FontName[0]);
}

void SetCharFormatFontName(TQXCharFormat& format, const plat::ByteString& name) {
    // The bytes after the name stay zero so that equal formats compare equal byte for byte.
    std::memset(format.FontName, 0, sizeof format.FontName);
    // Names are cut to 255 bytes, the most a one-byte length can hold. For example, "Arial" stores
    // 5 and then the five letters.
    const size_t n = std::min<size_t>(name.size(), 255);
    format.FontName[0] = uint8_t(n);
    std::memcpy(format.FontName + 1, name.data(), n);
}

// The control starts with its own empty text, index array and format list, with the pointers aimed
// at them until AttachBlocks. The paint buffer is 24-bit. The caches are sized for empty text.
TQXTextControl::TQXTextControl(plat::TComponent* AOwner)
    : plat::TCustomControl(AOwner),
      FOwnText(std::make_unique<plat::ByteString>()),
      FOwnCharFormats(std::make_unique<std::vector<int32_t>>()),
      FOwnFormats(std::make_unique<TFormatList>()),
      FText(FOwnText.get()),
      FCharFormats(FOwnCharFormats.get()),
      FFormats(FOwnFormats.get()),
      FPaintBuffer(std::make_unique<plat::TBitmap>()) {
    FPaintBuffer->SetPixelFormat(plat::pf24bit);
    SetControlStyle(ControlStyle() | plat::csOpaque);
    // The I-beam cursor is set only when the control has an owner.
    if (AOwner) SetCursor(plat::crIBeam);
    ResizeCaches();
}

TQXTextControl::~TQXTextControl() = default;

// A null argument selects the owned block of that kind. Call AttachText afterwards to bring the
// length, indexes, counts and caches in line.
void TQXTextControl::AttachBlocks(plat::ByteString* text, std::vector<int32_t>* charFormats, TFormatList* formats) {
    FText = text ? text : FOwnText.get();
    FCharFormats = charFormats ? charFormats : FOwnCharFormats.get();
    FFormats = formats ? formats : FOwnFormats.get();
}

// The owned blocks are emptied before being re-attached, so the control comes back as empty text
// with the caret and selection at 0.
void TQXTextControl::DetachBlocks() {
    FOwnText->clear();
    FOwnCharFormats->clear();
    FOwnFormats->clear();
    AttachBlocks(nullptr, nullptr, nullptr);
    FTextLength = 0;
    FCaretPos = FSelStart = FSelEnd = 0;
    ResizeCaches();
}

// Builds a record from the control's font and text brush and the default alignment. All other
// bytes stay zero, which keeps SameCharFormat comparisons byte-exact.
TQXCharFormat TQXTextControl::DefaultFormat() {
    TQXCharFormat format{};
    SetCharFormatFontName(format, plat::WideToAnsi(Font().Name()));
    format.Height = Font().Height();
    format.Style = Font().Style();
    format.Color = Font().Color();
    format.BackColor = FTextBrush.Color();
    format.BackStyle = uint8_t(FTextBrush.Style());
    format.Alignment = FDefaultAlignment;
    return format;
}

void TQXTextControl::AttachText() {
    ClearSelection();
    FCaretPos = 0;
    // The text ends at its first zero byte, as the stored block does.
    FText->resize(std::strlen(FText->c_str()));
    FTextLength = int32_t(FText->size());
    const TQXCharFormat byDefault = DefaultFormat();
    if (FCharFormats->empty()) {
        // With no indexes at all, every character takes record 0. An empty list gets the default
        // record with a count equal to the text length.
        FCharFormats->assign(size_t(FTextLength), 0);
        if (FFormats->empty() && FTextLength > 0) {
            TQXCharFormat first = byDefault;
            first.UseCount = FTextLength;
            FFormats->push_back(CharFormatToBytes(first));
        }
    }
    // Stored indexes and use counts are not trusted: an index past the list takes the default record,
    // and every record's count is the number of characters that use it.
    FCharFormats->resize(size_t(FTextLength), -1);
    const int32_t count = int32_t(FFormats->size());
    int32_t fallback = -1;
    for (int32_t& index : *FCharFormats) {
        if (index >= 0 && index < count) continue;
        if (fallback < 0) {
            fallback = FindFormat(byDefault);
            if (fallback < 0) {
                FFormats->push_back(CharFormatToBytes(byDefault));
                fallback = int32_t(FFormats->size()) - 1;
            }
        }
        index = fallback;
    }
    // Counts are rebuilt from scratch. For example, indexes 0, 0, 1 give record 0 a count of 2,
    // record 1 a count of 1, and any later record 0. Records left at 0 stay in the list until
    // RemoveUnusedFormats.
    std::vector<int32_t> uses(FFormats->size(), 0);
    for (int32_t index : *FCharFormats) ++uses[size_t(index)];
    for (size_t i = 0; i < FFormats->size(); ++i) {
        TQXCharFormat format = CharFormatFromBytes((*FFormats)[i]);
        if (format.UseCount != uses[i]) {
            format.UseCount = uses[i];
            (*FFormats)[i] = CharFormatToBytes(format);
        }
    }
    // The caches are rebuilt for the new length, and the format for typing starts from the default
    // with no uses.
    ResizeCaches();
    FCurrentFormat = byDefault;
    FCurrentFormat.UseCount = 0;
}

void TQXTextControl::ResizeCaches() {
    // There is one slot per character plus one for the end of text. A zero size means not measured
    // and -1 means not placed.
    const size_t n = size_t(FTextLength) + 1;
    FCharHeights.assign(n, 0);
    FCharWidths.assign(n, 0);
    FCharLeadings.assign(n, 0);
    FCharDescents.assign(n, 0);
    FCharX.assign(n, -1);
    FCharY.assign(n, -1);
}

void TQXTextControl::InvalidateMetrics(int32_t from) {
    // From is clamped to 0..FTextLength. A position past the end still clears the end slot.
    const size_t start = size_t(std::clamp<int32_t>(from, 0, FTextLength));
    const size_t n = size_t(FTextLength) + 1;
    std::fill(FCharHeights.begin() + start, FCharHeights.begin() + n, 0);
    std::fill(FCharWidths.begin() + start, FCharWidths.begin() + n, 0);
    std::fill(FCharLeadings.begin() + start, FCharLeadings.begin() + n, 0);
    std::fill(FCharDescents.begin() + start, FCharDescents.begin() + n, 0);
    std::fill(FCharX.begin() + start, FCharX.begin() + n, -1);
    std::fill(FCharY.begin() + start, FCharY.begin() + n, -1);
}

void TQXTextControl::Update() {
    InvalidateMetrics(0);
    Invalidate();
}

void TQXTextControl::SetSingleFormat(bool v) {
    FSingleFormat = v;
    Update();
}

int32_t TQXTextControl::FindFormat(const TQXCharFormat& format) const {
    for (size_t i = 0; i < FFormats->size(); ++i)
        if (SameCharFormat(CharFormatFromBytes((*FFormats)[i]), format)) return int32_t(i);
    return -1;
}

void TQXTextControl::SetCharFormat(int32_t index, const TQXCharFormat& format) {
    // Only indexes inside the index array are accepted. The character is pointed at an equal
    // record, or at a new one appended with a count of 0, and that record's count goes up by one.
    if (index < 0 || index >= int32_t(FCharFormats->size())) return;
    int32_t found = FindFormat(format);
    if (found < 0) {
        TQXCharFormat copy = format;
        copy.UseCount = 0;
        FFormats->push_back(CharFormatToBytes(copy));
        found = int32_t(FFormats->size()) - 1;
    }
    (*FCharFormats)[size_t(index)] = found;
    TQXCharFormat record = CharFormatFromBytes((*FFormats)[size_t(found)]);
    ++record.UseCount;
    (*FFormats)[size_t(found)] = CharFormatToBytes(record);
}

bool TQXTextControl::GetCharFormat(int32_t index, TQXCharFormat& format) const {
    if (FTextLength <= 0) return false;
    // Out-of-range indexes are clamped: index 10 in a 4-character text reads character 3's format.
    // Returns false only for empty text.
    const int32_t i = std::clamp<int32_t>(index, 0, FTextLength - 1);
    format = CharFormatFromBytes((*FFormats)[size_t((*FCharFormats)[size_t(i)])]);
    return true;
}

void TQXTextControl::RemoveUnusedFormats() {
    // Walks from the end so erasing record i leaves the positions of the records still to visit
    // unchanged. Indexes above i move down by one: after erasing record 1, a character on record 3
    // points at 2.
    for (int32_t i = int32_t(FFormats->size()) - 1; i >= 0; --i) {
        if (CharFormatFromBytes((*FFormats)[size_t(i)]).UseCount != 0) continue;
        FFormats->erase(FFormats->begin() + i);
        for (int32_t& index : *FCharFormats)
            if (index > i) --index;
    }
}

// Inserts at the caret with the current typing format, then moves the caret past the new
// character.
void TQXTextControl::InsertChar(char ch) {
    const size_t at = size_t(FCaretPos);
    FText->insert(at, 1, ch);
    // The placeholder 0 is overwritten at once by SetCharFormat, which needs the character's slot
    // to exist.
    FCharFormats->insert(FCharFormats->begin() + std::ptrdiff_t(at), 0);
    ++FTextLength;
    SetCharFormat(FCaretPos, FCurrentFormat);
    // The caches gain an entry; everything from the caret on is measured again.
    FCharHeights.insert(FCharHeights.begin() + std::ptrdiff_t(at), 0);
    FCharWidths.insert(FCharWidths.begin() + std::ptrdiff_t(at), 0);
    FCharLeadings.insert(FCharLeadings.begin() + std::ptrdiff_t(at), 0);
    FCharDescents.insert(FCharDescents.begin() + std::ptrdiff_t(at), 0);
    FCharX.insert(FCharX.begin() + std::ptrdiff_t(at), -1);
    FCharY.insert(FCharY.begin() + std::ptrdiff_t(at), -1);
    InvalidateMetrics(FCaretPos);
    ++FCaretPos;
}

void TQXTextControl::DeleteChar(int32_t index) {
    if (index < 0 || index >= FTextLength) return;
    // The record's count drops but the record stays in the list, even at 0.
    const int32_t f = (*FCharFormats)[size_t(index)];
    TQXCharFormat record = CharFormatFromBytes((*FFormats)[size_t(f)]);
    if (record.UseCount > 0) {
        --record.UseCount;
        (*FFormats)[size_t(f)] = CharFormatToBytes(record);
    }
    FText->erase(size_t(index), 1);
    FCharFormats->erase(FCharFormats->begin() + index);
    --FTextLength;
    // One slot is removed from the end. Every slot from index on is cleared just after, so which
    // slot goes makes no difference.
    FCharHeights.pop_back();
    FCharWidths.pop_back();
    FCharLeadings.pop_back();
    FCharDescents.pop_back();
    FCharX.pop_back();
    FCharY.pop_back();
    InvalidateMetrics(index);
    // The caret is left where it was; keep it inside the text.
    FCaretPos = std::min(FCaretPos, FTextLength);
}

void TQXTextControl::DeleteSelection() {
    // An empty or reversed selection deletes nothing. Deletion runs from the end so the lower
    // indexes stay valid.
    if (FSelStart >= FSelEnd) return;
    const int32_t start = std::clamp<int32_t>(FSelStart, 0, FTextLength);
    const int32_t end = std::clamp<int32_t>(FSelEnd, 0, FTextLength);
    for (int32_t i = end - 1; i >= start; --i) DeleteChar(i);
    FCaretPos = start;
    ClearSelection();
}

void TQXTextControl::ClearSelection() { FSelStart = FSelEnd = 0; }

void TQXTextControl::SetCaretPos(int32_t pos) { FCaretPos = std::clamp<int32_t>(pos, 0, FTextLength); }

void TQXTextControl::SetSelection(int32_t selStart, int32_t selEnd) {
    FSelStart = std::clamp<int32_t>(selStart, 0, FTextLength);
    FSelEnd = std::clamp<int32_t>(selEnd, 0, FTextLength);
}

// ---- Layout and drawing ----

namespace {

plat::WideString CharText(char ch) {
    // Control characters, line breaks included, stand as spaces.
    const auto u = uint8_t(ch);
    // Bytes 0 to 30 and 127 are drawn as spaces.
    if (u < 31 || u == 127) ch = ' ';
    return plat::AnsiToWide(plat::ByteString(1, ch));
}

// A test switch that turns off batching and zoomed runs, so each text call goes out on its own.
bool gCharByChar = false;

// A character placed during layout, recorded for the zoomed pass with its unzoomed baseline
// position and its index.
struct TGlyph {
    int32_t X, Y;
    char Ch;
    int32_t Index;
};

}  // namespace

void TQXTextControl::SetCharByCharForTests(bool v) { gCharByChar = v; }

// Sets the canvas font and brush from the control (single format or an index outside the text) or
// from the character's record. In monochrome mode the font and brush colours are left as they
// were.
void TQXTextControl::ApplyCharFormat(TQXCanvas& canvas, int32_t index) {
    plat::TFont& font = canvas.GetFont();
    plat::TBrush& back = canvas.Canvas().Brush();
    if (FSingleFormat || index < 0 || index >= FTextLength) {
        font.SetName(Font().Name());
        font.SetHeight(Font().Height());
        font.SetStyle(Font().Style());
        if (!FMonochrome) {
            font.SetColor(Font().Color());
            back.SetColor(FTextBrush.Color());
        }
        back.SetStyle(FTextBrush.Style());
        return;
    }
    const TQXCharFormat f = FormatRecord((*FCharFormats)[size_t(index)]);
    font.SetName(plat::AnsiToWide(CharFormatFontName(f)));
    font.SetHeight(f.Height);
    font.SetStyle(f.Style & 0x0F);
    if (!FMonochrome) {
        font.SetColor(f.Color);
        back.SetColor(f.BackColor);
    }
    // A stored style past the brush styles draws as solid.
    back.SetStyle(f.BackStyle <= plat::bsDiagCross ? plat::TBrushStyle(f.BackStyle) : plat::bsSolid);
}

// Only cache slots that are still 0 are filled, so a character measuring 0 wide is measured again
// on each call. Heights are cut to 16 bits and leading and descent to 255. A fixed line height
// replaces the font metrics and zeroes leading and descent.
void TQXTextControl::MeasureChar(TQXCanvas& canvas, int32_t index) {
    ApplyCharFormat(canvas, index);
    const size_t i = size_t(index);
    if (FCharWidths[i] == 0)
        FCharWidths[i] = uint16_t(std::clamp(canvas.TextWidth(CharText((*FText)[i])), 0, 0xFFFF));
    if (FCharHeights[i] == 0) {
        if (FFixedLineHeight != 0) {
            FCharHeights[i] = uint16_t(FFixedLineHeight);
            FCharLeadings[i] = 0;
            FCharDescents[i] = 0;
        } else {
            plat::TEXTMETRICW tm;
            plat::GetTextMetricsW(canvas.GetHandle(), &tm);
            FCharHeights[i] = uint16_t(std::clamp(tm.tmHeight, 0, 0xFFFF));
            FCharLeadings[i] = uint8_t(std::min(std::abs(tm.tmInternalLeading), 255));
            FCharDescents[i] = uint8_t(std::min(std::abs(tm.tmDescent), 255));
        }
    }
}

// The single-format setting wins. Past the text, the typing format's alignment is used.
uint8_t TQXTextControl::AlignmentOf(int32_t index) const {
    if (FSingleFormat) return FDefaultAlignment;
    if (index < 0 || index >= FTextLength) return FCurrentFormat.Alignment;
    return FormatRecord((*FCharFormats)[size_t(index)]).Alignment;
}

// Lays out and draws the text in a Width by Height box at X, Y. It fills the position and metric
// caches and sets the caret. With auto height, it may change the control's height. Boxes of 1
// pixel or less draw nothing.
void TQXTextControl::PaintTo(TQXCanvas& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
    if (Width <= 1 || Height <= 1) return;
    plat::TCanvas& gdi = Canvas.Canvas();

    Canvas.Pen().SetWidth(1.0f);
    Canvas.GetFont().SetColor(Font().Color());
    Canvas.Pen().SetColor(Font().Color());
    Canvas.Pen().SetStyle(FBorderPen.Style());
    if (!FMonochrome) Canvas.Pen().SetColor(FBorderPen.Color());
    Canvas.Pen().SetMode(plat::pmCopy);
    Canvas.Brush().SetColor(FBoxBrush.Color());
    Canvas.Brush().SetStyle(FBoxBrush.Style());
    Canvas.Rectangle(X, Y, X + int32_t(std::lround(Width * FZoom)), Y + int32_t(std::lround(Height * FZoom)));
    Canvas.Pen().SetStyle(plat::psSolid);

    // The margins are percentages of the box. With Width 200 and left and right margins of 10, Li
    // is 21 and W is 200 - 20 - 20 - 2 = 158.
    const int32_t Li = int32_t(Width * FMargins[0] / 100) + 1;
    const int32_t Ti = int32_t(Height * FMargins[1] / 100) + 1;
    const int32_t W = int32_t(Width - Width * FMargins[2] / 100 - Width * FMargins[0] / 100) - 2;
    const int32_t H = int32_t(Height - Height * FMargins[3] / 100 - Height * FMargins[1] / 100) - 2;
    const plat::TRect clip{X + Li, Y + Ti, X + Li + int32_t(W * FZoom), Y + Ti + int32_t(H * FZoom)};
    // Text is drawn at baseline coordinates from here. The old alignment is restored at the end.
    const plat::UINT oldAlign = plat::SetTextAlign(Canvas.GetHandle(), plat::TA_BASELINE);

    const bool zoomed = FZoom != 1.0;
    std::vector<TGlyph> glyphs;
    if (zoomed) glyphs.reserve(std::min<size_t>(size_t(FTextLength), 4096));
    const bool canGrow = FAutoHeight && Visible() && Parent() != nullptr;
    const plat::ByteString& text = *FText;

    bool caretSet = false;
    auto placeCaret = [&](int32_t cx, int32_t cy, int32_t ch) {
        FCaretX = cx;
        FCaretY = cy;
        FCaretHeight = ch;
        caretSet = true;
    };
    auto selected = [&](int32_t i) { return i >= FSelStart && i < FSelEnd; };
    auto invert = [&]() {
        // Selected text is drawn with the font and brush colours bit-inverted within 24 bits, on a
        // solid brush.
        Canvas.GetFont().SetColor(~Canvas.GetFont().Color() & 0xFFFFFF);
        gdi.Brush().SetColor(~gdi.Brush().Color() & 0xFFFFFF);
        gdi.Brush().SetStyle(plat::bsSolid);
    };

    if (FSingleFormat && FTextLength > 0) {
        // One format for every character: a width depends on the character alone and the line
        // metrics are the same throughout, so each is asked of the font once rather than per index.
        ApplyCharFormat(Canvas, 0);
        std::array<int32_t, 256> widths;
        widths.fill(-1);
        bool haveMetrics = false;
        plat::TEXTMETRICW tm{};
        for (size_t i = 0; i < size_t(FTextLength); ++i) {
            if (FCharWidths[i] == 0) {
                // Widths are cached by byte value, so each distinct character is measured once.
                // The font metrics are read at most once for the whole text.
                int32_t& w = widths[uint8_t(text[i])];
                if (w < 0) w = Canvas.TextWidth(CharText(text[i]));
                FCharWidths[i] = uint16_t(std::clamp(w, 0, 0xFFFF));
            }
            if (FCharHeights[i] != 0) continue;
            if (FFixedLineHeight != 0) {
                FCharHeights[i] = uint16_t(FFixedLineHeight);
                FCharLeadings[i] = 0;
                FCharDescents[i] = 0;
                continue;
            }
            if (!haveMetrics) {
                plat::GetTextMetricsW(Canvas.GetHandle(), &tm);
                haveMetrics = true;
            }
            FCharHeights[i] = uint16_t(std::clamp(tm.tmHeight, 0, 0xFFFF));
            FCharLeadings[i] = uint8_t(std::min(std::abs(tm.tmInternalLeading), 255));
            FCharDescents[i] = uint8_t(std::min(std::abs(tm.tmDescent), 255));
        }
    }

    // The calls made under one canvas state (one format, selected or not) go out together: one
    // painting of the bitmap for them all.
    const bool shifted = (gdi.TextFlags() & plat::ETO_RTLREADING) && gdi.CanvasOrientation() == plat::coRightToLeft;
    // Batching is off under right-to-left reading on a right-to-left canvas, and off under the
    // test switch.
    const bool batching = !gCharByChar && !shifted;
    std::vector<plat::POLYTEXTW> batch;
    plat::WideString batchText;
    std::vector<int> batchDx;
    std::vector<std::pair<size_t, ptrdiff_t>> batchAt;  // text and spacing offsets (-1: none)
    if (batching) {
        // A line's characters and the spaces between them, without growing step by step.
        const size_t guess = std::min<size_t>(size_t(FTextLength) * 2 + 16, 4096);
        batch.reserve(guess);
        batchText.reserve(guess);
        batchAt.reserve(guess);
    }
    auto emit = [&](int32_t px, int32_t py, const plat::WideString& t, const int* dx) {
        if (!batching) {
            Canvas.TextRectTransparent(clip, px, py, t, dx);
            return;
        }
        plat::POLYTEXTW e;
        e.x = px;
        e.y = py;
        e.n = plat::UINT(t.size());
        batchAt.emplace_back(batchText.size(), dx ? ptrdiff_t(batchDx.size()) : ptrdiff_t(-1));
        batchText += t;
        if (dx) batchDx.insert(batchDx.end(), dx, dx + t.size());
        batch.push_back(e);
    };
    auto sendBatch = [&]() {
        // Pointers are filled in only here, because batchText and batchDx may reallocate while
        // entries are added.
        if (batch.empty()) return;
        for (size_t k = 0; k < batch.size(); ++k) {
            batch[k].lpstr = batchText.data() + batchAt[k].first;
            batch[k].pdx = batchAt[k].second < 0 ? nullptr : batchDx.data() + batchAt[k].second;
        }
        Canvas.TextRectsTransparent(clip, batch);
        batch.clear();
        batchText.clear();
        batchDx.clear();
        batchAt.clear();
    };
    // Batch key 0 is format 0 unselected. Starting there sends nothing, because the batch is still
    // empty.
    int64_t batchKey = 0;

    int32_t y = 0;
    int32_t lineStart = 0;
    int32_t lineH = 0, lineLead = 0, lineDesc = 0;
    bool stopped = false;
    while (!stopped && lineStart < FTextLength) {
        // Measuring pass: find where the line ends.
        int32_t x = 0;
        int32_t end = lineStart;
        // Measuring pass. x is relative to the text area, and every slot up to the break gets a
        // provisional position.
        for (int32_t i = lineStart;; ++i) {
            // The entry of the terminating zero too: a click past the last character finds it.
            FCharX[size_t(i)] = x + Li;
            FCharY[size_t(i)] = Ti + y;
            if (i >= FTextLength) {
                end = i;
                break;
            }
            MeasureChar(Canvas, i);
            lineH = std::max<int32_t>(lineH, FCharHeights[size_t(i)]);
            lineLead = std::max<int32_t>(lineLead, FCharLeadings[size_t(i)]);
            lineDesc = std::max<int32_t>(lineDesc, FCharDescents[size_t(i)]);
            if (text[size_t(i)] == '\n') {
                end = i + 1;
                break;
            }
            const int32_t w = FCharWidths[size_t(i)];
            // When a character would reach within 2 pixels of W, the line breaks after the last
            // space after the line start. The space stays on this line. Without such a space, the
            // line breaks before this character.
            if (x + w + 2 >= W) {
                end = i;
                for (int32_t j = i; j > lineStart; --j)
                    if (text[size_t(j)] == ' ') {
                        end = j + 1;
                        break;
                    }
                break;
            }
            x += w;
        }
        if (end == lineStart) break;  // not even one character fits

        int32_t last = end - 1;
        // A trailing line break and one trailing space are left out of the alignment width.
        if (last >= lineStart && text[size_t(last)] == '\n') --last;
        if (last >= lineStart && text[size_t(last)] == ' ') --last;
        int32_t a = 0;
        double f = 1.0;
        if (last >= lineStart) {
            const int32_t right = FCharX[size_t(last)] + FCharWidths[size_t(last)];
            // Alignment 1 is right, 2 is centre, and 3 stretches positions by f. For example, W
            // 200 and right 99 give f 2.0, so a character at s 50 is drawn at x 100. The last
            // line, a line ended by a break, and the line before the last character are not
            // stretched.
            switch (AlignmentOf(last)) {
            case 1: a = W - right - 1; break;
            case 2: a = (W - right) / 2; break;
            case 3: {
                const int32_t next = last + 1;
                if (next < FTextLength && text[size_t(next)] != '\n' && next != FTextLength - 1 && right + 1 != 0)
                    f = double(W) / double(right + 1);
                break;
            }
            default: break;
            }
        }

        // Drawing pass over the same characters.
        double s = a;
        x = int32_t(s * f);
        int32_t prevRight = 0;
        bool hasPrev = false;
        for (int32_t i = lineStart; i < end; ++i) {
            FCharX[size_t(i)] = x + Li;
            FCharY[size_t(i)] = Ti + y;
            // The canvas state this character's format and selection give.
            const int64_t key = (FSingleFormat ? int64_t{-1} : int64_t{(*FCharFormats)[size_t(i)]}) * 2 + (selected(i) ? 1 : 0);
            if (key != batchKey) sendBatch();
            batchKey = key;
            MeasureChar(Canvas, i);
            const int32_t w = FCharWidths[size_t(i)];
            const int32_t yb = Y + Ti + y + lineH - lineLead;
            if (selected(i)) invert();
            // Unzoomed stretched lines fill the widened gap before a character with spaces, one
            // per pixel from the previous character's end.
            if (f != 1.0 && hasPrev && prevRight < x && !zoomed)
                for (int32_t px = prevRight; px < x; ++px) emit(X + Li + px, yb, u" ", nullptr);
            if (zoomed)
                glyphs.push_back({X + Li + x, yb, text[size_t(i)], i});
            else
                emit(X + Li + x, yb, CharText(text[size_t(i)]), nullptr);
            // The caret lands at the character at FCaretPos. After each earlier character it moves
            // past that character, or to the next line's start after a line break. The last
            // placement wins.
            if (i == FCaretPos) placeCaret(x + Li, Ti + y, lineH);
            prevRight = x + w;
            hasPrev = true;
            s += w;
            x = int32_t(s * f);
            if (i < FCaretPos) {
                if (text[size_t(i)] == '\n')
                    placeCaret(Li, Ti + y + lineH, lineH);
                else
                    placeCaret(prevRight + Li, Ti + y, lineH);
            }
            // With auto height, the first character whose descent passes the text area's bottom
            // ends the drawing. The height is set to fit one more line.
            if (canGrow && yb + lineDesc > Y + Ti + H) {
                sendBatch();
                SetHeight(int32_t((yb + lineDesc + lineH) * FZoom));
                stopped = true;
                break;
            }
        }
        // The next line's measuring sets formats of its own.
        sendBatch();
        y += lineH + FLineSpacing;
        lineStart = end;
        const size_t m = size_t(end - 1);
        // The next line's maximums start from the metrics of this line's last character.
        lineH = FCharHeights[m];
        lineLead = FCharLeadings[m];
        lineDesc = FCharDescents[m];
    }

    if (zoomed) {
        // The zoomed font is set up again only where the format or the selection changes: setting
        // the unzoomed height and then the zoomed one for every glyph would make a new font twice
        // per character.
        int32_t appliedFormat = std::numeric_limits<int32_t>::min();
        bool appliedSelected = false;
        int32_t spaceStep = 1;
        // A text call paints only inside its character cell grown by the italic overhang (2 plus a
        // quarter of the cell height across, 2 up and down), cut to the clip: calls whose reach misses
        // the clip change no pixel and are not made. cellH bounds the cell's height and its ascent.
        int32_t cellH = 0;
        auto missesClip = [&](int32_t px, int32_t py) {
            const int32_t reach = 3 + cellH / 4;
            return px - reach >= clip.Right || py - cellH - reach >= clip.Bottom || py + cellH + reach <= clip.Top;
        };
        // A gap space draws no ink, only its cell's background when the brush is solid. Without
        // underline or strike-out it is left out when the background is clear, and when the cell of
        // the glyph drawn right after it over the same background holds it. Widths are whole pixels
        // rounded up from the advance, so a space whose start plus its width plus one stays within
        // the glyph's width lies inside the glyph's cell.
        bool bareSpaces = false, solidCells = false;
        std::array<int32_t, 256> glyphWidths;
        auto glyphWidth = [&](char ch) {
            int32_t& w = glyphWidths[uint8_t(ch)];
            if (w < 0) w = Canvas.TextWidth(CharText(ch));
            return w;
        };
        // Where glyphs paint no background and no gap spaces, those of one format on one line go
        // out as one call with a spacing array: the same glyphs at the same places as a call each.
        bool runnable = false;
        plat::WideString runText;
        std::vector<int> runX, runDx;
        int32_t runY = 0, runRight = 0;
        auto flushRun = [&]() {
            if (runText.empty()) return;
            runDx.resize(runX.size());
            for (size_t k = 0; k + 1 < runX.size(); ++k) runDx[k] = runX[k + 1] - runX[k];
            // The last advance reaches past every glyph's width, so the call's box holds each
            // glyph's own.
            runDx.back() = std::max(1, runRight - runX.back());
            emit(runX[0], runY, runText, runDx.data());
            runText.clear();
            runX.clear();
        };
        auto flushBatch = [&]() {
            flushRun();
            sendBatch();
        };
        // Glyph positions are scaled from the box's origin: gx = X + (glyph.X - X) × FZoom. The
        // font is rebuilt at the zoomed height only when the format or selection changes.
        for (size_t g = 0; g < glyphs.size(); ++g) {
            const TGlyph& glyph = glyphs[g];
            const int32_t format = FSingleFormat || glyph.Index < 0 || glyph.Index >= FTextLength || !FCharFormats
                                       ? -1
                                       : (*FCharFormats)[size_t(glyph.Index)];
            const bool sel = selected(glyph.Index);
            if (format != appliedFormat || sel != appliedSelected) {
                flushBatch();
                ApplyCharFormat(Canvas, glyph.Index);
                Canvas.GetFont().SetHeight(int32_t(Canvas.GetFont().Height() * FZoom));
                if (sel) invert();
                appliedFormat = format;
                appliedSelected = sel;
                spaceStep = std::max(1, Canvas.TextWidth(u" "));
                cellH = std::max(0, Canvas.TextHeight(u"W"));
                bareSpaces = !shifted && (Canvas.GetFont().Style() & (plat::fsUnderline | plat::fsStrikeOut)) == 0;
                solidCells = gdi.Brush().Style() == plat::bsSolid;
                glyphWidths.fill(-1);
                runnable = !gCharByChar && bareSpaces && !solidCells;
            }
            const int32_t gx = X + int32_t((glyph.X - X) * FZoom);
            const int32_t gy = Y + int32_t((glyph.Y - Y) * FZoom);
            if (missesClip(gx, gy)) continue;
            if (runnable) {
                const plat::WideString ch = CharText(glyph.Ch);
                if (ch.size() == 1) {
                    // A run ends when the next glyph is on another baseline or lies to the left of
                    // the last one.
                    if (!runText.empty() && (gy != runY || gx < runX.back())) flushRun();
                    if (runText.empty()) {
                        runY = gy;
                        runRight = gx;
                    }
                    runText += ch;
                    runX.push_back(gx);
                    runRight = std::max(runRight, gx + glyphWidth(glyph.Ch));
                    continue;
                }
                flushRun();
            }
            if (g + 1 < glyphs.size() && glyphs[g + 1].Y == glyph.Y) {
                // Spaces under the gap to the next glyph so the character background is unbroken.
                const int32_t nx = X + int32_t((glyphs[g + 1].X - X) * FZoom);
                for (int32_t px = gx; px < nx && !missesClip(px, gy); px += spaceStep) {
                    if (bareSpaces && (!solidCells || px - gx + spaceStep + 1 <= glyphWidth(glyph.Ch))) continue;
                    emit(px, gy, u" ", nullptr);
                }
            }
            emit(gx, gy, CharText(glyph.Ch), nullptr);
        }
        flushBatch();
    }

    // With no character placed, the caret goes to the top-left of the text area at the height of a
    // "W" in the control's font.
    if (!caretSet) {
        ApplyCharFormat(Canvas, -1);
        placeCaret(Li, Ti, Canvas.TextHeight(u"W"));
    }
    // The end-of-text slot, or the caret character's slot, gets the caret's final position, so
    // clicks there map to the caret.
    if (FCaretPos >= 0 && FCaretPos <= FTextLength) {
        FCharX[size_t(FCaretPos)] = FCaretX;
        FCharY[size_t(FCaretPos)] = FCaretY;
    }
    if (zoomed) {
        // Stored positions and the caret are turned into zoomed pixels. Slots still at -1 (not
        // laid out) keep that value.
        for (size_t i = 0; i <= size_t(FTextLength); ++i) {
            if (FCharX[i] >= 0) FCharX[i] = int32_t(FCharX[i] * FZoom);
            if (FCharY[i] >= 0) FCharY[i] = int32_t(FCharY[i] * FZoom);
        }
        FCaretX = int32_t(FCaretX * FZoom);
        FCaretY = int32_t(FCaretY * FZoom);
        FCaretHeight = int32_t(FCaretHeight * FZoom);
    }
    // Auto height also grows the control when the caret's bottom lies below the zoomed text area,
    // unless drawing was already cut short.
    if (canGrow && !stopped && int32_t(H * FZoom) < FCaretY + FCaretHeight)
        SetHeight(FCaretY + FCaretHeight + lineDesc);
    plat::SetTextAlign(Canvas.GetHandle(), oldAlign);
}

}  // namespace imaging
