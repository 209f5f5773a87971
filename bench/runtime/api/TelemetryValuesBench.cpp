// A script value graph of 10,000 members (an Array of small objects, each with a number, a text and
// a reference to a shared object) turned into the telemetry stream's AMF values with toAmfValue,
// beside the VM's own AMF3 writeObject of the same graph into a byte vector.
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/ByteVectorStreams.h"
#include "runtime/api/natives/TelemetryValues.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace tapestry;
using mvmplus::Atom;

// Both the size of the array and the item count of an iteration, so the two benchmarks report
// rates in the same unit.
constexpr uint32_t kMembers = 10000;

struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    // A plain atom that roots nothing: the array behind it is kept by the fixture's rooted slot.
    Atom graph = 0;

    World()
    {
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { objects->toAtom() };
        // One object that every member refers to through "s", so a serializer meets it 10,000
        // times in one graph.
        Atom shared = objects->construct(0, argv);
        mvmplus::ArrayObject* array = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(kMembers);
        // Rooted before the filling loop, which allocates an object for each member while the
        // array is still growing.
        fixture.rooted[0] = array;
        Atom text = mvmplus::stringAtom(core->newStringUTF8("member", -1));
        for (uint32_t i = 0; i < kMembers; ++i) {
            Atom member = objects->construct(0, argv);
            toplevel->setPublicProperty(member, "n", mvmplus::intAtom(core.get(), static_cast<int32_t>(i)));
            toplevel->setPublicProperty(member, "t", text);
            toplevel->setPublicProperty(member, "s", shared);
            array->setUintProperty(i, member);
        }
        graph = array->toAtom();
    }
    ~World()
    {
        // The array is unrooted first, then the core goes while the player, the registry and the
        // collector it was built on still exist.
        fixture.rooted[0] = nullptr;
        core.reset();
    }
};

World& world()
{
    // One graph serves both benchmarks. It is built by the first call, ahead of the timed loop,
    // and never deleted.
    static World* made = new World();
    return *made;
}

void toAmfValueOfTheGraph(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // The value is destroyed at the end of each iteration, so its release is timed along with
        // the conversion.
        AmfValue value = toAmfValue(w.toplevel, w.graph, 10);
        benchmark::DoNotOptimize(value.asObject());
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(toAmfValueOfTheGraph)->Unit(benchmark::kMillisecond);

void vmWriteObjectOfTheGraph(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // A new output for each iteration starts with no bytes, so the growth of its vector
        // belongs to the measured time.
        ByteVectorOutput out(w.toplevel);
        // The 3 selects AMF3.
        w.toplevel->writeObject(3, static_cast<mvmplus::DataOutput*>(&out), w.graph);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(vmWriteObjectOfTheGraph)->Unit(benchmark::kMillisecond);

} // namespace
