/*
 * Null-tolerant comparisons and accessors for namespace prefixes, URIs and text, in which a
 * missing namespace behaves like one with an empty URI.
 */
#include "runtime/vm/builtins/xml/XmlText.h"

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

bool isXmlBlank(const String* text)
{
    if (!text)
        return true;
    for (int32_t i = 0; i < text->length(); ++i) {
        if (!isXmlWhitespace(text->charCodeAtUnchecked(i)))
            return false;
    }
    return true;
}

bool xmlSameText(const String* a, const String* b) { return a == b || (a && b && a->equals(b)); }

// Null means undefined, which differs from the empty prefix "": xmlSamePrefix treats two undefined
// prefixes as equal, but not undefined and "".
String* xmlPrefixOf(const Namespace* ns)
{
    Atom prefix = ns ? ns->prefix() : undefinedAtom;
    return atomIsString(prefix) ? atomString(prefix) : nullptr;
}

bool xmlSamePrefix(const Namespace* a, const Namespace* b) { return xmlSameText(xmlPrefixOf(a), xmlPrefixOf(b)); }

bool xmlHasEmptyUri(const Namespace* ns) { return !ns || !ns->uri() || ns->uri()->isEmpty(); }

bool xmlSameUri(const Namespace* a, const Namespace* b)
{
    // Null namespaces, null URIs and empty URIs count as one value; past this test both URIs are
    // non-null.
    if (xmlHasEmptyUri(a) || xmlHasEmptyUri(b))
        return xmlHasEmptyUri(a) && xmlHasEmptyUri(b);
    return xmlSameText(a->uri(), b->uri());
}

std::string xmlMessageText(const String* text)
{
    std::string out;
    if (text)
        appendStringText(out, text);
    return out;
}

} // namespace mvmplus
