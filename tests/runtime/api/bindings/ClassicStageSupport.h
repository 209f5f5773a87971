#pragma once

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"

#include <functional>

namespace tapestry::test {

// A stage display that shows one display list.
class OneListDisplay final : public PlayerDisplay {
public:
    explicit OneListDisplay(DisplayList* list)
        : m_list(list)
    {
    }
    void repaint() override { }
    DisplayList* displayList() const override { return m_list; }

private:
    DisplayList* m_list;
};

// A movie object the player's stage holds as its root movie (version 10, 12 frames a second).
class ScriptRootMovie final : public PlayerMovie {
public:
    explicit ScriptRootMovie(ScriptPlayer& movie)
        : m_movie(movie)
    {
    }
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return 12; }
    double framePeriod() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return 1; }
    void stepFrame() override { }
    ScriptPlayer* scriptMovie() const override { return &m_movie; }

private:
    ScriptPlayer& m_movie;
};

// The process's sound output as a test has it: a mixer over a buffer sink, mixed on request.
class SinkSoundOutput final : public SoundOutput {
public:
    SinkSoundOutput() { mix.setDevice(&sink); }
    ~SinkSoundOutput() override
    {
        mix.stopAll();
        mix.setDevice(nullptr);
    }
    SoundMix* soundMix() override { return &mix; }
    void removeStoppedChannels() override { mix.removeStoppedChannels(); }
    void deliverCompletions(const void* player, const std::function<void(SoundChannel*)>& deliver) override
    {
        for (SoundChannel* channel : mix.takeCompletions(player)) {
            deliver(channel);
            channel->release();
        }
    }
    // Mixes one buffer into the sink.
    void mixOne() { mix.fillBuffer(0, false); }

    BufferSinkDevice sink;
    SoundMix mix;
};

} // namespace tapestry::test
