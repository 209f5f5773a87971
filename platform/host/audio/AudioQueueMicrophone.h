#pragma once

#include "runtime/media/Microphone.h"

#include <SDL.h>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tapestry {

// The plain microphone recorder over SDL2's audio capture (a capture device opened at the
// microphone's rate, 16-bit mono). SDL's callback cuts what it captures into chunks of the size the
// capture thread reads; full chunks wait, oldest first, and are handed out whole. Chunks are
// recycled, so steady recording allocates nothing. Opening puts the audio session into
// play-and-record; the last recorder to close gives the playback mode's category back.
class AudioQueueMicrophone final : public PlatformMicrophone {
public:
    static constexpr int32_t kMaximumLevel = 16384;
    static constexpr int32_t kEmptyReadMs = 20;

    static AudioQueueMicrophone* create(CoreMicrophone* microphone) { return new AudioQueueMicrophone(microphone); }
    explicit AudioQueueMicrophone(CoreMicrophone* microphone);
    ~AudioQueueMicrophone() override;

    int32_t read(int16_t* destination, bool& gotData, bool& flag) override;
    int32_t start(int32_t packetBytes) override;
    void stop() override { close(); }
    int32_t maximumLevel() const override { return kMaximumLevel; }
    bool isShared() const override { return false; }
    void close();

    bool isRunning() const { return m_running; }
    // Capture devices this object has opened (tests).
    int32_t devicesOpened() const { return m_devicesOpened; }
    // The SDL callback's step, for a block of captured bytes.
    void captured(const uint8_t* bytes, int32_t length);

private:
    struct Chunk {
        std::vector<uint8_t> data;
        int32_t fill = 0;
    };
    static void callback(void* self, uint8_t* stream, int length);
    static void interruption(void* self, int32_t state);

    SDL_AudioDeviceID m_device = 0;
    bool m_created = false;
    bool m_running = false;
    bool m_sessionActivatedHere = false;
    bool m_interruptionListenerAdded = false;
    bool m_audioInitialised = false;
    int32_t m_chunkBytes = 0;
    int32_t m_devicesOpened = 0;
    std::mutex m_lock;
    std::vector<Chunk*> m_filled; // oldest first
    std::vector<Chunk*> m_free;
    Chunk* m_current = nullptr;
};

// The microphone manager of this system: one device, "iOSMicrophone", which is the default.
class IOSMicrophoneManager final : public MicrophoneManager {
public:
    static IOSMicrophoneManager* create();
    IOSMicrophoneManager();
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return "iOSMicrophone"; }
    int32_t deviceCount() override { return 1; }
};

} // namespace tapestry
