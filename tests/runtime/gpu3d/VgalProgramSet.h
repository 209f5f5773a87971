/*
 * Assembles pairs of vertex and fragment programs and returns them as a list, each with a name and
 * a profile level. Within a pair the fragment program reads varyings by the numbers the vertex
 * program writes, so the two have to be changed together. Each block below covers one language
 * version or group of features, and its version argument and level must suit the opcodes and
 * registers it uses.
 */
#pragma once

// The test kit's set of linked VGAL program pairs: together they use every implemented opcode, every
// register type a script may use and scalar, identity and mixed swizzles.

#include "runtime/gpu3d/VgalProgram.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <string>
#include <vector>

namespace tapestry::testing {

// Level is the profile the pair is meant for: 1 is baseline, 3 standard and 4 standard extended.
struct VgalProgramPair {
    std::string name;
    VgalAsm vertex;
    VgalAsm fragment;
    int32_t level;
};

inline std::vector<VgalProgramPair> vgalProgramSet()
{
    using namespace vgal;
    std::vector<VgalProgramPair> set;

    // Arithmetic of version 1 on baseline.
    {
        // Results feed later steps, so the order matters. Temporary 3 is filled one component at a
        // time: kRcp writes x, kMin reads x and writes y, kMax reads y and writes z, kFrc reads z
        // and writes w, and only then does kSqt read all four. Constant numbers leave room for
        // matrix rows: kM44 at 0 is followed by 4, kM33 at 10 by 13 and kM43 at 13 by 16.
        VgalAsm v(0);
        v.op(kM44, dop(), va(0), vc(0))
            .op(kMov, dt(0), va(1, swz(3, 2, 1, 0)))
            .op(kAdd, dt(1), vt(0), vc(4))
            .op(kSub, dt(1, 3), vt(1), vc(5, 0x55))
            .op(kMul, dt(2), vt(1, swz(0, 1, 0, 1)), vc(6))
            .op(kDiv, dt(2, 4), vt(2), vc(7, 0xAA))
            .op(kRcp, dt(3, 1), vt(2, 0xAA))
            .op(kMin, dt(3, 2), vt(3, 0), vc(8))
            .op(kMax, dt(3, 4), vt(3, 0x55), vc(8))
            .op(kFrc, dt(3, 8), vt(3, 0xAA))
            .op(kSqt, dt(4), vt(3))
            .op(kRsq, dt(4, 1), vt(4, 0))
            .op(kPow, dt(4, 2), vt(4, 0), vc(9, 0x55))
            .op(kLog, dt(4, 4), vt(4, 0x55))
            .op(kExp, dt(4, 8), vt(4, 0xAA))
            .op(kNrm, dt(5, 7), vt(4))
            .op(kNrm, dt(5, 3), vt(4, swz(1, 2, 0, 3)))
            .op(kSin, dt(6), vt(5, swz(0, 1, 2, 2)))
            .op(kCos, dt(6, 1), vt(6, 0xFF))
            .op(kCrs, dt(7, 7), vt(6), vt(5))
            .op(kDp3, dt(7, 8), vt(6), vt(5))
            .op(kDp4, dv(0, 1), vt(7), vt(6))
            .op(kAbs, dv(0, 2), vt(7, 0))
            .op(kNeg, dv(0, 4), vt(7, 0x55))
            .op(kSat, dv(0, 8), vt(7, 0xFF))
            .op(kM33, dv(1, 7), va(2), vc(10))
            .op(kM43, dt(0, 7), va(2), vc(13))
            .op(kMov, dv(1, 8), vt(0, 0))
            .op(kSge, dv(2), va(2), vc(16))
            .op(kSlt, dv(3, 1), va(2), vc(16, 0x55))
            .op(kSeq, dv(3, 2), va(2), vc(17))
            .op(kSne, dv(3, 0xC), va(2), vc(17))
            .op(kMov, dv(4), vc(127));
        // Reads varyings 0 to 4, which the vertex program has written in full, some by several
        // partial masks (varying 3 by 1, 2 and 0xC). kSub sets w of temporary 1 just before kKil
        // tests it.
        VgalAsm f(1);
        f.op(kTex, dt(0), vv(0), sampler(0))
            .op(kMul, dt(1), vt(0), vv(1))
            .op(kAdd, dt(1), vt(1), vv(2, 0xFF))
            .op(kMax, dt(1, 7), vt(1), vv(3, swz(0, 0, 1, 1)))
            .op(kSub, dt(1, 8), vv(4, 0), vc(27, 0xFF))
            .bare(kKil, vt(1, 0xFF))
            .op(kMov, dop(), vt(1));
        set.push_back({ "arithmetic", v, f, 1 });
    }
    // Conditions, derivatives, comparisons and the depth output of version 2 on standard.
    {
        VgalAsm v(0, 2);
        // Varying 0 is written in both branches of the first condition, so it has a value
        // whichever way the test goes. Each condition needs its own kEif.
        v.op(kMov, dop(), va(0))
            .op(kMov, dt(0), va(1))
            .bare(kIfg, vt(0, 0), vc(0, 0x55))
            .op(kMov, dv(0), vt(0))
            .bare(kEls)
            .op(kMov, dv(0), va(0))
            .bare(kEif)
            .bare(kIne, vt(0, 0x55), vc(1, 0))
            .op(kMov, dv(1), va(2))
            .bare(kEif);
        VgalAsm f(1, 2);
        // Temporary 3 is set by the texture read or by the plain move, so the later steps can rely
        // on it. Depth takes a single component, here z of that temporary.
        f.op(kDdx, dt(0), vv(0))
            .op(kDdy, dt(1), vv(0))
            .op(kAdd, dt(2), vt(0), vt(1))
            .bare(kIfe, vt(2, 0), vc(0, 0))
            .op(kTex, dt(3), vv(1), sampler(SamplerBits { 1, 0, 0, 4 }))
            .bare(kEls)
            .op(kMov, dt(3), vv(0))
            .bare(kEif)
            .bare(kIfl, vv(0, 0), vc(1, 0x55))
            .op(kSge, dt(2, 1), vt(3, 0), vt(2, 0))
            .bare(kEif)
            .bare(kKil, vt(3, 0xAA))
            .op(kSlt, dt(4), vt(3), vc(2))
            .op(kSeq, dt(5, 1), vt(4, 0), vc(3, 0))
            .op(kSne, dt(5, 0xE), vt(4), vc(3))
            .op(kMov, ddepth(), vt(3, 0xAA))
            .op(kMov, dop(), vt(3));
        set.push_back({ "conditions", v, f, 3 });
    }
    // Indirect constants, a cube sampler with a bias, several outputs.
    {
        VgalAsm v(0, 2);
        // Temporary 0 has to be written first because its x component indexes the matrix: with x =
        // 3 the rows start at constant 3 + 4 = 7. The second indirect read is indexed by w of
        // attribute 1, and its swizzle swaps x and z.
        v.op(kMov, dt(0), va(0))
            .op(kM44, dop(), va(0), indirect(2, 0, 0, 4))
            .op(kAdd, dv(0), indirect(0, 1, 3, 0, swz(2, 1, 0, 3)), va(1))
            .op(kMov, dv(1), vc(249));
        VgalAsm f(1, 2);
        // By position this is sampler 2 with dimension 1, mip 2 and filter 2.
        SamplerBits cube { 2, 0, 1, 0, 0, 2, 2 };
        // A negative bias checks the signed byte: -12 is stored as 0xF4.
        cube.bias = -12;
        SamplerBits flat { 0, 0, 0, 0, 3, 1, 5 };
        flat.bias = 4;
        // The second read fills only x and y of temporary 1, and the last kMul reads just those
        // two through its swizzle.
        f.op(kTex, dt(0), vv(0), sampler(cube))
            .op(kTex, dt(1, 3), vv(1), sampler(flat))
            .op(kMov, dop(0), vt(0))
            .op(kMul, dop(1), vt(1, swz(0, 1, 0, 1)), vc(63));
        set.push_back({ "indirect and outputs", v, f, 3 });
    }
    // Version 3 on standard extended: instance ids and sixteen attributes.
    {
        VgalAsm v(0, 3);
        // Register type 7 has no shorthand, so src and indirect name it directly. As an index with
        // offset 2, an instance id of 2 reads constant 4.
        v.op(kMov, dop(), va(15)).op(kMov, dv(9), indirect(7, 0, 0, 2)).op(kAdd, dv(8), va(14), src(7, 0));
        VgalAsm f(1, 3);
        f.op(kAdd, dt(0), vv(9), vv(8)).op(kMov, dop(), vt(0));
        set.push_back({ "version 3", v, f, 4 });
    }
    // Version 0 takes the profile's limits: conditions, derivatives, kil and depth on standard.
    {
        VgalAsm v(0, 0);
        v.op(kMov, dop(), va(0)).op(kMov, dv(0), va(1));
        VgalAsm f(1, 0);
        // Both branches write temporary 1, one of them with its lanes reversed, so colour and
        // depth have a value either way.
        f.op(kDdx, dt(0), vv(0))
            .bare(kIne, vt(0, 0), vv(0, 0))
            .op(kMov, dt(1), vv(0))
            .bare(kEls)
            .op(kMov, dt(1), vv(0, swz(3, 2, 1, 0)))
            .bare(kEif)
            .bare(kKil, vt(0, 0xAA))
            .op(kMov, dop(), vt(1))
            .op(kMov, ddepth(), vt(1, 0));
        set.push_back({ "version 0", v, f, 3 });
    }
    // Each call builds a new list, so a caller may change its copy freely.
    return set;
}

} // namespace tapestry::testing
