#include "pdf/core/xmp.h"

#include "pdf/core/text_strings.h"

namespace pdf {

using plat::TXMLNode;
using plat::WideString;

namespace {

// Up to count units from the 1-based position from; empty past the end.
WideString Copy(const WideString& s, size_t from, size_t count)
{
    return from >= 1 && from <= s.size() ? s.substr(from - 1, count) : WideString();
}

bool TakeDigits(const WideString& s, size_t& pos, size_t count, WideString& out)
{
    if (pos + count > s.size())
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (s[pos + i] < u'0' || s[pos + i] > u'9')
            return false;
    }
    out = s.substr(pos, count);
    pos += count;
    return true;
}

// D:YYYY[MM[DD[HH[mm[SS[O[HH['[mm[']]]]]]]]]] with O one of Z, + and - (ISO 32000-1, 7.9.4) as an
// XMP date (ISO 16684-1, 8.2.1.2): the fields given, a time with hours and minutes at least, and a
// time-zone designator only after a time. False when the text is not of that form.
bool ParsePDFDate(const WideString& text, WideString& result)
{
    size_t pos = 2;
    WideString year, month, day, hour, minute, second;
    if (!TakeDigits(text, pos, 4, year))
        return false;
    result = year;
    if (TakeDigits(text, pos, 2, month)) {
        result += u"-" + month;
        if (TakeDigits(text, pos, 2, day)) {
            result += u"-" + day;
            if (TakeDigits(text, pos, 2, hour)) {
                if (!TakeDigits(text, pos, 2, minute))
                    minute = u"00";
                result += u"T" + hour + u":" + minute;
                if (TakeDigits(text, pos, 2, second))
                    result += u":" + second;
            }
        }
    }
    if (pos == text.size())
        return true;
    const bool withTime = !hour.empty();
    const char16_t sign = text[pos++];
    if (sign == u'Z') {
        // Some writers follow the Z with a zero offset ("Z00'00'").
        for (; pos < text.size(); ++pos) {
            if (text[pos] != u'0' && text[pos] != u'\'')
                return false;
        }
        if (withTime)
            result += u"Z";
        return true;
    }
    if (sign != u'+' && sign != u'-')
        return false;
    WideString offsetHours, offsetMinutes = u"00";
    if (!TakeDigits(text, pos, 2, offsetHours))
        return false;
    if (pos < text.size() && text[pos] == u'\'')
        ++pos;
    if (TakeDigits(text, pos, 2, offsetMinutes) && pos < text.size() && text[pos] == u'\'')
        ++pos;
    if (pos != text.size())
        return false;
    if (withTime)
        result += sign + offsetHours + u":" + offsetMinutes;
    return true;
}

}  // namespace

TTalvanePDFLibraryXMP::TTalvanePDFLibraryXMP()
{
    InitDocument();
    if (!FUnavailable)
        NewPacket();
}

TTalvanePDFLibraryXMP::~TTalvanePDFLibraryXMP() = default;

void TTalvanePDFLibraryXMP::InitDocument()
{
    FTitle.clear();
    FCreator.clear();
    FDescription.clear();
    FKeywords.clear();
    FCreatorTool.clear();
    FProducer.clear();
    FCreateDate.clear();
    FModifyDate.clear();
    // The nodes die with the old DOM.
    FMetaNode = TXMLNode();
    FRdfNode = TXMLNode();
    FDom = plat::TXMLDocument::Create();
    FUnavailable = FDom == nullptr;
}

