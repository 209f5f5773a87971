// VGAL programs measured as Direct3D 9 token streams.

#include "runtime/gpu3d/VgalToD3D9.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"
#include "tests/runtime/gpu3d/VgalProgramSet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tapestry {
namespace {

using namespace testing;
using namespace vgal;

// The opcodes (bits 0-15) of the instruction tokens after the declarations and definitions.
std::vector<uint32_t> instructions(const ShaderTokenBuffer& tokens)
{
    std::vector<uint32_t> out;
    for (int32_t i = 1; i < tokens.count();) {
        const uint32_t t = tokens.tokens()[i];
        const uint32_t opcode = t & 0xFFFF;
        if (opcode != 31 && opcode != 81)
            out.push_back(opcode);
        i += 1 + static_cast<int32_t>((t >> 24) & 0xF);
    }
    return out;
}

std::vector<uint32_t> translated(const VgalAsm& program, bool constrained, VgalToD3D9* keep = nullptr)
{
    VgalToD3D9 translator(constrained, false);
    VgalProgramUsage usage;
    EXPECT_TRUE(translator.translate(program.bytes[6], program.data(), program.size(), usage));
    if (keep)
        *keep = std::move(translator);
    return instructions(translator.lastTokens);
}

TEST(VgalToD3D9Test, ModelsExpansionsAndThePositionFixUp)
{
    VgalAsm version2(1, 2);
    version2.op(kMov, dop(), vv(0));
    VgalToD3D9 translator(true, false);
    VgalProgramUsage usage;
    ASSERT_TRUE(translator.translate(1, version2.data(), version2.size(), usage));
    EXPECT_EQ(translator.lastTokens.tokens()[0], 0xFFFF0300u) << "model 3.0 even when constrained";
    EXPECT_EQ(translator.model, 0x30000u);

    VgalAsm sge(1);
    sge.op(kMov, dt(0), vv(0)).op(kSge, dt(1), vt(0), vc(0)).op(kMov, dop(), vt(1));
    EXPECT_EQ(translated(sge, true), (std::vector<uint32_t> { 1, 2, 88, 1 })) << "constrained: add, cmp";
    EXPECT_EQ(translated(sge, false), (std::vector<uint32_t> { 1, 94, 1, 1, 1 })) << "setp and two predicated movs";

    VgalAsm sine(0);
    sine.op(kMov, dop(), va(0)).op(kSin, dv(0, 3), va(0)).op(kMov, dv(0, 0xC), va(0));
    EXPECT_EQ(translated(sine, false), (std::vector<uint32_t> { 1, 1, 4, 19, 4, 37, 1, 37, 1, 1, 4 }))
        << "range reduction, two sincos and mov pairs, the fix-up mad last";

    // Division and square roots reach the tokens as reciprocals: rcp then mul, rcp then rsq; a
    // scalar opcode over a replicated swizzle stays one instruction, over a vector one per lane and a
    // mov.
    VgalAsm divide(0);
    divide.op(kMov, dt(0), va(0))
        .op(kDiv, dt(1, 1), vt(0), vc(0, 0x00))
        .op(kSqt, dt(1, 2), vt(0, 0x55))
        .op(kMov, dop(), vt(1, 0x54));
    EXPECT_EQ(translated(divide, false), (std::vector<uint32_t> { 1, 6, 5, 6, 7, 1, 4 }));
    VgalAsm lanes(0);
    lanes.op(kDiv, dt(0), va(0), vc(0)).op(kSqt, dt(1), vt(0)).op(kMov, dop(), vt(1));
    EXPECT_EQ(
        translated(lanes, false), (std::vector<uint32_t> { 6, 6, 6, 6, 1, 5, 6, 6, 6, 6, 1, 7, 7, 7, 7, 1, 1, 4 }));

    // A fragment normalise reaches the tokens as dp3, rsq and mul; a vertex saturate as min and max
    // against the inline constant; a vertex normalise stays one nrm.
    VgalAsm fragmentNrm(1);
    fragmentNrm.op(kMov, dt(0), vv(0)).op(kNrm, dt(1, 7), vt(0)).op(kMov, dop(), vt(1, 0xA4));
    EXPECT_EQ(translated(fragmentNrm, false), (std::vector<uint32_t> { 1, 8, 7, 5, 1, 1 }))
        << "the swizzled output write goes through the temporary";
    VgalAsm vertexSat(0);
    vertexSat.op(kMov, dt(0), va(0)).op(kSat, dt(1), vt(0)).op(kMov, dop(), vt(1));
    const std::vector<uint32_t> clamped = translated(vertexSat, false);
    ASSERT_GE(clamped.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(clamped.begin(), clamped.begin() + 4), (std::vector<uint32_t> { 1, 10, 11, 1 }));
    VgalAsm vertexNrm(0);
    vertexNrm.op(kMov, dt(0), va(0)).op(kNrm, dt(1, 7), vt(0)).op(kMov, dop(), vt(1, 0xA4));
    const std::vector<uint32_t> kept = translated(vertexNrm, false);
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[1], 36u) << "nrm";

