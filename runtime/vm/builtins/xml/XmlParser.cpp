/*
 * Turns XML source text into a tree of nodes and then takes the finished tree apart for callers
 * that want one node or a list. TreeBuilder pulls tokens from an XmlScanner in a single loop:
 * start tags open elements, end tags close them, and the other tokens that are kept become
 * children of m_current. Each tag's namespace declarations are read before its names are resolved,
 * and m_scopes supplies the element where a lookup starts. The helpers for a parsed root work on
 * the synthetic root that parseXmlTree makes when it gets a default namespace.
 */
#include "runtime/vm/builtins/xml/XmlParser.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/builtins/xml/XmlScanner.h"
#include "runtime/vm/builtins/xml/XmlText.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus {

namespace {

// The longest text, in units, that build() interns: a text of 31 units is interned, one of 32 is
// stored as the scanner made it.
constexpr int32_t kInternedTextLimit = 31;

// The units of `part` appear in `text` at the index.
bool unitsAt(const String* text, int32_t at, const String* part)
{
    // Comparing with the remaining length, not with at + part->length(), cannot overflow. It also
    // refuses an index past the end, where the remainder is negative. This bound is what permits
    // the unchecked reads below.
    if (at < 0 || part->length() > text->length() - at)
        return false;
    for (int32_t i = 0; i < part->length(); ++i) {
        if (text->charCodeAtUnchecked(at + i) != part->charCodeAtUnchecked(i))
            return false;
    }
    return true;
}

// Builds the tree from the tokens: the state of one parse.
class TreeBuilder {
public:
    TreeBuilder(MvmCore* core, Toplevel* toplevel, Namespace* defaultNamespace, Namespace* publicNamespace,
        const XmlSettings& settings)
        : m_core(core)
        , m_toplevel(toplevel)
        , m_defaultNamespace(defaultNamespace)
        , m_publicNamespace(publicNamespace)
        , m_settings(settings)
    {
    }

    XmlNode* build(String* source);

private:
    void place(XmlNode* node);
    void startTag(const XmlScanToken& token);
    void endTag(String* name);
    void processingInstruction(String* body);
    // Returns whether the element declares namespaces.
    bool copyAttributesAndNamespaces(XmlElementNode* element, const XmlScanToken& token);
    [[noreturn]] void raiseScanError(int32_t code);
    [[noreturn]] void raiseUnterminated(XmlElementNode* element)
    {
        std::string name = xmlMessageText(element->localName());
        m_toplevel->throwTypeError(kErrorUnmatchedEndTag, name, name);
    }

    MvmCore* m_core;
    Toplevel* m_toplevel;
    Namespace* m_defaultNamespace;
    Namespace* m_publicNamespace;
    // Held by reference, so the settings must outlive the builder; parseXmlTree keeps the builder
    // on its own stack for one call.
    const XmlSettings& m_settings;
    // The synthetic root or, without a default namespace, the first node placed. Once set it is
    // not replaced.
    XmlNode* m_result = nullptr;
    // The element that receives the next node. It stays null while no element with content has
    // been opened, even if m_result is already set, as after a leading comment or "<a/>".
    XmlElementNode* m_current = nullptr;
    // The open elements read from the text.
    int32_t m_depth = 0;
    // The open elements that declare namespaces, innermost last (all held by the tree): names
    // resolve from the innermost one, so deep nesting without declarations walks no ancestors.
    std::vector<XmlElementNode*> m_scopes;

