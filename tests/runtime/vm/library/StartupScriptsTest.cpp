// The initialisers of the builtin library's scripts, run lazily by the first lookup of one of
// their definitions in a toplevel booted without its entry script.

#include "generated/builtin/BuiltinLibrary/Ids/ArgumentError.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDynamicPropertyWriter.h"
#include "generated/builtin/BuiltinLibrary/Ids/IExternalizable.h"
#include "generated/builtin/BuiltinLibrary/Ids/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Ids/MemoryError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Proxy.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/UninitializedError.h"
#include "generated/builtin/BuiltinLibrary/Object.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/library/UnstartedLibraryTest.h"

#include <optional>

namespace mvmplus::builtin {
namespace {

class StartupScriptsTest : public mvmplus::test::UnstartedLibraryTest {
protected:
    // The value of a class's definition, looked up as compiled code does (running its script first).
    Atom lookUp(uint32_t number)
    {
        Multiname name = nameOf(number);
        BaseObject* global = findDefinition(frame->env(), &name);
        return aotGetProperty(&*frame, &name, global->toAtom());
    }
    ClassClosure* lookUpClass(uint32_t number)
    {
        Atom value = lookUp(number);
        return atomIsObject(value) ? atomObject(value)->asClassClosure() : nullptr;
    }
    // Defines Object in the entry script's global object, as the entry script's initialiser does
    // first.
    void defineObject()
    {
        Multiname name = nameOf(ClassNumber::Object);
        aotInitProperty(&*frame, &name, entryGlobal()->toAtom(), toplevel->objectClass()->toAtom());
    }
    std::string text(Atom value) { return atomIsString(value) ? textOf(atomString(value)) : "(not a string)"; }
};

// Interfaces have no base: their scripts define them as soon as one is looked up, once.
TEST_F(StartupScriptsTest, InterfaceScriptDefinesItsInterfaceOnceOnFirstLookup)
{
    for (uint32_t number : { ClassNumber::IDataInput, ClassNumber::IDataOutput, ClassNumber::IDynamicPropertyOutput,
             ClassNumber::IDynamicPropertyWriter, ClassNumber::IExternalizable }) {
        SCOPED_TRACE(text(stringAtom(instanceTraits(number)->name())));
        ClassClosure* interface = lookUpClass(number);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->ivtable()->traits(), instanceTraits(number));
        EXPECT_EQ(lookUpClass(number), interface) << "the script ran once";
        Multiname name = nameOf(number);
        EXPECT_NE(findDefinition(frame->env(), &name), entryGlobal()) << "defined by its own script";
    }
}

// A class whose base is not defined is refused with TypeError 1009 and its script counts as not
// run: the next lookup runs it again.
TEST_F(StartupScriptsTest, MissingBaseRaises1009AndTheScriptRunsAgainOnTheNextLookup)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(raised([&] { lookUp(ClassNumber::IOError); }), std::make_pair(1009, ErrorKind::TypeError))
            << "attempt " << attempt;
    }
}

