#include "runtime/vm/support/AotArrays.h"

#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

using AotArraysTest = CompiledSupportTest;

// The arguments object holds the values after the receiver, and its hidden "callee" is the running
// function: the function object of a closure, the method closure on the receiver of a method.
TEST_F(AotArraysTest, ArgumentsHoldTheValuesAndTheCallee)
{
    Traits* scopeTypes[1] = { global()->traits() };
    Atom values[1] = { global()->toAtom() };
    FunctionObject* function = aotNewFunction(callerEnv(), closureMethod.value, scopeTypes, 0, 1, values);
    f.rooted[43] = function;
    BaseObject* probe = newProbe();
    MethodClosure* method = static_cast<MethodClosure*>(atomObject(toplevel->getPublicProperty(probe->toAtom(), "m")));
    f.rooted[44] = method;
    Atom callee = string("callee");

    const struct {
        MethodEnv* env;
        Atom expectedCallee;
    } cases[] = {
        { function->env(), function->toAtom() },
        { method->env(), method->toAtom() },
    };
    for (const auto& c : cases) {
        Atom argv[3] = { probe->toAtom(), integerAtom(7), string("x") };
        ArrayObject* arguments = aotCreateArguments(c.env, argv, 2);
        ASSERT_EQ(arguments->getLength(), 2u);
        EXPECT_EQ(arguments->getUintProperty(0), integerAtom(7));
        EXPECT_EQ(arguments->getUintProperty(1), string("x"));
        EXPECT_EQ(arguments->getAtomProperty(callee), c.expectedCallee);
        EXPECT_FALSE(arguments->getAtomPropertyIsEnumerable(callee));
        EXPECT_EQ(arguments->vtable(), ArrayClass::of(toplevel)->ivtable());
    }
}

TEST_F(AotArraysTest, ArrayLiteralsHoldTheirValuesInOrder)
{
    Atom values[3] = { integerAtom(1), nullObjectAtom, string("three") };
    ArrayObject* array = aotNewArray(callerFrame(), 3, values);
    ASSERT_EQ(array->getLength(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(array->getUintProperty(i), values[i]);
    EXPECT_EQ(aotNewArrayFromValues(callerEnv(), nullptr, 0)->getLength(), 0u);
}

} // namespace
} // namespace mvmplus::test
