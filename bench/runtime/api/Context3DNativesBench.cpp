// A frame of 1,000 setProgramConstantsFromVector and drawTriangles calls through the Context3D
// natives (the enumeration lookup, the vector read and its bounds, the disposed and draw-budget
// checks, the two-mode failure rule) beside the same core calls made directly with the values
// already converted. The core is the tests' recording back end (its commands pass the core's checks
// and execute without a driver), so that both sides measure the CPU work of the calls and none of a
// driver's; each frame starts with a clear and ends with a present. The natives run twice: with
// telemetry off, and with a telemetry stream whose 3-D capture runs, so that each call also writes
// its span with its value record (the constants' 32 bytes among them) into the stream's buffer.
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"
#include "tests/runtime/telemetry/RenderReportStream.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

constexpr int32_t kCallsPerFrame = 1000;

// The core's error context of the direct calls: no call of the frames raises.
class NoErrors final : public Context3DErrorContext {
public:
    [[noreturn]] void raise(int32_t, bool, const std::vector<std::string>&) override { std::abort(); }
};

using QuietPlayer = test::QuietTestPlayer;

// A context over the placeholder core with one triangle's buffers and a program bound, and the
// constants vector the natives read.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    Context3DObject* context = nullptr;
    testing::RecordingContext3D* recording = nullptr;
    IndexBuffer3DObject* indices = nullptr;
    mvmplus::TypedVectorObject* constants = nullptr;
    mvmplus::DoubleVectorObject* numbers = nullptr;
    mvmplus::String* fragment = nullptr;
    void* held[4] = {};
    std::unique_ptr<tbgc::GCRoot> root;
    bool ready = false;
    NoErrors errors;

    World()
    {
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof(held));
        auto made = std::make_unique<testing::RecordingContext3D>(Context3DState::kBaseline);
        recording = made.get();
        context = Context3DObject::create(toplevel, nullptr, std::move(made), 0);
        held[0] = context;
        context->configureBackBuffer(64, 64, 0, false);
        indices = context->createIndexBuffer(3, core->internConstantString("staticDraw"));
        held[1] = indices;
        const uint16_t order[3] = { 0, 1, 2 };
        indices->buffer()->unwritten().write(0, 3);
        indices->buffer()->uploadIndices(order, 0, 3);
        VertexBuffer3DObject* vertices = context->createVertexBuffer(3, 2, core->internConstantString("staticDraw"));
        held[2] = vertices;
        const double corners[6] = { -1, -1, 1, -1, 0, 1 };
        vertices->buffer()->unwritten().write(0, 3);
        vertices->buffer()->uploadNumbers(corners, 0, 3);
        Program3DObject* program = context->createProgram();
        held[3] = program;
        using namespace vgal;
        using namespace testing;
        VgalAsm vertex(0);
        vertex.op(kMov, dop(), va(0));
        VgalAsm colour(1);
        colour.op(kMov, dop(), vc(0));
        if (!program->program()->upload(vertex.data(), vertex.size(), colour.data(), colour.size(), nullptr))
            return;
        context->setProgram(program);
        context->setVertexBufferAt(0, vertices, 0, core->internConstantString("float2"));
        fragment = core->internConstantString("fragment");
        constants = mvmplus::newVectorOfLength(toplevel, toplevel->builtinClass(mvmplus::kClassNumber), 4);
        for (uint32_t i = 0; i < 4; ++i)
            constants->setAt(i, mvmplus::numberAtom(core.get(), 0.25 * i));
        numbers = dynamic_cast<mvmplus::DoubleVectorObject*>(constants);
        // The frames' draws pass the core's checks.
        clearFrame();
        ready = numbers && context->state()->reserveDrawCall()
            && context->state()->drawTriangles(indices->buffer(), 1, 0, true);
        bool firstFrame = false;
        context->state()->present(true, &errors, firstFrame);
    }
    ~World() { held[0] = held[1] = held[2] = held[3] = nullptr; }
    void clearFrame() { context->state()->clear(0, 0, 0, 1, 1, 0, 7, false); }
    // What the recording back end keeps of a frame.
    void forgetFrame() { recording->executedKinds.clear(); }
};

// The natives' frames; with capture, a telemetry stream with 3-D capture started takes their spans
// (its transport's copy of what was sent is dropped every frame).
void throughTheNatives(benchmark::State& state, bool capture)
{
    World world;
    if (!world.ready) {
        state.SkipWithError("the draws do not pass the core's checks");
        return;
    }
    std::unique_ptr<test::RenderReportStream> stream;
    if (capture)
        stream = std::make_unique<test::RenderReportStream>(world.player, true, true);
    int64_t drawn = 0;
    int64_t sent = 0;
    for (auto _ : state) {
        world.context->clear(0, 0, 0, 1, 1, 0, 7);
        for (int32_t i = 0; i < kCallsPerFrame; ++i) {
            // As compiled code stores a Number into a Vector.<Number>: unboxed.
            world.numbers->setItem(0, i * 0.001);
            world.context->setProgramConstantsFromVector(world.fragment, 0, world.constants, -1);
            world.context->drawTriangles(world.indices, 0, 1);
        }
        drawn += world.recording->executed.exchange(0);
        world.context->present();
        world.forgetFrame();
        if (stream) {
            sent += static_cast<int64_t>(stream->transport.sent.size());
            stream->transport.sent.clear();
        }
    }
    // Executed commands a frame: the clear and the draws.
    state.counters["executed/frame"] = benchmark::Counter(static_cast<double>(drawn) / state.iterations());
    if (stream) {
        stream->telemetry.flush();
        sent += static_cast<int64_t>(stream->transport.sent.size());
        state.counters["sent/frame"] = benchmark::Counter(static_cast<double>(sent) / state.iterations());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}

void BM_ThroughTheNatives(benchmark::State& state) { throughTheNatives(state, false); }

void BM_ThroughTheNativesCapturing(benchmark::State& state) { throughTheNatives(state, true); }

// The peer: the core's calls with the constants as doubles and the index buffer's resource at hand.
void BM_TheCoreDirectly(benchmark::State& state)
{
    World world;
    if (!world.ready) {
        state.SkipWithError("the draws do not pass the core's checks");
        return;
    }
    Context3DState* core = world.context->state();
    IndexBufferBase* indices = world.indices->buffer();
    double values[4] = { 0, 0.25, 0.5, 0.75 };
    int64_t drawn = 0;
    for (auto _ : state) {
        world.clearFrame();
        for (int32_t i = 0; i < kCallsPerFrame; ++i) {
            values[0] = i * 0.001;
            core->setProgramConstants(1, 0, values, 1, nullptr);
            if (core->reserveDrawCall())
                core->drawTriangles(indices, 1, 0, false);
        }
        drawn += world.recording->executed.exchange(0);
        bool firstFrame = false;
        core->present(false, &world.errors, firstFrame);
        world.forgetFrame();
    }
    // Executed commands a frame: the clear and the draws.
    state.counters["executed/frame"] = benchmark::Counter(static_cast<double>(drawn) / state.iterations());
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}

BENCHMARK(BM_ThroughTheNatives)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThroughTheNativesCapturing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TheCoreDirectly)->Unit(benchmark::kMicrosecond);

} // namespace
