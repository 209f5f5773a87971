// The cost of sampling on a compute-bound script body: a loop of integer work inside a script frame
// that reaches a safe point (a method entry) every 64 rounds, run with no sampler, with the VM
// sampler sampling (its tick thread every millisecond) and with the telemetry sampler sampling into
// a stream whose transport drops the bytes. The "ratio" counter of the sampled runs is their time per
// round over the unsampled run's in the same process.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetrySampler.h"
#include "runtime/telemetry/TelemetryTransport.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Sampler.h"
#include "runtime/vm/exec/DebugCalls.h"
#include "runtime/vm/exec/ExecutionManager.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;

// Times one integer loop three ways in the same process, chosen by the benchmark argument: 0 runs
// it bare, 1 with the sampler the core creates, 2 with a telemetry sampler reached through the
// core's safe-point hook. The loop offers a pending sample at regular rounds; in mode 2 the hook
// is a CoreStack, which passes the request on to the telemetry sampler and also supplies the
// frames it captures. The bare run leaves its time per round in a static that the sampled runs
// divide by, so it has to come first. The core and transport stubs answer with fixed values.
class BenchCore final : public MvmCore {
public:
    explicit BenchCore(tbgc::GC* gc)
        : MvmCore(gc, 0)
    {
    }
    Toplevel* newToplevel(PoolEnv*) override { return nullptr; }
    std::unique_ptr<ExecMgr> newExecMgr() override { return std::make_unique<ExecutionManager>(this); }
    BuiltinServices& builtinServices() override { return builtinClassServices(); }
    int32_t defaultApiVersion() override { return kNewestApiVersionIndex; }
    void interrupt(Toplevel*, int32_t) override { }
    void stackOverflow(Toplevel*) override { }
};

class NullTransport final : public tapestry::TelemetryTransport {
public:
    void attachListener(tapestry::TelemetryTransportListener*) override { }
    bool open() override { return true; }
    int32_t close() override { return 0; }
    bool isConnected() const override { return true; }
    void send(const uint8_t*, size_t length) override { bytes += length; }
    void flush() override { }
    size_t memoryUsed() const override { return 0; }
    uint64_t takeSendTime() override { return 0; }
    size_t bytes = 0;
};

// The telemetry sampler's view of the bench core: its call stack by node, pseudo frames by name.
class CoreStack final : public tapestry::TelemetrySamplerVm, public SafePointSampler {
public:
    explicit CoreStack(MvmCore* core)
        : m_core(core)
    {
    }
    // Follows next() from the core's current node and records each node's name pointer as the
    // frame's identity. A result of max + 1 says the stack was cut short: with max 2 and three
    // nodes, two entries are written and 3 is returned, while exactly two nodes return 2.
    uint32_t captureFrames(const void** frames, uint32_t max) override
    {
        uint32_t depth = 0;
        for (CallStackNode* node = m_core->callStack(); node; node = node->next()) {
            if (depth == max)
                return max + 1;
            frames[depth++] = node->name();
        }
        return depth;
    }
    std::string methodName(const void*) override { return "loop"; }
    void setSampleRequested(bool on) override
    {
        if (on)
            m_core->setSampleRequested();
        else
            m_core->clearSampleRequested();
    }
    bool onWorker() override { return false; }
    void servicePeer() override { }
    void sample() override
    {
        if (sampler)
            sampler->sample();
    }
    // Not owned. The telemetry sampler is constructed from this stack, so the pointer can only be
    // filled in afterwards; until then sample() does nothing.
    tapestry::TelemetrySampler* sampler = nullptr;

private:
    MvmCore* m_core;
};

// 1048576 rounds, which at one safe point per 64 rounds gives 16384 safe points per call of
// runLoop.
constexpr int64_t kRounds = 1 << 20;

uint64_t runLoop(MvmCore* core)
{
    // The seed has to be nonzero, because the shift and xor steps below would keep a zero at zero.
    // Each round depends on the previous one, and the result is returned so the caller can keep
    // the work from being optimised away.
    uint64_t x = 88172645463325252ull;
    for (int64_t i = 0; i < kRounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // True at rounds 0, 64, 128 and so on.
        if ((i & 63) == 0)
            takePendingSample(core);
    }
    return x;
}

// Zero means that no unsampled run has finished yet. The library may call the benchmark several
// times while it settles on an iteration count, and each unsampled call overwrites the value.
double& unsampledNanos()
{
    static double nanos = 0;
    return nanos;
}

void sampling(benchmark::State& state)
{
    int mode = static_cast<int>(state.range(0));
    tbgc::test::GCFixture fixture;
    // Deleted by hand at the end, after the inner block has destroyed the frame, the stack and the
    // telemetry sampler that refer to it.
    auto* core = new BenchCore(fixture.gc);
    {
        CallStackNode frame(core, core->internConstantString("[loop]"));
        NullTransport transport;
        tapestry::Telemetry telemetry(&transport);
        CoreStack stack(core);
        // Declared after the telemetry and the stack it uses, so it is destroyed before them.
        std::unique_ptr<tapestry::TelemetrySampler> telemetrySampler;
        Sampler* vmSampler = nullptr;
        if (mode == 1) {
            vmSampler = core->createSampler();
            vmSampler->startSampling();
        } else if (mode == 2) {
            telemetry.beginStream();
            telemetrySampler = std::make_unique<tapestry::TelemetrySampler>(stack);
            // The back pointer is set before the stack becomes the core's hook, so a sample
            // request finds its sampler.
            stack.sampler = telemetrySampler.get();
            core->setSafePointSampler(&stack);
            telemetrySampler->start(&telemetry);
        }
        auto begin = std::chrono::steady_clock::now();
        for (auto _ : state) {
            benchmark::DoNotOptimize(runLoop(core));
            // Flushing, like clearing the VM sampler's samples below, happens inside the timed
            // span, so its cost counts towards the sampled run.
            if (telemetrySampler)
                telemetrySampler->flush();
            if (vmSampler)
                vmSampler->clearSamples();
        }
        // The clock is read before the samplers are stopped, which keeps shutdown out of the
        // figure. Two iterations taking 4194304 ns cover 2097152 rounds and give 2 ns per round.
        double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count()
            / double(state.iterations() * kRounds);
        // If the unsampled run was filtered out there is no baseline, and the counter is left off
        // instead of dividing by zero. A run at 2.2 ns against 2.0 ns reports 1.1.
        if (mode == 0)
            unsampledNanos() = nanos;
        else if (unsampledNanos() > 0)
            state.counters["ratio"] = nanos / unsampledNanos();
        if (telemetrySampler)
            telemetrySampler->stop();
        // The hook points at a local of this block, so it is detached before that local goes away.
        core->setSafePointSampler(nullptr);
        if (vmSampler)
            vmSampler->stopSampling();
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
    delete core;
}
// Argument 0 is registered first so that the baseline exists when the sampled runs ask for it.
BENCHMARK(sampling)->ArgName("sampler")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
