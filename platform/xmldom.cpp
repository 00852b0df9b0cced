// The XML DOM over libxml2. libxml2 keeps namespace declarations apart from attributes
// (xmlNode::nsDef); the DOM shows them as "xmlns:" attributes. Elements are created with a
// pending namespace that is bound when the element becomes part of the document's tree, so that
// a namespace declared by an ancestor is not declared again.
#include "platform/xmldom.h"

#include "platform/sysutils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace plat {

namespace {

// Process-wide switch read by Create and Available and written by SetAvailable; it is atomic so
// any thread may flip it. While it is false, Create returns nullptr.
std::atomic<bool> gAvailable{true};

// Reinterprets the ByteString's bytes as libxml2 characters without copying. The pointer lives
// only as long as s, so X(XmlText(...)) is valid only until the end of the call it is passed to.
const xmlChar* X(const ByteString& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A null libxml2 field, such as absent content or a prefix, reads as an empty string.
ByteString FromXml(const xmlChar* s) { return s ? ByteString(reinterpret_cast<const char*>(s)) : ByteString(); }

WideString WideFromXml(const xmlChar* s) { return Utf8ToWide(FromXml(s)); }

// Takes ownership of a string libxml2 allocated.
WideString TakeXml(xmlChar* s)
{
    // Converts the text before freeing it, since the result must not refer to libxml2's buffer.
    WideString result = WideFromXml(s);
    xmlFree(s);
    return result;
}

// UTF-8 of text, with the characters XML 1.0 cannot hold replaced by U+FFFD.
ByteString XmlText(const WideString& text)
{
    WideString clean = text;
    for (size_t i = 0; i < clean.size(); ++i) {
        const char16_t c = clean[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
            ++i;  // a well-formed pair
            continue;
        }
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows.
        const bool control = c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
        if (control || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
            clean[i] = 0xFFFD;
    }
    // Every lone surrogate has been replaced by now, so the encoder only sees well-formed UTF-16.
    return WideToUtf8(clean);
}

// "prefix:local" split at the first colon; prefix empty when there is none.
void SplitQName(const ByteString& name, ByteString& prefix, ByteString& local)
{
    // Only the first colon splits: "a:b:c" gives prefix "a" and local "b:c". Callers reject a
    // local part that still holds a colon.
    const size_t colon = name.find(':');
    if (colon == ByteString::npos) {
        prefix.clear();
        local = name;
    } else {
        prefix = name.substr(0, colon);
        local = name.substr(colon + 1);
    }
}

bool ValidName(const ByteString& name)
{
    // The empty string is rejected before libxml2 is asked. xmlValidateName returns 0 for a valid
    // XML Name, and that grammar allows colons, so callers check for colons themselves.
    return !name.empty() && xmlValidateName(X(name), 0) == 0;
}

// A no-op structured error handler for XPath contexts.
void SilentError(void*, xmlErrorPtr) {}

// These are the node kinds that may be children of an element or of the document. Attributes,
// document nodes and namespace declarations are refused by AppendChild and RemoveChild.
bool IsTreeNode(const xmlNode* n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Owns the libxml2 document and the bookkeeping that TXMLNode handles need. Handles hold raw node
// pointers, so a node taken out of the tree must stay allocated until the whole document is freed.
struct TXMLDocument::Impl {
    xmlDocPtr Doc = nullptr;
    // Namespace of elements created here and not yet bound: (prefix, URI).
    std::unordered_map<xmlNodePtr, std::pair<ByteString, ByteString>> Pending;
    // Nodes created or removed that have no parent; freed with the document.
    std::unordered_set<xmlNodePtr> Detached;
    // The (prefix, URI) pairs set by SetProperty("SelectionNamespaces"). They are registered in
    // each XPath context that SelectNodes builds.
    std::vector<std::pair<ByteString, ByteString>> SelectionNamespaces;
    // SetProperty accepts only "XPath" here.
    ByteString SelectionLanguage = "XPath";

    // Doc stays null if xmlNewDoc fails; Create checks for this.
    Impl() { Doc = xmlNewDoc(BAD_CAST "1.0"); }
    ~Impl() { FreeDoc(); }

    void FreeDoc()
    {
        // Detached nodes are freed while Doc still exists, because they belong to it. A detached
        // node that has since been linked under another node has a parent; it is skipped here and
        // freed with that node instead.
        for (xmlNodePtr n : Detached) {
            if (n->parent == nullptr)
                xmlFreeNode(n);
        }
        Detached.clear();
        // The keys of Pending point into nodes that are now freed.
        Pending.clear();
        if (Doc)
            xmlFreeDoc(Doc);
        Doc = nullptr;
    }

    // Follows the parent chain up to the document node. A detached subtree ends at a null parent.
    bool InTree(const xmlNode* n) const
    {
        for (; n; n = n->parent) {
            if (n == reinterpret_cast<const xmlNode*>(Doc))
                return true;
        }
        return false;
    }

    // Binds the pending namespaces of a subtree that has just joined the tree, top-down, so that
    // each element uses a declaration in scope or declares its own.
    void BindNamespaces(xmlNodePtr n)
    {
        // Only elements are entered into Pending, and only elements have children that could hold
        // one.
        if (n->type != XML_ELEMENT_NODE)
            return;
        auto it = Pending.find(n);
        if (it != Pending.end()) {
            // The pair is copied rather than referenced, because erasing the entry would destroy
            // it.
            const auto [prefix, uri] = it->second;
            Pending.erase(it);
            const xmlChar* p = prefix.empty() ? nullptr : X(prefix);
            // xmlSearchNs looks from n upward for the prefix (null means the default namespace). A
            // declaration found there is reused only if it maps to the same URI. For example, an
            // ancestor's xmlns:a="urn:x" serves a:item created with urn:x, but for urn:y the
            // element declares xmlns:a="urn:y" itself.
            xmlNsPtr ns = xmlSearchNs(Doc, n, p);
            if (!ns || !xmlStrEqual(ns->href, X(uri)))
                ns = xmlNewNs(n, X(uri), p);
            // If xmlNewNs fails, the element stays without a namespace, and its pending entry is
            // already gone.
            if (ns)
                xmlSetNs(n, ns);
        }
        // Recursion goes top-down, so a parent's new declaration is in scope when its children
        // search.
        for (xmlNodePtr c = n->children; c; c = c->next)
            BindNamespaces(c);
    }

    // Links child as the last child of parent without merging text nodes (a merge would free a
    // node a handle still refers to).
    static void Link(xmlNodePtr parent, xmlNodePtr child)
    {
        // The child must already be unlinked, since this only rewires pointers; AppendChild calls
        // xmlUnlinkNode before it.
        child->parent = parent;
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last)
            parent->last->next = child;
        else
            parent->children = child;
        parent->last = child;
    }

    // Records a freshly created node as detached, so FreeDoc frees it if it is never attached.
    // Null passes through for the caller to test.
    xmlNodePtr Keep(xmlNodePtr n)
    {
        if (n)
            Detached.insert(n);
        return n;
    }
};

// ---- Document ------------------------------------------------------------------------------------

TXMLDocument::TXMLDocument() : FImpl(std::make_unique<Impl>()) {}

// The destructor is defined here, where Impl is complete; Impl's destructor frees the document and
// all detached nodes.
TXMLDocument::~TXMLDocument() = default;

std::unique_ptr<TXMLDocument> TXMLDocument::Create()
{
    // Returns nullptr while the switch is off, or when the document cannot be allocated.
    if (!gAvailable.load())
        return nullptr;
    static std::once_flag initialised;
    // libxml2's parser is initialised once per process; call_once makes concurrent first calls
    // wait for it.
    std::call_once(initialised, [] { xmlInitParser(); });
    std::unique_ptr<TXMLDocument> document(new TXMLDocument());
    if (!document->FImpl->Doc)
        return nullptr;
    return document;
}

void TXMLDocument::SetAvailable(bool available) { gAvailable.store(available); }

bool TXMLDocument::Available() { return gAvailable.load(); }

bool TXMLDocument::LoadXML(const WideString& text)
{
    const ByteString utf8 = WideToUtf8(text);
    // The text is already decoded: an encoding declaration in it does not apply.
    xmlDocPtr parsed = nullptr;
    // xmlCtxtReadMemory takes an int length. Text longer than INT32_MAX bytes gets no context and
    // counts as a parse failure.
    xmlParserCtxtPtr context = utf8.size() <= size_t(INT32_MAX) ? xmlNewParserCtxt() : nullptr;
    if (context) {
        // The encoding is forced to UTF-8 to match WideToUtf8. NONET forbids network fetches,
        // NOERROR and NOWARNING silence reports, and NOBLANKS drops whitespace-only text between
        // elements.
        parsed = xmlCtxtReadMemory(context, utf8.data(), int(utf8.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS);
        // A prefix without a declaration is an error of the DOM, not a warning.
        if (parsed && (!context->wellFormed || !context->nsWellFormed)) {
            xmlFreeDoc(parsed);
            parsed = nullptr;
        }
        xmlFreeParserCtxt(context);
    }
    // The old document and its detached nodes are freed whether or not parsing succeeded, so
    // handles taken before this call no longer refer to live nodes.
    FImpl->FreeDoc();
    // A parse that yields no root element also counts as a failure.
    if (parsed && !xmlDocGetRootElement(parsed)) {
        xmlFreeDoc(parsed);
        parsed = nullptr;
    }
    // On failure the document is left empty rather than null, so the other methods can keep using
    // Doc.
    FImpl->Doc = parsed ? parsed : xmlNewDoc(BAD_CAST "1.0");
    return parsed != nullptr;
}

ByteString TXMLDocument::XML() const
{
    ByteString out;
    // Each top-level child (processing instructions, comments, the root) is dumped on its own,
    // without indentation, and followed by a newline; the document node itself is not dumped, so
    // no XML declaration is written. A comment followed by an empty root gives
    // "<!--c-->\n<root/>\n". A child whose dump fails is left out.
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return out;
    for (xmlNodePtr n = FImpl->Doc->children; n; n = n->next) {
        xmlBufferEmpty(buffer);
        if (xmlNodeDump(buffer, FImpl->Doc, n, 0, 0) < 0)
            continue;
        out += FromXml(xmlBufferContent(buffer));
        out += '\n';
    }
    xmlBufferFree(buffer);
    return out;
}

// A handle on the document node itself; AppendChild on it places the root element, processing
// instructions and comments.
TXMLNode TXMLDocument::Node() { return TXMLNode(this, FImpl->Doc); }

TXMLNode TXMLDocument::DocumentElement()
{
    xmlNodePtr root = xmlDocGetRootElement(FImpl->Doc);
    return root ? TXMLNode(this, root) : TXMLNode();
}

TXMLNode TXMLDocument::CreateElement(const WideString& qualifiedName, const WideString& namespaceURI)
{
    const ByteString name = WideToUtf8(qualifiedName);
    ByteString prefix, local;
    SplitQName(name, prefix, local);
    // "a:b" passes, while "a:b:c" fails because its local part keeps a colon. Both parts must be
    // valid names.
    if (!ValidName(local) || (!prefix.empty() && !ValidName(prefix)) || local.find(':') != ByteString::npos)
        return {};
    const ByteString uri = XmlText(namespaceURI);
    // A prefix needs a namespace URI to bind to.
    if (!prefix.empty() && uri.empty())
        return {};
    // The element is created without a namespace and recorded as detached.
    xmlNodePtr n = FImpl->Keep(xmlNewDocNode(FImpl->Doc, nullptr, X(local), nullptr));
    if (!n)
        return {};
    // The namespace waits in Pending until AppendChild brings the element into the tree. Until
    // then NodeName and NamespaceURI read the prefix and URI from Pending.
    if (!uri.empty())
        FImpl->Pending[n] = {prefix, uri};
    return TXMLNode(this, n);
}

TXMLNode TXMLDocument::CreateProcessingInstruction(const WideString& target, const WideString& data)
{
    const ByteString t = WideToUtf8(target);
    // The target must be a valid name without a colon; the data is cleaned like text.
    if (!ValidName(t) || t.find(':') != ByteString::npos)
        return {};
    xmlNodePtr n = FImpl->Keep(xmlNewDocPI(FImpl->Doc, X(t), X(XmlText(data))));
    return n ? TXMLNode(this, n) : TXMLNode();
}

TXMLNode TXMLDocument::CreateTextNode(const WideString& text)
{
    xmlNodePtr n = FImpl->Keep(xmlNewDocText(FImpl->Doc, X(XmlText(text))));
    return n ? TXMLNode(this, n) : TXMLNode();
}

bool TXMLDocument::SetProperty(const WideString& name, const WideString& value)
{
    const ByteString property = WideToUtf8(name);
    const ByteString text = WideToUtf8(value);
    if (property == "SelectionLanguage") {
        if (text != "XPath")
            return false;
        FImpl->SelectionLanguage = text;
        return true;
    }
    if (property != "SelectionNamespaces")
        return false;

    // For example, "xmlns:a='urn:x' xmlns:b=\"urn:y\"" gives [(a, urn:x), (b, urn:y)]. Spaces
    // around '=' make the prefix invalid, and an unprefixed xmlns is refused. Any error returns
    // false and keeps the earlier bindings, since they are replaced only at the end. Text with
    // only spaces clears them.
    std::vector<std::pair<ByteString, ByteString>> bindings;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
    };
    for (skipSpace(); i < text.size(); skipSpace()) {
        // compare reports a mismatch when fewer than six characters remain.
        if (text.compare(i, 6, "xmlns:") != 0)
            return false;
        i += 6;
        const size_t eq = text.find('=', i);
        if (eq == ByteString::npos)
            return false;
        ByteString prefix = text.substr(i, eq - i);
        if (!ValidName(prefix) || prefix.find(':') != ByteString::npos)
            return false;
        i = eq + 1;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
            return false;
        const char quote = text[i++];
        const size_t end = text.find(quote, i);
        if (end == ByteString::npos)
            return false;
        // The URI is taken as written between the quotes, with no entity decoding.
        bindings.emplace_back(std::move(prefix), text.substr(i, end - i));
        i = end + 1;
    }
    FImpl->SelectionNamespaces = std::move(bindings);
    return true;
}

// ---- Nodes ---------------------------------------------------------------------------------------

namespace {

xmlNodePtr N(void* p) { return static_cast<xmlNodePtr>(p); }

}  // namespace

TXMLNodeType TXMLNode::NodeType() const
{
    if (!FNode)
        return xntNone;
    // Any other libxml2 kind, such as a DTD or a namespace declaration, maps to xntNone.
    switch (N(FNode)->type) {
    case XML_ELEMENT_NODE: return xntElement;
    case XML_ATTRIBUTE_NODE: return xntAttribute;
    case XML_TEXT_NODE: return xntText;
    case XML_CDATA_SECTION_NODE: return xntCData;
    case XML_ENTITY_REF_NODE: return xntEntityReference;
    case XML_PI_NODE: return xntProcessingInstruction;
    case XML_COMMENT_NODE: return xntComment;
    case XML_DOCUMENT_NODE: return xntDocument;
    default: return xntNone;
    }
}

WideString TXMLNode::NodeName() const
{
    if (!FNode)
        return {};
    xmlNodePtr n = N(FNode);
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        ByteString name = FromXml(n->name);
        xmlNsPtr ns = n->ns;
        // An element that is still pending has no ns yet; its prefix comes from Pending. An
        // attribute set with an unbound prefix already carries the colon in its name.
        if (n->type == XML_ELEMENT_NODE && !ns) {
            // Still pending: the prefix it was created with.
            auto it = FDocument->FImpl->Pending.find(n);
            if (it != FDocument->FImpl->Pending.end() && !it->second.first.empty())
                name = it->second.first + ":" + name;
        } else if (ns && ns->prefix) {
            name = FromXml(ns->prefix) + ":" + name;
        }
        return Utf8ToWide(name);
    }
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE: return u"#document";
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE: return WideFromXml(n->name);
    default: return {};
    }
}

WideString TXMLNode::NamespaceURI() const
{
    if (!FNode)
        return {};
    xmlNodePtr n = N(FNode);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE)
        return {};
    if (n->ns)
        return WideFromXml(n->ns->href);
    // Only an element created with a URI and not yet in the tree is found in Pending.
    auto it = FDocument->FImpl->Pending.find(n);
    return it != FDocument->FImpl->Pending.end() ? Utf8ToWide(it->second.second) : WideString();
}

