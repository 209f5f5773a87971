#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/URLStreamClientBase.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/player/SoundTransformRecord.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class ScriptPlayer;
class SecurityContext;
class SoundChannel;
class SoundChannelObject;
class SoundDecoder;
class SoundMix;
class SoundStreamClient;
class SoundTransformObject;
class URLRequestObject;

// The error ids of the sound natives that the player's message table has no text for: an empty sound
// played without a "sampleData" listener, sound data or parameters that are not valid, and PCM
// whose output would be too large.
inline constexpr int32_t kErrorInvalidSound = 2068;
inline constexpr int32_t kErrorSoundDataInvalid = 2084;
inline constexpr int32_t kErrorSoundDataTooLarge = 3767;

// The class objects of lumen.media::Sound, SoundChannel and SoundMixer: plain class objects, and
// SoundMixer's instances, which hold nothing.
class SoundClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class SoundChannelClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class SoundMixerClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class SoundMixerObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
};

// The bytes and the record of a script's sound, shared with the mixer channels that play it (a
// channel keeps it alive while it plays). The buffer grows by doubling; the record's sample data
// lies `audioOffset` bytes into it and is found through the buffer at each read, so growth may
// move it. Growth and every change the mixer reads happen under the mixer's lock.
struct SoundData {
    std::vector<uint8_t> buffer;
    int32_t length = 0;
    SoundFormat record;

    static const uint8_t* resolve(const void* owner);
};

// The native object of lumen.media::Sound: one sound from an embedded definition, an MP3 file
// streamed from a URL, MP3 bytes from a ByteArray, PCM converted from a ByteArray, or a dynamic
// sound whose samples "sampleData" listeners write. Its events: "open", "progress", "id3",
// "complete", "ioError", "securityError" and "sampleData".
class SoundObject final : public EventDispatcherObject {
public:
    // The largest signed 32-bit value: the sample count of a sound whose length is not known yet.
    static constexpr uint32_t kUnknownCount = 0x7FFFFFFF;
    // Received bytes between two buffering tests.
    static constexpr int32_t kCheckWindow = 2304;

    SoundObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SoundObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    uint64_t bytesUsed() const override;

    static SoundObject* fromAtom(mvmplus::Atom atom);

    // ---- the natives ----
    void load(URLRequestObject* request, bool checkPolicyFile, double bufferTime);
    void loadCompressedData(mvmplus::ByteArrayObject* bytes, uint32_t count);
    void loadPCM(mvmplus::ByteArrayObject* bytes, uint32_t samples, mvmplus::String* format, bool stereo, double rate);
    SoundChannelObject* play(double startTime, int32_t loops, SoundTransformObject* transform);
    double length();
    mvmplus::BaseObject* id3();
    double extract(mvmplus::ByteArrayObject* target, double frames, double start);
    void close();
    bool isURLInaccessible();
    mvmplus::String* url();

    // ---- the load ----
    // Appends received bytes under the mixer's lock: growth, the buffering window and the format
    // detection (an ID3v2 tag first, then the first MP3 frame); "id3" when a v2.3 or v2.4 tag just
    // became complete and events are wanted.
    void appendData(const uint8_t* bytes, int32_t count, bool events);
    // Counts MP3 frames from the scan position to the end; the count at 44.1 kHz.
    uint32_t countMp3Samples();
    // All the data is there: the count is stored, "id3" for an ID3v1 tag at the end.
    void finishData();
    // The stream client lets go (cancelled or refused).
    void detachClient();
    SoundStreamClient* client() const { return m_client; }

    SoundData& data() { return *m_data; }
    const std::shared_ptr<SoundData>& sharedData() const { return m_data; }
    bool isDynamic() const { return (m_data->record.format & 0xFFF0) == 0x100; }
    mvmplus::ByteArrayObject* sampleDataBytes() const { return m_sampleData.get(); }
    SecurityContext* loaderContext() const { return m_loaderContext; }
    SecurityContext* contentContext() const { return m_contentContext; }
    ScriptPlayer* ownerMovie() const { return m_ownerMovie; }
    // The mixer of the player's sound output, or null.
    SoundMix* mixer() const;

    uint32_t bytesLoaded = 0;
    uint32_t bytesTotal = 0;
    bool streaming = false;
    bool checkPolicyFile = false;
    bool urlResolved = false;
    bool urlInaccessible = false;
    double bufferTime = 1000;
    double bufferUntil = 1000;
    int32_t bytesToNextCheck = kCheckWindow;
    int32_t scanPosition = 0;
    uint32_t countedSamples = 0;
    int32_t mp3SampleRate = 0;
    int32_t audioOffset = 0;
    std::string urlText;

private:
    friend class SoundStreamClient;
    // The access check of id3 and extract (SecurityError labelled with the operation).
    void checkContentAccess(const char* operation);
    // The length in milliseconds of the data so far, at 44.1 kHz.
    double currentLengthMs();
    void dispatchId3();
    void setContentContextFor(const std::string& url);

    std::shared_ptr<SoundData> m_data;
    SoundStreamClient* m_client = nullptr;
    tbgc::GCMember<mvmplus::ByteArrayObject> m_sampleData;
    SecurityContext* m_loaderContext = nullptr;
    SecurityContext* m_contentContext = nullptr;
    std::unique_ptr<SecurityContext> m_ownedContentContext;
    ScriptPlayer* m_ownerMovie = nullptr;
    uint64_t m_extractPosition = 0;
    std::unique_ptr<SoundDecoder> m_extractDecoder;
    std::unique_ptr<SoundFormat> m_extractRecord;
    int16_t m_extractBuffer[4096] = {};
};

