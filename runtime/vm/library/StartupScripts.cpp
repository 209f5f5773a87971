// The initialisers of the builtin library's scripts: each creates its script's classes in order
// and stores them into the script's global object, whose constant bindings only it may write.

#include "generated/builtin/BuiltinLibrary/IDataInput.h"
#include "generated/builtin/BuiltinLibrary/IDataInput2.h"
#include "generated/builtin/BuiltinLibrary/IDataOutput.h"
#include "generated/builtin/BuiltinLibrary/IDataOutput2.h"
#include "generated/builtin/BuiltinLibrary/IDynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/IDynamicPropertyWriter.h"
#include "generated/builtin/BuiltinLibrary/IExternalizable.h"
#include "generated/builtin/BuiltinLibrary/Ids/ArgumentError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Boolean.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Class.h"
#include "generated/builtin/BuiltinLibrary/Ids/CompressionAlgorithm.h"
#include "generated/builtin/BuiltinLibrary/Ids/Condition.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/DefinitionError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/DynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/EvalError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataInput2.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataOutput2.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDynamicPropertyWriter.h"
#include "generated/builtin/BuiltinLibrary/Ids/IExternalizable.h"
#include "generated/builtin/BuiltinLibrary/Ids/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "generated/builtin/BuiltinLibrary/Ids/Math.h"
#include "generated/builtin/BuiltinLibrary/Ids/MemoryError.h"
#include "generated/builtin/BuiltinLibrary/Ids/MethodClosure.h"
#include "generated/builtin/BuiltinLibrary/Ids/Mutex.h"
#include "generated/builtin/BuiltinLibrary/Ids/Namespace.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/Proxy.h"
#include "generated/builtin/BuiltinLibrary/Ids/QName.h"
#include "generated/builtin/BuiltinLibrary/Ids/RangeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/ReferenceError.h"
#include "generated/builtin/BuiltinLibrary/Ids/RegExp.h"
#include "generated/builtin/BuiltinLibrary/Ids/SecurityError.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/builtin/BuiltinLibrary/Ids/SyntaxError.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/URIError.h"
#include "generated/builtin/BuiltinLibrary/Ids/UninitializedError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "generated/builtin/BuiltinLibrary/Ids/VerifyError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Walker.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/builtin/BuiltinLibrary/Ids/int_.h"
#include "generated/builtin/BuiltinLibrary/Ids/uint.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <initializer_list>
#include <limits>
#include <vector>

