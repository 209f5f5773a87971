/*
 * Turns XML nodes into text by appending UTF-16 units to one growing buffer, which the entry
 * points then make into a VM string. serializeXmlNode picks the form by node kind and hands
 * elements to serializeElement, which calls back into serializeXmlNode for the children. Both
 * share the ancestors list, the namespaces already in scope: an element appends what it declares,
 * and the loop over the children cuts the list back after each child. The toString forms return
 * bare text for simple content and fall back to the markup forms otherwise.
 */
#include "runtime/vm/builtins/xml/XmlSerializer.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/builtins/xml/XmlText.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

namespace {

constexpr uint32_t kAncestorCapacity = 128;
constexpr int64_t kMaxTextLength = 0x7fffffff;

// A namespace with an undefined prefix matches nothing here, not even "", so it does not stop
// generatePrefix from handing out the empty prefix.
bool prefixEquals(const Namespace* ns, const String* prefix)
{
    String* own = xmlPrefixOf(ns);
    return own && (own == prefix || own->equals(prefix));
}

// Null appends nothing. Callers rely on this for nodes without a value: a comment with a null
// value comes out as <!---->.
void append(std::u16string& out, const String* text)
{
    if (!text)
        return;
    int32_t length = text->length();
    for (int32_t i = 0; i < length; ++i)
        out.push_back(text->charCodeAtUnchecked(i));
}

// Widens one char at a time, so it suits ASCII literals such as the markup and references passed
// here.
void append(std::u16string& out, const char* text)
{
    while (*text)
        out.push_back(static_cast<char16_t>(*text++));
}

// Indentation. Text past the longest string the VM can make (a huge prettyIndent) ends in the
// collector's too-large abort, as any oversized string does.
void appendSpaces(std::u16string& out, int64_t count)
{
    // A zero or negative count, for instance from a negative prettyIndent, writes nothing.
    if (count <= 0)
        return;
    // The room left is found by subtraction, because adding a huge count to the size could
    // overflow.
    if (count > kMaxTextLength - static_cast<int64_t>(out.size()))
        tbgc::abortTooLarge();
    out.append(static_cast<size_t>(count), u' ');
}

// One escaped code unit and its replacement.
struct Escape {
    char16_t unit;
    const char* text;
};
// Tabs and line breaks are escaped in the attribute table alone: an XML parser turns raw ones in
// an attribute value into spaces, while element text keeps them.
constexpr Escape kElementEscapes[] = { { 0, "&#x0;" }, { u'&', "&amp;" }, { u'<', "&lt;" }, { u'>', "&gt;" } };
constexpr Escape kAttributeEscapes[] = { { 0, "&#x0;" }, { u'\t', "&#x9;" }, { u'\n', "&#xA;" }, { u'\r', "&#xD;" },
    { u'"', "&quot;" }, { u'&', "&amp;" }, { u'<', "&lt;" } };

// Escapes the half-open range [start, end) unit by unit, so "a<b" becomes a&lt;b with the element
// table. Surrogates match no table entry and are copied through, which keeps pairs intact. The
// inner loop runs on after a match, so a table must list a unit once or its last entry wins.
template <size_t N>
void appendEscaped(std::u16string& out, const String* value, int32_t start, int32_t end, const Escape (&escapes)[N])
{
    for (int32_t i = start; i < end; ++i) {
        char16_t unit = value->charCodeAtUnchecked(i);
        const Escape* escape = nullptr;
        for (const Escape& candidate : escapes) {
            if (candidate.unit == unit)
                escape = &candidate;
        }
        if (escape)
            append(out, escape->text);
        else
            out.push_back(unit);
    }
}

// Element text, trimmed of surrounding whitespace when asked.
void appendElementText(std::u16string& out, const String* value, bool trim)
{
    if (!value)
        return;
    int32_t start = 0;
    int32_t end = value->length();
    // For " a b " the loops stop at start 1 and end 4, leaving "a b" with its inner space. Text of
    // whitespace alone ends with start equal to end and writes nothing.
    if (trim) {
        while (start < end && isXmlWhitespace(value->charCodeAtUnchecked(start)))
            ++start;
        while (end > start && isXmlWhitespace(value->charCodeAtUnchecked(end - 1)))
            --end;
    }
    appendEscaped(out, value, start, end, kElementEscapes);
}

void appendAttributeValue(std::u16string& out, const String* value)
{
    if (value)
        appendEscaped(out, value, 0, value->length(), kAttributeEscapes);
}

void appendQualified(std::u16string& out, const String* prefix, const String* local)
{
    // An undefined prefix and an empty one both give the bare local name, as neither can stand
    // before a colon.
    if (prefix && !prefix->isEmpty()) {
        append(out, prefix);
        out.push_back(u':');
    }
    append(out, local);
}

// The namespace an element or attribute name is written with, given a prefix when it has none.
Namespace* writtenNamespace(MvmCore* core, const XmlNode* node, RCList<Namespace>& ancestors)
{
    Namespace* ns = findNamespaceByUri(core, node->nameNamespace(), ancestors);
    // A namespace found without a prefix cannot be written yet. The one made in its place goes on
    // the ancestors list, which puts it among the element's own declarations and lets descendants
    // reuse it.
    if (!xmlPrefixOf(ns)) {
        ns = generatePrefix(core, ns, ancestors);
        ancestors.add(ns);
    }
    return ns;
}

void serializeElement(MvmCore* core, const XmlSettings& settings, std::u16string& out, const XmlNode* element,
    RCList<Namespace>& ancestors, int64_t indent, bool includeChildren)
{
    tbgc::GC* gc = core->gc();
    // Entries below startMark come from outer elements. Those appended from here on belong to this
    // element and are the ones it declares.
    uint32_t startMark = ancestors.length();
    RCList<Namespace> inScope(gc, 4);
    element->collectInScopeNamespaces(core, inScope);
    for (uint32_t i = 0; i < inScope.length(); ++i) {
        Namespace* ns = inScope.get(i);
        bool present = false;
        // A namespace counts as present when both URI and prefix agree. The same URI under another
        // prefix is added again and gets its own declaration.
        for (uint32_t j = 0; j < ancestors.length() && !present; ++j)
            present = xmlSameUri(ancestors.get(j), ns) && xmlSamePrefix(ancestors.get(j), ns);
        if (!present)
            ancestors.add(ns);
    }
    String* prefix = xmlPrefixOf(writtenNamespace(core, element, ancestors));
    uint32_t attributeCount = element->numAttributes();
    // Attribute namespaces are settled before the tag is written. This pass may append to
    // ancestors, and the attribute loop below looks the names up again by URI without adding any.
    for (uint32_t i = 0; i < attributeCount; ++i) {
        XmlNode* attribute = element->attributeAt(i);
        if (attribute->hasName())
            writtenNamespace(core, attribute, ancestors);
    }

    out.push_back(u'<');
    appendQualified(out, prefix, element->localName());
    for (uint32_t i = 0; i < attributeCount; ++i) {
        XmlNode* attribute = element->attributeAt(i);
        out.push_back(u' ');
        Namespace* ns = findNamespaceByUri(core, attribute->nameNamespace(), ancestors);
        appendQualified(out, xmlPrefixOf(ns), attribute->localName());
        append(out, "=\"");
        appendAttributeValue(out, attribute->getValue());
        out.push_back(u'"');
    }
    // Read once the list has stopped growing: startMark up to declarationEnd is exactly what this
    // element declares.
    uint32_t declarationEnd = ancestors.length();
    for (uint32_t i = startMark; i < declarationEnd; ++i) {
        Namespace* ns = ancestors.get(i);
        // The empty URI means no namespace, so its entry serves lookups but gets no xmlns
        // attribute.
        if (xmlHasEmptyUri(ns))
            continue;
        append(out, " xmlns");
        String* nsPrefix = xmlPrefixOf(ns);
        if (nsPrefix && !nsPrefix->isEmpty()) {
            out.push_back(u':');
            append(out, nsPrefix);
        }
        append(out, "=\"");
        append(out, ns->uri());
        out.push_back(u'"');
    }
    uint32_t childCount = element->numChildren();
    // An element without children is closed as <a/>, even when the caller asked for the start tag
    // alone.
    if (!childCount) {
        append(out, "/>");
        return;
    }
    out.push_back(u'>');
    if (!includeChildren)
        return;

    const XmlNode* first = element->childAt(0);
    // A lone text or CDATA child stays on the line of its tags, as in <a>x</a>. Line breaks around
    // it would add whitespace to the content.
    bool noIndent = childCount == 1 && first && (first->kind() & kXmlTextOrCData);
    bool pretty = settings.pretty();
    // Indentation adds up level by level: with prettyIndent 2, an element at 2 puts its children
    // at 4. The sum is 64-bit, so deep nesting with a large setting does not overflow int32.
    int64_t childIndent = settings.prettyPrinting() && !noIndent ? int64_t(settings.prettyIndent) + indent : 0;

    // Children get a list of their own in which redeclared prefixes are hidden. If an outer
    // element binds prefix a to one URI and this one binds it to another, the outer entry is
    // dropped; otherwise a child in the outer namespace would be written with a and read back in
    // the wrong one.
    RCList<Namespace> childAncestors(gc, declarationEnd + 4);
    for (uint32_t i = 0; i < startMark; ++i) {
        Namespace* ns = ancestors.get(i);
        bool redeclared = false;
        for (uint32_t j = startMark; j < declarationEnd && !redeclared; ++j)
            redeclared = xmlSamePrefix(ancestors.get(j), ns);
        if (!redeclared)
            childAncestors.add(ns);
    }
    for (uint32_t i = startMark; i < declarationEnd; ++i)
        childAncestors.add(ancestors.get(i));

    for (uint32_t i = 0; i < childCount; ++i) {
        const XmlNode* child = element->childAt(i);
        if (!child)
            continue;
        if (pretty && !noIndent)
            out.push_back(u'\n');
        uint32_t mark = childAncestors.length();
        serializeXmlNode(core, settings, out, child, childAncestors, childIndent, true);
        // Removes what the child declared for itself. A following sibling would otherwise find
        // those namespaces here and use a prefix that is not in scope for it.
        while (childAncestors.length() > mark)
            childAncestors.removeLast();
    }
    if (pretty && !noIndent) {
        out.push_back(u'\n');
        // The start tag was indented by serializeXmlNode, but the end tag starts a new line here
        // and needs the element's own indent again.
        appendSpaces(out, indent);
    }
    append(out, "</");
    appendQualified(out, prefix, element->localName());
    out.push_back(u'>');
}

String* toString(MvmCore* core, const std::u16string& out)
{
    return core->newStringUTF16(out.data(), static_cast<int32_t>(out.size()));
}

bool listHasSimpleContent(const XmlNode* const* nodes, uint32_t count)
{
    // A single node decides for itself, so a list holding just <a>1</a> can read as "1". With
    // several nodes one element is enough to make the content complex. An empty list is simple and
    // becomes an empty string.
    if (count == 1)
        return nodes[0]->hasSimpleContent();
    for (uint32_t i = 0; i < count; ++i) {
        if (nodes[i]->kind() == kXmlElement)
            return false;
    }
    return true;
}

} // namespace

