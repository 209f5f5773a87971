#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {

class MethodFrame;
class Multiname;

// Late-bound access with a name or namespace known only at run time. The template is the pool's
// multiname; the operation completes a copy: a run-time name becomes the key's ToString (interned),
// a run-time namespace the given namespace. Receivers are served by their VTable (TypeError 1009/1010
// for null and undefined).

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
