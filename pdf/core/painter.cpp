/*
 * Keeps a page's content bytes in a string stream, along with the current font and size, the
 * default graphics and text operator texts, and per-part dirty flags that say what must be written
 * again. Reset restores the defaults, empties the buffer and marks every part dirty, then hands
 * the writer to FlushHandler through NotifyChanged. SetFont records the font, builds its Tf
 * operator and dirties the font, size and font-state parts. Content comes in through SetContent
 * and WriteText, which append at the end of the stream, and goes out through GetContent.
 */
#include "pdf/core/painter.h"

#include "pdf/core/font.h"
#include "pdf/core/types.h"

#include "platform/exceptions.h"

namespace pdf {

TPDFPainter::TPDFPainter(TPDFPageTree* pageTree) : FPageTree(pageTree)
{
    // Reset runs from the constructor, before any FlushHandler can be set, so its NotifyChanged
    // call does nothing here.
    Reset();
}

TPDFPainter::~TPDFPainter() = default;

void TPDFPainter::Reset()
{
    ResetState();
    FCurrentFont = nullptr;
    FTextSize = 0;
    FBuffer.SetSize(0);
    MarkAllDirty();
    // SuspendNotify is cleared before NotifyChanged, so every Reset reaches an installed handler,
    // even one suspended before.
    SuspendNotify = false;
    NotifyChanged();
}

void TPDFPainter::ResetState()
{
    FFillColorText = "0 0 0 rg";
    FFillColor2Text = "1 1 1 rg";
    FStrokeColorText = "0 0 0 RG";
    FLineWidthText = "1 w";
    FDashText = "[] 0 d";
    FHorizontalScaling = 100;
    FHorizontalScalingText = "100 Tz";
    FTextRise = 0;
    FTextRiseText = "0 Ts";
    FWordSpacing = 0;
    FCharSpacing = 0;
    FSpacingText = "0 Tw 0 Tc";
    FFillColor3Text = "0.5 0.5 0.5 rg";
    FStrokeColor2Text = "0 0 0 RG";
    FScaledSize = 0;
    FFontState = 0;
}

void TPDFPainter::MarkAllDirty()
{
    FDirtyFlags.fill(true);
}

void TPDFPainter::NotifyChanged()
{
    if (!SuspendNotify && FlushHandler)
        FlushHandler(*this);
}

void TPDFPainter::SetContent(const plat::ByteString& bytes)
{
    FBuffer.SetSize(0);
    FBuffer.WriteString(bytes);
    // The trailing space keeps the next appended operator from running into the last token of the
    // loaded content.
    if (!bytes.empty() && bytes.back() != ' ')
        WriteText(" ");
}

plat::ByteString TPDFPainter::GetContent() const
{
    plat::ByteString content = FBuffer.DataString();
    if (content.empty() || content.back() != '\n')
        content += '\n';
    return content;
}

void TPDFPainter::WriteText(std::string_view bytes, std::optional<uint8_t> byte)
{
    // Seeking to the end first makes every write append, wherever the stream position was left.
    FBuffer.Seek(0, plat::soEnd);
    FBuffer.Write(bytes.data(), int64_t(bytes.size()));
    if (byte) {
        const uint8_t b = *byte;
        FBuffer.Write(&b, 1);
    }
}

plat::ByteString TPDFPainter::FormatNumber(double value) const
{
    return FormatPDFNumber(value, FDecimals) + " ";
}

void TPDFPainter::SetFont(TPDFFont* font, double size)
{
    // The negated test also catches NaN, which fails every comparison, so NaN, 0 and -3 all become
    // 1.
    if (!(size > 0))
        size = 1;
    // This check comes after the size fix-up, so without a font the current font, size and flags
    // stay unchanged.
    if (!font)
        return;
    // A size that cannot be written as a PDF number (infinite, or too large) is no size either.
    plat::ByteString sizeText;
    try {
        sizeText = FormatNumber(size);
    } catch (const plat::EConvertError&) {
        size = 1;
        sizeText = FormatNumber(size);
    }
    FCurrentFont = font;
    FTextSize = size;
    // For example, size 12 gives 12 * 6.25 / 100 = 0.75.
    FScaledSize = size * 6.25 / 100;
    FFontState = 0;
    // sizeText already ends in the space FormatNumber adds, so no separator is needed before "Tf".
    FFontOperator = "/" + font->ResourceName() + " " + sizeText + "Tf";
    FDirtyFlags[dpFont] = true;
    FDirtyFlags[dpSize] = true;
    FDirtyFlags[dpFontState] = true;
}

}  // namespace pdf
