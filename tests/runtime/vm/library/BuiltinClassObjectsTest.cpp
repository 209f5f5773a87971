// The class objects of the builtin library made by their generated factories from the loaded
// block: the classes without instances, Boolean and Class, the error classes, and the names of the
// typed vectors. Natives are reached through the native method table.

#include "generated/builtin/BuiltinLibrary/Ids/ArgumentError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Class.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Ids/MemoryError.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/Ids/RangeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/ReferenceError.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/VerifyError.h"
#include "generated/builtin/BuiltinLibraryCounts.h"
#include "generated/builtin/BuiltinLibraryTables.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/CompressionAlgorithmClass.h"
#include "runtime/vm/builtins/ErrorClass.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/builtins/JSONClass.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/builtins/ObjectStreams.h"
#include "runtime/vm/builtins/WalkerClass.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <vector>

namespace mvmplus::builtin {
namespace {

class BuiltinClassObjectsTest : public test::ObjectTest {
protected:
    BuiltinClassObjectsTest()
        : library(core, nullptr, &aotInfo, kMethodCount, kClassCount)
    {
        use(parseLibrary(library, nativeMethods, nativeClasses));
    }

    // The class object made by the factory that the loader gave the class traits.
    ClassClosure* made(const char* name)
    {
        VTable* cvtable = classVTable(name);
        ClassFactory factory = cvtable->createClassClosureProc();
        EXPECT_NE(factory, nullptr) << name;
        ClassClosure* cls = factory(cvtable);
        keep(cls);
        return cls;
    }

    // The new operator on the class object with the arguments.
    Atom construct(ClassClosure* cls, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), nullObjectAtom);
        return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }

    // A native called through its adapter with the receiver and argument words.
    uint64_t callNative(uint32_t methodId, std::vector<uint64_t> words)
    {
        const NativeMethodEntry* entry = library.nativeMethod(methodId);
        EXPECT_NE(entry, nullptr);
        return entry->thunk(nullptr, static_cast<int32_t>(words.size() - 1), words.data());
    }

    // A new instance by the class's generic creation path (the instance initialiser not run).
    BaseObject* createInstance(ClassClosure* cls) { return keep(cls->ivtable()->createInstanceProc()(cls)); }
    // Stores a counted reference into a native slot of a collected object.
    void storeCounted(const void* container, void* slot, const void* value)
    {
        tbgc::gcStoreCountedRef(f.gc, container, slot, reinterpret_cast<uintptr_t>(value));
    }

    LibraryBinding library;
};

// JSON and ObjectEncoding have no instances, and the object streams are made only by the AMF
// writer and reader (internal classes, named without their package): the new operator refuses
// them all by name.
TEST_F(BuiltinClassObjectsTest, ClassesWithoutInstancesRefuseTheNewOperator)
{
    const struct {
        const char* name;
        const char* qualified;
        size_t nativeSize;
    } cases[] = {
        { "JSON", "JSON", sizeof(JSONClass) },
        { "ObjectEncoding", "lumen.net::ObjectEncoding", sizeof(ObjectEncodingClass) },
        { "ObjectOutput", "ObjectOutput", sizeof(ObjectOutputClass) },
        { "ObjectInput", "ObjectInput", sizeof(ObjectInputClass) },
        { "DynamicPropertyOutput", "DynamicPropertyOutput", sizeof(DynamicPropertyOutputClass) },
    };
    for (const auto& c : cases) {
        ClassClosure* cls = made(c.name);
        EXPECT_EQ(cls->traits()->nativeSize(), c.nativeSize) << c.name;
        ASSERT_NE(cls->prototype(), nullptr) << c.name;
        EXPECT_EQ(cls->prototype()->delegate(), objectClass->prototype());
        VmError error = errorOf([&] { construct(cls, {}); });
        EXPECT_EQ(error.errorKind(), ErrorKind::ArgumentError) << c.name;
        EXPECT_EQ(error.id(), 2012);
        EXPECT_EQ(error.message(), "Error #2012: " + std::string(c.qualified) + "$ class cannot be instantiated.");
    }
}

TEST_F(BuiltinClassObjectsTest, BooleanConvertsItsFirstArgument)
{
    ClassClosure* boolean = made("Boolean");
    EXPECT_EQ(toplevel.booleanClass(), boolean);
    ASSERT_NE(boolean->prototype(), nullptr);
    const struct {
        std::vector<Atom> arguments;
        Atom result;
    } cases[] = {
        { {}, falseAtom },
        { { stringAtom(core->emptyString()) }, falseAtom },
        { { name("x") }, trueAtom },
        { { integerAtom(0), trueAtom }, falseAtom },
        { { undefinedAtom }, falseAtom },
    };
    for (const auto& c : cases)
        EXPECT_EQ(construct(boolean, c.arguments), c.result);
    Atom argv[2] = { nullObjectAtom, integerAtom(1) };
    EXPECT_EQ(boolean->call(1, argv), trueAtom) << "a call converts as construct does";

    // Boolean makes its values itself: the generic creation path refuses.
    VmError error = errorOf([&] { boolean->ClassClosure::construct(0, argv); });
    EXPECT_EQ(error.errorKind(), ErrorKind::TypeError);
    EXPECT_EQ(error.id(), 1107);
}

