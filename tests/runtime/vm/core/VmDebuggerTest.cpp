/*
 * Tests the debugger core: which lines stop execution, how steps end, what frames show and what is
 * traced. The fixture installs a recording front end before loading class C, so that the load
 * registers the pool's source files and lines. Call objects then act as running methods: building
 * one links a call-stack node, its line calls feed debugLine, and destroying it unlinks the node.
 * A stop lands in enterDebugger, which notes method, line and depth and takes the next queued
 * command. Breakpoints and commands are therefore set first, then the calls run and the list of
 * stops is compared.
 */
#include "runtime/vm/core/VmDebugger.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/AbcInfo.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/DebugFrame.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/MethodDebugInfo.h"
#include "runtime/vm/core/SourceFile.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"
#include "tools/abc/BytecodeAssembler.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

// What the user does when the debugger stops.
enum class Command { Resume, StepInto, StepOver, StepOut, RestoreStep };

// A debugger front end that records where execution stopped and answers each stop with the next
// scripted command.
class StopRecordingDebugger final : public VmDebugger {
public:
    // Depth is 1 for the outermost call, so inner called by outer has 2. The defaulted comparison
    // lets tests compare whole stop lists at once.
    struct Stop {
        std::string method;
        int32_t line;
        int32_t depth;
        bool operator==(const Stop&) const = default;
    };

    bool reportException(Exception*, bool) override { return false; }
    void enterDebugger() override
    {
        CallStackNode* node = core()->callStack();
        std::string name;
        appendStringText(name, node->info()->getMethodName());
        // Names come as class/method: in C/outer the slash is at index 1, and the text from index
        // 2 on, outer, is kept. A name without a slash is kept whole, since npos + 1 wraps to 0.
        stops.push_back({ name.substr(name.find('/') + 1), node->line(), node->depth() });
        // Read before the command below runs, because a step command turns the stepping state on
        // again.
        steppingWhenEntered.push_back(isStepping());
        // An empty queue means Resume, so a test lists just the commands it needs and execution
        // then runs on.
        Command command = commands.empty() ? Command::Resume : commands.front();
        if (!commands.empty())
            commands.pop_front();
        switch (command) {
        case Command::Resume:
            break;
        case Command::StepInto:
            stepInto();
            break;
        case Command::StepOver:
            stepOver();
            break;
        case Command::StepOut:
            stepOut();
            break;
        case Command::RestoreStep:
            restoreStepState();
            break;
        }
    }
    void methodEntered(MethodEnv* env) override { entered.push_back(env->method()); }
    bool shouldBreakNow() override
    {
        ++breakQueries;
        return breakNow;
    }

    std::vector<Stop> stops;
    std::vector<bool> steppingWhenEntered;
    std::deque<Command> commands;
    std::vector<MethodInfo*> entered;
    int breakQueries = 0;
    bool breakNow = false;
};

using Stop = StopRecordingDebugger::Stop;

