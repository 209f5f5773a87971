// The rewriting passes and the translation to GLSL ES 1.00 and 3.00: exact lines, and every program
// of the test kit's set checked by the reference GLSL compiler (glslangValidator) in both dialects.

#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/gpu3d/VgalRewriter.h"
#include "runtime/gpu3d/VgalToGlsl.h"
#include "tests/runtime/gpu3d/VgalProgramSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace tapestry {
namespace {

using namespace testing;
using namespace vgal;

// The usage describes one exact byte sequence. The second-pass checks therefore compute it again
// from the rewritten bytes instead of reusing the one of the input, whose registers and
// instructions differ.
VgalProgramUsage usageOf(const std::vector<uint8_t>& bytes)
{
    VgalProgramUsage usage;
    VgalProgramUsage::compute(bytes.data(), static_cast<int32_t>(bytes.size()), usage);
    return usage;
}

// Answers 0 for a program that validates and -1 for one that does not; the validator's own error
// number does not come out. The reporter has no error sink, so a refusal shows up only in the
// return value.
int32_t validationErrorId(const VgalAsm& program, int32_t level)
{
    VgalErrorReporter silent;
    VgalErrorReporter::init(silent, nullptr, false);
    return VgalValidator::validate(program.data(), program.size(), false, level, &silent, "vertex") ? 0 : -1;
}

// Reads the tokens in place: token n starts at kHeaderSize + n * kTokenSize, the same arithmetic
// the tests below use to pick out single tokens. An index in an expected opcode list is therefore
// also the n for Token::read.
std::vector<uint32_t> opcodes(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> out;
    for (int32_t n = 0; n < tokenCount(static_cast<int32_t>(bytes.size())); ++n)
        out.push_back(Token::read(bytes.data() + kHeaderSize + n * kTokenSize).opcode);
    return out;
}

// Runs the rewriter with rules of the first flag word only; the second word is 0, so tests of
// rules in that word call VgalRewriter::rewrite themselves. An empty result means that no new
// program was produced. The answer tells the cases apart: 1 with an empty vector is an unchanged
// program, 0 is a failure.
std::vector<uint8_t> rewritten(const VgalAsm& program, uint32_t flags, int32_t* answer = nullptr)
{
    std::vector<uint8_t> out;
    const int32_t result = VgalRewriter::rewrite(program.data(), program.size(), flags, 0, out, usageOf(program.bytes));
    if (answer)
        *answer = result;
    return out;
}

// Expansion has to settle: the output holds no matrix opcode, so feeding it back under the same
// flag must give answer 1 and no bytes. An output that still matched its own rule would be
// rewritten pass after pass.
TEST(VgalRewriterTest, MatrixExpansionConvergesAndUnchangedPrograms)
{
    VgalAsm vertex(0);
    // A 4x4 matrix takes four consecutive constants, here 4 to 7, one for each row.
    vertex.op(kM44, dop(), va(0), vc(4));
    int32_t answer = 0;
    const std::vector<uint8_t> once = rewritten(vertex, VgalRewriter::kExpandMatrices, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(opcodes(once), (std::vector<uint32_t> { kDp4, kDp4, kDp4, kDp4, kMov }));
    // Row n is the dot product with constant 4 + n and fills lane n alone, so the masks run 1, 2,
    // 4, 8. For row 2 that is mask 4 and constant 6. Together the four rows fill the whole
    // temporary before the copy reads it.
    for (int32_t row = 0; row < 4; ++row) {
        const Token t = Token::read(once.data() + kHeaderSize + row * kTokenSize);
        EXPECT_EQ(t.destType, kInternalTemporary);
        EXPECT_EQ(t.destMask, 1 << row);
        EXPECT_EQ(t.sourceTwo().number, 4 + row);
    }
    // Token 4 follows the four rows. The output is written once, by this mov, and the identity
    // swizzle puts the result of row n into lane n.
    const Token copy = Token::read(once.data() + kHeaderSize + 4 * kTokenSize);
    EXPECT_EQ(copy.destType, kOutput);
    EXPECT_EQ(copy.sourceOne().type, kInternalTemporary);
    EXPECT_EQ(copy.sourceOne().swizzle, kIdentitySwizzle);
    VgalAsm again(0);
    // Replaces the assembler's bytes whole, header included, so the object merely carries the
    // rewritten program back into the helper.
    again.bytes = once;
    std::vector<uint8_t> second = rewritten(again, VgalRewriter::kExpandMatrices, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(second.empty()) << "a second pass answers unchanged";

    VgalAsm plain(1);
    // Sets every bit of the first flag word on a program that already has the form the rules lead
    // to: whole masks, unswizzled reads, and an output written by a plain mov. Answer 1 shows that
    // the empty vector is not a failure.
    plain.op(kTex, dt(0), vv(0), sampler(0)).op(kMul, dt(1), vt(0), vc(0)).op(kMov, dop(), vt(1));
    EXPECT_TRUE(rewritten(plain, ~0u, &answer).empty());
    EXPECT_EQ(answer, 1);

    // m33: the w lane of both swizzles reads z; the copy reads xyzz.
    VgalAsm m33(0);
    // The matrix fills only x, y and z of the varying, so the last mov supplies w with mask 8.
    m33.op(kMov, dop(), va(0)).op(kM33, dv(0, 7), va(1, swz(0, 1, 2, 3)), vc(0)).op(kMov, dv(0, 8), va(0));
    const std::vector<uint8_t> rows = rewritten(m33, VgalRewriter::kExpandMatrices);
    EXPECT_EQ(opcodes(rows), (std::vector<uint32_t> { kMov, kDp3, kDp3, kDp3, kMov, kMov }));
    EXPECT_EQ(Token::read(rows.data() + kHeaderSize + kTokenSize).sourceOne().swizzle, swz(0, 1, 2, 2));
    // Only three rows exist, so lane w of the temporary is never written. Reading xyzz keeps the
    // copy away from that lane; an identity swizzle would read a lane without a value.
    EXPECT_EQ(Token::read(rows.data() + kHeaderSize + 4 * kTokenSize).sourceOne().swizzle, swz(0, 1, 2, 2));

    // Indirect rows step the offset.
    VgalAsm indirectRows(0);
    // The arguments give index register 1 and offset 10. An indirect row cannot step its register
    // number, because that number names the index register and not a constant. So row 3 has offset
    // 10 + 3 = 13 and still number 1.
    indirectRows.op(kM44, dop(), va(0), indirect(0, 1, 0, 10));
    const std::vector<uint8_t> stepped = rewritten(indirectRows, VgalRewriter::kExpandMatrices);
    EXPECT_EQ(Token::read(stepped.data() + kHeaderSize + 3 * kTokenSize).sourceTwo().offset, 13);
    EXPECT_EQ(Token::read(stepped.data() + kHeaderSize + 3 * kTokenSize).sourceTwo().number, 1);
}

// The copies of a source into the pass's temporary: the copy reads only the lanes the instruction
// read (a partly written temporary still validates), unswizzled with the instruction keeping its
// swizzle, or through the swizzle where the rule is there to remove it; a second pass is unchanged.
TEST(VgalRewriterTest, SourcesCopiedFirstReadTheLanesTheInstructionRead)
{
    // A cube map is looked up with three lanes and a 2-D texture with two. The two coordinate
    // cases below differ for that reason: copy mask 7 here against 3 there.
    SamplerBits cube;
    cube.dimension = 1;
    // One program that triggers one rule once. The rule's bit sits in flags or in flags2, and the
    // other word stays 0. The expected values split the original swizzle between the two
    // instructions: either the copy is unswizzled and the reader keeps the swizzle, or the copy
    // applies it and the reader is unswizzled.
    struct Case {
        const char* name;
        VgalAsm program;
        uint32_t flags;
        uint32_t flags2;
        int32_t at; // the index of the copied instruction in the output
        int32_t which; // the source that now reads the copy
        uint8_t copyMask;
        uint8_t copySwizzle;
        uint8_t readSwizzle;
    };
    std::vector<Case> cases;
    const uint8_t id = kIdentitySwizzle;
    {
        VgalAsm p(1);
        // Only lane y of t0 has been written, and the kil reads yyyy. The copy must carry mask 2;
        // a whole copy would read x, z and w, which have no value. The reader keeps 0x55, since y
        // sits in the same lane of the temporary.
        p.op(kMov, dt(0, 2), vv(0)).bare(kKil, vt(0, 0x55)).op(kMov, dop(), vv(0));
        cases.push_back(Case { "kil", p, VgalRewriter::kCopyKilledRegister, 0, 1, 0, 2, id, 0x55 });
    }
    {
        VgalAsm p(0);
        // The lanes to copy come from the destination mask seen through the swizzle. The add
        // writes x and y, which read z and w of the attribute, so the copy's mask is 4 + 8 = 0xC.
        // The final mov reads xyxy because t0 has only those two lanes.
        p.op(kAdd, dt(0, 3), va(0, swz(2, 3, 0, 1)), va(1)).op(kMov, dop(), vt(0, 0x44));
        cases.push_back(
            Case { "two attributes", p, VgalRewriter::kCopyFirstOfTwoAttributes, 0, 0, 0, 0xC, id, swz(2, 3, 0, 1) });
    }
    {
        VgalAsm p(1);
        // Only the first varying is copied. One varying beside a temporary no longer matches the
        // rule, which is what lets the second pass end.
        p.op(kMul, dt(0), vv(0), vv(1)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "two varyings", p, VgalRewriter::kCopyFirstOfTwoVaryings, 0, 0, 0, 0xF, id, id });
    }
    {
        VgalAsm p(1);
        // This rule exists to remove the swizzle, so the copy applies it and the texture read
        // becomes unswizzled. Mask 3 is enough for two coordinates: lane x of the temporary takes
        // y of the varying and lane y takes x.
        p.op(kTex, dt(0), vv(0, swz(1, 0, 2, 3)), sampler(0)).op(kMov, dop(), vt(0));
        cases.push_back(Case {
            "swizzled 2-D coordinate", p, VgalRewriter::kCopySwizzledCoordinate, 0, 0, 0, 3, swz(1, 0, 2, 3), id });
    }
    {
        VgalAsm p(1);
        p.op(kTex, dt(0), vv(0, swz(2, 1, 0, 3)), sampler(cube)).op(kMov, dop(), vt(0));
        cases.push_back(Case {
            "swizzled cube coordinate", p, VgalRewriter::kCopySwizzledCoordinate, 0, 0, 0, 7, swz(2, 1, 0, 3), id });
    }
    {
        VgalAsm p(0);
        // The second source is the swizzled one, so which is 1 and the first source stays as
        // written. A cross product reads three lanes, hence copy mask 7, and the last mov reads
        // xyzz because w of t1 is never written.
        p.op(kMov, dt(0), va(0)).op(kCrs, dt(1, 7), vt(0), vt(0, swz(1, 2, 0, 3))).op(kMov, dop(), vt(1, 0xA4));
        cases.push_back(
            Case { "crs source 2", p, VgalRewriter::kCopySwizzledCrossSource, 0, 1, 1, 7, swz(1, 2, 0, 3), id });
    }
    {
        VgalAsm p(0);
        // The indirect read moves into the copy, which has a single source, and the add then reads
        // a plain temporary. The swizzle wzyx stays on the add, while the copy takes all four
        // lanes in order.
        p.op(kAdd, dt(0), indirect(0, 1, 0, 2, swz(3, 2, 1, 0)), vc(0)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "indirect beside a second source", p, VgalRewriter::kCopyIndirectFirstOfTwo, 0, 0, 0,
            0xF, id, swz(3, 2, 1, 0) });
    }
    {
        VgalAsm p(1);
        // Unlike the swizzled-coordinate rule, this one is about the register type, so the swizzle
        // stays on the texture read. 0x54 selects x, y, y, y, of which a 2-D read uses the first
        // two, giving copy mask 3.
        p.op(kTex, dt(0), vc(0, 0x54), sampler(0)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "constant coordinate", p, VgalRewriter::kCopyConstantCoordinate, 0, 0, 0, 3, id, 0x54 });
    }
    {
        VgalAsm p(0);
        // The rule's bit belongs to the second flag word, so the first word is 0. The first
        // constant is the one copied; the second keeps its own swizzle 0x1B.
        p.op(kAdd, dt(0), vc(0), vc(1, 0x1B)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "two constants", p, 0, VgalRewriter::kCopyFirstOfTwoConstants, 0, 0, 0xF, id, id });
    }

    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        // Called directly instead of through the helper, which cannot pass the second flag word.
        ASSERT_EQ(
            VgalRewriter::rewrite(c.program.data(), c.program.size(), c.flags, c.flags2, out, usageOf(c.program.bytes)),
            1)
            << c.name;
        // Exactly one token longer: a second copy, or a copy of the other source as well, would
        // show in the size before any token is looked at.
        ASSERT_EQ(out.size(), c.program.bytes.size() + kTokenSize) << c.name << ": one copy";
        const Token copy = Token::read(out.data() + kHeaderSize + c.at * kTokenSize);
        EXPECT_EQ(copy.opcode, kMov) << c.name;
        EXPECT_EQ(copy.destType, kInternalTemporary) << c.name;
        EXPECT_EQ(copy.destMask, c.copyMask) << c.name;
        EXPECT_EQ(copy.sourceOne().swizzle, c.copySwizzle) << c.name;
        // The index is used on both programs. Nothing before the instruction changes, so token
        // c.at of the input is the original instruction, token c.at of the output is the copy in
        // front of it, and c.at + 1 is the instruction itself.
        const Token original
            = Token::read(c.program.data() + kHeaderSize + c.at * kTokenSize); // tokens before it are kept
        const Source copied = c.which ? original.sourceTwo() : original.sourceOne();
        EXPECT_EQ(copy.sourceOne().type, copied.type) << c.name;
        // An indirect source stays indirect in the copy, and the reader checked below no longer
        // is. The indexing moves and is not repeated.
        EXPECT_EQ(copy.sourceOne().isIndirect(), copied.isIndirect()) << c.name;
        const Token reader = Token::read(out.data() + kHeaderSize + (c.at + 1) * kTokenSize);
        EXPECT_EQ(reader.opcode, original.opcode) << c.name;
        const Source read = c.which ? reader.sourceTwo() : reader.sourceOne();
        EXPECT_EQ(read.type, kInternalTemporary) << c.name;
        EXPECT_EQ(read.swizzle, c.readSwizzle) << c.name;
        EXPECT_FALSE(read.isIndirect()) << c.name;

        // Byte 6 of the header holds the stage, 0 for vertex and 1 for fragment, which is also the
        // assembler's first argument.
        VgalAsm again(c.program.bytes[6]);
        again.bytes = out;
        std::vector<uint8_t> second;
        EXPECT_EQ(VgalRewriter::rewrite(again.data(), again.size(), c.flags, c.flags2, second, usageOf(out)), 1)
            << c.name;
        EXPECT_TRUE(second.empty()) << c.name << ": a second pass answers unchanged";
        // The same program under an unrelated flag must come back unchanged, so the copy seen
        // above is due to the rule under test and not to something the rewriter does for every
        // program.
        EXPECT_TRUE(rewritten(c.program, VgalRewriter::kExpandMatrices).empty()) << c.name << ": only its own flag";
    }

    // A cross product with both sources swizzled copies one per pass, each into its pass's temporary.
    VgalAsm both(0);
    // Both sources need copying, but a pass handles one of them. The second copy comes from the
    // next pass, and both must stand before the crs: mov, copy, copy, crs, mov.
    both.op(kMov, dt(0), va(0))
        .op(kCrs, dt(1, 7), vt(0, swz(2, 0, 1, 3)), vt(0, swz(1, 2, 0, 3)))
        .op(kMov, dop(), vt(1, 0xA4));
    const std::vector<uint8_t> crossed = rewritten(both, VgalRewriter::kCopySwizzledCrossSource);
    EXPECT_EQ(opcodes(crossed), (std::vector<uint32_t> { kMov, kMov, kMov, kCrs, kMov }));
    const Token cross = Token::read(crossed.data() + kHeaderSize + 3 * kTokenSize);
    EXPECT_EQ(cross.sourceOne().type, kInternalTemporary);
    EXPECT_EQ(cross.sourceTwo().type, kInternalTemporary);
    // With one shared temporary the later copy would overwrite the earlier one. The crs would then
    // cross a vector with itself, and the result would be zero.
    EXPECT_NE(cross.sourceOne().number, cross.sourceTwo().number);
}

