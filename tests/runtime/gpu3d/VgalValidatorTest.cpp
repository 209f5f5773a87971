// The VGAL validator, the linkage check and the usage record, over programs the test assembler
// encodes.

#include "runtime/gpu3d/VgalProgram.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <gtest/gtest.h>

#include <functional>

namespace tapestry {
namespace {

using namespace testing;
using namespace vgal;

// The error a validation raises (id 0 when it passes), with the validator's answer checked.
Raised3DError validationError(const VgalAsm& program, int32_t level = 1, bool internal = false)
{
    ThrowingErrors errors;
    VgalErrorReporter reporter;
    VgalErrorReporter::init(reporter, &errors, false);
    // The kind only names the program in the message arguments, so it is read from byte 6 rather
    // than passed in. Any value other than 1 counts as vertex, which is why the table row that
    // sets byte 6 to 2 still expects "vertex".
    const char* kind = program.bytes.size() > 6 && program.bytes[6] == 1 ? "fragment" : "vertex";
    // Starts at -1, which is neither a pass nor a failure. If the reporter throws, the assignment
    // in the lambda never completes, so the answer is compared only when no error was raised.
    int32_t answer = -1;
    Raised3DError raised = raisedBy(
        [&] { answer = VgalValidator::validate(program.data(), program.size(), internal, level, &reporter, kind); });
    if (raised.id == 0) {
        EXPECT_EQ(answer, 1);
    }
    return raised;
}

// These two builders set the program type, 1 for fragment and 0 for vertex, and default to version
// 1. A test that asks for version 2 must also validate at level 2 or above, and version 3 needs
// level 4, or the header check fails with 3725 before any token rule is reached.
VgalAsm fragmentProgram(uint32_t version = 1) { return VgalAsm(1, version); }
VgalAsm vertexProgram(uint32_t version = 1) { return VgalAsm(0, version); }

TEST(VgalValidatorTest, HeaderChecksInOrder)
{
    VgalAsm shortest = vertexProgram();
    shortest.op(kMov, dop(), va(0));
    // The header takes 7 bytes, offsets 0 to 6, and each token takes 24, so 7 + 24 = 31 is the
    // smallest program that can pass.
    ASSERT_EQ(shortest.size(), 31);
    EXPECT_EQ(validationError(shortest).id, 0) << "header and one token";
    VgalAsm tooShort = shortest;
    // At 30 bytes the program no longer holds a whole token and must fail on size alone, although
    // its header is still intact.
    tooShort.bytes.pop_back();
    const Raised3DError below = validationError(tooShort);
    EXPECT_EQ(below.id, 3615);
    EXPECT_EQ(below.arguments, (std::vector<std::string> { "vertex" }));

    struct Case {
        int32_t offset;
        uint8_t value;
        int32_t level;
        int32_t id;
        std::vector<std::string> arguments;
    };
    // Each row patches one header byte and gives the id expected at that level. The version's low
    // byte is at offset 1. Version 4 is tried at level 4, where version 3 passes, so 3617 means an
    // unknown version, while 3725 means a known version that the level does not admit: version 2
    // needs level 2 and version 3 needs level 4.
    const Case cases[] = {
        { 0, 0xA1, 1, 3616, { "vertex" } },
        { 1, 4, 4, 3617, { "vertex", "3", "0" } },
        { 5, 0xA0, 1, 3618, { "vertex" } },
        { 6, 2, 1, 3619, { "vertex" } },
        { 1, 2, 1, 3725, { "vertex", "2", "0" } },
        { 1, 3, 3, 3725, { "vertex", "3", "0" } },
        { 1, 3, 4, 0, {} },
        { 1, 2, 2, 0, {} },
        { 1, 0, 0, 0, {} },
    };
    for (const Case& c : cases) {
        // Patching a fresh copy keeps the rows independent. A byte left over from an earlier row
        // could raise its own error first and hide the one under test.
        VgalAsm p = shortest;
        p.bytes[c.offset] = c.value;
        const Raised3DError e = validationError(p, c.level);
        EXPECT_EQ(e.id, c.id) << "byte " << c.offset << " = " << int(c.value);
        if (c.id) {
            EXPECT_EQ(e.arguments, c.arguments) << c.id;
        }
    }
    // Trailing bytes that do not fill a token are ignored.
    VgalAsm trailing = shortest;
    // A second token would end at 31 + 24 = 55 bytes, so 54 is the longest tail that must still be
    // ignored. The 0xFF filler would give an opcode far out of range if it were ever decoded as a
    // token.
    trailing.bytes.resize(31 + 23, 0xFF);
    EXPECT_EQ(validationError(trailing).id, 0);
}

// One program per rule, with the id it must fail with (0: it passes).
struct RuleCase {
    // Added to each failed expectation in the loop, since a line number there would not tell which
    // row went wrong.
    const char* what;
    // A function rather than a finished program, so each row's program is assembled when the loop
    // reaches it.
    std::function<VgalAsm()> program;
    // A negative id marks a program that must be rejected without any error being raised. The loop
    // handles it separately.
    int32_t id;
    // Last in the struct so that rows can leave it out and run at level 1. Rows with version 2
    // programs give 2 or 3.
    int32_t level = 1;
};

TEST(VgalValidatorTest, TokenAndOperandRules)
{
    // The sampler variants are set up here and captured by value in the rows that need them. Apart
    // from the cube one, each changes a single field of the default sampler, so the id a row gets
    // can be traced to that field.
    SamplerBits cubeWrapped { 0, 0, 1, 0, 1 };
    SamplerBits badFilter;
    badFilter.filter = 6;
    SamplerBits badMip;
    badMip.mip = 3;
    SamplerBits badSpecial;
    badSpecial.special = 1;
    SamplerBits rewrittenOnly;
    // Flag 8 is accepted in internal programs, but validationError passes internal as false by
    // default, so the row expects the same 3668 as for flag 1.
    rewrittenOnly.special = 8;
    SamplerBits leaveToState;
    // Flag 4 is legal in ordinary programs. It also serves below to show that special flags are
    // left out when two uses of one sampler are compared.
    leaveToState.special = 4;
    SamplerBits wrap2;
    wrap2.wrap = 2;
    // Where possible a failing row sits beside a close relative that passes, so that a rule made
    // too strict is caught as well as one made too loose. For example, adding two constants fails
    // with 3625, but adding an attribute and a constant passes. A matrix opcode reads consecutive
    // registers: m44 from constant 125 covers 125 to 128, and the last one already lies past the
    // limit.
    const RuleCase cases[] = {
        { "kil on a constant", [] { return fragmentProgram().op(kMov, dop(), vv(0)).bare(kKil, vc(0, 0)); }, 3625 },
        { "mov from a constant", [] { return fragmentProgram().op(kMov, dop(), vc(0)); }, 0 },
        { "rcp of a constant", [] { return vertexProgram().op(kRcp, dt(0), vc(0)).op(kMov, dop(), vt(0)); }, 3625 },
        { "add of two constants", [] { return vertexProgram().op(kAdd, dop(), vc(0), vc(1)); }, 3625 },
        { "add of attribute and constant", [] { return vertexProgram().op(kAdd, dop(), va(0), vc(1)); }, 0 },
        { "nrm into .xy", [] { return fragmentProgram().op(kNrm, dt(0, 3), vv(0)).op(kMov, dop(), vt(0, 0)); }, 0 },
        { "nrm into .xyzw", [] { return fragmentProgram().op(kNrm, dt(0), vv(0)); }, 3628 },
        { "opcode out of range", [] { return vertexProgram().op(46, dop(), va(0)); }, 3620 },
        { "unimplemented opcode", [] { return vertexProgram().op(kSgn, dop(), va(0)); }, 3621 },
        { "kil in a vertex program", [] { return vertexProgram().bare(kKil, va(0, 0)); }, 3622 },
        { "ddx under version 1", [] { return fragmentProgram().op(kDdx, dop(), vv(0)); }, 3726 },
        { "ddx under version 2", [] { return fragmentProgram(2).op(kDdx, dop(), vv(0)); }, 0, 2 },
        { "m44 with swizzled rows", [] { return vertexProgram().op(kM44, dop(), va(0), vc(0, 0)); }, 3689 },
        { "m44 rows past the constants", [] { return vertexProgram().op(kM44, dop(), va(0), vc(125)); }, 3659 },
        { "two indirect constants",
            [] { return vertexProgram().op(kAdd, dop(), indirect(0, 0, 0, 0), indirect(0, 1, 0, 0)); }, 3625 },
        { "two indirect reads",
            [] { return vertexProgram(2).bare(kIfe, indirect(0, 0, 0, 0, 0), indirect(0, 1, 0, 0, 0x55)); }, 3626, 2 },
        { "indirect read from an attribute",
            [] { return vertexProgram().op(kAdd, dop(), indirect(0, 0, 1, 4), va(0)); }, 0 },
        { "indirect in a fragment program", [] { return fragmentProgram().op(kMov, dop(), indirect(0, 0, 0, 0)); },
            3639 },
        { "indirect through an unwritten temporary",
            [] { return vertexProgram().op(kMov, dop(), indirect(2, 0, 0, 0)); }, 3647 },
        { "indirect through an unwritten lane",
            [] { return vertexProgram().op(kMov, dt(0, 1), va(0)).op(kMov, dop(), indirect(2, 0, 1, 0)); }, 3648 },
        { "indirect into an attribute",
            [] {
                VSrc s = indirect(0, 0, 0, 0);
                // Byte 4 of a source is the register type being read. Changing it from constant to
                // attribute leaves the indirect flag set, so the operand asks for an indexed
                // attribute read, which is refused.
                s.bytes[4] = 0;
                return vertexProgram().op(kMov, dop(), s);
            },
            3640 },
        { "direct read with an offset",
            [] {
                VSrc s = va(0);
                // Byte 2 holds the offset that is added to an indirect index. A direct read has no
                // use for it, so it must stay zero.
                s.bytes[2] = 1;
                return vertexProgram().op(kMov, dop(), s);
            },
            3643 },
        { "reserved indirect bits",
            [] {
                VSrc s = va(0);
                // Sets a bit beside the indirect flag on an otherwise valid direct read. It shares
                // id 3654 with the write mask above 15: both are bits that must be zero.
                s.bytes[7] = 1;
                return vertexProgram().op(kMov, dop(), s);
            },
            3654 },
        { "unused operand not zero", [] { return vertexProgram().op(kMov, dop(), va(0), va(1)); }, 3636 },
        { "attribute in a fragment program", [] { return fragmentProgram().op(kMov, dop(), va(0)); }, 3645 },
        { "varying read in a vertex program", [] { return vertexProgram().op(kMov, dop(), vv(0)); }, 3644 },
        { "output read", [] { return vertexProgram().op(kMov, dop(), src(3, 0)); }, 3646 },
        { "unknown register type", [] { return vertexProgram().op(kMov, dop(), src(9, 0)); }, 3655 },
        { "attribute out of bounds", [] { return vertexProgram().op(kMov, dop(), va(8)); }, 3658 },
        { "varying out of bounds", [] { return vertexProgram().op(kMov, dv(8), va(0)); }, 3657 },
        { "tex in a vertex program", [] { return vertexProgram().op(kTex, dop(), va(0), sampler(0)); }, 3622 },
        { "sampler in a vertex program", [] { return vertexProgram().op(kMov, dop(), sampler(0)); }, 3637 },
        { "sampler as a mov source", [] { return fragmentProgram().op(kMov, dop(), sampler(0)); }, 3638 },
        { "tex from a varying into the output", [] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(0)); },
            0 },
        { "tex without sampler", [] { return fragmentProgram().op(kTex, dop(), vv(0), vv(1)); }, 3693 },
        { "cube sampler wrapping", [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(cubeWrapped)); },
            3662 },
        { "wrap 2 on 2D", [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(wrap2)); }, 0 },
        { "filter 6", [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(badFilter)); }, 3665 },
        { "mip 3", [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(badMip)); }, 3666 },
        { "special flag 1", [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(badSpecial)); }, 3668 },
        { "special flag 8 outside rewritten programs",
            [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(rewrittenOnly)); }, 3668 },
        { "special flag 4", [=] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(leaveToState)); }, 0 },
        { "sampler 16 on baseline", [] { return fragmentProgram().op(kTex, dop(), vv(0), sampler(8)); }, 3656 },
        { "second use differs",
            [=] {
                // Both reads name sampler register 0 but disagree on the wrap mode. One register
                // can have only one sampler state in a program, so the second use is the error.
                // The final add reads both results and writes the output.
                return fragmentProgram()
                    .op(kTex, dt(0), vv(0), sampler(0))
                    .op(kTex, dt(1), vv(0), sampler(wrap2))
                    .op(kAdd, dop(), vt(0), vt(1));
            },
            3696 },
        { "second use differs only in special flags",
            [=] {
                // Same shape as the row above, but the two uses differ only in the special flags,
                // 0 against 4, and that does not count as a conflict.
                return fragmentProgram()
                    .op(kTex, dt(0), vv(0), sampler(0))
                    .op(kTex, dt(1), vv(0), sampler(leaveToState))
                    .op(kAdd, dop(), vt(0), vt(1));
            },
            0 },
        { "write to attribute",
            [] {
                // The destination is spelled out as register type, register number and write mask,
                // because the rows here need types that are not legal to write. Type 0 is an
                // attribute, 1 a constant, 5 a sampler and 7 the instance id; mask 15 covers all
                // four lanes.
                return vertexProgram().op(kMov, VDst { 0, 0, 15 }, va(0));
            },
            3651 },
        { "write to constant",
            [] {
                return vertexProgram().op(kMov, VDst { 1, 0, 15 }, va(0));
            },
            3652 },
        { "varying written in a fragment program", [] { return fragmentProgram().op(kMov, dv(0), vv(0)); }, 3650 },
        { "write to sampler",
            [] {
                return fragmentProgram().op(kMov, VDst { 5, 0, 15 }, vv(0));
            },
            3649 },
        { "write to instance id",
            [] {
                return vertexProgram().op(kMov, VDst { 7, 0, 15 }, va(0));
            },
            3786 },
        { "partial fragment output", [] { return fragmentProgram().op(kMov, dop(0, 7), vv(0)); }, 3701 },
        { "fragment output twice", [] { return fragmentProgram().op(kMov, dop(), vv(0)).op(kMov, dop(), vv(1)); },
            3744 },
        { "zero write mask", [] { return vertexProgram().op(kMov, dt(0, 0), va(0)); }, 3653 },
        { "write mask above 15", [] { return vertexProgram().op(kMov, dt(0, 16), va(0)); }, 3654 },
        { "internal temporary outside rewritten programs",
            [] {
                // Register type 18 is kept for internal programs. Outside them the validator
                // answers 0 but raises nothing, hence the id of -1.
                return vertexProgram().op(kMov, VDst { 18, 0, 15 }, va(0));
            },
            -1 },
        { "depth output in a vertex program", [] { return vertexProgram().op(kMov, ddepth(), va(0)); }, 3750 },
        { "depth output on baseline", [] { return fragmentProgram().op(kMov, ddepth(), vv(0)); }, 3749 },
        { "depth output .xy on standard", [] { return fragmentProgram(2).op(kMov, ddepth(3), vv(0)); }, 3756, 3 },
        { "depth output .x on standard", [] { return fragmentProgram(2).op(kMov, ddepth(1), vv(0)); }, 0, 3 },
        { "nested ife too deep on version 2",
            [] {
                VgalAsm p = fragmentProgram(2);
                // None of the blocks is closed, so the program would also fail with 3739 at its
                // end. Getting 3624 shows that the nesting depth is checked while the tokens are
                // being read, before the end-of-program check.
                for (int i = 0; i < 5; ++i)
                    p.bare(kIfe, vv(0, 0), vv(1, 0));
                return p;
            },
            3624, 2 },
        { "ife on identical sources", [] { return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(0, 0)); }, 3758, 2 },
        { "ife with a vector swizzle", [] { return fragmentProgram(2).bare(kIfe, vv(0), vv(1, 0)); }, 3703, 2 },
        { "eif right after ife",
            [] { return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(1, 0)).bare(kEif).op(kMov, dop(), vv(0)); }, 3748,
            2 },
        { "eif right after els",
            [] {
                // The if branch has an instruction of its own, so the empty else branch is the
                // only thing that can raise 3748 here.
                return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(1, 0)).op(kMov, dt(0), vv(0)).bare(kEls).bare(kEif);
            },
            3748, 2 },
        { "els twice",
            [] {
                // Both branches contain a mov, which keeps the empty-block error 3748 from being
                // raised before the second els is looked at.
                return fragmentProgram(2)
                    .bare(kIfe, vv(0, 0), vv(1, 0))
                    .op(kMov, dt(0), vv(0))
                    .bare(kEls)
                    .op(kMov, dt(0), vv(1))
                    .bare(kEls);
            },
            3752, 2 },
        { "eif without ife", [] { return fragmentProgram(2).op(kMov, dt(0), vv(0)).bare(kEif); }, 3623, 2 },
        { "open block at end", [] { return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(1, 0)).op(kMov, dt(0), vv(0)); },
            3739, 2 },
        { "els with a destination",
            [] { return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(1, 0)).op(kMov, dt(0), vv(0)).op(kEls, dt(0)); },
            3627, 2 },
        { "output inside a block",
            [] { return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(1, 0)).op(kMov, dop(), vv(0)).bare(kEif); }, 3751,
            2 },
        { "ddx inside a block",
            [] { return fragmentProgram(2).bare(kIfe, vv(0, 0), vv(1, 0)).op(kDdx, dt(0), vv(0)).bare(kEif); }, 3742,
            2 },
        { "tex of a computed coordinate inside a block",
            [] {
                // The varying is first copied to temporary 0, which makes the coordinate a
                // computed value. The copy sits outside the block, so the tex is the one
                // instruction that can be refused.
                return fragmentProgram(2)
                    .op(kMov, dt(0), vv(0))
                    .bare(kIfe, vv(0, 0), vv(1, 0))
                    .op(kTex, dt(1), vt(0), sampler(0))
                    .bare(kEif);
            },
            3741, 2 },
        { "written only in the if branch",
            [] {
                // After eif a temporary lane counts as written only if both branches wrote it.
                // Temporary 0 is written in one branch and temporary 1 in the other, so no lane of
                // temporary 0 survives and the read gives 3647, not the partly written 3648.
                return fragmentProgram(2)
                    .bare(kIfe, vv(0, 0), vv(1, 0))
                    .op(kMov, dt(0), vv(0))
                    .bare(kEls)
                    .op(kMov, dt(1), vv(1))
                    .bare(kEif)
                    .op(kMov, dop(), vt(0));
            },
            3647, 2 },
        { "written in both branches",
            [] {
                // Both branches write all of temporary 0, so their intersection is complete and
                // the read after eif is allowed, although neither write is unconditional.
                return fragmentProgram(2)
                    .bare(kIfe, vv(0, 0), vv(1, 0))
                    .op(kMov, dt(0), vv(0))
                    .bare(kEls)
                    .op(kMov, dt(0), vv(1))
                    .bare(kEif)
                    .op(kMov, dop(), vt(0));
            },
            0, 2 },
        { "written inside a block without else",
            [] {
                // Lane x is written before the block and y, z and w inside it. Without an else the
                // block may be skipped, so only x is certain after eif. Some lanes being written
                // is what makes this 3648 rather than 3647.
                return fragmentProgram(2)
                    .op(kMov, dt(0, 1), vv(0))
                    .bare(kIfe, vv(0, 0), vv(1, 0))
                    .op(kMov, dt(0, 0xE), vv(0))
                    .bare(kEif)
                    .op(kMov, dop(), vt(0));
            },
            3648, 2 },
        { "lanes read by the destination mask",
            [] { return vertexProgram().op(kMov, dt(0, 3), va(0)).op(kMov, dv(0, 3), vt(0)).op(kMov, dop(), va(0)); },
            0 },
        { "m44 rows of temporaries all written",
            [] {
                // m44 reads four consecutive registers from its second source, here temporaries 0
                // to 3. The program writes 0, 1, 2 and 4, so the fourth row is missing even though
                // four temporaries have been written.
                return vertexProgram()
                    .op(kMov, dt(0), va(0))
                    .op(kMov, dt(1), va(0))
                    .op(kMov, dt(2), va(0))
                    .op(kMov, dt(4), va(0))
                    .op(kM44, dop(), va(0), vt(0));
            },
            3647 },
        { "m43 reads four lanes",
            [] { return vertexProgram().op(kMov, dt(0, 7), va(0)).op(kM43, dt(1, 7), vt(0), vc(0)); }, 3648 },
        { "dp3 reads three lanes",
            [] { return vertexProgram().op(kMov, dt(0, 3), va(0)).op(kDp3, dt(1, 1), vt(0), va(0)); }, 3648 },
        { "instance id before version 3", [] { return vertexProgram().op(kMov, dop(), indirect(7, 0, 0, 0)); }, 3789 },
        { "instance id read directly before version 3", [] { return vertexProgram(2).op(kMov, dop(), src(7, 0)); },
            3789, 2 },
        { "instance id read directly in version 3", [] { return vertexProgram(3).op(kMov, dop(), src(7, 0)); }, 0, 4 },
        { "instance id read in a fragment program", [] { return fragmentProgram().op(kMov, dop(), src(7, 0)); }, 3788 },
    };
    for (const RuleCase& c : cases) {
        const VgalAsm program = c.program();
        // Such rows can't go through validationError: it takes the absence of a raised error as a
        // pass and would then expect the answer 1.
        if (c.id < 0) {
            // Rejected without a message.
            ThrowingErrors errors;
            VgalErrorReporter reporter;
            VgalErrorReporter::init(reporter, &errors, false);
            EXPECT_EQ(VgalValidator::validate(program.data(), program.size(), false, c.level, &reporter, "vertex"), 0)
                << c.what;
            continue;
        }
        EXPECT_EQ(validationError(program, c.level).id, c.id) << c.what;
    }
}

