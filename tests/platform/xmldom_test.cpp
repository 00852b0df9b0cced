#include "platform/xmldom.h"

#include "platform/sysutils.h"

#include <gtest/gtest.h>

namespace {

using plat::TXMLDocument;
using plat::TXMLNode;
using plat::WideString;

const char16_t* kRdf = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char16_t* kDc = u"http://purl.org/dc/elements/1.1/";

std::unique_ptr<TXMLDocument> NewDocument()
{
    auto doc = TXMLDocument::Create();
    EXPECT_NE(doc, nullptr);
    return doc;
}

TEST(XMLDom, NamespacesAreDeclaredWhereElementsLandAndNotRepeated)
{
    auto doc = NewDocument();
    TXMLNode meta = doc->CreateElement(u"x:xmpmeta", u"adobe:ns:meta/");
    ASSERT_TRUE(doc->AppendChild(meta).IsNode());
    TXMLNode rdf = meta.AppendChild(doc->CreateElement(u"rdf:RDF", kRdf));
    ASSERT_TRUE(rdf.IsNode());

    // Built apart from the tree, then appended: the inner rdf elements use rdf:RDF's declaration.
    TXMLNode desc = doc->CreateElement(u"rdf:Description", kRdf);
    EXPECT_EQ(desc.NodeName(), u"rdf:Description");
    EXPECT_EQ(desc.NamespaceURI(), kRdf);
    EXPECT_TRUE(desc.SetAttribute(u"xmlns:dc", kDc));
    TXMLNode creator = doc->CreateElement(u"dc:creator", kDc);
    TXMLNode bag = creator.AppendChild(doc->CreateElement(u"rdf:Bag", kRdf));
    TXMLNode li = bag.AppendChild(doc->CreateElement(u"rdf:li", kRdf));
    li.SetText(u"Ann");
    desc.AppendChild(creator);
    rdf.AppendChild(desc);
    // A namespace not in scope is declared on the element itself.
    desc.AppendChild(doc->CreateElement(u"pdf:Producer", u"http://ns.adobe.com/pdf/1.3/")).SetText(u"P");

    EXPECT_EQ(doc->XML(),
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Bag><rdf:li>Ann</rdf:li>"
              "</rdf:Bag></dc:creator><pdf:Producer xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">P</pdf:Producer>"
              "</rdf:Description></rdf:RDF></x:xmpmeta>\n");
    EXPECT_EQ(li.NamespaceURI(), kRdf);
    EXPECT_EQ(doc->DocumentElement(), meta);
}

TEST(XMLDom, AttributesIncludeNamespaceDeclarations)
{
    auto doc = NewDocument();
    TXMLNode e = doc->AppendChild(doc->CreateElement(u"rdf:li", kRdf));
    EXPECT_TRUE(e.SetAttribute(u"xml:lang", u"x-default"));
    EXPECT_TRUE(e.SetAttribute(u"plain", u"a<b&\"c\""));
    EXPECT_TRUE(e.SetAttribute(u"xmlns:dc", u"old"));
    EXPECT_TRUE(e.SetAttribute(u"xmlns:dc", kDc));  // changes the declaration
    EXPECT_FALSE(e.SetAttribute(u"", u"v"));
    EXPECT_FALSE(e.SetAttribute(u"xmlns:xml", u"v"));
    const auto attributes = e.Attributes();
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].Name, u"xmlns:rdf");
    EXPECT_EQ(attributes[1].Name, u"xmlns:dc");
    EXPECT_EQ(attributes[1].Value, kDc);
    EXPECT_EQ(attributes[2].Name, u"xml:lang");
    EXPECT_EQ(attributes[3].Value, u"a<b&\"c\"");
    EXPECT_EQ(e.GetAttribute(u"xml:lang"), u"x-default");
    EXPECT_EQ(e.GetAttribute(u"missing"), u"");
    EXPECT_NE(doc->XML().find("plain=\"a&lt;b&amp;&quot;c&quot;\""), std::string::npos);
}

TEST(XMLDom, TextIsEscapedAndCharactersXmlCannotHoldAreReplaced)
{
    auto doc = NewDocument();
    TXMLNode e = doc->AppendChild(doc->CreateElement(u"t", u""));
    const WideString text = u"<a> & \u0001 \U0001F600 \xD800x \u00E9";
    e.SetText(text);
    EXPECT_EQ(e.Text(), u"<a> & \uFFFD \U0001F600 \uFFFDx \u00E9");
    const plat::ByteString xml = doc->XML();
    EXPECT_EQ(xml, "<t>&lt;a&gt; &amp; \xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBDx \xC3\xA9</t>\n");
    // What was written reads back.
    auto again = NewDocument();
    ASSERT_TRUE(again->LoadXML(plat::Utf8ToWide(xml)));
    EXPECT_EQ(again->DocumentElement().Text(), e.Text());
    // Replacing the text keeps handles to the old children valid.
    TXMLNode old = e.FirstChild();
    e.SetText(u"");
    EXPECT_FALSE(e.FirstChild().IsNode());
    EXPECT_EQ(old.NodeValue(), u"<a> & \uFFFD \U0001F600 \uFFFDx \u00E9");
}

