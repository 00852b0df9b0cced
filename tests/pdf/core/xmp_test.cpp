/*
 * Tests TTalvanePDFLibraryXMP, which keeps an XMP packet in an XML DOM. A new packet holds one
 * rdf:Description each for the dc, xmp and pdf schemas. Setters write escaped text and move
 * changed elements to the end. The tests also cover PDF dates turned into XMP dates, loading and
 * repairing foreign packets, and the no-op behaviour when the DOM cannot be created. Xml, Count
 * and Value read back the serialized text or XPath results.
 */
#include "pdf/core/xmp.h"

#include "platform/sysutils.h"

#include <gtest/gtest.h>

namespace {

using pdf::TTalvanePDFLibraryXMP;
using plat::TXMLNode;
using plat::WideString;

// Returns an empty string when there is no DOM, so a missing DOM reads the same as an empty
// serialization.
std::string Xml(const TTalvanePDFLibraryXMP& xmp) { return xmp.Dom() ? xmp.Dom()->XML() : std::string(); }

size_t Count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    // Each search restarts one character after the last hit, so overlapping occurrences are all
    // counted.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

WideString Value(TTalvanePDFLibraryXMP& xmp, const char16_t* xpath)
{
    TXMLNode node = xmp.SelectNode(xpath);
    return node.IsNode() ? node.Text() : u"<none>";
}

TEST(XMP, NewPacketHoldsOneDescriptionPerSchemaWithEmptyProperties)
{
    TTalvanePDFLibraryXMP xmp;
    ASSERT_FALSE(xmp.Unavailable());
    // Every property exists from the start as an empty placeholder, so the setters fill elements
    // in rather than creating them.
    EXPECT_EQ(Xml(xmp),
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>application/pdf</dc:format>"
              "<dc:creator><rdf:Bag><rdf:li/></rdf:Bag></dc:creator>"
              "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></dc:description>"
              "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></dc:title></rdf:Description>"
              "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:CreatorTool/><xmp:CreateDate/>"
              "<xmp:ModifyDate/></rdf:Description>"
              "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Keywords/><pdf:Producer/>"
              "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>\n");
    EXPECT_TRUE(xmp.MetaNode().IsNode());
    EXPECT_EQ(xmp.RdfNode().NodeName(), u"rdf:RDF");
}

TEST(XMP, SettersWriteTheirElementsOnceAndMoveChangedOnesToTheEnd)
{
    TTalvanePDFLibraryXMP xmp;
    xmp.SetTitle(u"Report");
    // Setting the same title twice leaves a single dc:title, as the count below checks.
    xmp.SetTitle(u"Report");
    xmp.SetDescription(u"Report");
    xmp.SetCreator(u"Ann <ann@example.org> & Bob");
    xmp.SetKeywords(u"a, b");
    xmp.SetCreatorTool(u"Tool \"1\"");
    xmp.SetProducer(u"Quendal Sarnolo");
    EXPECT_EQ(Value(xmp, u"/x:xmpmeta/rdf:RDF/rdf:Description/dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']"), u"Report");
    EXPECT_EQ(Value(xmp, u"//dc:description/rdf:Alt/rdf:li"), u"Report");
    EXPECT_EQ(Value(xmp, u"//dc:creator/rdf:Bag/rdf:li"), u"Ann <ann@example.org> & Bob");
    EXPECT_EQ(Value(xmp, u"//pdf:Keywords"), u"a, b");
    EXPECT_EQ(Value(xmp, u"//xmp:CreatorTool"), u"Tool \"1\"");
    EXPECT_EQ(Value(xmp, u"//pdf:Producer"), u"Quendal Sarnolo");
    const std::string xml = Xml(xmp);
    EXPECT_EQ(Count(xml, "<dc:title>"), 1u);
    // Markup characters are escaped in the serialized XML but read back unescaped through Value.
    EXPECT_NE(xml.find("<rdf:li>Ann &lt;ann@example.org&gt; &amp; Bob</rdf:li>"), std::string::npos);
    // Each changed element has moved to the end, in the order of the changes.
    TXMLNode dc = xmp.FindDescription(pdf::DCNamespace);
    ASSERT_TRUE(dc.IsNode());
    std::vector<WideString> names;
    for (const TXMLNode& child : dc.ChildNodes())
        names.push_back(child.NodeName());
    // dc:format was never set, so it keeps its first place. The others follow in the order title,
    // description, creator, which is the order of their first changes.
    EXPECT_EQ(names, (std::vector<WideString>{u"dc:format", u"dc:title", u"dc:description", u"dc:creator"}));
}

TEST(XMP, DatesAreWrittenAsXmpDates)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"D:20120315143005+01'00'", u"2012-03-15T14:30:05+01:00"},
        {u"D:20120315143005-05'30", u"2012-03-15T14:30:05-05:30"},
        {u"D:20120315143005+01", u"2012-03-15T14:30:05+01:00"},
        {u"D:20120315143005Z", u"2012-03-15T14:30:05Z"},
        {u"D:20120315143005Z00'00'", u"2012-03-15T14:30:05Z"},
        {u"D:201203151430", u"2012-03-15T14:30"},
        {u"D:2012031514", u"2012-03-15T14:00"},
        {u"D:20120315", u"2012-03-15"},
        {u"D:201203", u"2012-03"},
        {u"D:2012", u"2012"},
        {u"D:2012Z", u"2012"},
        {u"2012-03-15", u"2012-03-15"},
        {u"", u""},
        // Not a PDF date: rebuilt by position.
        {u"D:2012031514300X+01'00'", u"2012-03-15T14:30:0X+01:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTalvanePDFLibraryXMP::PDFDateToXMP(c.in), c.out) << plat::WideToUtf8(c.in);

    TTalvanePDFLibraryXMP xmp;
    xmp.SetCreateDate(u"D:20110101000000Z");
    xmp.SetModifyDate(u"D:20120315143005+01'00'");
    // The getters return the stored XMP form, not the PDF text that was passed in.
    EXPECT_EQ(xmp.CreateDate(), u"2011-01-01T00:00:00Z");
    EXPECT_EQ(xmp.ModifyDate(), u"2012-03-15T14:30:05+01:00");
    EXPECT_EQ(Value(xmp, u"//xmp:ModifyDate"), u"2012-03-15T14:30:05+01:00");
    EXPECT_EQ(Value(xmp, u"//xmp:CreateDate"), u"2011-01-01T00:00:00Z");
}