namespace mvmplus::builtin {

namespace {

// The qualified name under which a class of the library is defined.
Multiname definitionName(Traits* instanceTraits) { return Multiname(instanceTraits->ns(), instanceTraits->name()); }

// The name a class is defined under. The builtin typed vectors' traits carry the names scripts see
// ("Vector.<int>" ...) from the parse on, class traits included; their definitions keep the
// declared names. The class numbers are the builtin library's: a library loaded on top of it keeps
// its own names.
Multiname definitionName(PoolObject* pool, Traits* instanceTraits, uint32_t classNumber)
{
    // Both overloads keep the namespace of the traits, and only the name part can differ.
    // defineClass uses this one to decide where a class is stored, so a class that scripts must
    // find under its declared name has to be mapped here.
    MvmCore* core = pool->core();
    if (pool != core->builtinPool())
        return definitionName(instanceTraits);
    // Each row pairs a class number with a declared name. Making Vector_int, for instance, matches
    // the second row and gives "Vector$int" in the namespace of its traits, although the traits
    // themselves read "Vector.<int>".
    const struct {
        uint32_t number;
        const char* name;
    } vectors[] = {
        { ClassNumber::Vector_object, "Vector$object" },
        { ClassNumber::Vector_int, "Vector$int" },
        { ClassNumber::Vector_uint, "Vector$uint" },
        { ClassNumber::Vector_double, "Vector$double" },
    };
    for (const auto& vector : vectors) {
        if (vector.number == classNumber)
            return Multiname(instanceTraits->ns(), core->internConstantString(vector.name));
    }
    // The traits of the remaining builtin classes already carry the declared name, so no row is
    // needed for them.
    return definitionName(instanceTraits);
}

// Writes the declared values of the script's constants and variables straight into the global
// object's slots, before anything of the script can read them.
void storeDeclaredValues(BaseObject* global) { global->traits()->storeDeclaredValues(global); }

// Initialises one declared member of the object. The caller gives only the bare name and
// declaredName finds the namespace, so a misspelt name ends in fatalStop and creates no new
// property. The write is the initialise-property operation because the members set this way
// include constants, which an ordinary store may not change.
void initMember(MethodFrame* frame, BaseObject* object, const char* text, Atom value)
{
    Multiname name = declaredName(frame->env()->core(), object->traits(), text);
    aotInitProperty(frame, &name, object->toAtom(), value);
}

// Reads back a member by its bare name, resolved in the same way as in initMember. The object's
// own traits must declare the name, so dynamic properties cannot be read through here.
Atom getMember(MethodFrame* frame, BaseObject* object, const char* text)
{
    Multiname name = declaredName(frame->env()->core(), object->traits(), text);
    return aotGetProperty(frame, &name, object->toAtom());
}

} // namespace

// The class object defined under a class's name, read through the script that defines it (which
// runs first when it has not yet); null when the definition holds no object.
ClassClosure* readClass(MethodFrame* frame, Traits* instanceTraits)
{
    // The same name serves twice: first to find the global object of the script that defines the
    // class, then to read the class out of that object.
    Multiname name = definitionName(instanceTraits);
    // The lookup can run another script's initialiser, so classes of other scripts may come into
    // being during this call. Callers should not assume that the state of the library is the same
    // before and after it.
    BaseObject* global = findDefinition(frame->env(), &name);
    Atom value = aotGetProperty(frame, &name, global->toAtom());
    // A definition that has not been filled yet holds no object and gives null here, which callers
    // must test. An object is cast without a further check, so the traits passed in must be those
    // of a class and not of some other kind of definition.
    return atomIsObject(value) ? static_cast<ClassClosure*>(atomObject(value)) : nullptr;
}

// Creates class `classNumber` and initialises its definition in `global`. Its captured scope is the
// global object, then the class objects of its bases from Object down, each read afresh from its
// definition; when one of them is missing, class creation gets no base and refuses with TypeError
// 1009 before anything of the class is made.
ClassClosure* defineClass(MethodFrame* frame, BaseObject* global, uint32_t classNumber)
{
    // The class number is an index into the pool of the method the frame runs, so the frame must
    // belong to a method of the library that owns the class. The same number in another library's
    // pool means another class.
    PoolObject* pool = frame->env()->method()->pool();
    // The traits found by number describe the class object. The chain of base classes hangs on the
    // instance traits, so these are the ones walked below.
    Traits* instanceTraits = pool->getClassTraits(classNumber)->instanceTraits();
    std::vector<Traits*> bases;
    // An interface skips the walk, so its scope holds just the global object and its base stays
    // null. For an interface that is the normal case and not a sign of a missing class.
    if (!instanceTraits->isInterface()) {
        // The walk starts at the nearest base and ends at the root, and inserting at the front
        // turns the order round. For a class whose base is B, with Object as the base of B, it
        // meets B and then Object and leaves { Object, B }.
        for (Traits* base = instanceTraits->base(); base; base = base->base())
            bases.insert(bases.begin(), base);
    }
    // The two vectors run in parallel: each entry of scopeTypes gives the traits of the object at
    // the same index in values. Whatever is added to one must be added to the other, in the same
    // order.
    std::vector<Traits*> scopeTypes { global->traits() };
    std::vector<Atom> values { global->toAtom() };
    ClassClosure* base = nullptr;
    // The bases are read from the root down, so after a full pass base holds the last one read,
    // which is the direct base of the new class.
    for (Traits* baseTraits : bases) {
        base = readClass(frame, baseTraits);
        // Leaving the loop here keeps base null even when bases nearer the root were found. Going
        // on to the next one would overwrite the null and hide the gap from aotNewClass.
        if (!base)
            break;
        scopeTypes.push_back(base->traits());
        values.push_back(base->toAtom());
    }
    // The scope count is one for the global object plus one for each base read. With the bases {
    // Object, B } it is 3, and the class captures the global object, Object and B in that order.
    ClassClosure* cls = aotNewClass(
        frame->env(), classNumber, scopeTypes.data(), base, 0, static_cast<int32_t>(scopeTypes.size()), values.data());
    // The name is the declared one, so a typed vector is stored under "Vector$int" and not under
    // the name its traits show.
    Multiname name = definitionName(pool, instanceTraits, classNumber);
    // The definition is filled only once the class exists. Within one script a base must therefore
    // be made before the classes derived from it, or readClass finds no object for it.
    aotInitProperty(frame, &name, global->toAtom(), cls->toAtom());
    return cls;
}

// The shape of most initialisers: the script's classes in order, nothing else.
void defineClasses(Atom self, MethodEnv* env, std::initializer_list<uint32_t> classNumbers)
{
    // One frame serves the whole list. The order of the numbers matters, since each class is
    // stored in the global object before the next is made and later classes may have it as a base.
    MethodFrame frame(env->core(), env);
    // self is the global object of the running script and is unpacked without a check, so it must
    // be an object atom.
    BaseObject* global = atomObject(self);
    for (uint32_t number : classNumbers)
        defineClass(&frame, global, number);
}

// Lets the compiled bodies name a private or versioned member by its text alone. The namespace
// comes from the binding table of the traits, so the result is a fully qualified name that can be
// looked up like any other.
Multiname declaredName(MvmCore* core, Traits* traits, const char* text)
{
    String* name = core->internConstantString(text);
    // getFirst fills both out parameters, but only the namespace goes into the result. The binding
    // is received and dropped, because the later property operation resolves the name again.
    Binding binding = 0;
    Namespace* ns = nullptr;
    // The first entry with this name wins whatever its namespace, so two members that differ only
    // in namespace cannot be told apart here. A miss means that a compiled body and its declared
    // type disagree, which no script can handle, so it does not become a script error.
    if (!traits->getTraitsBindings()->map()->getFirst(name, binding, ns))
        fatalStop("a builtin library body names a member its type does not declare");
    return Multiname(ns, name);
}

Atom callPublicMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    // The frame has to be in place before findPublicNamespace is asked, because the public
    // namespace it gives depends on the method that is running.
    MethodFrame frame(env->core(), env);
    Toplevel* top = env->toplevel();
    MvmCore* core = env->core();
    Multiname method(core->findPublicNamespace(), core->internConstantString(name));
    // The receiver takes slot 0 and the arguments follow it. The count passed to callProperty
    // leaves the receiver out: a call with two arguments has three entries in argv and passes 2.
    std::vector<Atom> argv { receiver };
    argv.insert(argv.end(), arguments);
    return top->callProperty(
        receiver, &method, static_cast<int32_t>(argv.size() - 1), argv.data(), top->toVTable(receiver));
}

