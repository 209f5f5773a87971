#pragma once

#include "runtime/gpu3d/GpuResources.h"

#include <cstdint>
#include <vector>

namespace tapestry {

// Rewrites a validated VGAL program into a simpler one of the same format for a native shading
// language: instructions the target cannot express become sequences of simpler ones through the
// internal registers (the pass's internal temporary, numbered by the pass depth; inline constant 0
// with lanes 0.0, 1.0, 0.0, 0.0). Every pass also starts the program with a zero `mov` into each
// varying written only inside a conditional block. Passes repeat until nothing changes.
//
// Built rules: bit 0 (matrix opcodes as `dp3`/`dp4` rows), bit 1 (`nrm` as `dp3`, `rsq` and
// `mul`), bit 4 (`div` as `rcp` of the divisor and `mul`), bit 5 (`sat` as `min` with 1.0 and `max`
// with 0.0), bit 8 (indirect sources index through the scratch register's x lane, copied there
// unless it still holds that index), bit 9 (`sqt` as `rcp` and `rsq`), bit 10 (`neg` as `sub` from
// 0.0), bit 16 (scalar opcodes with a non-replicated swizzle, once per written lane), bit 17
// (partial `nrm` in vertex programs), bit 26 (without bit 0, matrix opcodes with a partial mask
// expanded), bit 30 (`tex` on a split-alpha sampler in fragment programs), bit 31 (`seq` and `sne`
// into a temporary as both orderings of `sge` or `slt` and their `min` or `max`; into any other
// register through the temporary first), bit 27 (swizzles outside xxxx, yyyy, zzzz, wwww, xyzw,
// yzxw, zxyw, wzyx replaced by an allowed one reading the same lanes where the instruction reads,
// else the source moved lane by lane), second-word bit 3 (a depth write whose sources are not read through
// a replicated swizzle goes through the temporary, the depth then moved from its x lane).
// Copies of a source into the temporary before the instruction: bit 13 (the register `kil` reads,
// unless internal), bit 14 (source 1 of two attributes), bit 18 (source 1 of two varyings), bit 19
// (a swizzled `tex` coordinate, swizzled in the copy), bit 20 (a swizzled `crs` source, likewise),
// bit 21 (an indirect source 1 beside a second source), bit 29 (a constant `tex` coordinate),
// second-word bit 4 (source 1 of two constants).
// Results through the temporary and a `mov`: bit 6 (`nrm` into a register that is not a temporary,
// or into its source), bit 12 (`tex` with a partial mask, written whole), bit 15 (`pow`, `crs`,
// `nrm` into a register that is not a temporary), bit 22 (an output written by anything but an
// unswizzled `mov`), bit 23 (`pow` into its exponent), bit 25 (a matrix opcode into a register a
// source reads), bit 28 (`tex` on a read-format-1 sampler, written whole).
// Other flag bits are accepted and change nothing (among them second-word bit 0, texture reads on
// read formats 4 and 5, which no target here asks for).
class VgalRewriter {
public:
    enum Flag : uint32_t {
        kExpandMatrices = 1u << 0,
        kNormaliseByDot = 1u << 1,
        kDivideByReciprocal = 1u << 4,
        kSaturateByMinMax = 1u << 5,
        kSquareRootByReciprocal = 1u << 9,
        kNegateBySubtraction = 1u << 10,
        kNormaliseThroughTemporary = 1u << 6,
        kIndexThroughScratch = 1u << 8,
        kPartialTextureThroughTemporary = 1u << 12,
        kCopyKilledRegister = 1u << 13,
        kCopyFirstOfTwoAttributes = 1u << 14,
        kNotTemporaryThroughTemporary = 1u << 15,
        kScalarPerLane = 1u << 16,
        kPartialNormalise = 1u << 17,
        kCopyFirstOfTwoVaryings = 1u << 18,
        kCopySwizzledCoordinate = 1u << 19,
        kCopySwizzledCrossSource = 1u << 20,
        kCopyIndirectFirstOfTwo = 1u << 21,
        kOutputThroughTemporary = 1u << 22,
        kPowerOverItsExponentThroughTemporary = 1u << 23,
        kOverlappingMatrixThroughTemporary = 1u << 25,
        kExpandPartialMatrices = 1u << 26,
        kAllowedSwizzlesOnly = 1u << 27,
        kFormatOneTextureThroughTemporary = 1u << 28,
        kCopyConstantCoordinate = 1u << 29,
        kCompareByOrderings = 1u << 31,
        kSplitAlphaTexture = 1u << 30,
    };
    // The second flag word.
    enum Flag2 : uint32_t {
        kDepthThroughTemporary = 1u << 3,
        kCopyFirstOfTwoConstants = 1u << 4,
    };
    static constexpr int32_t kMaxDepth = 25;

    // 1 on success, with `out` empty when the program is unchanged; 0 on failure (`out` empty).
    static int32_t rewrite(const uint8_t* program, int32_t length, uint32_t flags, uint32_t flags2,
        std::vector<uint8_t>& out, const VgalProgramUsage& usage, int32_t depth = 0);
};

} // namespace tapestry