    XmlElementNode* innermostScope() const { return m_scopes.empty() ? nullptr : m_scopes.back(); }
};

XmlNode* TreeBuilder::build(String* source)
{
    XmlScanner scanner(m_core, source);
    scanner.setIgnoreWhitespace(m_settings.ignoreWhitespace());
    scanner.setTrimText(true);
    // The synthetic root is current from the start, so place() appends every parsed node to it and
    // several top-level nodes are accepted.
    if (m_defaultNamespace) {
        auto* root = new (m_core->gc()) XmlElementNode(nullptr);
        Namespace* ns = m_core->newNamespace(
            stringAtom(m_core->emptyString()), stringAtom(m_defaultNamespace->uri()), Namespace::kPublic);
        root->addInScopeNamespace(m_core, ns, m_publicNamespace);
        root->setQName(m_core, m_core->builtinString(kStrParent), ns);
        m_result = m_current = root;
        // The root joins the scopes only if the namespace was really recorded, because lookups
        // expect each entry to hold declarations.
        if (root->numNamespaces())
            m_scopes.push_back(root);
    }

    // One token serves the whole loop. nextToken clears it on each call, so strings needed later
    // must be taken from it before the next round.
    XmlScanToken token(m_core->gc());
    int32_t code;
    while ((code = scanner.nextToken(token)) == kXmlScanToken) {
        switch (token.kind) {
        case kXmlTokenElement:
            // The scanner gives start and end tags the same kind; "</a>" arrives as an element
            // token with the text "/a".
            if (token.text->length() && token.text->charCodeAtUnchecked(0) == u'/')
                endTag(token.text);
            else
                startTag(token);
            break;
        case kXmlTokenText: {
            String* value = token.text;
            if (value->length() <= kInternedTextLimit)
                value = m_core->internString(value);
            place(new (m_core->gc()) XmlTextNode(nullptr, value));
            break;
        }
        case kXmlTokenCData:
            place(new (m_core->gc()) XmlCDataNode(nullptr, token.text));
            break;
        case kXmlTokenProcessingInstruction:
            if (!m_settings.ignoreProcessingInstructions())
                processingInstruction(token.text);
            break;
        case kXmlTokenComment:
            if (!m_settings.ignoreComments())
                place(new (m_core->gc()) XmlCommentNode(nullptr, token.text));
            break;
        default: // DOCTYPE and XML declaration leave nothing
            break;
        }
    }
    // The loop also stops on errors, so every code other than the normal end is raised here before
    // the tree can be returned.
    if (code != kXmlScanEnd)
        raiseScanError(code);
    if (m_current && m_current != m_result)
        raiseUnterminated(m_current);
    return m_result;
}

// Makes the first node the result and appends later ones to the open element. The node is linked
// before its own content is read, so parent() can lead back to the enclosing element when the end
// tag comes.
void TreeBuilder::place(XmlNode* node)
{
    if (!m_result) {
        m_result = node;
        return;
    }
    // A first node that is not an open element leaves nothing to append to.
    if (!m_current)
        m_toplevel->throwTypeError(kErrorMarkupAfterRootElement);
    m_current->appendChild(node);
}

// Creates and links the element, then reads its declarations, and only then resolves its name: in
// <p:a xmlns:p="u"> the prefix of the element is declared by the element itself.
void TreeBuilder::startTag(const XmlScanToken& token)
{
    auto* element = new (m_core->gc()) XmlElementNode(nullptr);
    place(element);
    bool declares = copyAttributesAndNamespaces(element, token);
    String* name = token.text;
    // An element without declarations adds nothing to the lookup, so the search begins at the
    // nearest open element that has some.
    Namespace* ns = XmlNode::findNamespaceFrom(declares ? element : innermostScope(), m_core, m_toplevel, name, false);
    element->setQName(m_core, name, ns ? ns : m_publicNamespace);
    // An empty tag such as "<a/>" gets no end tag, so it must not become current, count towards
    // the depth or enter m_scopes.
    if (token.empty)
        return;
    // The synthetic root is not counted. With the limit at 1000, the 1000th nested open element
    // passes and the 1001st raises.
    if (++m_depth > kXmlMaxDepth)
        m_toplevel->throwTypeError(kErrorXmlMalformedElement);
    m_current = element;
    if (declares)
        m_scopes.push_back(element);
}

// Checks the end tag against the open element, then makes its parent current again. The text still
// carries the leading "/".
void TreeBuilder::endTag(String* tag)
{
    // The synthetic root has no tag in the source, so an end tag that arrives while it is current
    // has nothing to close.
    if (!m_current || (m_defaultNamespace && m_current == m_result))
        m_toplevel->throwTypeError(kErrorMarkupAfterRootElement);
    String* name = m_core->internSubstring(tag, 1, tag->length());
    String* local = m_current->localName();
    Namespace* ns = m_current->nameNamespace();
    String* prefix = xmlPrefixOf(ns);
    bool matches;
    // Compares prefix, colon and local name in place, without building a joined string. For prefix
    // "p" and local name "item", the tag "p:item" has length 6 = 1 + 1 + 4, and its parts are
    // compared at indexes 0, 1 and 2.
    if (prefix && !prefix->isEmpty()) {
        int32_t prefixLength = prefix->length();
        matches = name->length() == prefixLength + 1 + local->length() && unitsAt(name, 0, prefix)
            && name->charCodeAtUnchecked(prefixLength) == u':' && unitsAt(name, prefixLength + 1, local);
    } else {
        matches = name == local || name->equals(local);
    }
    // A mismatch is not always an error. Without the strict flag it raises only if the local names
    // differ and the element's URI equals the default one, so "</q:item>" closes <p:item>. With
    // the flag, either a different local name or a different URI is enough.
    if (!matches) {
        int32_t colon = name->indexOfCharCode(u':', 0, name->length());
        String* endLocal = colon >= 0 ? name->substring(colon + 1, name->length()) : name;
        bool localsDiffer = !endLocal->equals(local);
        Namespace* defaultNs = m_defaultNamespace ? m_defaultNamespace : m_core->defaultXmlNamespace();
        bool sameAsDefault = xmlSameUri(ns, defaultNs);
        bool error = (m_core->currentCompatibilityFlags() & kCompatibilityXmlStrictEndTag)
            ? (localsDiffer || !sameAsDefault)
            : (localsDiffer && sameAsDefault);
        if (error) {
            if (m_current == m_result)
                m_toplevel->throwTypeError(kErrorMarkupAfterRootElement);
            raiseUnterminated(m_current);
        }
    }
    if (m_current != m_result) {
        // Elements without declarations were never pushed, so the last scope is popped only if it
        // is the element being closed. An unconditional pop would drop the declarations of an
        // ancestor that is still open.
        if (!m_scopes.empty() && m_scopes.back() == m_current)
            m_scopes.pop_back();
        m_current = m_current->parent();
        --m_depth;
    }
}

// Splits the body at its first space into name and value, dropping further whitespace before the
// value: "style  href" gives "style" and "href". Without a space the whole body is the name and
// the value is empty.
void TreeBuilder::processingInstruction(String* body)
{
    int32_t length = body->length();
    int32_t space = body->indexOfCharCode(u' ', 0, length);
    String* target = body;
    String* value = m_core->emptyString();
    if (space >= 0) {
        target = body->substring(0, space);
        int32_t start = space + 1;
        while (start < length && isXmlWhitespace(body->charCodeAtUnchecked(start)))
            ++start;
        value = body->substring(start, length);
    }
    auto* node = new (m_core->gc()) XmlProcessingInstructionNode(nullptr, value);
    node->setQName(m_core, target, m_publicNamespace);
    place(node);
}

// Works in two passes, because an attribute may use a prefix declared later in the same tag, as in
// <a p:x="1" xmlns:p="u">. The first pass records declarations and counts the ordinary attributes,
// the second creates the attribute nodes.
bool TreeBuilder::copyAttributesAndNamespaces(XmlElementNode* element, const XmlScanToken& token)
{
    uint32_t pairs = token.attributes.length() / 2;
    uint32_t ordinary = 0;
    std::vector<uint8_t> isDeclaration(pairs, 0);
    for (uint32_t i = 0; i < pairs; ++i) {
        String* name = token.attributes.get(2 * i);
        String* value = token.attributes.get(2 * i + 1);
        int32_t length = name->length();
        // A declaration is "xmlns" alone or followed by a colon, in any letter case; "xmlnsfoo" is
        // an ordinary attribute.
        if (length < 5 || !name->matchesLatin1IgnoringCaseAt("xmlns", 5, 0)
            || (length > 5 && name->charCodeAtUnchecked(5) != u':')) {
            ++ordinary;
            continue;
        }
        isDeclaration[i] = 1;
        // Length 6 means "xmlns:" with no prefix after the colon.
        if (length == 6)
            m_toplevel->throwTypeError(kErrorNotAQName, xmlMessageText(name));
        String* prefix = length == 5 ? m_core->emptyString() : m_core->internSubstring(name, 6, length);
        // A prefix bound to an empty URI declares nothing. The pair is already marked, so it does
        // not become an attribute either.
        if (!prefix->isEmpty() && value->isEmpty())
            continue;
        Namespace* ns = m_core->newNamespace(stringAtom(prefix), stringAtom(value), Namespace::kPublic);
        if (ns)
            element->addInScopeNamespace(m_core, ns, m_publicNamespace);
    }
    bool declares = element->numNamespaces() != 0;
    if (!ordinary)
        return declares;
    element->reserveAttributes(ordinary);
    XmlElementNode* scope = declares ? element : innermostScope();
    // Duplicates are found by resolved name, not by spelling: p:x and q:x clash if both prefixes
    // stand for the same URI. An empty or absent URI is stored as null, so all attributes without
    // a namespace compare alike.
    std::set<std::pair<const String*, const String*>> seen;
    for (uint32_t i = 0; i < pairs; ++i) {
        if (isDeclaration[i])
            continue;
        auto* attribute = new (m_core->gc()) XmlAttributeNode(element, token.attributes.get(2 * i + 1));
        String* name = token.attributes.get(2 * i);
        Namespace* ns = XmlNode::findNamespaceFrom(scope, m_core, m_toplevel, name, true);
        attribute->setQName(m_core, name, ns ? ns : m_publicNamespace);
        // Local names and namespace URIs are interned: a name is the pair of the two pointers.
        Namespace* own = attribute->nameNamespace();
        String* uri = own && own->uri() && !own->uri()->isEmpty() ? m_core->internString(own->uri()) : nullptr;
        if (!seen.insert({ attribute->localName(), uri }).second)
            m_toplevel->throwTypeError(
                kErrorDuplicateAttribute, xmlMessageText(attribute->localName()), xmlMessageText(token.text));
        element->addAttribute(attribute);
    }
    return declares;
}

// Maps a scanner code to its error id. Codes without a case of their own, kXmlScanMalformedElement
// among them, raise the malformed element error.
void TreeBuilder::raiseScanError(int32_t code)
{
    int32_t id = kErrorXmlMalformedElement;
    switch (code) {
    case kXmlScanUnterminatedProcessingInstruction:
        id = kErrorXmlUnterminatedProcessingInstruction;
        break;
    case kXmlScanUnterminatedAttribute:
        id = kErrorXmlUnterminatedAttribute;
        break;
    case kXmlScanUnterminatedComment:
        id = kErrorXmlUnterminatedComment;
        break;
    case kXmlScanUnterminatedDoctype:
        id = kErrorXmlUnterminatedDoctype;
        break;
    case kXmlScanUnterminatedDeclaration:
        id = kErrorXmlUnterminatedDeclaration;
        break;
    case kXmlScanUnterminatedCData:
        id = kErrorXmlUnterminatedCdata;
        break;
    default:
        break;
    }
    m_toplevel->throwTypeError(id);
}

} // namespace

