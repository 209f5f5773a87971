#include "runtime/vm/support/AotCatch.h"
#include "generated/vm/ErrorIds.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

class AotCatchTest : public CompiledSupportTest {
protected:
    Traits* instanceTraitsOf(uint32_t classNumber) { return toplevel->builtinClass(classNumber)->ivtable()->traits(); }

    // A compiled body with a try: the guarded call raises `thrown` at `position`; the catch asks for
    // the handler. Answers the handler's index and the caught value.
    std::pair<int32_t, Atom> runBody(int32_t position, const std::function<void()>& thrower)
    {
        static const AotHandlerRecord handlers[] = {
            { 0, 2, 0, 0, 0 },
            { 2, 5, 0, 0, 0 },
            { 2, 5, 0, 0, 0 },
            { 5, 6, 0, 0, 0 },
        };
        Traits* types[] = { instanceTraitsOf(kClassRangeError), instanceTraitsOf(kClassRangeError),
            instanceTraitsOf(kClassError), nullptr };
        ExceptionFrame frame(core);
        try {
            thrower();
            frame.endTryFrame();
            return { -1, undefinedAtom };
        } catch (Exception*) {
            Atom caught = undefinedAtom;
            int32_t index = aotFindExceptionHandler(callerEnv(), &frame, position, 4, handlers, types, &caught);
            frame.endTryFrame();
            return { index, caught };
        }
    }
};

TEST_F(AotCatchTest, FirstHandlerCoveringThePositionWhoseTypeAcceptsTheValueCatches)
{
    auto throwTypeError = [&] { toplevel->throwTypeError(kErrorNullObjectAccess); };
    auto [index, caught] = runBody(3, throwTypeError);
    EXPECT_EQ(index, 2) << "the RangeError handler before it does not take a TypeError";
    ASSERT_TRUE(atomIsObject(caught));
    EXPECT_TRUE(toplevel->builtinClass(kClassTypeError)->isInstance(caught));

    auto throwRangeError = [&] { toplevel->throwRangeError(kErrorIndexOutOfRange); };
    EXPECT_EQ(runBody(1, throwRangeError).first, 0);
    EXPECT_EQ(runBody(4, throwRangeError).first, 1);

    // A handler without a type takes any value.
    auto [anyIndex, anyValue] = runBody(5, [&] { core->throwAtom(integerAtom(7)); });
    EXPECT_EQ(anyIndex, 3);
    EXPECT_EQ(anyValue, integerAtom(7));
}

TEST_F(AotCatchTest, ExceptionThatNoHandlerTakesGoesToTheCallersHandler)
{
    for (int32_t position : { -1, 1, 6, 40 }) {
        Exception* thrown
            = thrownBy([&] { runBody(position, [&] { toplevel->throwTypeError(kErrorNullObjectAccess); }); });
        ASSERT_NE(thrown, nullptr) << position;
        EXPECT_EQ(errorIdOf(thrown), 1009) << position;
    }
    // The caller's method frame is the current one again, and the next exception is caught as before.
    EXPECT_EQ(core->currentMethodFrame(), callerFrame());
    EXPECT_EQ(runBody(3, [&] { toplevel->throwTypeError(kErrorNullObjectAccess); }).first, 2);
    EXPECT_EQ(core->currentMethodFrame(), callerFrame());
}

// The index of a public multiname of the library's pool.
uint32_t multinameIndex(PoolObject* pool, const char* text)
{
    for (uint32_t i = 1; i < pool->multinameCount(); ++i) {
        const Multiname* name = pool->precomputedMultiname(i);
        if (name->name() && name->name()->equalsLatin1(text))
            return i;
    }
    return 0;
}

// A u30 written as bytes, low byte first, in a word.
uint32_t u30Word(uint32_t value)
{
    uint32_t word = 0;
    for (int shift = 0;; shift += 8) {
        uint32_t byte = value & 0x7f;
        value >>= 7;
        word |= (byte | (value ? 0x80 : 0)) << shift;
        if (!value)
            return word;
    }
}

TEST_F(AotCatchTest, CatchScopeHasOneSlotTypedByTheCaughtType)
{
    PoolObject* pool = core->builtinPool();
    pool->precomputeMultinames();
    uint32_t variable = multinameIndex(pool, "message");
    uint32_t type = multinameIndex(pool, "Error");
    ASSERT_NE(variable, 0u);
    ASSERT_NE(type, 0u);
    // Handler records are static data of the compiled code: the catch type reads its type word again
    // whenever it rebuilds its bindings.
    static AotHandlerRecord typed;
    typed = { 0, 1, variable, u30Word(type), 0 };
    Traits* traits = aotCatchTraits(callerEnv(), &typed);
    ASSERT_NE(traits, nullptr);
    Atom scope = aotNewCatchScope(callerFrame(), traits);
    f.rooted[44] = atomObject(scope);

    Atom argv[1] = { nullObjectAtom };
    Atom error = toplevel->builtinClass(kClassTypeError)->construct(0, argv);
    atomObject(scope)->coerceAndSetSlot(0, error);
    Multiname message = publicName("message");
    EXPECT_EQ(toplevel->lookupGetProperty(scope, &message, atomObject(scope)->vtable()), error)
        << "the variable is the scope's slot";
    EXPECT_EQ(raised([&] { atomObject(scope)->coerceAndSetSlot(0, integerAtom(3)); }),
        std::make_pair(1034, uint32_t(kClassTypeError)));

    // Without a variable the scope is a plain object.
    const AotHandlerRecord plain { 0, 1, 0, 0, 0 };
    Traits* plainTraits = aotCatchTraits(callerEnv(), &plain);
    EXPECT_EQ(plainTraits, core->builtinTraits().objectTraits);
    EXPECT_EQ(
        atomObject(aotNewCatchScope(callerFrame(), plainTraits))->delegate(), toplevel->objectClass()->prototype());
}

} // namespace
} // namespace mvmplus::test