WideString TXMLNode::NodeValue() const
{
    if (!FNode)
        return {};
    xmlNodePtr n = N(FNode);
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return WideFromXml(n->content);
    case XML_ATTRIBUTE_NODE:
        // An attribute's value is held in child text nodes, which xmlNodeGetContent joins
        // together.
        return TakeXml(xmlNodeGetContent(n));
    default:
        return {};
    }
}

WideString TXMLNode::Text() const
{
    if (!FNode)
        return {};
    // For an element this is the text of all its descendants joined in order.
    return TakeXml(xmlNodeGetContent(N(FNode)));
}

void TXMLNode::SetText(const WideString& text)
{
    if (!FNode || N(FNode)->type != XML_ELEMENT_NODE)
        return;
    xmlNodePtr n = N(FNode);
    // The old children stay with the document: handles to them remain valid.
    while (xmlNodePtr c = n->children) {
        xmlUnlinkNode(c);
        FDocument->FImpl->Detached.insert(c);
    }
    // Empty text leaves the element with no children at all.
    if (!text.empty()) {
        xmlNodePtr t = xmlNewDocText(n->doc, X(XmlText(text)));
        if (t)
            TXMLDocument::Impl::Link(n, t);
    }
}

TXMLNode TXMLNode::ParentNode() const
{
    if (!FNode || N(FNode)->type == XML_DOCUMENT_NODE)
        return {};
    // The root element's parent is the document node; a detached node has none.
    xmlNodePtr p = N(FNode)->parent;
    return p ? TXMLNode(FDocument, p) : TXMLNode();
}

