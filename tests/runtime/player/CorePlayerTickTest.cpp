/*
 * Drives a player tick by tick on a virtual clock and checks what each tick does: whether a frame
 * runs, which timer pass runs, what is reported and what is skipped. The fixture puts a fake movie
 * and display on the stage, installs recorders that share one journal and starts playback; tests
 * then compare the movie's frame with the recorded counts. Where the clock paces the movie, a test
 * has to move time before it ticks, or no frame is due. The tests at the end build their own
 * objects, as they need other frame rates, a telemetry sink or control of the player's lifetime.
 */
#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/RunningAverage.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;
using test::FakeDisplay;
using test::FakeMovie;
using test::TestPlayer;
using test::TickJournal;

// Reports a running output whatever the clock says. The stream tests pair it with a hand-written
// sound status, so the frames they count follow from that status.
class RunningSoundOutput final : public SoundOutput {
public:
    bool isRunning() const override { return true; }
};

// A 24 fps movie on a player that plays on the virtual clock.
class CorePlayerTick : public ::testing::Test {
protected:
    CorePlayerTick()
    {
        // The raw pointers are taken before the unique pointers are moved, because the stage's
        // owner is the player from attachStage on.
        auto movie = std::make_unique<FakeMovie>(24, 10);
        m_movie = movie.get();
        auto display = std::make_unique<FakeDisplay>(&repaints);
        m_display = display.get();
        player.attachStage(std::move(display), std::move(movie));
        player.setIntervalManager(std::make_unique<test::RecordingIntervals>(journal));
        player.setBroadcasts(std::make_unique<test::RecordingBroadcasts>(journal));
        // Playback starts last, once the stage and the recorders are in place. The first frame is
        // counted from here and falls due about 41.67 ms later.
        player.setReadyToPlay(true);
        player.startPlaying();
    }

    FakeMovie& movie() { return *m_movie; }
    double period() const { return 1000.0 / 24; }
    // Ticks at the clock's present time and moves no time itself, so each test decides with
    // advanceMs whether a frame is due.
    void tick() { CorePlayer::DoPlay(&player, true); }
    // The first frame is due one period after playback started; the clock reads whole milliseconds.
    void firstFrame()
    {
        // At 24 fps this is 41.67 + 1 = 42.67 ms, which is past the due time even when cut to 42.
        // Tests also call it again to step on from a later frame.
        clock.advanceMs(period() + 1);
        tick();
    }

    // Members are destroyed in reverse order, so the player goes while the heap, clock, registry,
    // journal and repaint counter it was given still exist. Keep the player declared after them.
    ScopedHeap heap;
    VirtualClock clock;
    ASyncManager registry;
    TickJournal journal;
    int repaints = 0;
    TestPlayer player { &registry };

private:
    FakeMovie* m_movie = nullptr;
    FakeDisplay* m_display = nullptr;

protected:
    FakeDisplay& display() { return *m_display; }
};

TEST_F(CorePlayerTick, ATickThatIsNotDueRunsOnlyTheFastTimers)
{
    tick();
    EXPECT_EQ(movie().frame, 0);
    EXPECT_EQ(journal.fastPasses, 1);
    firstFrame();
    ASSERT_EQ(movie().frame, 1);
    // The counts are taken after the first frame, so the checks below measure just the tick 10 ms
    // later. That is well inside the 41.67 ms period: the fast count rises by one, and the frame
    // count and the after-frame hook stay put.
    int fastPasses = journal.fastPasses;
    int framePasses = journal.framePasses;

    clock.advanceMs(10);
    tick();
    EXPECT_EQ(movie().frame, 1);
    EXPECT_EQ(journal.fastPasses, fastPasses + 1);
    EXPECT_EQ(journal.framePasses, framePasses);
    EXPECT_EQ(player.afterFrameHooks, 1);
}