void serializeXmlNode(MvmCore* core, const XmlSettings& settings, std::u16string& out, const XmlNode* node,
    RCList<Namespace>& ancestors, int64_t indent, bool includeChildren)
{
    // Recursion goes as deep as the tree, so the stack is checked on entry to each level.
    MvmCore::checkStack();
    bool pretty = settings.pretty();
    if (pretty)
        appendSpaces(out, indent);
    switch (node->kind()) {
    case kXmlText:
        // Pretty printing supplies its own whitespace, so the text's surrounding whitespace is
        // trimmed then and kept otherwise.
        appendElementText(out, node->getValue(), pretty);
        return;
    case kXmlCData:
        // CDATA, comments and processing instructions are copied without escaping, since
        // references are not expanded inside them.
        append(out, "<![CDATA[");
        append(out, node->getValue());
        append(out, "]]>");
        return;
    case kXmlAttribute:
        // A bare attribute gives its escaped value without name or quotes. The name="value" form
        // is written by serializeElement.
        appendAttributeValue(out, node->getValue());
        return;
    case kXmlComment:
        append(out, "<!--");
        append(out, node->getValue());
        append(out, "-->");
        return;
    case kXmlProcessingInstruction:
        append(out, "<?");
        if (node->hasName()) {
            append(out, node->localName());
            out.push_back(u' ');
        }
        append(out, node->getValue());
        append(out, "?>");
        return;
    case kXmlElement:
        serializeElement(core, settings, out, node, ancestors, indent, includeChildren);
        return;
    }
}

