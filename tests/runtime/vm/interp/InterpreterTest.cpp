#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/VmDebugger.h"
#include "tests/runtime/vm/interp/InterpTestSupport.h"

#include <cmath>

namespace mvmplus::interp::test {
namespace {

using InterpreterTest = InterpTest;

TEST_F(InterpreterTest, PushesSignExtendedConstants)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int32_t value;
    };
    const Case cases[] = {
        { "shortAllOnes", { 0x25, 0xff, 0xff, 0x03, 0x48 }, -1 },
        { "shortTop", { 0x25, 0x80, 0x80, 0x02, 0x48 }, -32768 },
        { "byteTop", { 0x24, 0x80, 0x48 }, -128 },
        { "byteMax", { 0x24, 0x7f, 0x48 }, 127 },
    };
    for (const Case& c : cases)
        define(c.name, {}, c.code);
    load();
    for (const Case& c : cases)
        EXPECT_EQ(call(c.name), integerAtom(c.value)) << c.name;
}

TEST_F(InterpreterTest, LookupswitchTakesTheDefaultOutOfRange)
{
    abc::BytecodeAssembler code;
    abc::Label first = code.newLabel(), second = code.newLabel(), fallback = code.newLabel();
    code.op(abc::OP_getlocal1);
    code.lookupswitch(fallback, { first, second });
    code.bind(first);
    code.pushbyte(10);
    code.op(abc::OP_returnvalue);
    code.bind(second);
    code.pushbyte(11);
    code.op(abc::OP_returnvalue);
    code.bind(fallback);
    code.pushbyte(99);
    code.op(abc::OP_returnvalue);
    define("select", { .paramTypes = { name("int") } }, code);
    load();
    EXPECT_EQ(call("select", { integerAtom(0) }), integerAtom(10));
    EXPECT_EQ(call("select", { integerAtom(1) }), integerAtom(11));
    EXPECT_EQ(call("select", { integerAtom(-1) }), integerAtom(99));
    EXPECT_EQ(call("select", { integerAtom(2) }), integerAtom(99));
}

TEST_F(InterpreterTest, ACaughtExceptionIsTheOnlyOperand)
{
    // getlocal0; pushscope; pushbyte 7; pushbyte 8; throw | handler: returnvalue. The handler
    // returns what is on top, and with max stack 2 it could not even hold the thrown value beside
    // the leftovers of the protected code.
    abc::BytecodeAssembler code;
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_pushscope);
    uint32_t from = code.offset();
    code.pushbyte(7);
    code.pushbyte(8);
    code.op(abc::OP_throw);
    uint32_t to = code.offset();
    code.op(abc::OP_returnvalue);
    define("catches", {}, code, { .maxStack = 2, .localCount = 1, .exceptions = { { from, to, to } } });

    // A handler for another type lets the exception go on.
    abc::BytecodeAssembler other;
    other.pushbyte(9);
    other.op(abc::OP_throw);
    other.op(abc::OP_returnvalue);
    define("passes", {}, other, { .maxStack = 1, .localCount = 1, .exceptions = { { 0, 3, 3, name("Error") } } });
    load();
    EXPECT_EQ(call("catches"), integerAtom(8));
    Exception* exception = mvmplus::test::catchScriptException(core, [&] { call("passes"); });
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->atom(), integerAtom(9));
}

TEST_F(InterpreterTest, ABackwardBranchTakesAPendingInterrupt)
{
    abc::BytecodeAssembler code;
    abc::Label top = code.newLabel();
    code.bind(top);
    code.op(abc::OP_label);
    code.branch(abc::OP_jump, top);
    define("spins", {}, code);
    load();
    core->raiseInterrupt(kScriptTimeout);
    EXPECT_THROW(call("spins"), mvmplus::test::InterruptThrown);
}

// A loop in a builtin method takes no interrupt at its backward branch; the stack check of the
// function it calls each round takes one that another thread raises.
TEST_F(InterpreterTest, ALoopThatCallsAFunctionIsInterruptedFromAnotherThread)
{
    define("leaf", {}, std::vector<uint8_t> { abc::OP_returnvoid });
    abc::MethodId keepGoing = define("keepGoing", {}, std::vector<uint8_t> { abc::OP_pushtrue, abc::OP_returnvalue });
    abc::BytecodeAssembler code;
    abc::Label top = code.newLabel();
    code.bind(top);
    code.op(abc::OP_label);
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_callpropvoid, name("leaf"), 0);
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_callproperty, name("keepGoing"), 0);
    code.branch(abc::OP_iftrue, top);
    code.op(abc::OP_returnvoid);
    abc::MethodId spins = define("spinsCalling", {}, code, { .maxStack = 1, .localCount = 1 });
    load();
    userMethod(spins.value)->setFlag(MethodInfo::kBuiltinMark);
    static mvmplus::test::InterruptingThread* timeout = nullptr;
    userMethod(keepGoing.value)->setInvoker([](MethodEnv*, int32_t, Atom*) { return booleanAtom(timeout->round()); });

    mvmplus::test::InterruptingThread thread(core, 100);
    timeout = &thread;
    EXPECT_EQ(thread.run([&] { call("spinsCalling"); }), kScriptTimeout);
    timeout = nullptr;
    EXPECT_EQ(core->stackLimit(), core->realStackLimit());
}

