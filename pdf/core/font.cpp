/*
 * Builds a font's dictionary and its map from one-byte codes to Unicode. InitStandardFont sets up
 * a Type1 standard font by name. Symbol and ZapfDingbats get their own width tables and a map of
 * codes 32..254. Any other name gets WinAnsiEncoding through BuildEncodingMap. Ascent, descent and
 * bounding box come from StandardFontMetrics when k is 1..14, and the dictionary is registered
 * when RegisterNewObject is set.
 */
#include "pdf/core/font.h"

#include "pdf/core/font_const.h"
#include "pdf/core/structure.h"
#include "pdf/core/glyph_list.h"

#include <array>

namespace pdf {

TPDFFont::TPDFFont(TPDFStructure& arena, plat::ByteString resourceName)
    : FArena(&arena), FResourceName(std::move(resourceName)), FCharMap(std::make_unique<TTalvanePDFLibraryCMap>())
{
}

TPDFFont::~TPDFFont() = default;

void TPDFFont::InitStandardFont(const plat::ByteString& name, int k)
{
    FBaseFontName = name;
    FFontDict = FArena->NewDictionary();
    FFontDict->SetValue("Type", FArena->NewCommonName("Font"));
    FFontDict->SetValue("Subtype", FArena->NewCommonName("Type1"));
    FFontDict->SetValue("BaseFont", FArena->NewCommonName(name));

    if (name == "Symbol") {
        FFirstChar = 32;
        FLastChar = 254;
        // The argument 13 selects the Symbol width table in LoadSymbolicWidths; ZapfDingbats below
        // uses 14.
        LoadSymbolicWidths(13);
        FCharMap->Clear();
        FCharMap->AddRange(32, 254, 1);
        // Entries with a negative Code have no byte in the font and are skipped; each other entry
        // maps its one-byte code to its Unicode value.
        for (const auto& pair : SymbolCodeMap) {
            if (pair.Code < 0)
                continue;
            const uint8_t code = uint8_t(pair.Code);
            FCharMap->AddMapping(2, pair.Unicode, std::span<const uint8_t>(&code, 1));
        }
    } else if (name != "ZapfDingbats") {
        FFontDict->SetValue("Encoding", FArena->NewCommonName("WinAnsiEncoding"));
        FFirstChar = 24;
        FLastChar = 255;
        FWidths = BuildStandardWidths(LatinWinAnsiColumn, k);
        BuildEncodingMap("WinAnsiEncoding", nullptr);
    } else {
        FFirstChar = 32;
        FLastChar = 254;
        LoadSymbolicWidths(14);
        FCharMap->Clear();
        FCharMap->AddRange(32, 254, 1);
        // For ZapfDingbats each code from 32 to 254 maps to the Unicode value equal to the code
        // itself.
        for (uint32_t v = 32; v <= 254; ++v) {
            const uint8_t code = uint8_t(v);
            FCharMap->AddMapping(2, v, std::span<const uint8_t>(&code, 1));
        }
    }

    // A k outside 1..14 leaves ascent, descent and box as they were; k counts from one, so k = 1
    // reads entry 0.
    if (k >= 1 && k <= 14) {
        const TPDFFontMetrics& m = StandardFontMetrics[size_t(k - 1)];
        FAscent = m.Ascender;
        FDescent = m.Descender;
        FFontBBox = {m.Left, m.Top, m.Right, m.Bottom};
    }

    // Without the callback, FFontRef and FRegistered keep their previous values.
    if (RegisterNewObject) {
        int32_t number = 0;
        int32_t generation = 0;
        RegisterNewObject(FFontDict, number, generation);
        FFontRef = FArena->NewIndRef(number, generation);
        FRegistered = 1;
    }
}

void TPDFFont::BuildEncodingMap(const plat::ByteString& encoding, const TPDFArray* differences)
{
    // A fresh map replaces the old one, so mappings from an earlier call do not carry over.
    FCharMap = std::make_unique<TTalvanePDFLibraryCMap>();
    std::array<uint16_t, 256> unicode{};
    // Starting with lowest above every code and highest below it makes lowest <= highest only once
    // some code was set.
    int lowest = 256;
    int highest = 0;
    auto setCode = [&](int code, uint16_t value) {
        unicode[size_t(code)] = value;
        lowest = std::min(lowest, code);
        highest = std::max(highest, code);
    };

    // Any name other than MacRomanEncoding, an unknown one included, takes the WinAnsi table.
    const auto& codes = encoding == "MacRomanEncoding" ? LatinMacRomanCodes : LatinWinAnsiCodes;
    for (int row = 0; row < LatinCharCount; ++row) {
        if (codes[size_t(row)] >= 0)
            setCode(codes[size_t(row)], LatinCharUnicode[size_t(row)]);
    }

    if (differences) {
        int code = 0;
        for (int32_t i = 0; i < differences->GetCount(); ++i) {
            TPDFObject* item = differences->GetItem(i);
            // A number sets the code for the names after it; a value outside 0..256 becomes 256,
            // which drops names until the next number. For example, [65 /a /b] sets codes 65 and
            // 66.
            if (const auto* number = PDFCast<TPDFNumeric>(item)) {
                const int64_t value = number->GetInteger();
                code = value < 0 || value > 256 ? 256 : int(value);
            } else if (const auto* glyph = PDFCast<TPDFName>(item)) {
                // Codes beyond 255 have no place in a one-byte font and are dropped.
                if (code <= 255)
                    setCode(code, GlyphNameToUnicode(glyph->GetValue()));
                // Holding code at 256 keeps a long run of names from wrapping back into range.
                if (code < 256)
                    ++code;
            }
        }
    }

    if (lowest <= highest)
        FCharMap->AddRange(lowest, highest, 1);
    // Codes left at 0 get no mapping, though they still lie inside the range added above.
    for (int code = 0; code <= 255; ++code) {
        if (unicode[size_t(code)] != 0) {
            const uint8_t byte = uint8_t(code);
            FCharMap->AddMapping(2, unicode[size_t(code)], std::span<const uint8_t>(&byte, 1));
        }
    }
}

void TPDFFont::LoadSymbolicWidths(int k)
{
    // Any other k leaves FWidths unchanged.
    if (k == 13)
        FWidths.assign(SymbolWidths.begin(), SymbolWidths.end());
    else if (k == 14)
        FWidths.assign(ZapfDingbatsWidths.begin(), ZapfDingbatsWidths.end());
}

}  // namespace pdf
