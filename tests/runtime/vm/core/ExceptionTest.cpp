/*
 * Exercises how the core throws, catches and reports script exceptions, and how it captures and
 * prints stack traces. The tests link exception frames, call stack nodes and method frames into
 * the core by hand, then throw or capture and check what the core made of those chains. Many of
 * them throw through catching(), which runs a body inside a frame with a chosen catch action. The
 * chains point at C++ locals, so their links must not outlast those objects. The debugger,
 * telemetry sink, sampler and verbose flags are shared state too, which a test sets and then
 * clears before it ends.
 */
#include "runtime/vm/core/Exception.h"
#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/CatchTable.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/VmDebugger.h"
#include "tests/runtime/vm/core/ExceptionTestSupport.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <vector>

namespace mvmplus::test {
namespace {

// Records what the core reports and answers as told.
class RecordingDebugger final : public VmDebugger {
public:
    // The return value decides whether the exception keeps its kSeenByDebugger mark: with true the
    // mark stays and a rethrow is not reported again, with false it is dropped.
    bool reportException(Exception* exception, bool willBeCaught) override
    {
        reports.push_back({ exception, willBeCaught });
        return answer;
    }
    void processAbc(PoolObject*, CodeBuffer*, const char*) override { }
    struct Report {
        Exception* exception;
        bool willBeCaught;
    };
    std::vector<Report> reports;
    bool answer = true;
};

// Keeps only the events, as pairs of label and text. Spans are dropped and the clock stands at 0,
// so nothing here depends on time.
class RecordingTelemetry final : public tapestry::TelemetrySink {
public:
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
    void reportEvent(const char* label, const char* text) override { events.push_back({ label, text }); }
    std::vector<std::pair<std::string, std::string>> events;
};

class ExceptionTest : public ObjectTest {
protected:
    ExceptionTest()
    {
        BlockBuilder block = newBlock();
        block.addClass("A", "Object");
        block.addClass("B", "Object");
        // A's instance initialiser (the third method) has a body: a frame of 3 locals, 1 scope
        // and 1 stack entry.
        block.writer().addBody({ .method = abc::MethodId { 2 },
            .maxStack = 1,
            .localCount = 3,
            .initScopeDepth = 0,
            .maxScopeDepth = 1,
            .code = { 0x47 } });
        load(block);
        envA = classVTable("A")->ivtable()->init();
        envB = classVTable("B")->ivtable()->init();
        countCalls(envA->method());
        countCalls(envB->method());
        classNamed("A");
        classNamed("B");
    }

    template <class Body> Exception* catching(Body body, int32_t action = kCatchSearchesHandlers)
    {
        return catchScriptException(core, body, action);
    }
    std::string methodName(MethodEnv* env) { return textOf(env->method()->getMethodName()); }

