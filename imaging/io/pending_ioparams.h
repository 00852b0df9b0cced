// Stand-in until the I/O parameter block lands: what the colour-layout converter reads from it.
#pragma once

namespace imaging {

class TQXIOParams;
class TQXICC;

// The block's profile for a conversion: InputICC when OutputICC is nil or InputICC is open,
// else OutputICC; nil when it has neither.
TQXICC* ConversionProfileOf(TQXIOParams& params);
// The block's sRGB profile (GetDefaultICC).
TQXICC* DefaultProfileOf(TQXIOParams& params);

}  // namespace imaging
