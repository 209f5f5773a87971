/*
 * Checks what the verifier accepts, refuses and infers before a method runs in the interpreter.
 * Most bodies are raw opcode bytes that are defined in a block, loaded and called; loading accepts
 * faulty bodies too, because a method is verified when it is called. The scope test hands methods
 * and a scope shape built by hand straight to the verifier, and one test asks for type merges
 * directly. The trace tests read what verification prints to the console.
 */
#include "runtime/vm/interp/Verifier.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/vm/interp/InterpTestSupport.h"

namespace mvmplus::interp::test {
namespace {

using VerifierTest = InterpTest;

// The cases fill this by position. The defaults leave enough room for the other bodies, so that a
// limit is hit only where a case lowers it, and a case that sets maxScope has to repeat maxStack
// before it.
struct RefusedBody {
    const char* what;
    std::vector<uint8_t> code;
    int32_t id;
    uint32_t maxStack = 4;
    uint32_t maxScope = 2;
    // Adds a handler whose target is the length of the code, one past its last byte.
    bool handlerAtEnd = false;
};

TEST_F(VerifierTest, RefusesFaultyBodiesWithTheirErrorIds)
{
    // The index takes two bytes in the variable-length encoding: 999 is 7 * 128 + 103, so the
    // operand is 0xE7 (103 with the continuation bit) followed by 0x07.
    const uint32_t bigString = 999;
    // Branch offsets count from the end of the branch. The backward jump starts at 3 and ends at
    // 7, so -6 leads to 1, the operand of pushbyte. lookupswitch offsets count from the
    // instruction itself: from 1, plus 8 leads to the returnvoid at 9, and its count byte 0 means
    // one case.
    const RefusedBody cases[] = {
        { "ends in the middle of an instruction", { 0x24 }, 1012 },
        { "falls off the end", { 0x02 }, 1020 },
        // pushtrue; iftrue +2; pushbyte 1; returnvoid: depth 0 by the branch, 1 by falling through.
        { "unbalanced merge", { 0x26, 0x11, 0x02, 0x00, 0x00, 0x24, 0x01, 0x47 }, 1030 },
        { "illegal opcode", { 0x00 }, 1011 },
        { "stack overflow", { 0x24, 0x01, 0x24, 0x02, 0x47 }, 1023, 1 },
        { "stack underflow", { 0x29, 0x47 }, 1024 },
        { "invalid register", { 0x62, 0x09, 0x47 }, 1025 },
        // pushbyte 5; pop; jump back into pushbyte's operand.
        { "backward branch into an instruction", { 0x24, 0x05, 0x29, 0x10, 0xfa, 0xff, 0xff }, 1021 },
        { "handler target at the end of the code", { 0x47 }, 1054, 4, 2, true },
        { "popscope at depth 0", { 0x1d, 0x47 }, 1018 },
        { "pushscope beyond the maximum", { 0xd0, 0x30, 0x47 }, 1017, 4, 0 },
        { "getscopeobject beyond the depth", { 0x65, 0x00, 0x47 }, 1019 },
        { "string index out of range", { 0x2c, uint8_t(0x80 | (bigString & 0x7f)), uint8_t(bigString >> 7), 0x47 },
            1032 },
        { "newactivation without the flag", { 0x57, 0x48 }, 1113 },
        { "hasnext2 with one register for both", { 0x32, 0x01, 0x01, 0x29, 0x47 }, 1124 },
        // pushnull; lookupswitch default +5, one case +5; returnvoid.
        { "lookupswitch on a value not typed int", { 0x20, 0x1b, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x47 },
            1058 },
        { "slot beyond the slot count", { 0xd0, 0x6c, 0x05, 0x48 }, 1026 },
        { "callmethod on a receiver of known type", { 0xd0, 0x43, 0x01, 0x00, 0x48 }, 1051 },
        // getlocal0; pushbyte 1; constructsuper 1: the global's base initialiser takes no argument.
        { "constructsuper with more arguments than the base initialiser takes", { 0xd0, 0x24, 0x01, 0x49, 0x01, 0x47 },
            1063 },
    };
    int n = 0;
    for (const RefusedBody& c : cases) {
        std::string functionName = "f" + std::to_string(n++);
        Body body { .maxStack = c.maxStack, .localCount = 4, .maxScope = c.maxScope };
        if (c.handlerAtEnd)
            body.exceptions.push_back({ .from = 0, .to = 1, .target = static_cast<uint32_t>(c.code.size()) });
        define(functionName.c_str(), {}, c.code, body);
    }
    load();
    // The counter restarts so that each name, f0, f1 and so on, meets the same case it was defined
    // from. Both loops must walk the cases in the same order.
    n = 0;
    for (const RefusedBody& c : cases) {
        std::string functionName = "f" + std::to_string(n++);
        Thrown error = thrown([&] { call(functionName.c_str()); });
        EXPECT_EQ(error.errorClass, "VerifyError") << c.what;
        EXPECT_EQ(error.id, c.id) << c.what;
    }
}

// A function whose scope shape records a type beyond its captured scopes (as a class's methods have
// their class or instance there) may push only a value of that type at that depth.
TEST_F(VerifierTest, PushscopeMustMatchTheTypeTheDeclaringScopeRecords)
{
    // The three bodies differ in what they push on the scope stack: an integer, an empty array,
    // and an array with an integer above it.
    abc::MethodId wrong = inner({}, { abc::OP_pushbyte, 1, abc::OP_pushscope, abc::OP_returnvoid }, { .maxScope = 1 });
    abc::MethodId right = inner({}, { abc::OP_newarray, 0, abc::OP_pushscope, abc::OP_returnvoid }, { .maxScope = 1 });
    abc::MethodId deeper = inner({},
        { abc::OP_newarray, 0, abc::OP_pushscope, abc::OP_pushbyte, 1, abc::OP_pushscope, abc::OP_returnvoid },
        { .maxScope = 2 });
    load();
    Traits* scriptTraits = global->traits();
    const ScopeTypeChain* captured = scriptTraits->declaringScope();
    ASSERT_NE(captured, nullptr);
    // The shape repeats the script's captured scopes and adds one entry of type Array, so the
    // first scope that a method pushes itself has to be an Array.
    const ScopeTypeChain* shape = ScopeTypeChain::build(
        core->gc(), scriptTraits, captured, nullptr, 0, nullptr, core->builtinTraits().arrayTraits);
    // The method must be given the shape before it is verified, since the verifier compares
    // pushscope with the recorded types. The body is not run.
    auto verify = [&](abc::MethodId id) {
        MethodInfo* method = userPool->getMethodInfo(id.value);
        method->makeIntoPrototypeFunction(toplevel, shape);
        verifyForInterpreter(method, toplevel, userPoolEnv, nullptr);
    };
    Thrown error = thrown([&] { verify(wrong); });
    EXPECT_EQ(error.errorClass, "VerifyError");
    EXPECT_EQ(error.id, 1058);
    verify(right);
    // Beyond the recorded entries any type may be pushed.
    verify(deeper);
}

TEST_F(VerifierTest, AFailedMethodFailsOnEveryCall)
{
    define("falls", {}, std::vector<uint8_t> { 0x02 });
    load();
    EXPECT_EQ(thrown([&] { call("falls"); }).id, 1020);
    // The first failure must be remembered or found again. A method that failed once may not run
    // on the next call.
    EXPECT_EQ(thrown([&] { call("falls"); }).id, 1020);
}

TEST_F(VerifierTest, MergesNullIntoReferenceTypesOnly)
{
    BuiltinTraits& types = core->builtinTraits();
    // Null gives way to a reference type on either side of the merge. An int cannot hold null, so
    // that merge yields nullptr, the untyped case, and two unrelated classes meet at their common
    // base Object.
    EXPECT_EQ(Verifier::mergeTypes(core, types.stringTraits, types.nullTraits), types.stringTraits);
    EXPECT_EQ(Verifier::mergeTypes(core, types.nullTraits, types.arrayTraits), types.arrayTraits);
    EXPECT_EQ(Verifier::mergeTypes(core, types.intTraits, types.nullTraits), nullptr);
    EXPECT_EQ(Verifier::mergeTypes(core, types.arrayTraits, types.dateTraits), types.objectTraits);
    EXPECT_EQ(Verifier::mergeTypes(core, types.intTraits, types.intTraits), types.intTraits);
}

TEST_F(VerifierTest, MergedStringStaysStringAndMergedIntBecomesAny)
{
    // r1 holds "a" on one path and null on the other, r2 holds 1 and null: after the merge r1 is a
    // String (that may be null) and r2 untyped, as the trace of the merge shows.
    abc::BytecodeAssembler code;
    abc::Label merge = code.newLabel();
    code.op(abc::OP_pushstring, block.pool().internString("a"));
    code.op(abc::OP_setlocal1);
    code.op(abc::OP_pushbyte, 1);
    code.op(abc::OP_setlocal2);
    // The condition is constant, but the verifier still follows both ways out of the branch, and
    // that is what brings two states together at the label.
    code.op(abc::OP_pushtrue);
    code.branch(abc::OP_iffalse, merge);
    code.op(abc::OP_pushnull);
    code.op(abc::OP_setlocal1);
    code.op(abc::OP_pushnull);
    code.op(abc::OP_setlocal2);
    code.bind(merge);
    code.op(abc::OP_returnvoid);
    define("merges", {}, code, { .maxStack = 2, .localCount = 3 });
    load();
    // The flag is needed only during the first call, when the method is verified and the trace is
    // printed.
    core->config().verboseFlags |= kVerboseVerify;
    std::string console = consoleOf([&] { call("merges"); });
    core->config().verboseFlags &= ~kVerboseVerify;
    size_t after = console.find("AFTER MERGE B");
    ASSERT_NE(after, std::string::npos) << console;
    // Only the line of the merge is examined. Without a line break after it, the rest of the
    // output is taken.
    std::string line = console.substr(after, console.find('\n', after) - after);
    // Registers: the receiver (the global), then String!/null merged to String, int/null to any.
    EXPECT_NE(line.find(" String *]"), std::string::npos) << line;
}

TEST_F(VerifierTest, AFailurePrintsTheVerboseTraceFirst)
{
    define("falls", {}, std::vector<uint8_t> { 0x02 });
    load();
    Thrown error;
    // The verbose flag is not set here, yet a failure must still print the trace. The error is
    // caught inside consoleOf so that the captured output can be returned.
    std::string console = consoleOf([&] { error = thrown([&] { call("falls"); }); });
    EXPECT_EQ(error.id, 1020);
    EXPECT_NE(console.find("typecheck "), std::string::npos) << console;
    // Offset 0 and nop are the single byte 0x02 of the body.
    EXPECT_NE(console.find("  0:nop"), std::string::npos) << console;
}

} // namespace
} // namespace mvmplus::interp::test