TEST(VgalValidatorTest, MessageArgumentsAndReporterModes)
{
    VgalAsm program = vertexProgram();
    // The first token is valid and the second reads attribute 9, past the limit. The "2" in the
    // expected arguments shows that tokens are numbered from 1 in messages.
    program.op(kMov, dop(), va(0)).op(kMov, dop(), va(9));
    Raised3DError e = validationError(program);
    EXPECT_EQ(e.id, 3658);
    EXPECT_EQ(e.arguments, (std::vector<std::string> { "vertex", "source operand 1", "2", "0" }));
    VgalAsm opcode = vertexProgram();
    opcode.op(77, dop(), va(0));
    EXPECT_EQ(validationError(opcode).arguments, (std::vector<std::string> { "vertex", "77", "1" }));
    VgalAsm nrm = fragmentProgram();
    nrm.op(kNrm, dt(0), vv(0));
    EXPECT_EQ(validationError(nrm).arguments, (std::vector<std::string> { "fragment", "nrm", "1" }));

    // Too many tokens: the 201st on baseline, none for internal programs.
    VgalAsm many = vertexProgram();
    // Rewriting the output is legal in a vertex program, unlike in a fragment program (3744), so
    // the same mov can be repeated and the token count is the only limit broken.
    for (int i = 0; i < 201; ++i)
        many.op(kMov, dop(), va(0));
    e = validationError(many);
    EXPECT_EQ(e.id, 3629);
    EXPECT_EQ(e.arguments[1], "201");
    EXPECT_EQ(validationError(many, 1, true).id, 0);

    // Deferred: recorded, raised later; a second raise does nothing.
    ThrowingErrors errors;
    VgalErrorReporter reporter;
    // With the last argument true the reporter stores the error instead of throwing it. validate
    // therefore returns 0 normally, and the id stays in the reporter until raise is called.
    VgalErrorReporter::init(reporter, &errors, true);
    EXPECT_EQ(VgalValidator::validate(program.data(), program.size(), false, 1, &reporter, "vertex"), 0);
    EXPECT_EQ(reporter.id, 3658);
    EXPECT_EQ(raisedBy([&] { VgalErrorReporter::raise(reporter); }).id, 3658);
    // The first raise used up the stored error, so calling raise again on the same reporter is
    // harmless.
    EXPECT_EQ(raisedBy([&] { VgalErrorReporter::raise(reporter); }).id, 0);
    // Without a toplevel the check fails silently.
    VgalErrorReporter silent;
    // With no error target nothing is thrown and no id is recorded, so the return value is the
    // only sign of the failure.
    VgalErrorReporter::init(silent, nullptr, false);
    EXPECT_EQ(VgalValidator::validate(program.data(), program.size(), false, 1, &silent, "vertex"), 0);
    EXPECT_EQ(silent.id, 0);

    VgalErrorReporter native;
    VgalErrorReporter::init(native, &errors, false);
    // The last argument selects the program kind named in the message: false gives "fragment". The
    // two numbers follow as text.
    e = raisedBy([&] { VgalErrorReporter::setNativeLimitError(native, 3721, 3, 4, false); });
    EXPECT_EQ(e.id, 3721);
    EXPECT_EQ(e.arguments, (std::vector<std::string> { "fragment", "3", "4" }));
    // A compile error carries just the log text, with no program kind in front of it.
    e = raisedBy([&] { VgalErrorReporter::setNativeCompileError(native, 3614, "log"); });
    EXPECT_EQ(e.arguments, (std::vector<std::string> { "log" }));
}

