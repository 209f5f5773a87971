#pragma once

#include <cstdint>

namespace tapestry {

// Audio routed to a timeline from one source (a microphone or a net stream): the sink takes the
// source's samples and plays them through the timeline's sound output.
class AttachedAudioSink {
public:
    virtual ~AttachedAudioSink() = default;
    // Hands a block of 16-bit samples to the sink.
    virtual void feed(const int16_t* samples, int32_t count) = 0;
};

} // namespace tapestry
