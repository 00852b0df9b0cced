// A document's XMP metadata packet (ISO 16684-1) held as an XML DOM, into which the document
// mirrors the information values it sets: title, author, subject, keywords, creator tool,
// producer, creation and modification dates. The packet lives in memory with the document.
// Without the platform's XML DOM the object is inert: every operation does nothing.
#pragma once

#include "platform/object.h"
#include "platform/types.h"
#include "platform/xmldom.h"

#include <memory>

namespace pdf {

// The namespaces of the packet's schemas.
inline constexpr const char16_t* XMPMetaNamespace = u"adobe:ns:meta/";
inline constexpr const char16_t* RDFNamespace = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char16_t* DCNamespace = u"http://purl.org/dc/elements/1.1/";
inline constexpr const char16_t* XMPNamespace = u"http://ns.adobe.com/xap/1.0/";
inline constexpr const char16_t* PDFNamespace = u"http://ns.adobe.com/pdf/1.3/";
inline constexpr const char16_t* PDFAIdNamespace = u"http://www.aiim.org/pdfa/ns/id/";

class TTalvanePDFLibraryXMP : public plat::TObject {
public:
    // A new empty packet (when the DOM is available).
    TTalvanePDFLibraryXMP();
    ~TTalvanePDFLibraryXMP() override;
    TTalvanePDFLibraryXMP(const TTalvanePDFLibraryXMP&) = delete;
    TTalvanePDFLibraryXMP& operator=(const TTalvanePDFLibraryXMP&) = delete;

    // Empties the values and starts a new DOM; Unavailable tells whether that worked.
    void InitDocument();
    // A new packet: xpacket header, x:xmpmeta, rdf:RDF, xpacket trailer, and one
    // rdf:Description per schema with dc:format "application/pdf" and the eight properties.
    void NewPacket();
    // Loads a packet from UTF-8 XML; empty bytes give a new packet, XML without x:xmpmeta is
    // replaced by a new packet, and XML that does not parse leaves no packet. Of the values only
    // Creator is taken from the packet (the first author of dc:creator).
    void LoadFromXML(const plat::ByteString& bytes);

    // Each writes its element unless the DOM is unavailable or the text equals the stored value.
    void SetTitle(const plat::WideString& text);        // dc:title, language alternative
    void SetCreator(const plat::WideString& text);      // dc:creator, bag
    void SetDescription(const plat::WideString& text);  // dc:description, language alternative
    void SetKeywords(const plat::WideString& text);     // pdf:Keywords
    void SetCreatorTool(const plat::WideString& text);  // xmp:CreatorTool
    void SetProducer(const plat::WideString& text);     // pdf:Producer
    // A PDF date ("D:20120315143005+01'00'") is written as an XMP date
    // ("2012-03-15T14:30:05+01:00"); any other text unchanged.
    void SetCreateDate(const plat::WideString& text);   // xmp:CreateDate
    void SetModifyDate(const plat::WideString& text);   // xmp:ModifyDate

    // Replace the element prefix:name of a schema by a new one at the end of the schema's
    // rdf:Description (made when the packet has none).
    void SetDCProperty(const plat::WideString& name, const plat::WideString& text);
    void SetXMPProperty(const plat::WideString& name, const plat::WideString& text);
    void SetPDFProperty(const plat::WideString& name, const plat::WideString& text);
    // dc:format, then every property from the stored values.
    void WriteAllProperties();

    // XPath selections; no node on any error.
    plat::TXMLNode SelectNode(const plat::WideString& xpath);
    plat::TXMLNode SelectNodeFrom(const plat::TXMLNode& node, const plat::WideString& xpath);
    static bool IsNode(const plat::TXMLNode& node) { return node.IsNode(); }
    // Binds x, rdf, xmp, dc, pdf and pdfaid for the selections.
    void SetNamespaces();
    // The last rdf:Description that declares the namespace; no node when none does.
    plat::TXMLNode FindDescription(const plat::WideString& ns);

    // The XMP date text of a PDF date; text that does not begin with "D:" unchanged.
    static plat::WideString PDFDateToXMP(const plat::WideString& text);

    bool Unavailable() const { return FUnavailable; }
    plat::TXMLDocument* Dom() const { return FDom.get(); }
    plat::TXMLNode MetaNode() const { return FMetaNode; }
    plat::TXMLNode RdfNode() const { return FRdfNode; }

    const plat::WideString& Title() const { return FTitle; }
    const plat::WideString& Creator() const { return FCreator; }
    const plat::WideString& Description() const { return FDescription; }
    const plat::WideString& Keywords() const { return FKeywords; }
    const plat::WideString& CreatorTool() const { return FCreatorTool; }
    const plat::WideString& Producer() const { return FProducer; }
    const plat::WideString& CreateDate() const { return FCreateDate; }
    const plat::WideString& ModifyDate() const { return FModifyDate; }

private:
    void SetSchemaProperty(const char16_t* ns, const plat::WideString& prefix, const plat::WideString& name,
                           const plat::WideString& text);
    // Stores text into value and returns true when it changes it (and the DOM is there).
    bool Update(plat::WideString& value, const plat::WideString& text) const;

    std::unique_ptr<plat::TXMLDocument> FDom;
    bool FUnavailable = false;
    plat::TXMLNode FMetaNode;
    plat::TXMLNode FRdfNode;
    plat::WideString FTitle;
    plat::WideString FCreator;
    plat::WideString FDescription;
    plat::WideString FKeywords;
    plat::WideString FCreatorTool;
    plat::WideString FProducer;
    plat::WideString FCreateDate;
    plat::WideString FModifyDate;
};

}  // namespace pdf
