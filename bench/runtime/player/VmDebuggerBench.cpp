// The per-line cost of the bytecode VM's debugger: an interpreted function of 1,000 source lines
// (each a debug line and a register increment) called on a player's VM core with the debugger
// detached from the core (the interpreter skips its line hooks), attached but off (no movie enabled
// debugging), and on (enabled, connected to a loopback debugger, no breakpoint set).
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerMvmDebugger.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/runtime/api/bindings/ScriptBlockTestSupport.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

using namespace tapestry;
using mvmplus::Atom;

// Used both to build the function and to count the items, so the reported rate stays in lines when
// it changes.
constexpr int kLines = 1000;

using QuietPlayer = test::QuietTestPlayer;

struct World;

// Writes a script block whose initializer creates the measured function and stores it in the
// global's public property f. The function exists only once the block has been run.
class LinesBlock : public test::ScriptBlockWriting {
public:
    explicit LinesBlock(PlayerMvmCore* core)
        : ScriptBlockWriting(core)
    {
        abc::MultinameIndex f = qname("", "f");
        abc::StringIndex file = writer.pool().internString("Lines.as");
        abc::BytecodeAssembler lines;
        // Names the source file before the first debug line, so that every line number that
        // follows belongs to a file.
        lines.op(abc::OP_debugfile, file);
        lines.pushbyte(0);
        lines.op(abc::OP_setlocal1);
        // Each round takes register 1, increments it and puts it back, so the operand stack is
        // empty again after every line and does not grow with kLines.
        for (int line = 1; line <= kLines; ++line) {
            lines.op(abc::OP_debugline, uint32_t(line));
            lines.op(abc::OP_getlocal1);
            lines.op(abc::OP_increment);
            lines.op(abc::OP_setlocal1);
        }
        lines.op(abc::OP_returnvoid);
        abc::MethodId function = body(lines, 2, 2, 0);
        abc::BytecodeAssembler script;
        // Puts the global object on the scope chain first, since findproperty searches that chain
        // for f. It then leaves the object and the new function on the stack for setproperty.
        script.op(abc::OP_getlocal0);
        script.op(abc::OP_pushscope);
        script.op(abc::OP_findproperty, f);
        script.op(abc::OP_newfunction, function.value);
        script.op(abc::OP_setproperty, f);
        script.op(abc::OP_returnvoid);
        writer.addScript({ .init = body(script, 2, 1, 1), .traits = { abc::Trait::slot(f, abc::MultinameIndex {}) } });
    }
    using ScriptBlockWriting::loadAndRunBlock;
};

// Member order matters: the player is built on the fixture's collector and the registry, so both
// come before it, and the core is built on the player.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    PlayerMvmDebugger* debugger = nullptr;
    // The only lasting reference to the function kept here. The GCRoot made over this array lets
    // the collector see it; without that the function could be collected between calls.
    Atom held[1] = { mvmplus::undefinedAtom };
    std::unique_ptr<tbgc::GCRoot> root;
    test::DebuggerTestClient client;
    std::thread drain;
    std::atomic<bool> stop { false };

    World()
    {
        // Chosen before the core exists and any code is loaded, so the function runs in the
        // interpreter, where the line hooks are.
        mvmplus::useInterpreter();
        core = std::make_unique<PlayerMvmCore>(&player, true, apiLibrary());
        toplevel = core->createPlayerToplevel();
        debugger = static_cast<PlayerMvmDebugger*>(core->debugger());
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof held);
        // A movie armed the debugger, which connects to a debugger on loopback that reads
        // whatever it is sent.
        const int port = client.listen();
        // Accepts and reads on its own thread, because the constructor goes on to connect from
        // this one. Draining the socket keeps the player's sends from filling it.
        drain = std::thread([this] {
            if (!client.accept())
                return;
            while (!stop && client.connected())
                client.readFrame(50);
        });
        player.ownDebugger()->setPassword("");
        player.ownDebugger()->connectTo("127.0.0.1", port);
        LinesBlock block(core.get());
        mvmplus::BaseObject* global
            = block.loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv());
        // Works only after the block has run, as its initializer is what sets f.
        held[0] = toplevel->getPublicProperty(global->toAtom(), "f");
    }
    ~World()
    {
        stop = true;
        drain.join();
    }

    void call()
    {
        // The first element is the receiver, not an argument, which is why the count passed is 0
        // with an array of one.
        Atom argv[1] = { mvmplus::undefinedAtom };
        mvmplus::atomObject(held[0])->call(0, argv);
    }
};

// Shared by the three benchmarks and kept until the process ends. The first call pays for the
// whole setup, so runLines makes it before its timed loop.
World& world()
{
    static World* made = new World();
    return *made;
}

enum class Mode { NoHooks, Off, On };

void runLines(benchmark::State& state, Mode mode)
{
    World& w = world();
    // World keeps its own pointer to the debugger, so it can still be switched on or off while
    // detached and be put back afterwards.
    w.core->setDebugger(mode == Mode::NoHooks ? nullptr : w.debugger);
    w.debugger->setEnabled(mode == Mode::On);
    // Without a connection the figure would not be for the case named. After SkipWithError the
    // timed loop runs no iterations.
    if (mode == Mode::On && !w.player.ownDebugger()->isConnected())
        state.SkipWithError("the debugger is not connected");
    for (auto _ : state)
        w.call();
    // One call is 1,000 lines, so 2,000 iterations count as 2,000,000 items and the rate reads as
    // lines per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
    // Attached again whatever the mode was, so that a run does not leave the shared core without
    // its debugger.
    w.core->setDebugger(w.debugger);
}

void BM_LinesWithoutDebugHooks(benchmark::State& state) { runLines(state, Mode::NoHooks); }
void BM_LinesDebuggerOff(benchmark::State& state) { runLines(state, Mode::Off); }
void BM_LinesDebuggerOnNoBreakpoint(benchmark::State& state) { runLines(state, Mode::On); }

BENCHMARK(BM_LinesWithoutDebugHooks);
BENCHMARK(BM_LinesDebuggerOff);
BENCHMARK(BM_LinesDebuggerOnNoBreakpoint);

} // namespace
