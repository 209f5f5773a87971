#pragma once

#include <cstdint>
#include <string>

namespace tapestry::audiosession {

// The process-wide audio session that every sound output and microphone shares: its category, the
// speaker-or-receiver override, the headphone rule and the interruption fan-out. This system has no
// platform audio session, so the session's properties are recorded state (`Recorded`) that tests
// and the platform's route notifications set; the rules over them are the ones callers rely on.

constexpr uint32_t fourCc(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8)
        | uint32_t(uint8_t(c[3]));
}

constexpr uint32_t kMediaPlayback = fourCc("medi");
constexpr uint32_t kPlayAndRecord = fourCc("plar");
constexpr uint32_t kAmbient = fourCc("ambi");
constexpr uint32_t kSpeaker = fourCc("spkr");
constexpr int32_t kAlreadyInitialised = int32_t(fourCc("init"));

// The recorded platform session (read and set it only while no other thread uses the session).
struct Recorded {
    // What the session's initialisation answers (0, kAlreadyInitialised or an error).
    int32_t initialiseResult = 0;
    // What a category write answers (0 or an error).
    int32_t categoryResult = 0;
    // The current route's name ("" on this system: no headphones unless a test says so).
    std::string routeName;
    // Whether the current route has inputs or outputs.
    bool routeHasDevices = true;
    uint32_t category = 0;
    bool mixWithOthers = false;
    bool allowBluetoothInput = false;
    uint32_t routeOverride = 0;
    int32_t overrideWrites = 0;
    bool active = false;
    // Set by the voice unit: play-and-record defaults to the speaker, and the voice-chat mode.
    bool defaultToSpeaker = false;
    bool voiceChatMode = false;
    // Whether activation succeeds.
    bool activationSucceeds = true;
};

Recorded& recorded();
// Forgets everything (tests).
void resetForTests();

// The audio playback mode of the sound output (0 media, 1 voice, 2 ambient) and its
// speakerphone-for-voice flag, which the speaker rule reads.
void setPlaybackMode(int32_t mode);
int32_t playbackMode();
void setSpeakerphoneForVoice(bool on);

void initAudioSession();
bool sessionInitialised();
bool headphonesPresent();
// The microphones recording now; the microphone adds and removes itself (answers the new count).
int32_t runningInputQueues();
int32_t addRunningInputQueues(int32_t delta);

// 0 or the session's error code.
int32_t setAudioCategory(uint32_t category);
int32_t applySpeakerOverride();
// Activates or deactivates the session; false when activation fails.
bool setActive(bool active);
void addRouteChangeListener();
bool routeListenerAdded();
// The route-change notification: reason 1 a new device became available, 2 the old one went.
void routeChanged(int32_t reason);

using InterruptionListener = void (*)(void* clientData, int32_t state);
void addInterruptionListener(InterruptionListener listener, void* clientData);
void removeInterruptionListener(InterruptionListener listener, void* clientData);
// The session's interruption: 1 begins, 0 ends; every listener is called.
void dispatchInterruption(int32_t state);
int32_t interruptionListenerCount();

bool isHeadphoneRoute();

// The voice unit's session: play-and-record with the default-to-speaker option, voice-chat mode.
void useVoiceChat();

} // namespace tapestry::audiosession