// A class C whose methods outer, inner and act carry code from "Main.src" (outer and inner) and
// "Other.src" (act): outer's lines are 10 to 13, inner's 20 to 22 and act's 30. The test's bodies
// stand in for running code: they link the method's call-stack node, report entry, files and lines
// as compiled code and the interpreter do, and on return report the caller's line again.
class VmDebuggerTest : public ObjectTest {
protected:
    VmDebuggerTest()
    {
        // Has to come before the load, because the pool is registered with the debugger while it
        // is being loaded.
        core->setDebugger(&debugger);
        BlockBuilder block = newBlock();
        abc::ConstantPool& constants = block.pool();
        m_outer = block.method({ .paramTypes = { {}, {} } });
        m_inner = block.method({ .paramTypes = { {} } });
        m_act = block.method({ .flags = abc::MethodFlag::NeedActivation });
        m_empty = block.method();
        m_huge = block.method();
        block.addClass("C", "Object", 0,
            { abc::Trait::method(block.name("outer"), m_outer), abc::Trait::method(block.name("inner"), m_inner),
                abc::Trait::method(block.name("act"), m_act), abc::Trait::method(block.name("empty"), m_empty),
                abc::Trait::method(block.name("huge"), m_huge) });
        abc::StringIndex mainFile = constants.internString("Main.src");
        abc::StringIndex otherFile = constants.internString("Other.src");
        abc::StringIndex total = constants.internString("total");

        abc::BytecodeAssembler outer;
        outer.op(abc::OP_debugfile, mainFile);
        // Gives register 3 the name total. In outer, register 0 is the receiver, 1 and 2 are the
        // parameters and 3 and 4 the locals, which adds up to the localCount of 5.
        outer.debug(1, total, 3, 0);
        for (uint32_t line : { 10, 11, 12, 13 })
            outer.op(abc::OP_debugline, line);
        outer.op(abc::OP_returnvoid);
        block.writer().addBody({ .method = m_outer, .maxStack = 1, .localCount = 5, .code = outer.finish() });

        abc::BytecodeAssembler inner;
        inner.op(abc::OP_debugfile, mainFile);
        // The last line is beyond what a source file can hold: not kept.
        for (uint32_t line : { 20u, 21u, 22u, 300u, 0x3fffffffu })
            inner.op(abc::OP_debugline, line);
        inner.op(abc::OP_returnvoid);
        block.writer().addBody({ .method = m_inner, .maxStack = 1, .localCount = 2, .code = inner.finish() });

        // act's code ends inside an instruction after line 30: the scan keeps what it read before.
        abc::BytecodeAssembler act;
        act.op(abc::OP_debugfile, otherFile);
        act.op(abc::OP_debugline, 30);
        // No line is read under this second file, so act does not appear among the functions of
        // Main.src.
        act.op(abc::OP_debugfile, mainFile);
        act.raw({ 0xf0 });
        block.writer().addBody({ .method = m_act, .maxStack = 1, .localCount = 2, .code = act.finish() });

        // Compiled-in bodies carry no code.
        block.writer().addBody({ .method = m_empty, .maxStack = 0, .localCount = 1 });
        // A header that claims a billion registers is not scanned (no record, no file).
        abc::BytecodeAssembler huge;
        huge.op(abc::OP_debugfile, otherFile);
        huge.op(abc::OP_debugline, 40);
        huge.op(abc::OP_returnvoid);
        block.writer().addBody({ .method = m_huge, .maxStack = 1, .localCount = 0x3fffffff, .code = huge.finish() });
        load(block);
        classVTable("C");
    }
    // The debugger is a member and dies before the base class tears down, so the core's pointer to
    // it is cleared first.
    ~VmDebuggerTest() override { core->setDebugger(nullptr); }

    MethodInfo* method(abc::MethodId id) { return pool->getMethodInfo(id.value); }
    // Searches C's dispatch table for the method, passing over empty entries. The id has to belong
    // to a method of C: another one records a failure and gives null, and Call reads through the
    // result at once.
    MethodEnv* envOf(abc::MethodId id)
    {
        VTable* ivtable = classVTable("C")->ivtable();
        for (uint32_t i = 0; i < ivtable->methodCount(); ++i) {
            if (ivtable->methodEnv(i) && ivtable->methodEnv(i)->method() == method(id))
                return ivtable->methodEnv(i);
        }
        ADD_FAILURE() << "no environment";
        return nullptr;
    }
    SourceFile* file(const char* name) { return debugger.abcInfoOf(pool)->findSource(intern(name)); }

