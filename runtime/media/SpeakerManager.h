#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

namespace tapestry {

// A sound output of stream sound that the speaker manager knows: linked through its own member.
class SpeakerOutput {
public:
    // Stops the output and lets its platform output go.
    virtual void stopOutput() = 0;
    // Makes the platform output again and starts it.
    virtual void restartOutput() = 0;
    // Whether the last message it received was empty (its stream went silent).
    virtual bool lastMessageEmpty() = 0;

    SpeakerOutput* nextSpeaker = nullptr;

protected:
    ~SpeakerOutput() = default;
};

// The process's registered stream sound outputs, guarded by a recursive lock.
class SpeakerManager {
public:
    static SpeakerManager* create() { return new SpeakerManager(); }
    SpeakerManager();
    virtual ~SpeakerManager();
    SpeakerManager(const SpeakerManager&) = delete;
    SpeakerManager& operator=(const SpeakerManager&) = delete;

    static void release(SpeakerManager* manager) { delete manager; }
    // Pushes the output at the head.
    virtual void add(SpeakerOutput* output);
    // Unlinks the first entry equal to output (nothing when it is not there).
    virtual void remove(SpeakerOutput* output);
    void stopOutputs();
    void restartOutputs();
    // Whether every output last received an empty message (true with none).
    bool allSilent();
    int32_t count();

private:
    SpeakerOutput* m_first = nullptr;
    PlatformCriticalSection m_lock;
};

} // namespace tapestry
