#include "runtime/vm/support/AotClassCreation.h"

#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

// The library script's body making classes of its pool again, with the global object on its scope
// stack.
class AotClassCreationTest : public CompiledSupportTest {
protected:
    // Probe follows the builtin classes in the test library.
    uint32_t probeIndex() { return kTestBuiltinClassCount; }
    ClassClosure* makeClass(uint32_t index, ClassClosure* base)
    {
        Traits* scopeTypes[1] = { global()->traits() };
        Atom values[1] = { global()->toAtom() };
        ClassClosure* cls = aotNewClass(callerEnv(), index, scopeTypes, base, 0, 1, values);
        f.rooted[42] = cls;
        return cls;
    }
};

TEST_F(AotClassCreationTest, NewClassLinksPrototypeScopesAndRunsTheInitialiser)
{
    ClassClosure* objectClass = toplevel->objectClass();
    int runsBefore = s_initializerRuns;
    ClassClosure* probe = makeClass(probeIndex(), objectClass);
    ASSERT_NE(probe, classNamed("Probe")) << "a new class object";
    EXPECT_EQ(probe->ivtable()->traits(), classNamed("Probe")->ivtable()->traits());
    EXPECT_EQ(s_initializerRuns, runsBefore + 1) << "the class initialiser ran once";
    EXPECT_EQ(probe->delegate(), toplevel->classClass()->prototype());

    BaseObject* prototype = probe->prototype();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->delegate(), objectClass->prototype());
    Atom constructorName = string("constructor");
    EXPECT_EQ(prototype->getAtomProperty(constructorName), probe->toAtom());
    EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(constructorName));

    // The instance scope holds the global object, then the class; instances work through it.
    ScopeChain* instanceScope = probe->ivtable()->init()->scope();
    ASSERT_EQ(instanceScope->size(), 2);
    EXPECT_EQ(instanceScope->value(0), global()->toAtom());
    EXPECT_EQ(instanceScope->value(1), probe->toAtom());
    EXPECT_TRUE(probe->isInstance(probe->newInstance()));

    // The scope shapes are recorded once and kept.
    const ScopeTypeChain* shape = probe->vtable()->traits()->declaringScope();
    ASSERT_NE(shape, nullptr);
    makeClass(probeIndex(), objectClass);
    EXPECT_EQ(probe->vtable()->traits()->declaringScope(), shape);
}

TEST_F(AotClassCreationTest, BaseClassMustBeTheDeclaredBase)
{
    EXPECT_EQ(raised([&] { makeClass(probeIndex(), nullptr); }), std::make_pair(1009, uint32_t(kClassTypeError)));
    EXPECT_EQ(raised([&] { makeClass(probeIndex(), toplevel->builtinClass(kClassError)); }),
        std::make_pair(1108, uint32_t(kClassVerifyError)));
    EXPECT_EQ(raised([&] { makeClass(kClassTypeError, toplevel->builtinClass(kClassRangeError)); }),
        std::make_pair(1108, uint32_t(kClassVerifyError)));

    ClassClosure* typeError = makeClass(kClassTypeError, toplevel->builtinClass(kClassError));
    EXPECT_EQ(typeError->prototype()->delegate(), toplevel->builtinClass(kClassError)->prototype());

    // Object and Class are the toplevel's own.
    EXPECT_EQ(makeClass(kClassObject, nullptr), toplevel->objectClass());
}

} // namespace
} // namespace mvmplus::test
