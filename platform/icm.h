// Image colour management shaped like the system's colour-management library ("mscms.dll"),
// over LittleCMS 2. Engines bind these five functions by name through modules.h, so that a
// missing library is a case they handle; the declarations here give the function types.
//
// Colours travel as 8-byte records of four 16-bit words whose meaning the colour type gives.
// Lab words use LittleCMS's 16-bit encoding: L 0..0xFFFF for 0..100, a and b with 0x8080 as 0
// (0..0xFFFF for -128..+127.996).
#pragma once

#include <cstdint>

namespace plat {

struct TIcmProfile;
struct TIcmTransform;
using HPROFILE = TIcmProfile*;
using HTRANSFORM = TIcmTransform*;

// PROFILE: where a profile comes from. dwType PROFILE_FILENAME: pProfileData is a zero-terminated
// 8-bit file name; PROFILE_MEMBUFFER: cbDataSize bytes of an ICC profile (copied on open).
constexpr uint32_t PROFILE_FILENAME = 1;
constexpr uint32_t PROFILE_MEMBUFFER = 2;
struct PROFILE {
    uint32_t dwType;
    const void* pProfileData;
    uint32_t cbDataSize;
};

// Access, sharing and creation modes of OpenColorProfileA; only reading is supported.
constexpr uint32_t PROFILE_READ = 1;
constexpr uint32_t PROFILE_READWRITE = 2;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t OPEN_EXISTING = 3;

// Transform modes and intents of CreateMultiProfileTransform (the intents prefixed, as LittleCMS
// takes their plain names for macros of the same values).
constexpr uint32_t PROOF_MODE = 1;
constexpr uint32_t NORMAL_MODE = 2;
constexpr uint32_t BEST_MODE = 3;
constexpr uint32_t USE_RELATIVE_COLORIMETRIC = 0x20000;
constexpr uint32_t ICM_INTENT_PERCEPTUAL = 0;
constexpr uint32_t ICM_INTENT_RELATIVE_COLORIMETRIC = 1;
constexpr uint32_t ICM_INTENT_SATURATION = 2;
constexpr uint32_t ICM_INTENT_ABSOLUTE_COLORIMETRIC = 3;

// COLORTYPE: what the words of a colour record hold.
enum COLORTYPE : uint32_t {
    COLOR_GRAY = 1,
    COLOR_RGB = 2,
    COLOR_XYZ = 3,
    COLOR_Yxy = 4,
    COLOR_Lab = 5,
    COLOR_3_CHANNEL = 6,
    COLOR_CMYK = 7,
};

// COLOR: gray uses w[0]; RGB, XYZ, Lab and three channels w[0..2]; CMYK w[0..3] (cyan, magenta,
// yellow, black ink).
struct COLOR {
    uint16_t w[4];
};
static_assert(sizeof(COLOR) == 8);

// OpenColorProfileA: the profile, or nullptr when it cannot be read. The file name
// "sRGB Color Space Profile.icm" (any case, without a folder) is the built-in sRGB profile; any
// other name is opened as a file path.
HPROFILE OpenColorProfileA(const PROFILE* profile, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationMode);
// CloseColorProfile: false for nullptr. Transforms made from the profile stay usable.
bool CloseColorProfile(HPROFILE profile);
// CreateMultiProfileTransform: a transform from the first profile's colour space through the
// others to the last one's; nullptr when a profile is missing, a colour space has more than four
// channels, or LittleCMS refuses the chain. The first intent applies throughout; BEST_MODE gives
// LittleCMS's high-resolution table to sources of up to three channels (its default table to
// CMYK), PROOF_MODE its low one (indexPreferredCMM is ignored).
HTRANSFORM CreateMultiProfileTransform(HPROFILE* profiles, uint32_t profileCount, uint32_t* intents,
                                       uint32_t intentCount, uint32_t flags, uint32_t indexPreferredCMM);
// DeleteColorTransform: false for nullptr.
bool DeleteColorTransform(HTRANSFORM transform);
// TranslateColors: count colours through the transform, 16 bits per channel. The colour types
// must match the transform's source and destination colour spaces (COLOR_3_CHANNEL matches any
// three-channel space); otherwise false and nothing written. Input and output may be the same
// array.
bool TranslateColors(HTRANSFORM transform, const COLOR* input, uint32_t count, COLORTYPE inputType, COLOR* output,
                     COLORTYPE outputType);

using TOpenColorProfileA = HPROFILE (*)(const PROFILE*, uint32_t, uint32_t, uint32_t);
using TCloseColorProfile = bool (*)(HPROFILE);
using TCreateMultiProfileTransform = HTRANSFORM (*)(HPROFILE*, uint32_t, uint32_t*, uint32_t, uint32_t, uint32_t);
using TDeleteColorTransform = bool (*)(HTRANSFORM);
using TTranslateColors = bool (*)(HTRANSFORM, const COLOR*, uint32_t, COLORTYPE, COLOR*, COLORTYPE);

// The number of transforms CreateMultiProfileTransform has made in this process (tests count
// how often a caller rebuilds its transform).
int IcmTransformsCreated();

}  // namespace plat
