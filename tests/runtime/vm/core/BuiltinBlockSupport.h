/*
 * Boots a core from a builtin library that is written in memory and whose methods are C++
 * functions. The fixture's constructor writes the block, fills the table of native classes and
 * gives both to the core. boot then creates the pool, attaches the bodies and initialises the
 * toplevel; the order is fixed, because bodies need parsed methods and the script runs during the
 * last step. The script makes the class objects in class number order and defines each on the
 * global object, where later classes find their bases. Bodies are plain functions without access
 * to the fixture, so they work from their MethodEnv and report through static counters.
 */
#pragma once

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/StackGuard.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"
#include "tests/runtime/vm/core/ExceptionTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus::test {

// A core that makes plain toplevels and keeps the one of its builtin library.
class BootstrapCore : public TestMvmCore {
public:
    using TestMvmCore::TestMvmCore;
    Toplevel* newToplevel(PoolEnv* poolEnv) override
    {
        // The core owns the toplevel and callers get a bare pointer. A second call would destroy
        // the first toplevel and leave earlier pointers dangling.
        builtinToplevel = std::make_unique<Toplevel>(poolEnv);
        return builtinToplevel.get();
    }
    std::unique_ptr<Toplevel> builtinToplevel;
};

// A bootstrap core with a player's stack limit: taken from the thread's stack when the first
// exception frame opens, and a stack overflow raises Error 1023 through the toplevel.
class StackGuardedCore : public BootstrapCore {
public:
    using BootstrapCore::BootstrapCore;
    void initStackLimit() override { guard.initFromThread(this); }
    // The core's interface passes the stack base as a pointer while the guard holds it as an
    // integer, hence the casts in both directions.
    void* stackBase() override { return reinterpret_cast<void*>(guard.base()); }
    void setStackBase(void* base) override { guard.setBase(this, reinterpret_cast<uintptr_t>(base)); }
    void stackOverflow(Toplevel* toplevel) override
    {
        // The throw is passed on as a callback, which leaves it to the guard when to run it. The
        // lambda copies the toplevel pointer, so it does not depend on this frame's parameter.
        guard.raiseOverflow(this, [toplevel] { toplevel->throwError(kErrorStackOverflow); });
    }
    StackGuard guard;
};

struct PlainCodeContexts final : CodeContextFactory {
    CodeContext* createCodeContext(DomainEnv* domainEnv, uint32_t flags) override
    {
        // The context is allocated from the collector that already owns the domain environment, so
        // the factory keeps no pointer and nothing has to delete it.
        return new (tbgc::GCObject::gcOf(domainEnv)) CodeContext(domainEnv, flags);
    }
};

// The links the bootstrap makes between Object, Class and their prototypes.
inline void expectBootstrapLinks(Toplevel* toplevel)
{
    ClassClosure* objectClass = toplevel->objectClass();
    ClassClosure* classClass = toplevel->classClass();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(objectClass, nullptr);
    ASSERT_NE(classClass, nullptr);
    // Class objects are instances of Class, so Object and Class alike delegate to Class's
    // prototype. From there the chain runs to Object's prototype and ends at null.
    EXPECT_EQ(objectClass->delegate(), classClass->prototype());
    EXPECT_EQ(classClass->prototype()->delegate(), objectClass->prototype());
    EXPECT_EQ(classClass->delegate(), classClass->prototype());
    EXPECT_EQ(objectClass->prototype()->delegate(), nullptr);
}

