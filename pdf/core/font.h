// A standard PDF font as the engine writes text with it: the Type 1 font dictionary it
// registers for one of the 14 standard fonts, and what a text writer needs in memory: the first
// and last code, each code's width, the font's metrics, and a map from Unicode values to the
// font's one-byte codes.
#pragma once

#include "pdf/core/cmap.h"
#include "platform/object.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TPDFStructure;

// Codes and their widths, for looking widths up by code; empty until a writer fills it.
class TOstradaWidthLookup : public plat::TObject {
public:
    int32_t CodeCount = 0;
    bool Sorted = false;
    std::vector<uint16_t> Codes;
    std::vector<int32_t> Widths;
};

// Registers a new indirect object and gives its number and generation (the document's
// RegisterNewObject).
using TPDFRegisterObjectEvent = std::function<void(TPDFObject* object, int32_t& number, int32_t& generation)>;

class TPDFFont : public plat::TObject {
public:
    // resourceName: the name under which pages list the font ("OstradaF" + a unique name).
    TPDFFont(TPDFStructure& arena, plat::ByteString resourceName);
    ~TPDFFont() override;
    TPDFFont(const TPDFFont&) = delete;
    TPDFFont& operator=(const TPDFFont&) = delete;

    // Sets the font up as the standard font name with table index k (1..14) and registers its
    // dictionary through RegisterNewObject (left unregistered when that is unset).
    void InitStandardFont(const plat::ByteString& name, int k);
    // Replaces CharMap by the map of the base encoding ("MacRomanEncoding", any other name
    // WinAnsiEncoding) changed by a Differences array (numbers set the code, names fill it).
    void BuildEncodingMap(const plat::ByteString& encoding, const TPDFArray* differences);
    // Widths of the Symbol (13) or ZapfDingbats (14) font; others leave the widths empty.
    void LoadSymbolicWidths(int k);

    TPDFRegisterObjectEvent RegisterNewObject;

    TPDFStructure& Arena() const { return *FArena; }
    const plat::ByteString& ResourceName() const { return FResourceName; }
    const plat::ByteString& BaseFontName() const { return FBaseFontName; }
    TPDFIndRef* FontRef() const { return FFontRef; }
    bool Registered() const { return FRegistered != 0; }
    // Width of code FirstChar() + i at index i.
    const std::vector<int32_t>& Widths() const { return FWidths; }
    int32_t FirstChar() const { return FFirstChar; }
    int32_t LastChar() const { return FLastChar; }
    int32_t Ascent() const { return FAscent; }
    int32_t Descent() const { return FDescent; }
    // Left, top, right, bottom.
    const std::array<int32_t, 4>& FontBBox() const { return FFontBBox; }
    TPDFDictionary* FontDict() const { return FFontDict; }
    // Two-byte Unicode values to one-byte codes.
    const TTalvanePDFLibraryCMap& CharMap() const { return *FCharMap; }
    TOstradaWidthLookup& WidthLookup() { return FWidthLookup; }

private:
    TPDFStructure* FArena;
    plat::ByteString FResourceName;
    plat::ByteString FBaseFontName;
    TPDFIndRef* FFontRef = nullptr;
    uint8_t FRegistered = 0;
    std::vector<int32_t> FWidths;
    int32_t FFirstChar = 0;
    int32_t FLastChar = 0;
    int32_t FAscent = 0;
    int32_t FDescent = 0;
    std::array<int32_t, 4> FFontBBox{};
    TPDFDictionary* FFontDict = nullptr;
    std::unique_ptr<TTalvanePDFLibraryCMap> FCharMap;
    TOstradaWidthLookup FWidthLookup;
};

}  // namespace pdf
