// The document's information dictionary with its XMP mirror, the catalog's metadata stream, and
// new blank documents.
#include "pdf/core/digest.h"
#include "pdf/core/document.h"
#include "pdf/core/filter_source.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/core/text_strings.h"
#include "pdf/core/types.h"
#include "pdf/core/xmp.h"

#include "platform/datetime.h"

#include <array>

namespace pdf {

// Returns the trailer's Info dictionary. When the entry is missing or holds anything other than a
// dictionary, an empty dictionary is made, registered as a new indirect object and stored under
// Info in its place.
TPDFDictionary* TPDFDocument::GetInfo()
{
    if (auto* info = PDFCast<TPDFDictionary>(FTrailer->GetValue("Info", true)))
        return info;
    TPDFDictionary* info = FStructure->NewDictionary();
    FTrailer->SetValue("Info", AddObjectRef(info));
    return info;
}

void TPDFDocument::SetInfo(const plat::ByteString& key, const plat::WideString& value)
{
    // The XMP mirror is built only on first use, from the catalog's current metadata packet, so
    // the first change starts from what the file already holds; GetXMPText gives empty text when
    // there is no usable packet.
    if (!FXMP) {
        FXMP = std::make_unique<TTalvanePDFLibraryXMP>();
        FXMP->LoadFromXML(GetXMPText());
    }
    // The Info entry gets the value encoded as a PDF text string, while the matching XMP setter
    // below gets the wide string unchanged.
    SetInfoRaw(key, TextToPDFString(value, false));

    using Setter = void (TTalvanePDFLibraryXMP::*)(const plat::WideString&);
    static constexpr std::array<std::pair<std::string_view, Setter>, 8> mirrors = {{
        {"Title", &TTalvanePDFLibraryXMP::SetTitle},
        {"Author", &TTalvanePDFLibraryXMP::SetCreator},
        {"Subject", &TTalvanePDFLibraryXMP::SetDescription},
        {"Keywords", &TTalvanePDFLibraryXMP::SetKeywords},
        {"Creator", &TTalvanePDFLibraryXMP::SetCreatorTool},
        {"Producer", &TTalvanePDFLibraryXMP::SetProducer},
        {"CreationDate", &TTalvanePDFLibraryXMP::SetCreateDate},
        {"ModDate", &TTalvanePDFLibraryXMP::SetModifyDate},
    }};
    // Only these eight keys, matched exactly and case-sensitively, reach the XMP packet; any other
    // key changes the Info dictionary alone. Author goes to SetCreator and Creator to
    // SetCreatorTool.
    for (const auto& [name, setter] : mirrors) {
        if (key == name) {
            (FXMP.get()->*setter)(value);
            break;
        }
    }
}

void TPDFDocument::SetInfoRaw(const plat::ByteString& key, const plat::ByteString& bytes)
{
    // GetInfo creates the dictionary when it is absent, so a missing Info entry needs no separate
    // case here.
    TPDFDictionary* info = GetInfo();
    TPDFObject* value = info->GetValue(key, true);
    if (auto* string = PDFCast<TPDFString>(value)) {
        // In place: an indirect string keeps its object.
        string->SetValue(bytes);
        return;
    }
    // A stream found under the key has its data emptied before the entry is replaced by a new
    // literal string below.
    if (auto* stream = PDFCast<TPDFStream>(value))
        stream->SetData(plat::ByteString(), false);
    info->SetValue(key, FStructure->NewString(bytes, PDFStringLiteral));
}

namespace {
// A metadata packet is taken whole up to this size. Real packets are a few kilobytes, a few
// megabytes with embedded thumbnails; a stream inflating past this is a bomb, not metadata, and
// what it would inflate to further is never produced.
constexpr size_t MetadataTextLimit = size_t(32) << 20;
}  // namespace

// Returns the text of the catalog's Metadata stream. It is empty unless the entry is a stream
// whose Type is Metadata and whose subtype, under either spelling, is XML. At most
// MetadataTextLimit decoded bytes (32 << 20 = 33,554,432) are returned.
plat::ByteString TPDFDocument::GetXMPText()
{
    auto* metadata = PDFCast<TPDFStream>(GetRoot()->GetValue("Metadata", true));
    if (!metadata || metadata->Dict()->GetType() != "Metadata")
        return {};
    for (const char* key : {"Subtype", "SubType"}) {
        const auto* subtype = PDFCast<TPDFName>(metadata->Dict()->GetValue(key, true));
        if (subtype && subtype->GetValue() == "XML")
            return DecodedPrefix(*metadata, MetadataTextLimit);
    }
    return {};
}

int TPDFDocument::NewBlankDocument()
{
    // Reset discards the previous document before any of the new objects are built in the
    // structure.
    Reset();
    FHeaderVersion = "1.4";
    TPDFStructure& arena = *FStructure;
    TPDFDictionary* info = arena.NewDictionary();
    TPDFDictionary* catalog = arena.NewDictionary();
    TPDFDictionary* pages = arena.NewDictionary();
    TPDFDictionary* page = arena.NewDictionary();
    TPDFDictionary* resources = arena.NewDictionary();

    // Pages is registered first because the page's Parent entry needs its object and generation
    // numbers. The page gets its own reference object carrying those numbers, while pagesRef
    // itself goes into the catalog.
    TPDFIndRef* pagesRef = AddObjectRef(pages);

    // US Letter is 612 by 792 points, that is 8.5 by 11 inches at 72 points per inch.
    static constexpr std::array<int32_t, 4> letter = {0, 0, 612, 792};
    page->SetValue("Type", arena.NewCommonName("Page"));
    page->SetValue("Parent", arena.NewIndRef(pagesRef->ObjectRef(), pagesRef->GenerationRef()));
    page->SetValue("MediaBox", arena.NewIntegerArray(letter));
    page->SetValue("CropBox", arena.NewIntegerArray(letter));
    TPDFArray* procSet = arena.NewArray();
    for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"})
        procSet->Add(arena.NewCommonName(name));
    resources->SetValue("ProcSet", procSet);
    page->SetValue("Resources", resources);

    pages->SetValue("Type", arena.NewCommonName("Pages"));
    pages->SetValue("Count", arena.NewNumeric(1));
    TPDFArray* kids = arena.NewArray();
    // Registering the page gives Kids its single reference, which matches Count 1.
    kids->Add(AddObjectRef(page));
    pages->SetValue("Kids", kids);

    catalog->SetValue("Type", arena.NewCommonName("Catalog"));
    catalog->SetValue("Pages", pagesRef);

    // The file identifier: a digest of the moment of creation, the same string twice.
    const plat::ByteString moment = ByteFloatToStr(plat::Now());
    // Both ID elements hold the same string object, so the two identifiers are equal.
    TPDFString* id = arena.NewString(MD5DigestToBytes(MD5OfBytes(moment)), PDFStringHex);
    const std::array<TPDFObject*, 2> ids = {id, id};

    FTrailer->SetValue("Root", AddObjectRef(catalog));
    FTrailer->SetValue("Info", AddObjectRef(info));
    FTrailer->SetValue("ID", arena.NewArrayFromObjects(ids));

    // The page tree is installed before its object loader is hooked up and page 1 is selected; the
    // method always returns 1.
    InstallPageTree(pages, false);
    FPageTree->LoadObjectDeep = [this](int32_t number) { LoadObjectDeep(number); };
    FPageTree->SelectPage(1);
    return 1;
}

}  // namespace pdf
