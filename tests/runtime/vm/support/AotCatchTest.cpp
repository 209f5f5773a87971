#include "runtime/vm/support/AotCatch.h"

#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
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
    auto throwTypeError = [&] { toplevel->throwTypeError(1009); };
    auto [index, caught] = runBody(3, throwTypeError);
    EXPECT_EQ(index, 2) << "the RangeError handler before it does not take a TypeError";
    ASSERT_TRUE(atomIsObject(caught));
    EXPECT_TRUE(toplevel->builtinClass(kClassTypeError)->isInstance(caught));

    auto throwRangeError = [&] { toplevel->throwRangeError(1125); };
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
        Exception* thrown = thrownBy([&] { runBody(position, [&] { toplevel->throwTypeError(1009); }); });
        ASSERT_NE(thrown, nullptr) << position;
        EXPECT_EQ(errorIdOf(thrown), 1009) << position;
    }
    // The caller's method frame is the current one again, and the next exception is caught as before.
    EXPECT_EQ(core->currentMethodFrame(), callerFrame());
    EXPECT_EQ(runBody(3, [&] { toplevel->throwTypeError(1009); }).first, 2);
    EXPECT_EQ(core->currentMethodFrame(), callerFrame());
}

} // namespace
} // namespace mvmplus::test
