#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class MvmCore;
class String;
class Toplevel;

// What the atom operations (equality, escaping, namespaces) ask of the E4X classes: XML, XMLList
// and QName objects are those whose traits carry the builtin type numbers 25, 24 and 14. These
// entry points are where the E4X classes answer; until they exist no object holds an E4X node, so
// the answers are those for objects without XML content.

// XMLList equality of a list with another value: the true or false atom.
Atom xmlListEquals(BaseObject* list, Atom other);
// The E4X node of an XML object, or null.
void* xmlNodeOfObject(BaseObject* xml);
// The node kind value of an E4X node (equality tests it against the mask 0xE).
uint32_t xmlNodeKind(const void* node);
bool xmlHasSimpleContent(BaseObject* xml);
// Deep equality of two E4X nodes.
bool xmlNodesDeepEqual(const void* a, const void* b);
// The XML text of an XML or XMLList object, as a new string.
String* xmlToXMLString(MvmCore* core, BaseObject* xml);
String* xmlListToXMLString(MvmCore* core, BaseObject* list);
// The URI of a QName object as a string atom (the null string atom when it has none) and its
// interned local name.
Atom qnameUriAtom(BaseObject* qname);
String* qnameLocalName(MvmCore* core, BaseObject* qname);

// What the XML node model asks of the XML and XMLList classes (answered by those classes; until
// they exist, lists are empty and no notification is sent).
// The number of items of an XMLList object, and the node of item i.
uint32_t xmlListLength(BaseObject* list);
void* xmlListNodeAt(BaseObject* list, uint32_t i);
// Sends a notification (type: one of the core's notification strings) from the node up through
// its ancestors to every notification function found, with the target node, value and detail.
void xmlSendNotification(Toplevel* toplevel, void* from, String* type, void* target, Atom value, Atom detail);

} // namespace mvmplus
