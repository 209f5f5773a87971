#include "runtime/vm/builtins/ObjectClass.h"

#include "generated/builtin/BuiltinLibrary/Object.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus {

ObjectClass::ObjectClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setObjectClass(this);
    // Every other prototype delegates to this one, which delegates to nothing.
    setPrototype(BaseObject::create(ivtable(), nullptr));
}

Atom ObjectClass::construct(int32_t argc, Atom* argv)
{
    if (argc > 0 && !atomIsNullOrUndefined(argv[1]))
        return argv[1];
    return BaseObject::create(ivtable(), prototype())->toAtom();
}

namespace builtin::native {

namespace {

// The property name the natives receive, interned; the null string names "null".
String* propertyName(MvmCore* core, String* name)
{
    return name ? core->internString(name) : core->builtinString(kStrNull);
}

} // namespace

// Fixed members in the public namespace of the running code's version, then (for objects) own
// dynamic properties; prototypes are not searched.
bool Object_static__hasOwnProperty(ObjectClass* self, Atom o, String* V)
{
    if (atomIsNullOrUndefined(o))
        return false;
    MvmCore* core = self->core();
    Toplevel* toplevel = self->toplevel();
    String* name = propertyName(core, V);
    Multiname publicName(core->findPublicNamespace(), name);
    if (toplevel->getBinding(toplevel->traitsOfAtom(o), &publicName) != kBindNone)
        return true;
    return atomIsObject(o) && atomObject(o)->hasAtomProperty(stringAtom(name));
}

// A namespace value enumerates its "uri" and "prefix"; an object answers for its own properties;
// other primitives have no enumerable properties.
bool Object_static__propertyIsEnumerable(ObjectClass* self, Atom o, String* V)
{
    MvmCore* core = self->core();
    String* name = propertyName(core, V);
    if (atomIsNamespace(o))
        return name == core->internConstantString("uri") || name == core->internConstantString("prefix");
    if (atomIsObject(o))
        return atomObject(o)->getAtomPropertyIsEnumerable(stringAtom(name));
    return false;
}

// Only objects have properties whose enumerability can change: ReferenceError 1056 on primitives.
void Object_static__setPropertyIsEnumerable(ObjectClass* self, Atom o, String* V, bool enumerable)
{
    MvmCore* core = self->core();
    String* name = propertyName(core, V);
    if (atomIsObject(o)) {
        atomObject(o)->setAtomPropertyIsEnumerable(stringAtom(name), enumerable);
        return;
    }
    Toplevel* toplevel = self->toplevel();
    Traits* traits = atomIsNullOrUndefined(o) ? nullptr : toplevel->traitsOfAtom(o);
    Multiname publicName(core->publicNamespaces()->at(kNewestApiVersionIndex), name);
    raisingToplevel(toplevel).throwReferenceError(kErrorCannotCreateProperty, publicName, traits);
}

// Whether `o` is on V's prototype chain (V itself excluded).
bool Object_static__isPrototypeOf(ObjectClass* self, Atom o, Atom V)
{
    if (atomIsNullOrUndefined(V))
        return false;
    for (BaseObject* p = self->toplevel()->prototypeOfAtom(V); p; p = p->delegate()) {
        if (objectAtom(p) == o)
            return true;
    }
    return false;
}

// An object's own text ("[object Name]", "[class Name]", "[object Function-id]" ...); for a
// primitive "[object " and the name of its class.
String* Object_static__toString(ObjectClass* self, Atom o)
{
    if (atomIsObject(o))
        return atomObject(o)->toString();
    MvmCore* core = self->core();
    // Integers and doubles alike are Numbers.
    Traits* traits = atomIsNumber(o) ? core->builtinTraits().numberTraits : self->toplevel()->traitsOfAtom(o);
    String* text = concatStrings(core->newStringLatin1("[object "), traits->name());
    return concatStrings(text, core->newStringLatin1("]"));
}

} // namespace builtin::native

} // namespace mvmplus