Atom getOwnMember(MethodEnv* env, BaseObject* self, const char* name)
{
    // The name is resolved in the class that declares the running method and not in the traits of
    // self. When self is an instance of a subclass with a member of the same name, the method
    // still reaches the member of its own class.
    Multiname member = declaredName(env->core(), env->method()->declaringTraits(), name);
    return env->toplevel()->lookupGetProperty(self->toAtom(), &member, self->vtable());
}

// The writing counterpart of getOwnMember, with the same rule for the name: it must be declared by
// the class of the running method, otherwise declaredName stops before anything is stored.
void setOwnMember(MethodEnv* env, BaseObject* self, const char* name, Atom value)
{
    Multiname member = declaredName(env->core(), env->method()->declaringTraits(), name);
    env->toplevel()->lookupSetProperty(self->toAtom(), &member, value, self->vtable());
}

void setPrototypeString(MethodFrame* frame, BaseObject* cls, const char* name, const char* value)
{
    MvmCore* core = frame->env()->core();
    // Both names below use the public namespace of the running method's own pool, so the frame
    // must belong to the library whose class is being changed.
    Namespace* publicNamespace = frame->env()->method()->pool()->publicNamespace();
    Multiname prototypeName(publicNamespace, core->internConstantString("prototype"));
    // The prototype is read through the property and is not checked here. A null or undefined one
    // goes on to the store, which raises the error.
    Atom prototype = aotGetProperty(frame, &prototypeName, cls->toAtom());
    Multiname property(publicNamespace, core->internConstantString(name));
    aotSetProperty(frame, &property, prototype, stringAtom(core->internConstantString(value)));
}

namespace compiled {

// Script 0 defines two native functions; script 1 defines nothing.
void script0_init(Atom, MethodEnv*) { }

void script1_init(Atom, MethodEnv*) { }

void script2_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::Math }); }