// Results through the pass's temporary: the instruction writes the temporary (whole for texture
// reads, else its own lanes) and a `mov` takes the destination's lanes from it; a second pass is
// unchanged.
TEST(VgalRewriterTest, ResultsThroughTheTemporary)
{
    // The texture read in the last case has a whole mask and already writes a temporary, so the
    // sampler's format is the only thing that can trigger its rule.
    SamplerBits formatOne;
    formatOne.format = 1;
    // Here at is the index of the instruction whose result is redirected, and mask is what it
    // writes into the temporary. That can be wider than what the program asked for, as with partly
    // masked texture reads.
    struct Case {
        const char* name;
        VgalAsm program;
        uint32_t flags;
        int32_t at;
        uint8_t mask;
    };
    std::vector<Case> cases;
    {
        VgalAsm p(0);
        // t0 is both source and destination, and its w comes from the first mov. The normalise
        // writes x, y and z of the temporary, and the mov copies those three lanes alone, so w
        // survives for the last instruction.
        p.op(kMov, dt(0), va(0)).op(kNrm, dt(0, 7), vt(0)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "nrm into its source", p, VgalRewriter::kNormaliseThroughTemporary, 1, 7 });
    }
    {
        VgalAsm p(1);
        // The program wants only x and y. The read itself fills all four lanes of the temporary,
        // mask 0xF, and the mov after it carries the original mask 3.
        p.op(kTex, dt(0, 3), vv(0), sampler(0)).op(kMov, dop(), vt(0, 0x44));
        cases.push_back(Case { "tex with a partial mask", p, VgalRewriter::kPartialTextureThroughTemporary, 0, 0xF });
    }
    {
        VgalAsm p(0);
        p.op(kMov, dt(0), va(0)).op(kPow, dv(0), vt(0), vt(0)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "pow into a varying", p, VgalRewriter::kNotTemporaryThroughTemporary, 1, 0xF });
    }
    {
        VgalAsm p(0);
        p.op(kAdd, dop(), va(0), vc(0));
        cases.push_back(Case { "add into the output", p, VgalRewriter::kOutputThroughTemporary, 0, 0xF });
    }
    {
        VgalAsm p(0);
        // A mov is redirected too when its source is swizzled. An unswizzled mov into the output
        // is what the rule itself produces, so it has to be left alone or the rewriting would not
        // end.
        p.op(kMov, dop(), va(0, swz(1, 0, 2, 3)));
        cases.push_back(Case { "swizzled mov into the output", p, VgalRewriter::kOutputThroughTemporary, 0, 0xF });
    }
    {
        VgalAsm p(0);
        // The destination t1 is also the second source, the exponent. The result waits in the
        // temporary, and t1 changes only when the mov runs.
        p.op(kMov, dt(0), va(0)).op(kMov, dt(1), va(1)).op(kPow, dt(1), vt(0), vt(1)).op(kMov, dop(), vt(1));
        cases.push_back(
            Case { "pow into its exponent", p, VgalRewriter::kPowerOverItsExponentThroughTemporary, 2, 0xF });
    }
    {
        VgalAsm p(0);
        // Computed row by row into t0, the first row would replace the x that the other three rows
        // still have to read. With the result in the temporary, all four rows see the old t0.
        p.op(kMov, dt(0), va(0)).op(kM44, dt(0), vt(0), vc(0)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "m44 into its source", p, VgalRewriter::kOverlappingMatrixThroughTemporary, 1, 0xF });
    }
    {
        VgalAsm p(1);
        p.op(kTex, dt(0), vv(0), sampler(formatOne)).op(kMov, dop(), vt(0));
        cases.push_back(Case { "tex on read format 1", p, VgalRewriter::kFormatOneTextureThroughTemporary, 0, 0xF });
    }

    for (const Case& c : cases) {
        int32_t answer = 0;
        const std::vector<uint8_t> out = rewritten(c.program, c.flags, &answer);
        ASSERT_EQ(answer, 1) << c.name;
        ASSERT_EQ(out.size(), c.program.bytes.size() + kTokenSize) << c.name << ": one more mov";
        const Token original = Token::read(c.program.data() + kHeaderSize + c.at * kTokenSize);
        const Token first = Token::read(out.data() + kHeaderSize + c.at * kTokenSize);
        EXPECT_EQ(first.opcode, original.opcode) << c.name;
        EXPECT_EQ(first.destType, kInternalTemporary) << c.name;
        EXPECT_EQ(first.destMask, c.mask) << c.name;
        // The first source must come through byte for byte. The rule redirects the result and has
        // no business with what the instruction reads.
        EXPECT_EQ(std::memcmp(first.source1, original.source1, 8), 0) << c.name;
        const Token copy = Token::read(out.data() + kHeaderSize + (c.at + 1) * kTokenSize);
        EXPECT_EQ(copy.opcode, kMov) << c.name;
        // The mov takes over the whole original destination: type, number and mask. With the
        // identity swizzle, lane n of the temporary lands in lane n of the destination, so a
        // masked write leaves the other lanes as they were.
        EXPECT_EQ(copy.destType, original.destType) << c.name;
        EXPECT_EQ(copy.destNumber, original.destNumber) << c.name;
        EXPECT_EQ(copy.destMask, original.destMask) << c.name;
        EXPECT_EQ(copy.sourceOne().type, kInternalTemporary) << c.name;
        EXPECT_EQ(copy.sourceOne().swizzle, kIdentitySwizzle) << c.name;

        VgalAsm again(c.program.bytes[6]);
        again.bytes = out;
        int32_t second = 0;
        EXPECT_TRUE(rewritten(again, c.flags, &second).empty()) << c.name << ": a second pass answers unchanged";
        EXPECT_EQ(second, 1) << c.name;
    }

    // Without the flag, or into a temporary, nothing changes.
    VgalAsm intoTemporary(0);
    // None of the three rules matches. The pow writes a temporary that is not one of its sources,
    // and the output is written by an unswizzled mov.
    intoTemporary.op(kMov, dt(0), va(0)).op(kPow, dt(1), vt(0), vt(0)).op(kMov, dop(), vt(1));
    EXPECT_TRUE(rewritten(intoTemporary,
        VgalRewriter::kNotTemporaryThroughTemporary | VgalRewriter::kPowerOverItsExponentThroughTemporary
            | VgalRewriter::kOutputThroughTemporary)
                    .empty());
}

