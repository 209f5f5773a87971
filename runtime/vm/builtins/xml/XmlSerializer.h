#pragma once

#include "runtime/foundation/containers/GCList.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class MvmCore;
class Namespace;
class String;
class XmlNode;
struct XmlSettings;

// The recursive writer of XML text (ToXMLString with its ancestor namespaces and indent level).
// Output is UTF-16 appended to `out`.
void serializeXmlNode(MvmCore* core, const XmlSettings& settings, std::u16string& out, const XmlNode* node,
    RCList<Namespace>& ancestors, int64_t indent, bool includeChildren);

// toXMLString and toString of one node.
String* xmlNodeToXMLString(MvmCore* core, const XmlSettings& settings, const XmlNode* node);
String* xmlNodeToString(MvmCore* core, const XmlSettings& settings, const XmlNode* node);
// toXMLString and toString of a list of nodes (the items of an XMLList, in order).
String* xmlNodesToXMLString(MvmCore* core, const XmlSettings& settings, const XmlNode* const* nodes, uint32_t count);
String* xmlNodesToString(MvmCore* core, const XmlSettings& settings, const XmlNode* const* nodes, uint32_t count);
// The start tag (or the value) of a node for the debugger's one-line display.
String* xmlNodeStartTag(MvmCore* core, const XmlSettings& settings, const XmlNode* node);

// The first namespace of the list with the URI of the name's namespace (null: the public one), or
// a new namespace made from that URI.
Namespace* findNamespaceByUri(MvmCore* core, Namespace* nameNamespace, const RCList<Namespace>& list);
// A namespace with ns's URI and a prefix no list entry uses: "" when free, else "aaa" ... "zzz".
Namespace* generatePrefix(MvmCore* core, Namespace* ns, const RCList<Namespace>& list);

} // namespace mvmplus
