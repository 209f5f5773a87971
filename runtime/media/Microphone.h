#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/media/MicrophoneDeviceList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SpeexBits;

namespace tapestry {

struct NellyHandle;

class CoreMicrophone;
class MicrophoneInstance;
class MicrophoneInstanceManager;
class MicrophoneManager;
class SpeakerManager;

// One audio message of a microphone: tag type 8, the header byte and the codec data (`data`'s first
// `dataSize` bytes; nothing for the empty message that tells that silence begins). A message for a
// platform-API microphone carries the instance's sound transform after the data (five int32 at the
// end of `data`), for the stream speaker that plays it locally.
struct MicrophoneMessage {
    static constexpr uint32_t kLoopbackStreamId = 0xFFFFFF;
    uint8_t tagType = 8;
    uint32_t timestamp = 0;
    uint32_t streamId = 0;
    uint32_t dataSize = 0;
    std::vector<uint8_t> data;
};

// A net stream a microphone is attached to. While it publishes, it queues and flushes each message
// and advances its audio clock (-1 for the empty message).
class MicrophoneStreamSink {
public:
    virtual bool isPublishing() = 0;
    virtual uint32_t streamId() = 0;
    virtual void sendAudio(MicrophoneMessage&& message, int32_t clockTime) = 0;
    // The microphone let go of the stream (its back reference is cleared).
    virtual void detachedFromMicrophone() { }

protected:
    ~MicrophoneStreamSink() = default;
};

// A movie that plays a microphone locally (loopback).
class MicrophoneLoopbackSink {
public:
    virtual void playMicrophoneMessage(MicrophoneMessage&& message) = 0;
    virtual ~MicrophoneLoopbackSink() = default;
};

// The recorder of one opened device: delivers fixed-size blocks of 16-bit samples.
class PlatformMicrophone {
public:
    explicit PlatformMicrophone(CoreMicrophone* microphone)
        : m_microphone(microphone)
    {
    }
    virtual ~PlatformMicrophone() = default;
    PlatformMicrophone(const PlatformMicrophone&) = delete;
    PlatformMicrophone& operator=(const PlatformMicrophone&) = delete;

    // Reads one block into destination: 1 to go on, anything else to end capture.
    virtual int32_t read(int16_t* destination, bool& gotData, bool& flag) = 0;
    // Starts recording blocks of packetBytes bytes: 1 when started.
    virtual int32_t start(int32_t packetBytes) = 0;
    virtual void stop() = 0;
    // The level that counts as full scale for the level and the silence test.
    virtual int32_t maximumLevel() const = 0;
    // True for the shared voice-processing recorder.
    virtual bool isShared() const = 0;

    CoreMicrophone* microphone() const { return m_microphone; }
    void setMicrophone(CoreMicrophone* microphone) { m_microphone = microphone; }

private:
    CoreMicrophone* m_microphone;
};

// The process-wide choice between the plain recorder and the shared voice-processing one.
class EnhancedMicrophoneManager {
public:
    EnhancedMicrophoneManager() { lock.init(); }
    ~EnhancedMicrophoneManager() { lock.destroyMutex(); }
    EnhancedMicrophoneManager(const EnhancedMicrophoneManager&) = delete;
    EnhancedMicrophoneManager& operator=(const EnhancedMicrophoneManager&) = delete;