TXMLNode TXMLNode::FirstChild() const
{
    if (!FNode)
        return {};
    xmlNodePtr n = N(FNode);
    // An attribute's children are its value's text nodes.
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_ATTRIBUTE_NODE)
        return {};
    return n->children ? TXMLNode(FDocument, n->children) : TXMLNode();
}

TXMLNode TXMLNode::NextSibling() const
{
    if (!FNode || N(FNode)->type == XML_DOCUMENT_NODE)
        return {};
    xmlNodePtr s = N(FNode)->next;
    return s ? TXMLNode(FDocument, s) : TXMLNode();
}

std::vector<TXMLNode> TXMLNode::ChildNodes() const
{
    std::vector<TXMLNode> result;
    // A snapshot: later changes to the tree do not alter the returned vector.
    for (TXMLNode c = FirstChild(); c.IsNode(); c = c.NextSibling())
        result.push_back(c);
    return result;
}

TXMLNode TXMLNode::AppendChild(TXMLNode child)
{
    if (!FNode || !child.FNode || child.FDocument != FDocument)
        return {};
    TXMLDocument::Impl& impl = *FDocument->FImpl;
    xmlNodePtr parent = N(FNode);
    xmlNodePtr c = N(child.FNode);
    if (!IsTreeNode(c))
        return {};
    // Only this document's own node is accepted, and it holds at most one root element. Appending
    // the current root again moves it to the end.
    if (parent->type == XML_DOCUMENT_NODE) {
        if (parent != reinterpret_cast<xmlNodePtr>(impl.Doc))
            return {};
        const bool allowed = c->type == XML_ELEMENT_NODE || c->type == XML_PI_NODE || c->type == XML_COMMENT_NODE;
        xmlNodePtr root = xmlDocGetRootElement(impl.Doc);
        // Text, CDATA and entity references cannot be direct children of the document.
        if (!allowed || (c->type == XML_ELEMENT_NODE && root && root != c))
            return {};
    } else if (parent->type != XML_ELEMENT_NODE) {
        return {};
    }
    // The child may not be this node or one of its ancestors.
    for (xmlNodePtr a = parent; a; a = a->parent) {
        if (a == c)
            return {};
    }
    if (c->parent)
        xmlUnlinkNode(c);
    // Once linked, the node is freed with its new parent and is no longer tracked on its own.
    impl.Detached.erase(c);
    TXMLDocument::Impl::Link(parent, c);
    // Namespaces are bound only when the parent is in the document's tree. A subtree built under a
    // detached element keeps its pending namespaces until the whole subtree joins the tree.
    if (impl.InTree(parent)) {
        impl.BindNamespaces(c);
        // A node moved here may still refer to a declaration it has left behind.
        if (c->type == XML_ELEMENT_NODE)
            xmlReconciliateNs(impl.Doc, c);
    }
    return child;
}