    // One running call: its frame (registers as atoms), its node linked while it lives.
    class Call {
    public:
        // The frame is sized first, since the node is given a pointer to its data; the vector must
        // not grow after that. Registers without a value stay undefined and surplus values are
        // ignored. Linking comes before enterMethod so that the debugger finds this call on top of
        // the stack.
        Call(VmDebuggerTest& test, abc::MethodId id, std::vector<Atom> registers = {})
            : m_test(test)
        {
            MethodEnv* env = test.envOf(id);
            m_frame.assign(static_cast<size_t>(env->method()->getMethodSignature()->frameSize()), undefinedAtom);
            for (size_t i = 0; i < registers.size() && i < m_frame.size(); ++i)
                m_frame[i] = registers[i];
            m_node.emplace();
            m_node->linkMethodFrame(env, m_frame.data(), nullptr, &m_offset);
            test.debugger.enterMethod(env);
        }
        // Leaving the call reports the caller's line again, as the line it returns to.
        ~Call()
        {
            // The caller is reached through the node, so it has to be fetched before reset
            // destroys that node.
            CallStackNode* caller = m_node->next();
            m_node.reset();
            // An outermost call has no caller, and a caller that has not reported a line yet still
            // has -1; neither gets a report.
            if (caller && caller->line() > 0) {
                int32_t line = caller->line();
                // The caller still holds the line of the call, and debugLine ignores a repeat of
                // the current line. Setting -1 first makes the report count: outer, standing at
                // 11, is told 11 again once inner is gone.
                caller->setLine(-1);
                m_test.debugger.debugLine(line);
            }
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        void file(const char* name) { m_test.debugger.debugFile(m_test.intern(name)); }
        void line(int32_t line) { m_test.debugger.debugLine(line); }
        CallStackNode& node() { return *m_node; }
        std::vector<uint64_t>& frame() { return m_frame; }

    private:
        VmDebuggerTest& m_test;
        std::vector<uint64_t> m_frame;
        int32_t m_offset = 0;
        std::optional<CallStackNode> m_node;
    };

    // outer runs lines 10 and 11, calls inner (lines 20, 21, 22) from line 11, then runs 12 and 13.
    void runOuter()
    {
        Call outer(*this, m_outer);
        outer.file("Main.src");
        outer.line(10);
        outer.line(11);
        {
            Call inner(*this, m_inner);
            inner.file("Main.src");
            for (int32_t line : { 20, 21, 22 })
                inner.line(line);
        }
        outer.line(12);
        outer.line(13);
    }

    StopRecordingDebugger debugger;
    abc::MethodId m_outer;
    abc::MethodId m_inner;
    abc::MethodId m_act;
    abc::MethodId m_empty;
    abc::MethodId m_huge;
};

TEST_F(VmDebuggerTest, RegistersSourceFilesLinesAndRegisterNamesOfAPool)
{
    ASSERT_EQ(debugger.abcCount(), 1);
    AbcInfo* info = debugger.abcAt(0);
    EXPECT_EQ(info->pool(), pool);
    EXPECT_EQ(debugger.abcInfoOf(pool), info);
    // In the order the code names them; Main.src once although three methods name it.
    ASSERT_EQ(info->sourceCount(), 2);
    SourceFile* main = info->sourceAt(0);
    EXPECT_EQ(main, file("Main.src"));
    EXPECT_EQ(info->sourceAt(1), file("Other.src"));
    ASSERT_EQ(main->functionCount(), 2);
    EXPECT_EQ(main->functionAt(0), method(m_outer));
    EXPECT_EQ(main->functionAt(1), method(m_inner));
    for (int32_t line : { 10, 11, 12, 13, 20, 21, 22, 300 })
        EXPECT_TRUE(main->hasCode(line)) << line;
    for (int32_t line : { 0, 9, 14, 30, 299, 0x3fffffff })
        EXPECT_FALSE(main->hasCode(line)) << line;
    EXPECT_FALSE(main->setBreakpoint(0x3fffffff));
    // act's scan stopped at the cut-off instruction: line 30 of Other.src only.
    EXPECT_TRUE(file("Other.src")->hasCode(30));
    EXPECT_EQ(file("Other.src")->functionCount(), 1);
    EXPECT_FALSE(file("Other.src")->hasCode(40));
    EXPECT_EQ(method(m_huge)->debugInfo(), nullptr);

    EXPECT_EQ(method(m_outer)->firstLine(), 10);
    EXPECT_EQ(method(m_outer)->lastLine(), 13);
    std::string name;
    appendStringText(name, method(m_outer)->registerName(3));
    EXPECT_EQ(name, "total");
    // A body without code gets its record and names no file.
    EXPECT_NE(method(m_empty)->debugInfo(), nullptr);
    EXPECT_EQ(method(m_empty)->firstLine(), 0);

    // Registering the pool again changes nothing.
    debugger.processAbc(pool, pool->code(), nullptr);
    EXPECT_EQ(debugger.abcCount(), 1);
    EXPECT_EQ(debugger.abcAt(1), nullptr);
}

TEST_F(VmDebuggerTest, ABreakpointOnALineWithoutCodeIsRefused)
{
    SourceFile* main = file("Main.src");
    EXPECT_FALSE(main->setBreakpoint(14));
    EXPECT_FALSE(main->hasBreakpoint(14));
    EXPECT_FALSE(main->clearBreakpoint(14));
    EXPECT_TRUE(main->setBreakpoint(12));
    // Past the inline words of the set.
    EXPECT_TRUE(main->setBreakpoint(300));
    EXPECT_FALSE(main->setBreakpoint(299));
    EXPECT_TRUE(main->hasBreakpoint(12));
    EXPECT_TRUE(main->hasBreakpoint(300));
    EXPECT_TRUE(main->clearBreakpoint(12));
    EXPECT_FALSE(main->clearBreakpoint(12));
    EXPECT_FALSE(main->hasBreakpoint(12));
    EXPECT_TRUE(main->hasBreakpoint(300));
}

TEST_F(VmDebuggerTest, BreakpointsStopOnlyOnLinesReportedAfterTheFirst)
{
    file("Main.src")->setBreakpoint(10);
    file("Main.src")->setBreakpoint(12);
    file("Main.src")->setBreakpoint(20);
    runOuter();
    // Lines 10 and 20 are the entry lines of their frames: never tested for breakpoints.
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "outer", 12, 1 } }));
    EXPECT_FALSE(debugger.steppingWhenEntered[0]);
    // Asked on every other line that no step or breakpoint stopped: 11, 21, 22, 13.
    EXPECT_EQ(debugger.breakQueries, 4);
}