// The builtin classes a test library declares, by class number (their bases named).
struct BuiltinClassDecl {
    const char* name;
    // Null for the root class; the fixture passes an empty base name to the writer in its place.
    const char* base;
};
// The position of an entry is its class number, so the order must match the kClass constants and
// the literal numbers in the native table below. A base has to stand before its subclasses, since
// the script makes classes from the top down: IOError is 29, EOFError 32.
inline constexpr BuiltinClassDecl kTestBuiltinClasses[] = {
    { "Object", nullptr },
    { "Class", "Object" },
    { "Function", "Object" },
    { "Namespace", "Object" },
    { "Boolean", "Object" },
    { "Number", "Object" },
    { "int", "Object" },
    { "uint", "Object" },
    { "String", "Object" },
    { "Array", "Object" },
    { "Vector", "Object" },
    { "Vector$object", "Object" },
    { "Vector$int", "Object" },
    { "Vector$uint", "Object" },
    { "Vector$double", "Object" },
    { "MethodClosure", "Object" },
    { "Math", "Object" },
    { "Error", "Object" },
    { "DefinitionError", "Error" },
    { "EvalError", "Error" },
    { "RangeError", "Error" },
    { "ReferenceError", "Error" },
    { "SecurityError", "Error" },
    { "SyntaxError", "Error" },
    { "TypeError", "Error" },
    { "URIError", "Error" },
    { "VerifyError", "Error" },
    { "UninitializedError", "Error" },
    { "ArgumentError", "Error" },
    { "IOError", "Error" },
    { "MemoryError", "Error" },
    { "IllegalOperationError", "Error" },
    { "EOFError", "IOError" },
};
// There are 33 entries, numbers 0 to 32. Probe is added after them and gets 33.
inline constexpr uint32_t kTestBuiltinClassCount = std::size(kTestBuiltinClasses);

// A small builtin library made with the ABC writer: the builtin classes up to EOFError in their
// class numbers (Error with its message, errorID and name slots; Array and the errors with their
// native class objects and instances), then a class Probe with one
// member of every binding kind, and one script that defines them all. Its bodies are test
// invokers: the script initialiser makes the class objects the way compiled class creation does,
// the error initialisers fill message and errorID, the other initialisers do nothing.
class BuiltinBlockTest : public CoreTest {
protected:
    BuiltinBlockTest()
        : CoreTest(WithCore<BootstrapCore>())
    {
        BlockBuilder block;
        // Classes are numbered in the order they are added, so this loop must run before Probe is
        // declared.
        for (const BuiltinClassDecl& decl : kTestBuiltinClasses) {
            uint8_t flags = std::string_view(decl.name) == "MethodClosure"
                ? abc::InstanceFlag::Sealed | abc::InstanceFlag::Final
                : 0;
            std::vector<abc::Trait> traits;
            // Error alone declares these slots; its subclasses inherit them, which is why one
            // initialiser body can serve all error classes.
            if (std::string_view(decl.name) == "Error") {
                traits = { abc::Trait::slot(block.name("message"), {}), abc::Trait::slot(block.name("errorID"), {}),
                    abc::Trait::slot(block.name("name"), {}) };
            }
            block.addClass(decl.name, decl.base ? decl.base : "", flags, std::move(traits));
        }
        // The methods are declared first because Probe's traits refer to them by id. The ids are
        // kept as members so that installBodies can find the same methods after parsing.
        probeMethod = block.method();
        probeGetter = block.method();
        probeSetter = block.method();
        block.addClass("Probe", "Object", abc::InstanceFlag::Sealed,
            { abc::Trait::method(block.name("m"), probeMethod), abc::Trait::getter(block.name("g"), probeGetter),
                abc::Trait::setter(block.name("s"), probeSetter), abc::Trait::constant(block.name("c"), {}),
                abc::Trait::slot(block.name("v"), {}) });
        closureMethod = block.method();
        // (a, b = null, ...rest)
        restMethod
            = block.method({ { {}, {} }, {}, {}, abc::MethodFlag::NeedRest, { abc::DefaultValue::nullValue() } });
        // Taken after the last declaration, so that the two free methods are in the block as well.
        bytes = block.bytes();

        binding = std::make_unique<LibraryBinding>(core, nullptr, nullptr, 0, 64);
        // The numbers 18 to 32 are DefinitionError to EOFError by their place in
        // kTestBuiltinClasses; a class inserted before them shifts them all. Classes without a
        // row, such as Math or Probe, get a plain class object. The last row, with a null factory
        // and number -1, ends the list.
        static const NativeClassEntry natives[] = {
            { ClassClosure::newClassClosure, kClassFunction, sizeof(ClassClosure), 0, sizeof(FunctionObject), 0, {} },
            { newArrayClass, kClassArray, sizeof(ArrayClass), 0, sizeof(ArrayObject), 0, {} },
            { ClassClosure::newClassClosure, kClassMethodClosure, sizeof(ClassClosure), 0, sizeof(MethodClosure), 0,
                {} },
            { ErrorObject::newErrorClass, kClassError, sizeof(ClassClosure), 0, sizeof(ErrorObject), 0, {} },
            { ErrorObject::newErrorClass, 18, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 19, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 20, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 21, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 22, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 23, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 24, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 25, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 26, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 27, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 28, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 29, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 30, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 31, sizeof(ClassClosure), 0, 0, 0, {} },
            { ErrorObject::newErrorClass, 32, sizeof(ClassClosure), 0, 0, 0, {} },
            { nullptr, -1, 0, 0, 0, 0, {} },
        };
        binding->fillNativeClasses(natives);
        core->setBuiltinLibrary(bytes.data(), static_cast<uint32_t>(bytes.size()), binding.get());
        // Static members outlive a fixture object, so each test starts by resetting what an
        // earlier one left behind.
        s_initializerRuns = 0;
        s_lastSetterValue = undefinedAtom;
    }
    // The toplevel is dropped here, while the core is still there: the destructor body runs before
    // the members and the CoreTest base are destroyed.
    ~BuiltinBlockTest() override { bootstrapCore()->builtinToplevel.reset(); }