    std::atomic<bool> enhanced { false };
    PlatformMicrophone* sharedRecorder = nullptr; // under lock
    PlatformCriticalSection lock;
    std::atomic<bool> forcePlainRecorder { false };
};

// The format the capture thread records and encodes: the FLV audio header byte (16-bit mono) and
// the samples of one packet.
struct MicrophoneFormat {
    int32_t header = 0x52;
    int32_t samples = 256;
    int32_t codec() const { return header >> 4; }
    int32_t bytes() const { return samples * 2; }
    // Samples per packet of a header byte (frames per packet for Speex and G.711).
    static int32_t samplesFor(int32_t header, int32_t framesPerPacket, int32_t rateKHz);
    // The sample rate of the header's sound: 16000 for formats 4 and 11, 8000 for 5, 7 and 8, else
    // the rate bits' 5512, 11025, 22050 or 44100.
    static int32_t clockRate(int32_t header);
};

// One physical input device, process-wide: its settings, codec state and capture thread. Setters
// run on the player thread; the capture thread reads them (word-sized values without a lock).
class CoreMicrophone final : public MicrophoneDevice {
public:
    static constexpr uint32_t kGuardWord = 0xDEADBEEF;
    static constexpr int32_t kComfortNoiseSamples = 320;
    static constexpr int32_t kSampleDataLimit = 2048000;
    static constexpr int32_t kStopTimeoutMs = 2000;

    CoreMicrophone(MicrophoneManager& manager, int32_t index, double gain, bool echoSuppression);
    ~CoreMicrophone() override;

    void setRate(int32_t kHz);
    // True for a name outside the four codecs (nothing changes).
    bool setCodec(const std::string& name);
    void setGain(double gain);
    void setSilenceLevel(double level, int32_t timeout = -1);
    void setUseEchoSuppression(bool on, bool explicitly);
    void setFramesPerPacket(int32_t frames);
    void setEncodeQuality(int32_t quality);
    void setNoiseSuppressionLevel(int32_t level);
    void setEnableVAD(int32_t on);