    // A killed register reaches the tokens through a copy (both programs); a swizzled texture
    // coordinate through one more.
    VgalAsm plainRead(1);
    plainRead.op(kTex, dt(0), vv(0), sampler(0)).bare(kKil, vt(0, 0xFF)).op(kMov, dop(), vt(0));
    VgalAsm swizzledRead(1);
    swizzledRead.op(kTex, dt(0), vv(0, swz(1, 0, 2, 3)), sampler(0)).bare(kKil, vv(0, 0xFF)).op(kMov, dop(), vt(0));
    const std::vector<uint32_t> direct = translated(plainRead, false);
    const std::vector<uint32_t> copied = translated(swizzledRead, false);
    EXPECT_EQ(direct.size(), 4u) << "texld, the copy, texkill, mov";
    EXPECT_EQ(copied.size(), direct.size() + 1);
}

// Declarations name each sampler's texture type; an instruction of a vertex program that reads a
// source relative to the address register is followed by the a0.x token (counted in its length),
// expanded instructions too.
TEST(VgalToD3D9Test, SamplerTypesAndRelativeSourcesAreWrittenInTheirTokens)
{
    // The usage tokens of the sampler declarations (dcl: 0x0200001F, usage, register).
    auto samplerUsages = [](const ShaderTokenBuffer& tokens) {
        std::vector<uint32_t> out;
        for (int32_t i = 1; i + 2 < tokens.count();) {
            const uint32_t t = tokens.tokens()[i];
            if (t == 0x0200001Fu && ((tokens.tokens()[i + 2] >> 28) & 7) == 2
                && ((tokens.tokens()[i + 2] >> 11) & 3) == 1)
                out.push_back(tokens.tokens()[i + 1]);
            i += 1 + static_cast<int32_t>((t >> 24) & 0xF);
        }
        return out;
    };
    SamplerBits flat { 0 };
    SamplerBits cube { 1 };
    cube.dimension = 1;
    VgalAsm sampling(1);
    sampling.op(kTex, dt(0), vv(0), sampler(flat))
        .op(kTex, dt(1), vv(0), sampler(cube))
        .op(kAdd, dt(0), vt(0), vt(1))
        .op(kMov, dop(), vt(0));
    VgalToD3D9 translator(false, false);
    VgalProgramUsage usage;
    ASSERT_TRUE(translator.translate(1, sampling.data(), sampling.size(), usage));
    EXPECT_EQ(samplerUsages(translator.lastTokens), (std::vector<uint32_t> { 0x90000000u, 0x98000000u }))
        << "2D, then cube";

    // Each instruction with its length and whether the a0.x token follows it.
    struct Written {
        uint32_t opcode;
        uint32_t length;
        bool address;
        bool operator==(const Written&) const = default;
    };
    auto written = [](const ShaderTokenBuffer& tokens) {
        std::vector<Written> out;
        for (int32_t i = 1; i < tokens.count();) {
            const uint32_t t = tokens.tokens()[i];
            const uint32_t length = (t >> 24) & 0xF;
            const int32_t last = i + static_cast<int32_t>(length);
            if ((t & 0xFFFF) != 31 && (t & 0xFFFF) != 81)
                out.push_back({ t & 0xFFFF, length, last < tokens.count() && tokens.tokens()[last] == 0xB0000000u });
            i = last + 1;
        }
        return out;
    };
    // Each program reads vertex constant a0.x + 2 in the instruction written with the opcode.
    VgalAsm sub(0);
    sub.op(kMov, dop(), va(0)).op(kSub, dv(0), va(0), indirect(0, 0, 0, 2));
    VgalAsm add(0);
    add.op(kMov, dop(), va(0)).op(kAdd, dv(0), va(0), indirect(0, 0, 0, 2));
    VgalAsm conditional(0, 2);
    conditional.op(kMov, dop(), va(0))
        .bare(kIfe, va(0, 0x00), indirect(0, 0, 0, 2, 0x00))
        .op(kMov, dv(0), va(0))
        .bare(kEif);
    struct Case {
        const char* what;
        const VgalAsm* program;
        Written expected;
    };
    const Case cases[] = {
        { "sub as add", &sub, { 2, 4, true } },
        { "add directly", &add, { 2, 4, true } },
        { "ife as ifc", &conditional, { 41, 3, true } },
    };
    for (const Case& c : cases) {
        VgalToD3D9 vertex(false, false);
        VgalProgramUsage vertexUsage;
        ASSERT_TRUE(vertex.translate(0, c.program->data(), c.program->size(), vertexUsage)) << c.what;
        const std::vector<Written> got = written(vertex.lastTokens);
        auto at = std::find_if(got.begin(), got.end(), [&](const Written& w) { return w.opcode == c.expected.opcode; });
        ASSERT_NE(at, got.end()) << c.what;
        EXPECT_EQ(*at, c.expected) << c.what;
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Written& w) { return w.address; }), 1) << c.what;
    }
}