TEST_F(BuiltinClassObjectsTest, ClassIsNotAConstructor)
{
    ClassClosure* classClass = made("Class");
    EXPECT_EQ(toplevel.classClass(), classClass);
    VmError error = errorOf([&] { construct(classClass, {}); });
    EXPECT_EQ(error.errorKind(), ErrorKind::TypeError);
    EXPECT_EQ(error.id(), 1115);
    EXPECT_EQ(error.message(), "Error #1115: Class$ is not a constructor.");

    // Class's prototype getter answers the prototype of the class object it is called on.
    ClassClosure* json = made("JSON");
    EXPECT_EQ(callNative(MethodId::Class_prototype_get, { json->toAtom() & ~uint64_t(kAtomTagMask) }),
        json->prototype()->toAtom());
}

TEST_F(BuiltinClassObjectsTest, DynamicPropertyWriterIsKeptByTheClassObject)
{
    auto* encoding = dynamic_cast<ObjectEncodingClass*>(made("ObjectEncoding"));
    ASSERT_NE(encoding, nullptr);
    BaseObject* writer = BaseObject::create(objectClass->ivtable(), objectClass->prototype());
    uint64_t self = reinterpret_cast<uintptr_t>(encoding);
    callNative(
        MethodId::ObjectEncoding_static_dynamicPropertyWriter_set, { self, reinterpret_cast<uintptr_t>(writer) });
    f.gc->collect();
    EXPECT_EQ(callNative(MethodId::ObjectEncoding_static_dynamicPropertyWriter_get, { self }),
        reinterpret_cast<uintptr_t>(writer));
    EXPECT_EQ(writer->traits(), objectClass->ivtable()->traits()) << "the writer survived a collection";
}

TEST_F(BuiltinClassObjectsTest, TypedVectorsAreNamedAsScriptsWriteThem)
{
    const BuiltinTraits& builtins = core->builtinTraits();
    const struct {
        Traits* traits;
        const char* name;
    } cases[] = {
        { builtins.vectorIntTraits, "Vector.<int>" },
        { builtins.vectorUintTraits, "Vector.<uint>" },
        { builtins.vectorDoubleTraits, "Vector.<Number>" },
        { builtins.vectorObjectTraits, "Vector.<*>" },
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.traits, nullptr) << c.name;
        EXPECT_EQ(c.traits->printName(), c.name);
        EXPECT_EQ(c.traits->name(), core->internConstantString(c.name)) << "interned";
    }
}

// A class whose native side is not written gets the generic factory: a bare class object with
// its own plain prototype.
// Every class of the library has its native class side now: each record of the native class table
// names a factory, and no class object is left to the generic factory.
TEST_F(BuiltinClassObjectsTest, NoClassIsLeftToTheGenericFactory)
{
    EXPECT_EQ(kPendingNativeClassCount, 0u);
    for (const NativeClassEntry* entry = nativeClasses; entry->classIndex >= 0; ++entry) {
        EXPECT_NE(entry->factory, nullptr) << "class " << entry->classIndex;
        EXPECT_NE(entry->factory, &ClassClosure::newClassClosure) << "class " << entry->classIndex;
    }
    VTable* cvtable = classVTable("ObjectOutput");
    EXPECT_NE(cvtable->createClassClosureProc(), ClassClosure::newClassClosure);
    EXPECT_EQ(cvtable->traits()->nativeSize(), sizeof(ObjectOutputClass));
}

// Array's class object is native and makes arrays.
TEST_F(BuiltinClassObjectsTest, ArrayMakesArrayObjects)
{
    auto* arrays = dynamic_cast<ArrayClass*>(made("Array"));
    ASSERT_NE(arrays, nullptr);
    auto* array = dynamic_cast<ArrayObject*>(createInstance(arrays));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->delegate(), arrays->prototype());
    array->setUintProperty(0, integerAtom(5));
    EXPECT_EQ(array->getLength(), 1u);
}