TEST_F(InterpreterTest, MissingOptionalArgumentsTakeTheirDefaults)
{
    // function (a:int, b:int = 5) { return a * 10 + b }
    abc::BytecodeAssembler code;
    code.op(abc::OP_getlocal1);
    code.pushbyte(10);
    code.op(abc::OP_multiply);
    code.op(abc::OP_getlocal2);
    code.op(abc::OP_add);
    code.op(abc::OP_returnvalue);
    define("withDefault",
        { .paramTypes = { name("int"), name("int") }, .optionalValues = { block.pool().intValue(5) } }, code);
    load();
    EXPECT_EQ(call("withDefault", { integerAtom(1) }), integerAtom(15));
    EXPECT_EQ(call("withDefault", { integerAtom(1), integerAtom(2) }), integerAtom(12));
    EXPECT_EQ(thrown([&] { call("withDefault"); }).id, 1063);
}

TEST_F(InterpreterTest, TheResultIsCoercedToTheReturnType)
{
    define("nothing", { .returnType = name("String") }, std::vector<uint8_t> { 0x21, 0x48 });
    define("half", { .returnType = name("int") }, std::vector<uint8_t> { 0x24, 0x07, 0x24, 0x02, 0xa3, 0x48 });
    load();
    EXPECT_TRUE(atomIsNull(call("nothing")));
    EXPECT_EQ(call("half"), integerAtom(3));
}

TEST_F(InterpreterTest, IntegerArithmeticOverflowsIntoDoubles)
{
    // 268435455 + 1 leaves the integer atoms; (x | 0) + 1 with x = 2^31 - 1 wraps under add_i.
    abc::BytecodeAssembler sum;
    sum.op(abc::OP_pushint, block.pool().internInt(268435455));
    sum.op(abc::OP_increment);
    sum.op(abc::OP_returnvalue);
    define("grows", {}, sum);
    abc::BytecodeAssembler wrap;
    wrap.op(abc::OP_pushint, block.pool().internInt(2147483647));
    wrap.pushbyte(1);
    wrap.op(abc::OP_add_i);
    wrap.op(abc::OP_returnvalue);
    define("wraps", {}, wrap);
    load();
    Atom grown = call("grows");
    ASSERT_TRUE(atomIsDouble(grown));
    EXPECT_EQ(atomDoubleValue(grown), 268435456.0);
    EXPECT_EQ(atomToNumber(call("wraps")), -2147483648.0);
}

TEST_F(InterpreterTest, DomainMemoryIsLittleEndianAndRangeChecked)
{
    // si32 0x04030201 at 8, then li8 at 8 and li16 at 9.
    abc::BytecodeAssembler code;
    code.op(abc::OP_pushint, block.pool().internInt(0x04030201));
    code.pushbyte(8);
    code.op(abc::OP_si32);
    code.pushbyte(8);
    code.op(abc::OP_li8);
    code.pushbyte(9);
    code.op(abc::OP_li16);
    code.op(abc::OP_add);
    code.op(abc::OP_returnvalue);
    define("memory", {}, code);
    abc::BytecodeAssembler outside;
    outside.op(abc::OP_pushint, block.pool().internInt(1 << 20));
    outside.op(abc::OP_li32);
    outside.op(abc::OP_returnvalue);
    define("outside", {}, outside);
    load();
    EXPECT_EQ(call("memory"), integerAtom(0x01 + 0x0302));
    Thrown error = thrown([&] { call("outside"); });
    EXPECT_EQ(error.errorClass, "RangeError");
    EXPECT_EQ(error.id, 1506);
}

TEST_F(InterpreterTest, WithScopesFindDynamicProperties)
{
    // with ({x: 42}) return x
    abc::BytecodeAssembler code;
    code.op(abc::OP_pushstring, block.pool().internString("x"));
    code.pushbyte(42);
    code.op(abc::OP_newobject, 1);
    code.op(abc::OP_pushwith);
    code.op(abc::OP_findpropstrict, name("x"));
    code.op(abc::OP_getproperty, name("x"));
    code.op(abc::OP_returnvalue);
    define("withScope", {}, code);
    load();
    EXPECT_EQ(call("withScope"), integerAtom(42));
}