// Scalar opcodes once per lane, partly masked matrices expanded, equality compares as orderings.
TEST(VgalRewriterTest, ScalarLanesPartialMatricesAndCompares)
{
    VgalAsm scalar(0);
    // The source swizzle is yxzw and the mask is 3, so the two lanes need different reciprocals.
    // Each gets an instruction with its own replicated swizzle, and a mov with mask 3 then moves
    // both into t1.
    scalar.op(kMov, dt(0), va(0)).op(kRcp, dt(1, 3), vt(0, swz(1, 0, 2, 3))).op(kMov, dop(), vt(1, 0x44));
    const std::vector<uint8_t> lanes = rewritten(scalar, VgalRewriter::kScalarPerLane);
    ASSERT_EQ(opcodes(lanes), (std::vector<uint32_t> { kMov, kRcp, kRcp, kMov, kMov }));
    const Token x = Token::read(lanes.data() + kHeaderSize + kTokenSize);
    const Token y = Token::read(lanes.data() + kHeaderSize + 2 * kTokenSize);
    EXPECT_EQ(x.destMask, 1);
    EXPECT_EQ(x.sourceOne().swizzle, 0x55) << "lane x reads y";
    EXPECT_EQ(y.destMask, 2);
    EXPECT_EQ(y.sourceOne().swizzle, 0x00) << "lane y reads x";
    EXPECT_EQ(Token::read(lanes.data() + kHeaderSize + 3 * kTokenSize).destMask, 3);
    VgalAsm again(0);
    again.bytes = lanes;
    EXPECT_TRUE(rewritten(again, VgalRewriter::kScalarPerLane).empty());
    VgalAsm replicated(0);
    // A replicated swizzle feeds the same value to both lanes, so one reciprocal is enough and the
    // instruction stays whole.
    replicated.op(kMov, dt(0), va(0)).op(kRcp, dt(1, 3), vt(0, 0xAA)).op(kMov, dop(), vt(1, 0x44));
    EXPECT_TRUE(rewritten(replicated, VgalRewriter::kScalarPerLane).empty());
    VgalAsm power(1);
    // One replicated source is not enough: the exponent still differs from lane to lane, so four
    // pow are needed. The total of 7 is the first mov, four pow, their mov and the last mov. Token
    // 4 is the pow for lane w, and its exponent reads wwww, 0xFF.
    power.op(kMov, dt(0), vv(0)).op(kPow, dt(1), vt(0, 0x00), vt(0)).op(kMov, dop(), vt(1));
    const std::vector<uint8_t> powers = rewritten(power, VgalRewriter::kScalarPerLane);
    ASSERT_EQ(opcodes(powers).size(), 7u) << "four pow and a mov";
    EXPECT_EQ(Token::read(powers.data() + kHeaderSize + 4 * kTokenSize).sourceTwo().swizzle, 0xFF);

    VgalAsm partial(0);
    // Mask 3 asks for two rows, yet all four are computed into the temporary; the mov after them
    // leaves out what was not asked for. The sixth token is the program's own last mov.
    partial.op(kM44, dt(0, 3), va(0), vc(0)).op(kMov, dop(), vt(0, 0x44));
    EXPECT_EQ(opcodes(rewritten(partial, VgalRewriter::kExpandPartialMatrices)),
        (std::vector<uint32_t> { kDp4, kDp4, kDp4, kDp4, kMov, kMov }));
    VgalAsm whole(0);
    // A whole mask does not match this rule. Such matrices are the business of kExpandMatrices.
    whole.op(kM44, dop(), va(0), vc(0));
    EXPECT_TRUE(rewritten(whole, VgalRewriter::kExpandPartialMatrices).empty());

    // Equality is "a >= b and b >= a", with min acting as the and of two 0 or 1 results;
    // inequality is "a < b or b < a", with max as the or. For a = 2 and b = 3, sge gives 0 and 1,
    // so min answers 0, not equal, while slt gives 1 and 0, so max answers 1. For a = b = 2, sge
    // gives 1 twice and slt 0 twice.
    for (uint32_t opcode : { kSeq, kSne }) {
        VgalAsm compare(0);
        compare.op(kMov, dt(0), va(0)).op(opcode, dt(1, 7), vt(0), vc(0)).op(kMov, dop(), vt(1, 0xA4));
        const std::vector<uint8_t> out = rewritten(compare, VgalRewriter::kCompareByOrderings);
        const uint32_t order = opcode == kSeq ? kSge : kSlt;
        ASSERT_EQ(opcodes(out), (std::vector<uint32_t> { kMov, order, order, opcode == kSeq ? kMin : kMax, kMov }));
        const Token first = Token::read(out.data() + kHeaderSize + kTokenSize);
        const Token second = Token::read(out.data() + kHeaderSize + 2 * kTokenSize);
        EXPECT_EQ(first.destType, kInternalTemporary);
        EXPECT_EQ(first.sourceOne().type, kTemporary);
        // The second ordering can go straight into the program's own destination, since a
        // temporary can be read back by the min or max. Only the first one needs an extra
        // register.
        EXPECT_EQ(second.destType, kTemporary);
        EXPECT_EQ(second.sourceOne().type, kConstant) << "the other ordering";
        EXPECT_EQ(Token::read(out.data() + kHeaderSize + 3 * kTokenSize).destMask, 7);
        // A varying cannot be read back: the comparison goes through the temporary, and the next
        // pass expands it there into a temporary of its own.
        VgalAsm intoVarying(0);
        // Mask 0xB leaves out z, so the test also shows that the original mask reaches the mov
        // into the varying and is not widened on the way.
        intoVarying.op(kMov, dt(0), va(0)).op(opcode, dv(0, 0xB), vt(0), vc(0)).op(kMov, dop(), vt(0));
        const std::vector<uint8_t> varying = rewritten(intoVarying, VgalRewriter::kCompareByOrderings);
        ASSERT_EQ(
            opcodes(varying), (std::vector<uint32_t> { kMov, order, order, opcode == kSeq ? kMin : kMax, kMov, kMov }));
        const Token inner = Token::read(varying.data() + kHeaderSize + kTokenSize);
        const Token other = Token::read(varying.data() + kHeaderSize + 2 * kTokenSize);
        const Token moved = Token::read(varying.data() + kHeaderSize + 4 * kTokenSize);
        EXPECT_EQ(inner.destType, kInternalTemporary);
        // Numbers tell the passes apart. The first pass sends the comparison to internal temporary
        // 0 and adds the mov; the next expands it there and takes number 1 for the first ordering.
        // With one shared number the second ordering would overwrite the first before min or max
        // combined them.
        EXPECT_EQ(inner.destNumber, 1);
        EXPECT_EQ(other.destType, kInternalTemporary);
        EXPECT_EQ(other.destNumber, 0);
        EXPECT_EQ(moved.destType, kVarying);
        EXPECT_EQ(moved.destMask, 0xB);
        EXPECT_EQ(moved.sourceOne().type, kInternalTemporary);
        VgalAsm settled(0);
        settled.bytes = varying;
        EXPECT_TRUE(rewritten(settled, VgalRewriter::kCompareByOrderings).empty());
    }
}