    int32_t index() const { return m_index; }
    void setIndex(int32_t index) { m_index = index; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    int32_t rate() const { return m_rateKHz; }
    double gain() const { return m_gain; }
    float gainFactor() const { return m_gainFactor; }
    double silenceLevel() const { return m_silenceLevel; }
    int32_t silenceTimeout() const { return m_silenceTimeout; }
    bool useEchoSuppression() const { return m_useEchoSuppression; }
    const std::string& codec() const { return m_codec; }
    int32_t framesPerPacket() const { return m_framesPerPacket; }
    int32_t encodeQuality() const { return m_encodeQuality; }
    int32_t noiseSuppressionLevel() const { return m_noiseSuppressionLevel; }
    int32_t enableVAD() const { return m_enableVAD == 1 ? 1 : 0; }
    bool muted() const { return false; }
    bool silent() const { return m_silent; }
    const MicrophoneFormat& format() const { return m_format; }
    int32_t pendingFormat() const { return m_pendingFormat; }
    int32_t lastGoodFormat() const { return m_lastGoodFormat; }
    float level() const { return m_level; }
    // -1 while not capturing, else the level in percent of the recorder's full scale (at most 100).
    int32_t activityLevel() const;
    // The rate the recorder records at.
    int32_t sampleRateHz() const;
    const int16_t* comfortNoise() const { return m_comfortNoise; }

    // The bound instances (under instancesLock).
    PlatformCriticalSection instancesLock;
    std::vector<MicrophoneInstance*> instances;
    // Re-evaluates whether the capture thread must run (consumerLeaving: one consumer is about to go).
    void updateCaptureThread(bool consumerLeaving = false);
    bool isCapturing() { return m_thread.isRunning(); }
    bool sampleDataWanted() const { return m_sampleDataWanted.load(); }
    // Moves the buffered samples out (the player thread's side of "sampleData"): the samples and the
    // sample position after them.
    bool takeSampleData(std::vector<int16_t>& samples, int32_t& position);
    // Sends the empty message through every instance and makes each unavailable.
    void revokeInstances();

    // The capture thread's steps (public for the thread entry and the tests).
    int32_t open();
    int32_t openWithPendingFormat();
    void close();
    int32_t captureLoop();
    // Applies gain and echo attenuation to one packet in place and sets the level; answers the
    // average absolute sample before the attenuation is divided out.
    float applyGain(int16_t* samples, int32_t count, float attenuation);
    // Encodes one packet into a message (false: nothing to deliver).
    bool encode(const int16_t* samples, MicrophoneMessage& message);
    void deliver(MicrophoneMessage&& message);
    void offerSampleData(const int16_t* samples, int32_t count, bool silent);
    PlatformMicrophone* recorder() const { return m_recorder; }
    MicrophoneManager& manager() { return m_manager; }
    TSafeThread& thread() { return m_thread; }

private:
    static int captureThreadMain(void* self);
    void stampPacket(int32_t samples);
    void updateSilence(float average, int32_t now);
    bool encodeSpeex(const int16_t* samples, MicrophoneMessage& message);
    void releaseSpeex();

    MicrophoneManager& m_manager;
    TSafeThread m_thread;
    int32_t m_index;
    std::string m_name;
    std::atomic<bool> m_silent { true };
    double m_silenceLevel = 10;
    int32_t m_silenceTimeout = 2000;
    int32_t m_rateKHz = 8;
    double m_gain = 50;
    float m_gainFactor = 1;
    bool m_useEchoSuppression = false;
    bool m_echoFromSettings = true;
    PlatformCriticalSection m_codecLock;
    NellyHandle* m_nelly = nullptr;
    std::string m_codec = "nellymoser";
    int32_t m_framesPerPacket = 2;
    int16_t m_comfortNoise[kComfortNoiseSamples] {};
    SpeexBits* m_speexBits = nullptr;
    void* m_speexEncoder = nullptr;
    void* m_speexPreprocessor = nullptr;
    int32_t m_speexRate = 0;
    int32_t m_speexFrame = 0;
    int32_t m_noiseSuppressionLevel = -30;
    int32_t m_enableVAD = 1;
    int32_t m_encodeQuality = 6;
    MicrophoneFormat m_format;
    std::atomic<float> m_level { -1 };
    // The open recorder's full scale, for activityLevel on the player thread (0 while closed).
    std::atomic<int32_t> m_maximumLevel { 0 };
    int32_t m_pendingFormat = -1;
    int32_t m_lastGoodFormat = 0;
    PlatformCriticalSection m_settingsLock;
    std::vector<int16_t> m_captureBuffer;
    uint32_t m_packetTime = 0;
    bool m_hasTimeBase = false;
    uint32_t m_timeBase = 0;
    uint32_t m_samplesSinceBase = 0;
    int32_t m_silenceStart = 0;
    PlatformCriticalSection m_sampleDataLock;
    std::vector<int16_t> m_sampleData;
    size_t m_sampleDataCapacity = 0;
    int32_t m_samplePosition = 0;
    // Read by the capture thread before it takes the lock.
    std::atomic<bool> m_sampleDataWanted { false };
    PlatformMicrophone* m_recorder = nullptr;
};

// The process-wide microphones: the platform's device operations and the device list.
class MicrophoneManager {
public:
    MicrophoneManager();
    virtual ~MicrophoneManager();
    MicrophoneManager(const MicrophoneManager&) = delete;
    MicrophoneManager& operator=(const MicrophoneManager&) = delete;

    // The platform's operations.
    virtual int32_t defaultIndex() = 0;
    virtual std::string deviceName(int32_t index) = 0;
    virtual int32_t deviceCount() = 0;

    CoreMicrophone* getDevice(int32_t index, double gain, bool echo);
    // Builds a fresh list from the platform's devices, keeping the records of devices still there
    // (matched by name); answers the records of devices gone.
    std::vector<CoreMicrophone*> refreshDevices();
    // Appends a record that lost its device (index -1) at the tail.
    void appendOrphan(CoreMicrophone* device);
    std::vector<CoreMicrophone*> devices();
    // Switches between the plain and the voice-processing recorder. A change revokes every
    // instance of every player (scripts must ask again) and stops and restarts the stream sound
    // outputs so that they play through the matching output.
    void setEnhanced(bool on, const std::vector<MicrophoneInstanceManager*>& players, SpeakerManager* speakers);