    // The cast holds because the constructor asks CoreTest for a BootstrapCore or a class derived
    // from it.
    BootstrapCore* bootstrapCore() { return static_cast<BootstrapCore*>(core); }

    // initBuiltinPool, the test bodies, then initToplevel.
    Toplevel* boot()
    {
        initBuiltinPool(core, false);
        installBodies();
        toplevel = core->initToplevel(&codeContexts);
        return toplevel;
    }
    void installBodies()
    {
        PoolObject* pool = core->builtinPool();
        for (uint32_t i = 0; i < pool->classCount(); ++i) {
            Traits* classTraits = pool->getClassTraits(i);
            classTraits->init()->setInvoker(countRun);
            // Error is 17, so this covers 17 to 32. Probe at 33 is kept out by the upper bound and
            // gets the counting body.
            bool isError = i >= kClassError && i < kTestBuiltinClassCount;
            classTraits->instanceTraits()->init()->setInvoker(isError ? initError : countRun);
        }
        // The entry script is the last one of the block. With the single script of this library
        // that is index 0.
        pool->getScriptTraits(pool->scriptCount() - 1)->init()->setInvoker(runScript);
        pool->getMethodInfo(probeMethod.value)->setInvoker(probeMethodBody);
        pool->getMethodInfo(probeGetter.value)->setInvoker(probeGetterBody);
        pool->getMethodInfo(probeSetter.value)->setInvoker(probeSetterBody);
        // Both free methods share Probe's body and answer their receiver.
        pool->getMethodInfo(closureMethod.value)->setInvoker(probeMethodBody);
        pool->getMethodInfo(restMethod.value)->setInvoker(probeMethodBody);
    }

