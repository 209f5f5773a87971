#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/Multiname.h"

namespace mvmplus {

class MethodFrame;
class MvmCore;

// Late-bound access with a name or namespace known only at run time. The template is the pool's
// multiname; the operation completes a copy (completeRuntimeName), a run-time namespace with the
// given namespace. An object key on an object that keeps its properties by atom (a Dictionary) is
// used as it is, by that object's own get, set and delete. Receivers are served by their VTable
// (TypeError 1009/1010 for null and undefined).

// The template with its run-time name taken from the key: a QName gives its whole name (namespace and
// local name, an attribute name when the template is one); any other key its ToString, interned.
Multiname completeRuntimeName(MvmCore* core, const Multiname& name, Atom key);

Atom aotGetPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver);
void aotSetPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver, Atom value);
void aotInitPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver, Atom value);
// The delete operator: an XMLList key is TypeError 1119, a receiver that is not an object
// ReferenceError 1120; a property bound in the receiver's type answers false; otherwise the
// object deletes its own dynamic property.
bool aotDeletePropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver);
// The namespace atom must be a Namespace (TypeError 1080); the name is qualified by it.
Atom aotGetPropertyRuntimeNamespace(MethodFrame* frame, const Multiname* name, Atom ns, Atom receiver);

} // namespace mvmplus
