/*
 * Builds class objects and runs construction, coercion and type tests through them. A class object
 * keeps its real instance creator to itself and leaves a lazy procedure in the instance VTable;
 * the first construction goes through that procedure, which fills in a missing prototype, puts the
 * real creator back and calls it. Construction then runs the instance initialiser on the new
 * object. Clearing the prototype installs the lazy procedure again, so the VTable's procedure and
 * the prototype have to be changed together.
 */
#include "runtime/vm/core/ClassClosure.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <new>
#include <string>

namespace mvmplus {

ClassClosure* ClassClosure::newClassClosure(VTable* classVTable)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(classVTable);
    void* memory = allocate(gc, classVTable->traits()->totalSize());
    // Must be read before the constructor runs: that overwrites the instance VTable's procedure
    // with the lazy one, which nativeCreationProcedure answers with the plain creator, and an
    // inherited native creator would be lost.
    CreateInstanceProc creator = nativeCreationProcedure(classVTable);
    if (classVTable->ivtable())
        creator = chooseInstanceCreator(classVTable->ivtable(), creator);
    auto* cls = ::new (memory) ClassClosure(classVTable, creator);
    // If the Object class is not ready yet, this leaves the prototype null and the first instance
    // fills it in.
    cls->createObjectPrototype();
    return cls;
}

ClassClosure::ClassClosure(VTable* classVTable)
    : ClassClosure(classVTable,
        classVTable->ivtable()
            ? chooseInstanceCreator(classVTable->ivtable(), classVTable->ivtable()->createInstanceProc())
            : nullptr)
{
}

ClassClosure::ClassClosure(VTable* classVTable, CreateInstanceProc creator)
    : BaseObject(classVTable, nullptr)
{
    VTable* instances = classVTable->ivtable();
    if (!instances)
        return;
    // A null creator becomes the refusing one, so the lazy procedure has something to call in
    // every case.
    m_savedCreateInstance = creator ? creator : cannotInstantiateInstance;
    instances->setCreateInstanceProc(createInstanceWithLazyPrototype);
}

ClassClosure::~ClassClosure() { m_prototype = nullptr; }

bool ClassClosure::gcTrace(tbgc::GC* gc, size_t cursor)
{
    BaseObject::gcTrace(gc, cursor);
    gc->markObject(m_prototype.get());
    return false;
}

// ---- the prototype ----

BaseObject* ClassClosure::createInstanceWithLazyPrototype(ClassClosure* cls)
{
    // A prototype set in the meantime is kept; a null one is shared with Object's class rather
    // than created. It stays null if there is no Object class.
    if (!cls->m_prototype) {
        ClassClosure* objectClass = raisingToplevel(cls->toplevel()).objectClass();
        cls->m_prototype = objectClass ? objectClass->prototype() : nullptr;
    }
    CreateInstanceProc creator = cls->m_savedCreateInstance;
    // Restored before the creator runs, so an instance made during that call, and those after it,
    // skip this step.
    cls->ivtable()->setCreateInstanceProc(creator);
    return creator(cls);
}

void ClassClosure::setPrototype(BaseObject* prototype)
{
    m_prototype = prototype;
    // A non-null prototype leaves the VTable's procedure alone: if the lazy one is still
    // installed, it runs once, finds the prototype and only restores the creator.
    if (!prototype && ivtable())
        ivtable()->setCreateInstanceProc(createInstanceWithLazyPrototype);
}

Atom ClassClosure::prototypeAtom() const { return m_prototype ? m_prototype->toAtom() : undefinedAtom; }

void ClassClosure::setPrototypeAtom(Atom value)
{
    // This test comes first because a null object atom must clear the prototype and not reach
    // atomObject below.
    if (atomIsNullOrUndefined(value)) {
        setPrototype(nullptr);
        return;
    }
    if (!atomIsObject(value))
        errorToplevel().throwTypeError(kErrorPrototypeNotVanillaObject);
    setPrototype(atomObject(value));
}

void ClassClosure::createObjectPrototype()
{
    ClassClosure* objectClass = raisingToplevel(toplevel()).objectClass();
    // While the toplevel is still being set up there may be no Object class to make the prototype
    // from; the class then keeps the prototype it has.
    if (!objectClass || !objectClass->ivtable())
        return;
    setPrototype(BaseObject::create(objectClass->ivtable(), objectClass->prototype()));
}

void ClassClosure::linkPrototype()
{
    BaseObject* prototype = m_prototype;
    if (!prototype)
        return;
    Atom name = stringAtom(core()->builtinString(kStrConstructor));
    prototype->setAtomProperty(name, toAtom());
    prototype->setAtomPropertyIsEnumerable(name, false);
}

// ---- instances ----

