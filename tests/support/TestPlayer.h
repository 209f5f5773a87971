#pragma once

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"

#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

// A platform player for tests: records what the player asks of its platform.
class TestPlayer : public CorePlayer, public PlayerPlatformHooks {
public:
    // Tests drive the message drain without the player's tick: streams start with the messages
    // unless a test asks for the network phase (setStreamsStartWithMessages(false)).
    explicit TestPlayer(ASyncManager* registry = nullptr, tbgc::GC* gc = nullptr, CorePlayer* primaryPlayer = nullptr)
        : CorePlayer(*this, registry, gc, primaryPlayer)
    {
        setStreamsStartWithMessages(true);
    }
    explicit TestPlayer(CTGlobals& globals, tbgc::GC* gc = nullptr, CorePlayer* primaryPlayer = nullptr)
        : CorePlayer(*this, globals, gc, primaryPlayer)
    {
        setStreamsStartWithMessages(true);
    }

    bool handleTabFocusChange() override { return true; }
    bool startPlayTimer(int32_t, int32_t) override
    {
        ++playTimerStarts;
        return playTimerWorks;
    }
    void stopPlayTimer() override { ++playTimerStops; }
    int32_t handleFSCommand(const char* command, const char* arguments, int32_t) override
    {
        fsCommands.push_back(command);
        fsArguments.push_back(arguments ? arguments : "");
        return 1;
    }
    void afterFrameHook() override { ++afterFrameHooks; }
    // With keepOnDestroy the player only records that it was to be destroyed, so that a test can
    // still look at it.
    void destroy(CorePlayer* object) override
    {
        if (keepOnDestroy && object == this) {
            destroyed = true;
            return;
        }
        CorePlayer::destroy(object);
    }
    bool shouldTickWhileHidden() override { return tickWhileHidden; }
    bool resolveDepthAndStencil(bool requested) override { return requested && depthAndStencilSupported; }
    // Each registration as its styles joined by blanks ("*" for null, "-" for an unsubscription).
    void subscribePushNotifications(const std::vector<std::string>* styles) override
    {
        std::string joined = styles ? "" : "*";
        for (size_t i = 0; styles && i < styles->size(); ++i)
            joined += (i ? " " : "") + (*styles)[i];
        pushSubscriptions.push_back(joined);
    }
    void unsubscribePushNotifications() override { pushSubscriptions.push_back("-"); }

    bool tickWhileHidden = true;
    bool keepOnDestroy = false;
    bool destroyed = false;
    bool depthAndStencilSupported = true;
    bool playTimerWorks = true;
    int playTimerStarts = 0;
    int playTimerStops = 0;
    int afterFrameHooks = 0;
    std::vector<std::string> fsCommands;
    std::vector<std::string> fsArguments;
    std::vector<std::string> pushSubscriptions;
};

// A movie of a fixed frame rate that counts its frames.
class FakeMovie : public PlayerMovie {
public:
    explicit FakeMovie(double frameRate = 24, int32_t version = 10)
        : m_rate(frameRate)
        , m_version(version)
    {
    }
    int32_t getVersion() const override { return m_version; }
    double frameRate() const override { return m_rate; }
    double framePeriod() const override { return 1000.0 / m_rate; }
    int32_t currentFrame() const override { return frame; }
    void stepFrame() override { ++frame; }
    bool streamSound(StreamSoundStatus& out) const override
    {
        if (!hasSound)
            return false;
        out = sound;
        return true;
    }

    int32_t frame = 0;
    bool hasSound = false;
    StreamSoundStatus sound;

private:
    double m_rate;
    int32_t m_version;
};

class FakeDisplay : public PlayerDisplay {
public:
    explicit FakeDisplay(int* repaints = nullptr)
        : m_repaints(repaints)
    {
    }
    void repaint() override
    {
        if (m_repaints)
            ++*m_repaints;
    }
    bool isWindowHidden() const override { return hidden; }

    bool hidden = false;

private:
    int* m_repaints;
};

// Timers and broadcasts that count what the tick asked of them.
struct TickJournal {
    int fastPasses = 0;
    int framePasses = 0;
    int enterFrames = 0;
    std::vector<std::pair<std::string, double>> throttleEvents;
    std::vector<bool> activations;
    int resizes = 0;
};

class RecordingIntervals : public IntervalMgr {
public:
    explicit RecordingIntervals(TickJournal& journal)
        : m_journal(journal)
    {
    }
    void runFastPass() override { ++m_journal.fastPasses; }
    void runFramePass() override { ++m_journal.framePasses; }

private:
    TickJournal& m_journal;
};

class RecordingBroadcasts : public PlayerBroadcasts {
public:
    explicit RecordingBroadcasts(TickJournal& journal)
        : m_journal(journal)
    {
    }
    void broadcastEnterFrame() override { ++m_journal.enterFrames; }
    void broadcastActivation(bool active) override { m_journal.activations.push_back(active); }
    void broadcastThrottle(const char* type, double rate) override
    {
        m_journal.throttleEvents.emplace_back(type, rate);
    }
    void broadcastResize(tbgc::RCObject*) override { ++m_journal.resizes; }

private:
    TickJournal& m_journal;
};

// A test player whose script traces go nowhere (benchmarks that must not print).
class QuietTestPlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    void writeTraceLine(const char*) override { }
};

} // namespace tapestry::test
