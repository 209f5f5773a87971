#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace tbgc {
class GC;
}

namespace mvmplus {

class Multiname;
class MvmCore;
class Namespace;
class Toplevel;
class XmlNode;

// The property names of E4X access and how they match the names of XML nodes. A name's local name
// null is the wildcard; no namespace means any namespace.

// ToXMLName of an atom: null or undefined raise TypeError 1010; a QName gives its name; any other
// value its string (a namespace its URI), interned: a leading "@" makes an attribute name of the
// rest, "*" is the wildcard in any namespace, any other name is in the public namespace.
void toXmlName(Toplevel* toplevel, Atom value, Namespace* publicNamespace, Multiname& out);
// A bytecode name prepared for E4X access: a qualified name is kept; an unqualified one also matches
// the default XML namespace; "*" is the wildcard and a leading "@" makes an attribute name.
void resolveXmlMultiname(MvmCore* core, const Multiname& name, Multiname& out);
// A name that is not an attribute and whose text is an array index.
bool xmlIndexName(const Multiname& name, uint32_t& index);
// Whether the name matches the node's: same attribute mark, wildcard or equal local name, and no
// namespace or one with the node's namespace URI and kind. Nodes other than elements and
// attributes match only the wildcard in any namespace.
bool xmlNameMatches(const Multiname& name, const XmlNode* node, Namespace* publicNamespace);

// Marks the name and namespaces of a name held by a collected object.
void markXmlName(tbgc::GC* gc, const Multiname& name);

} // namespace mvmplus