// Indirect sources index through the scratch register: the index is copied once while unchanged,
// again after its register is written or a block begins.
TEST(VgalRewriterTest, IndexingThroughTheScratchRegister)
{
    VgalAsm program(0);
    // Every indirect read here uses t0.y as its index. The mov into t0 with mask 2 writes just
    // that lane between the second and third reads, so the value held in the scratch register no
    // longer matches and a second copy is due.
    program.op(kMov, dt(0), va(0))
        .op(kMov, dt(1), indirect(2, 0, 1, 4))
        .op(kAdd, dt(1), indirect(2, 0, 1, 6), vt(1))
        .op(kMov, dt(0, 2), va(1))
        .op(kAdd, dt(1), vt(1), indirect(2, 0, 1, 8))
        .op(kMov, dop(), vt(1));
    const std::vector<uint8_t> out = rewritten(program, VgalRewriter::kIndexThroughScratch);
    ASSERT_EQ(opcodes(out), (std::vector<uint32_t> { kMov, kMov, kMov, kAdd, kMov, kMov, kAdd, kMov }));
    // Token 1 is the copy before the first indirect read, and token 5 the one after t0.y was
    // written. The read at token 3 has no copy of its own, because nothing wrote t0 since token 1.
    for (int32_t at : { 1, 5 }) {
        const Token copy = Token::read(out.data() + kHeaderSize + at * kTokenSize);
        EXPECT_EQ(copy.destType, kScratch) << at;
        EXPECT_EQ(copy.destMask, 1) << at;
        EXPECT_EQ(copy.sourceOne().type, kTemporary) << at;
        EXPECT_EQ(copy.sourceOne().number, 0) << at;
        EXPECT_EQ(copy.sourceOne().swizzle, 0x55) << at << ": the index lane y";
    }
    const Token reread = Token::read(out.data() + kHeaderSize + 3 * kTokenSize);
    // The source now indexes through lane x of the scratch register, the one lane the copies fill.
    // Its offset stays 6, since only the index moved.
    EXPECT_EQ(reread.sourceOne().indexType, kScratch);
    EXPECT_EQ(reread.sourceOne().indexSelect, 0);
    EXPECT_EQ(reread.sourceOne().offset, 6);
    EXPECT_EQ(Token::read(out.data() + kHeaderSize + 6 * kTokenSize).sourceTwo().indexType, kScratch);
    VgalAsm again(0);
    again.bytes = out;
    EXPECT_TRUE(rewritten(again, VgalRewriter::kIndexThroughScratch).empty());

    // A token left indexing through two registers is split by another rule and indexed by a later
    // pass; every read through the scratch register still finds its own index there.
    VgalAsm split(0);
    // The reads want t0.z, then t0.x and t0.y in one instruction, then t0.z again. While the
    // middle instruction still has two indices, the scratch register seems to hold z up to the
    // last read. A later pass then puts the copies of x and y in between, so z has to be loaded
    // once more.
    split.op(kMov, dt(0), va(0))
        .op(kMov, dt(2), indirect(2, 0, 2, 8))
        .op(kAdd, dt(1), indirect(2, 0, 0, 0), indirect(2, 0, 1, 4))
        .op(kAdd, dt(3), indirect(2, 0, 2, 9), vt(2))
        .op(kAdd, dt(1), vt(1), vt(3))
        .op(kMov, dop(), vt(1));
    const std::vector<uint8_t> indexed
        = rewritten(split, VgalRewriter::kIndexThroughScratch | VgalRewriter::kCopyIndirectFirstOfTwo);
    ASSERT_FALSE(indexed.empty());
    // The lane of t0 each scratch-indexed read found, in order: 2 (z), 0 (x), 1 (y), 2 (z).
    std::vector<int32_t> found;
    // Walks the program as it would run, remembering which lane the scratch register holds. The
    // start value -1 matches no lane, so an indexed read with no copy before it fails the
    // comparison.
    int32_t held = -1;
    for (int32_t n = 0; n < tokenCount(static_cast<int32_t>(indexed.size())); ++n) {
        const Token t = Token::read(indexed.data() + kHeaderSize + n * kTokenSize);
        if (t.opcode == kMov && t.destType == kScratch) {
            // The low two bits of a swizzle select what lane x reads, and x is the lane the copy
            // writes. 0x55 gives 1, lane y.
            held = t.sourceOne().swizzle & 3;
            continue;
        }
        for (const Source& source : { t.sourceOne(), t.sourceTwo() }) {
            if (source.isIndirect()) {
                EXPECT_EQ(source.indexType, kScratch) << n;
                found.push_back(held);
            }
        }
    }
    EXPECT_EQ(found, (std::vector<int32_t> { 2, 0, 1, 2 }));

    // Two sources through different indices are left as written (the validator refuses two indirect
    // sources in one instruction, so no checked program has one).
    VgalAsm two(0);
    // The scratch register holds one index at a time, and this instruction needs x and y together.
    // The flag that would split the sources is not set here, so the rule has to stay away.
    two.op(kMov, dt(0), va(0)).op(kAdd, dt(1), indirect(2, 0, 0, 4), indirect(2, 0, 1, 4)).op(kMov, dop(), vt(1));
    EXPECT_TRUE(rewritten(two, VgalRewriter::kIndexThroughScratch).empty());
}

