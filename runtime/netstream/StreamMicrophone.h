#pragma once

#include "runtime/media/Microphone.h"

#include <atomic>
#include <mutex>

namespace tapestry {

class NetStreamCore;

// The microphone attached to a stream (attachAudio): while the stream publishes, what the
// microphone's capture thread encodes goes out on it as audio messages (type 8) with the packet's
// capture time, through the publish queue when that is on. Attaching another microphone or none
// lets go of the previous one; the stream lets go of it when it is disposed or goes.
class StreamMicrophone final : public MicrophoneStreamSink {
public:
    explicit StreamMicrophone(NetStreamCore& stream)
        : m_stream(stream)
    {
    }
    ~StreamMicrophone();
    StreamMicrophone(const StreamMicrophone&) = delete;
    StreamMicrophone& operator=(const StreamMicrophone&) = delete;

    // Player thread. Null detaches.
    void attach(MicrophoneInstance* instance);
    MicrophoneInstance* instance() const { return m_instance.load(); }
    // The audio clock: the capture time of the last packet sent (-1 after an empty message or
    // before the first).
    int32_t audioClockMs() const { return m_audioClock.load(); }

    // The capture thread's side.
    bool isPublishing() override;
    uint32_t streamId() override;
    void sendAudio(MicrophoneMessage&& message, int32_t clockTime) override;
    void detachedFromMicrophone() override { m_instance = nullptr; }

private:
    NetStreamCore& m_stream;
    std::atomic<MicrophoneInstance*> m_instance { nullptr };
    std::atomic<int32_t> m_audioClock { -1 };
};

// Attaches the instance's microphone to the stream (null detaches, and lets go of the stream's
// microphone record).
void attachStreamMicrophone(NetStreamCore& stream, MicrophoneInstance* instance);

} // namespace tapestry