    // Makes the plain recorder of a device (none: opening fails).
    std::function<PlatformMicrophone*(CoreMicrophone&)> makePlainRecorder;
    // Makes the shared voice-processing recorder (none: the plain recorder is used).
    std::function<PlatformMicrophone*(CoreMicrophone&)> makeSharedRecorder;
    // Whether nothing plays now (the mixer has no active output and every stream sound output last
    // received an empty message); echo suppression halves the samples otherwise.
    std::function<bool()> playbackSilent;
    // Whether the player's settings panel is shown (a loopback of the default enhanced microphone
    // then records through the plain recorder).
    std::function<bool()> settingsPanelShown;
    // The lowest content API level of the application.
    int32_t lowestApiLevel = 0;
    // Whether open chooses the shared voice-processing recorder now.
    bool wantsSharedRecorder() const
    {
        return enhanced.enhanced && !enhanced.forcePlainRecorder && lowestApiLevel >= 55 && bool(makeSharedRecorder);
    }
    EnhancedMicrophoneManager enhanced;
    MicrophoneDeviceList list;
};

// The transform a platform-API microphone's loopback plays with, in percent.
struct SoundXform {
    int32_t volume = 100;
    int32_t leftToLeft = 100;
    int32_t rightToLeft = 0;
    int32_t leftToRight = 0;
    int32_t rightToRight = 100;
};

// What a microphone instance's script object answers: the events of the player thread and the
// security check of a lookup.
class MicrophoneEventTarget {
public:
    virtual void dispatchActivity(bool activating) = 0;
    virtual void dispatchUnavailable() = 0;
    virtual void dispatchSampleData(int32_t position, const float* samples, int32_t count) = 0;
    virtual bool hasSampleDataListener() = 0;

protected:
    ~MicrophoneEventTarget() = default;
};

// The link between an instance and the script object that receives its events. The object may go
// before the instance (it is collected) and the instance before the object: each side lets go of
// the other through the link, and the capture thread reads it under its lock.
struct MicrophoneTargetLink {
    std::mutex lock;
    MicrophoneEventTarget* target = nullptr;
    // Set when the object went while it was the target: the next tick re-evaluates the capture.
    std::atomic<bool> lost { false };
    // The object goes: the instance forgets it when it is still its target.
    void forget(MicrophoneEventTarget* gone)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (target == gone) {
            target = nullptr;
            lost = true;
        }
    }
};

// One microphone object a movie obtained: links its script object to a device and holds the
// consumers (publishing net streams, loopback movies, the sampleData listener).
class MicrophoneInstance {
public:
    MicrophoneInstance(CoreMicrophone& device, bool forDefault, bool platformApi);
    ~MicrophoneInstance();
    MicrophoneInstance(const MicrophoneInstance&) = delete;
    MicrophoneInstance& operator=(const MicrophoneInstance&) = delete;

    void attachStream(MicrophoneStreamSink* stream);
    void detachStream(MicrophoneStreamSink* stream);
    // A movie plays at most one instance's microphone; the caller detaches it from another first.
    void attachLoopback(MicrophoneLoopbackSink* movie);
    void detachLoopback(MicrophoneLoopbackSink* movie);
    // Re-evaluates the capture thread (a listener changed).
    void update() { m_device->updateCaptureThread(); }
    // Sends the empty message to the streams and becomes unavailable.
    void revoke();

    CoreMicrophone& device() { return *m_device; }
    // Unique in the process: how script objects find their instance again.
    uint64_t id() const { return m_id; }
    bool forDefault() const { return m_forDefault; }
    bool platformApi() const { return m_platformApi; }
    bool unavailable() const { return m_unavailable; }
    // Consumers that keep the capture running; none while the privacy answer refuses the device.
    int32_t outputs();
    int32_t uses();
    // Whether the script object listens for "sampleData" (read from any thread).
    bool hasSampleDataListener();
    // Binds the script object that receives the events (null: none); the caller re-evaluates the
    // capture thread. The object keeps the link to let go of the instance when it goes.
    void setTarget(MicrophoneEventTarget* eventTarget);
    MicrophoneEventTarget* target() const { return m_link->target; }
    const std::shared_ptr<MicrophoneTargetLink>& targetLink() const { return m_link; }
    // The player's privacy answer for the content that obtained the instance: while refused the
    // device is muted for it and nothing it attaches starts the capture.
    void setPrivacyRefused(bool refused) { m_privacyRefused = refused; }
    bool privacyRefused() const { return m_privacyRefused; }
    bool hasLoopback(MicrophoneLoopbackSink* movie);
    void deliver(MicrophoneMessage&& message);