XmlNode* parseXmlTree(MvmCore* core, Toplevel* toplevel, String* source, Namespace* defaultNamespace,
    Namespace* publicNamespace, const XmlSettings& settings)
{
    TreeBuilder builder(core, toplevel, defaultNamespace, publicNamespace, settings);
    return builder.build(source);
}

XmlNode* xmlNodeFromParsedRoot(MvmCore* core, Toplevel* toplevel, XmlElementNode* root)
{
    uint32_t count = root->numChildren();
    if (!count)
        return new (core->gc()) XmlTextNode(nullptr, core->emptyString());
    // count is no valid index, so it stands for "no element found yet".
    uint32_t elementIndex = count;
    // An only child is taken whatever its kind, so plain text or a single comment is a valid
    // result here.
    if (count == 1) {
        elementIndex = 0;
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            XmlNode* child = root->childAt(i);
            if (child->kind() == kXmlElement) {
                // A second element is refused. For blank text, an element and a comment the loop
                // ends with index 1; the other two nodes stay behind in the root.
                if (elementIndex != count)
                    toplevel->throwTypeError(kErrorMarkupAfterRootElement);
                elementIndex = i;
            } else if (child->kind() == kXmlText && !isXmlBlank(child->getValue())) {
                toplevel->throwTypeError(kErrorMarkupAfterRootElement);
            }
        }
        if (elementIndex == count)
            toplevel->throwTypeError(kErrorMarkupAfterRootElement);
    }
    XmlNode* result = root->childAt(elementIndex);
    root->removeChild(elementIndex);
    return result;
}

void xmlNodesFromParsedRoot(
    MvmCore* core, XmlElementNode* root, Namespace* defaultNamespace, Namespace* publicNamespace, GCList<XmlNode>& out)
{
    uint32_t count = root->numChildren();
    for (uint32_t i = 0; i < count; ++i) {
        XmlNode* child = root->childAt(i);
        child->setParent(nullptr);
        child->addInScopeNamespace(core, defaultNamespace, publicNamespace);
        out.add(child);
    }
    // The root's list is cleared only after the loop, which keeps count and the indexes valid
    // while the children are handed over.
    root->clearChildren();
}

String* stripXmlListMarkers(MvmCore*, String* text)
{
    int32_t length = text->length();
    // Five units is the length of "<></>", so the two markers cannot overlap; that input gives an
    // empty string, and "<>a</>" gives "a". Whitespace outside the markers leaves the text
    // unchanged.
    if (length >= 5 && text->matchesLatin1At("<>", 2, 0) && text->matchesLatin1At("</>", 3, length - 3))
        return text->substring(2, length - 3);
    return text;
}

} // namespace mvmplus
