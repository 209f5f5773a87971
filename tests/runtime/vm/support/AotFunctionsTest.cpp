#include "runtime/vm/support/AotFunctions.h"

#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

// The library script's body making closures of a free method with the global object on its scope
// stack.
class AotFunctionsTest : public CompiledSupportTest {
protected:
    FunctionObject* makeClosure()
    {
        Traits* scopeTypes[1] = { global()->traits() };
        Atom values[1] = { global()->toAtom() };
        FunctionObject* function = aotNewFunction(callerEnv(), closureMethod.value, scopeTypes, 0, 1, values);
        f.rooted[43 + (m_closures++ % 4)] = function;
        return function;
    }

private:
    uint32_t m_closures = 0;
};

TEST_F(AotFunctionsTest, ClosureHasItsEnvironmentPrototypeAndCapturedScope)
{
    FunctionObject* function = makeClosure();
    ClassClosure* functionClass = toplevel->builtinClass(kClassFunction);
    EXPECT_EQ(function->delegate(), functionClass->prototype());
    ASSERT_NE(function->prototype(), nullptr);
    Atom constructorName = string("constructor");
    EXPECT_EQ(function->prototype()->getAtomProperty(constructorName), function->toAtom());
    EXPECT_FALSE(function->prototype()->getAtomPropertyIsEnumerable(constructorName));

    MethodEnv* env = function->env();
    ASSERT_TRUE(env->isFunctionEnv());
    EXPECT_EQ(static_cast<FunctionEnv*>(env)->function(), function);
    ASSERT_EQ(env->scope()->size(), 1);
    EXPECT_EQ(env->scope()->value(0), global()->toAtom());
    EXPECT_TRUE(env->method()->isFunctionClosure());

    // Calling it runs the body with the given receiver.
    BaseObject* receiver = newPlainObject();
    Atom argv[1] = { receiver->toAtom() };
    EXPECT_EQ(function->call(0, argv), receiver->toAtom());

    // The first closure's environment is the method's pool-wide one; later closures are new objects
    // of the same shape.
    uint32_t id = static_cast<uint32_t>(env->method()->methodId());
    EXPECT_EQ(callerEnv()->abcEnv()->methodEnv(id), env);
    FunctionObject* second = makeClosure();
    EXPECT_NE(second, function);
    EXPECT_NE(second->prototype(), function->prototype());
    EXPECT_EQ(second->env()->scope()->typeChain(), env->scope()->typeChain());
    EXPECT_EQ(callerEnv()->abcEnv()->methodEnv(id), env);
}

TEST_F(AotFunctionsTest, PropertyCallsPassTheObjectAndLexicalCallsPassNull)
{
    FunctionObject* function = makeClosure();
    BaseObject* object = newPlainObject();
    Multiname name = publicName("f");
    aotSetProperty(callerFrame(), &name, object->toAtom(), function->toAtom());

    // The closure's body answers the receiver it was given.
    Atom argv[2] = { object->toAtom(), integerAtom(1) };
    EXPECT_EQ(aotCallProperty(callerFrame(), &name, 2, argv), object->toAtom());
    Atom lexicalArgv[2] = { object->toAtom(), integerAtom(1) };
    // The lexical call passes null, which the function turns into its script's global object.
    EXPECT_EQ(aotCallPropLex(callerFrame(), &name, 2, lexicalArgv), global()->toAtom());
    Atom valueArgv[1] = { string("receiver") };
    EXPECT_EQ(aotCallValue(callerFrame(), function->toAtom(), 1, valueArgv), string("receiver"));

    Multiname missing = publicName("missing");
    Atom missingArgv[1] = { object->toAtom() };
    EXPECT_EQ(raised([&] { aotCallPropLex(callerFrame(), &missing, 1, missingArgv); }),
        std::make_pair(1006, uint32_t(kClassTypeError)));
}

} // namespace
} // namespace mvmplus::test