// Calls compute directly, with no validation before it, so the programs passed in must be well
// formed by construction.
VgalProgramUsage usageOf(const VgalAsm& program)
{
    VgalProgramUsage usage;
    VgalProgramUsage::compute(program.data(), program.size(), usage);
    return usage;
}

TEST(VgalValidatorTest, UsageRecord)
{
    // Version 2 is needed for the ife block, which is there to tell conditional varying writes
    // from unconditional ones.
    VgalAsm vertex = vertexProgram(2);
    vertex.op(kM44, dop(), va(0), vc(4))
        .op(kMov, dv(0), va(1, swz(0, 1, 1, 1)))
        .op(kMov, dt(0), va(2))
        .bare(kIfe, vt(0, 0), vt(0, 0x55))
        .op(kMov, dv(2), va(2))
        .op(kMov, dv(0), va(2))
        .bare(kEif)
        .op(kSin, dt(1, 1), vc(20, 0))
        .op(kAdd, dt(1, 2), vt(1, 0), vc(30));
    const VgalProgramUsage u = usageOf(vertex);
    EXPECT_EQ(u.shaderType, 0);
    EXPECT_EQ(u.version, 2);
    EXPECT_EQ(u.tokenCount, 9);
    EXPECT_EQ(u.attributeMasks[0], 0xF);
    EXPECT_EQ(u.attributeMasks[1], 0x3) << "lanes x and y of the swizzle";
    // The matrix starts at constant 4 and has four rows, so registers 4 to 7 are read in full and
    // register 8 must stay untouched.
    for (int r = 4; r < 8; ++r)
        EXPECT_EQ(u.constantMasks[r], 0xF) << r;
    EXPECT_EQ(u.constantMasks[8], 0);
    // A constant's mask follows the lanes the instruction really uses. The sin reads lane x,
    // giving 1. The add writes only lane y, so its unswizzled constant 30 is read in y alone,
    // giving 2.
    EXPECT_EQ(u.constantMasks[20], 1);
    EXPECT_EQ(u.constantMasks[30], 2);
    EXPECT_EQ(u.outputMasks[0], 0xF);
    EXPECT_EQ(u.temporaryMasks[0], 0xF);
    // The sin writes lane x and the add lane y, so the masks of separate writes add up: 1 | 2 = 3.
    EXPECT_EQ(u.temporaryMasks[1], 3);
    EXPECT_EQ(u.varyingMasks[0], 0xF);
    EXPECT_EQ(u.conditionalVaryingMasks[0], 0) << "covered by the unconditional write";
    // Varying 2 is written only inside the block, so its lanes appear both here and in the plain
    // varying mask. Varying 0 was already complete before the block and drops out of the
    // conditional mask.
    EXPECT_EQ(u.conditionalVaryingMasks[2], 0xF);
    EXPECT_EQ(u.varyingMasks[2], 0xF);
    // Counts the varyings in use, 0 and 2, not the highest index plus one.
    EXPECT_EQ(u.varyingCount, 2);
    EXPECT_TRUE(u.usesTrigonometry);
    EXPECT_FALSE(u.usesIndirect);
    // Neighbouring constants merge into one range, so the reads give 4 to 7, 20 and 30: three
    // ranges in ascending order.
    ASSERT_EQ(u.rangeCount, 3);
    EXPECT_EQ(u.ranges[0].first, 4);
    EXPECT_EQ(u.ranges[0].count, 4);
    EXPECT_EQ(u.ranges[2].first, 30);

    // Indirect addressing reads every constant; the eighth range takes all later runs.
    VgalAsm spread = vertexProgram();
    // Reads constants 0, 3, 6 up to 27, ten separate runs for eight ranges. The first seven ranges
    // take 0 to 18; the eighth starts at 21 and stretches to 27, which is 7 registers including
    // the unread ones between.
    for (int c = 0; c < 10; ++c)
        spread.op(kAdd, dt(0), va(0), vc(static_cast<uint16_t>(c * 3)));
    const VgalProgramUsage s = usageOf(spread);
    ASSERT_EQ(s.rangeCount, 8);
    EXPECT_EQ(s.ranges[7].first, 21);
    EXPECT_EQ(s.ranges[7].count, 7);
    VgalAsm indirectRead = vertexProgram();
    // The index comes from attribute 3, lane 2, so that attribute's mask is 1 << 2 = 4. Its value
    // is unknown before the program runs, so all 250 constants are marked as read and form a
    // single range.
    indirectRead.op(kMov, dop(), indirect(0, 3, 2, 0));
    const VgalProgramUsage i = usageOf(indirectRead);
    EXPECT_TRUE(i.usesIndirect);
    EXPECT_EQ(i.attributeMasks[3], 4);
    EXPECT_EQ(i.constantMasks[249], 0xF);
    ASSERT_EQ(i.rangeCount, 1);
    EXPECT_EQ(i.ranges[0].count, 250);

    VgalAsm fragment = fragmentProgram();
    // The tex reads only x and y of the varying because the sampler is 2D, hence mask 3 despite
    // the full swizzle. The sampler uses register 3 with special flag 4, and both must show up in
    // the record.
    fragment.op(kTex, dt(0), vv(1), sampler(SamplerBits { 3, 0, 0, 4 })).bare(kKil, vt(0, 0)).op(kMov, dop(), vt(0));
    const VgalProgramUsage f = usageOf(fragment);
    EXPECT_EQ(f.varyingMasks[1], 3) << "a 2D coordinate";
    EXPECT_EQ(f.varyingCount, 1);
    EXPECT_TRUE(f.declaresSampler(3));
    EXPECT_EQ(sampler3d::special(f.samplers[3]), 4u);
    EXPECT_EQ(f.textureCount, 1);
    EXPECT_EQ(f.killCount, 1);
    EXPECT_TRUE(f.usesKillOrCompare);
}

