// Glyph names to Unicode through the Adobe Glyph List, which the program carries as a
// zlib-compressed resource (glyph_list_data.cpp, made by gen_glyph_list.py) and inflates once.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>

namespace pdf {

// The compressed resource and the size it inflates to.
extern const unsigned char kGlyphListResource[];
extern const size_t kGlyphListResourceSize;
extern const size_t kGlyphListInflatedSize;

// Inflates the resource on first use; the engine's start-up calls it so that the work is done
// before any document is read. Any thread may read the list afterwards. A damaged resource
// leaves the list empty. The list is released at program end.
const plat::ByteString& LoadGlyphList();

// The Unicode value of a glyph name (case-sensitive; the first code point of names the list maps
// to several), 0 when the name is not in the list.
uint16_t GlyphNameToUnicode(const plat::ByteString& name);

// The same lookup in a list of the resource's layout. Every offset and length in the list is
// checked, so damaged data gives 0 rather than a read past its end.
uint16_t GlyphNameToUnicode(const plat::ByteString& list, const plat::ByteString& name);

}  // namespace pdf