    MethodEnv* envA;
    MethodEnv* envB;
};

TEST_F(ExceptionTest, NestedThrowLandsInTheInnermostFrameWithTheChainsRestored)
{
    ExceptionFrame outer(core);
    CallStackNode outerNode;
    outerNode.linkMethodFrame(envA, nullptr, nullptr, nullptr);
    MethodFrame outerMethodFrame(core, envA);
    tbgc::GCStackPosition scratch;
    // Moves the collector's stack top before the inner frame begins, so outerTop is a position
    // that the inner catch has to return to, distinct from the one it started at before this
    // allocation.
    f.gc->stackAlloc(64, scratch);
    char* outerTop = f.gc->stackPosition().top;

    Exception* caughtInner = nullptr;
    {
        ExceptionFrame inner(core);
        EXPECT_EQ(core->exceptionFrame(), &inner);
        EXPECT_EQ(inner.previous(), &outer);
        try {
            // Chains moved by code that does not unwind them itself: the catch puts them back.
            CallStackNode stray;
            // Sets the head of the call stack directly, without linking a method to the node.
            core->setCallStack(&stray);
            MethodFrame strayFrame(core, envB);
            core->setCurrentMethodFrame(&strayFrame);
            tbgc::GCStackPosition more;
            // Moves the stack top well past outerTop, so a catch that failed to restore it would
            // show in the comparison below.
            f.gc->stackAlloc(5000, more);
            core->throwAtom(stringAtom(latin1("thrown")));
        } catch (Exception* thrown) {
            // The locals of the try block are already destroyed when the handler runs, so the core
            // must not go on pointing at stray or strayFrame. The checks after this block expect
            // the call stack, the method frame and the stack top that were current when inner
            // began.
            inner.beginCatchFrame();
            caughtInner = thrown;
        }
    }
    ASSERT_NE(caughtInner, nullptr);
    EXPECT_EQ(caughtInner, core->currentException());
    EXPECT_EQ(textOf(atomString(caughtInner->atom())), "thrown");
    EXPECT_EQ(core->exceptionFrame(), &outer) << "the next outer frame heads the chain";
    EXPECT_EQ(core->callStack(), &outerNode);
    EXPECT_EQ(core->currentMethodFrame(), &outerMethodFrame);
    EXPECT_EQ(f.gc->stackPosition().top, outerTop);
    outer.endTryFrame();
    EXPECT_EQ(core->exceptionFrame(), nullptr);
}

TEST_F(ExceptionTest, FramesThatNeverBeganOrThatTheExceptionPassesLeaveTheChainConsistent)
{
    // A frame made without a core is not linked to anything, so ending it has to leave the empty
    // chain as it is.
    ExceptionFrame never;
    never.endTryFrame();
    EXPECT_EQ(core->exceptionFrame(), nullptr);

    // The frame inside the body is nested in the one that catching() makes. Unwinding destroys it
    // before the outer handler runs; if it stayed linked, the chain would head at a dead object.
    Exception* caught = catching([&] {
        ExceptionFrame passed(core); // no catch here: its destructor unlinks it
        core->throwAtom(integerAtom(7));
    });
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->atom(), integerAtom(7));
    EXPECT_EQ(core->exceptionFrame(), nullptr);
}

TEST_F(ExceptionTest, WillBeCaughtReadsTheCatchActionsFromTheInnermostFrame)
{
    // A method with a handler for every value over [0, 10) on the call stack.
    CatchTable* table = CatchTable::create(f.gc, 1);
    table->setHandler(0, nullptr, nullptr, 20, 0, 10);
    envA->method()->setCatchTable(table);
    keep(table);
    // The node gets the address of this variable, so the loop below moves the method to another
    // position by assigning to it, with no need to link again.
    int32_t position = 5;
    CallStackNode node;
    node.linkMethodFrame(envA, nullptr, nullptr, &position);
    Exception* exception = new (f.gc) Exception(core, integerAtom(1));

    EXPECT_FALSE(core->willBeCaught(exception)) << "no frame";
    struct Case {
        std::vector<int32_t> actionsOutermostFirst;
        int32_t position;
        bool expected;
    };
    // The search starts at the last action listed, the innermost frame, and kCatchPassesOn hands
    // the question to the next one out. With { kCatchTakesAll, kCatchPassesOn } the inner frame
    // passes and the outer one takes it, so the answer is true; with kCatchStopsSearch outside it
    // is false. An action of 0 counts as caught even at position 0, where no handler is looked at.
    const Case cases[] = {
        { { kCatchTakesAll }, 0, true }, { { 0 }, 0, true },
        { { kCatchTakesAll, kCatchStopsSearch }, 5, false }, // stops even though a handler matches
        { { kCatchTakesAll, kCatchPassesOn }, 0, true }, { { kCatchStopsSearch, kCatchPassesOn }, 0, false },
        { { kCatchSearchesHandlers }, 5, true }, { { kCatchSearchesHandlers }, 12, false }, // outside the range
        { { kCatchSearchesHandlers }, 0, false }, // a node at position 0 is not searched
    };
    for (const Case& c : cases) {
        position = c.position;
        // The chain refers to frames by address, so each one gets its own allocation: a vector
        // holding the frames themselves would have to move them as it grows.
        std::vector<std::unique_ptr<ExceptionFrame>> frames;
        for (int32_t action : c.actionsOutermostFirst) {
            frames.push_back(std::make_unique<ExceptionFrame>(core));
            frames.back()->setCatchAction(action);
        }
        EXPECT_EQ(core->willBeCaught(exception), c.expected) << c.actionsOutermostFirst.back() << "@" << c.position;
        // Frames go innermost first, the reverse of their linking, so the one destroyed is the
        // head of the chain.
        while (!frames.empty())
            frames.pop_back();
    }

    position = 5;
    exception->setFlag(Exception::kUncatchable);
    ExceptionFrame frame(core);
    EXPECT_FALSE(core->willBeCaught(exception)) << "no script handler takes an uncatchable exception";
    // Starts at a value that is no valid answer, so the -1 below proves that the lookup wrote it.
    // Position 5 lies inside [0, 10) and the handler takes every type, which leaves the flag as
    // the reason for the refusal.
    int32_t index = 7;
    EXPECT_EQ(core->findCatchHandler(envA->method(), 5, exception, &index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST_F(ExceptionTest, FindCatchHandlerTakesTheFirstHandlerByRangeAndType)
{
    Traits* typeA = instanceTraits(pool, "A");
    Traits* typeB = instanceTraits(pool, "B");
    CatchTable* table = CatchTable::create(f.gc, 3);
    // The ranges overlap, so both the order of the table and the types matter. At position 7 the
    // three ranges all apply: a B would stop at handler 1, while an integer fails both typed
    // handlers and falls to handler 2, whose null type accepts it.
    table->setHandler(0, typeA, nullptr, 100, 0, 10);
    table->setHandler(1, typeB, nullptr, 200, 0, 20);
    table->setHandler(2, nullptr, nullptr, 300, 5, 30);
    envA->method()->setCatchTable(table);
    keep(table);
    BaseObject* b = keep(atomObject(classNamed("B")->newInstance()));
    Exception* throwsB = new (f.gc) Exception(core, b->toAtom());
    Exception* throwsInt = new (f.gc) Exception(core, integerAtom(3));
    struct Case {
        Exception* exception;
        int32_t position;
        int32_t index;
    };
    const Case cases[] = {
        { throwsB, 2, 1 }, // the first handler's type does not accept a B
        { throwsB, 25, 2 }, { throwsInt, 2, -1 }, { throwsInt, 7, 2 },
        { throwsInt, 30, -1 }, // the range excludes its end
    };
    for (const Case& c : cases) {
        int32_t index = 99;
        const CatchTableHandler* handler = core->findCatchHandler(envA->method(), c.position, c.exception, &index);
        EXPECT_EQ(index, c.index) << c.position;
        EXPECT_EQ(handler != nullptr, c.index >= 0);
    }
    // Unlike findCatchHandler(), which answers null and -1, this call throws when nothing matches.
    // The pointer comparison shows that the same Exception object comes back, not a new one around
    // the same value.
    Exception* rethrown = catching([&] { core->findExceptionHandler(envA->method(), 2, throwsInt); });
    EXPECT_EQ(rethrown, throwsInt) << "without a handler the exception is thrown again";
}

// Lives at namespace scope because the output hook below is a lambda without captures and could
// not reach a local string.
std::string g_console;

TEST_F(ExceptionTest, VerboseCoresPrintTheHandlerTheyEnter)
{
    CatchTable* table = CatchTable::create(f.gc, 1);
    table->setHandler(0, instanceTraits(pool, "B"), nullptr, 20, 0, 10);
    envA->method()->setCatchTable(table);
    keep(table);
    BaseObject* b = keep(atomObject(classNamed("B")->newInstance()));
    Exception* exception = new (f.gc) Exception(core, b->toAtom());
    g_console.clear();
    // The hook is shared by the process, so the earlier one is put back before the final check.
    PlatformOutputHook previous = platformOutputHook();
    setPlatformOutputHook([](const char* text) { g_console += text; });
    int32_t index;
    core->findCatchHandler(envA->method(), 3, exception, &index);
    EXPECT_EQ(g_console, "") << "quiet without verbose flags";
    // The same lookup is repeated with one flag set, so the flag alone accounts for the line. The
    // name printed after "catch" is the type of the handler, B.
    core->config().verboseFlags = kVerboseInterp;
    core->findCatchHandler(envA->method(), 3, exception, &index);
    core->config().verboseFlags = 0;
    setPlatformOutputHook(previous);
    EXPECT_EQ(g_console, "enter " + methodName(envA) + "() catch B\n");
}

TEST_F(ExceptionTest, TheDebuggerIsToldOfExceptionsThatWillNotBeCaught)
{
    RecordingDebugger debugger;
    core->setDebugger(&debugger);
    // Caught by a frame that takes everything: not reported, and the mark is cleared again.
    Exception* caught = catching([&] { core->throwAtom(integerAtom(1)); }, kCatchTakesAll);
    EXPECT_TRUE(debugger.reports.empty());
    EXPECT_FALSE(caught->hasFlag(Exception::kSeenByDebugger));

    // Not caught (the frame stops the search): reported once, the mark kept while it answers true.
    Exception* uncaught = catching([&] { core->throwAtom(integerAtom(2)); }, kCatchStopsSearch);
    ASSERT_EQ(debugger.reports.size(), 1u);
    EXPECT_FALSE(debugger.reports[0].willBeCaught);
    EXPECT_TRUE(uncaught->hasFlag(Exception::kSeenByDebugger));
    // Throws the same Exception object again instead of wrapping its value afresh. The mark
    // travels with the object, which is why the count stays at 1.
    catching([&] { core->throwException(uncaught); }, kCatchStopsSearch);
    EXPECT_EQ(debugger.reports.size(), 1u) << "a rethrow of a reported exception is not reported again";

    // A debugger that sees caught exceptions; one that declines keeps no mark.
    core->setDebuggerSeesCaughtExceptions(true);
    // With this answer the core has to take the mark off again, although the report itself was
    // delivered.
    debugger.answer = false;
    Exception* declined = catching([&] { core->throwAtom(integerAtom(3)); }, kCatchTakesAll);
    ASSERT_EQ(debugger.reports.size(), 2u);
    EXPECT_TRUE(debugger.reports[1].willBeCaught);
    EXPECT_FALSE(declined->hasFlag(Exception::kSeenByDebugger));
    // The debugger is a local of this test, so the core must let go of it before it is destroyed.
    core->setDebugger(nullptr);
}

TEST_F(ExceptionTest, TelemetryReportsTheThrownValueAndTheRunningMethods)
{
    RecordingTelemetry telemetry;
    core->setTelemetry(&telemetry);
    catching([&] { core->throwAtom(stringAtom(latin1("oops"))); });
    EXPECT_TRUE(telemetry.events.empty()) << "nothing is sent while the sink is not enabled";

    telemetry.enabled = 1;
    {
        // The order of these frames sets the order of the reported methods: envB is the innermost
        // and comes first, envA follows.
        MethodFrame outer(core, envA);
        MethodFrame inner(core, envB);
        catching([&] { core->throwAtom(stringAtom(latin1("oops"))); });
        BaseObject* a = keep(atomObject(classNamed("A")->newInstance()));
        catching([&] { core->throwAtom(a->toAtom()); });
        // This throw must add no event, which is what the count of 2 below relies on: one for the
        // string and one for the instance of A.
        Exception* quiet = new (f.gc) Exception(core, integerAtom(1));
        quiet->setFlag(Exception::kNotForTelemetry);
        catching([&] { core->throwException(quiet); });
    }
    ASSERT_EQ(telemetry.events.size(), 2u);
    EXPECT_EQ(telemetry.events[0].first, ".mw.exception");
    // An event's text is the thrown value, a newline, then one method name per line with a newline
    // after the last. The instance of A is reported by its class name.
    std::string methods = methodName(envB) + "\n" + methodName(envA) + "\n";
    EXPECT_EQ(telemetry.events[0].second, "oops\n" + methods);
    EXPECT_EQ(telemetry.events[1].second, "A\n" + methods);
    core->setTelemetry(nullptr);
}

TEST_F(ExceptionTest, TracesOfTheCallStackPrintAtMost64LinesWithTheirFiles)
{
    std::vector<std::unique_ptr<CallStackNode>> nodes;
    for (int32_t i = 0; i < 70; ++i) {
        nodes.push_back(std::make_unique<CallStackNode>());
        nodes.back()->linkMethodFrame(i % 2 ? envA : envB, nullptr, nullptr, nullptr);
        nodes.back()->setLine(i);
    }
    // Only the innermost node gets a file. Its line therefore ends in a bracketed file and line
    // number, while the one after it shows the method alone.
    nodes.back()->setFile(latin1("C:\\src;com\\x;Foo.as"));
    StackTrace* trace = StackTrace::capture(core);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->count(), 70);
    EXPECT_EQ(trace->element(0).line, 69) << "innermost first";
    EXPECT_EQ(reinterpret_cast<MethodInfo*>(trace->element(0).method), envA->method());
    String* text = trace->format(core);
    std::string printed = textOf(text);
    // Newlines separate lines and none follows the last, so 64 lines hold 63 of them. The limit
    // applies to the text only: count() above is still 70.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 63) << "64 lines";
    std::string first = printed.substr(0, printed.find('\n'));
    EXPECT_EQ(first, "\tat " + methodName(envA) + "()[C:\\src\\com\\x\\Foo.as:69]");
    // Cuts out the second line, the text between the first and the second newline.
    EXPECT_EQ(
        printed.substr(printed.find('\n') + 1, printed.find('\n', printed.find('\n') + 1) - printed.find('\n') - 1),
        "\tat " + methodName(envB) + "()");
    // Compares pointers: the second call has to return the very String that the first one made.
    EXPECT_EQ(trace->format(core), text) << "the text is cached";
}

TEST_F(ExceptionTest, FileNamesTurnSemicolonsIntoOneSeparator)
{
    // A name without a backslash gets '/' as its separator. Semicolons in a row, or one next to an
    // existing separator, collapse: in "/src/;a;B" the slash before the first semicolon already
    // separates, so the result is "/src/a/B".
    const std::pair<const char*, const char*> cases[] = {
        { "C:\\src;com\\x;Foo", "C:\\src\\com\\x\\Foo" },
        { "/src/;a;B", "/src/a/B" },
        { "C:\\src;;Foo", "C:\\src\\Foo" },
        { "root;pkg;;File.as", "root/pkg/File.as" },
        { "a/b\\c;d", "a/b\\c\\d" }, // a backslash anywhere selects it; slashes stay
        { ";x", "/x" },
    };
    for (const auto& [name, expected] : cases) {
        std::string out;
        StackTrace::appendFileName(out, latin1(name));
        EXPECT_EQ(out, expected) << name;
    }
}

TEST_F(ExceptionTest, ElementsWithoutMethodsPrintNothing)
{
    StackTrace* trace = StackTrace::create(f.gc, 3);
    trace->setElement(0, { StackTrace::kNoMethod, 0, nullptr, nullptr });
    trace->setElement(1, { reinterpret_cast<uintptr_t>(envA->method()), 3, nullptr, nullptr });
    trace->setElement(2, { 0, 0, nullptr, nullptr });
    EXPECT_EQ(textOf(trace->format(core)), "\n\tat " + methodName(envA) + "()");
}

TEST_F(ExceptionTest, CaptureWithoutCallStackFollowsCompatibilityBit19)
{
    MethodFrame outer(core, envA);
    MethodFrame native(core, codeContext);
    MethodFrame inner(core, envB);
    // Method frames exist but no call stack node does, and without the compatibility flag the
    // capture gives nothing.
    EXPECT_EQ(StackTrace::capture(core), nullptr);
    Exception* exception = new (f.gc) Exception(core, stringAtom(latin1("x")));
    EXPECT_EQ(exception->stackTrace(), nullptr) << "a thrown non-Error value has no trace";

    // With the flag set, capture falls back to the chain of method frames. Three are linked and
    // two are reported, innermost first, because the one entered with codeContext is left out.
    codeContext->setCompatibilityFlags(kCompatibilityStackTraces);
    StackTrace* trace = StackTrace::capture(core);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->count(), 2) << "native entry frames are skipped";
    EXPECT_EQ(reinterpret_cast<MethodInfo*>(trace->element(0).method), envB->method());
    EXPECT_EQ(textOf(trace->format(core)), "\tat " + methodName(envB) + "()\n\tat " + methodName(envA) + "()");
    codeContext->setCompatibilityFlags(0);
}

// A sampler that counts the samples taken.
class CountingSampler final : public tbgc::Sampler {
public:
    uintptr_t entryState() override { return 0; }
    void pause() override { }
    void resume(uintptr_t) override { }
    uint32_t label(const char*) override { return 0; }
    void endLabel(uint32_t) override { }
    void sampleIfDue() override { ++samples; }
    int samples = 0;
};

TEST_F(ExceptionTest, PseudoFramesAreNamedAndLinkedOnlyWhileSampling)
{
    EXPECT_EQ(pseudoFrameName(core, "[newclass]"), nullptr) << "no sampler";
    {
        // A null name, which is what pseudoFrameName() gives without a sampler, makes a node that
        // stays out of the call stack and has depth 0.
        CallStackNode unnamed(core, nullptr);
        EXPECT_EQ(core->callStack(), nullptr);
        EXPECT_EQ(unnamed.depth(), 0);
    }
    CountingSampler sampler;
    f.gc->setSampler(&sampler);
    // Even with a sampler the name is only looked up, not interned: the answer is null until
    // internConstantString() has made the string, and then that same String.
    EXPECT_EQ(pseudoFrameName(core, "[not interned yet]"), nullptr);
    String* interned = core->internConstantString("[newclass]");
    String* name = pseudoFrameName(core, "[newclass]");
    EXPECT_EQ(name, interned);
    {
        CallStackNode method;
        method.linkMethodFrame(envA, nullptr, nullptr, nullptr);
        int samplesBefore = sampler.samples;
        {
            // The method's node has depth 1, so the pseudo frame on top of it has depth 2. It
            // lives in its own block so that its destructor runs before the samples are counted.
            CallStackNode pseudo(core, name);
            EXPECT_EQ(core->callStack(), &pseudo);
            EXPECT_EQ(pseudo.depth(), 2);
        }
        EXPECT_EQ(sampler.samples, samplesBefore + 2) << "construction and destruction take pending samples";
        // Linked a second time for the capture. A pseudo frame's element carries the name and a
        // method of 0, and the real method follows as element 1.
        CallStackNode pseudo(core, name);
        StackTrace* trace = StackTrace::capture(core);
        EXPECT_EQ(trace->element(0).pseudoName, name);
        EXPECT_EQ(trace->element(0).method, 0u);
        EXPECT_EQ(reinterpret_cast<MethodInfo*>(trace->element(1).method), envA->method());
    }
    EXPECT_EQ(core->callStack(), nullptr);
    // The sampler is a local as well, so the collector must drop it before the test returns.
    f.gc->setSampler(nullptr);
}

TEST_F(ExceptionTest, FrameValuesAreVisitedLastRegisterFirst)
{
    struct Collect final : CallStackValueVisitor {
        void visit(Atom value) override { values.push_back(value); }
        std::vector<Atom> values;
    } collect;
    MethodInfo* method = envA->method();
    int32_t size = method->getMethodSignature()->frameSize();
    std::vector<uint64_t> frame(size_t(size) + 1);
    // Each register holds its own index, which makes the order of the visit readable from the
    // values.
    for (int32_t i = 0; i < size; ++i)
        frame[size_t(i)] = integerAtom(i);
    CallStackNode node;
    node.linkMethodFrame(envA, frame.data(), nullptr, nullptr);
    node.visitValues(&collect);
    // The count comes from the body that the fixture gave A's initialiser: 3 + 1 + 1 = 5. For a
    // frame of that size the visitor sees 4, 3, 2, 1, 0 and then one more value from the scope
    // chain.
    ASSERT_GE(size, 5) << "3 locals, a scope and a stack entry";
    for (int32_t i = 0; i < size; ++i)
        EXPECT_EQ(collect.values[size_t(i)], integerAtom(size - 1 - i));
    // Then the objects of the scope chain: the class object of A.
    ASSERT_EQ(collect.values.size(), size_t(size) + 1);
    EXPECT_EQ(collect.values.back(), classNamed("A")->toAtom());
}

} // namespace
} // namespace mvmplus::test