TEST(XMP, LoadingTakesTheAuthorAndKeepsThePacket)
{
    // Two descriptions both declare dc: the first holds the creator and the second a bare
    // dc:title.
    const plat::ByteString packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:creator><rdf:Bag><rdf:li>J\xC3\xBCrgen</rdf:li></rdf:Bag></dc:creator></rdf:Description>"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>old</dc:title>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";
    TTalvanePDFLibraryXMP xmp;
    xmp.LoadFromXML(packet);
    EXPECT_EQ(xmp.Creator(), u"J\u00FCrgen");
    // Title() is empty even though the packet holds a dc:title with text.
    EXPECT_EQ(xmp.Title(), u"");
    const std::string before = Xml(xmp);
    xmp.SetCreator(u"J\u00FCrgen");  // unchanged
    // Writing an unchanged value leaves the serialized packet identical byte for byte.
    EXPECT_EQ(Xml(xmp), before);

    // dc properties go into the last description that declares dc.
    xmp.SetTitle(u"new");
    const auto descriptions = xmp.Dom()->SelectNodes(u"/x:xmpmeta/rdf:RDF/rdf:Description");
    ASSERT_EQ(descriptions.size(), 2u);
    // The old dc:title in the second description is replaced, not joined, so one child remains and
    // it holds the new text.
    EXPECT_EQ(descriptions[1].ChildNodes().size(), 1u);
    EXPECT_EQ(descriptions[1].FirstChild().Text(), u"new");
    // A schema not yet in the packet gets a description of its own.
    xmp.SetProducer(u"P");
    EXPECT_EQ(xmp.Dom()->SelectNodes(u"/x:xmpmeta/rdf:RDF/rdf:Description").size(), 3u);
    EXPECT_TRUE(xmp.FindDescription(pdf::PDFNamespace).IsNode());
}

TEST(XMP, LoadingRepairsOrGivesUpOnOddPackets)
{
    TTalvanePDFLibraryXMP xmp;
    // No x:xmpmeta: a new packet.
    xmp.LoadFromXML("<root/>");
    EXPECT_TRUE(xmp.FindDescription(pdf::XMPNamespace).IsNode());
    EXPECT_EQ(Value(xmp, u"//dc:format"), u"application/pdf");
    // No rdf:RDF: one is added.
    xmp.LoadFromXML("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    ASSERT_TRUE(xmp.RdfNode().IsNode());
    xmp.SetTitle(u"T");
    EXPECT_EQ(Value(xmp, u"/x:xmpmeta/rdf:RDF/rdf:Description/dc:title"), u"T");
    // Empty bytes: a new packet.
    xmp.LoadFromXML("");
    EXPECT_EQ(xmp.Title(), u"");
    EXPECT_TRUE(xmp.FindDescription(pdf::DCNamespace).IsNode());
    // XML that does not parse: no packet, and setters have no visible effect.
    xmp.LoadFromXML("<x:xmpmeta");
    EXPECT_FALSE(xmp.MetaNode().IsNode());
    xmp.SetTitle(u"lost");
    xmp.SetProducer(u"lost");
    EXPECT_EQ(Xml(xmp), "");
    // A creator whose first child is not text leaves the value empty.
    xmp.LoadFromXML("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator><rdf:Bag><rdf:li><b/>x"
                    "</rdf:li></rdf:Bag></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
    // Creator() reads only a text first child, so an element first yields an empty value.
    EXPECT_EQ(xmp.Creator(), u"");
}

TEST(XMP, WithoutTheDomEverythingIsANoOp)
{
    // SetAvailable(false) makes DOM creation fail for this object. It is turned back on before the
    // checks so later tests get a DOM. The object itself stays unavailable.
    plat::TXMLDocument::SetAvailable(false);
    TTalvanePDFLibraryXMP xmp;
    xmp.LoadFromXML("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    xmp.SetTitle(u"T");
    xmp.SetModifyDate(u"D:2012");
    xmp.NewPacket();
    plat::TXMLDocument::SetAvailable(true);
    EXPECT_TRUE(xmp.Unavailable());
    EXPECT_EQ(xmp.Dom(), nullptr);
    EXPECT_EQ(xmp.Title(), u"");
    EXPECT_EQ(xmp.ModifyDate(), u"");
    EXPECT_FALSE(xmp.SelectNode(u"/x:xmpmeta").IsNode());
}

}  // namespace
