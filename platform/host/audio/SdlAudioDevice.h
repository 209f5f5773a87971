#pragma once

#include "runtime/media/SoundOutputDevice.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace tapestry {

class SoundMix;

// The mixer's output device over SDL2 audio: 44.1 kHz, 16-bit stereo, two buffers of 1,024
// frames. Opening starts SDL's audio subsystem and the device, which plays from SDL's own queue, and
// a feeder thread that asks the mixer for the next buffer whenever less than one is queued. The
// mixer opens the device under its lock and SDL takes its device lock to start it; SDL's thread
// holds that lock while it plays, so it must never wait for the mixer: only the feeder does, and
// its buffers reach SDL's queue under the mixer's lock, always in that order.
class SdlAudioDevice final : public SoundOutputDevice {
public:
    static constexpr int32_t kFrames = 1024;
    static constexpr int32_t kBuffers = 2;

    explicit SdlAudioDevice(SoundMix& mix);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    bool canCloseWhenIdle() override { return false; }
    bool openDevice(uint8_t format) override;
    void closeDevice() override;
    void getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes) override;
    bool isDeviceOpen() const override { return m_device != 0; }
    void writeBuffer(SoundBufferHeader& header) override;

    // Buffers handed to SDL so far (at most one of them still waits in its queue).
    int64_t buffersPlayed() const { return m_played.load(); }

private:
    void feed();
    void fillNext();

    SoundMix& m_mix;
    uint32_t m_device = 0;
    int32_t m_next = 0;
    std::atomic<int64_t> m_played { 0 };
    std::atomic<bool> m_stopping { false };
    std::thread m_feeder;
};

} // namespace tapestry