    Multiname publicName(const char* name)
    {
        // Reads the namespace from the builtin pool, so it can be used once boot has created that
        // pool.
        return Multiname(core->builtinPool()->publicNamespace(), core->internConstantString(name));
    }
    // The global object of the library's script.
    BaseObject* global() { return static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv())->global(); }
    ClassClosure* classNamed(const char* name)
    {
        // Finds the class as a property of the global object, as script code would, so it works
        // for classes the script has already defined.
        Multiname n = publicName(name);
        return atomObject(toplevel->lookupGetProperty(global()->toAtom(), &n, global()->vtable()))->asClassClosure();
    }
    // The script exception the call throws (a failure when it throws none).
    Exception* thrownBy(const std::function<void()>& call)
    {
        // ADD_FAILURE records the failure without leaving the test, so a null pointer can reach
        // the caller.
        Exception* thrown = catchScriptException(core, call);
        if (!thrown)
            ADD_FAILURE() << "nothing thrown";
        return thrown;
    }
    // The errorID of a thrown error object, and its class.
    int32_t errorIdOf(Exception* exception)
    {
        // Null answers -1, which lets errorIdOf be wrapped around thrownBy: a call that throws
        // nothing fails the comparison instead of crashing.
        if (!exception)
            return -1;
        return atomIntegerValue(toplevel->getPublicProperty(exception->atom(), "errorID"));
    }
    std::string messageOf(Exception* exception)
    {
        return textOf(atomToString(core, toplevel->getPublicProperty(exception->atom(), "message")));
    }
    bool isInstanceOfClass(Exception* exception, uint32_t number)
    {
        // The number is a place in kTestBuiltinClasses, for example 24 for TypeError.
        return toplevel->builtinClass(number)->isInstance(exception->atom());
    }

    // Raised by countRun and by the script body; the error initialisers do not add to it.
    static inline int s_initializerRuns = 0;
    static inline Atom s_lastSetterValue = undefinedAtom;

    std::vector<uint8_t> bytes;
    std::unique_ptr<LibraryBinding> binding;
    PlainCodeContexts codeContexts;
    // Null until initToplevel has returned, so code that runs during the boot, such as the script
    // body, has to take the toplevel from its MethodEnv.
    Toplevel* toplevel = nullptr;
    abc::MethodId probeMethod;
    abc::MethodId probeGetter;
    abc::MethodId probeSetter;
    // A method that no type holds: the body of function closures.
    abc::MethodId closureMethod;
    // A free method of two parameters, the second optional, and a rest parameter.
    abc::MethodId restMethod;

    // Array's class object as the generated factory makes it.
    static ClassClosure* newArrayClass(VTable* classVTable)
    {
        // Pairs the class object type with the function that creates instances, so that this class
        // yields ArrayObject instances.
        return ClassClosure::newNativeClassObject<ArrayClass>(
            classVTable, &ClassClosure::createNativeInstance<ArrayObject>);
    }