// Each tick's network phase gives every lifecycle listener its tick, whether or not a frame is due;
// a held tick reaches no network phase and gives none.
TEST_F(CorePlayerTick, EveryNetworkPhaseGivesTheListenersTheirTick)
{
    struct Ticks final : PlayerEventListener {
        void onTick(CorePlayer&) override { ++ticks; }
        int ticks = 0;
    } listener;
    player.addEventListener(&listener);
    // The tick at 1 ms comes too early for a frame and the next one is due, which makes two
    // listener ticks for a single frame.
    clock.advanceMs(1);
    tick();
    firstFrame();
    EXPECT_EQ(listener.ticks, 2);
    player.setPaused(true);
    tick();
    EXPECT_EQ(listener.ticks, 2);
    player.setPaused(false);
    // The player belongs to the fixture and outlives this local listener, so the listener has to
    // be taken off before the test body ends.
    player.removeEventListener(&listener);
}

// The capture devices come from the player's platform factory once, on first use; each network
// phase ticks them; they go when another factory is installed and when the player closes.
TEST_F(CorePlayerTick, ThePlatformFactorysCaptureDevicesAreMadeOnceAndTickedEachNetworkPhase)
{
    // The counters stand apart from the devices that update them, so they can still be read after
    // the player has destroyed those devices.
    struct Counts {
        int made = 0;
        int ticks = 0;
        int gone = 0;
    } counts;
    struct Devices final : CaptureDeviceService {
        Devices(CorePlayer* player, Counts& counts)
            : CaptureDeviceService(player)
            , m_counts(counts)
        {
        }
        ~Devices() override { ++m_counts.gone; }
        void tick() override { ++m_counts.ticks; }
        Counts& m_counts;
    };
    struct Factory final : PlayerPlatformFactory {
        explicit Factory(Counts& counts)
            : m_counts(counts)
        {
        }
        std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override
        {
            ++m_counts.made;
            return std::make_unique<Devices>(player, m_counts);
        }
        Counts& m_counts;
    };
    // Without a factory of its own, a player has no capture devices.
    EXPECT_EQ(player.captureDevices().microphones(), nullptr);
    player.installPlatformFactory(std::make_unique<Factory>(counts));
    // Not made before they are asked for: a tick ticks nothing.
    tick();
    EXPECT_EQ(counts.made, 0);
    // The first call makes the devices and the second returns the same object, which is why the
    // count of made devices stays at 1.
    CaptureDeviceService& devices = player.captureDevices();
    EXPECT_EQ(&player.captureDevices(), &devices);
    EXPECT_EQ(devices.player(), &player);
    EXPECT_EQ(counts.made, 1);
    // One tick before the frame is due and one when it is: both reach the network phase, so the
    // devices are ticked twice.
    clock.advanceMs(1);
    tick();
    firstFrame();
    EXPECT_EQ(counts.ticks, 2);
    // A new factory drops what the old one made.
    player.installPlatformFactory(nullptr);
    EXPECT_EQ(counts.gone, 1);
    // The second set is made only when captureDevices is called again. Closing the player then
    // destroys that set, which brings the count of destroyed devices to 2 while the counters are
    // still in scope.
    player.installPlatformFactory(std::make_unique<Factory>(counts));
    player.captureDevices();
    EXPECT_EQ(counts.made, 2);
    player.close();
    EXPECT_EQ(counts.gone, 2);
}

TEST_F(CorePlayerTick, AVariableSetBetweenFramesReachesItsFieldsAtTheNextFrame)
{
    struct Field final : BoundTextField {
        void variableChanged(const char* text) override { shown.push_back(text); }
        void forgetPlayer() override { }
        std::vector<std::string> shown;
    } field;
    // The field is bound to the same path that setVariableText uses below. It is removed again at
    // the end because the player outlives this local object.
    player.boundTextFields().add("_level0:score", &field);
    firstFrame();
    player.boundTextFields().setVariableText("_level0:score", "12");
    // A tick before the frame is due changes nothing.
    clock.advanceMs(1);
    tick();
    EXPECT_TRUE(field.shown.empty());
    // Together with the 1 ms above, 42.67 ms have now passed since the first frame, so this tick
    // runs the second frame and delivers the text once.
    clock.advanceMs(period());
    tick();
    EXPECT_EQ(field.shown, std::vector<std::string> { "12" });
    player.boundTextFields().remove("_level0:score", &field);
}

