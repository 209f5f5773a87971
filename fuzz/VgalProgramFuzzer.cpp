// libFuzzer target: VGAL programs as scripts upload them. The validator checks a fragment and a
// vertex program at a profile level; what it accepts gets its usage records and the linkage check,
// and is rewritten (also under flag words drawn from the input), translated to GLSL ES 1.00 and 3.00 (for no driver or
// one of those with work-arounds) and measured as
// Direct3D 9 tokens (whose instruction lengths must span the stream). Every input must end in
// acceptance or a recorded error (raised through the error context and caught here); never a crash or a read outside
// the input. A program the validator accepts must translate, and a sample of the translated texts is compiled with the
// reference GLSL compiler's library, which must accept them.
//
// Input layout: byte 0, the profile level (modulo 6) and in bit 7 the internal flag; byte 1, the
// length of the fragment program in bytes (times 4); then the fragment program and the vertex program.
#include "runtime/gpu3d/Context3DState.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/gpu3d/VgalRewriter.h"
#include "runtime/gpu3d/VgalToD3D9.h"
#include "runtime/gpu3d/VgalToGlsl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using namespace tapestry;

struct Raised {
    int32_t id;
};

class ThrowingErrors final : public Context3DErrorContext {
public:
    [[noreturn]] void raise(int32_t id, bool, const std::vector<std::string>& arguments) override
    {
        if (id <= 0 || arguments.size() > 4)
            __builtin_trap();
        throw Raised { id };
    }
};

bool validate(const std::vector<uint8_t>& program, bool internal, int32_t level, const char* kind)
{
    ThrowingErrors errors;
    VgalErrorReporter reporter;
    VgalErrorReporter::init(reporter, &errors, false);
    int32_t answer = 0;
    try {
        answer = VgalValidator::validate(
            program.data(), static_cast<int32_t>(program.size()), internal, level, &reporter, kind);
    } catch (const Raised&) {
        return false;
    }
    // A silent reporter must give the same answer.
    VgalErrorReporter silent;
    VgalErrorReporter::init(silent, nullptr, false);
    const int32_t quiet
        = VgalValidator::validate(program.data(), static_cast<int32_t>(program.size()), internal, level, &silent, kind);
    if (quiet != answer)
        __builtin_trap();
    return answer == 1;
}

// The reference compiler's answer for one stage; GLSL ES 1.00 texts carry no version line.
bool referenceAccepts(const std::string& text, bool vertex)
{
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
    glslang::TShader shader(vertex ? EShLangVertex : EShLangFragment);
    const char* strings[1] = { text.c_str() };
    shader.setStrings(strings, 1);
    if (shader.parse(GetDefaultResources(), 100, EEsProfile, false, false, EShMsgDefault))
        return true;
    std::fprintf(stderr, "The reference compiler rejects:\n%s\n%s\n", shader.getInfoLog(), text.c_str());
    return false;
}

// The driver strings a translation may meet: none, and those that choose the work-arounds.
constexpr const char* kDrivers[4][2] = {
    { nullptr, nullptr },
    { "NVIDIA Corporation", "NVIDIA Tegra" },
    { "NVIDIA Corporation", "NVIDIA Tegra 3" },
    { nullptr, "Adreno (TM) 330" },
};