TXMLNode TXMLNode::RemoveChild(TXMLNode child)
{
    if (!FNode || !child.FNode || child.FDocument != FDocument)
        return {};
    xmlNodePtr c = N(child.FNode);
    // Only a direct child of this node can be removed.
    if (!IsTreeNode(c) || c->parent != N(FNode))
        return {};
    xmlUnlinkNode(c);
    // The handle stays valid: the node lives on, detached, until it is appended again or the
    // document is freed.
    FDocument->FImpl->Detached.insert(c);
    return child;
}

std::vector<TXMLAttribute> TXMLNode::Attributes() const
{
    std::vector<TXMLAttribute> result;
    if (!FNode || N(FNode)->type != XML_ELEMENT_NODE)
        return result;
    xmlNodePtr n = N(FNode);
    // Namespace declarations come first, shown as xmlns or xmlns:prefix, followed by the ordinary
    // attributes in stored order.
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
        const ByteString name = ns->prefix ? "xmlns:" + FromXml(ns->prefix) : ByteString("xmlns");
        result.push_back({Utf8ToWide(name), WideFromXml(ns->href)});
    }
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        ByteString name = FromXml(a->name);
        if (a->ns && a->ns->prefix)
            name = FromXml(a->ns->prefix) + ":" + name;
        result.push_back({Utf8ToWide(name), TakeXml(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a)))});
    }
    return result;
}