// Walker and CompressionAlgorithm: class objects and instances of their own types that keep the
// strings and the reviver in their native slots alive.
TEST_F(BuiltinClassObjectsTest, NativeSlotsOfClassObjectsAndInstancesAreTraced)
{
    auto* compression = dynamic_cast<CompressionAlgorithmClass*>(made("CompressionAlgorithm"));
    ASSERT_NE(compression, nullptr);
    EXPECT_EQ(compression->m_slots.ZLIB, nullptr);
    auto* walkers = dynamic_cast<WalkerClass*>(made("Walker"));
    ASSERT_NE(walkers, nullptr);
    auto* walker = dynamic_cast<WalkerObject*>(createInstance(walkers));
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->delegate(), walkers->prototype());
    EXPECT_EQ(walker->m_slots.reviver, nullptr);
    EXPECT_NE(dynamic_cast<CompressionAlgorithmObject*>(createInstance(compression)), nullptr);

    tbgc::GCWeakRef* strings[3];
    tbgc::GCWeakRef* reviverRef;
    {
        String* names[3]
            = { core->newStringLatin1("zlib"), core->newStringLatin1("deflate"), core->newStringLatin1("lzma") };
        storeCounted(compression, &compression->m_slots.ZLIB, names[0]);
        storeCounted(compression, &compression->m_slots.DEFLATE, names[1]);
        storeCounted(compression, &compression->m_slots.LZMA, names[2]);
        for (int i = 0; i < 3; ++i)
            strings[i] = watch(names[i]);
        BaseObject* reviver = BaseObject::create(objectClass->ivtable(), nullptr);
        storeCounted(walker, &walker->m_slots.reviver, reviver);
        reviverRef = watch(reviver);
    }
    f.gc->collect(false, true);
    for (tbgc::GCWeakRef* ref : strings)
        EXPECT_NE(ref->get(), nullptr);
    EXPECT_EQ(compression->m_slots.LZMA, strings[2]->get());
    EXPECT_NE(reviverRef->get(), nullptr);
}

// The toplevel raises errors by the class numbers of ErrorKind: they must be the library's.
static_assert(static_cast<uint32_t>(ErrorKind::Error) == ClassNumber::Error);
static_assert(static_cast<uint32_t>(ErrorKind::RangeError) == ClassNumber::RangeError);
static_assert(static_cast<uint32_t>(ErrorKind::ReferenceError) == ClassNumber::ReferenceError);
static_assert(static_cast<uint32_t>(ErrorKind::TypeError) == ClassNumber::TypeError);
static_assert(static_cast<uint32_t>(ErrorKind::VerifyError) == ClassNumber::VerifyError);
static_assert(static_cast<uint32_t>(ErrorKind::ArgumentError) == ClassNumber::ArgumentError);
static_assert(static_cast<uint32_t>(ErrorKind::IOError) == ClassNumber::IOError);
static_assert(static_cast<uint32_t>(ErrorKind::MemoryError) == ClassNumber::MemoryError);
static_assert(static_cast<uint32_t>(ErrorKind::IllegalOperationError) == ClassNumber::IllegalOperationError);
static_assert(static_cast<uint32_t>(ErrorKind::EOFError) == ClassNumber::EOFError);

// Whether a class object and its instance have the native types C and O.
template <class C, class O> bool nativeTypes(ClassClosure* cls, BaseObject* instance)
{
    return dynamic_cast<C*>(cls) && dynamic_cast<O*>(instance);
}

// Error and its subclasses: class objects and instances of their own native types, so that the
// instances trace and release the slots they hold natively. Error's prototype is itself an error
// delegating to Object's prototype; the others' are plain objects. The classes of lumen.errors are
// plain class objects (calling them converts, as any class does).
TEST_F(BuiltinClassObjectsTest, ErrorClassesMakeInstancesOfTheirOwnTypes)
{
    auto* error = dynamic_cast<ErrorClass*>(made("Error"));
    ASSERT_NE(error, nullptr);
    auto* errorPrototype = dynamic_cast<ErrorObject*>(error->prototype());
    ASSERT_NE(errorPrototype, nullptr);
    EXPECT_EQ(errorPrototype->delegate(), objectClass->prototype());
    EXPECT_NE(dynamic_cast<ErrorObject*>(createInstance(error)), nullptr);

    const struct {
        const char* name;
        bool (*hasNativeTypes)(ClassClosure*, BaseObject*);
        bool constructsWhenCalled;
    } cases[] = {
        { "TypeError", nativeTypes<TypeErrorClass, TypeErrorObject>, true },
        { "ArgumentError", nativeTypes<ArgumentErrorClass, ArgumentErrorObject>, true },
        { "UninitializedError", nativeTypes<UninitializedErrorClass, UninitializedErrorObject>, true },
        { "IOError", nativeTypes<IOErrorClass, IOErrorObject>, false },
        { "EOFError", nativeTypes<EOFErrorClass, EOFErrorObject>, false },
        { "MemoryError", nativeTypes<MemoryErrorClass, MemoryErrorObject>, false },
        { "IllegalOperationError", nativeTypes<IllegalOperationErrorClass, IllegalOperationErrorObject>, false },
    };
    for (const auto& c : cases) {
        ClassClosure* cls = made(c.name);
        ASSERT_NE(cls->prototype(), nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<ErrorObject*>(cls->prototype()), nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<NativeErrorClass*>(cls) != nullptr, c.constructsWhenCalled) << c.name;
        BaseObject* instance = createInstance(cls);
        EXPECT_TRUE(c.hasNativeTypes(cls, instance)) << c.name;
        EXPECT_EQ(instance->vtable(), cls->ivtable()) << c.name;
        EXPECT_EQ(instance->delegate(), cls->prototype()) << c.name;
    }
}