// The URL stream of a sound's load: keeps the sound alive while the load runs (a collector root)
// and turns the transfer's reports into its data and events. Nothing is reported once cancelled.
class SoundStreamClient final : public URLStreamClientBase {
public:
    explicit SoundStreamClient(SoundObject* sound);
    ~SoundStreamClient() override;
    bool gcTrace(tbgc::GC* gc) override;

    // What the load must be let do before its request goes out, asked in this order when its turn
    // comes: send a body the player's upload rules flag (refused: securityError 2049), send its custom
    // headers (refused: 2170), and, when the loader asked for it, the policy file of the sound's site
    // (the request goes out once it is answered, either way).
    void setPermissionChain(SecurityContext* caller, bool uploadCheck, bool policyFileCheck);
    bool start(const URLStreamRequest& request);
    bool isOpened() const { return m_opened; }

    bool opened() override;
    void responseHeaders(const HttpHeaders&, int32_t status) override { m_status = status; }
    void expectedLength(int32_t length) override;
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;
    bool startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request) override;
    // A redirect to another host carrying custom headers asks whether they may go there; refused,
    // securityError 2170 names the URL redirected from and the one redirected to.
    bool redirectNeedsPermission(const std::string& url, const std::vector<std::string>& headerNames) override;

    ScriptPlayer* movie() override { return nullptr; }
    bool isComplete() override { return !m_transfer; }
    void cancel() override;

    // The URL a redirect leads to: the first URL's query replaces the reported one's; an "mhtml:"
    // URL is cut to the text between "mhtml:" and the first "!".
    static std::string finalUrl(const std::string& requested, const char* reported);

private:
    enum class Step { kUpload, kHeaders, kPolicyFile, kOpen, kRedirect };
    void releaseSound();
    // The URL the data comes from: the sound's url, content context and whether its loader may read it.
    void recordFinalUrl(const std::string& url);
    // Asks the first permission from `step` on that the load needs, or opens the request.
    void runChain(Step step);
    void ask(Step step, const std::string& url);
    void stepAnswered(Step step, bool allowed);
    void openPending();
    // Closes and detaches the load and dispatches securityError `error` with the two URLs.
    void refuse(int32_t error, const std::string& first, const std::string& second);
    // "ioError" 2032 naming the URL, unless the player closes.
    void reportFailure();

    SoundObject* m_sound;
    SecurityContext* m_caller = nullptr;
    bool m_uploadCheck = false;
    bool m_policyFileCheck = false;
    std::vector<std::string> m_customHeaders;
    URLStreamRequest m_pendingRequest;
    std::string m_redirectUrl;
    bool m_askingNow = false;
    bool m_openFailed = false;
    bool m_opened = false;
    bool m_finished = false;
    // Expires with the client: a late permission answer finds it gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The native object of lumen.media::SoundChannel: one playing instance of a sound, owning its mixer
// channel while it plays. The cached transform starts as the identity.
class SoundChannelObject final : public EventDispatcherObject {
public:
    SoundChannelObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SoundChannelObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Makes and registers the mixer channel; false (nothing kept) when the mixer refuses it.
    bool start(SoundObject* sound, bool streamingSound, int32_t loops, double startMs, SecurityContext* context);
    // Stops and lets go of the mixer channel and the sound.
    void stop();

    double position();
    SoundTransformObject* soundTransform();
    void setSoundTransform(SoundTransformObject* transform);
    double peak(bool left);

    SoundChannel* channel() const { return m_channel; }
    SoundObject* sound() const { return m_sound.get(); }
    // Volume, leftToLeft, rightToLeft, leftToRight, rightToRight in percent.
    int32_t transform[5] = { 100, 100, 0, 0, 100 };
    double cachedPosition = 0;

private:
    tbgc::GCMember<SoundObject> m_sound;
    SoundChannel* m_channel = nullptr;
    // The process's mixer the channel was added to (it outlives the players).
    SoundMix* m_mix = nullptr;
};

// The script sounds of one VM core: the channels that play (kept alive while they do), the pump of
// dynamic sounds and the "soundComplete" of channels the mixer finished, run by the frame tick.
class ScriptSoundChannels final : public tbgc::GCRoot {
public:
    explicit ScriptSoundChannels(tbgc::GC* gc);
    ~ScriptSoundChannels() override;
    bool gcTrace(tbgc::GC* gc) override;

    static ScriptSoundChannels* of(mvmplus::MvmCore* core);

    void add(SoundChannelObject* channel);
    void remove(SoundChannelObject* channel);
    bool contains(SoundChannelObject* channel) const;
    // Asks the dynamic sounds for samples, and lets go of the channels the mixer stopped without
    // their completion (SoundMixer.stopAll, a movie's unloading).
    void service();
    // The mixer's channel played to its end: its object, when it still plays it, hears
    // "soundComplete" and need no longer be kept alive.
    void complete(SoundChannel* mixed);
    // Asks one dynamic channel's listeners for samples while its ring has room.
    static void pump(SoundChannelObject* channel);

private:
    std::vector<SoundChannelObject*> m_channels;
};

} // namespace tapestry
