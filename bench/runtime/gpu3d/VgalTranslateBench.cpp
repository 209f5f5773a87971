// 1,000 generated VGAL program pairs (a vertex program of arithmetic on attributes and constants,
// a fragment program sampling a texture and mixing it with the varying) validated, given their
// usage records and translated to GLSL ES 1.00 text, beside compiling that text with the
// reference GLSL compiler's library alone.

#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/gpu3d/VgalToGlsl.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <benchmark/benchmark.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace vgal;
using namespace testing;

constexpr int32_t kPrograms = 1000;

struct ProgramPair {
    std::vector<uint8_t> vertex;
    std::vector<uint8_t> fragment;
};

// Deterministic programs of 4 to 19 instructions per stage.
std::vector<ProgramPair> generatePrograms()
{
    static constexpr uint32_t kBinary[] = { kAdd, kSub, kMul, kMin, kMax, kDp3, kDp4 };
    std::vector<ProgramPair> pairs;
    // A fixed seed, so each call returns the same programs and both benchmarks work on the same
    // set.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator that wraps at a power of two repeat after short cycles, so
        // they are dropped before the callers take remainders.
        return seed >> 8;
    };
    for (int32_t p = 0; p < kPrograms; ++p) {
        VgalAsm vertex(0);
        // Both temporaries are written first, so no later instruction reads one that has no value.
        vertex.op(kMov, dt(0), va(0)).op(kMov, dt(1), va(1));
        // Gives 2 to 17 random operations.
        const uint32_t vertexOps = 2 + next() % 16;
        for (uint32_t i = 0; i < vertexOps; ++i) {
            // The 7 is the length of kBinary and has to change with it.
            const uint32_t op = kBinary[next() % 7];
            // The temporaries alternate: operation 0 writes t0 from t1, operation 1 writes t1 from
            // t0. Each one therefore uses the result before it, and the program is one long chain
            // of dependent steps.
            vertex.op(op, dt(static_cast<uint16_t>(i & 1)), vt(static_cast<uint16_t>((i + 1) & 1)),
                vc(static_cast<uint16_t>(next() % 64)));
        }
        // The varying written here is the one the fragment program reads, as the linkage check
        // compares the two stages.
        vertex.op(kMov, dop(), vt(0)).op(kMov, dv(0), vt(1));
        VgalAsm fragment(1);
        fragment.op(kTex, dt(0), vv(0), sampler(0)).op(kMov, dt(1), vv(0));
        const uint32_t fragmentOps = 2 + next() % 16;
        for (uint32_t i = 0; i < fragmentOps; ++i) {
            const uint32_t op = kBinary[next() % 7];
            fragment.op(op, dt(static_cast<uint16_t>(i & 1)), vt(static_cast<uint16_t>((i + 1) & 1)),
                vc(static_cast<uint16_t>(next() % 28)));
        }
        // Combines both temporaries, so the sampled and the varying chains both reach the output.
        fragment.op(kMul, dop(), vt(0), vt(1));
        pairs.push_back({ vertex.bytes, fragment.bytes });
    }
    return pairs;
}

// Validates both stages and writes their GLSL ES 1.00 text; false when either is refused.
bool translate(const ProgramPair& pair, std::string* vertexText, std::string* fragmentText)
{
    VgalErrorReporter silent;
    VgalErrorReporter::init(silent, nullptr, false);
    const auto vertexLength = static_cast<int32_t>(pair.vertex.size());
    const auto fragmentLength = static_cast<int32_t>(pair.fragment.size());
    // Validation comes first: the later steps run only on bytecode that was accepted.
    if (!VgalValidator::validate(pair.vertex.data(), vertexLength, false, 1, &silent, "vertex")
        || !VgalValidator::validate(pair.fragment.data(), fragmentLength, false, 1, &silent, "fragment"))
        return false;
    // Usage records are needed by the linkage check and by the generator, so they are computed
    // before either.
    VgalProgramUsage vertexUsage;
    VgalProgramUsage fragmentUsage;
    VgalProgramUsage::compute(pair.vertex.data(), vertexLength, vertexUsage);
    VgalProgramUsage::compute(pair.fragment.data(), fragmentLength, fragmentUsage);
    if (!VgalValidator::checkLinkage(fragmentUsage, vertexUsage, &silent))
        return false;
    // One builder collects both stages, 0 for vertex and 1 for fragment.
    GLSLProgramBuilder builder;
    if (!VgalToGlsl::generateDefault(builder, 0, pair.vertex.data(), vertexLength, vertexUsage)
        || !VgalToGlsl::generateDefault(builder, 1, pair.fragment.data(), fragmentLength, fragmentUsage))
        return false;
    const std::string vertex = builder.source(GLSLProgramBuilder::kVertex);
    const std::string fragment = builder.source(GLSLProgramBuilder::kFragment);
    // Callers that pass null throw the text away; this keeps the compiler from dropping the work
    // of making it.
    benchmark::DoNotOptimize(vertex.data());
    benchmark::DoNotOptimize(fragment.data());
    if (vertexText)
        *vertexText = vertex;
    if (fragmentText)
        *fragmentText = fragment;
    return true;
}

// Needs glslang::InitializeProcess to have run. A shader object is made for each call, and version
// 100 with the ES profile applies when the text names no version itself.
bool compiles(const std::string& text, bool vertex)
{
    glslang::TShader shader(vertex ? EShLangVertex : EShLangFragment);
    const char* strings[1] = { text.c_str() };
    shader.setStrings(strings, 1);
    return shader.parse(GetDefaultResources(), 100, EEsProfile, false, false, EShMsgDefault);
}

void BM_ValidateAndTranslate(benchmark::State& state)
{
    const std::vector<ProgramPair> pairs = generatePrograms();
    // An untimed trial of each pair. It lets the timed loop ignore the results, because the same
    // input has already been accepted.
    for (const ProgramPair& pair : pairs) {
        if (!translate(pair, nullptr, nullptr)) {
            state.SkipWithError("a generated program was refused");
            return;
        }
    }
    for (auto _ : state)
        for (const ProgramPair& pair : pairs)
            translate(pair, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * kPrograms);
}

// The peer: the same GLSL texts compiled (parsed and checked) by the reference compiler alone.
void BM_GlslangCompileOnly(benchmark::State& state)
{
    // Process-wide set-up that must precede any parse; each way out of this function pairs it with
    // FinalizeProcess.
    glslang::InitializeProcess();
    std::vector<std::pair<std::string, std::string>> texts;
    for (const ProgramPair& pair : generatePrograms()) {
        std::string vertex, fragment;
        // Translation happens here, outside the timing, so that the loop below measures the
        // compiler alone.
        if (!translate(pair, &vertex, &fragment) || !compiles(vertex, true) || !compiles(fragment, false)) {
            state.SkipWithError("a translated program does not compile");
            glslang::FinalizeProcess();
            return;
        }
        texts.emplace_back(std::move(vertex), std::move(fragment));
    }
    // The && would skip the fragment stage after a failed vertex stage, but the texts kept have
    // all compiled once, so both stages are parsed.
    for (auto _ : state)
        for (const auto& [vertex, fragment] : texts)
            benchmark::DoNotOptimize(compiles(vertex, true) && compiles(fragment, false));
    state.SetItemsProcessed(state.iterations() * kPrograms);
    glslang::FinalizeProcess();
}

BENCHMARK(BM_ValidateAndTranslate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlslangCompileOnly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
