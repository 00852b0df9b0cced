// TQXICC: one ICC colour profile as found in an image file (or the system's sRGB profile), its
// copyright and description texts, and colour transforms from it to another profile's colour
// space, through the colour-management library bound at run time ("mscms.dll").
#pragma once

#include "imaging/core/qxbitmap.h"
#include "platform/icm.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace imaging {

// Loads "mscms.dll" on the first call and binds its five functions; true while they are bound.
// The binding lasts for the process; a failed one is not retried.
bool BindColorManagement();
// Tests only: forgets the binding (and a failed attempt), so the next call loads afresh.
void UnbindColorManagement();

// Pixel layouts of a transform's input and output, and the colour type each is translated as:
// 0 red, green, blue bytes (RGB); 1 blue, green, red bytes (RGB); 2 four CMYK bytes stored as
// 255 minus the ink (CMYK); 3 four CMYK ink bytes (CMYK); 4 TQXCIELab, a and b signed (Lab);
// 5 one grey byte (gray); 6 three 16-bit words red, green, blue (RGB); 7 the same words
// byte-swapped (RGB); 8 three bytes of three generic channels (three-channel).
constexpr int32_t kICCLayoutCount = 9;

class TQXICC : public plat::TObject {
public:
    TQXICC() = default;
    ~TQXICC() override;
    TQXICC(const TQXICC&) = delete;
    TQXICC& operator=(const TQXICC&) = delete;

    // Releases the transform, closes the profile, frees the bytes, clears Applied.
    void Clear();
    // Copies the bytes (a negative length counts as none), opens them and reads the texts.
    void LoadFromBuffer(const void* buffer, int32_t length);
    // Opens the system's "sRGB Color Space Profile.icm" by name; no raw bytes are held.
    void LoadSRGBProfile();
    // Copies the other's raw bytes and opens them; a profile opened by the sRGB name is reopened
    // by that name. nullptr just clears.
    void Assign(const TQXICC* source);
    // The raw length as a 32-bit little-endian number (unless bytesOnly), then the raw bytes.
    void SaveToStream(plat::TStream& stream, bool bytesOnly);

    bool IsValid() const { return FProfile != nullptr; }
    bool HasTransform() const { return FTransform != nullptr; }
    // Deletes the transform when there is one and marks the profile applied.
    void FreeTransform();

    // Converts count pixels from this profile to the destination's colour space. A transform is
    // made (both intents perceptual, best mode) when none is held or the destination, the codes,
    // the intent or the flags differ from the held one's; intent and flags decide only that.
    // True when a transform exists. The input is only read; every output code writes its layout.
    bool TransformPixels(TQXICC* destination, int32_t inputCode, int32_t count, void* output, const void* input,
                         uint32_t flags, uint32_t intent, int32_t outputCode);
    // Converts the bitmap in place to targetFormat through the destination profile: qx8g,
    // qx24RGB, qxCMYK, qxRGB48 and qxCIELab have layouts; any other format on either side, or no
    // transform, gives false and leaves the bitmap as it was. The transform is released after.
    bool ConvertBitmap(TQXBitmap& bitmap, TQXPixelFormat targetFormat, TQXICC* destination);
    // Colours through the held transform, without touching it (several threads may call this on
    // one holder at once); false without a transform or when the types do not fit it.
    bool TranslateColors(const plat::COLOR* input, uint32_t count, plat::COLORTYPE inputType, plat::COLOR* output,
                         plat::COLORTYPE outputType) const;

    // The layout code of a bitmap format, -1 when it has none.
    static int32_t LayoutOfPixelFormat(TQXPixelFormat format);
    // The colour type a layout code is translated as.
    static plat::COLORTYPE ColorTypeOfLayout(int32_t code);

    const uint8_t* Raw() const { return FRaw.empty() ? nullptr : FRaw.data(); }
    int32_t RawLength() const { return static_cast<int32_t>(FRaw.size()); }
    bool Applied() const { return FApplied; }
    // From the "cprt" and "desc" tags.
    const plat::ByteString& Notice() const { return FNotice; }
    const plat::ByteString& Description() const { return FDescription; }
    plat::HPROFILE ProfileHandle() const { return FProfile; }
    plat::HTRANSFORM TransformHandle() const { return FTransform; }

private:
    void OpenRaw();
    void ReadInfoTexts();

    std::vector<uint8_t> FRaw;
    plat::HPROFILE FProfile = nullptr;
    plat::HTRANSFORM FTransform = nullptr;
    // A number for each opening of a profile (0 while none is open).
    uint64_t FSerial = 0;
    bool FBySRGBName = false;
    // What the held transform was made for (the destination by its opening's number).
    uint64_t FKeyDestination = 0;
    int32_t FKeyInput = -1;
    int32_t FKeyOutput = -1;
    uint32_t FKeyIntent = 0;
    uint32_t FKeyFlags = 0;
    bool FApplied = false;
    plat::ByteString FNotice;
    plat::ByteString FDescription;
    // The colour records of the last run, kept so that one-pixel calls allocate nothing.
    std::vector<plat::COLOR> FColors;
};

}  // namespace imaging