    std::atomic<bool> activityChanged { false };
    SoundXform soundXform;
    // The script object the instance is bound to (opaque here).
    void* scriptObject = nullptr;
    // The security context the instance was obtained under (opaque here): a later lookup reuses the
    // instance only when its context may access this one.
    const void* ownerContext = nullptr;
    PlatformCriticalSection lock;

private:
    uint64_t m_id;
    CoreMicrophone* m_device;
    bool m_forDefault;
    bool m_platformApi;
    std::atomic<bool> m_unavailable { false };
    std::atomic<bool> m_privacyRefused { false };
    std::shared_ptr<MicrophoneTargetLink> m_link = std::make_shared<MicrophoneTargetLink>();
    std::vector<MicrophoneStreamSink*> m_streams;
    std::vector<MicrophoneLoopbackSink*> m_loopbacks;
};

// The settings a lookup reads.
struct MicrophoneSettings {
    double gain = 50;
    bool echoSuppression = false;
    std::string defaultMicrophone;
};

// The microphones of one player.
class MicrophoneInstanceManager {
public:
    explicit MicrophoneInstanceManager(MicrophoneManager& manager);
    ~MicrophoneInstanceManager();
    MicrophoneInstanceManager(const MicrophoneInstanceManager&) = delete;
    MicrophoneInstanceManager& operator=(const MicrophoneInstanceManager&) = delete;

    // Index -1 is the default microphone. An existing instance of the same script model is reused
    // when mayAccess allows it; null for an index outside the devices.
    MicrophoneInstance* getMicrophone(int32_t index, const MicrophoneSettings& settings, bool platformApi,
        const std::function<bool(MicrophoneInstance&)>& mayAccess = {});
    std::vector<std::string> names();
    void refreshDevices();
    int32_t defaultIndex(const MicrophoneSettings& settings);
    int32_t deviceCount();
    std::string deviceName(int32_t index, const MicrophoneSettings& settings);
    // Per tick: the activity and unavailable events, the sampleData events, then the unavailable
    // instances are destroyed.
    void onTick();
    void clear();
    void revokeAll();
    // Destroys one instance (its script object went away).
    void destroy(MicrophoneInstance* instance);
    MicrophoneInstance* findById(uint64_t id);
    // A movie plays the microphone of at most one instance: turning its loopback on for an
    // instance moves it from the one it played before; null turns it off.
    void setLoopback(void* movie, MicrophoneInstance* instance);
    MicrophoneInstance* loopbackOf(void* movie);
    // Makes the sink that plays a movie's microphone while its loopback is on (none, or a null
    // sink: the sound is not played). The manager keeps one per movie until the loopback goes.
    std::function<std::unique_ptr<MicrophoneLoopbackSink>(void* movie)> makeLoopbackSink;
    const std::vector<MicrophoneInstance*>& instances() const { return m_instances; }
    MicrophoneManager& manager() { return m_manager; }

private:
    MicrophoneManager& m_manager;
    std::vector<MicrophoneInstance*> m_instances;
    int32_t m_deviceCount = -1;
    int32_t m_defaultIndex = -1;
    void forgetLoopbacks(MicrophoneInstance* instance);
    std::vector<float> m_floats;
    struct LoopbackLink {
        void* movie;
        MicrophoneInstance* instance;
        std::unique_ptr<MicrophoneLoopbackSink> sink;
    };
    std::vector<LoopbackLink> m_loopbackLinks;
    PlatformCriticalSection m_lock;
};

} // namespace tapestry
