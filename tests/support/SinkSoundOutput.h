#pragma once

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/player/PlayerServices.h"

#include <functional>

namespace tapestry::test {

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
