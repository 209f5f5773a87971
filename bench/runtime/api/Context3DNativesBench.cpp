// A frame of 1,000 setProgramConstantsFromVector and drawTriangles calls through the Context3D
// natives (the enumeration lookup, the vector read and its bounds, the disposed and draw-budget
// checks, the two-mode failure rule) beside the same core calls made directly with the values
// already converted. The core is the placeholder back end, so that both sides measure the CPU work
// of the calls and none of a driver's; each frame ends with a present. The calls report no spans:
// telemetry is off.
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/gpu3d/NullContext3D.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace tapestry;

constexpr int32_t kCallsPerFrame = 1000;

class QuietPlayer final : public test::TestPlayer {
public:
    using TestPlayer::TestPlayer;
    void writeTraceLine(const char*) override { }
};

// A context over the placeholder core with one triangle's buffers and a program bound, and the
// constants vector the natives read.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    Context3DObject* context = nullptr;
    IndexBuffer3DObject* indices = nullptr;
    mvmplus::TypedVectorObject* constants = nullptr;
    mvmplus::String* fragment = nullptr;
    void* held[4] = {};
    std::unique_ptr<tbgc::GCRoot> root;
    bool ready = false;

    World()
    {
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof(held));
        context = Context3DObject::create(
            toplevel, nullptr, std::make_unique<NullContext3D>(false, Context3DState::kBaseline), 0);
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
        ready = true;
    }
    ~World() { held[0] = held[1] = held[2] = held[3] = nullptr; }
    void clearFrame() { context->state()->clear(0, 0, 0, 1, 1, 0, 7, false); }
};

void BM_ThroughTheNatives(benchmark::State& state)
{
    World world;
    if (!world.ready) {
        state.SkipWithError("the program did not upload");
        return;
    }
    int64_t drawn = 0;
    for (auto _ : state) {
        world.context->clear(0, 0, 0, 1, 1, 0, 7);
        for (int32_t i = 0; i < kCallsPerFrame; ++i) {
            world.constants->setAt(0, mvmplus::numberAtom(world.core.get(), i * 0.001));
            world.context->setProgramConstantsFromVector(world.fragment, 0, world.constants, -1);
            world.context->drawTriangles(world.indices, 0, 1);
        }
        drawn += world.context->state()->frameDrawCalls();
        world.context->present();
    }
    state.counters["draws/frame"] = benchmark::Counter(static_cast<double>(drawn) / state.iterations());
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}

// The peer: the core's calls with the constants as doubles and the index buffer's resource at hand.
void BM_TheCoreDirectly(benchmark::State& state)
{
    World world;
    if (!world.ready) {
        state.SkipWithError("the program did not upload");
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
        drawn += core->frameDrawCalls();
        bool firstFrame = false;
        core->present(false, nullptr, firstFrame);
    }
    state.counters["draws/frame"] = benchmark::Counter(static_cast<double>(drawn) / state.iterations());
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}

BENCHMARK(BM_ThroughTheNatives)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TheCoreDirectly)->Unit(benchmark::kMicrosecond);

} // namespace
