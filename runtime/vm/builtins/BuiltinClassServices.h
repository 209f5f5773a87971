#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class BuiltinServices;
class String;
class Toplevel;

// The builtin classes' answers to what the core asks of them; a host gives them to its core
// (MvmCore::builtinServices).
BuiltinServices& builtinClassServices();

// What the XML node model (xml/) asks of the XML and XMLList classes above it.
// The E4X node of an XML object.
void* xmlNodeOfObject(BaseObject* xml);
// The number of items of an XMLList object, and the node of item i.
uint32_t xmlListLength(BaseObject* list);
void* xmlListNodeAt(BaseObject* list, uint32_t i);
// Sends a notification (type: one of the core's notification strings) from the node up through
// its ancestors to every notification function found, with the target node, value and detail.
void xmlSendNotification(Toplevel* toplevel, void* from, String* type, void* target, Atom value, Atom detail);

} // namespace mvmplus