// Swizzles outside the allowed eight: replaced by an allowed one reading the same lanes where the
// instruction reads, or the source moved lane by lane.
TEST(VgalRewriterTest, SwizzlesOutsideTheAllowedSet)
{
    VgalAsm replaceable(1);
    // Only lanes x and y are written, so only the first two selectors matter. 0x44 reads x y x y
    // and agrees there with the identity; 0x5B reads w z y y and agrees there with 0x1B, which is
    // w z y x. The swizzles are swapped in place and no token is added.
    replaceable.op(kMov, dt(0), vv(0)).op(kMul, dt(1, 3), vt(0, 0x44), vc(0, 0x5B)).op(kMov, dop(), vt(1, 0x00));
    const std::vector<uint8_t> replaced = rewritten(replaceable, VgalRewriter::kAllowedSwizzlesOnly);
    ASSERT_EQ(opcodes(replaced), (std::vector<uint32_t> { kMov, kMul, kMov }));
    const Token mul = Token::read(replaced.data() + kHeaderSize + kTokenSize);
    EXPECT_EQ(mul.sourceOne().swizzle, kIdentitySwizzle) << "x y read as xyzw";
    EXPECT_EQ(mul.sourceTwo().swizzle, 0x1B) << "w z read as wzyx";

    VgalAsm moved(1);
    // The two lanes read y then x, and none of the allowed swizzles begins that way. The source is
    // therefore put together in the temporary with one mov for each lane read. Each mov uses a
    // replicated swizzle, which is allowed, and z and w are skipped because the add does not write
    // them.
    moved.op(kMov, dt(0), vv(0)).op(kAdd, dt(1, 3), vt(0, swz(1, 0, 2, 3)), vc(0)).op(kMov, dop(), vt(1, 0x55));
    const std::vector<uint8_t> lanes = rewritten(moved, VgalRewriter::kAllowedSwizzlesOnly);
    ASSERT_EQ(opcodes(lanes), (std::vector<uint32_t> { kMov, kMov, kMov, kAdd, kMov }));
    const Token x = Token::read(lanes.data() + kHeaderSize + kTokenSize);
    const Token y = Token::read(lanes.data() + kHeaderSize + 2 * kTokenSize);
    EXPECT_EQ(x.destType, kInternalTemporary);
    EXPECT_EQ(x.destMask, 1);
    EXPECT_EQ(x.sourceOne().swizzle, 0x55);
    EXPECT_EQ(y.destMask, 2);
    EXPECT_EQ(y.sourceOne().swizzle, 0x00);
    const Token add = Token::read(lanes.data() + kHeaderSize + 3 * kTokenSize);
    // After the movs the lanes already stand in the order the add wants, so it reads the temporary
    // unswizzled and no longer matches the rule.
    EXPECT_EQ(add.sourceOne().type, kInternalTemporary);
    EXPECT_EQ(add.sourceOne().swizzle, kIdentitySwizzle);
    VgalAsm again(1);
    again.bytes = lanes;
    EXPECT_TRUE(rewritten(again, VgalRewriter::kAllowedSwizzlesOnly).empty());

    VgalAsm allowed(1);
    // These are yzxw, zxyw and a replicated z, all from the allowed set, so nothing is touched.
    allowed.op(kMov, dt(0), vv(0, 0xC9)).op(kAdd, dt(1), vt(0, 0xD2), vc(0, 0xAA)).op(kMov, dop(), vt(1));
    EXPECT_TRUE(rewritten(allowed, VgalRewriter::kAllowedSwizzlesOnly).empty());
}

// A depth written through a swizzle that is not replicated goes through the temporary's x lane.
TEST(VgalRewriterTest, DepthWritesThroughTheTemporary)
{
    VgalAsm program(1, 2);
    // The depth is a single value, the first lane the swizzle selects, here z of t0. The inserted
    // mov keeps the swizzle but writes mask 1, so z lands in lane x of the temporary, and the
    // depth write then reads xxxx.
    program.op(kMov, dt(0), vv(0)).op(kMov, ddepth(), vt(0, swz(2, 1, 0, 3))).op(kMov, dop(), vt(0));
    std::vector<uint8_t> out;
    ASSERT_EQ(VgalRewriter::rewrite(
                  program.data(), program.size(), 0, VgalRewriter::kDepthThroughTemporary, out, usageOf(program.bytes)),
        1);
    ASSERT_EQ(opcodes(out), (std::vector<uint32_t> { kMov, kMov, kMov, kMov }));
    const Token into = Token::read(out.data() + kHeaderSize + kTokenSize);
    const Token depth = Token::read(out.data() + kHeaderSize + 2 * kTokenSize);
    EXPECT_EQ(into.destType, kInternalTemporary);
    EXPECT_EQ(into.destMask, 1);
    EXPECT_EQ(into.sourceOne().swizzle, swz(2, 1, 0, 3));
    EXPECT_EQ(depth.destType, kDepthOutput);
    EXPECT_EQ(depth.sourceOne().type, kInternalTemporary);
    EXPECT_EQ(depth.sourceOne().swizzle, 0x00);
    std::vector<uint8_t> again;
    EXPECT_EQ(
        VgalRewriter::rewrite(out.data(), out.size(), 0, VgalRewriter::kDepthThroughTemporary, again, usageOf(out)), 1);
    EXPECT_TRUE(again.empty());
    // A replicated read is left as written, and so is the program without the flag.
    VgalAsm replicated(1, 2);
    // 0xAA reads z in every lane, so there is no doubt which lane is the depth.
    replicated.op(kMov, dt(0), vv(0)).op(kMov, ddepth(), vt(0, 0xAA)).op(kMov, dop(), vt(0));
    std::vector<uint8_t> none;
    EXPECT_EQ(VgalRewriter::rewrite(replicated.data(), replicated.size(), 0, VgalRewriter::kDepthThroughTemporary, none,
                  usageOf(replicated.bytes)),
        1);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(rewritten(program, VgalRewriter::kExpandMatrices).empty());
}