private:
    static Atom countRun(MethodEnv*, int32_t, Atom*)
    {
        ++s_initializerRuns;
        return undefinedAtom;
    }
    // Answering the receiver lets a test see which object a call or closure was bound to.
    static Atom probeMethodBody(MethodEnv*, int32_t, Atom* argv) { return argv[0]; }
    static Atom probeGetterBody(MethodEnv*, int32_t, Atom*) { return integerAtom(7); }
    static Atom probeSetterBody(MethodEnv*, int32_t, Atom* argv)
    {
        // argv[0] is the receiver, so the value being set is argv[1]. It is kept in a static
        // because there is no fixture to store it in.
        s_lastSetterValue = argv[1];
        return undefinedAtom;
    }
    // Error(message, id): the two slots.
    static Atom initError(MethodEnv* env, int32_t argc, Atom* argv)
    {
        Toplevel* toplevel = env->toplevel();
        MvmCore* core = toplevel->core();
        Namespace* ns = env->method()->pool()->publicNamespace();
        Multiname message(ns, core->internConstantString("message"));
        Multiname id(ns, core->internConstantString("errorID"));
        VTable* vtable = atomObject(argv[0])->vtable();
        // argc leaves out the receiver. For arguments "m" and 5, argc is 2, argv[1] is "m" and
        // argv[2] is 5. A missing message becomes undefined, a missing id the integer 0, so
        // errorIdOf always finds an integer after a call without an id.
        toplevel->lookupSetProperty(argv[0], &message, argc >= 1 ? argv[1] : undefinedAtom, vtable);
        toplevel->lookupSetProperty(argv[0], &id, argc >= 2 ? argv[2] : integerAtom(0), vtable);
        return undefinedAtom;
    }
    // The script: defines Object and Class (made by the bootstrap) on the global object, then makes
    // every other class and defines it.
    static Atom runScript(MethodEnv* env, int32_t, Atom* argv)
    {
        ++s_initializerRuns;
        PoolObject* pool = env->method()->pool();
        Toplevel* toplevel = env->toplevel();
        // These two class objects exist before the script runs and must not be made a second time.
        // They are defined first, because the classes below look up Object on the global object as
        // their base.
        for (ClassClosure* bootstrapped : { toplevel->objectClass(), toplevel->classClass() }) {
            Traits* instanceTraits = bootstrapped->ivtable()->traits();
            Multiname name(instanceTraits->ns(), instanceTraits->name());
            toplevel->initProperty(env, argv[0], &name, bootstrapped->toAtom(), atomObject(argv[0])->vtable());
        }
        // Starts at 2 because Object and Class, numbers 0 and 1, were handled above.
        for (uint32_t i = 2; i < pool->classCount(); ++i) {
            // The vector classes are made by their specialisation (none of these tests uses them).
            if (i >= kClassVector && i <= kClassVectorDouble)
                continue;
            makeClass(env, atomObject(argv[0]), pool->getClassTraits(i));
        }
        return undefinedAtom;
    }
    static void makeClass(MethodEnv* env, BaseObject* global, Traits* classTraits)
    {
        Toplevel* toplevel = env->toplevel();
        MvmCore* core = toplevel->core();
        tbgc::GC* gc = core->gc();
        Traits* instanceTraits = classTraits->instanceTraits();
        ClassClosure* baseClass = nullptr;
        if (Traits* base = instanceTraits->base()) {
            Multiname baseName(base->ns(), base->name());
            // The base is read back from the global object, which works because it has a lower
            // class number and was defined in an earlier round.
            baseClass = atomObject(toplevel->lookupGetProperty(global->toAtom(), &baseName, global->vtable()))
                            ->asClassClosure();
        }
        // The instance VTable extends that of the base class. The class VTable extends Class's
        // instance VTable, since a class object is itself an instance of Class.
        VTable* ivtable = core->newVTable(instanceTraits, baseClass ? baseClass->ivtable() : nullptr, toplevel);
        VTable* cvtable = core->newVTable(classTraits, toplevel->classClass()->ivtable(), toplevel);
        // The factory receives nothing but the class VTable, so the instance VTable must be
        // reachable from it before the factory is called.
        cvtable->setIvtable(ivtable);
        // The class scope has one entry, the global object. The instance scope builds on it and
        // adds the class object, which gives index 0 for the global and index 1 for the class.
        Traits* globalTraits = global->traits();
        const ScopeTypeChain* classShape
            = ScopeTypeChain::build(gc, classTraits, nullptr, nullptr, 0, globalTraits, classTraits);
        const ScopeTypeChain* instanceShape
            = ScopeTypeChain::build(gc, instanceTraits, classShape, nullptr, 0, classTraits, instanceTraits);
        PoolEnv* poolEnv = env->abcEnv();
        ScopeChain* classScope
            = ScopeChain::newChain(gc, cvtable, poolEnv, classShape, nullptr, core->publicNamespace());
        classScope->storeValue(0, global->toAtom());
        ScopeChain* instanceScope
            = ScopeChain::newChain(gc, ivtable, poolEnv, instanceShape, classScope, core->publicNamespace());
        // Both VTables are linked to their scopes before the class object is made, so the factory
        // is given one that is ready for use.
        ivtable->link(instanceScope);
        cvtable->link(classScope);
        // Null for a class without a row in the native table, which then gets a plain class
        // closure.
        ClassFactory factory = cvtable->createClassClosureProc();
        ClassClosure* cls = factory ? factory(cvtable) : ClassClosure::newClassClosure(cvtable);
        // Needs both a prototype of its own and a base. For TypeError the chain becomes its own
        // prototype, Error's, then Object's.
        if (cls->prototype() && baseClass)
            cls->prototype()->setDelegate(baseClass->prototype());
        cls->linkPrototype();
        // This entry can be filled only now: the class object needs the linked VTables, and those
        // needed the scope to exist first.
        instanceScope->storeValue(1, cls->toAtom());
        Multiname name(instanceTraits->ns(), instanceTraits->name());
        // Defining the class is the last step, so a subclass that looks it up finds a finished
        // class object.
        toplevel->initProperty(env, global->toAtom(), &name, cls->toAtom(), global->vtable());
    }
};

} // namespace mvmplus::test