WideString TXMLNode::GetAttribute(const WideString& name) const
{
    // Matches the qualified name that Attributes shows, so both "xmlns:a" and "a:id" can be looked
    // up. An absent attribute and an empty value both give empty.
    for (const TXMLAttribute& a : Attributes()) {
        if (a.Name == name)
            return a.Value;
    }
    return {};
}

bool TXMLNode::SetAttribute(const WideString& name, const WideString& value)
{
    if (!FNode || N(FNode)->type != XML_ELEMENT_NODE)
        return false;
    xmlNodePtr n = N(FNode);
    const ByteString qname = WideToUtf8(name);
    const ByteString text = XmlText(value);
    ByteString prefix, local;
    SplitQName(qname, prefix, local);

    // Both "xmlns" and "xmlns:p" edit the element's own declarations rather than adding an
    // attribute.
    if (qname == "xmlns" || prefix == "xmlns") {
        const ByteString declared = prefix.empty() ? ByteString() : local;
        if (!declared.empty() && (!ValidName(declared) || declared == "xml" || declared == "xmlns"))
            return false;
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
            const bool same = declared.empty() ? ns->prefix == nullptr : xmlStrEqual(ns->prefix, X(declared));
            // The URI is replaced in place, so every node already bound to this declaration takes
            // the new URI.
            if (same) {
                xmlFree(const_cast<xmlChar*>(ns->href));
                ns->href = xmlStrdup(X(text));
                return true;
            }
        }
        return xmlNewNs(n, X(text), declared.empty() ? nullptr : X(declared)) != nullptr;
    }

    if (!ValidName(local) || local.find(':') != ByteString::npos || (!prefix.empty() && !ValidName(prefix)))
        return false;
    if (!prefix.empty()) {
        // The prefix is resolved against declarations in scope. If one is found, the attribute is
        // stored under that namespace, and xmlSetNsProp overwrites an existing attribute with the
        // same namespace and local name.
        xmlNsPtr ns = xmlSearchNs(n->doc, n, X(prefix));
        if (ns)
            return xmlSetNsProp(n, ns, X(local), X(text)) != nullptr;
    }
    // No bound prefix: the name is kept as written.
    return xmlSetNsProp(n, nullptr, X(qname), X(text)) != nullptr;
}