// The error classes, then the names of the prototypes of the four errors of lumen.errors, which
// would otherwise inherit Error's.
void script3_init(Atom self, MethodEnv* env)
{
    // One frame covers both the making of the classes and the prototype stores, since
    // setPrototypeString takes its pool and namespace from it.
    MethodFrame frame(env->core(), env);
    BaseObject* global = atomObject(self);
    // Error comes first because the other classes can only be made once their bases are defined.
    for (uint32_t number : { ClassNumber::Error, ClassNumber::DefinitionError, ClassNumber::EvalError,
             ClassNumber::RangeError, ClassNumber::ReferenceError, ClassNumber::SecurityError, ClassNumber::SyntaxError,
             ClassNumber::TypeError, ClassNumber::URIError, ClassNumber::VerifyError, ClassNumber::UninitializedError,
             ClassNumber::ArgumentError })
        defineClass(&frame, global, number);
    // These four are kept in variables, unlike the twelve above, because their prototypes are
    // still to be changed below.
    ClassClosure* ioError = defineClass(&frame, global, ClassNumber::IOError);
    ClassClosure* eofError = defineClass(&frame, global, ClassNumber::EOFError);
    ClassClosure* memoryError = defineClass(&frame, global, ClassNumber::MemoryError);
    ClassClosure* illegalOperationError = defineClass(&frame, global, ClassNumber::IllegalOperationError);
    // Each store goes to the prototype of a single class, so the name on Error's own prototype
    // stays as it is and the other errors are not touched.
    setPrototypeString(&frame, ioError, "name", "IOError");
    setPrototypeString(&frame, memoryError, "name", "MemoryError");
    setPrototypeString(&frame, eofError, "name", "EOFError");
    setPrototypeString(&frame, illegalOperationError, "name", "IllegalOperationError");
}

void script4_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::Date }); }

void script5_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::RegExp }); }

void script6_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::JSON, ClassNumber::Walker }); }

// The entry script builds its description constants from XML. Its readClass call reaches this
// script through the definition and runs it at that moment if it has not run before.
void script7_init(Atom self, MethodEnv* env)
{
    defineClasses(self, env, { ClassNumber::XML, ClassNumber::XMLList, ClassNumber::QName });
}

// For a script that defines an interface, defineClass reads no bases, so the class object captures
// just this script's global object.
void script8_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::IDataInput }); }

void script9_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::IDataOutput }); }

// The proxy namespace is in place before Proxy is made.
void script10_init(Atom self, MethodEnv* env)
{
    // This store must stay ahead of defineClasses, because making a class can run code that reads
    // the script's own definitions.
    storeDeclaredValues(atomObject(self));
    defineClasses(self, env, { ClassNumber::Proxy });
}

void script11_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::Dictionary }); }

void script12_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::IDynamicPropertyOutput }); }

void script13_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::IDynamicPropertyWriter }); }

void script14_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::IExternalizable }); }

void script15_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::ObjectEncoding }); }

void script16_init(Atom self, MethodEnv* env)
{
    defineClasses(self, env, { ClassNumber::Mutex, ClassNumber::Condition });
}

void script17_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::ObjectInput }); }

void script18_init(Atom self, MethodEnv* env)
{
    // Each definition is filled before the next class is made, so the two interfaces can already
    // be read when ByteArray is created.
    defineClasses(self, env,
        { ClassNumber::CompressionAlgorithm, ClassNumber::IDataInput2, ClassNumber::IDataOutput2,
            ClassNumber::ByteArray });
}

void script19_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::ObjectOutput }); }

void script20_init(Atom self, MethodEnv* env) { defineClasses(self, env, { ClassNumber::DynamicPropertyOutput }); }

