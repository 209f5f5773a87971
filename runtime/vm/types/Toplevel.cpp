/*
 * Raises script errors, converts atoms to types and carries out property access whose name is
 * looked up at run time. The throw methods all end in raise, which does not return, so a switch
 * case that ends in one needs no break. getProperty, setProperty and callProperty share one path:
 * getBinding finds the name in the VTable's traits, the binding's kind picks the action and its
 * index picks a slot or a MethodEnv. A name without a binding is left to the object itself, while
 * a primitive receiver ends in an error.
 */
#include "runtime/vm/types/Toplevel.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/platform/VmPlatform.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/MethodInfo.h"
#include "runtime/vm/types/Multiname.h"
#include "runtime/vm/types/Traits.h"
#include "runtime/vm/types/VTable.h"

#include <cstdlib>

namespace mvmplus {

Toplevel::Toplevel(MvmCore* core)
    : m_core(core)
    , m_classesRoot(core->gc(), m_classes, sizeof(m_classes))
{
}

Toplevel::~Toplevel()
{
    // The slots hold counted references, which are given up while the root still covers the array.
    for (ClassClosure*& cls : m_classes)
        tbgc::gcReleaseSlot(&cls);
    m_classesRoot.unregister();
}

void Toplevel::setClass(ClassIndex index, ClassClosure* cls)
{
    // The null owner says that no GC object contains this slot; m_classesRoot is what makes the
    // array known to the collector.
    tbgc::gcStoreCountedRef(
        m_core->gc(), nullptr, &m_classes[index], reinterpret_cast<uintptr_t>(static_cast<tbgc::RCObject*>(cls)));
}

Toplevel& raisingToplevel(Toplevel* toplevel)
{
    if (!toplevel)
        fatalStop("a script error was raised where no toplevel exists");
    return *toplevel;
}

// ---- errors ----

void Toplevel::raise(ErrorClass errorClass, int32_t id, std::vector<std::string> arguments) const
{
    VmError error(m_core, errorClass, id, std::move(arguments));
    // When the core asks for it, a VerifyError prints its message and ends the process with status
    // 1, so no handler sees it. Other errors are thrown in either case.
    if (errorClass == ErrorClass::VerifyError && m_core && m_core->abortOnVerifyFailure()) {
        std::string line = "VERIFY FAILED: " + error.message() + "\n";
        platformPrint(line.c_str());
        std::exit(1);
    }
    throw error;
}

void Toplevel::throwError(int32_t id, std::string first) const { raise(ErrorClass::Error, id, { std::move(first) }); }

void Toplevel::throwVerifyError(int32_t id, std::string first, std::string second, std::string third) const
{
    raise(ErrorClass::VerifyError, id, { std::move(first), std::move(second), std::move(third) });
}

void Toplevel::throwReferenceError(int32_t id, const Multiname& name, const Traits* traits) const
{
    raise(ErrorClass::ReferenceError, id, { name.format(), traits ? traits->printName() : std::string() });
}

void Toplevel::throwTypeError(int32_t id, std::string first, std::string second) const
{
    raise(ErrorClass::TypeError, id, { std::move(first), std::move(second) });
}

void Toplevel::throwArgumentError(int32_t id, std::string first, std::string second) const
{
    raise(ErrorClass::ArgumentError, id, { std::move(first), std::move(second) });
}

// ---- types ----

namespace {

std::string atomText(Atom atom)
{
    std::string text;
    appendAtomText(text, atom);
    return text;
}

// The traits that serve a non-null atom: an object's own, the builtin type of a primitive.
const Traits* traitsServing(MvmCore* core, Atom atom)
{
    const BuiltinTraits& builtins = core->builtinTraits();
    switch (atomKind(atom)) {
    case kAtomObject:
        return atomObject(atom)->traits();
    case kAtomString:
        return builtins.stringTraits;
    case kAtomNamespace:
        return builtins.namespaceTraits;
    case kAtomBoolean:
        return builtins.booleanTraits;
    case kAtomInteger:
        return builtins.intTraits;
    // Null and undefined must be filtered out by the caller, as coerce does, or they would be
    // taken for numbers here.
    default:
        return builtins.numberTraits;
    }
}

} // namespace

Atom Toplevel::coerce(Atom atom, Traits* type) const
{
    // A null type stands for an untyped target, so the atom passes unchanged, undefined included.
    if (!type)
        return atom;
    switch (type->builtinType()) {
    case BuiltinType::Boolean:
        return atomToBooleanAtom(atom);
    case BuiltinType::Int:
        return intAtom(m_core, atomToInt32(atom));
    case BuiltinType::Uint:
        return uintAtom(m_core, atomToUint32(atom));
    case BuiltinType::Number:
        return numberAtom(m_core, atomToNumber(atom));
    case BuiltinType::String:
        return atomIsNullOrUndefined(atom) ? nullStringAtom : stringAtom(atomToString(m_core, atom));
    case BuiltinType::Object:
        return atomIsUndefined(atom) ? nullObjectAtom : atom;
    default:
        break;
    }
    // Null and undefined fit the remaining types without a subtype test. They become null, except
    // for Void, where both become undefined.
    if (atomIsNullOrUndefined(atom))
        return type->builtinType() == BuiltinType::Void ? undefinedAtom : nullObjectAtom;
    const Traits* own = traitsServing(m_core, atom);
    if (own && own->isSubtypeOf(type))
        return atom;
    throwTypeError(1034, atomText(atom), type->printName());
}

Binding Toplevel::getBinding(Traits* traits, const Multiname* name) const
{
    if (!traits || name->isAttribute() || name->isRuntimeNamespace() || name->isRuntimeName() || !name->name()
        || !name->namespaceCount())
        return kBindNone;
    TraitsBindings* bindings = traits->getTraitsBindings();
    if (!name->isNamespaceSet())
        return bindings->find(name->name(), name->getNamespace(0));
    // Walks from the type to its bases and stops at the first level that knows the name, so a
    // derived type's binding hides a base's. Ambiguity is judged level by level: two matches in
    // one type raise 1008, while a match further up is not looked at.
    for (const TraitsBindings* b = bindings; b; b = b->base()) {
        Binding found = b->map()->getByNamespaceSet(name->name(), name->namespaceSet());
        if (found == BindingTable::ambiguous())
            throwTypeError(1008, name->format());
        if (found)
            return found;
    }
    return kBindNone;
}

// ---- late-bound access ----

Atom Toplevel::getProperty(Atom receiver, const Multiname* name, VTable* vtable)
{
    Binding binding = getBinding(vtable->traits(), name);
    uint32_t index = bindingIndex(binding);
    switch (bindingKind(binding)) {
    case kBindNone:
        // Without a binding an object may still have the property by its own lookup. A primitive
        // has no such lookup, so the name is an error.
        if (atomIsObject(receiver))
            return atomObject(receiver)->getMultinameProperty(name);
        throwReferenceError(1069, *name, vtable->traits());
    case kBindMethod: {
        // Reading a method gives its method closure, which arrives with the closure class.
        std::string method;
        appendStringText(method, vtable->methodEnv(index)->method()->getMethodName());
        throwVerifyError(1001, method);
    }
    case kBindVar:
    case kBindConst:
        // Slot bindings require an object atom as receiver, since it is unpacked here without a
        // test.
        return atomObject(receiver)->getSlotAtom(index);
    case kBindGet:
    case kBindGetSet: {
        // The argument count leaves out the receiver, so a getter is entered with 0 although argv
        // has one element.
        Atom argv[1] = { receiver };
        return vtable->methodEnv(index)->coerceEnter(0, argv);
    }
    case kBindSet:
        throwReferenceError(1077, *name, vtable->traits());
    default:
        return undefinedAtom;
    }
}

void Toplevel::setProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    Binding binding = getBinding(vtable->traits(), name);
    uint32_t index = bindingIndex(binding);
    switch (bindingKind(binding)) {
    case kBindNone:
        if (atomIsObject(receiver)) {
            atomObject(receiver)->setMultinameProperty(name, value);
            return;
        }
        throwReferenceError(1056, *name, vtable->traits());
    case kBindMethod:
        throwReferenceError(1037, *name, vtable->traits());
    case kBindVar:
        atomObject(receiver)->coerceAndSetSlot(index, value);
        return;
    // Constants and properties with just a getter are both read-only here and share error 1074.
    case kBindConst:
    case kBindGet:
        throwReferenceError(1074, *name, vtable->traits());
    case kBindSet:
    case kBindGetSet: {
        Atom argv[2] = { receiver, value };
        // An accessor pair takes two neighbouring method indexes, getter first. With binding index
        // 6 the getter is method 6 and the setter method 7, and a property with just a setter uses
        // index + 1 as well.
        vtable->methodEnv(index + 1)->coerceEnter(1, argv);
        return;
    }
    default:
        return;
    }
}

