/*
 * Reads, writes, calls and constructs for compiled bodies, by name or by index. Access by name
 * first asks for the receiver's VTable, the step at which null and undefined raise their error,
 * and passes it with the name to the toplevel. Access by index goes straight to the object index
 * helpers for an object; on a primitive a read becomes a lookup of the index's text as a public
 * name, and a write throws. In the call functions argv[0] is the receiver and argc counts it, so
 * argc - 1 is passed on.
 */
#include "runtime/vm/support/AotPropertyAccess.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ObjectIndexAccess.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus {

namespace {

// The public name of an index on a primitive: its decimal text, interned.
template <typename Index> String* indexName(MvmCore* core, Index index);
// Each index type needs its own text: the word 0xFFFFFFFF is "4294967295" as uint32_t but "-1" as
// int32_t.
template <> String* indexName(MvmCore* core, uint32_t index) { return core->internUint(index); }
template <> String* indexName(MvmCore* core, int32_t index) { return core->internInt(index); }
template <> String* indexName(MvmCore* core, double index) { return core->internDouble(index); }

template <typename Index> Atom getPrimitiveIndex(MethodFrame* frame, Atom receiver, Index index)
{
    Toplevel* toplevel = frame->env()->toplevel();
    // Index 7 becomes the public name "7". The name lives on the stack, which is enough for the
    // one lookup that uses it.
    Multiname name(frame->env()->core()->publicNamespace(), indexName(toplevel->core(), index));
    return toplevel->lookupGetProperty(receiver, &name, toplevel->toVTable(receiver));
}

template <typename Index> [[noreturn]] void throwPrimitiveIndexWrite(MethodFrame* frame, Atom receiver, Index index)
{
    Toplevel* toplevel = frame->env()->toplevel();
    // Called for its throw, so that null and undefined report a null or undefined access and not a
    // property that cannot be created.
    if (atomIsNullOrUndefined(receiver))
        toplevel->toVTable(receiver);
    toplevel->throwReferenceError(
        kErrorCannotCreateProperty, indexName(toplevel->core(), index), toplevel->traitsOfAtom(receiver));
}

} // namespace

Atom aotGetProperty(MethodFrame* frame, const Multiname* name, Atom receiver)
{
    Toplevel* toplevel = frame->env()->toplevel();
    // toVTable runs as an argument, before the lookup starts, so a null receiver never reaches the
    // lookup.
    return toplevel->lookupGetProperty(receiver, name, toplevel->toVTable(receiver));
}

void aotSetProperty(MethodFrame* frame, const Multiname* name, Atom receiver, Atom value)
{
    Toplevel* toplevel = frame->env()->toplevel();
    toplevel->lookupSetProperty(receiver, name, value, toplevel->toVTable(receiver));
}

void aotInitProperty(MethodFrame* frame, const Multiname* name, Atom receiver, Atom value)
{
    Toplevel* toplevel = frame->env()->toplevel();
    // Unlike aotSetProperty this also hands over the running method's environment, so the toplevel
    // knows which method is initialising.
    toplevel->initProperty(frame->env(), receiver, name, value, toplevel->toVTable(receiver));
}

Atom aotCallProperty(MethodFrame* frame, const Multiname* name, int32_t argc, Atom* argv)
{
    Toplevel* toplevel = frame->env()->toplevel();
    // A call with two arguments arrives with argc 3: the receiver and then the arguments. The same
    // argv goes on with a count of 2.
    Atom receiver = argv[0];
    VTable* vtable = toplevel->toVTable(receiver);
    return toplevel->callProperty(receiver, name, argc - 1, argv, vtable);
}

Atom aotCallPropLex(MethodFrame* frame, const Multiname* name, int32_t argc, Atom* argv)
{
    Toplevel* toplevel = frame->env()->toplevel();
    Atom base = argv[0];
    // The VTable and the binding are taken from the real object before argv[0] is overwritten.
    // From then on the object is reachable through base alone, and the callee sees null as its
    // receiver.
    VTable* vtable = toplevel->toVTable(base);
    Binding binding = toplevel->getCallBinding(vtable->traits(), name);
    argv[0] = nullObjectAtom;
    // An object's own call of a dynamic property passes the object as receiver: fetch the function
    // and call it with null instead.
    if (bindingKind(binding) == kBindNone && atomIsObject(base)) {
        Atom function = atomObject(base)->getMultinameProperty(name);
        // Tested before the atom is used as an object; a missing property ends here as well, with
        // the name in the message.
        if (!atomIsObject(function))
            toplevel->throwTypeError(kErrorNotAFunction, name->format());
        return atomObject(function)->call(argc - 1, argv);
    }
    return toplevel->callProperty(base, name, argc - 1, argv, vtable, binding);
}