BaseObject* ClassClosure::createPlainInstance(ClassClosure* cls)
{
    return BaseObject::create(cls->ivtable(), cls->prototype());
}

BaseObject* ClassClosure::cannotInstantiateInstance(ClassClosure* cls) { cls->throwCannotInstantiate(); }

BaseObject* ClassClosure::cannotCreateInstance(ClassClosure* cls)
{
    cls->errorToplevel().throwTypeError(kErrorCorruptAbcData);
}

void ClassClosure::throwCannotInstantiate() const
{
    // Named as the class object prints: the class traits' name, the class name followed by "$".
    errorToplevel().throwArgumentError(kErrorClassCannotBeInstantiated, traits()->printName());
}

Atom ClassClosure::constructWith(CreateInstanceProc creator, int32_t argc, Atom* argv)
{
    BaseObject* instance = creator(this);
    Atom atom = instance->toAtom();
    // argv[0] is the receiver slot and argc does not count it, so argv needs argc + 1 entries. The
    // caller's value in that slot is overwritten.
    argv[0] = atom;
    // The initialiser's result is dropped: the answer is always the created instance.
    if (MethodEnv* init = ivtable()->init())
        init->coerceEnter(argc, argv);
    return atom;
}

Atom ClassClosure::construct(int32_t argc, Atom* argv)
{
    VTable* instances = ivtable();
    if (!instances)
        throwCannotInstantiate();
    // The procedure is read from the VTable and not from m_savedCreateInstance, so that a first
    // construction passes through the lazy step.
    return constructWith(instances->createInstanceProc(), argc, argv);
}

Atom ClassClosure::newInstance()
{
    // No arguments, but constructWith still writes the receiver into entry 0.
    Atom argv[1] = { nullObjectAtom };
    Atom result = construct(0, argv);
    // construct is virtual, so an override may answer something other than an object.
    if (!atomIsObject(result))
        throwCannotInstantiate();
    return result;
}

bool ClassClosure::isInstance(Atom value) const { return isType(value, ivtable() ? ivtable()->traits() : nullptr); }

Atom ClassClosure::asInstance(Atom value) const { return isInstance(value) ? value : nullObjectAtom; }

namespace {

// The type test by the atom's tag alone: no value has to be looked at.
bool tagSatisfies(Atom value, const Traits* type)
{
    BuiltinType builtin = type->builtinType();
    // Object accepts any value except null and undefined; those two go on to the full coercion.
    if (builtin == BuiltinType::Object)
        return !atomIsNullOrUndefined(value);
    switch (atomKind(value)) {
    case kAtomObject:
        return !atomIsNull(value) && atomObject(value)->traits() && atomObject(value)->traits()->isSubtypeOf(type);
    case kAtomString:
        return !atomIsNull(value) && builtin == BuiltinType::String;
    case kAtomNamespace:
        return !atomIsNull(value) && builtin == BuiltinType::Namespace;
    case kAtomBoolean:
        return builtin == BuiltinType::Boolean;
    case kAtomInteger:
        // An integer atom passes for int and Number. For uint the tag does not settle it, so the
        // value goes through the toplevel's coerce.
        return builtin == BuiltinType::Int || builtin == BuiltinType::Number;
    case kAtomDouble:
        return builtin == BuiltinType::Number;
    default:
        return false;
    }
}

} // namespace

Atom ClassClosure::coerceToInstanceType(Atom value)
{
    Traits* instance = ivtable() ? ivtable()->traits() : nullptr;
    // Values that already fit come back unchanged, as does any value when the class has no
    // instance type.
    if (!instance || tagSatisfies(value, instance))
        return value;
    return errorToplevel().coerce(value, instance);
}

Atom ClassClosure::call(int32_t argc, Atom* argv)
{
    if (argc != 1)
        errorToplevel().throwArgumentError(kErrorClassCoercionArgumentCount, std::to_string(argc));
    // The single argument is at index 1, behind the receiver.
    return coerceToInstanceType(argv[1]);
}

// ---- memory and text ----

uint64_t ClassClosure::bytesUsed() const { return BaseObject::bytesUsed() + vtable()->bytesUsed(); }

String* ClassClosure::toString()
{
    MvmCore* own = core();
    // The name comes from the instance traits, whereas format prints that of the class traits.
    Traits* instance = ivtable() ? ivtable()->traits() : nullptr;
    String* name = instance && instance->name() ? instance->name() : own->builtinString(kStrNull);
    String* text = concatStrings(own->newStringLatin1("[class "), name);
    return concatStrings(text, own->newStringLatin1("]"));
}

void ClassClosure::format(std::string& out) const
{
    Traits* type = traits();
    if (type && type->name()) {
        out += type->printName();
        return;
    }
    out += "CC{}@";
    appendAddress(out, this);
}

} // namespace mvmplus