TEST_F(InterpreterTest, TraceShowsEveryInstruction)
{
    define("traced", {}, std::vector<uint8_t> { 0x24, 0x03, 0x48 });
    load();
    core->config().verboseFlags |= kVerboseInterp;
    std::string console = consoleOf([&] { call("traced"); });
    core->config().verboseFlags &= ~kVerboseInterp;
    EXPECT_NE(console.find("interp "), std::string::npos) << console;
    EXPECT_NE(console.find("0:pushbyte 3"), std::string::npos) << console;
    EXPECT_NE(console.find("(3)"), std::string::npos) << console;
    EXPECT_NE(console.find("exit "), std::string::npos) << console;
}

} // namespace
} // namespace mvmplus::interp::test

namespace mvmplus::interp::test {
namespace {

using ExecutionModesTest = InterpTest;

TEST_F(ExecutionModesTest, AMethodIsVerifiedOnItsFirstCallOnly)
{
    define("seven", {}, std::vector<uint8_t> { 0x24, 0x07, 0x48 });
    load();
    MethodInfo* seven = userPool->getMethodInfo(0);
    EXPECT_FALSE(seven->hasFlag(MethodInfo::kInterpreted));
    core->config().verboseFlags |= kVerboseExecPolicy;
    std::string first = consoleOf([&] { EXPECT_EQ(call("seven"), integerAtom(7)); });
    std::string second = consoleOf([&] { EXPECT_EQ(call("seven"), integerAtom(7)); });
    core->config().verboseFlags &= ~kVerboseExecPolicy;
    EXPECT_TRUE(seven->hasFlag(MethodInfo::kInterpreted));
    EXPECT_NE(first.find("execpolicy interp "), std::string::npos) << first;
    EXPECT_EQ(second.find("execpolicy interp "), std::string::npos) << second;
}

TEST_F(ExecutionModesTest, VerifyAllVerifiesTheBlockWhenItIsPrepared)
{
    define("falls", {}, std::vector<uint8_t> { 0x02 });
    core->config().verifyAll = true;
    Thrown error = thrown([&] { load(); });
    core->config().verifyAll = false;
    EXPECT_EQ(error.errorClass, "VerifyError");
    EXPECT_EQ(error.id, 1020);
}

TEST_F(ExecutionModesTest, VerifyOnlyLeavesBodiesThatReturnUndefined)
{
    define("seven", {}, std::vector<uint8_t> { 0x24, 0x07, 0x48 });
    core->config().verifyAll = true;
    core->config().verifyOnly = true;
    load();
    Atom result = call("seven");
    core->config().verifyAll = false;
    core->config().verifyOnly = false;
    EXPECT_EQ(result, undefinedAtom);
    EXPECT_TRUE(userPool->getMethodInfo(0)->hasFlag(MethodInfo::kVerified));
}

} // namespace
} // namespace mvmplus::interp::test

namespace mvmplus::interp::test {
namespace {

// Records what the interpreter tells the debugger: the methods entered (with the call depth), and
// the file and line of the running call each time the line hook asks whether to stop (every line
// after a frame's entry line).
class RecordingDebugger final : public VmDebugger {
public:
    bool reportException(Exception*, bool) override { return false; }
    void processAbc(PoolObject*, CodeBuffer*, const char*) override { }
    void methodEntered(MethodEnv* env) override
    {
        entered.push_back(env->method());
        depths.push_back(env->core()->callStack() ? env->core()->callStack()->depth() : 0);
    }
    bool shouldBreakNow() override
    {
        CallStackNode* node = core()->callStack();
        lines.push_back(node->line());
        std::string text;
        if (node->file())
            appendStringText(text, node->file());
        files.push_back(text);
        return false;
    }

    std::vector<MethodInfo*> entered;
    std::vector<int32_t> depths;
    std::vector<int32_t> lines;
    std::vector<std::string> files;
};

using DebuggerHooksTest = InterpTest;

TEST_F(DebuggerHooksTest, TheInterpreterReportsEntriesFilesAndLines)
{
    abc::BytecodeAssembler code;
    code.op(abc::OP_debugfile, block.pool().internString("a.as"));
    code.op(abc::OP_debugline, 3);
    code.pushbyte(1);
    code.op(abc::OP_debugline, 4);
    code.op(abc::OP_debugline, 5);
    code.op(abc::OP_returnvalue);
    define("lines", {}, code);
    load();
    RecordingDebugger debugger;
    core->setDebugger(&debugger);
    Atom result = call("lines");
    core->setDebugger(nullptr);
    EXPECT_EQ(result, integerAtom(1));
    ASSERT_EQ(debugger.entered.size(), 1u);
    EXPECT_EQ(debugger.entered[0], userPool->getMethodInfo(0));
    EXPECT_EQ(debugger.depths[0], 1);
    // Line 3 is the frame's entry line, which is never tested for stopping.
    EXPECT_EQ(debugger.files, (std::vector<std::string> { "a.as", "a.as" }));
    EXPECT_EQ(debugger.lines, (std::vector<int32_t> { 4, 5 }));
    EXPECT_EQ(core->callStack(), nullptr);
}

} // namespace
} // namespace mvmplus::interp::test