// The entry script: the builtin namespace and the constants, the classes of the core types (Object,
// Class and Function first: making Function sets up the prototypes the others delegate to),
// Object.prototype's functions, then the constants of the type description.
void script21_init(Atom self, MethodEnv* env)
{
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    BaseObject* global = atomObject(self);
    // The declared values go in before the first class is made, as the classes below can read them
    // while they are being created.
    storeDeclaredValues(global);
    // Object has no base, so it can be made from the global object alone. The classes with bases
    // read Object first, since it is the root of their scope, and without it their creation raises
    // TypeError 1009.
    for (uint32_t number : { ClassNumber::Object, ClassNumber::Class, ClassNumber::Function, ClassNumber::MethodClosure,
             ClassNumber::Namespace, ClassNumber::Boolean, ClassNumber::Number, ClassNumber::int_, ClassNumber::uint,
             ClassNumber::String, ClassNumber::Array, ClassNumber::Vector, ClassNumber::Vector_object,
             ClassNumber::Vector_int, ClassNumber::Vector_uint, ClassNumber::Vector_double })
        defineClass(&frame, global, number);

    // The class is read back from the global object by name, and anything but an object ends in
    // the null or undefined error before its traits are used.
    Atom objectClass = getMember(&frame, global, "Object");
    if (!atomIsObject(objectClass))
        aotThrowNullOrUndefined(env, objectClass);
    // _init is looked up in the traits of the class object, so it is a static member called with
    // the class as receiver. The count of 1 includes that receiver, unlike the count
    // callPublicMethod passes to callProperty.
    Multiname init = declaredName(core, atomObject(objectClass)->traits(), "_init");
    Atom initArgs[1] = { objectClass };
    aotCallProperty(&frame, &init, 1, initArgs);

    initMember(&frame, global, "NaN", aotDoubleToAtom(core, std::numeric_limits<double>::quiet_NaN()));
    initMember(&frame, global, "Infinity", aotDoubleToAtom(core, std::numeric_limits<double>::infinity()));
    initMember(&frame, global, "undefined", undefinedAtom);

    // Each row gives a constant of the global object and the markup its XML value is built from. A
    // name added here must also be declared by the script, or initMember ends in fatalStop.
    const struct {
        const char* constant;
        const char* xml;
    } xmlConstants[] = {
        { "extendsXml", "<extendsClass/>" },
        { "implementsXml", "<implementsInterface/>" },
        { "constructorXml", "<constructor/>" },
        { "constantXml", "<constant/>" },
        { "variableXml", "<variable/>" },
        { "accessorXml", "<accessor/>" },
        { "methodXml", "<method/>" },
        { "parameterXml", "<parameter/>" },
        { "metadataXml", "<metadata/>" },
        { "argXml", "<arg/>" },
        { "typeXml", "<type/>" },
        { "factoryXml", "<factory/>" },
    };
    PoolObject* pool = env->method()->pool();
    for (const auto& c : xmlConstants) {
        // The class is looked up afresh for each constant. The first pass may run the script that
        // defines XML, and the later ones find the definition already filled.
        ClassClosure* xml = readClass(&frame, pool->getClassTraits(ClassNumber::XML)->instanceTraits());
        // Slot 0 holds the class and slot 1 the markup, so the count of 2 below stands for a
        // single constructor argument, as in new XML("<arg/>"). If the class was not found, the
        // null atom goes in and the outcome is left to aotConstruct.
        Atom args[2] = { xml ? xml->toAtom() : nullObjectAtom, stringAtom(core->internConstantString(c.xml)) };
        initMember(&frame, global, c.constant, aotConstruct(&frame, args[0], 2, args));
    }

    // The position in this list decides the value of each flag, so reordering it or inserting a
    // name in the middle changes the values that scripts see.
    const char* const flags[] = { "HIDE_NSURI_METHODS", "INCLUDE_BASES", "INCLUDE_INTERFACES", "INCLUDE_VARIABLES",
        "INCLUDE_ACCESSORS", "INCLUDE_METHODS", "INCLUDE_METADATA", "INCLUDE_CONSTRUCTOR", "INCLUDE_TRAITS",
        "USE_ITRAITS", "HIDE_OBJECT" };
    // The first flag gets 1 and each later one twice the value before it: HIDE_NSURI_METHODS is 1,
    // INCLUDE_BASES 2, INCLUDE_TRAITS 256, USE_ITRAITS 512 and HIDE_OBJECT 1024.
    int32_t bit = 1;
    for (const char* flag : flags) {
        initMember(&frame, global, flag, integerAtom(bit));
        bit <<= 1;
    }
    // Every flag but USE_ITRAITS.
    uint32_t lumen10Flags = 0;
    // The values are read back from the global object, so this must follow the loop that sets
    // them. Their order here does not matter, because they are combined with OR. The eleven flags
    // together make 2047, and without the 512 of USE_ITRAITS the result is 1535.
    for (const char* flag :
        { "INCLUDE_BASES", "INCLUDE_INTERFACES", "INCLUDE_VARIABLES", "INCLUDE_ACCESSORS", "INCLUDE_METHODS",
            "INCLUDE_METADATA", "INCLUDE_CONSTRUCTOR", "INCLUDE_TRAITS", "HIDE_NSURI_METHODS", "HIDE_OBJECT" })
        lumen10Flags |= aotAtomToUint32(&frame, getMember(&frame, global, flag));
    initMember(&frame, global, "LUMEN10_FLAGS", aotUintToAtom(core, lumen10Flags));
}

// Interfaces have nothing to initialise.
void IDataInput_classInit(ClassClosure*, MethodEnv*) { }
void IDataOutput_classInit(ClassClosure*, MethodEnv*) { }
void IDynamicPropertyOutput_classInit(ClassClosure*, MethodEnv*) { }
void IDynamicPropertyWriter_classInit(ClassClosure*, MethodEnv*) { }
void IExternalizable_classInit(ClassClosure*, MethodEnv*) { }
void IDataInput2_classInit(ClassClosure*, MethodEnv*) { }
void IDataOutput2_classInit(ClassClosure*, MethodEnv*) { }

} // namespace compiled

} // namespace mvmplus::builtin
