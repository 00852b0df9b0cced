// A small XML DOM in the shape of the platform's automation XML document ("MSXML2.DOMDocument"):
// namespace-aware element creation, processing instructions, text and attributes, loading from
// text, XPath selection with bound namespace prefixes, and the document as XML text.
//
// Nodes are handles (TXMLNode) into a document that owns them. A handle stays valid while its
// document lives and until the next LoadXML; a node that was created but never appended, or that
// was removed, is kept by the document until then. Text is UTF-16 at this interface; characters
// that XML 1.0 cannot hold (control characters other than tab, line feed and carriage return,
// U+FFFE, U+FFFF, unpaired surrogates) are stored as U+FFFD.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class TXMLDocument;

// The DOM's node types, with their DOM numbers.
enum TXMLNodeType : uint8_t {
    xntNone = 0,
    xntElement = 1,
    xntAttribute = 2,
    xntText = 3,
    xntCData = 4,
    xntEntityReference = 5,
    xntProcessingInstruction = 7,
    xntComment = 8,
    xntDocument = 9,
};

struct TXMLAttribute {
    WideString Name;   // qualified name; namespace declarations as "xmlns:prefix" or "xmlns"
    WideString Value;
};

class TXMLNode {
public:
    // No node.
    TXMLNode() = default;

    // The DOM's test for a node: the handle is neither empty nor null.
    bool IsNode() const { return FNode != nullptr; }
    TXMLNodeType NodeType() const;
    // Qualified name of an element or attribute, target of a processing instruction, "#text",
    // "#comment", "#document".
    WideString NodeName() const;
    WideString NamespaceURI() const;
    // Content of a text, comment, attribute or processing instruction; empty for elements and the
    // document (the DOM's null).
    WideString NodeValue() const;
    // All text below the node, concatenated.
    WideString Text() const;
    // Replaces the element's children by one text node (none for empty text).
    void SetText(const WideString& text);

    TXMLNode ParentNode() const;
    TXMLNode FirstChild() const;
    TXMLNode NextSibling() const;
    std::vector<TXMLNode> ChildNodes() const;

    // Appends child (moving it when it has a parent) and returns it; no node when child is not of
    // this document, would contain this node, or cannot go here (a second document element, an
    // attribute, a child of a text node).
    TXMLNode AppendChild(TXMLNode child);
    // Detaches child and returns it; no node when child is not a child of this node.
    TXMLNode RemoveChild(TXMLNode child);

    // Namespace declarations first, then the other attributes, in document order.
    std::vector<TXMLAttribute> Attributes() const;
    // Empty when absent.
    WideString GetAttribute(const WideString& name) const;
    // "xmlns:p" (or "xmlns") declares a namespace on the element; "p:name" is an attribute in the
    // namespace bound to p where the element is (the xml prefix is always bound); any other name
    // is a plain attribute. False for nodes that are not elements or an invalid name.
    bool SetAttribute(const WideString& name, const WideString& value);

    // XPath over this node as context, with the document's selection namespaces; no node (or no
    // nodes) for an expression that fails or selects nothing.
    TXMLNode SelectSingleNode(const WideString& xpath) const;
    std::vector<TXMLNode> SelectNodes(const WideString& xpath) const;

    bool operator==(const TXMLNode& other) const { return FNode == other.FNode; }
    bool operator!=(const TXMLNode& other) const { return FNode != other.FNode; }

private:
    friend class TXMLDocument;
    TXMLNode(TXMLDocument* document, void* node) : FDocument(document), FNode(node) {}
    TXMLDocument* FDocument = nullptr;
    void* FNode = nullptr;
};

class TXMLDocument : public TObject {
public:
    ~TXMLDocument() override;
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    // Stands for creating the automation object "MSXML2.DOMDocument": a new empty document, or
    // nullptr when the XML service is not available.
    static std::unique_ptr<TXMLDocument> Create();
    // Test switch: makes Create fail (false) or work again (true).
    static void SetAvailable(bool available);
    static bool Available();

    // Replaces the content by the parse of text. On failure (not well-formed) the document is
    // left empty and the result is false. No external entity or DTD is loaded, no entity is
    // expanded into the tree.
    bool LoadXML(const WideString& text);
    // The document as UTF-8 XML text, its top-level nodes one per line, without an XML
    // declaration.
    ByteString XML() const;

    // The document node (parent of the top-level nodes).
    TXMLNode Node();
    TXMLNode DocumentElement();
    TXMLNode AppendChild(TXMLNode child) { return Node().AppendChild(child); }

    // createNode(NODE_ELEMENT, qualifiedName, namespaceURI): an element named "prefix:local" (or
    // "local") in the namespace; the namespace is declared where the element lands in the tree,
    // unless that prefix is already bound to it there. No node for an invalid name.
    TXMLNode CreateElement(const WideString& qualifiedName, const WideString& namespaceURI);
    TXMLNode CreateProcessingInstruction(const WideString& target, const WideString& data);
    TXMLNode CreateTextNode(const WideString& text);

    // The DOM's second-level properties: "SelectionLanguage" ("XPath" only) and
    // "SelectionNamespaces" (bindings xmlns:prefix="uri" separated by white space, single or
    // double quotes). False, with nothing changed, for an unknown property or a malformed value.
    bool SetProperty(const WideString& name, const WideString& value);

    TXMLNode SelectSingleNode(const WideString& xpath) { return Node().SelectSingleNode(xpath); }
    std::vector<TXMLNode> SelectNodes(const WideString& xpath) { return Node().SelectNodes(xpath); }

private:
    friend class TXMLNode;
    struct Impl;
    TXMLDocument();
    std::unique_ptr<Impl> FImpl;
};

}  // namespace plat