String* xmlNodeToXMLString(MvmCore* core, const XmlSettings& settings, const XmlNode* node)
{
    std::u16string out;
    // Starting with no ancestors, the top node declares the namespaces it has in scope itself, so
    // the text can stand alone.
    RCList<Namespace> ancestors(core->gc(), kAncestorCapacity);
    serializeXmlNode(core, settings, out, node, ancestors, 0, true);
    return toString(core, out);
}

String* xmlNodeToString(MvmCore* core, const XmlSettings& settings, const XmlNode* node)
{
    // These kinds return their value unescaped, whereas the markup form would write & as &amp;. A
    // null value becomes the empty string.
    if (node->kind() & (kXmlAttribute | kXmlTextOrCData)) {
        String* value = node->getValue();
        return value ? value : core->emptyString();
    }
    if (!node->hasSimpleContent())
        return xmlNodeToXMLString(core, settings, node);
    std::u16string out;
    uint32_t count = node->numChildren();
    for (uint32_t i = 0; i < count; ++i) {
        const XmlNode* child = node->childAt(i);
        // Comments and instructions do not count towards the text. The remaining children are
        // joined with no separator.
        if (child && !(child->kind() & kXmlCommentOrInstruction))
            append(out, child->getValue());
    }
    return toString(core, out);
}

