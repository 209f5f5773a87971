// A frame of 10,000 small commands through a Context3D on Mesa's EGL: executed at once by the GL
// back end, and queued for its render thread, beside the GL calls each command makes issued in a
// plain loop. The commands are colour clears of a 32 x 32 back buffer (the back end's draw path
// runs the same submission, surface selection and guard); a one-pixel read ends each frame so that
// the driver's work is counted.

#include "bench/runtime/gpu3d/Context3DBenchSupport.h"

#include <benchmark/benchmark.h>

namespace tapestry {
namespace {

constexpr int32_t kCommandsPerFrame = 10000;

using Bench3D = bench3d::Context3DOnMesa;

void runFrames(benchmark::State& state, bool threaded)
{
    Bench3D bench;
    if (!bench.started) {
        state.SkipWithError("no EGL device");
        return;
    }
    if (threaded && !bench.device->startRenderThread()) {
        state.SkipWithError("no render thread");
        return;
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kCommandsPerFrame; ++i)
            bench.device->clear(float(i & 1), 0.5f, 0.25f, 1.0f, 1.0f, 0, 1, !threaded);
        bench.device->drain();
        bench.finishFrame();
        bench.device->resetFrameDrawCalls();
    }
    bench.device->stopRenderThread();
    state.SetItemsProcessed(state.iterations() * kCommandsPerFrame);
}

void BM_Context3DDirectExecution(benchmark::State& state) { runFrames(state, false); }
void BM_Context3DRenderThread(benchmark::State& state) { runFrames(state, true); }

// The peer: the GL calls of each command in a plain loop on the same context and framebuffer.
void BM_PlainGLLoop(benchmark::State& state)
{
    Bench3D bench;
    if (!bench.started) {
        state.SkipWithError("no EGL device");
        return;
    }
    {
        GLContextGuard guard(bench.platform.get(), GLContextGuard::kStage3DDraw, bench.device.get(),
            GLContextGuard::kStage3DResource, bench.device.get());
        bench.device->clear(0, 0, 0, 1, 1, 0, 1, true); // makes the back buffer's framebuffer
        bench.device->backBuffer()->bind();
    }
    const GLApi& api = gl();
    for (auto _ : state) {
        for (int32_t i = 0; i < kCommandsPerFrame; ++i) {
            api.ClearColor(float(i & 1), 0.5f, 0.25f, 1.0f);
            api.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            api.Disable(GL_SCISSOR_TEST);
            api.Viewport(0, 0, 32, 32);
            api.Clear(GL_COLOR_BUFFER_BIT);
        }
        bench.finishFrame();
    }
    state.SetItemsProcessed(state.iterations() * kCommandsPerFrame);
}

BENCHMARK(BM_Context3DDirectExecution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Context3DRenderThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGLLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