void TTalvanePDFLibraryXMP::NewPacket()
{
    if (FUnavailable)
        return;
    InitDocument();
    if (FUnavailable)
        return;
    FDom->AppendChild(FDom->CreateProcessingInstruction(u"xpacket", u"begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
    FMetaNode = FDom->AppendChild(FDom->CreateElement(u"x:xmpmeta", XMPMetaNamespace));
    FRdfNode = FMetaNode.AppendChild(FDom->CreateElement(u"rdf:RDF", RDFNamespace));
    FDom->AppendChild(FDom->CreateProcessingInstruction(u"xpacket", u"end=\"w\""));
    SetNamespaces();
    WriteAllProperties();
}

void TTalvanePDFLibraryXMP::LoadFromXML(const plat::ByteString& bytes)
{
    InitDocument();
    if (FUnavailable)
        return;
    if (bytes.empty()) {
        NewPacket();
        return;
    }
    if (!FDom->LoadXML(UTF8ToWide(bytes)))
        return;
    SetNamespaces();
    FMetaNode = SelectNode(u"/x:xmpmeta");
    if (!IsNode(FMetaNode)) {
        InitDocument();
        NewPacket();
        return;
    }
    FRdfNode = SelectNode(u"/x:xmpmeta/rdf:RDF");
    if (!IsNode(FRdfNode))
        FRdfNode = FMetaNode.AppendChild(FDom->CreateElement(u"rdf:RDF", RDFNamespace));
    TXMLNode author = SelectNode(u"/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Bag/rdf:li");
    if (IsNode(author) && IsNode(author.FirstChild()))
        FCreator = author.FirstChild().NodeValue();
}

bool TTalvanePDFLibraryXMP::Update(WideString& value, const WideString& text) const
{
    if (FUnavailable || value == text)
        return false;
    value = text;
    return true;
}

void TTalvanePDFLibraryXMP::SetTitle(const WideString& text)
{
    if (Update(FTitle, text))
        SetDCProperty(u"title", text);
}

void TTalvanePDFLibraryXMP::SetCreator(const WideString& text)
{
    if (Update(FCreator, text))
        SetDCProperty(u"creator", text);
}

void TTalvanePDFLibraryXMP::SetDescription(const WideString& text)
{
    if (Update(FDescription, text))
        SetDCProperty(u"description", text);
}

void TTalvanePDFLibraryXMP::SetKeywords(const WideString& text)
{
    if (Update(FKeywords, text))
        SetPDFProperty(u"Keywords", text);
}

void TTalvanePDFLibraryXMP::SetCreatorTool(const WideString& text)
{
    if (Update(FCreatorTool, text))
        SetXMPProperty(u"CreatorTool", text);
}

void TTalvanePDFLibraryXMP::SetProducer(const WideString& text)
{
    if (Update(FProducer, text))
        SetPDFProperty(u"Producer", text);
}

void TTalvanePDFLibraryXMP::SetCreateDate(const WideString& text)
{
    const WideString date = PDFDateToXMP(text);
    if (Update(FCreateDate, date))
        SetXMPProperty(u"CreateDate", date);
}

void TTalvanePDFLibraryXMP::SetModifyDate(const WideString& text)
{
    const WideString date = PDFDateToXMP(text);
    if (Update(FModifyDate, date))
        SetXMPProperty(u"ModifyDate", date);
}

void TTalvanePDFLibraryXMP::SetDCProperty(const WideString& name, const WideString& text)
{
    SetSchemaProperty(DCNamespace, u"dc", name, text);
}

void TTalvanePDFLibraryXMP::SetXMPProperty(const WideString& name, const WideString& text)
{
    SetSchemaProperty(XMPNamespace, u"xmp", name, text);
}

void TTalvanePDFLibraryXMP::SetPDFProperty(const WideString& name, const WideString& text)
{
    SetSchemaProperty(PDFNamespace, u"pdf", name, text);
}

void TTalvanePDFLibraryXMP::SetSchemaProperty(const char16_t* ns, const WideString& prefix, const WideString& name,
                                              const WideString& text)
{
    if (FUnavailable)
        return;
    TXMLNode desc = FindDescription(ns);
    if (!IsNode(desc)) {
        // Without rdf:RDF (XML that did not load) there is nowhere to put the schema.
        if (!IsNode(FRdfNode))
            return;
        desc = FDom->CreateElement(u"rdf:Description", RDFNamespace);
        desc.SetAttribute(u"xmlns:" + prefix, ns);
        desc = FRdfNode.AppendChild(desc);
    }
    if (!IsNode(desc))
        return;

    const WideString qualifiedName = prefix + u":" + name;
    TXMLNode old = SelectNodeFrom(desc, qualifiedName);
    if (IsNode(old))
        desc.RemoveChild(old);

    TXMLNode element = FDom->CreateElement(qualifiedName, ns);
    const bool dc = prefix == u"dc";
    if (dc && name == u"creator") {
        TXMLNode bag = element.AppendChild(FDom->CreateElement(u"rdf:Bag", RDFNamespace));
        bag.AppendChild(FDom->CreateElement(u"rdf:li", RDFNamespace)).SetText(text);
    } else if (dc && (name == u"description" || name == u"title")) {
        TXMLNode alt = element.AppendChild(FDom->CreateElement(u"rdf:Alt", RDFNamespace));
        TXMLNode li = alt.AppendChild(FDom->CreateElement(u"rdf:li", RDFNamespace));
        li.SetAttribute(u"xml:lang", u"x-default");
        li.SetText(text);
    } else {
        element.SetText(text);
    }
    desc.AppendChild(element);
}

void TTalvanePDFLibraryXMP::WriteAllProperties()
{
    SetDCProperty(u"format", u"application/pdf");
    SetDCProperty(u"creator", FCreator);
    SetDCProperty(u"description", FDescription);
    SetDCProperty(u"title", FTitle);
    SetXMPProperty(u"CreatorTool", FCreatorTool);
    SetXMPProperty(u"CreateDate", FCreateDate);
    SetXMPProperty(u"ModifyDate", FModifyDate);
    SetPDFProperty(u"Keywords", FKeywords);
    SetPDFProperty(u"Producer", FProducer);
}

TXMLNode TTalvanePDFLibraryXMP::SelectNode(const WideString& xpath)
{
    return FDom ? FDom->SelectSingleNode(xpath) : TXMLNode();
}

TXMLNode TTalvanePDFLibraryXMP::SelectNodeFrom(const TXMLNode& node, const WideString& xpath)
{
    return node.SelectSingleNode(xpath);
}

void TTalvanePDFLibraryXMP::SetNamespaces()
{
    if (FUnavailable)
        return;
    FDom->SetProperty(u"SelectionLanguage", u"XPath");
    const WideString bindings = WideString(u"xmlns:x=\"") + XMPMetaNamespace + u"\" xmlns:rdf=\"" + RDFNamespace +
                                u"\" xmlns:xmp=\"" + XMPNamespace + u"\" xmlns:dc=\"" + DCNamespace +
                                u"\" xmlns:pdf=\"" + PDFNamespace + u"\" xmlns:pdfaid=\"" + PDFAIdNamespace + u"\"";
    FDom->SetProperty(u"SelectionNamespaces", bindings);
}

TXMLNode TTalvanePDFLibraryXMP::FindDescription(const WideString& ns)
{
    TXMLNode result;
    if (!FDom)
        return result;
    for (const TXMLNode& desc : FDom->SelectNodes(u"/x:xmpmeta/rdf:RDF/rdf:Description")) {
        for (const plat::TXMLAttribute& attribute : desc.Attributes()) {
            if (attribute.Name.starts_with(u"xmlns:") && attribute.Value == ns)
                result = desc;
        }
    }
    return result;
}

WideString TTalvanePDFLibraryXMP::PDFDateToXMP(const WideString& text)
{
    if (!text.starts_with(u"D:"))
        return text;
    WideString result;
    if (ParsePDFDate(text, result))
        return result;
    // Not a PDF date: rebuilt by position, as the full form would be.
    return Copy(text, 3, 4) + u"-" + Copy(text, 7, 2) + u"-" + Copy(text, 9, 2) + u"T" + Copy(text, 11, 2) + u":" +
           Copy(text, 13, 2) + u":" + Copy(text, 15, 5) + u":" + Copy(text, 21, 2);
}

}  // namespace pdf