TEST_F(VmDebuggerTest, ReportingTheSameLineTwiceDoesNothingTheSecondTime)
{
    file("Main.src")->setBreakpoint(11);
    Call outer(*this, m_outer);
    outer.file("Main.src");
    outer.line(10);
    outer.line(11);
    outer.line(11);
    EXPECT_EQ(debugger.stops.size(), 1u);
    // The breakpoint settled the first report of 11, and the second was dropped before the front
    // end could be asked.
    EXPECT_EQ(debugger.breakQueries, 0);
}

TEST_F(VmDebuggerTest, StepOverStaysOutOfTheCalleeAndStopsAtTheNextLineOfTheFrame)
{
    file("Main.src")->setBreakpoint(11);
    // The step starts at depth 1. Inner's lines arrive at depth 2 and pass, the repeated 11 on
    // return passes too, and 12 is the next change at depth 1. The second step ends at 13 in the
    // same way.
    debugger.commands = { Command::StepOver, Command::StepOver };
    runOuter();
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "outer", 11, 1 }, { "outer", 12, 1 }, { "outer", 13, 1 } }));
}

TEST_F(VmDebuggerTest, StepOverAtTheEndOfACalleeStopsInTheCallerOnReturn)
{
    file("Main.src")->setBreakpoint(21);
    // The first step goes from 21 to 22. Inner has no further line, so the second ends when the
    // return reports outer's 11 at depth 1, below the depth 2 where it began.
    debugger.commands = { Command::StepOver, Command::StepOver };
    runOuter();
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "inner", 21, 2 }, { "inner", 22, 2 }, { "outer", 11, 1 } }));
}

TEST_F(VmDebuggerTest, StepIntoStopsAtTheFirstLineChangeInsideTheCallee)
{
    file("Main.src")->setBreakpoint(11);
    debugger.commands = { Command::StepInto, Command::StepInto };
    runOuter();
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "outer", 11, 1 }, { "inner", 21, 2 }, { "inner", 22, 2 } }));
}

TEST_F(VmDebuggerTest, StepOutStopsAtTheFirstLineReportedAfterTheFrameReturned)
{
    file("Main.src")->setBreakpoint(21);
    debugger.commands = { Command::StepOut };
    runOuter();
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "inner", 21, 2 }, { "outer", 11, 1 } }));
}