// Every program of the test kit's set is rewritten and written as tokens, constrained or not.
TEST(VgalToD3D9Test, TheProgramSetTranslates)
{
    for (const VgalProgramPair& pair : vgalProgramSet()) {
        for (bool constrained : { true, false }) {
            for (const VgalAsm* program : { &pair.vertex, &pair.fragment }) {
                VgalToD3D9 translator(constrained, false);
                VgalProgramUsage usage;
                EXPECT_TRUE(translator.translate(program->bytes[6], program->data(), program->size(), usage))
                    << pair.name << (program == &pair.vertex ? " vertex" : " fragment") << " constrained "
                    << constrained;
            }
        }
    }
}

TEST(VgalToD3D9Test, LongProgramsExceedTheLimits)
{
    VgalAsm heavy(1);
    heavy.op(kMov, dt(0), vv(0));
    for (int i = 0; i < 60; ++i)
        heavy.op(kSin, dt(0), vt(0));
    heavy.op(kMov, dop(), vt(0));
    for (bool constrained : { true, false }) {
        VgalToD3D9 translator(constrained, false);
        VgalProgramUsage usage;
        ASSERT_TRUE(translator.translate(1, heavy.data(), heavy.size(), usage));
        EXPECT_GT(translator.stats.slotsUsed, translator.stats.fragmentSlotLimit) << constrained;
        EXPECT_FALSE(checkLimits(translator.stats, nullptr, true));
    }

    // Under baselineConstrained 70 additions fit a fragment program's 96 slots but not its 64
    // arithmetic slots; a vertex program of as many fits its 256 slots, having no arithmetic limit.
    ThrowingErrors errors;
    for (uint8_t type : { 0, 1 }) {
        VgalAsm sums(type);
        sums.op(kMov, dt(0), type ? vv(0) : va(0));
        for (int i = 0; i < 70; ++i)
            sums.op(kAdd, dt(0), vt(0), vc(0));
        sums.op(kMov, dop(), vt(0));
        VgalToD3D9 translator(true, false);
        VgalProgramUsage usage;
        ASSERT_TRUE(translator.translate(type, sums.data(), sums.size(), usage));
        VgalErrorReporter deferred;
        VgalErrorReporter::init(deferred, &errors, true);
        EXPECT_EQ(checkLimits(translator.stats, &deferred, type == 1), type == 0) << int(type);
        const Raised3DError e = raisedBy([&] { VgalErrorReporter::raise(deferred); });
        EXPECT_EQ(e.id, type ? 3716 : 0);
        if (type) {
            EXPECT_EQ(e.arguments, (std::vector<std::string> { "fragment", "64", "72" }));
        }
    }
}

} // namespace
} // namespace tapestry