TEST(XMLDom, ProcessingInstructionsAtTheTopLevel)
{
    auto doc = NewDocument();
    doc->AppendChild(doc->CreateProcessingInstruction(u"xpacket", u"begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
    doc->AppendChild(doc->CreateElement(u"root", u""));
    doc->AppendChild(doc->CreateProcessingInstruction(u"xpacket", u"end=\"w\""));
    EXPECT_FALSE(doc->AppendChild(doc->CreateElement(u"second", u"")).IsNode());
    EXPECT_FALSE(doc->AppendChild(doc->CreateTextNode(u"text")).IsNode());
    EXPECT_FALSE(doc->CreateProcessingInstruction(u"", u"x").IsNode());
    EXPECT_EQ(doc->XML(),
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<root/>\n<?xpacket end=\"w\"?>\n");
    EXPECT_EQ(doc->Node().FirstChild().NodeName(), u"xpacket");
    EXPECT_EQ(doc->Node().FirstChild().NodeValue(), u"begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"");
}

TEST(XMLDom, AppendAndRemoveKeepTheTreeSound)
{
    auto doc = NewDocument();
    TXMLNode a = doc->AppendChild(doc->CreateElement(u"a", u""));
    TXMLNode b = a.AppendChild(doc->CreateElement(u"b", u""));
    EXPECT_FALSE(b.AppendChild(a).IsNode());  // would contain itself
    EXPECT_FALSE(b.AppendChild(b).IsNode());
    EXPECT_FALSE(a.AppendChild(TXMLNode()).IsNode());
    auto other = NewDocument();
    EXPECT_FALSE(a.AppendChild(other->CreateElement(u"c", u"")).IsNode());
    // Two text nodes stay two nodes.
    b.AppendChild(doc->CreateTextNode(u"x"));
    TXMLNode y = b.AppendChild(doc->CreateTextNode(u"y"));
    EXPECT_EQ(b.ChildNodes().size(), 2u);
    EXPECT_EQ(y.NodeValue(), u"y");
    EXPECT_EQ(a.RemoveChild(b), b);
    EXPECT_FALSE(a.RemoveChild(b).IsNode());
    EXPECT_FALSE(b.ParentNode().IsNode());
    EXPECT_EQ(doc->XML(), "<a/>\n");
    a.AppendChild(b);  // back again
    EXPECT_EQ(doc->XML(), "<a><b>xy</b></a>\n");
}

TEST(XMLDom, MovedElementsKeepTheirNamespaceDeclared)
{
    auto doc = NewDocument();
    TXMLNode root = doc->AppendChild(doc->CreateElement(u"root", u""));
    TXMLNode holder = root.AppendChild(doc->CreateElement(u"dc:holder", kDc));
    TXMLNode inner = holder.AppendChild(doc->CreateElement(u"dc:title", kDc));
    holder.RemoveChild(inner);
    root.RemoveChild(holder);
    root.AppendChild(inner);
    auto again = NewDocument();
    ASSERT_TRUE(again->LoadXML(plat::Utf8ToWide(doc->XML())));
    ASSERT_TRUE(again->SetProperty(u"SelectionNamespaces", u"xmlns:d='http://purl.org/dc/elements/1.1/'"));
    EXPECT_TRUE(again->SelectSingleNode(u"/root/d:title").IsNode());
}

TEST(XMLDom, XPathWithSelectionNamespaces)
{
    auto doc = NewDocument();
    ASSERT_TRUE(doc->LoadXML(
        u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        u"    <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>\u00C9t\u00E9</dc:title></rdf:Description>\n"
        u"    <rdf:Description/>\n  </rdf:RDF>\n</x:xmpmeta>"));
    EXPECT_TRUE(doc->SetProperty(u"SelectionLanguage", u"XPath"));
    EXPECT_FALSE(doc->SetProperty(u"SelectionLanguage", u"XSLPattern"));
    EXPECT_FALSE(doc->SelectSingleNode(u"/x:xmpmeta").IsNode());  // prefix not bound yet
    ASSERT_TRUE(doc->SetProperty(u"SelectionNamespaces",
                                 u"xmlns:x=\"adobe:ns:meta/\"  xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                                 u"xmlns:d=\"http://purl.org/dc/elements/1.1/\""));
    TXMLNode meta = doc->SelectSingleNode(u"/x:xmpmeta");
    ASSERT_TRUE(meta.IsNode());
    EXPECT_EQ(meta.ChildNodes().size(), 1u);  // white space between elements is dropped
    EXPECT_EQ(doc->SelectNodes(u"/x:xmpmeta/rdf:RDF/rdf:Description").size(), 2u);
    TXMLNode desc = doc->SelectSingleNode(u"/x:xmpmeta/rdf:RDF/rdf:Description");
    TXMLNode title = desc.SelectSingleNode(u"d:title");  // bound prefix, not the document's
    ASSERT_TRUE(title.IsNode());
    EXPECT_EQ(title.FirstChild().NodeValue(), u"\u00C9t\u00E9");  // the encoding declaration does not apply
    EXPECT_EQ(title.NodeName(), u"dc:title");
    EXPECT_FALSE(desc.SelectSingleNode(u"dc:title").IsNode());
    EXPECT_FALSE(doc->SelectSingleNode(u"/x:xmpmeta[").IsNode());
    EXPECT_FALSE(doc->SelectSingleNode(u"count(/*)").IsNode());
    EXPECT_TRUE(doc->SelectNodes(u"//namespace::*").empty());

    // A malformed binding list changes nothing.
    EXPECT_FALSE(doc->SetProperty(u"SelectionNamespaces", u"xmlns:x=adobe"));
    EXPECT_FALSE(doc->SetProperty(u"SelectionNamespaces", u"x=\"adobe\""));
    EXPECT_TRUE(doc->SelectSingleNode(u"/x:xmpmeta").IsNode());
    EXPECT_FALSE(doc->SetProperty(u"Unknown", u""));
}

TEST(XMLDom, LoadingFailsCleanlyAndLoadsNothingFromOutside)
{
    auto doc = NewDocument();
    doc->AppendChild(doc->CreateElement(u"old", u""));
    const char16_t* bad[] = {u"", u"<a>", u"<a></b>", u"text", u"<?xpacket begin=''?>", u"<a xmlns:p='u'><q:b/></a>"};
    for (const char16_t* text : bad) {
        EXPECT_FALSE(doc->LoadXML(text)) << plat::WideToUtf8(text);
        EXPECT_FALSE(doc->DocumentElement().IsNode());
        EXPECT_EQ(doc->XML(), "");
    }
    // External entities are neither fetched nor expanded.
    ASSERT_TRUE(doc->LoadXML(u"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>"));
    EXPECT_EQ(doc->DocumentElement().Text(), u"");
    // Entity expansion does not blow up.
    WideString bomb = u"<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
        const WideString n = plat::Utf8ToWide(std::to_string(i)), p = plat::Utf8ToWide(std::to_string(i - 1));
        bomb += u"<!ENTITY a" + n + u" \"" + (i == 1 ? WideString(u"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;")
                                                     : u"&a" + p + u";&a" + p + u";&a" + p + u";&a" + p + u";&a" + p +
                                                           u";&a" + p + u";&a" + p + u";&a" + p + u";&a" + p + u";&a" + p + u";") + u"\">";
    }
    bomb += u"]><a>&a9;</a>";
    doc->LoadXML(bomb);
    EXPECT_LT(doc->XML().size(), 100000u);
}

TEST(XMLDom, AvailabilitySwitch)
{
    TXMLDocument::SetAvailable(false);
    EXPECT_FALSE(TXMLDocument::Available());
    EXPECT_EQ(TXMLDocument::Create(), nullptr);
    TXMLDocument::SetAvailable(true);
    EXPECT_NE(TXMLDocument::Create(), nullptr);
}

TEST(XMLDom, InvalidNamesGiveNoNode)
{
    auto doc = NewDocument();
    EXPECT_FALSE(doc->CreateElement(u"", u"").IsNode());
    EXPECT_FALSE(doc->CreateElement(u"1a", u"").IsNode());
    EXPECT_FALSE(doc->CreateElement(u"p:", u"u").IsNode());
    EXPECT_FALSE(doc->CreateElement(u"p:a:b", u"u").IsNode());
    EXPECT_FALSE(doc->CreateElement(u"p:a", u"").IsNode());  // a prefix needs a namespace
    EXPECT_TRUE(doc->CreateElement(u"a", u"urn:default").IsNode());
}

}  // namespace
