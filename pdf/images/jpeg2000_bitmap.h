// JPEG 2000 pictures: a platform bitmap that loads a JP2 file or a bare J2K codestream and saves
// its pixels as a JP2 file, through OpenJPEG.
#pragma once

#include "platform/exceptions.h"
#include "platform/graphics.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace pdf {

// Raised for data the class cannot read or pixels it cannot write; the messages are
// "Unknown JPEG 2000 file type", "JPEG 2000 image decoding failed",
// "Failed to create JPEG 2000 image struct for saving" and "JPEG 2000 image encoding failed".
class EJpeg2000Error : public plat::EInvalidGraphic {
public:
    using plat::EInvalidGraphic::EInvalidGraphic;
};

// A bitmap that reads and writes JPEG 2000.
//
// Loading gives a 24-bit bitmap for three components, a 32-bit one for four (its fourth byte
// declared as alpha unless UseCMYK is set) and an 8-bit grey bitmap for any other count (only
// the first component is shown). Each component goes to the byte its JP2 channel definition
// names (red 2, green 1, blue 0, opacity 3); components without one fill the remaining bytes
// from the last down. Samples are scaled to 8 bits, subsampled components are replicated, and
// sYCC images are converted to RGB. Images whose decoded size would pass ImageBufferLimit(), or
// that declare more than MaxJpeg2000TileComponents tiles times components, are refused before
// the codec allocates anything.
//
// Saving writes a JP2 file of 8-bit red, green, blue (and opacity for a 32-bit bitmap), with
// channel definitions, one quality layer and a compression rate from Quality (or lossless).
class TJpeg2000Bitmap : public plat::TBitmap {
public:
    TJpeg2000Bitmap();

    // Decodes everything from the stream's position to its end; the stream is left after the
    // bytes the codec used, also when decoding fails. A failed load leaves the bitmap as it was.
    void LoadFromStream(plat::TStream& stream) override;
    // Writes a JP2 file at the stream's position.
    void SaveToStream(plat::TStream& stream) override;

    bool Lossless() const { return FLossless; }
    void SetLossless(bool value) { FLossless = value; }
    uint8_t Quality() const { return FQuality; }
    void SetQuality(uint8_t value) { FQuality = value; }
    // With UseCMYK, a four-component image keeps its bytes as plain data (C, M, Y, K at bytes
    // 3, 2, 1, 0) instead of alpha.
    bool UseCMYK() const { return FUseCMYK; }
    void SetUseCMYK(bool value) { FUseCMYK = value; }

    // The class as the picture registry knows it.
    static std::unique_ptr<plat::TGraphic> NewGraphic();

private:
    bool FLossless = false;
    uint8_t FQuality = 80;
    bool FUseCMYK = false;
};

// Start-up and shut-down of the class: registers it with TPicture for the extensions "jp2",
// "j2k" and "jpc" ("JPEG 2000 Image"), and removes it again.
void RegisterJpeg2000Bitmap();
void UnregisterJpeg2000Bitmap();

}  // namespace pdf