// The error script: every class on its declared base with `length` 1; the ECMAScript-style errors'
// prototypes carry their class names, and the script names the prototypes of the four errors of
// lumen.errors, which would otherwise inherit Error's name. Error's own class initialiser is not
// its concern and does nothing here.
TEST_F(StartupScriptsTest, ErrorScriptCreatesItsClassesOnTheirBasesAndNamesTheirPrototypes)
{
    core->builtinPool()->getClassTraits(ClassNumber::Error)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
        return undefinedAtom;
    });
    defineObject();

    ClassClosure* error = lookUpClass(ClassNumber::Error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->prototype()->delegate(), toplevel->objectClass()->prototype());
    const struct {
        uint32_t number;
        uint32_t base;
        const char* prototypeName; // own "name" of the prototype
    } cases[] = {
        { ClassNumber::TypeError, ClassNumber::Error, "TypeError" },
        { ClassNumber::ArgumentError, ClassNumber::Error, "ArgumentError" },
        { ClassNumber::UninitializedError, ClassNumber::Error, "UninitializedError" },
        { ClassNumber::IOError, ClassNumber::Error, "IOError" },
        { ClassNumber::EOFError, ClassNumber::IOError, "EOFError" },
        { ClassNumber::MemoryError, ClassNumber::Error, "MemoryError" },
        { ClassNumber::IllegalOperationError, ClassNumber::Error, "IllegalOperationError" },
    };
    Atom name = stringAtom(core->internConstantString("name"));
    for (const auto& c : cases) {
        SCOPED_TRACE(text(stringAtom(instanceTraits(c.number)->name())));
        ClassClosure* cls = lookUpClass(c.number);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->ivtable()->traits(), instanceTraits(c.number));
        EXPECT_EQ(cls->prototype()->delegate(), lookUpClass(c.base)->prototype());
        EXPECT_TRUE(cls->prototype()->hasAtomProperty(name));
        EXPECT_EQ(text(cls->prototype()->getAtomProperty(name)), c.prototypeName);
        EXPECT_EQ(toplevel->getPublicProperty(cls->toAtom(), "length"), integerAtom(1));
    }
    // EOFError's class scope: the script's global object, then Object, Error and IOError.
    ScopeChain* scope = lookUpClass(ClassNumber::EOFError)->vtable()->init()->scope();
    ASSERT_EQ(scope->size(), 4);
    EXPECT_EQ(scope->value(1), toplevel->objectClass()->toAtom());
    EXPECT_EQ(scope->value(2), error->toAtom());
    EXPECT_EQ(scope->value(3), lookUp(ClassNumber::IOError));
}

// The proxy script puts its namespace in place before it makes Proxy. Proxy's own class initialiser
// does nothing here.
TEST_F(StartupScriptsTest, ProxyScriptDefinesItsNamespaceAndProxy)
{
    core->builtinPool()->getClassTraits(ClassNumber::Proxy)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
        return undefinedAtom;
    });
    defineObject();
    ClassClosure* proxy = lookUpClass(ClassNumber::Proxy);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->ivtable()->traits(), instanceTraits(ClassNumber::Proxy));

    Multiname name(instanceTraits(ClassNumber::Proxy)->ns(), core->internConstantString("lumen_proxy"));
    Atom proxyNamespace = aotGetProperty(&*frame, &name, findDefinition(frame->env(), &name)->toAtom());
    ASSERT_TRUE(atomIsNamespace(proxyNamespace));
    EXPECT_EQ(textOf(atomNamespace(proxyNamespace)->uri()), "tapestry:proxy");
}

// Object.prototype's hasOwnProperty, propertyIsEnumerable and isPrototypeOf ask the receiver's own
// builtin method, through the method table that serves the receiver, with the argument unchanged.
TEST_F(StartupScriptsTest, PrototypeFunctionsAskTheReceiversOwnBuiltinMethod)
{
    struct Call {
        MethodInfo* method = nullptr;
        Atom receiver = undefinedAtom;
        Atom argument = undefinedAtom;
    };
    static Call s_call;
    Invoker record = [](MethodEnv* env, int32_t argc, Atom* argv) {
        s_call = { env->method(), argv[0], argc == 1 ? argv[1] : undefinedAtom };
        return trueAtom;
    };
    PoolObject* pool = core->builtinPool();
    using PrototypeFunction = bool (*)(Atom, Atom, MethodEnv*);
    const struct {
        PrototypeFunction function;
        uint32_t ownMethod;
    } cases[] = {
        { compiled::Object_static__init_prototype_hasOwnProperty, MethodId::Object_hasOwnProperty },
        { compiled::Object_static__init_prototype_propertyIsEnumerable, MethodId::Object_propertyIsEnumerable },
        { compiled::Object_static__init_prototype_isPrototypeOf, MethodId::Object_isPrototypeOf },
    };
    Atom receiver = toplevel->objectClass()->newInstance();
    Atom argument = stringAtom(core->internConstantString("p"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownMethod);
        pool->getMethodInfo(c.ownMethod)->setInvoker(record);
        s_call = {};
        EXPECT_TRUE(c.function(receiver, argument, frame->env()));
        EXPECT_EQ(s_call.method, pool->getMethodInfo(c.ownMethod));
        EXPECT_EQ(s_call.receiver, receiver);
        EXPECT_EQ(s_call.argument, argument);
    }
    // valueOf gives the receiver itself.
    EXPECT_EQ(compiled::Object_static__init_prototype_valueOf(receiver, frame->env()), receiver);
}

} // namespace
} // namespace mvmplus::builtin
