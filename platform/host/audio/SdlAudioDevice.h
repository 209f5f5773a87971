#pragma once

#include "runtime/media/SoundOutputDevice.h"

#include <cstdint>

namespace tapestry {

class SoundMix;

// The mixer's output device over SDL2 audio: 44.1 kHz, 16-bit stereo, two buffers of 1,024
// frames. Opening starts SDL's audio subsystem and the device; SDL's callback thread pulls each
// buffer from the mixer.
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

    // Buffers SDL has taken so far.
    int64_t buffersPlayed() const { return m_played; }

private:
    static void callback(void* self, uint8_t* stream, int length);
    void fill(uint8_t* stream, int length);

    SoundMix& m_mix;
    uint32_t m_device = 0;
    int32_t m_next = 0;
    const uint8_t* m_written = nullptr;
    int32_t m_writtenLength = 0;
    int64_t m_played = 0;
};

} // namespace tapestry
