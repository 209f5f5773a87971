// The player's VM core: error text with and without a debugger, template filling, languages,
// compatibility levels and the stack guard.

#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/PlayerCompatibilityFlags.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <chrono>
#include <optional>
#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::Exception;

class PlayerCoreWithoutDebugger : public test::PlayerCoreTest { };

class PlayerCoreWithDebugger : public test::PlayerCoreTest {
protected:
    PlayerCoreWithDebugger()
        : PlayerCoreTest(true)
    {
    }
};

TEST_F(PlayerCoreWithoutDebugger, ErrorMessagesAreTheNumberAlone)
{
    EXPECT_EQ(core->debugger(), nullptr);
    EXPECT_EQ(text(core->errorMessage(2025)), "Error #2025");
    EXPECT_EQ(text(core->errorMessage(2007)), "Error #2007");
    EXPECT_EQ(text(core->formatErrorMessage(2007, { string("request") })), "Error #2007");
}

TEST_F(PlayerCoreWithDebugger, ErrorMessagesComeFromThePlayerTableThenTheVmTable)
{
    ASSERT_NE(core->debugger(), nullptr);
    EXPECT_EQ(text(core->errorMessage(2025)), "Error #2025: The supplied DisplayObject must be a child of the caller.");
    // 2007 is not in the player's table: the VM's text.
    EXPECT_EQ(text(core->errorMessage(2007)), "Error #2007: Parameter %1 must be non-null.");
    EXPECT_EQ(text(core->formatErrorMessage(2007, { string("request") })),
        "Error #2007: Parameter request must be non-null.");
    // The player's own templates use up to eight arguments.
    EXPECT_EQ(text(core->formatErrorMessage(2051, { string("a.swf"), string("b"), nullptr, string("u") })),
        "Error #2051: Security sandbox violation: a.swf cannot evaluate scripting URLs within b (allowScriptAccess "
        "is ). Attempted URL was u.");
}

TEST(PlayerMvmCoreText, TemplatesDropUnknownPlaceholdersAndKeepAFinalPercent)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        { "a %1 b %2", "a one b two" },
        { "%9 gone", " gone" },
        { "%x%3", "" },
        { "ends in %", "ends in %" },
        { "%8", "eight" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(
            PlayerMvmCore::fillTemplate(c.input, { "one", "two", nullptr, "4", "5", "6", "7", "eight" }), c.expected);
    }
}

TEST(PlayerMvmCoreText, EveryLanguageCodeSelectsEnglish)
{
    for (const char* code : { "en", "en-GB", "pt-PT", "xx", "" })
        EXPECT_EQ(PlayerMvmCore::languageIndexOf(code), 0) << code;
}

TEST(PlayerCompatibility, LevelsAddTheirFlagsCumulatively)
{
    struct Case {
        int32_t level;
        uint32_t word;
        uint16_t half;
    };
    const Case cases[] = {
        { 1, 0, 0 },
        { 2, 0x3f, 0 },
        { 3, 0x7f, 0 },
        { 4, 0x7ffff, 0 },
        { 5, 0x7ffffff, 0 },
        { 6, 0xffffffff, 0x1 },
        { 7, 0xffffffff, 0x1f },
        { 10, 0xffffffff, 0x3ff },
        { 11, 0xffffffff, 0x7ff },
        { 12, 0xffffffff, 0x7ff },
        { 13, 0xffffffff, 0xfff },
        { 16, 0xffffffff, 0xfff },
        { 17, 0xffffffff, 0x1fff },
        { 25, 0xffffffff, 0x1fff },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        PlayerCompatibilityFlags flags = PlayerMvmCore::createCompatibilityFlags(c.level);
        EXPECT_EQ(flags.word, c.word);
        EXPECT_EQ(flags.half, c.half);
    }
    EXPECT_EQ(playerCompatibilityFlags(12), playerCompatibilityFlags(11));
}

TEST_F(PlayerCoreWithoutDebugger, CodeWithoutAPlayerContextRunsUnderTheBuiltinLevel)
{
    EXPECT_EQ(core->currentPlayerCompatibilityFlags(), playerCompatibilityFlags(25));
    PlayerCodeContext* context = core->newCodeContext(toplevel->apiDomainEnv(), 9);
    EXPECT_EQ(context->playerFlags(), playerCompatibilityFlags(9));
}

TEST_F(PlayerCoreWithoutDebugger, TheFourthOverflowWithoutUnwindingCarriesTheExitFlag)
{
    core->initStackLimit();
    uintptr_t normal = core->normalStackLimit();
    ASSERT_EQ(core->stackLimit(), normal);
    const PlayerStackMargins& margins = core->stackMargins();
    for (int32_t overflow = 1; overflow <= 5; ++overflow) {
        SCOPED_TRACE(overflow);
        Exception* thrown = nullptr;
        try {
            core->stackOverflow(toplevel);
        } catch (Exception* exception) {
            thrown = exception;
        }
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(core->overflowCount(), overflow);
        EXPECT_TRUE(toplevel->apiClass(core->apiLibrary().stackOverflowError)->isInstance(thrown->atom()));
        EXPECT_EQ(messageOf(thrown), "Error #1023");
        EXPECT_EQ(thrown->hasFlag(Exception::kUncatchable), overflow >= 4);
        EXPECT_EQ(core->stackLimit(), normal - margins.afterOverflowRoom);
    }
    // A catch above the normal limit ends the overflow state.
    EXPECT_NE(thrownBy([&] { core->throwAtom(mvmplus::nullObjectAtom); }), nullptr);
    EXPECT_EQ(core->overflowCount(), 0);
    EXPECT_EQ(core->stackLimit(), normal);
}

