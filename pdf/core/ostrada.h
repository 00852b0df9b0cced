// The PDF engine's API object: owns the documents it loaded, hands out integer handles for
// documents, found images and fonts, keeps a selected document, image and font on which the
// other calls act, and remembers the last error and the image-finding mode. Results are 1 for
// success and 0 for failure, or handles (0 for none); calls do not raise.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFDocument;
class TPDFFont;
class TPDFImage;

// Handles are PDFHandleBase plus an index into the list of handed-out objects.
constexpr uint32_t PDFHandleBase = 0x58000000;

enum TOstradaLastError : int32_t {
    oleNone = 0,
    oleNotPDF = 401,        // the data is not a PDF, or unreadable
    oleWrongPassword = 404,
};

// What FindImages does: 1 images reached from the pages, stored JPEG and fax data kept; 2 every
// image XObject of the file, kept; 3 as 1 and 4 as 2, with every image decoded.
enum TPDFFindImagesMode : int32_t {
    fimPagesKept = 1,
    fimObjectsKept = 2,
    fimPagesDecoded = 3,
    fimObjectsDecoded = 4,
};

class TOstrada : public plat::TObject {
public:
    // One blank one-page document, with the engine banner as Producer and Creator and the current
    // time as its dates, selected with page 1.
    TOstrada();
    ~TOstrada() override;
    TOstrada(const TOstrada&) = delete;
    TOstrada& operator=(const TOstrada&) = delete;

    // 1 when the file was loaded and selected; 0 otherwise (a missing file leaves LastError as
    // it was; data that was read sets 401 or 404).
    int32_t LoadFromFile(const plat::WideString& path, const plat::WideString& password);
    // 1 when loaded and selected; else 0 with LastError 404 (wrong password) or 401.
    int32_t LoadFromStream(plat::TStream& stream, const plat::WideString& password);
    int32_t PageCount();
    // 1 and stored for 1..4; 0 and unchanged otherwise.
    int32_t SetFindImagesMode(int32_t mode);
    // Runs the search of the current mode and returns the number of images it added (appending
    // to the selected document's found images).
    int32_t FindImages();
    // Off by default. When on, the images FindImages finds from then on whose bytes are a PNG
    // file of decoded samples carry their image data stored, not compressed: the same pixels at
    // a fraction of the time, for a caller that decodes the PNG again straight away.
    void SetUncompressedPNG(bool value) { FUncompressedPNG = value; }
    bool UncompressedPNG() const { return FUncompressedPNG; }
    // The handle of the l-th (1-based) found image of the selected document; 0 outside 1..count.
    int32_t ImageID(int32_t l);
    int32_t SelectImage(int32_t handle);
    // The kind of the selected image (1 JPEG, 2 BMP, 3 TIFF, 4 PNG); 0 when none is selected.
    int32_t ImageType();
    // 1 when an image is selected and its whole bytes were written to the stream.
    int32_t SaveImageToStream(plat::TMemoryStream& stream);
    // The selected image's bytes where the engine holds them, without a copy (decoded first when
    // still pending); empty when none is selected. They stay valid until the image is released or
    // the engine is freed.
    std::string_view ImageBytes();
    // Frees the selected image's bytes, which a caller has taken elsewhere: a large picture is
    // then held once less on its way to a file. The kind and size stay; a found image decodes its
    // bytes again when they are asked for once more. 1 when an image is selected.
    int32_t ReleaseImage();
    int32_t SelectDocument(int32_t handle);

    // 0 for nil; the object's handle, given on first request (found again in constant time).
    int32_t GetHandle(plat::TObject* object);
    plat::TObject* GetObjectByHandle(int32_t handle) const;
    TPDFDocument* GetDocumentByHandle(int32_t handle) const;
    TPDFImage* GetImageByHandle(int32_t handle) const;
    TPDFFont* GetFontByHandle(int32_t handle) const;

    // Adds standard font index 0..13 to the selected document, selects it and returns its
    // handle; 0 when no font was made.
    int32_t AddStandardFont(int32_t index);
    int32_t SelectFont(int32_t handle);
    int32_t GetSelectedFontHandle();
    // Selects the page (1-based), re-selects the font and restores the text size; 1 when the page
    // is now current.
    int32_t SelectPage(int32_t number);
    int32_t SetTextSize(double size);
    double GetTextSize();
    // Adds Helvetica when there is no selected font or the document has no fonts.
    void EnsureFont();

    int32_t LastError() const { return FLastError; }
    int32_t FindImagesMode() const { return FFindImagesMode; }
    TPDFDocument* SelectedDocument() const { return FSelectedDocument; }
    TPDFImage* SelectedImage() const { return FSelectedImage; }
    TPDFFont* SelectedFont() const { return FSelectedFont; }
    int32_t DocumentCount() const { return static_cast<int32_t>(FDocuments.size()); }
    // Whether COM was initialised by the constructor: never on this platform (the XMP metadata
    // needs no COM here).
    bool ComInitialized() const { return false; }

private:
    bool OwnsDocument(const TPDFDocument* doc) const;

    std::vector<std::unique_ptr<TPDFDocument>> FDocuments;
    std::vector<plat::TObject*> FHandles;
    // Each object's index in FHandles: the first, as a search from the start would find it.
    std::unordered_map<const plat::TObject*, uint32_t> FHandleIndex;
    TPDFDocument* FSelectedDocument = nullptr;
    TPDFImage* FSelectedImage = nullptr;
    TPDFFont* FSelectedFont = nullptr;
    int32_t FLastError = oleNone;
    int32_t FFindImagesMode = fimPagesKept;
    bool FUncompressedPNG = false;
};

// The class the application creates; it adds nothing.
class TTalvanePDFLibrary0912 : public TOstrada {};

}  // namespace pdf
