/*
 * Applies the audio session's rules to a single process-wide record. Category and route changes
 * both end in applySpeakerOverride, which works out the output override from the playback mode,
 * the count of running inputs, the headphone flag and the speakerphone flag. The plain setters and
 * the input count only store their value, so a caller that wants the override to follow must apply
 * it afterwards. Functions here call one another with the lock held, but interruption listeners
 * run without this file holding it.
 */
#include "platform/host/audio/AudioSession.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tapestry::audiosession {

namespace {

struct State {
    Recorded recorded;
    bool sessionInitialised = false;
    bool routeListenerAdded = false;
    bool headphonesPresent = false;
    // While this is 1 or more, setAudioCategory leaves the recorded category unchanged.
    int32_t runningInputQueues = 0;
    int32_t playbackMode = 0;
    bool speakerphoneForVoice = false;
    std::vector<std::pair<InterruptionListener, void*>> listeners;
};

State& state()
{
    static State s;
    return s;
}

// The session's state is reached from the player thread, the capture threads and the
// notifications: one lock guards it (recursive: the rules call one another).
std::recursive_mutex& sessionLock()
{
    static std::recursive_mutex m;
    return m;
}

} // namespace

Recorded& recorded()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().recorded;
}

void resetForTests()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    state() = State();
}

void setPlaybackMode(int32_t mode)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    // Only stored: the override follows at the next applySpeakerOverride.
    state().playbackMode = mode;
}
int32_t playbackMode()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().playbackMode;
}
void setSpeakerphoneForVoice(bool on)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    state().speakerphoneForVoice = on;
}
bool sessionInitialised()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().sessionInitialised;
}
bool headphonesPresent()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().headphonesPresent;
}
int32_t runningInputQueues()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().runningInputQueues;
}

// Changing and reading the count under one lock lets a closing recorder learn that it was the
// last, with no gap in which another could start.
int32_t addRunningInputQueues(int32_t delta)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().runningInputQueues += delta;
}
bool routeListenerAdded()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return state().routeListenerAdded;
}

void initAudioSession()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    State& s = state();
    if (s.sessionInitialised)
        return;
    // Being initialised already counts as success. After any other error nothing is stored, so a
    // later call tries again.
    int32_t result = s.recorded.initialiseResult;
    if (result != 0 && result != kAlreadyInitialised)
        return;
    s.sessionInitialised = true;
    // The headphone flag is settled before the category is set, because setAudioCategory ends by
    // applying the speaker rule, which reads it.
    if (isHeadphoneRoute())
        s.headphonesPresent = true;
    setAudioCategory(kMediaPlayback);
}

bool isHeadphoneRoute()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    static const char* const kRoutes[]
        = { "Headset", "HeadsetBT", "Headphone", "HeadphonesBT", "HeadphonesAndMicrophone", "HeadsetInOut" };
    const std::string& name = state().recorded.routeName;
    if (name.empty())
        return false;
    // The whole name has to match; a name that merely starts with one of these is not a headphone
    // route.
    return std::any_of(std::begin(kRoutes), std::end(kRoutes), [&](const char* r) { return name == r; });
}

// With an input running, the category is kept and the answer is still 0, so success does not prove
// that the category changed. A failed write returns before the speaker rule is applied.
int32_t setAudioCategory(uint32_t category)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    State& s = state();
    if (s.runningInputQueues < 1) {
        if (s.recorded.categoryResult != 0)
            return s.recorded.categoryResult;
        s.recorded.category = category;
        if (category == kMediaPlayback || category == kPlayAndRecord)
            s.recorded.mixWithOthers = true;
        if (category == kPlayAndRecord)
            s.recorded.allowBluetoothInput = true;
    }
    applySpeakerOverride();
    return 0;
}

// In modes 0 and 2 a running input is sent to the speaker unless headphones are present. For
// example, mode 0 with one input and no headphones gives kSpeaker, and routeChanged(1) then turns
// it to 0. Mode 1 ignores both the inputs and the headphones and follows the speakerphone flag.
int32_t applySpeakerOverride()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    State& s = state();
    uint32_t current = s.recorded.routeOverride;
    uint32_t wanted;
    switch (s.playbackMode) {
    case 0:
    case 2:
        // With no input running, the override already in place is left as it is, not cleared.
        if (s.runningInputQueues < 1)
            return 0;
        wanted = s.headphonesPresent ? 0 : kSpeaker;
        break;
    case 1:
        wanted = s.speakerphoneForVoice ? kSpeaker : 0;
        break;
    default:
        return 0;
    }
    // Writing only on a difference makes overrideWrites count real changes, not calls.
    if (current != wanted) {
        s.recorded.routeOverride = wanted;
        ++s.recorded.overrideWrites;
    }
    return 0;
}

// Only activation can fail, and a failure leaves the recorded active flag as it was.
bool setActive(bool active)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    State& s = state();
    if (active && !s.recorded.activationSucceeds)
        return false;
    s.recorded.active = active;
    return true;
}

void addRouteChangeListener()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    state().routeListenerAdded = true;
}

void routeChanged(int32_t reason)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    State& s = state();
    if (reason == 1)
        s.headphonesPresent = true;
    else if (reason == 2)
        s.headphonesPresent = false;
    else
        return;
    // Runs after the flag is updated, so a recording in progress switches its output at once.
    applySpeakerOverride();
}

void addInterruptionListener(InterruptionListener listener, void* clientData)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    state().listeners.emplace_back(listener, clientData);
}

void removeInterruptionListener(InterruptionListener listener, void* clientData)
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    auto& list = state().listeners;
    // The client data is part of the match because several recorders register the same function.
    // One call removes one entry, and an unknown pair is ignored.
    auto it = std::find(list.begin(), list.end(), std::make_pair(listener, clientData));
    if (it != list.end())
        list.erase(it);
}

void dispatchInterruption(int32_t state_)
{
    // The listeners are called from a copy, outside the lock taken here. A microphone that cannot
    // reactivate the session removes itself during its call, which would invalidate a loop over
    // the live list.
    std::vector<std::pair<InterruptionListener, void*>> listeners;
    {
        std::lock_guard<std::recursive_mutex> locked(sessionLock());
        listeners = state().listeners;
    }
    for (auto& [listener, clientData] : listeners)
        listener(clientData, state_);
}

int32_t interruptionListenerCount()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    return int32_t(state().listeners.size());
}

void useVoiceChat()
{
    std::lock_guard<std::recursive_mutex> locked(sessionLock());
    // If an input is already running the category stays as it was, but the two voice flags below
    // are set regardless.
    setAudioCategory(kPlayAndRecord);
    state().recorded.defaultToSpeaker = true;
    state().recorded.voiceChatMode = true;
}

} // namespace tapestry::audiosession