TEST_F(PlayerCoreWithoutDebugger, MarginsAreLargerUnderSanitizers)
{
    PlayerStackMargins margins = PlayerStackMargins::defaults();
    EXPECT_GT(margins.normalZone, margins.handlerRoom);
    EXPECT_GT(margins.handlerRoom, margins.afterOverflowRoom);
#if defined(TAPESTRY_ASAN) || defined(TAPESTRY_TSAN)
    EXPECT_EQ(margins.normalZone, 16u * 32768u);
#else
    EXPECT_EQ(margins.normalZone, 4u * 32768u);
#endif
    EXPECT_EQ(margins.handlerRoom * 4, margins.normalZone);
}

// var a = [1]; a.push(a); a.join("-"): the recursion ends in the player's StackOverflowError, and the
// toplevel works afterwards with the normal limit back.
TEST_F(PlayerCoreWithoutDebugger, UnboundedRecursionEndsInStackOverflowError)
{
    std::optional<mvmplus::MethodFrame> frame;
    frame.emplace(core.get(), toplevel->builtinClasses()->scriptEnv());
    mvmplus::ArrayClass* arrays = mvmplus::ArrayClass::of(toplevel);
    mvmplus::ArrayObject* list = arrays->newArrayWithCapacity(2);
    list->push(mvmplus::integerAtom(1));
    list->push(list->toAtom());
    Atom join = toplevel->getPublicProperty(arrays->prototype()->toAtom(), "join");
    Atom argv[2] = { list->toAtom(), stringAtom("-") };
    Exception* thrown = thrownBy([&] { toplevel->callObjectAtom(join, 1, argv); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(toplevel->apiClass(core->apiLibrary().stackOverflowError)->isInstance(thrown->atom()));
    EXPECT_EQ(messageOf(thrown), "Error #1023");
    EXPECT_EQ(core->overflowCount(), 0);
    EXPECT_EQ(core->stackLimit(), core->normalStackLimit());

    mvmplus::ArrayObject* plain = arrays->newArrayWithCapacity(2);
    plain->push(mvmplus::integerAtom(1));
    plain->push(mvmplus::integerAtom(2));
    Atom plainArgv[2] = { plain->toAtom(), stringAtom("-") };
    EXPECT_EQ(text(toplevel->callObjectAtom(join, 1, plainArgv)), "1-2");
}

// The virtual clock stands before the core, so that the watchdog's thread waits on it from the start.
struct VirtualClockFirst {
    VirtualClock clock;
};

// A loop of compiled script that checks for interrupts on every turn, as compiled loops do; the
// clock moves 10 ms a turn, and 1 ms a turn from 14.9 s after `from` on, so that a watchdog thread
// the machine runs late still looks within the second the test expects. Answers what ended it, or
// null when it ran for 30 s of real time.
class PlayerCoreTimeout : public VirtualClockFirst, public test::PlayerCoreTest {
protected:
    Exception* loop(int32_t from)
    {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return thrownBy([&] {
            while (std::chrono::steady_clock::now() < giveUp) {
                bool nearTheDeadline = getTimerMs() - from >= 14900;
                clock.advanceMs(nearTheDeadline ? 1 : 10);
                std::this_thread::sleep_for(std::chrono::microseconds(nearTheDeadline ? 500 : 200));
                core->checkNativeStack(toplevel);
            }
        });
    }
};

TEST_F(PlayerCoreTimeout, AnEndlessLoopGets1502AndCatchingItAndLoopingGets1503OnePeriodLater)
{
    ASSERT_NE(core->scriptTimeout(), nullptr);
    ASSERT_TRUE(core->scriptTimeout()->isRunning());
    core->initStackLimit();
    ScriptTimeout::Entry entry(core->scriptTimeout(), player.scriptTimeLimitMs());
    int32_t start = getTimerMs();

    Exception* first = loop(start);
    ASSERT_NE(first, nullptr);
    int32_t firstAt = getTimerMs();
    EXPECT_TRUE(toplevel->apiClass(core->apiLibrary().scriptTimeoutError)->isInstance(first->atom()));
    EXPECT_EQ(errorIdOf(first), 1502);
    EXPECT_FALSE(first->hasFlag(Exception::kUncatchable));
    // The watchdog looks once a second.
    EXPECT_GE(firstAt - start, 15000);
    EXPECT_LE(firstAt - start, 16500);

    // Caught, and the loop goes on: one period later the termination, which nothing catches.
    Exception* second = loop(firstAt);
    ASSERT_NE(second, nullptr);
    int32_t secondAt = getTimerMs();
    EXPECT_TRUE(second->hasFlag(Exception::kUncatchable));
    EXPECT_TRUE(toplevel->apiClass(core->apiLibrary().scriptTimeoutError)->isInstance(second->atom()));
    EXPECT_EQ(messageOf(second), "Error #1503");
    EXPECT_GE(secondAt - firstAt, 15000);
    EXPECT_LE(secondAt - firstAt, 16500);
}

TEST_F(PlayerCoreTimeout, AScriptThatReturnsInTimeMeetsNoInterrupt)
{
    core->initStackLimit();
    for (int turn = 0; turn < 3; ++turn) {
        ScriptTimeout::Entry entry(core->scriptTimeout(), player.scriptTimeLimitMs());
        clock.advanceMs(14000);
        EXPECT_EQ(thrownBy([&] { core->checkNativeStack(toplevel); }), nullptr);
    }
    // Between scripts the clock may run on for as long as it likes.
    clock.advanceMs(120000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ScriptTimeout::Entry entry(core->scriptTimeout(), player.scriptTimeLimitMs());
    EXPECT_EQ(thrownBy([&] { core->checkNativeStack(toplevel); }), nullptr);
}

} // namespace
} // namespace tapestry
