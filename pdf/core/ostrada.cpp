/*
 * Implements the engine object's calls on top of TPDFDocument and the page tree. The constructor
 * makes and selects a blank document. Loading keeps a document only when it opened, and reports
 * failure through LastError. Handles come from a map from object to a slot in FHandles, so an
 * object keeps one handle, and each lookup checks the type with dynamic_cast. Selecting a
 * document, font or page updates the selected image and font, the page's font resources and the
 * painter's font and size together.
 */
#include "pdf/core/ostrada.h"

#include "pdf/core/document.h"
#include "pdf/core/extra.h"
#include "pdf/core/font.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/painter.h"
#include "pdf/core/types.h"
#include "pdf/images/image.h"

namespace pdf {

TOstrada::TOstrada()
{
    auto doc = std::make_unique<TPDFDocument>();
    doc->NewBlankDocument();
    doc->SetInfo("Producer", EngineBanner);
    doc->SetInfo("Creator", EngineBanner);
    // One formatted time serves both dates, so CreationDate and ModDate are equal.
    const plat::WideString now = BytesToWide(FormatPDFDate());
    doc->SetInfo("CreationDate", now);
    doc->SetInfo("ModDate", now);
    TPDFDocument* blank = doc.get();
    // The document must be in FDocuments before SelectDocument, which refuses any document
    // OwnsDocument does not find.
    FDocuments.push_back(std::move(doc));
    SelectDocument(GetHandle(blank));
    SelectPage(1);
}

TOstrada::~TOstrada() = default;

bool TOstrada::OwnsDocument(const TPDFDocument* doc) const
{
    for (const auto& d : FDocuments)
        if (d.get() == doc)
            return true;
    return false;
}

int32_t TOstrada::LoadFromFile(const plat::WideString& path, const plat::WideString& password)
{
    // A missing file returns 0 without touching FLastError.
    if (!WideFileExists(path))
        return 0;
    int32_t result = 0;
    try {
        auto stream = OpenWideFileStream(path, WideOpenReadDenyWrite);
        if (stream)
            result = LoadFromStream(*stream, password);
    } catch (const std::exception&) {
        result = 0;
    }
    // Only a successful load sets the name, and it goes on the document LoadFromStream has just
    // selected.
    if (result == 1 && FSelectedDocument)
        FSelectedDocument->SetFileName(path);
    return result;
}

int32_t TOstrada::LoadFromStream(plat::TStream& stream, const plat::WideString& password)
{
    FLastError = oleNone;
    auto doc = std::make_unique<TPDFDocument>();
    TPDFLoadResult result = lrNotPDF;
    try {
        result = doc->LoadFromStream(stream, password);
    } catch (const std::exception&) {
        result = lrNotPDF;
    }
    // On any other result the unique_ptr frees the unloaded document on return.
    if (result == lrOpened) {
        TPDFDocument* loaded = doc.get();
        FDocuments.push_back(std::move(doc));
        SelectDocument(GetHandle(loaded));
        return 1;
    }
    // Every failure but a wrong password, including a thrown exception, is reported as 401.
    FLastError = result == lrWrongPassword ? oleWrongPassword : oleNotPDF;
    return 0;
}

int32_t TOstrada::PageCount()
{
    if (!FSelectedDocument || !FSelectedDocument->PageTree())
        return 0;
    return FSelectedDocument->PageTree()->PageCount();
}

int32_t TOstrada::SetFindImagesMode(int32_t mode)
{
    if (mode < fimPagesKept || mode > fimObjectsDecoded)
        return 0;
    FFindImagesMode = mode;
    return 1;
}

int32_t TOstrada::FindImages()
{
    if (!FSelectedDocument)
        return 0;
    // The flag is set before the search so that the images found now carry it.
    FSelectedDocument->SetUncompressedPNG(FUncompressedPNG);
    switch (FFindImagesMode) {
    case fimPagesKept:
        return FSelectedDocument->FindPageImages(false);
    case fimObjectsKept:
        return FSelectedDocument->FindAllImageXObjects(false);
    case fimPagesDecoded:
        return FSelectedDocument->FindPageImages(true);
    // fimObjectsDecoded lands here; SetFindImagesMode only stores 1..4.
    default:
        return FSelectedDocument->FindAllImageXObjects(true);
    }
}

int32_t TOstrada::ImageID(int32_t l)
{
    FLastError = oleNone;
    if (!FSelectedDocument || l < 1 || l > FSelectedDocument->GetImageCount())
        return 0;
    // l is 1-based: l = 1 gives image 0. The handle is created on this first request if needed.
    return GetHandle(FSelectedDocument->GetImage(l - 1));
}

int32_t TOstrada::SelectImage(int32_t handle)
{
    TPDFImage* image = GetImageByHandle(handle);
    // A valid handle to an image of another document is refused.
    if (!image || !FSelectedDocument || !FSelectedDocument->HasImage(image))
        return 0;
    FSelectedImage = image;
    return 1;
}

int32_t TOstrada::ImageType()
{
    FLastError = oleNone;
    return FSelectedImage ? FSelectedImage->Kind() : 0;
}

int32_t TOstrada::SaveImageToStream(plat::TMemoryStream& stream)
{
    return FSelectedImage && FSelectedImage->SaveToStream(stream) ? 1 : 0;
}

std::string_view TOstrada::ImageBytes() { return FSelectedImage ? FSelectedImage->Data() : std::string_view(); }

int32_t TOstrada::ReleaseImage()
{
    if (!FSelectedImage)
        return 0;
    FSelectedImage->ReleaseData();
    return 1;
}

int32_t TOstrada::SelectDocument(int32_t handle)
{
    TPDFDocument* doc = GetDocumentByHandle(handle);
    if (!doc || !OwnsDocument(doc))
        return 0;
    FSelectedDocument = doc;
    // Switching documents drops the old image and font selections in favour of the new document's
    // first ones, or nil.
    FSelectedImage = doc->GetImageCount() > 0 ? doc->GetImage(0) : nullptr;
    FSelectedFont = doc->GetFontCount() > 0 ? doc->GetFont(0) : nullptr;
    return 1;
}

int32_t TOstrada::GetHandle(plat::TObject* object)
{
    if (!object)
        return 0;
    // try_emplace proposes the next free slot. For an object already known it keeps the stored
    // slot, so each object has one handle. For example, the first object gets slot 0 and handle
    // 0x58000000, and the second gets 0x58000001.
    const auto [entry, added] = FHandleIndex.try_emplace(object, static_cast<uint32_t>(FHandles.size()));
    if (added)
        FHandles.push_back(object);
    return static_cast<int32_t>(PDFHandleBase + entry->second);
}

plat::TObject* TOstrada::GetObjectByHandle(int32_t handle) const
{
    const auto h = static_cast<uint32_t>(handle);
    // A value without every bit of PDFHandleBase, such as 0 or a plain count, names no object.
    if ((h & PDFHandleBase) != PDFHandleBase)
        return nullptr;
    const uint32_t index = h & 0x07FFFFFFu;
    return index < FHandles.size() ? FHandles[index] : nullptr;
}

TPDFDocument* TOstrada::GetDocumentByHandle(int32_t handle) const
{
    // Gives nil when the handle names an object of another type.
    return dynamic_cast<TPDFDocument*>(GetObjectByHandle(handle));
}

TPDFImage* TOstrada::GetImageByHandle(int32_t handle) const
{
    return dynamic_cast<TPDFImage*>(GetObjectByHandle(handle));
}

TPDFFont* TOstrada::GetFontByHandle(int32_t handle) const
{
    return dynamic_cast<TPDFFont*>(GetObjectByHandle(handle));
}

int32_t TOstrada::AddStandardFont(int32_t index)
{
    if (!FSelectedDocument)
        return 0;
    TPDFFont* font = FSelectedDocument->AddStandardFont(index);
    if (!font)
        return 0;
    const int32_t handle = GetHandle(font);
    SelectFont(handle);
    return handle;
}

int32_t TOstrada::SelectFont(int32_t handle)
{
    TPDFFont* font = GetFontByHandle(handle);
    if (!font || !FSelectedDocument || !FSelectedDocument->HasFont(font))
        return 0;
    FSelectedFont = font;
    // Each selection enters the font into the current page's resources and resets the painter to
    // size 12.
    if (TPDFPageTree* tree = FSelectedDocument->PageTree()) {
        tree->AddFontToPage(font->ResourceName(), font->FontRef());
        tree->Painter().SetFont(font, 12);
    }
    return 1;
}

int32_t TOstrada::GetSelectedFontHandle() { return GetHandle(FSelectedFont); }

int32_t TOstrada::SelectPage(int32_t number)
{
    TPDFPageTree* tree = FSelectedDocument ? FSelectedDocument->PageTree() : nullptr;
    if (!tree)
        return 0;
    // The size is read first because the tree's SelectPage resets the painter, and SelectFont
    // below sets it to 12.
    const double sizeBefore = tree->Painter().TextSize();
    tree->SelectPage(number);
    if (FSelectedFont)
        SelectFont(GetHandle(FSelectedFont));
    if (sizeBefore > 0)
        SetTextSize(sizeBefore);
    // An out-of-range number leaves the tree on its current page, so this gives 0 unless that page
    // already is number.
    return tree->CurrentPageNumber() == number ? 1 : 0;
}

int32_t TOstrada::SetTextSize(double size)
{
    EnsureFont();
    TPDFPageTree* tree = FSelectedDocument ? FSelectedDocument->PageTree() : nullptr;
    if (!FSelectedFont || !tree)
        return 0;
    // A size of 0 or below becomes 1.
    tree->Painter().SetFont(FSelectedFont, size <= 0 ? 1 : size);
    return 1;
}

double TOstrada::GetTextSize()
{
    TPDFPageTree* tree = FSelectedDocument ? FSelectedDocument->PageTree() : nullptr;
    return tree ? tree->Painter().TextSize() : 0;
}

void TOstrada::EnsureFont()
{
    if (!FSelectedFont || !FSelectedDocument || FSelectedDocument->GetFontCount() == 0)
        AddStandardFont(4);
}

}  // namespace pdf