TEST_F(CorePlayerTick, ATickThreePeriodsLateRephasesTheClockAndAdvancesOneFrame)
{
    firstFrame();
    ASSERT_EQ(movie().frame, 1);
    // The second frame was due one period after the first, so a tick four periods on is three
    // periods late. The movie still steps once, and the next due time lands after now but at most
    // one period ahead, so the lost frames are not made up.
    clock.advanceMs(period() * 4);
    tick();
    EXPECT_EQ(movie().frame, 2);
    int32_t now = player.getTimerMillis();
    EXPECT_GT(player.nextFrameDue(), now);
    EXPECT_LE(player.nextFrameDue(), now + period());
}

TEST_F(CorePlayerTick, ThreeFramesInOneTickCountTwoSkippedRenders)
{
    // The frame count is set by hand and advanceFrame is called directly, so the clock plays no
    // part. All three frames run and send their enter-frame event, but the first two are counted
    // as skipped renders: 3 - 1 = 2.
    player.setFramesToAdvance(3);
    player.advanceFrame();
    EXPECT_EQ(movie().frame, 3);
    EXPECT_EQ(player.framesRun(), 3);
    EXPECT_EQ(player.rendersSkipped(), 2);
    EXPECT_EQ(journal.enterFrames, 3);
}

TEST_F(CorePlayerTick, TwoThrottleRequestsGiveOneEvent)
{
    // One request yields one event even though two more frame steps follow it. The rate arrives as
    // a whole number with the fraction cut off, so 12.7 is heard as 12.
    player.requestThrottle(1, 12.7);
    firstFrame();
    firstFrame();
    ASSERT_EQ(journal.throttleEvents.size(), 1u);
    EXPECT_EQ(journal.throttleEvents[0].first, "throttle");
    EXPECT_EQ(journal.throttleEvents[0].second, 12);

    // The second kind of request is given no rate here; its event carries 24, the frame rate of
    // the fixture's movie.
    player.requestThrottle(2);
    firstFrame();
    ASSERT_EQ(journal.throttleEvents.size(), 2u);
    EXPECT_EQ(journal.throttleEvents[1].first, "resume");
    EXPECT_EQ(journal.throttleEvents[1].second, 24);
}

TEST_F(CorePlayerTick, AHeldOrUnreadyPlayerRunsNoFrame)
{
    player.setPaused(true);
    tick();
    player.setPaused(false);
    player.setBusyCount(1);
    tick();
    player.setBusyCount(0);
    player.setReadyToPlay(false);
    tick();
    EXPECT_EQ(movie().frame, 0);
    EXPECT_EQ(repaints, 0);
}

TEST_F(CorePlayerTick, AHiddenPlayerTicksOnlyWhenItsPlatformAllows)
{
    display().hidden = true;
    player.tickWhileHidden = false;
    player.setApiVersion(31);
    tick();
    EXPECT_EQ(movie().frame, 0);
    // The display is still hidden and tickWhileHidden is still false, so the frame that follows
    // runs on account of the API version alone.
    player.setApiVersion(32);
    firstFrame();
    EXPECT_EQ(movie().frame, 1);
}

TEST_F(CorePlayerTick, StreamingSoundAheadOfTheMovieAdvancesSeveralFrames)
{
    RunningSoundOutput output;
    player.setSoundOutput(&output);
    movie().hasSound = true;
    // The stream stands at frame 3 while the movie is at frame 0. The clock has not moved, so the
    // stream alone makes this tick run three frames, two of them without a render.
    movie().sound = { true, true, false, false, true, false, 3, 1837 };
    tick();
    EXPECT_EQ(movie().frame, 3);
    EXPECT_EQ(player.rendersSkipped(), 2);
}

