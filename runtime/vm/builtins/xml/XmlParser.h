#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MvmCore;
class Namespace;
class String;
class Toplevel;
class XmlElementNode;
class XmlNode;
struct XmlSettings;

// The deepest nesting of elements a text may have: deeper input is refused as malformed (TypeError
// 1090), so that no parsed tree takes the stack or memory of the operations that walk it (a
// serialisation indents each level: its length grows with the square of the depth). Course files
// nest some tens of levels.
constexpr int32_t kXmlMaxDepth = 1000;

// Builds the node tree of an XML text: the work of the parsing constructor of XML. With a default
// namespace the result is a synthetic root element named "parent" (declaring the default
// namespace's URI with the empty prefix) that holds the parsed nodes; without one, the first node
// read is the result (null for input without nodes). Parse errors are TypeErrors raised through
// the toplevel; no partial tree is returned.
XmlNode* parseXmlTree(MvmCore* core, Toplevel* toplevel, String* source, Namespace* defaultNamespace,
    Namespace* publicNamespace, const XmlSettings& settings);

// What ToXML makes of a synthetic root: no child gives a new empty text node, one child that child,
// several the only element among blank text, CDATA, comments and instructions (TypeError 1088
// otherwise). The result is detached from the root.
XmlNode* xmlNodeFromParsedRoot(MvmCore* core, Toplevel* toplevel, XmlElementNode* root);

// What ToXMLList makes of a synthetic root: every child in order, detached, with the default
// namespace added to its in-scope namespaces.
void xmlNodesFromParsedRoot(
    MvmCore* core, XmlElementNode* root, Namespace* defaultNamespace, Namespace* publicNamespace, GCList<XmlNode>& out);

// The text of an XMLList literal: a string that begins with "<>" and ends with "</>" loses both.
String* stripXmlListMarkers(MvmCore* core, String* text);

} // namespace mvmplus