void translate(const std::vector<uint8_t>& vertex, const std::vector<uint8_t>& fragment, bool sample, int32_t driver)
{
    const char* vendor = kDrivers[driver & 3][0];
    const char* renderer = kDrivers[driver & 3][1];
    for (int32_t kind : { 2, 3 }) {
        VgalProgramUsage vertexUsage;
        VgalProgramUsage fragmentUsage;
        VgalProgramUsage::compute(vertex.data(), static_cast<int32_t>(vertex.size()), vertexUsage);
        VgalProgramUsage::compute(fragment.data(), static_cast<int32_t>(fragment.size()), fragmentUsage);
        // Version 3 needs the extended profile, which only OpenGL ES 3 contexts offer.
        if (kind == 2 && vertexUsage.version == 3)
            continue;
        GLSLProgramBuilder builder;
        if (!VgalToGlsl::generate(builder, 0, vertex.data(), static_cast<int32_t>(vertex.size()), vertexUsage, vendor,
                renderer, kind == 3, kind)
            || !VgalToGlsl::generate(builder, 1, fragment.data(), static_cast<int32_t>(fragment.size()), fragmentUsage,
                vendor, renderer, kind == 3, kind))
            __builtin_trap(); // a validated program must translate
        if (sample
            && (!referenceAccepts(builder.source(GLSLProgramBuilder::kVertex), true)
                || !referenceAccepts(builder.source(GLSLProgramBuilder::kFragment), false)))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int32_t level = (data[0] & 0x7F) % 6;
    const bool internal = (data[0] & 0x80) != 0;
    size_t split = static_cast<size_t>(data[1]) * 4;
    data += 2;
    size -= 2;
    if (split > size)
        split = size;
    // Copies, so that a read past either program is a read outside its own buffer.
    const std::vector<uint8_t> fragment(data, data + split);
    const std::vector<uint8_t> vertex(data + split, data + size);
    const bool fragmentPassed = validate(fragment, internal, level, "fragment");
    const bool vertexPassed = validate(vertex, internal, level, "vertex");
    VgalProgramUsage fragmentUsage;
    VgalProgramUsage vertexUsage;
    VgalProgramUsage::compute(fragment.data(), static_cast<int32_t>(fragment.size()), fragmentUsage);
    VgalProgramUsage::compute(vertex.data(), static_cast<int32_t>(vertex.size()), vertexUsage);
    if (fragmentPassed && vertexPassed) {
        if (fragmentUsage.rangeCount > 8 || vertexUsage.rangeCount > 8)
            __builtin_trap();
        VgalErrorReporter silent;
        VgalErrorReporter::init(silent, nullptr, false);
        const bool linked = VgalValidator::checkLinkage(fragmentUsage, vertexUsage, &silent) != 0;
        if (!internal) {
            // One accepted input in eight is compiled.
            uint32_t hash = 2166136261u;
            for (uint8_t byte : vertex)
                hash = (hash ^ byte) * 16777619u;
            translate(vertex, fragment, linked && (hash & 7) == 0, static_cast<int32_t>(hash >> 6));
            // Both stages measured as Direct3D 9 tokens, constrained or not.
            // Each instruction's length field covers its operand tokens: the stream ends where the
            // last instruction does.
            VgalToD3D9 measured((hash & 16) != 0, (hash & 32) != 0);
            VgalProgramUsage usage;
            auto wellFormed = [](const ShaderTokenBuffer& tokens) {
                int32_t i = 1;
                while (i < tokens.count())
                    i += 1 + static_cast<int32_t>((tokens.tokens()[i] >> 24) & 0xF);
                return i == tokens.count();
            };
            if (measured.translate(0, vertex.data(), static_cast<int32_t>(vertex.size()), usage)) {
                if (!wellFormed(measured.lastTokens))
                    __builtin_trap();
                checkLimits(measured.stats, nullptr, false);
            }
            if (measured.translate(1, fragment.data(), static_cast<int32_t>(fragment.size()), usage)) {
                if (!wellFormed(measured.lastTokens))
                    __builtin_trap();
                checkLimits(measured.stats, nullptr, true);
            }
            // Both stages rewritten under flag words drawn from the input: a rewritten program is
            // one the validator accepts as internal.
            const uint32_t flags = hash * 2654435761u;
            const uint32_t flags2 = (hash >> 8) & 0x1F;
            for (const std::vector<uint8_t>* program : { &vertex, &fragment }) {
                VgalProgramUsage own;
                VgalProgramUsage::compute(program->data(), static_cast<int32_t>(program->size()), own);
                std::vector<uint8_t> out;
                if (VgalRewriter::rewrite(
                        program->data(), static_cast<int32_t>(program->size()), flags, flags2, out, own)
                    && !out.empty() && !validate(out, true, 4, program == &vertex ? "vertex" : "fragment"))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