TEST_F(CorePlayerTick, ADamagedStreamHeaderSkipsTheLagCorrection)
{
    RunningSoundOutput output;
    player.setSoundOutput(&output);
    movie().hasSound = true;
    // Zero samples per frame: zero milliseconds per stream frame.
    movie().sound = { true, true, false, false, true, false, 0, 0 };
    // Each round puts the stream one frame ahead of the movie and lets 100 ms pass, more than two
    // movie periods. The movie still steps one frame per tick, giving 5 after five rounds.
    for (int i = 0; i < 5; ++i) {
        clock.advanceMs(100);
        movie().sound.positionFrames = movie().frame + 1;
        tick();
    }
    EXPECT_EQ(movie().frame, 5);
}

// The root's stream paces the frames; a level movie's stream that is behind its movie holds that
// movie back unless it ended, and one without a format holds it back whatever its position.
TEST_F(CorePlayerTick, ALevelMovieWhoseStreamIsBehindWaitsForItWhileTheSyncMasterRuns)
{
    RunningSoundOutput output;
    player.setSoundOutput(&output);
    auto level = std::make_unique<FakeMovie>(24, 10);
    FakeMovie& other = *level;
    player.addLevelMovie(std::move(level));
    movie().hasSound = true;
    other.hasSound = true;
    // attached, playing, stopped, muted, hasFormat, ended, position.
    const StreamSoundStatus behind { true, true, false, false, true, false, 2, 1837 };
    struct Case {
        const char* name;
        StreamSoundStatus sound;
        bool hidden;
        bool steps;
    };
    // The stream behind with one field changed, at a position.
    auto with = [&](bool StreamSoundStatus::*field, bool value, int32_t position = 2) {
        // Works on a copy, so the cases stay independent of each other. Passing a field the value
        // it already has, as the case at its movie's frame does with hasFormat, changes just the
        // position.
        StreamSoundStatus changed = behind;
        changed.*field = value;
        changed.positionFrames = position;
        return changed;
    };
    using S = StreamSoundStatus;
    const Case cases[] = {
        { "behind its movie", behind, false, false },
        { "behind, without a format", with(&S::hasFormat, false), false, false },
        { "without a format at its movie's frame", with(&S::hasFormat, false, 5), false, false },
        { "at its movie's frame", with(&S::hasFormat, true, 5), false, true },
        { "ended", with(&S::ended, true), false, true },
        { "drained", with(&S::playing, false), false, true },
        { "stopped", with(&S::stopped, true), false, true },
        { "muted", with(&S::muted, true), false, true },
        { "behind while the player is hidden", behind, true, true },
    };
    for (const Case& c : cases) {
        // The level movie goes back to frame 5 for each case, while the root movie runs on from
        // case to case.
        other.frame = 5;
        other.sound = c.sound;
        // Event 3 hides the player and event 4 shows it, so each case sets its own visibility
        // whatever the case before left behind.
        player.onPlatformEvent(c.hidden ? 3 : 4, nullptr);
        // The root's stream is one frame ahead of it: it is the sync master and advances.
        const int32_t rootFrame = movie().frame;
        movie().sound = { true, true, false, false, true, false, rootFrame + 1, 1837 };
        tick();
        EXPECT_EQ(movie().frame, rootFrame + 1) << c.name;
        // The root has to advance in every case; the level movie either steps from 5 to 6 or waits
        // at 5.
        EXPECT_EQ(other.frame, c.steps ? 6 : 5) << c.name;
    }
    // The last case leaves the player hidden, so it is shown again before the test ends.
    player.onPlatformEvent(4, nullptr);
}

