// The cost of one frame tick of a player with a do-nothing movie and display: a tick that runs a
// frame and renders, and a tick that finds no frame due.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerStage.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace tapestry;

class BenchPlayer final : public CorePlayer, public PlayerPlatformHooks {
public:
    explicit BenchPlayer(ASyncManager* registry = nullptr, tbgc::GC* gc = nullptr)
        : CorePlayer(*this, registry, gc)
    {
    }
    bool handleTabFocusChange() override { return true; }
    bool startPlayTimer(int32_t, int32_t) override { return true; }
    void stopPlayTimer() override { }
    int32_t handleFSCommand(const char*, const char*, int32_t) override { return 1; }
};

class BenchMovie final : public PlayerMovie {
public:
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return 60; }
    double framePeriod() const override { return 1000.0 / 60; }
    int32_t currentFrame() const override { return m_frame; }
    void stepFrame() override { ++m_frame; }

private:
    int32_t m_frame = 0;
};

class BenchDisplay final : public PlayerDisplay {
public:
    void repaint() override { benchmark::ClobberMemory(); }
};

// Ticks a playing player, advancing the virtual clock by advanceMs before each tick.
void runTicks(benchmark::State& state, double advanceMs)
{
    tbgc::GCHeapConfig config;
    tbgc::GCHeap::init(config);
    {
        VirtualClock clock;
        ASyncManager registry;
        BenchPlayer player(&registry);
        player.attachStage(std::make_unique<BenchDisplay>(), std::make_unique<BenchMovie>());
        player.setReadyToPlay(true);
        player.startPlaying();
        for (auto _ : state) {
            clock.advanceMs(advanceMs);
            CorePlayer::DoPlay(&player, true);
        }
        state.counters["frames"] = player.framesRun();
        player.close();
    }
    tbgc::GCHeap::destroy();
}

void BM_TickWithFrame(benchmark::State& state) { runTicks(state, 1000.0 / 60 + 0.01); }
void BM_TickWithoutFrame(benchmark::State& state) { runTicks(state, 0); }

BENCHMARK(BM_TickWithFrame);
BENCHMARK(BM_TickWithoutFrame);

} // namespace