TEST(VgalRewriterTest, ConditionalVaryingsPartialNormaliseAndSplitAlpha)
{
    VgalAsm vertex(0, 2);
    // The varying v2 is written only inside the branch, so it would have no value when the branch
    // is not taken. The rewriter gives it 0.0 in all four lanes at the very start, outside any
    // block. The flags are 0: this rule runs without being asked for.
    vertex.op(kMov, dop(), va(0)).bare(kIfe, va(0, 0), va(0, 0x55)).op(kMov, dv(2), va(1)).bare(kEif);
    const std::vector<uint8_t> out = rewritten(vertex, 0);
    ASSERT_FALSE(out.empty());
    const Token lead = Token::read(out.data() + kHeaderSize);
    EXPECT_EQ(lead.opcode, kMov);
    EXPECT_EQ(lead.destType, kVarying);
    EXPECT_EQ(lead.destNumber, 2);
    EXPECT_EQ(lead.destMask, 0xF);
    EXPECT_EQ(lead.sourceOne().type, kInlineConstant);
    EXPECT_EQ(lead.sourceOne().swizzle, 0) << "the x lane: 0.0";
    // Four tokens and the leading mov make 5. The rewriter repeats its passes until nothing
    // changes, so it must see that v2 is already set at the start; otherwise the mov would be
    // added again each time.
    EXPECT_EQ(opcodes(out).size(), 5u) << "one leading mov, once";

    VgalAsm nrm(0);
    // A normal's length needs three lanes even when two are kept. So the nrm writes x, y and z of
    // the temporary from xyzz, and the swizzle zyxw moves to the mov, which keeps the two lanes.
    // Here zyx holds the same three values, so the length is the same: (3, 0, 4) has length 5 and
    // becomes (0.6, 0, 0.8), and t1.xy gets z and y, (0.8, 0).
    nrm.op(kMov, dt(0), va(0)).op(kNrm, dt(1, 3), vt(0, swz(2, 1, 0, 3))).op(kMov, dop(), vt(1, 0x50));
    const std::vector<uint8_t> normalised = rewritten(nrm, VgalRewriter::kPartialNormalise);
    EXPECT_EQ(opcodes(normalised), (std::vector<uint32_t> { kMov, kNrm, kMov, kMov }));
    const Token inner = Token::read(normalised.data() + kHeaderSize + kTokenSize);
    EXPECT_EQ(inner.destMask, 7);
    EXPECT_EQ(inner.sourceOne().swizzle, 0xA4);
    EXPECT_EQ(Token::read(normalised.data() + kHeaderSize + 2 * kTokenSize).sourceOne().swizzle, swz(2, 1, 0, 3));

    VgalAsm alpha(1);
    SamplerBits split;
    split.format = 2;
    // One texture read becomes two, each into a temporary followed by a mov. The two reads differ
    // in their sampler words and masks: the first carries the special value checked below, the
    // second writes x, y and z.
    alpha.op(kTex, dop(), vv(0), sampler(split));
    const std::vector<uint8_t> four = rewritten(alpha, VgalRewriter::kSplitAlphaTexture);
    EXPECT_EQ(opcodes(four), (std::vector<uint32_t> { kTex, kMov, kTex, kMov }));
    uint32_t words[2];
    Token::read(four.data() + kHeaderSize).samplerWords(words);
    EXPECT_EQ(sampler3d::special(words), 8u);
    EXPECT_EQ(Token::read(four.data() + kHeaderSize + 2 * kTokenSize).destMask, 7);
    EXPECT_TRUE(rewritten(alpha, VgalRewriter::kExpandMatrices).empty());

    // Division and square roots of part of a register: the reciprocal goes through the temporary's
    // lanes of the mask, and the result still validates.
    VgalAsm roots(1);
    // a / b becomes a * rcp(b), so the rcp reads the divisor c1 and the mul reads t0 and the
    // temporary. The square root becomes rsq(rcp(a)): for a = 4 the rcp gives 0.25, and one over
    // the root of 0.25 is 2. The masks 3 and 0xC fill different halves of t1, and the last mov
    // reads both.
    roots.op(kMov, dt(0), vv(0)).op(kDiv, dt(1, 3), vt(0), vc(1)).op(kSqt, dt(1, 0xC), vt(0)).op(kMov, dop(), vt(1));
    const std::vector<uint8_t> reciprocals
        = rewritten(roots, VgalRewriter::kDivideByReciprocal | VgalRewriter::kSquareRootByReciprocal);
    EXPECT_EQ(opcodes(reciprocals), (std::vector<uint32_t> { kMov, kRcp, kMul, kRcp, kRsq, kMov }));
    const Token rcp = Token::read(reciprocals.data() + kHeaderSize + kTokenSize);
    EXPECT_EQ(rcp.destType, kInternalTemporary);
    EXPECT_EQ(rcp.destMask, 3);
    EXPECT_EQ(rcp.sourceOne().type, kConstant);
    const Token mul = Token::read(reciprocals.data() + kHeaderSize + 2 * kTokenSize);
    EXPECT_EQ(mul.destMask, 3);
    EXPECT_EQ(mul.sourceTwo().type, kInternalTemporary);
    EXPECT_EQ(Token::read(reciprocals.data() + kHeaderSize + 4 * kTokenSize).sourceOne().type, kInternalTemporary);
    EXPECT_TRUE(rewritten(roots, VgalRewriter::kExpandMatrices).empty());

    // Normalising through a dot product, saturating through min and max, negating by subtraction:
    // each reads the lanes the instruction read, and the result validates.
    struct Case {
        const char* name;
        uint32_t opcode;
        uint32_t flag;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        { "nrm", kNrm, VgalRewriter::kNormaliseByDot, { kMov, kDp3, kRsq, kMul, kMov } },
        { "sat", kSat, VgalRewriter::kSaturateByMinMax, { kMov, kMin, kMax, kMov } },
        { "neg", kNeg, VgalRewriter::kNegateBySubtraction, { kMov, kSub, kMov } },
    };
    for (const Case& c : cases) {
        // Runs both stages, 0 vertex and 1 fragment. The first mov reads an attribute or a varying
        // accordingly, so the rule itself is tested on t0 both times.
        for (int32_t stage = 0; stage < 2; ++stage) {
            VgalAsm program(stage);
            program.op(kMov, dt(0), stage ? vv(0) : va(0))
                .op(c.opcode, dt(1, c.opcode == kNrm ? 7 : 3), vt(0, swz(2, 1, 0, 3)))
                .op(kMov, dop(), vt(1, c.opcode == kNrm ? 0xA4 : 0x54));
            const std::vector<uint8_t> out = rewritten(program, c.flag);
            EXPECT_EQ(opcodes(out), c.expected) << c.name << " stage " << stage;
            if (out.empty())
                continue;
            // The token before the program's last mov is the final step of the expansion. It has
            // to write t1 with the original mask; the steps before it may use the temporary.
            const Token last = Token::read(out.data() + kHeaderSize + (c.expected.size() - 2) * kTokenSize);
            EXPECT_EQ(last.destType, kTemporary) << c.name;
            EXPECT_EQ(last.destNumber, 1) << c.name;
            EXPECT_EQ(last.destMask, c.opcode == kNrm ? 7 : 3) << c.name;
            EXPECT_TRUE(rewritten(program, VgalRewriter::kExpandMatrices).empty()) << c.name;
        }
    }
    VgalAsm nrmOnly(1);
    // With s the swizzled source: dp3 puts s.s into lane x of the temporary, rsq turns it into one
    // over the length, and mul scales s by it. For (3, 0, 4) that is 25, then 0.2, then (0.6, 0,
    // 0.8).
    nrmOnly.op(kMov, dt(0), vv(0)).op(kNrm, dt(1, 7), vt(0, swz(2, 1, 0, 3))).op(kMov, dop(), vt(1, 0xA4));
    const std::vector<uint8_t> dotted = rewritten(nrmOnly, VgalRewriter::kNormaliseByDot);
    ASSERT_EQ(opcodes(dotted).size(), 5u);
    const Token dp3 = Token::read(dotted.data() + kHeaderSize + kTokenSize);
    EXPECT_EQ(dp3.destType, kInternalTemporary);
    EXPECT_EQ(dp3.destMask, 1);
    EXPECT_EQ(dp3.sourceOne().swizzle, swz(2, 1, 0, 3));
    // Both operands need the same swizzle. A dot product of two different arrangements of t0 would
    // not be a squared length.
    EXPECT_EQ(dp3.sourceTwo().swizzle, swz(2, 1, 0, 3));
    const Token product = Token::read(dotted.data() + kHeaderSize + 3 * kTokenSize);
    EXPECT_EQ(product.sourceOne().type, kTemporary);
    EXPECT_EQ(product.sourceTwo().type, kInternalTemporary);
    EXPECT_EQ(product.sourceTwo().swizzle, 0x00) << "the length's x lane in every lane";
    VgalAsm satOnly(0);
    // The order is min against 1.0 into the temporary, then max of that against 0.0 into t1. So
    // 1.7 becomes 1.0 and stays there, while -0.5 passes the min and becomes 0.0.
    satOnly.op(kMov, dt(0), va(0)).op(kSat, dt(1, 3), vt(0)).op(kMov, dop(), vt(1, 0x54));
    const std::vector<uint8_t> clamped = rewritten(satOnly, VgalRewriter::kSaturateByMinMax);
    ASSERT_EQ(opcodes(clamped).size(), 4u);
    const Token min = Token::read(clamped.data() + kHeaderSize + kTokenSize);
    // One inline constant serves both steps: its lane x holds 0.0 and its lane y holds 1.0, each
    // read through a replicated swizzle.
    EXPECT_EQ(min.sourceTwo().type, kInlineConstant);
    EXPECT_EQ(min.sourceTwo().swizzle, 0x55) << "1.0";
    const Token max = Token::read(clamped.data() + kHeaderSize + 2 * kTokenSize);
    EXPECT_EQ(max.sourceOne().type, kInternalTemporary);
    EXPECT_EQ(max.sourceTwo().swizzle, 0x00) << "0.0";

    // A version-0 program validated at baseline (where equal compare sources pass) still rewrites.
    VgalAsm equalSources(0, 0);
    // The slt compares t0 with itself. The check of the validation comes first because the rewrite
    // only says something if the program was valid to begin with.
    equalSources.op(kMov, dt(0), va(0)).op(kSlt, dt(1), vt(0), vt(0)).op(kM44, dop(), vt(1), vc(0));
    ASSERT_EQ(validationErrorId(equalSources, 1), 0);
    EXPECT_FALSE(rewritten(equalSources, VgalRewriter::kExpandMatrices).empty());

    // Too deep a pass fails.
    std::vector<uint8_t> none;
    // The last argument is the pass depth to start from. At 26 the rewriter gives up with answer
    // 0, before it asks whether there is anything to change.
    EXPECT_EQ(VgalRewriter::rewrite(alpha.data(), alpha.size(), 0, 0, none, usageOf(alpha.bytes), 26), 0);
}

