/*
 * Names the 14 standard fonts and builds a font's width table for codes 24 to 255 in one encoding
 * column. Each of the twelve Latin fonts (k 1..12) gives each code the width of the Latin table
 * row whose code in that column matches it. Symbol and ZapfDingbats (13, 14) copy their own tables
 * for codes 32 to 254.
 */
#include "pdf/core/font_const.h"

#include <cstddef>

namespace pdf {

const std::array<const char*, 14> StandardFontNames = {
    "Courier",       "Courier-Bold",      "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica",     "Helvetica-Bold",    "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman",   "Times-Bold",        "Times-Italic",        "Times-BoldItalic",
    "Symbol",        "ZapfDingbats",
};

namespace {

int LatinCode(const TPDFLatinChar& row, int column)
{
    switch (column) {
    case LatinStandardColumn: return row.StandardCode;
    case LatinMacRomanColumn: return row.MacRomanCode;
    case LatinWinAnsiColumn: return row.WinAnsiCode;
    case LatinPDFDocColumn: return row.PDFDocCode;
    default: return -1;
    }
}

}  // namespace

std::vector<int32_t> BuildStandardWidths(int column, int k)
{
    constexpr int firstCode = 24;
    // Index i holds the width of code 24 + i, 232 entries in all; codes no row matches, and any k
    // outside 1..14, keep 0.
    std::vector<int32_t> widths(256 - firstCode, 0);
    if (k >= 1 && k <= 12) {
        const auto& fontWidths = StandardWidths[size_t(k - 1)];
        for (int code = firstCode; code <= 255; ++code) {
            int sought = code;
            // Code 160 under WinAnsi and code 202 under MacRoman are looked up as code 32.
            if ((code == 160 && column == LatinWinAnsiColumn) || (code == 202 && column == LatinMacRomanColumn))
                sought = 32;
            // Of several rows with the code, the last one counts.
            for (int row = 0; row < LatinCharCount; ++row) {
                if (LatinCode(LatinCharTable[size_t(row)], column) == sought)
                    widths[size_t(code - firstCode)] = fontWidths[size_t(row)];
            }
        }
    } else if (k == 13 || k == 14) {
        const auto& builtin = k == 13 ? SymbolWidths : ZapfDingbatsWidths;
        for (int code = 32; code <= 254; ++code)
            widths[size_t(code - firstCode)] = builtin[size_t(code - 32)];
    }
    return widths;
}

}  // namespace pdf
