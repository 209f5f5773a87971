#pragma once

#include <atomic>
#include <cstdint>

namespace tapestry {

class PlatformEvent;

// The block through which a decode pipeline and its decoders report to the stream. The decode
// threads write it and the stream's decode step reads it, so every field is atomic. Each operation
// only stores, except notePipelineState (which may wake the data feeder).
class PipelineStatus {
public:
    PipelineStatus() { reset(); }
    virtual ~PipelineStatus() = default;
    PipelineStatus(const PipelineStatus&) = delete;
    PipelineStatus& operator=(const PipelineStatus&) = delete;

    virtual void noteVideoMode(int32_t first, int32_t second);
    // The decoder has used up its input of that kind (8 audio, 9 video).
    virtual void noteDrained(int32_t kind);
    virtual void noteVideoSize(int32_t width, int32_t height);
    // format: the sample rate as 32 bits, then the layout word (low byte channels, high byte bytes
    // per sample).
    virtual void noteAudioFormat(int32_t value, const uint8_t* format);
    virtual void noteDecodeError(int32_t kind, int32_t code);
    virtual void notePipelineState(int32_t first, int32_t state);
    virtual void noteModeHint(int32_t value);
    virtual void noteReleaseFrame();
    // The decoder's display changed: nothing listens for it here.
    virtual void noteDisplayChange();
    virtual void noteBackBufferSeek();
    virtual void noteSurfaceReady();
    virtual void noteReady(int32_t flag);

    // The state at construction and at each playback reset: pipeline state 2, ready, the rest clear.
    void reset();
    void setWakeEvent(PlatformEvent* event) { m_wakeEvent = event; }

    std::atomic<int32_t> newVideoMode { 0 };
    std::atomic<bool> drained { false };
    std::atomic<int32_t> newWidth { 0 };
    std::atomic<int32_t> newHeight { 0 };
    std::atomic<bool> resetClock { false };
    std::atomic<int32_t> newAudioRate { 0 };
    std::atomic<int32_t> newAudioLayout { 0 };
    std::atomic<int32_t> clockValue { 0 };
    std::atomic<bool> decodeError { false };
    std::atomic<int32_t> errorCode { 0 };
    std::atomic<int32_t> pipelineState { 2 };
    std::atomic<int32_t> modeHint { 0 };
    std::atomic<bool> releaseFrame { false };
    std::atomic<bool> backBufferSeek { false };
    std::atomic<bool> surfaceReady { false };
    std::atomic<bool> surfaceRedrawn { false };
    std::atomic<bool> ready { true };

private:
    PlatformEvent* m_wakeEvent = nullptr;
};

} // namespace tapestry