TEST_F(CorePlayerTick, AutomaticQualityDropsAfterElevenLateTicks)
{
    player.setAutoQuality(true, 2);
    // Two frames to advance at once is what marks each call below as late. Eleven such calls leave
    // the quality at 2, and the twelfth takes it straight to 0.
    player.setFramesToAdvance(2);
    for (int i = 0; i < 11; ++i)
        player.adaptFrameQuality();
    EXPECT_EQ(player.quality(), 2);
    player.adaptFrameQuality();
    EXPECT_EQ(player.quality(), 0);
}

TEST_F(CorePlayerTick, HundredFramesOnTheVirtualClock)
{
    // Ticks come every 16.67 ms and frames every 41.67 ms, so a frame falls on about every 2.5
    // ticks and 100 frames need about 250. The bound of 400 ends the loop if the movie stalls.
    for (int i = 0; i < 400 && movie().frame < 100; ++i) {
        clock.advanceMs(1000.0 / 60);
        tick();
    }
    EXPECT_EQ(movie().frame, 100);
    EXPECT_EQ(player.framesRun(), 100);
    EXPECT_EQ(journal.framePasses, 100);
    EXPECT_GE(repaints, 100);
}

// A streaming telemetry sink hears the movie's description once playback starts, and the root
// movie's frame at each frame phase; a sink that does not stream hears nothing.
TEST(CorePlayerTickTelemetry, PlaybackStartDescribesTheMovieAndEachFramePhaseItsFrame)
{
    struct Sink final : TelemetrySink {
        uint64_t currentTime() override { return 0; }
        void reportSpan(const char*, uint64_t, bool, int) override { }
        void reportMetric(const char* label, uint32_t value) override
        {
            // The separator keeps the two kinds of report apart in one list: metrics are written
            // with an equals sign, events with a colon.
            heard.push_back(std::string(label) + "=" + std::to_string(value));
        }
        void reportEvent(const char* label, const char* text) override
        {
            heard.push_back(std::string(label) + ":" + text);
        }
        std::vector<std::string> heard;
    };
    ScopedHeap heap;
    VirtualClock clock;
    ASyncManager registry;
    for (bool streaming : { false, true }) {
        // The sink is declared before the player, so it is destroyed after it. It is attached
        // before startPlaying, as the description is reported when playback starts.
        Sink sink;
        sink.enabled = streaming;
        TestPlayer player { &registry };
        player.setTelemetry(&sink);
        player.setMovieUrl("http://a.example/course/main.swf");
        auto movie = std::make_unique<FakeMovie>(25, 10);
        FakeMovie* frames = movie.get();
        player.attachStage(std::make_unique<FakeDisplay>(), std::move(movie));
        player.setReadyToPlay(true);
        player.startPlaying();
        // A 25 fps movie has a period of 40 ms, so 41 ms make exactly one frame due.
        clock.advanceMs(41);
        CorePlayer::DoPlay(&player, true);
        EXPECT_EQ(frames->frame, 1);
        player.stopPlaying();
        player.setTelemetry(nullptr);
        if (!streaming) {
            EXPECT_TRUE(sink.heard.empty());
            continue;
        }
        // The rate is the frame period in microseconds: 1000000 / 25 = 40000. The frame metric
        // says 0 although the movie ends at 1, because it is reported before the movie steps.
        EXPECT_EQ(sink.heard,
            (std::vector<std::string> { ".swf.start:", ".swf.name:main.swf", ".swf.rate=40000", ".swf.vm=2",
                ".swf.width=0", ".swf.height=0", ".swf.playerversion=10",
                ".swf.displayname:", ".enter:", ".swf.frame=0" }));
    }
}