// Both stages as text, together with the builder that produced them, so a test can also ask for
// the attribute and sampler lists that belong to that text.
struct Translated {
    std::string vertex;
    std::string fragment;
    GLSLProgramBuilder builder;
};

// Both stages go into one builder, 0 for vertex and 1 for fragment. The context kind is the OpenGL
// ES version, 2 or 3, and vendor and renderer select driver work-arounds; null means none is
// named. The checks do not stop the test, so whatever text was generated still comes back and can
// be printed.
Translated translate(const VgalAsm& vertex, const VgalAsm& fragment, int32_t contextKind = 2,
    const char* vendor = nullptr, const char* renderer = nullptr)
{
    Translated t;
    VgalProgramUsage vu = usageOf(vertex.bytes);
    VgalProgramUsage fu = usageOf(fragment.bytes);
    EXPECT_EQ(
        VgalToGlsl::generate(t.builder, 0, vertex.data(), vertex.size(), vu, vendor, renderer, false, contextKind), 1);
    EXPECT_EQ(
        VgalToGlsl::generate(t.builder, 1, fragment.data(), fragment.size(), fu, vendor, renderer, false, contextKind),
        1);
    t.vertex = t.builder.source(GLSLProgramBuilder::kVertex);
    t.fragment = t.builder.source(GLSLProgramBuilder::kFragment);
    return t;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(VgalToGlslTest, LinesOfTheTranslation)
{
    VgalAsm vertex(0);
    vertex.op(kAdd, dt(0, 3), va(0), vc(1)).op(kMov, dop(), va(3)).op(kMov, dv(0), va(0));
    VgalAsm fragment(1);
    fragment.op(kDp3, dt(0, 1), vv(0), vc(0)).op(kTex, dt(1), vv(0), sampler(0)).op(kMul, dop(), vt(1), vt(0, 0));
    Translated t = translate(vertex, fragment);
    // The newlines in the searched text pin a whole line: a longer line that merely contains the
    // statement does not match. Both operands are cut down to the two lanes written, and the
    // constructor gives the sum the type of the masked destination.
    EXPECT_TRUE(contains(t.vertex, "\nt0.xy=vec2(a0.xy + vc1.xy);\n")) << t.vertex;
    // The dot product takes vec3 operands although the registers have four lanes, so w of either
    // register cannot enter the result.
    EXPECT_TRUE(contains(t.fragment, "\nt0.x=float(dot(vec3(v0),vec3(fc0)));\n")) << t.fragment;
    EXPECT_TRUE(contains(t.fragment, "\nt1=vec4(texture2D(s0,vec2(v0)));\n")) << t.fragment;
    EXPECT_TRUE(contains(t.fragment, "gl_FragColor=vec4(t1 * t0.xxxx);\n")) << t.fragment;
    EXPECT_TRUE(contains(t.vertex, "attribute highp vec4 a3;\n"));
    // A partial nrm of a temporary with only lanes x and y written stays as it is.
    VgalAsm partial(0);
    // GLSL can normalise a two-lane vector, so the z that was never written is not read at all.
    // The length is taken over x and y: (3, 4) gives (0.6, 0.8).
    partial.op(kMov, dt(0, 3), va(0)).op(kNrm, dt(1, 3), vt(0, 0x44)).op(kMov, dop(), vt(1, 0x44));
    VgalAsm anyFragment(1);
    anyFragment.op(kMov, dop(), vc(0));
    Translated kept = translate(partial, anyFragment);
    EXPECT_TRUE(contains(kept.vertex, "\nt1.xy=vec2(normalize(t0.xy));\n")) << kept.vertex;
    // The program's position waits in outpos and is converted at the end of main. Depth goes from
    // 0..w to -w..w: with w = 1, z = 0 becomes -1, 0.5 becomes 0 and 1 becomes 1. The factor yflip
    // lets the caller turn the picture over without another program.
    EXPECT_TRUE(
        contains(t.vertex, "gl_Position = vec4(outpos.x, yflip*outpos.y, outpos.z*2.0 - outpos.w, outpos.w);\n}"));
    EXPECT_EQ(t.vertex.rfind("uniform highp float yflip;\n", 0), 0u) << "GLSL 1 has no version line";
    EXPECT_EQ(t.builder.status(GLSLProgramBuilder::kVertex), GLSLProgramBuilder::kGenerated);
    // Attribute locations are packed: the program uses a0 and a3, and they take 0 and 1 in
    // register order. The name keeps the register number and the location does not, so code that
    // feeds the attributes must go through this list.
    EXPECT_EQ(t.builder.attributes(), (std::vector<std::pair<int32_t, std::string>> { { 0, "a0" }, { 1, "a3" } }));
    EXPECT_EQ(t.builder.samplers(), (std::vector<std::pair<int32_t, std::string>> { { 0, "s0" } }));

    VgalAsm vertex2(0, 2);
    vertex2.op(kMov, dop(), va(0)).op(kMov, dv(0), va(0));
    VgalAsm fragment2(1, 2);
    fragment2.op(kTex, dop(), vv(0), sampler(0));
    // The newer dialect needs two things at once: a context of kind 3 and programs of version 2.
    // The same two programs under kind 2 are checked below and stay on the older dialect.
    Translated t3 = translate(vertex2, fragment2, 3);
    EXPECT_EQ(t3.fragment.rfind("#version 300 es\n", 0), 0u);
    EXPECT_TRUE(contains(t3.fragment, "FragColor=vec4(texture(s0,vec2(v0)));\n")) << t3.fragment;
    EXPECT_TRUE(contains(t3.vertex, "layout(location=0) in highp vec4 a0;\n"));
    // Under GLSL 3 too, attributes 0 and 3 take locations 0 and 1, where the draw path feeds them.
    VgalAsm gap2(0, 2);
    gap2.op(kMov, dop(), va(0)).op(kMov, dv(0), va(3));
    Translated t3gap = translate(gap2, fragment2, 3);
    EXPECT_TRUE(contains(t3gap.vertex, "layout(location=1) in highp vec4 a3;\n")) << t3gap.vertex;
    EXPECT_EQ(t3gap.builder.attributes(), (std::vector<std::pair<int32_t, std::string>> { { 0, "a0" }, { 1, "a3" } }));
    Translated t2 = translate(vertex2, fragment2, 2);
    EXPECT_EQ(t2.fragment.find("#version"), std::string::npos) << "an ES 2 context stays on GLSL 1";

    // Tegra discard closes version-1 kil blocks through the flag.
    VgalAsm killing(1);
    // A version-1 kil wraps the rest of the program in a block that runs while the value is at
    // least 0, and the else at the end discards. On Tegra that else only sets a flag and the
    // colour goes to outColor first. Vendor and renderer strings alone decide between the two
    // forms.
    killing.bare(kKil, vv(0, 0)).op(kMov, dop(), vv(0));
    Translated tegra = translate(vertex, killing, 2, "NVIDIA Corporation", "NVIDIA Tegra");
    EXPECT_TRUE(contains(tegra.fragment, "if(float(v0.x)>=0.0) {\n;\noutColor=vec4(v0);\n} else { dodiscard=true;}\n"))
        << tegra.fragment;
    Translated plain = translate(vertex, killing);
    EXPECT_TRUE(contains(plain.fragment, "} else { discard;}\n}")) << plain.fragment;
    // Version 0 has no closing tail: its kil discards at once.
    VgalAsm versionZero(1, 0);
    // The test is turned round here: it discards below 0 where the block form continues from 0
    // upwards. A value of exactly 0 is kept by both.
    versionZero.bare(kKil, vv(0, 0)).op(kMov, dop(), vv(0));
    VgalAsm vertexZero(0, 0);
    vertexZero.op(kMov, dop(), va(0)).op(kMov, dv(0), va(0));
    Translated zero = translate(vertexZero, versionZero);
    EXPECT_TRUE(contains(zero.fragment, "if(float(v0.x)<0.0) discard;\n")) << zero.fragment;
    EXPECT_EQ(zero.fragment.find("} else { discard;}"), std::string::npos);
    // The Tegra work-around is for that closing tail: programs that discard at once write their
    // own output, in either dialect.
    VgalAsm vertexTwo(0, 2);
    vertexTwo.op(kMov, dop(), va(0)).op(kMov, dv(0), va(0));
    VgalAsm killing2(1, 2);
    killing2.bare(kKil, vv(0, 0)).op(kMov, dop(), vv(0));
    // All three programs run with the Tegra strings, so a difference from the flag form can come
    // only from the program's version. The output line differs by dialect: gl_FragColor in GLSL 1,
    // FragColor in GLSL 3.
    struct Case {
        const char* what;
        const VgalAsm* vertex;
        const VgalAsm* fragment;
        int32_t kind;
        const char* output;
    };
    const Case cases[] = {
        { "version 0", &vertexZero, &versionZero, 2, "\ngl_FragColor=vec4(v0);\n" },
        { "version 2, GLSL 1", &vertexTwo, &killing2, 2, "\ngl_FragColor=vec4(v0);\n" },
        { "version 2, GLSL 3", &vertexTwo, &killing2, 3, "\nFragColor=vec4(v0);\n" },
    };
    for (const Case& c : cases) {
        Translated t = translate(*c.vertex, *c.fragment, c.kind, "NVIDIA Corporation", "NVIDIA Tegra");
        EXPECT_TRUE(contains(t.fragment, c.output)) << c.what << "\n" << t.fragment;
        // The exact output line could be present next to a leftover declaration of outColor, so
        // its absence from the whole text is checked as well.
        EXPECT_EQ(t.fragment.find("outColor"), std::string::npos) << c.what;
    }
}

// Runs the reference compiler over one stage's text; the output on failure.
std::string referenceCompile(const std::string& text, bool vertex, bool glsl3)
{
    // mkstemp replaces the X's and creates the file, which reserves a name no other run has. The
    // compiler picks the stage from the file's extension, so the text goes into a second file with
    // .vert or .frag added, and both are removed at the end.
    char path[] = "/tmp/vgal_glslXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "no temporary file";
    close(fd);
    const std::string file = std::string(path) + (vertex ? ".vert" : ".frag");
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // compiler opens it.
        std::ofstream out(file);
        // GLSL ES 1.00 text carries no version line; the compiler needs one to read it as ES.
        out << (glsl3 ? "" : "#version 100\n") << text;
    }
    // popen reads standard output only, so the error stream is joined to it; otherwise the
    // messages would be lost to the test report.
    const std::string command = "glslangValidator " + file + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "no compiler";
    char buffer[512];
    // Reads to the end before pclose, so the compiler can write as much as it likes without
    // waiting on a full pipe.
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    std::remove(file.c_str());
    std::remove(path);
    // Success is the empty string whatever the compiler printed, so the caller compares with "".
    // On failure the shader text follows the messages. The early returns above are not empty
    // either, so a compiler that could not be started counts as a failure and not as a pass.
    return status == 0 ? std::string() : output + "\n" + text;
}

