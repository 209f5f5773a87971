#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/gpu3d/ShaderTokens.h"

#include <cstdint>

namespace tapestry {

// Measures a VGAL program in the terms of Direct3D 9 shader model 2 hardware: the program is
// written as that model's token stream (shader model 2.0, 2.x or 3.0 tokens, the sine range
// reduction, the vertex position fix-up) and the stream's statistics are kept with the limits of the
// profile. The tokens are only counted; nothing runs them.
//
// The program is rewritten for this target first (VgalRewriter's rules of the flag word this translator
// asks for: `div` and `sqt` as reciprocals among them). Not translated (the translation
// answers false and the program is not held to the limits): the unimplemented opcodes.
class VgalToD3D9 {
public:
    VgalToD3D9(bool constrained, bool packedAttributes);

    // Translates one program (0 vertex, 1 fragment) and fills `stats`; false when it cannot be
    // translated.
    bool translate(int32_t programType, const uint8_t* bytes, int32_t length, VgalProgramUsage& usage);
    bool generate(
        int32_t programType, const uint8_t* bytes, int32_t length, VgalProgramUsage& usage, ShaderTokenBuffer& tokens);

    uint32_t model = 0;
    ShaderTokenStats stats;
    // The last translation's tokens (kept for inspection).
    ShaderTokenBuffer lastTokens;

private:
    bool m_constrained;
    bool m_packedAttributes;
    int32_t m_constBase = 0;
    int32_t m_tempBase = 0;
    int32_t m_positionTemp = 0;
    int32_t m_fixupConst = 254;
    int32_t m_attributeMap[16] = {};
};

} // namespace tapestry