// An error keeps a string message and name alive through its native slots; an int message is no
// reference.
TEST_F(BuiltinClassObjectsTest, ErrorSlotsAreTraced)
{
    auto* error = dynamic_cast<ErrorObject*>(createInstance(made("RangeError")));
    ASSERT_NE(error, nullptr);
    tbgc::GCWeakRef* message;
    tbgc::GCWeakRef* errorName;
    {
        String* text = core->newStringLatin1("out of range");
        String* name = core->newStringLatin1("RangeError");
        atomStoreBarrier(f.gc, error, &error->m_slots.message, stringAtom(text));
        atomStoreBarrier(f.gc, error, &error->m_slots.name, stringAtom(name));
        message = watch(text);
        errorName = watch(name);
    }
    f.gc->collect(false, true);
    ASSERT_NE(message->get(), nullptr);
    EXPECT_NE(errorName->get(), nullptr);
    EXPECT_EQ(error->m_slots.message, stringAtom(static_cast<String*>(message->get())));

    atomStoreBarrier(f.gc, error, &error->m_slots.message, integerAtom(3));
    f.gc->collect(false, true);
    EXPECT_EQ(message->get(), nullptr) << "the replaced message is released";
    EXPECT_EQ(error->m_slots.message, integerAtom(3));
}

// getErrorMessage gives "Error #" and the id without a debugger; getStackTrace is null while
// traces are disabled.
TEST_F(BuiltinClassObjectsTest, ErrorNativesWithoutADebugger)
{
    ClassClosure* error = made("Error");
    uint64_t self = reinterpret_cast<uintptr_t>(error);
    auto* text = reinterpret_cast<String*>(callNative(MethodId::Error_static_getErrorMessage, { self, 1009 }));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(core->internString(text), core->internConstantString("Error #1009"));
    BaseObject* instance = createInstance(error);
    EXPECT_EQ(callNative(MethodId::Error_getStackTrace, { reinterpret_cast<uintptr_t>(instance) }), 0u);
}

TEST_F(BuiltinClassObjectsTest, ClassSidesAreFoundByName)
{
    const BuiltinTraits& builtins = core->builtinTraits();
    const struct {
        const char* name;
        Traits* instance;
        Traits* found;
    } cases[] = {
        { "Object$", builtins.objectTraits, builtins.objectClassTraits },
        { "Class$", builtins.classTraits, builtins.classClassTraits },
        { "Math$", builtins.mathTraits, builtins.mathClassTraits },
        { "int$", builtins.intTraits, builtins.intClassTraits },
        { "uint$", builtins.uintTraits, builtins.uintClassTraits },
        { "Number$", builtins.numberTraits, builtins.numberClassTraits },
        { "String$", builtins.stringTraits, builtins.stringClassTraits },
        { "Boolean$", builtins.booleanTraits, builtins.booleanClassTraits },
        { "Vector$", builtins.vectorTraits, builtins.vectorClassTraits },
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.found, nullptr) << c.name;
        EXPECT_EQ(c.found->instanceTraits(), c.instance) << c.name;
        EXPECT_EQ(BuiltinTraits::findClassTraitsByName(c.name, pool), c.found);
    }
    // The typed vectors' class sides are named after their renamed instance types.
    EXPECT_EQ(BuiltinTraits::findClassTraitsByName("Vector.<int>$", pool)->instanceTraits(), builtins.vectorIntTraits);
    EXPECT_EQ(BuiltinTraits::findClassTraitsByName("Vector$int$", pool), nullptr);
    EXPECT_EQ(BuiltinTraits::findClassTraitsByName("Object", pool), nullptr) << "instance names are not class sides";
    EXPECT_EQ(BuiltinTraits::findClassTraitsByName("Nothing$", pool), nullptr);
}

} // namespace
} // namespace mvmplus::builtin