TEST(VgalToGlslTest, EveryProgramOfTheSetCompilesInTheReferenceCompiler)
{
    // A machine without the compiler skips the test instead of failing it; the exact-line test
    // above runs everywhere.
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "glslangValidator is not installed";
    for (const VgalProgramPair& pair : vgalProgramSet()) {
        ProgramResource program(nullptr);
        // Validates the pair first, at the level the set gives for it, so that a program which is
        // wrong in itself is reported as such and not as a translation error. The fragment program
        // comes first here, while translate takes the vertex program first.
        ASSERT_TRUE(program.validatePrograms(
            pair.fragment.data(), pair.fragment.size(), pair.vertex.data(), pair.vertex.size(), pair.level, nullptr))
            << pair.name;
        for (int32_t kind : { 2, 3 }) {
            // Version 3 needs the extended profile, which only OpenGL ES 3 contexts offer.
            if (kind == 2 && pair.vertex.bytes[1] == 3)
                continue;
            // This has to agree with the generator's own choice of dialect, because
            // referenceCompile adds "#version 100" when it is false. Byte 1 of the program is its
            // version: programs of version 0 and 1 stay on GLSL 1 even in an ES 3 context. The
            // vertex program's version stands for the pair.
            const bool glsl3 = kind == 3 && pair.vertex.bytes[1] > 1;
            Translated t = translate(pair.vertex, pair.fragment, kind);
            EXPECT_EQ(referenceCompile(t.vertex, true, glsl3), "") << pair.name << " vertex, ES " << kind;
            EXPECT_EQ(referenceCompile(t.fragment, false, glsl3), "") << pair.name << " fragment, ES " << kind;
        }
    }
}

} // namespace
} // namespace tapestry
