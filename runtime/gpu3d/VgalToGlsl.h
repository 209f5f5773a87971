#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/render/gpu/GLSLProgram.h"

#include <cstdint>

namespace tapestry {

// Writes a validated VGAL program as GLSL ES 1.00 or 3.00 source, line by line, into one stage of a
// program builder: the declarations into its header, one line per token into its body, and the
// attribute and sampler names the program binds. The program is rewritten first (matrix opcodes
// expanded, partial normalisation in vertex programs, split-alpha textures when asked); the usage
// record is then replaced by the rewritten program's. Work-arounds for particular GPUs follow the
// driver's vendor and renderer strings.
class VgalToGlsl {
public:
    enum Stage : int32_t { kVertex = 0, kFragment = 1 };

    // 1, or 0 when the rewrite fails (the builder's stage is then left untouched). `contextKind` is
    // 2 for an OpenGL ES 2 context, 3 for OpenGL ES 3.
    static int32_t generate(GLSLProgramBuilder& builder, int32_t stage, const uint8_t* program, int32_t length,
        VgalProgramUsage& usage, const char* vendor, const char* renderer, bool splitAlpha, int32_t contextKind);
    static int32_t generateDefault(
        GLSLProgramBuilder& builder, int32_t stage, const uint8_t* program, int32_t length, VgalProgramUsage& usage)
    {
        return generate(builder, stage, program, length, usage, nullptr, nullptr, false, 2);
    }
};

} // namespace tapestry
