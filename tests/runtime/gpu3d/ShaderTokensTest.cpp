// The shader token buffer, the measuring pass and the limit check of baseline programs.

#include "runtime/gpu3d/ShaderTokens.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace testing;

// Builds shader programs by hand as 32-bit tokens and checks the buffer that stores them, the pass
// that counts what they use and the check of those counts against limits. Two small helpers encode
// instruction and register tokens, which are appended after a version token. The measuring pass
// then fills a stats object from the buffer. The limit test skips the tokens and sets the counts
// directly, so each limit is tried on its own.
uint32_t instruction(uint32_t opcode, uint32_t length) { return opcode | (length << 24); }
// A register token: type 0 temporary, 1 input, 2 constant (bits 28-30, high part in 11-12).
uint32_t reg(uint32_t type, uint32_t number)
{
    // The type is split across two fields: reg(2, 4) gives 0xA0000004, and only types of 8 and
    // above would set bits 11-12.
    return 0x80000000u | ((type & 7) << 28) | (((type >> 3) & 3) << 11) | (number & 0x7FF);
}

TEST(ShaderTokensTest, TheBufferGrowsInStepsOf32)
{
    ShaderTokenBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 16);
    for (uint32_t i = 0; i < 16; ++i)
        buffer.append(i);
    EXPECT_EQ(buffer.capacity(), 16);
    // The argument counts tokens beyond those already held: 16 held plus 1 needs 17, which rounds
    // up to 32.
    buffer.reserve(1);
    EXPECT_EQ(buffer.capacity(), 32);
    EXPECT_EQ(buffer.tokens()[15], 15u) << "copied";
    ShaderTokenBuffer other;
    other.reserve(40);
    EXPECT_EQ(other.capacity(), 64);
    other.reserve(64);
    EXPECT_EQ(other.capacity(), 64) << "enough room already";
}

TEST(ShaderTokensTest, MeasuringCountsSlotsRegistersAndDependentReads)
{
    ShaderTokenBuffer empty;
    empty.append(0xFFFF0200u);
    ShaderTokenStats stats;
    // A stale count, which measuring has to clear rather than add to.
    stats.slotsUsed = 9;
    measure(empty, stats);
    EXPECT_EQ(stats.slotsUsed + stats.arithmeticSlotsUsed + stats.textureSlotsUsed + stats.constantsUsed
            + stats.temporariesUsed + stats.inputsUsed + stats.dependentReads,
        0);

    ShaderTokenBuffer one;
    one.append(0xFFFF0200u);
    one.append(instruction(1, 2)); // mov r0, r0
    one.append(reg(0, 0));
    one.append(reg(0, 0));
    measure(one, stats);
    // r0 is both destination and source but counts once.
    EXPECT_EQ(stats.temporariesUsed, 1);
    EXPECT_EQ(stats.slotsUsed, 1);

    // add r1, v0, c3; m4x4 (20) r2, v1, c4; tex (66) r3, t0 (input 1), s0; tex r4, r3, s0 reads a
    // computed coordinate; a texture write into r3 again depends on the first.
    ShaderTokenBuffer program;
    program.append(0xFFFF0200u);
    // The m4x4 takes four arithmetic slots, yet its c4 operand counts as one constant. Registers
    // count by distinct number, not by the highest one: c3 and c4 make 2, r1 to r4 make 4, and
    // input 1, read twice, counts once beside inputs 0 and 2.
    for (uint32_t t : { instruction(2, 3), reg(0, 1), reg(1, 0), reg(2, 3), instruction(20, 3), reg(0, 2), reg(1, 1),
             reg(2, 4), instruction(66, 3), reg(0, 3), reg(1, 1), reg(3, 0), instruction(66, 3), reg(0, 4), reg(0, 3),
             reg(3, 0), instruction(66, 3), reg(0, 3), reg(1, 2), reg(3, 0) })
        program.append(t);
    measure(program, stats);
    EXPECT_EQ(stats.arithmeticSlotsUsed, 1 + 4);
    EXPECT_EQ(stats.textureSlotsUsed, 3);
    EXPECT_EQ(stats.slotsUsed, 8);
    EXPECT_EQ(stats.constantsUsed, 2);
    EXPECT_EQ(stats.inputsUsed, 3);
    EXPECT_EQ(stats.temporariesUsed, 4);
    EXPECT_EQ(stats.dependentReads, 2);
}

TEST(ShaderTokensTest, TheFirstExceededLimitIsReported)
{
    ShaderTokenStats stats;
    stats.vertexSlotLimit = stats.fragmentSlotLimit = 64;
    stats.arithmeticSlotLimit = 64;
    stats.textureSlotLimit = 32;
    stats.vertexConstantLimit = 128;
    stats.fragmentConstantLimit = 28;
    stats.temporaryLimit = 12;
    stats.inputLimit = 8;
    stats.dependentReadLimit = 4;
    ThrowingErrors errors;
    EXPECT_TRUE(checkLimits(stats, nullptr, true));
    struct Case {
        const char* what;
        // A member pointer lets each row raise a single count and leave the others alone.
        int32_t ShaderTokenStats::*field;
        int32_t value;
        bool fragment;
        // 0 marks a row that must pass.
        int32_t id;
        std::vector<std::string> arguments;
    };
    // Most failing rows sit one above their limit. Dependent reads differ: with a limit of 4, a
    // count of 4 already fails and the message names 3 as the maximum. The arithmetic and texture
    // limits bind fragment programs only.
    const Case cases[] = {
        { "slots", &ShaderTokenStats::slotsUsed, 65, false, 3715, { "vertex", "64", "65" } },
        { "arithmetic", &ShaderTokenStats::arithmeticSlotsUsed, 65, true, 3716, { "fragment", "64", "65" } },
        { "texture", &ShaderTokenStats::textureSlotsUsed, 33, true, 3717, { "fragment", "32", "33" } },
        { "arithmetic in vertex programs", &ShaderTokenStats::arithmeticSlotsUsed, 65, false, 0, {} },
        { "texture in vertex programs", &ShaderTokenStats::textureSlotsUsed, 33, false, 0, {} },
        { "constants", &ShaderTokenStats::constantsUsed, 29, true, 3718, { "fragment", "28", "29" } },
        { "inputs", &ShaderTokenStats::inputsUsed, 9, true, 3720, { "fragment", "8", "9" } },
        { "temporaries", &ShaderTokenStats::temporariesUsed, 13, false, 3719, { "vertex", "12", "13" } },
        { "dependent reads at the limit", &ShaderTokenStats::dependentReads, 4, true, 3721, { "fragment", "3", "4" } },
        { "dependent reads below", &ShaderTokenStats::dependentReads, 3, true, 0, {} },
    };
    for (const Case& c : cases) {
        // A fresh copy keeps one row's excess out of the next.
        ShaderTokenStats s = stats;
        s.*c.field = c.value;
        // Deferred: the check answers, the error is raised afterwards.
        VgalErrorReporter deferred;
        VgalErrorReporter::init(deferred, &errors, true);
        EXPECT_EQ(checkLimits(s, &deferred, c.fragment), c.id == 0) << c.what;
        // Raising runs for passing rows too, where it must yield id 0.
        const Raised3DError e = raisedBy([&] { VgalErrorReporter::raise(deferred); });
        EXPECT_EQ(e.id, c.id) << c.what;
        if (c.id) {
            EXPECT_EQ(e.arguments, c.arguments) << c.what;
        }
    }
}

} // namespace
} // namespace tapestry
