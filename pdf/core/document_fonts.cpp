// The document's standard fonts.
#include "pdf/core/document.h"
#include "pdf/core/font.h"
#include "pdf/core/font_const.h"
#include "pdf/core/structure.h"
#include "pdf/core/types.h"

#include <algorithm>

namespace pdf {

// Returns null for an index outside StandardFontNames. Otherwise the document owns the new font,
// and the returned pointer stays valid while the font remains in FFonts.
TPDFFont* TPDFDocument::AddStandardFont(int index)
{
    if (index < 0 || index >= int(StandardFontNames.size()))
        return nullptr;
    ++FNameCounter;
    auto font = std::make_unique<TPDFFont>(*FStructure, "OstradaF" + NewUniqueName());
    // Objects the font creates get their numbers through the document's own registration.
    font->RegisterNewObject = [this](TPDFObject* object, int32_t& number, int32_t& generation) {
        RegisterNewObject(object, number, generation);
    };
    // The font receives a 1-based number, so index 0 is passed as 1.
    font->InitStandardFont(StandardFontNames[size_t(index)], index + 1);
    FFonts.push_back(std::move(font));
    return FFonts.back().get();
}

TPDFFont* TPDFDocument::GetFont(int32_t index) const
{
    return index >= 0 && index < GetFontCount() ? FFonts[size_t(index)].get() : nullptr;
}

bool TPDFDocument::HasFont(const TPDFFont* font) const
{
    // Compares by pointer identity: null, or a font held by another document, gives false.
    return font && std::any_of(FFonts.begin(), FFonts.end(), [font](const auto& f) { return f.get() == font; });
}

}  // namespace pdf