TEST_F(VmDebuggerTest, AStopClearsTheStepAndRestoreStepStatePutsItBack)
{
    // A step over from line 10 meets a breakpoint inside the callee; resuming that step stops at
    // outer's next line after the call.
    file("Main.src")->setBreakpoint(11);
    file("Main.src")->setBreakpoint(21);
    // The step begins at outer's 11, depth 1. The stop at inner's 21 clears it and RestoreStep
    // brings it back with its depths, so 22 at depth 2 and the repeated 11 pass and 12 ends it.
    // That last stop finds no command, which leaves no step pending and both depths at -1.
    debugger.commands = { Command::StepOver, Command::RestoreStep };
    runOuter();
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "outer", 11, 1 }, { "inner", 21, 2 }, { "outer", 12, 1 } }));
    EXPECT_FALSE(debugger.isStepping());
    EXPECT_EQ(debugger.stopDepth(), -1);
    EXPECT_EQ(debugger.returnDepth(), -1);
}

TEST_F(VmDebuggerTest, StepCommandsTakeTheirDepthsFromTheInnermostFrame)
{
    // Without a running method the depth is 0.
    debugger.stepOut();
    // The stop depth of a step out is the current depth less one: 0 gives -1, the value that step
    // into also sets.
    EXPECT_EQ(debugger.stopDepth(), -1);
    EXPECT_EQ(debugger.returnDepth(), 0);
    Call outer(*this, m_outer);
    Call inner(*this, m_inner);
    struct Case {
        void (VmDebugger::*command)();
        int32_t stopDepth;
        int32_t returnDepth;
    };
    // From inner at depth 2, step into sets no depth limit (-1), step over stops at line changes
    // at depth 2 or less, and step out takes the caller's depth, 2 - 1 = 1. The return depth is
    // the current depth, 2, for all three.
    for (Case c : { Case { &VmDebugger::stepInto, -1, 2 }, Case { &VmDebugger::stepOver, 2, 2 },
             Case { &VmDebugger::stepOut, 1, 2 } }) {
        (debugger.*c.command)();
        EXPECT_TRUE(debugger.isStepping());
        EXPECT_EQ(debugger.stopDepth(), c.stopDepth);
        EXPECT_EQ(debugger.returnDepth(), c.returnDepth);
    }
}

TEST_F(VmDebuggerTest, TheFrontEndMayAskToStopOnAnyLineButTheEntryLine)
{
    debugger.breakNow = true;
    Call outer(*this, m_outer);
    outer.line(10);
    EXPECT_TRUE(debugger.stops.empty());
    outer.line(11);
    EXPECT_EQ(debugger.stops, (std::vector<Stop> { { "outer", 11, 1 } }));
}

TEST_F(VmDebuggerTest, EnterMethodTellsTheFrontEndOfMethodsWithScriptCode)
{
    Call outer(*this, m_outer);
    EXPECT_EQ(debugger.entered, (std::vector<MethodInfo*> { method(m_outer) }));
    EXPECT_EQ(outer.node().line(), -1);
    outer.file("Other.src");
    std::string name;
    appendStringText(name, outer.node().file());
    EXPECT_EQ(name, "Other.src");
}

TEST_F(VmDebuggerTest, FrameCountStopsAt500)
{
    EXPECT_EQ(debugger.frameCount(), 0);
    String* name = intern("[pseudo]");
    // The nodes link to one another, so each gets its own allocation and keeps its address while
    // the vector grows.
    std::vector<std::unique_ptr<CallStackNode>> nodes;
    for (int i = 0; i < 600; ++i)
        nodes.push_back(std::make_unique<CallStackNode>(core, name));
    EXPECT_EQ(debugger.frameCount(), 500);
    // The cap applies to the count alone. frameAt numbers frames from the innermost, so of 600
    // nodes index 599 is the oldest, with depth 1, and 600 is out of range.
    EXPECT_NE(debugger.frameAt(599), nullptr);
    EXPECT_EQ(debugger.frameAt(599)->node()->depth(), 1);
    EXPECT_EQ(debugger.frameAt(600), nullptr);
    EXPECT_EQ(debugger.frameAt(-1), nullptr);
    // Nodes are taken off newest first, the order in which calls return; the vector's own
    // destructor would not promise that order.
    while (!nodes.empty())
        nodes.pop_back();
    EXPECT_EQ(debugger.frameCount(), 0);
}