Atom aotCallValue(MethodFrame* frame, Atom function, int32_t argc, Atom* argv)
{
    // The receiver stays in argv[0]; the function is a separate atom and is not part of argc.
    return frame->env()->toplevel()->callObjectAtom(function, argc - 1, argv);
}

Atom aotConstruct(MethodFrame* frame, Atom constructor, int32_t argc, Atom* argv)
{
    // Primitives, null and undefined share this one error, and what follows can rely on having an
    // object.
    if (!atomIsObject(constructor))
        frame->env()->toplevel()->throwTypeError(kErrorInstantiateNonConstructor);
    return atomObject(constructor)->construct(argc - 1, argv);
}

// The three index readers differ in the index type alone. An object goes to the helper of that
// type without a name being made, whereas a primitive pays for interning the index's text.
Atom aotGetPropertyUint(MethodFrame* frame, Atom receiver, uint32_t index)
{
    if (atomIsObject(receiver))
        return getObjectUintProperty(atomObject(receiver), index);
    return getPrimitiveIndex(frame, receiver, index);
}

Atom aotGetPropertyInt(MethodFrame* frame, Atom receiver, int32_t index)
{
    if (atomIsObject(receiver))
        return getObjectIntProperty(atomObject(receiver), index);
    return getPrimitiveIndex(frame, receiver, index);
}

// On a primitive the index 1.5 is looked up as the public name "1.5".
Atom aotGetPropertyDouble(MethodFrame* frame, Atom receiver, double index)
{
    if (atomIsObject(receiver))
        return getObjectDoubleProperty(atomObject(receiver), index);
    return getPrimitiveIndex(frame, receiver, index);
}

void aotSetPropertyUint(MethodFrame* frame, uint32_t index, Atom receiver, Atom value)
{
    // The throw does not return, so the receiver is an object from here on. The same test guards
    // the int and double writers.
    if (!atomIsObject(receiver))
        throwPrimitiveIndexWrite(frame, receiver, index);
    setObjectUintProperty(atomObject(receiver), index, value);
}

void aotSetPropertyInt(MethodFrame* frame, int32_t index, Atom receiver, Atom value)
{
    if (!atomIsObject(receiver))
        throwPrimitiveIndexWrite(frame, receiver, index);
    setObjectIntProperty(atomObject(receiver), index, value);
}

void aotSetPropertyDouble(MethodFrame* frame, double index, Atom receiver, Atom value)
{
    if (!atomIsObject(receiver))
        throwPrimitiveIndexWrite(frame, receiver, index);
    setObjectDoubleProperty(atomObject(receiver), index, value);
}

// The object variants make no test of the receiver, so the caller must already have established
// that it is an object. The index comes before the object here, the reverse of aotGetPropertyUint.
Atom aotGetObjectPropertyUint(MethodFrame*, uint32_t index, BaseObject* object)
{
    return getObjectUintProperty(object, index);
}

Atom aotGetObjectPropertyInt(MethodFrame*, int32_t index, BaseObject* object)
{
    return getObjectIntProperty(object, index);
}

Atom aotGetObjectPropertyDouble(MethodFrame*, double index, BaseObject* object)
{
    return getObjectDoubleProperty(object, index);
}

// The matching writes, with the same precondition. They have no primitive case, so
// throwPrimitiveIndexWrite is not involved.
void aotSetObjectPropertyUint(MethodFrame*, uint32_t index, BaseObject* object, Atom value)
{
    setObjectUintProperty(object, index, value);
}

void aotSetObjectPropertyInt(MethodFrame*, int32_t index, BaseObject* object, Atom value)
{
    setObjectIntProperty(object, index, value);
}

void aotSetObjectPropertyDouble(MethodFrame*, double index, BaseObject* object, Atom value)
{
    setObjectDoubleProperty(object, index, value);
}

} // namespace mvmplus