TXMLNode TXMLNode::SelectSingleNode(const WideString& xpath) const
{
    std::vector<TXMLNode> nodes = SelectNodes(xpath);
    // The first node of the set that SelectNodes returns, or an empty handle.
    return nodes.empty() ? TXMLNode() : nodes.front();
}

std::vector<TXMLNode> TXMLNode::SelectNodes(const WideString& xpath) const
{
    std::vector<TXMLNode> result;
    if (!FNode)
        return result;
    TXMLDocument::Impl& impl = *FDocument->FImpl;
    // A fresh context is built for every call, with this node as its context node, so relative
    // paths start here.
    xmlXPathContextPtr context = xmlXPathNewContext(impl.Doc);
    if (!context)
        return result;
    context->error = SilentError;
    context->node = N(FNode);
    bool ok = true;
    // If any prefix fails to register, nothing is evaluated and the result is empty.
    for (const auto& [prefix, uri] : impl.SelectionNamespaces)
        ok = ok && xmlXPathRegisterNs(context, X(prefix), X(uri)) == 0;
    const ByteString expression = WideToUtf8(xpath);
    xmlXPathObjectPtr found = ok ? xmlXPathEvalExpression(X(expression), context) : nullptr;
    // An invalid expression, or one that yields a number, string or boolean, gives an empty
    // result; errors are silenced by SilentError.
    if (found && found->type == XPATH_NODESET && found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = found->nodesetval->nodeTab[i];
            // Namespace nodes are copies that die with the result; they are left out.
            if (n && n->type != XML_NAMESPACE_DECL)
                result.push_back(TXMLNode(FDocument, n));
        }
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return result;
}

}  // namespace plat
