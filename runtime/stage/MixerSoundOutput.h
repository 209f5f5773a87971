#pragma once

#include "runtime/media/SoundMix.h"
#include "runtime/player/PlayerServices.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tapestry {

class BufferSinkDevice;
class SoundOutputDevice;

// The process's sound output as the players see it: the mixer over the platform's output device.
// A device with a hardware callback (SDL audio) pulls its buffers itself; a device without one (the
// buffer sink of headless runs) is polled by the frame tick, which mixes the buffers due by the
// player's clock since the device opened.
class MixerSoundOutput final : public SoundOutput {
public:
    using DeviceMaker = std::function<std::unique_ptr<SoundOutputDevice>(SoundMix&)>;

    // polled: the frame tick mixes the buffers (mixesOnTick).
    MixerSoundOutput(const DeviceMaker& makeDevice, bool polled);
    // An output into a buffer sink, polled by the frame tick.
    static std::unique_ptr<MixerSoundOutput> withBufferSink();
    // Stops every channel and closes the device.
    ~MixerSoundOutput() override;
    MixerSoundOutput(const MixerSoundOutput&) = delete;
    MixerSoundOutput& operator=(const MixerSoundOutput&) = delete;

    // The mixer behind an output, or null when the output is not a mixer's.
    static SoundMix* mixerOf(SoundOutput* output);

    SoundMix& mix() { return m_mix; }
    SoundOutputDevice* device() const { return m_device.get(); }
    // The buffer sink when the device is one, else null.
    BufferSinkDevice* bufferSink() const;

    SoundMix* soundMix() override { return &m_mix; }
    bool isRunning() const override { return true; }
    void startPendingChannels() override
    {
        m_mix.feedStreams();
        m_mix.refreshDisplayTransforms();
    }
    void closeWhenIdle() override { m_mix.closeWhenIdle(); }
    void removeStoppedChannels() override { m_mix.removeStoppedChannels(); }
    void deliverCompletions(const void* player, const std::function<void(SoundChannel*)>& deliver) override;
    void setMixClock(double nowMs) override { m_nowMs = nowMs; }
    bool mixesOnTick() const override { return m_polled; }
    // Mixes every buffer due since the device opened, by the clock of the last setMixClock.
    void mixPolled() override;
    void paceOutput() override { m_mix.paceOutput(); }
    void pausePlayer(const void* player) override { m_mix.setPlayerPaused(player, true); }
    void resumePlayer(const void* player) override { m_mix.setPlayerPaused(player, false); }
    void stopPlayer(const void* player) override { m_mix.stopPlayer(player); }
    void stopMovie(const void* movie) override { m_mix.stopMovie(movie); }
    void stopSound(const void* sound) override { m_mix.stopSoundEverywhere(sound); }
    void resignActive() override { m_mix.resignActive(); }
    void becomeActive() override { m_mix.becomeActive(); }

private:
    SoundMix m_mix;
    std::unique_ptr<SoundOutputDevice> m_device;
    bool m_polled = false;
    double m_nowMs = 0;
    // Polled: whether the device was found open, the clock then and the buffers mixed since (the
    // player's clock may be below 0).
    bool m_open = false;
    double m_openedAtMs = 0;
    int64_t m_buffersMixed = 0;
};

} // namespace tapestry