TEST_F(VmDebuggerTest, FramesReadAndWriteTheRegistersOfTheirCall)
{
    Atom receiver = newObject(undefinedAtom);
    Call outer(*this, m_outer, { receiver, integerAtom(7), str("b"), integerAtom(3), integerAtom(4) });
    outer.file("Main.src");
    outer.line(12);
    Call act(*this, m_act, { receiver, 0 });
    BaseObject* activation = atomObject(newObject(undefinedAtom));
    // The activation goes in as a bare pointer, without the tag an atom carries, so the frame has
    // to know that this register is special.
    act.frame()[1] = reinterpret_cast<uintptr_t>(activation);

    ASSERT_EQ(debugger.frameCount(), 2);
    std::unique_ptr<DebugFrame> frame = debugger.frameAt(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->method(), method(m_outer));
    SourceFile* source = nullptr;
    int32_t line = 0;
    EXPECT_TRUE(frame->sourceLocation(source, line));
    EXPECT_EQ(source, file("Main.src"));
    EXPECT_EQ(line, 12);
    EXPECT_EQ(frame->receiver(), receiver);
    std::vector<Atom> values;
    EXPECT_TRUE(frame->arguments(values));
    EXPECT_EQ(values, (std::vector<Atom> { integerAtom(7), str("b") }));
    EXPECT_TRUE(frame->locals(values));
    EXPECT_EQ(values, (std::vector<Atom> { integerAtom(3), integerAtom(4) }));
    // Arguments are numbered from 1 and outer has two, so 3 is refused, and so is 0, the
    // receiver's register. Locals are numbered from 0 and follow the arguments: local 1 is
    // register 3 + 1 = 4.
    EXPECT_TRUE(frame->setArgument(2, integerAtom(9)));
    EXPECT_FALSE(frame->setArgument(3, integerAtom(9)));
    EXPECT_FALSE(frame->setArgument(0, integerAtom(9)));
    EXPECT_TRUE(frame->setLocal(1, integerAtom(5)));
    EXPECT_FALSE(frame->setLocal(2, integerAtom(5)));
    EXPECT_EQ(outer.frame()[2], integerAtom(9));
    EXPECT_EQ(outer.frame()[4], integerAtom(5));

    // act keeps its activation in local 0, untagged: read as an object, never written.
    std::unique_ptr<DebugFrame> top = debugger.frameAt(0);
    EXPECT_FALSE(top->sourceLocation(source, line));
    EXPECT_TRUE(top->locals(values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], activation->toAtom());
    EXPECT_FALSE(top->setLocal(0, integerAtom(1)));
    // The list still held the activation from the previous query; an empty result shows that old
    // contents are cleared.
    EXPECT_TRUE(top->arguments(values));
    EXPECT_TRUE(values.empty());

    // A pseudo frame has no method: every query fails.
    CallStackNode pseudo(core, intern("[pseudo]"));
    std::unique_ptr<DebugFrame> none = debugger.frameAt(0);
    EXPECT_EQ(none->receiver(), undefinedAtom);
    EXPECT_FALSE(none->arguments(values));
    EXPECT_FALSE(none->setLocal(1, integerAtom(1)));
}

TEST_F(VmDebuggerTest, RegisteredPoolsSurviveCollections)
{
    file("Main.src")->setBreakpoint(12);
    f.gc->collect();
    f.gc->collect();
    ASSERT_EQ(debugger.abcCount(), 1);
    std::string name;
    appendStringText(name, debugger.abcAt(0)->sourceAt(0)->name());
    EXPECT_EQ(name, "Main.src");
    EXPECT_EQ(file("Main.src")->functionAt(1), method(m_inner));
    EXPECT_TRUE(file("Main.src")->hasBreakpoint(12));
}

// A script function standing in for the trace callback: records the arguments of each call and
// throws when told to.
class CallbackObject final : public BaseObject {
public:
    CallbackObject(VTable* vtable, MvmCore* core)
        : BaseObject(vtable, nullptr)
        , m_core(core)
    {
    }
    // argv[0] is the receiver, so the arguments run from 1 to argc. The call is recorded before
    // the throw, so a throwing call shows up in the list too.
    Atom call(int32_t argc, Atom* argv) override
    {
        std::string text;
        for (int32_t i = 1; i <= argc; ++i) {
            text += i > 1 ? "|" : "";
            appendAtomText(text, argv[i]);
        }
        calls.push_back(text);
        receivers.push_back(argv[0]);
        if (throws)
            m_core->throwAtom(integerAtom(1));
        return undefinedAtom;
    }
    std::vector<std::string> calls;
    std::vector<Atom> receivers;
    bool throws = false;

private:
    MvmCore* m_core;
};

