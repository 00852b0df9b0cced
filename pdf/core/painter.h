// The content writer: holds the content text (PDF content-stream operators) of the current
// page's last content stream while the page is selected, together with the current font, the
// text size and the default graphics and text state as operator texts, and flags that say which
// parts of that state must be written again before the next drawing. The page tree owns one
// writer, loads it when a page is selected and takes its content back through FlushHandler.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace pdf {

class TPDFFont;
class TPDFPageTree;

class TPDFPainter : public plat::TObject {
public:
    // The parts of the state, as indexes of DirtyFlags.
    enum TDirtyPart : uint8_t {
        dpFont = 0,
        dpSize,
        dpFontState,  // the state number a new font resets
        dpFillColor,
        dpFillColor2,
        dpStrokeColor,
        dpLineWidth,
        dpDash,
        dpHorizontalScaling,
        dpTextRise,
        dpSpacing,
        dpPartCount
    };

    explicit TPDFPainter(TPDFPageTree* pageTree);
    ~TPDFPainter() override;
    TPDFPainter(const TPDFPainter&) = delete;
    TPDFPainter& operator=(const TPDFPainter&) = delete;

    // Default state, no font, size 0, empty content, everything dirty; then NotifyChanged.
    void Reset();
    // The state texts and numbers back to their defaults.
    void ResetState();
    void MarkAllDirty();
    // Hands the writer to FlushHandler, unless SuspendNotify is set or there is no handler.
    void NotifyChanged();

    // Replaces the content; a space is appended to content that does not end in one.
    void SetContent(const plat::ByteString& bytes);
    // The content, ending in a line feed (an empty content gives a single line feed).
    plat::ByteString GetContent() const;
    // Appends bytes and, when given, one more byte.
    void WriteText(std::string_view bytes, std::optional<uint8_t> byte = std::nullopt);
    // FormatPDFNumber with Decimals, followed by a space.
    plat::ByteString FormatNumber(double value) const;
    // Makes font current at size (a size that is not above 0, or cannot be written, becomes 1) and
    // builds its "Tf" operator; nothing happens without a font.
    void SetFont(TPDFFont* font, double size);

    // Called with the writer when its content changed (the page tree's FlushContent).
    std::function<void(TPDFPainter& painter)> FlushHandler;
    bool SuspendNotify = false;

    TPDFPageTree* PageTree() const { return FPageTree; }
    TPDFFont* CurrentFont() const { return FCurrentFont; }
    double TextSize() const { return FTextSize; }
    // The text size scaled by 6.25 / 100.
    double ScaledSize() const { return FScaledSize; }
    const plat::ByteString& FontOperator() const { return FFontOperator; }
    int32_t Decimals() const { return FDecimals; }
    void SetDecimals(int32_t value) { FDecimals = value; }
    bool Dirty(TDirtyPart part) const { return FDirtyFlags[part]; }

    // The default state as operator texts.
    const plat::ByteString& FillColorText() const { return FFillColorText; }
    const plat::ByteString& FillColor2Text() const { return FFillColor2Text; }
    const plat::ByteString& StrokeColorText() const { return FStrokeColorText; }
    const plat::ByteString& LineWidthText() const { return FLineWidthText; }
    const plat::ByteString& DashText() const { return FDashText; }
    const plat::ByteString& HorizontalScalingText() const { return FHorizontalScalingText; }
    const plat::ByteString& TextRiseText() const { return FTextRiseText; }
    const plat::ByteString& SpacingText() const { return FSpacingText; }
    const plat::ByteString& FillColor3Text() const { return FFillColor3Text; }
    const plat::ByteString& StrokeColor2Text() const { return FStrokeColor2Text; }
    double HorizontalScaling() const { return FHorizontalScaling; }
    double TextRise() const { return FTextRise; }
    double WordSpacing() const { return FWordSpacing; }
    double CharSpacing() const { return FCharSpacing; }

private:
    TPDFPageTree* FPageTree;
    plat::TStringStream FBuffer;
    TPDFFont* FCurrentFont = nullptr;
    double FTextSize = 0;
    double FScaledSize = 0;
    double FFontState = 0;
    plat::ByteString FFontOperator;
    int32_t FDecimals = 4;

    plat::ByteString FFillColorText;
    plat::ByteString FFillColor2Text;
    plat::ByteString FStrokeColorText;
    plat::ByteString FLineWidthText;
    plat::ByteString FDashText;
    double FHorizontalScaling = 100;
    plat::ByteString FHorizontalScalingText;
    double FTextRise = 0;
    plat::ByteString FTextRiseText;
    double FWordSpacing = 0;
    double FCharSpacing = 0;
    plat::ByteString FSpacingText;
    plat::ByteString FFillColor3Text;
    plat::ByteString FStrokeColor2Text;

    std::array<bool, dpPartCount> FDirtyFlags{};
};

}  // namespace pdf
