// The older model's BitmapData (class 1100) of a running player: fillRect, copyPixels and draw
// called through its native function objects (the arguments converted and snapshotted, the receiver
// checked, the change reported), beside the same surface kernels called directly on the same
// surfaces. Square bitmaps of the argument's side; the rectangle is the whole bitmap.
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/RasterTables.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

// function() hands this number over with a method number to get one native method of the class;
// the tests use 0 (the constructor), 3, 4 and 8.
constexpr uint32_t kBitmapDataClass = 1100;

using QuietPlayer = test::QuietTestPlayer;

// A player with the platform API's core, its older model, a clip whose code makes the calls, and two
// bitmaps of the model (target and source) of side x side.
struct World {
    // Members are built in this order and destroyed in reverse, so the collector and registry
    // exist before the player that takes them, and the context, origin and core go before the
    // player they were made with.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    ClassicPlayer* classic = nullptr;
    SObject* clip = nullptr;
    // The clip's peer, which call() passes as the calling object. Like the other bare pointers
    // here it is not owned through this field.
    ScriptObject* caller = nullptr;
    ScriptObject* target = nullptr;
    ScriptObject* source = nullptr;
    int32_t side;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;

    // The order matters: the core and its top level come first, then a current security context,
    // then the classic player, and only then the bitmaps, because number(), function() and keep()
    // all go through classic.
    explicit World(int32_t side)
        : side(side)
    {
        InitRasterTables();
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        core->createPlayerToplevel();
        // The older model's global object is made for the current security context.
        origin.kind = 2;
        origin.url.set("http://a.example/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        classic = player.classicPlayer();
        clip = SObject::create(&player);
        caller = clipPeerOf(*classic, clip, true);
        target = bitmap(0xff204060, "target");
        source = bitmap(0x80c08040, "source");
    }
    // This body runs before any member is destroyed, so the player and context are still alive
    // while the peer is released, then its clip destroyed, and the current context cleared before
    // its owner frees it.
    ~World()
    {
        releaseClipPeer(*classic, clip);
        clip->destroy();
        player.securityContexts().setCurrent(nullptr);
    }
    // Colours go in as doubles, so one with its top bit set stays positive: 0x80ff8000 becomes
    // 2164228096, which is above the int32_t maximum.
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    // Gets a native method by calling the global function VEvaride with the class and method
    // numbers. The method is pushed first because the top of the stack is the first argument, so
    // the callee sees (1100, 3) for method 3.
    ScriptObject* function(int32_t method)
    {
        ClassicState& state = classic->classic();
        ScriptAtom methodAtom;
        methodAtom.setInt(method, *classic);
        ScriptAtom classAtom;
        classAtom.setInt(static_cast<int32_t>(kBitmapDataClass), *classic);
        state.stack.push(methodAtom);
        state.stack.push(classAtom);
        CallFunction(*classic, getGlobalObject(*classic, true), nullptr, state.intern("VEvaride"), 2, false, nullptr);
        ScriptObject* made = objectOf(state.stack.pop());
        keep(made, ("method" + std::to_string(method)).c_str());
        return made;
    }
    // Makes the object a member of the global object, so script state refers to it while C++ holds
    // only a bare pointer. A name used again takes the new object, as "method0" does when the
    // second bitmap is made.
    void keep(ScriptObject* object, const char* name)
    {
        SetMemberByName(getGlobalObject(*classic, true), name, objectAtom(object), 0);
    }
    // Pushes the arguments last to first, leaving the first on top: for fillRect the colour goes
    // in, then the rectangle. The one result is popped on each call, so the stack does not grow
    // over the iterations.
    ScriptAtom call(ScriptObject* function, ScriptObject* self, const std::vector<ScriptAtom>& args, bool construct)
    {
        ClassicState& state = classic->classic();
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(*classic, self, caller, nullptr, static_cast<int32_t>(args.size()), construct, function);
        return state.stack.pop();
    }
    // The plain object is kept before the constructor runs on it as the receiver. The
    // constructor's result is dropped, since the surface is reached through the object itself.
    ScriptObject* bitmap(uint32_t fill, const char* name)
    {
        ScriptObject* made = ScriptObject::newScriptObject(*classic, 0);
        keep(made, name);
        call(function(0), made, { number(side), number(side), ScriptAtom::fromBits(ScriptAtom::kTrue), number(fill) },
            true);
        return made;
    }
    ScriptAtom object(const std::vector<std::pair<const char*, double>>& members, const char* name)
    {
        ScriptObject* made = ScriptObject::newScriptObject(*classic, 0);
        keep(made, name);
        for (const auto& [member, value] : members)
            SetMemberByName(made, member, number(value), 0);
        return objectAtom(made);
    }
    ScriptAtom whole(const char* name)
    {
        return object({ { "x", 0 }, { "y", 0 }, { "width", side }, { "height", side } }, name);
    }
    // Valid only for an object that bitmap() has constructed, because the cast is unchecked.
    static BitmapDataSurface& surfaceOf(ScriptObject* object)
    {
        return *static_cast<BitmapDataSurface*>(object->auxData().nativeData);
    }
    // The edges are in the order left, right, top, bottom, unlike the x, y, width, height of
    // whole(); both cover the same pixels.
    SRECT bounds() const { return { 0, side, 0, side }; }
    RasterHost& rasterHost() { return PlayerRasterResources::of(&player)->bitmapSurfaces(player)->host.rasterHost(); }
};

void BM_FillRectThroughClass(benchmark::State& state)
{
    World world(static_cast<int32_t>(state.range(0)));
    ScriptObject* fillRect = world.function(3);
    // The arguments are made once, outside the timed loop, so an iteration pays for pushing and
    // converting them but not for creating the rectangle object.
    std::vector<ScriptAtom> args { world.whole("rect"), world.number(0x80ff8000) };
    for (auto _ : state)
        benchmark::DoNotOptimize(world.call(fillRect, world.target, args, false));
}

void BM_FillRectKernel(benchmark::State& state)
{
    World world(static_cast<int32_t>(state.range(0)));
    BitmapDataSurface& target = World::surfaceOf(world.target);
    for (auto _ : state) {
        // The colour conversion stays inside the loop, since the class call also starts from the
        // script's colour each time.
        target.pixels()->fillRect(world.bounds(), BitmapDataArguments::storedColour(0x80ff8000, true));
        target.markChanged(world.bounds(), true);
    }
}

void BM_CopyPixelsThroughClass(benchmark::State& state)
{
    World world(static_cast<int32_t>(state.range(0)));
    ScriptObject* copyPixels = world.function(4);
    std::vector<ScriptAtom> args { objectAtom(world.source), world.whole("rect"),
        world.object({ { "x", 0 }, { "y", 0 } }, "point") };
    for (auto _ : state)
        benchmark::DoNotOptimize(world.call(copyPixels, world.target, args, false));
}

void BM_CopyPixelsKernel(benchmark::State& state)
{
    World world(static_cast<int32_t>(state.range(0)));
    BitmapDataSurface& target = World::surfaceOf(world.target);
    BitmapDataSurface& source = World::surfaceOf(world.source);
    for (auto _ : state) {
        // Reset for each copy, which fills in the rectangle it changed; that result, not the whole
        // bounds, is then reported.
        SRECT changed = SRECT::empty();
        copyPixels(
            *source.pixels(), *target.pixels(), world.bounds(), { 0, 0 }, nullptr, nullptr, true, &changed, nullptr);
        target.markChanged(changed, true);
    }
}

// Draws the source scaled by 0.75 and moved by a pixel (through the rasterizer).
void BM_DrawThroughClass(benchmark::State& state)
{
    World world(static_cast<int32_t>(state.range(0)));
    ScriptObject* draw = world.function(8);
    std::vector<ScriptAtom> args { objectAtom(world.source),
        world.object({ { "a", 0.75 }, { "b", 0 }, { "c", 0 }, { "d", 0.75 }, { "tx", 1 }, { "ty", 1 } }, "matrix") };
    for (auto _ : state)
        benchmark::DoNotOptimize(world.call(draw, world.target, args, false));
}

void BM_DrawKernel(benchmark::State& state)
{
    World world(static_cast<int32_t>(state.range(0)));
    BitmapDataSurface& target = World::surfaceOf(world.target);
    BitmapDataSurface& source = World::surfaceOf(world.source);
    RasterHost& host = world.rasterHost();
    DrawTransform transform = DrawTransform::identity(&host);
    // The translation here is in twips, 20 to the pixel, so 20 matches the tx and ty of 1 given to
    // the class call. A side of 256 is drawn 192 pixels wide, from 1 to 193.
    transform.matrix.setFromDoubles(0.75, 0, 0, 0.75, 20, 20);
    int32_t scale = DisplayList::getRasterScale(nullptr);
    // The transform, scale and host are prepared before the loop, so only the class row pays for
    // reading the matrix object. The target is not refilled between iterations; each draw lands on
    // the previous result.
    for (auto _ : state)
        drawBitmapSurface(target, source, transform, world.bounds(), 0, scale, host);
}

// Sides 16 and 256 give 256 and 65,536 pixels. The fixed cost of a call weighs most at 16, so
// compare the class and kernel rows there to see it.
BENCHMARK(BM_FillRectThroughClass)->Arg(16)->Arg(256);
BENCHMARK(BM_FillRectKernel)->Arg(16)->Arg(256);
BENCHMARK(BM_CopyPixelsThroughClass)->Arg(16)->Arg(256);
BENCHMARK(BM_CopyPixelsKernel)->Arg(16)->Arg(256);
BENCHMARK(BM_DrawThroughClass)->Arg(16)->Arg(256);
BENCHMARK(BM_DrawKernel)->Arg(16)->Arg(256);

} // namespace