TEST_F(VmDebuggerTest, TheTraceCallbackIsCalledOnMethodsAndLinesAndItsErrorsAreDropped)
{
    auto* callback = new (f.gc) CallbackObject(VTable::create(nullptr, nullptr, nullptr), core);
    keep(callback);
    struct Case {
        int32_t level;
        std::vector<std::string> calls;
    };
    for (const Case& c : {
             Case { 0, {} },
             Case { 1, { "\"\"|0|\"C/outer\"|\"\"" } },
             Case { 2, { "\"\"|0|\"C/outer\"|\"7,\"b\"\"" } },
             Case { 3, { "\"\"|0|\"C/outer\"|\"\"", "\"\"|11|\"C/outer\"|\"\"", "\"Main.src\"|12|\"C/outer\"|\"\"" } },
         }) {
        callback->calls.clear();
        // At level 3 the callback throws each time; its three calls still arrive, so one error
        // does not stop the next report.
        callback->throws = c.level == 3;
        debugger.setTraceCallback(callback->toAtom(), c.level);
        {
            Call outer(*this, m_outer, { nullObjectAtom, integerAtom(7), str("b") });
            outer.line(10);
            outer.line(11);
            outer.file("Main.src");
            outer.line(12);
        }
        EXPECT_EQ(callback->calls, c.calls) << c.level;
        for (Atom receiver : callback->receivers)
            EXPECT_EQ(receiver, callback->toAtom());
    }
    EXPECT_EQ(core->exceptionFrame(), nullptr);
}

// Kept outside the fixture because the output hook is a function without captures and has no test
// object to write to.
std::string s_output;

class TraceTest : public VmDebuggerTest {
protected:
    TraceTest()
    {
        setPlatformOutputHook([](const char* text) { s_output += text; });
    }
    ~TraceTest() override { setPlatformOutputHook(nullptr); }
    // The trace text with the elapsed milliseconds that start each line removed.
    static std::string untimed()
    {
        // Each line is cut at its first space, which stays: "12 MVMINF: LINE" becomes " MVMINF:
        // LINE". Each line must contain a space, as substr throws when given npos as its start.
        // The buffer is cleared at the end so that the next level starts empty.
        std::string result;
        size_t start = 0;
        while (start < s_output.size()) {
            size_t end = s_output.find('\n', start);
            std::string line = s_output.substr(start, end - start);
            result += line.substr(line.find(' ')) + "\n";
            start = end == std::string::npos ? s_output.size() : end + 1;
        }
        s_output.clear();
        return result;
    }
};

TEST_F(TraceTest, TraceLinesFollowTheConsoleLevel)
{
    s_output.clear();
    struct Case {
        int32_t level;
        const char* expected;
    };
    for (Case c : {
             Case { 0, "" },
             Case { 1, " MVMINF: MTHD C/outer ()\n" },
             Case { 2, " MVMINF: MTHD C/outer (7,\"b\")\n" },
             Case { 3,
                 " MVMINF: MTHD C/outer ()\n MVMINF: LINE    11\t\t ??? \n"
                 " MVMINF: LINE    12\t\t Main.src\n" },
             Case { 4,
                 " MVMINF: MTHD C/outer (7,\"b\")\n MVMINF: LINE    11\t\t ??? \n"
                 " MVMINF: LINE    12\t\t Main.src\n" },
         }) {
        debugger.setTraceLevel(c.level);
        {
            Call outer(*this, m_outer, { nullObjectAtom, integerAtom(7), str("b") });
            outer.line(10);
            outer.line(11);
            outer.file("Main.src");
            outer.line(12);
        }
        EXPECT_EQ(untimed(), c.expected) << c.level;
    }
}

} // namespace
} // namespace mvmplus::test