Atom Toplevel::callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable)
{
    Binding binding = getBinding(vtable->traits(), name);
    uint32_t index = bindingIndex(binding);
    Atom function = undefinedAtom;
    switch (bindingKind(binding)) {
    case kBindMethod:
        // argv must have room for argc + 1 atoms, as element 0 is overwritten with the receiver.
        argv[0] = receiver;
        return vtable->methodEnv(index)->coerceEnter(argc, argv);
    case kBindVar:
    case kBindConst:
        function = atomObject(receiver)->getSlotAtom(index);
        break;
    case kBindGet:
    case kBindGetSet: {
        // The getter runs on its own array, so the caller's arguments are still intact for the
        // call of the function it returns.
        Atom getterArgs[1] = { receiver };
        function = vtable->methodEnv(index)->coerceEnter(0, getterArgs);
        break;
    }
    case kBindSet:
        throwReferenceError(1077, *name, vtable->traits());
    default:
        // An object without a binding for the name handles the call itself. For a primitive,
        // function stays undefined and the test below raises 1006.
        if (atomIsObject(receiver))
            return atomObject(receiver)->callProperty(name, argc, argv);
        break;
    }
    if (!atomIsObject(function))
        throwTypeError(1006, "value");
    // Here argv[0] is passed on as the caller filled it; unlike the method case, it is not set to
    // the receiver.
    return atomObject(function)->call(argc, argv);
}

} // namespace mvmplus