// Each tick's work is one forced ".exit" span, and a tick that starts with no span open on a streaming
// sink is marked ".enter" first; a sink that does not stream is only counted.
TEST(CorePlayerTickTelemetry, EachTickIsOneForcedSpanMarkedWhenNoSpanIsOpen)
{
    struct Sink final : TelemetrySink {
        uint64_t currentTime() override { return 0; }
        void reportSpan(const char* label, uint64_t, bool forced, int) override
        {
            heard.push_back(std::string(label) + (forced ? " forced" : ""));
        }
        void reportEvent(const char* label, const char*) override { heard.push_back(label); }
        std::vector<std::string> heard;
    };
    ScopedHeap heap;
    VirtualClock clock;
    ASyncManager registry;
    const struct {
        bool streaming;
        int32_t openSpans;
        std::vector<std::string> heard;
    } cases[] = {
        { true, 0, { ".enter", ".exit forced" } },
        { true, 1, { ".exit forced" } },
        { false, 0, {} },
    };
    for (const auto& c : cases) {
        Sink sink;
        sink.enabled = c.streaming;
        // Presets how many spans are already open, so a single tick can be observed both inside an
        // outer span and outside any.
        sink.spanDepth = c.openSpans;
        TestPlayer player { &registry };
        auto movie = std::make_unique<FakeMovie>(25, 10);
        player.attachStage(std::make_unique<FakeDisplay>(), std::move(movie));
        player.setReadyToPlay(true);
        player.startPlaying();
        player.setTelemetry(&sink);
        clock.advanceMs(41);
        CorePlayer::DoPlay(&player, true);
        player.stopPlaying();
        player.setTelemetry(nullptr);
        // The movie's own reports share the sink. Dropping the labels that begin with .swf leaves
        // just the tick's enter mark and its span.
        std::erase_if(sink.heard, [](const std::string& label) { return label.starts_with(".swf"); });
        EXPECT_EQ(sink.heard, c.heard) << c.streaming << " " << c.openSpans;
        // The tick has to leave the depth as it found it, so a span opened outside it stays open.
        EXPECT_EQ(sink.spanDepth, c.openSpans);
    }
}

TEST(CorePlayerTickLifetime, APlayerIsMadeEnteredTickedAndDestroyed)
{
    ScopedHeap heap;
    VirtualClock clock;
    ASyncManager registry;
    // The player is held by pointer so that it can be destroyed inside the test, while the heap,
    // clock and registry are still alive.
    auto player = std::make_unique<TestPlayer>(&registry);
    auto movie = std::make_unique<FakeMovie>(30, 10);
    FakeMovie* frames = movie.get();
    player->attachStage(std::make_unique<FakeDisplay>(), std::move(movie));
    player->setReadyToPlay(true);
    player->startPlaying();
    for (int i = 0; i < 400 && frames->frame < 100; ++i) {
        clock.advanceMs(1000.0 / 60);
        CorePlayer::DoPlay(player.get(), true);
    }
    // The movie is read before close and reset, since the raw pointer is of no use once the player
    // has let go of the stage.
    EXPECT_EQ(frames->frame, 100);
    player->close();
    player.reset();
}

struct AverageCase {
    // Samples are signed and wide so that a case can hold -5, which the loop then casts to
    // unsigned.
    std::vector<int64_t> samples;
    uint32_t average;
};

TEST(RunningAverage, KeepsTheLastEightSamplesBelowTheLimit)
{
    // A first sample fills all eight places, so 40 followed by 30000 gives (7 * 40 + 30000) / 8 =
    // 3785. The limit of 30000 is itself accepted and 30001 is dropped. In the last case the eight
    // samples of 16 push out every trace of the 8.
    for (const AverageCase& c : { AverageCase { { 40 }, 40 }, AverageCase { { 40, 30001 }, 40 },
             AverageCase { { 40, 30000 }, (7 * 40 + 30000) / 8 }, AverageCase { { 40, -5 }, 40 },
             AverageCase { { 8, 16, 16, 16, 16, 16, 16, 16, 16 }, 16 } }) {
        RunningAverage average;
        // The cast turns -5 into 4294967291, far above the limit, so a clock that ran backwards is
        // dropped by the same test as an overlong sample.
        for (int64_t sample : c.samples)
            average.add(static_cast<uint32_t>(sample), CorePlayer::kTimingSampleLimitMs);
        EXPECT_EQ(average.average(), c.average);
    }
}

} // namespace
} // namespace tapestry
