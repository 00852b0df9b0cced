// CMYK to RGB and back, through the built-in CMYK output profile while colour management works
// and by plain formulas otherwise, and the converter of pixel runs between the colour layouts the
// codecs meet. CMYK pixels hold each ink as 255 minus the ink (bytes cyan, magenta, yellow,
// black); a packed CMYK value has cyan in bits 0-7.
#pragma once

#include "imaging/core/qxicc.h"
#include "imaging/core/qxkutils.h"

#include <cstdint>

namespace imaging {

class TQXIOParams;

// Engine-wide switches: CMYK conversions use the built-in profile (true at start); the run
// converter applies a file's own profile (false at start).
extern bool ColorManagementEnabled;
extern bool EmbeddedICCEnabled;

// Opens the built-in CMYK profile and the sRGB profile and makes their transforms, once per
// process (safe from any thread); true when both transforms are ready. A failed start answers
// false on every later call.
bool EnsureCMYKProfile();
// The built-in holders (nullptr before the first EnsureCMYKProfile; not open after a failed one).
TQXICC* BuiltInCMYKProfile();
TQXICC* BuiltInSRGBProfile();

// One packed CMYK value to a colour.
void CMYKToRGB(uint32_t cmyk, TQXRGB& rgb);
// A packed TQXRGB (blue in bits 0-7) to a packed CMYK value.
uint32_t RGBToCMYK(uint32_t rgb);

// Converts count pixels from source (layout sourceCode) into target (layout targetCode); the
// layout codes are TQXICC's, with 8 meaning YCbCr bytes here. With EmbeddedICCEnabled, params
// given and its profile open and not yet applied, the run goes through that profile to sRGB;
// otherwise the pairs 0-1, 1-1, 1-2, 1-4, 1-5, 2-1, 4-1, 6-1, 7-1 and 8-1 convert by formula
// and any other pair writes nothing. CMYK to BGR with colour management converts the whole run
// through the built-in profile.
void ConvertColorFormat(const void* source, int32_t sourceCode, void* target, TQXIOParams* params, int32_t count,
                        int32_t targetCode);
// The formula part alone (what ConvertColorFormat does without a usable file profile).
void ConvertColorLayout(const void* source, int32_t sourceCode, void* target, int32_t count, int32_t targetCode);

}  // namespace imaging