TEST(VgalValidatorTest, Linkage)
{
    // Always writes the vertex output first, so that a row fails on its varyings and not with
    // 3635. A mask of 0 leaves the varying write out, since a zero write mask is itself invalid.
    auto vertexWriting = [](uint8_t varying, uint8_t mask, uint32_t version = 1) {
        VgalAsm v = vertexProgram(version);
        v.op(kMov, dop(), va(0));
        if (mask)
            v.op(kMov, dv(varying, mask), va(0));
        return v;
    };
    // Reads all four lanes of the varying, so a vertex program that writes only x and y (mask 0x3)
    // does not satisfy it.
    auto fragmentReading = [](uint8_t varying, uint32_t version = 1) {
        VgalAsm f = fragmentProgram(version);
        return f.op(kMov, dop(), vv(varying));
    };
    struct Case {
        const char* what;
        VgalAsm fragment;
        VgalAsm vertex;
        int32_t id;
        int32_t level = 1;
    };
    VgalAsm noOutput = fragmentProgram();
    noOutput.op(kMov, dt(0), vv(1));
    VgalAsm noVertexOutput = vertexProgram();
    noVertexOutput.op(kMov, dv(1), va(0));
    // Writes outputs 0 and 2 but not 1. Each write alone is valid at level 3, so the fault appears
    // only when the outputs are looked at together.
    VgalAsm gap = fragmentProgram(2);
    gap.op(kMov, dop(0), vv(1)).op(kMov, dop(2), vv(1));
    VgalAsm twoSlots = fragmentProgram(2);
    twoSlots.op(kMov, dop(0), vv(1)).op(kMov, dop(1), vv(1));
    // Every program written with version 2 gets a level that admits it. The mismatched pair runs
    // at level 2, so both programs pass on their own and 3757 can only come from comparing them.
    const Case cases[] = {
        { "linked", fragmentReading(1), vertexWriting(1, 0xF), 0 },
        { "varying not written", fragmentReading(1), vertexWriting(2, 0xF), 3632 },
        { "varying partly written", fragmentReading(1), vertexWriting(1, 0x3), 3632 },
        { "unread varying partly written", fragmentReading(1),
            [] {
                // The fragment program reads varying 1, which is written in full. Varying 3 gets
                // only lane x and is never read, yet a partly written varying is refused all the
                // same.
                VgalAsm v = vertexProgram();
                return v.op(kMov, dop(), va(0)).op(kMov, dv(1), va(0)).op(kMov, dv(3, 1), va(0));
            }(),
            3633 },
        { "fragment output unwritten", noOutput, vertexWriting(1, 0xF), 3634 },
        { "vertex output unwritten", fragmentReading(1), noVertexOutput, 3635 },
        { "versions differ", fragmentReading(1, 2), vertexWriting(1, 0xF), 3757, 2 },
        { "a gap between outputs", gap, vertexWriting(1, 0xF, 2), 3775, 3 },
        { "two consecutive outputs", twoSlots, vertexWriting(1, 0xF, 2), 0, 3 },
        { "shader types swapped", vertexWriting(1, 0xF), fragmentReading(1), 3630 },
    };
    for (const Case& c : cases) {
        ThrowingErrors errors;
        VgalErrorReporter reporter;
        VgalErrorReporter::init(reporter, &errors, false);
        ProgramResource program(nullptr);
        // Stays false when the reporter throws, which is the answer expected of every failing row.
        bool answer = false;
        const Raised3DError e = raisedBy([&] {
            // The swapped pair goes straight to checkLinkage with two usage records, so 3630 is
            // tested as that check's own result, apart from the token validation in
            // validatePrograms.
            if (c.id == 3630) {
                VgalProgramUsage f = usageOf(c.fragment);
                VgalProgramUsage v = usageOf(c.vertex);
                answer = VgalValidator::checkLinkage(f, v, &reporter) != 0;
                return;
            }
            answer = program.validatePrograms(
                c.fragment.data(), c.fragment.size(), c.vertex.data(), c.vertex.size(), c.level, &reporter);
        });
        EXPECT_EQ(e.id, c.id) << c.what;
        EXPECT_EQ(answer, c.id == 0) << c.what;
        if (c.id == 3632) {
            EXPECT_EQ(e.arguments, (std::vector<std::string> { "1" })) << c.what;
        }
    }
}