String* xmlNodesToXMLString(MvmCore* core, const XmlSettings& settings, const XmlNode* const* nodes, uint32_t count)
{
    std::u16string out;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            out.push_back(u'\n');
        // A fresh list per item makes the items independent: one never relies on a namespace that
        // an earlier item declared. Items are separated by a newline, with none at the end.
        RCList<Namespace> ancestors(core->gc(), kAncestorCapacity);
        serializeXmlNode(core, settings, out, nodes[i], ancestors, 0, true);
    }
    return toString(core, out);
}

String* xmlNodesToString(MvmCore* core, const XmlSettings& settings, const XmlNode* const* nodes, uint32_t count)
{
    if (!listHasSimpleContent(nodes, count))
        return xmlNodesToXMLString(core, settings, nodes, count);
    std::u16string out;
    for (uint32_t i = 0; i < count; ++i) {
        // Simple items are run together without the newline that the markup form puts between
        // them.
        if (!(nodes[i]->kind() & kXmlCommentOrInstruction))
            append(out, xmlNodeToString(core, settings, nodes[i]));
    }
    return toString(core, out);
}

String* xmlNodeStartTag(MvmCore* core, const XmlSettings& settings, const XmlNode* node)
{
    std::u16string out;
    RCList<Namespace> ancestors(core->gc(), kAncestorCapacity);
    // With includeChildren false an element with children ends after the ">" of its start tag.
    // Other node kinds ignore the flag and are written as usual.
    serializeXmlNode(core, settings, out, node, ancestors, 0, false);
    return toString(core, out);
}

Namespace* findNamespaceByUri(MvmCore* core, Namespace* nameNamespace, const RCList<Namespace>& list)
{
    // Entries are tried from the front, so the earliest listed namespace with this URI supplies
    // the prefix. A namespace made below is not added to the list; that is left to the caller.
    for (uint32_t i = 0; i < list.length(); ++i) {
        if (xmlSameUri(list.get(i), nameNamespace))
            return list.get(i);
    }
    String* uri = xmlHasEmptyUri(nameNamespace) ? core->emptyString() : nameNamespace->uri();
    return core->newNamespace(stringAtom(uri));
}

Namespace* generatePrefix(MvmCore* core, Namespace* ns, const RCList<Namespace>& list)
{
    auto used = [&](const String* prefix) {
        for (uint32_t i = 0; i < list.length(); ++i) {
            if (prefixEquals(list.get(i), prefix))
                return true;
        }
        return false;
    };
    Atom uri = stringAtom(xmlHasEmptyUri(ns) ? core->emptyString() : ns->uri());
    // The empty prefix is tried first and makes the namespace the element's default, written
    // xmlns="..." without a colon.
    if (!used(core->emptyString()))
        return core->newNamespace(stringAtom(core->emptyString()), uri, Namespace::kPublic);
    char letters[4] = "aaa";
    // Counts in base 26 with three letters as digits: n = 0 gives "aaa", n = 26 gives "aba" and n
    // = 27 gives "abb".
    for (int32_t n = 0; n < 26 * 26 * 26; ++n) {
        letters[0] = static_cast<char>('a' + n / (26 * 26));
        letters[1] = static_cast<char>('a' + n / 26 % 26);
        letters[2] = static_cast<char>('a' + n % 26);
        String* prefix = core->internStringLatin1(letters, 3);
        if (!used(prefix))
            return core->newNamespace(stringAtom(prefix), uri, Namespace::kPublic);
    }
    // Every three-letter prefix is taken: the name is written with the empty prefix.
    return core->newNamespace(stringAtom(core->emptyString()), uri, Namespace::kPublic);
}

} // namespace mvmplus
