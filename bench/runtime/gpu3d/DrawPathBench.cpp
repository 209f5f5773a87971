// A frame of 10,000 small draws through the Context3D GL back end's draw path on Mesa's EGL: with
// its state cache, and with the cache thrown away before every draw (every piece of state sent
// again), beside the same triangle drawn in a plain GL loop with the program and buffers bound once.
// Each run also counts the GL calls per draw (a counting table in front of the driver's).

#include "bench/runtime/gpu3d/Context3DBenchSupport.h"
#include "runtime/gpu3d/GLBuffers3D.h"
#include "runtime/gpu3d/GLProgram3D.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace tapestry {
namespace {

constexpr int32_t kDrawsPerFrame = 10000;

// Every GL call counted, then passed to the driver's table.
const GLApi* g_driver = nullptr;
int64_t g_calls = 0;
#define TAPESTRY_COUNT_CALL(result, name, parameters, arguments)                                                       \
    result count##name parameters                                                                                      \
    {                                                                                                                  \
        ++g_calls;                                                                                                     \
        return g_driver->name arguments;                                                                               \
    }
TAPESTRY_GL_FUNCTIONS(TAPESTRY_COUNT_CALL)
#undef TAPESTRY_COUNT_CALL

GLApi countingTable()
{
    GLApi table;
#define TAPESTRY_SET_COUNT(result, name, parameters, arguments) table.name = &count##name;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_SET_COUNT)
#undef TAPESTRY_SET_COUNT
    return table;
}

// The Context3D with a program (position and colour streams) and a triangle's vertex and index
// buffers.
struct DrawBench : bench3d::Context3DOnMesa {
    DrawBench()
    {
        if (!started)
            return;
        started = false;
        using namespace vgal;
        using namespace testing;
        VgalAsm vertex(0);
        vertex.op(kMov, dop(), va(0)).op(kMov, dv(0), va(1));
        VgalAsm fragment(1);
        fragment.op(kMov, dop(), vv(0));
        program = static_cast<GLProgram*>(device->createProgram());
        if (!program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), nullptr))
            return;
        vertices = device->createVertexBuffer(3, 6, false, 0);
        const double numbers[18] = { -1, -1, 1, 0, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1 };
        indices = device->createIndexBuffer(3, false);
        const uint16_t order[3] = { 0, 1, 2 };
        started = vertices->uploadNumbers(numbers, 0, 3) && indices->uploadIndices(order, 0, 3)
            && device->setProgram(program) && device->setVertexBufferAt(0, vertices, 0, 0x20, nullptr)
            && device->setVertexBufferAt(1, vertices, 2, 0x40, nullptr) && device->clear(0, 0, 0, 1, 1, 0, 7, false);
    }
    ~DrawBench()
    {
        if (device)
            device->setProgram(nullptr);
        if (program)
            program->release();
        if (vertices)
            vertices->release();
        if (indices)
            indices->release();
    }

    GLProgram* program = nullptr;
    VertexBufferBase* vertices = nullptr;
    IndexBufferBase* indices = nullptr;
};

// Installs the counting table while it lives.
class CountedCalls {
public:
    CountedCalls()
        : m_table(countingTable())
    {
        g_driver = &gl();
        g_calls = 0;
        m_previous = setGLApi(&m_table);
    }
    ~CountedCalls() { setGLApi(m_previous); }

private:
    GLApi m_table;
    const GLApi* m_previous = nullptr;
};

void runDraws(benchmark::State& state, bool cached)
{
    DrawBench bench;
    if (!bench.started) {
        state.SkipWithError("no EGL device or program");
        return;
    }
    CountedCalls counted;
    for (auto _ : state) {
        for (int32_t i = 0; i < kDrawsPerFrame; ++i) {
            if (!cached)
                bench.device->resetStateCache();
            bench.device->drawTriangles(bench.indices, 1, 0, false);
        }
        bench.finishFrame();
        bench.device->resetFrameDrawCalls();
    }
    state.counters["gl_calls_per_draw"]
        = static_cast<double>(g_calls) / static_cast<double>(std::max<int64_t>(1, state.iterations() * kDrawsPerFrame));
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}

void BM_DrawPathWithStateCache(benchmark::State& state) { runDraws(state, true); }
void BM_DrawPathWithoutStateCache(benchmark::State& state) { runDraws(state, false); }

// The peer: the program, buffers and attributes bound once, then glDrawElements in a plain loop.
void BM_PlainGLDrawLoop(benchmark::State& state)
{
    DrawBench bench;
    if (!bench.started) {
        state.SkipWithError("no EGL device or program");
        return;
    }
    // One draw through the device leaves its program, buffers and attributes bound.
    bench.device->drawTriangles(bench.indices, 1, 0, false);
    {
        GLContextGuard guard(bench.platform.get(), GLContextGuard::kStage3DDraw, bench.device.get(),
            GLContextGuard::kStage3DResource, bench.device.get());
        bench.device->backBuffer()->bind();
    }
    auto* indices = static_cast<GLIndexBuffer*>(bench.indices);
    const void* first = indices->usesGLBuffer() ? nullptr : indices->cpuData();
    CountedCalls counted;
    const GLApi& api = gl();
    for (auto _ : state) {
        for (int32_t i = 0; i < kDrawsPerFrame; ++i)
            api.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, first);
        bench.finishFrame();
    }
    state.counters["gl_calls_per_draw"]
        = static_cast<double>(g_calls) / static_cast<double>(std::max<int64_t>(1, state.iterations() * kDrawsPerFrame));
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}

BENCHMARK(BM_DrawPathWithStateCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPathWithoutStateCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGLDrawLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