TEST(VgalValidatorTest, LimitsRecords)
{
    // The first argument is the version and the second the level. These values fit the smaller of
    // the level and a cap for the version: version 1 stops at record 1 and version 2 at record 3,
    // so (2, 4) gives 3 while (2, 2) gives 2. Version 0 takes the level as it is.
    EXPECT_EQ(VgalLimits::recordFor(1, 0), 0);
    EXPECT_EQ(VgalLimits::recordFor(1, 4), 1);
    EXPECT_EQ(VgalLimits::recordFor(2, 4), 3);
    EXPECT_EQ(VgalLimits::recordFor(2, 2), 2);
    EXPECT_EQ(VgalLimits::recordFor(3, 4), 4);
    EXPECT_EQ(VgalLimits::recordFor(0, 3), 3);
    EXPECT_EQ(VgalLimits::record(0).temporaries, 7);
    EXPECT_EQ(VgalLimits::levelOf(Context3DState::kBaselineExtended), 1);
    EXPECT_EQ(VgalLimits::levelOf(Context3DState::kStandardConstrained), 2);
    // A profile value that is not known falls back to level 1, the same as the extended baseline.
    EXPECT_EQ(VgalLimits::levelOf(7), 1);
    // Record 0 allows seven temporaries.
    VgalAsm eighth = vertexProgram();
    // Registers count from 0, so seven temporaries are 0 to 6 and register 7 is the first one too
    // many. The same program passes at level 1, which shows that the limit comes from the record
    // and not from the encoding.
    eighth.op(kMov, dt(7), va(0)).op(kMov, dop(), vt(7));
    EXPECT_EQ(validationError(eighth, 0).id, 3661);
    EXPECT_EQ(validationError(eighth, 1).id, 0);
}

} // namespace
} // namespace tapestry
