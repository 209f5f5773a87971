// The microphone devices, their settings and the per-player instances with their consumers.

#include "runtime/media/Microphone.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/Nellymoser.h"
#include "runtime/media/SpeakerManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tapestry {

// Samples in one packet. The 0x6x, 0x52 and 0x42 formats have a fixed size; for 0x72, 0x82 and
// 0xB2 it grows with the frames: 0xB2 at 16 kHz with 2 frames gives 320 * 2 = 640. The rate
// matters for 0xB2 alone.
int32_t MicrophoneFormat::samplesFor(int32_t header, int32_t framesPerPacket, int32_t rateKHz)
{
    switch (header) {
    case 0x52:
    case 0x62:
        return 256;
    case 0x42:
        return 768;
    case 0x66:
        return 512;
    case 0x6A:
        return 1024;
    case 0x6E:
        return 2048;
    case 0x72:
    case 0x82:
        return 80 * framesPerPacket;
    case 0xB2:
        return (rateKHz <= 8 ? 160 : 320) * framesPerPacket;
    default:
        return 256;
    }
}

// The upper four bits of the header are the codec, and some codecs fix the rate by themselves. For
// the others bits 2 and 3 pick it: 0x66 >> 2 is 25, and 25 & 3 is 1, so 11025.
int32_t MicrophoneFormat::clockRate(int32_t header)
{
    int32_t codec = header >> 4;
    if (codec == 4 || codec == 11)
        return 16000;
    if (codec == 5 || codec == 7 || codec == 8)
        return 8000;
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    return kRates[(header >> 2) & 3];
}

// The locks are set up first because setRate takes two of them. setRate is then called twice for
// the header it leaves in m_pendingFormat: the one for 11 kHz is kept as m_lastGoodFormat, the one
// for 8 kHz becomes both the pending and the current format.
CoreMicrophone::CoreMicrophone(MicrophoneManager& manager, int32_t index, double gain, bool echoSuppression)
    : m_manager(manager)
    , m_thread(kThreadRoleMicrophone)
    , m_index(index)
{
    instancesLock.init();
    m_codecLock.init();
    m_settingsLock.init();
    m_sampleDataLock.init();
    setGain(gain);
    m_useEchoSuppression = echoSuppression;
    // Comfort noise: -2..2 from the integer noise of the clock, read anew for each sample.
    for (int16_t& sample : m_comfortNoise)
        sample = int16_t(int16_t(uint16_t(integerNoise(getTimerMs()))) % 3);
    setRate(11);
    m_lastGoodFormat = m_pendingFormat;
    setRate(8);
    m_format.header = m_pendingFormat;
    m_format.samples = MicrophoneFormat::samplesFor(m_format.header, m_framesPerPacket, m_rateKHz);
}

// The capture thread is stopped before the encoders it works with are released, and the locks go
// last.
CoreMicrophone::~CoreMicrophone()
{
    m_thread.stop(kStopTimeoutMs);
    close();
    nellyDestroyEncoder(&m_nelly);
    releaseSpeex();
    m_sampleDataLock.destroyMutex();
    m_settingsLock.destroyMutex();
    m_codecLock.destroyMutex();
    instancesLock.destroyMutex();
}

// Rounds up to the next supported rate, with 44 for anything above 22: 10 becomes 11 and header
// 0x66. Speex and the two PCM codecs then override both, whatever rate was asked for. The running
// format is left alone; only m_pendingFormat changes.
void CoreMicrophone::setRate(int32_t kHz)
{
    int32_t header;
    if (kHz <= 5) {
        m_rateKHz = 5;
        header = 0x62;
    } else if (kHz <= 8) {
        m_rateKHz = 8;
        header = 0x52;
    } else if (kHz <= 11) {
        m_rateKHz = 11;
        header = 0x66;
    } else if (kHz <= 16) {
        m_rateKHz = 16;
        header = 0x42;
    } else if (kHz <= 22) {
        m_rateKHz = 22;
        header = 0x6A;
    } else {
        m_rateKHz = 44;
        header = 0x6E;
    }
    if (m_codec == "speex") {
        m_rateKHz = 16;
        header = 0xB2;
    } else if (m_codec == "pcmu") {
        m_rateKHz = 8;
        header = 0x82;
    } else if (m_codec == "pcma") {
        m_rateKHz = 8;
        header = 0x72;
    }
    {
        // The encoder is dropped under its own lock, which is released before the settings lock is
        // taken, so the two are never nested here.
        CriticalSectionGuard guard(&m_codecLock);
        nellyDestroyEncoder(&m_nelly);
    }
    CriticalSectionGuard guard(&m_settingsLock);
    m_pendingFormat = header;
}

// Returns true when the name is refused and false when it is accepted, whether or not the codec
// changed. Upper and lower case are treated alike.
bool CoreMicrophone::setCodec(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "speex" && lower != "nellymoser" && lower != "pcma" && lower != "pcmu")
        return true;
    if (lower != m_codec) {
        m_codec = lower;
        // The current rate is carried over as the request, so going from speex back to nellymoser
        // asks for 16 kHz and gets header 0x42.
        setRate(m_rateKHz);
    }
    return false;
}

// The 0 to 100 scale is logarithmic: 50 gives a factor of 10^0 = 1, 100 gives 10, and values near
// 0 approach 0.1. Below 0.001 the factor is exactly 0; the negated comparison sends NaN there too.
void CoreMicrophone::setGain(double gain)
{
    if (!(gain >= 0.001)) {
        m_gain = 0;
        m_gainFactor = 0;
        return;
    }
    m_gain = std::min(gain, 100.0);
    m_gainFactor = float(std::pow(10.0, m_gain / 50 - 1));
}

// NaN counts as level 0. A timeout of -1 selects the default of 2000, while other negative values
// become 0.
void CoreMicrophone::setSilenceLevel(double level, int32_t timeout)
{
    m_silenceLevel = std::clamp(std::isnan(level) ? 0.0 : level, 0.0, 100.0);
    m_silenceTimeout = timeout == -1 ? 2000 : std::max(timeout, 0);
}

// The first explicit choice ends the influence of the settings: later calls with explicitly false,
// such as the one getMicrophone makes, change nothing.
void CoreMicrophone::setUseEchoSuppression(bool on, bool explicitly)
{
    if (explicitly) {
        m_useEchoSuppression = on;
        m_echoFromSettings = false;
    } else if (m_echoFromSettings) {
        m_useEchoSuppression = on;
    }
}

// Has an effect for speex and the PCM codecs, whose packet size depends on the frame count; under
// nellymoser the call is ignored. The count is held to 1 to 8 and stored together with the header
// under one lock.
void CoreMicrophone::setFramesPerPacket(int32_t frames)
{
    int32_t header;
    if (m_codec == "speex")
        header = 0xB2;
    else if (m_codec == "pcma")
        header = 0x72;
    else if (m_codec == "pcmu")
        header = 0x82;
    else
        return;
    CriticalSectionGuard guard(&m_settingsLock);
    m_framesPerPacket = std::clamp(frames, 1, 8);
    m_pendingFormat = header;
}

void CoreMicrophone::setEncodeQuality(int32_t quality)
{
    if (m_codec != "speex")
        return;
    CriticalSectionGuard guard(&m_settingsLock);
    m_encodeQuality = std::clamp(quality, 0, 10);
}

// Zero is the upper end, so a positive level becomes 0 and negative ones are taken as they are.
void CoreMicrophone::setNoiseSuppressionLevel(int32_t level)
{
    if (m_codec != "speex")
        return;
    CriticalSectionGuard guard(&m_settingsLock);
    m_noiseSuppressionLevel = std::min(level, 0);
}

void CoreMicrophone::setEnableVAD(int32_t on)
{
    if (m_codec != "speex")
        return;
    CriticalSectionGuard guard(&m_settingsLock);
    m_enableVAD = on;
}

// The level as a percentage of the maximum: 250 of 1000 gives 25, and more than the maximum still
// gives 100. It is -1 while there is no level or no maximum to compare with.
int32_t CoreMicrophone::activityLevel() const
{
    float level = m_level.load();
    int32_t maximum = m_maximumLevel.load();
    if (level < 0 || maximum <= 0)
        return -1;
    return std::min(100, int32_t(level * 100 / float(maximum)));
}

// Differs from clockRate for codec 11, where this follows m_rateKHz instead of answering 16000 in
// each case.
int32_t CoreMicrophone::sampleRateHz() const
{
    int32_t codec = m_format.header >> 4;
    if (codec == 4)
        return 16000;
    if (codec == 5 || codec == 7 || codec == 8)
        return 8000;
    if (codec == 11)
        return m_rateKHz <= 8 ? 8000 : 16000;
    return MicrophoneFormat::clockRate(m_format.header);
}

// Starts or stops the capture thread to match the consumers. It takes instancesLock and then,
// through uses(), each instance's own lock, so the methods of MicrophoneInstance call it after
// letting go of theirs; the other order could deadlock.
void CoreMicrophone::updateCaptureThread(bool consumerLeaving)
{
    int32_t uses = 0;
    bool wanted = false;
    {
        CriticalSectionGuard guard(&instancesLock);
        for (MicrophoneInstance* instance : instances) {
            bool listener = instance->hasSampleDataListener();
            uses += instance->uses();
            wanted = wanted || listener;
        }
    }
    // When listening starts or ends, old samples are dropped and the position returns to 0. The
    // flag changes under m_sampleDataLock, so offerSampleData cannot add a block in the middle of
    // this.
    if (wanted != m_sampleDataWanted.load()) {
        CriticalSectionGuard guard(&m_sampleDataLock);
        m_sampleDataWanted.store(wanted);
        m_sampleData.clear();
        m_samplePosition = 0;
    }
    // A leaving consumer is still counted in uses, so with consumerLeaving one use means none will
    // be left: 1 stops the thread, 2 keeps it.
    bool needed = consumerLeaving ? uses > 1 : uses > 0;
    bool running = m_thread.isRunning();
    if (needed && !running)
        m_thread.start(&CoreMicrophone::captureThreadMain, this, 2, "microphoneCaptureThread", nullptr);
    else if (!needed && running)
        m_thread.stop(kStopTimeoutMs);
}

// Hands the whole buffer over by swapping, without copying samples; whatever the caller's vector
// held is discarded. position is the count at the end of the block, not at its start.
bool CoreMicrophone::takeSampleData(std::vector<int16_t>& samples, int32_t& position)
{
    CriticalSectionGuard guard(&m_sampleDataLock);
    if (m_sampleData.empty())
        return false;
    samples.swap(m_sampleData);
    m_sampleData.clear();
    position = m_samplePosition;
    return true;
}

// The first test avoids the lock when nobody listens; the second is needed because the listener
// may have gone before the lock was obtained.
void CoreMicrophone::offerSampleData(const int16_t* samples, int32_t count, bool silent)
{
    if (!m_sampleDataWanted.load())
        return;
    CriticalSectionGuard guard(&m_sampleDataLock);
    if (!m_sampleDataWanted.load())
        return;
    // Counted before the early returns below, so silent and dropped blocks still move the position
    // on and a listener sees the gap.
    m_samplePosition += count;
    if (silent)
        return;
    // Sizes here are in bytes, two per sample. Blocks of 256 samples start with room for four,
    // 2048 bytes; the fifth needs 2560 and doubles it to 4096. Once the capacity exceeds
    // kSampleDataLimit it grows no more, and a block that does not fit is dropped.
    size_t needed = (m_sampleData.size() + size_t(count)) * 2;
    if (m_sampleDataCapacity == 0)
        m_sampleDataCapacity = size_t(count) * 2 * 4;
    while (needed > m_sampleDataCapacity) {
        if (m_sampleDataCapacity > size_t(kSampleDataLimit))
            return;
        m_sampleDataCapacity *= 2;
    }
    m_sampleData.reserve(m_sampleDataCapacity / 2);
    m_sampleData.insert(m_sampleData.end(), samples, samples + count);
}

// Works on a copy because revoke() leads to updateCaptureThread, which takes instancesLock itself.
void CoreMicrophone::revokeInstances()
{
    std::vector<MicrophoneInstance*> bound;
    {
        CriticalSectionGuard guard(&instancesLock);
        bound = instances;
    }
    for (MicrophoneInstance* instance : bound)
        instance->revoke();
}

// --- MicrophoneManager ---

MicrophoneManager::MicrophoneManager() = default;

MicrophoneManager::~MicrophoneManager() = default;

// One object per device index, shared by all players that ask for it. gain and echo are used when
// the object is created; for a device already in the list they are ignored.
CoreMicrophone* MicrophoneManager::getDevice(int32_t index, double gain, bool echo)
{
    CriticalSectionGuard guard(&list.lock);
    for (MicrophoneDevice* d = list.firstDevice; d; d = d->next) {
        auto* device = static_cast<CoreMicrophone*>(d);
        if (device->index() == index)
            return device;
    }
    auto* device = new CoreMicrophone(*this, index, gain, echo);
    device->setName(deviceName(index));
    device->next = list.firstDevice;
    list.firstDevice = device;
    return device;
}

// Rebuilds the list from the present devices, matching old objects by name so that their settings
// and instances survive a changed index. If A and B were 0 and 1 and A is unplugged, B's object
// gets index 0 and A's is returned. The returned objects are out of the list and belong to the
// caller, which has to append or delete them.
std::vector<CoreMicrophone*> MicrophoneManager::refreshDevices()
{
    CriticalSectionGuard guard(&list.lock);
    std::vector<CoreMicrophone*> old;
    for (MicrophoneDevice* d = list.firstDevice; d; d = d->next)
        old.push_back(static_cast<CoreMicrophone*>(d));
    list.firstDevice = nullptr;
    int32_t count = deviceCount();
    std::vector<CoreMicrophone*> fresh;
    for (int32_t i = 0; i < count; ++i) {
        std::string name = deviceName(i);
        CoreMicrophone* kept = nullptr;
        for (CoreMicrophone*& o : old) {
            // Objects with index -1 are earlier orphans and are not matched again. A matched entry
            // is nulled, so two devices of the same name get two different objects.
            if (o && o->index() >= 0 && o->name() == name) {
                kept = o;
                o = nullptr;
                break;
            }
        }
        if (kept) {
            kept->setIndex(i);
        } else {
            kept = new CoreMicrophone(*this, i, 50, false);
            kept->setName(name);
        }
        fresh.push_back(kept);
    }
    // Inserting at the front from last to first leaves the list in index order.
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
        (*it)->next = list.firstDevice;
        list.firstDevice = *it;
    }
    list.enumerated = true;
    std::vector<CoreMicrophone*> orphans;
    for (CoreMicrophone* o : old) {
        if (o) {
            o->next = nullptr;
            orphans.push_back(o);
        }
    }
    return orphans;
}

// Keeps a device that is gone but still has instances. Index -1 stops refreshDevices from matching
// it to a device by name.
void MicrophoneManager::appendOrphan(CoreMicrophone* device)
{
    CriticalSectionGuard guard(&list.lock);
    device->setIndex(-1);
    device->next = nullptr;
    MicrophoneDevice** slot = &list.firstDevice;
    while (*slot)
        slot = &(*slot)->next;
    *slot = device;
}

std::vector<CoreMicrophone*> MicrophoneManager::devices()
{
    CriticalSectionGuard guard(&list.lock);
    std::vector<CoreMicrophone*> all;
    for (MicrophoneDevice* d = list.firstDevice; d; d = d->next)
        all.push_back(static_cast<CoreMicrophone*>(d));
    return all;
}

// Setting the mode it already has does nothing. Otherwise the instances of the given players
// become unavailable, so a script has to get its microphone anew, and the sound outputs are
// restarted if there are any.
void MicrophoneManager::setEnhanced(
    bool on, const std::vector<MicrophoneInstanceManager*>& players, SpeakerManager* speakers)
{
    if (enhanced.enhanced == on)
        return;
    enhanced.enhanced = on;
    for (MicrophoneInstanceManager* player : players)
        player->revokeAll();
    if (speakers) {
        speakers->stopOutputs();
        speakers->restartOutputs();
    }
}

// --- MicrophoneInstance ---

namespace {

// Ids count up and are not handed out again, so findById with the id of a deleted instance finds
// nothing, even if a new instance lies at the same address.
std::atomic<uint64_t> s_nextInstanceId { 1 };

// Where a movie's loopback goes when the player gives no sink: the sound is not played.
class SilentLoopback final : public MicrophoneLoopbackSink {
public:
    void playMicrophoneMessage(MicrophoneMessage&&) override { }
};

} // namespace

// The lock must be ready before the instance enters the device's list, since updateCaptureThread
// locks each instance it finds there.
MicrophoneInstance::MicrophoneInstance(CoreMicrophone& device, bool forDefault, bool platformApi)
    : m_id(s_nextInstanceId++)
    , m_device(&device)
    , m_forDefault(forDefault)
    , m_platformApi(platformApi)
{
    lock.init();
    CriticalSectionGuard guard(&device.instancesLock);
    device.instances.push_back(this);
}

// Leaves the device's list first, so the thread update below no longer counts it. The streams are
// told after the lock is released, from a local copy, which lets them call back into the
// microphone; loopback sinks are dropped without being told.
MicrophoneInstance::~MicrophoneInstance()
{
    {
        CriticalSectionGuard guard(&m_device->instancesLock);
        auto& list = m_device->instances;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    std::vector<MicrophoneStreamSink*> streams;
    {
        CriticalSectionGuard guard(&lock);
        streams.swap(m_streams);
        m_loopbacks.clear();
    }
    m_device->updateCaptureThread();
    for (MicrophoneStreamSink* stream : streams)
        stream->detachedFromMicrophone();
    lock.destroyMutex();
}

// Attaching a stream twice has no further effect. The inner block ends before the thread update,
// which locks this instance again to count its outputs.
void MicrophoneInstance::attachStream(MicrophoneStreamSink* stream)
{
    {
        CriticalSectionGuard guard(&lock);
        if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end())
            m_streams.push_back(stream);
    }
    m_device->updateCaptureThread();
}

void MicrophoneInstance::detachStream(MicrophoneStreamSink* stream)
{
    {
        CriticalSectionGuard guard(&lock);
        m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    }
    m_device->updateCaptureThread();
}

void MicrophoneInstance::attachLoopback(MicrophoneLoopbackSink* movie)
{
    {
        CriticalSectionGuard guard(&lock);
        if (std::find(m_loopbacks.begin(), m_loopbacks.end(), movie) == m_loopbacks.end())
            m_loopbacks.push_back(movie);
    }
    // Set before the thread update, so that a capture thread started by it finds the choice
    // already made. It applies to the default microphone in enhanced mode while the settings panel
    // shows.
    MicrophoneManager& manager = m_device->manager();
    if (m_forDefault && manager.enhanced.enhanced && manager.settingsPanelShown && manager.settingsPanelShown())
        manager.enhanced.forcePlainRecorder = true;
    m_device->updateCaptureThread();
}

void MicrophoneInstance::detachLoopback(MicrophoneLoopbackSink* movie)
{
    {
        CriticalSectionGuard guard(&lock);
        m_loopbacks.erase(std::remove(m_loopbacks.begin(), m_loopbacks.end(), movie), m_loopbacks.end());
    }
    // The plain recorder stays forced when the loopback ends while the panel is still showing.
    MicrophoneManager& manager = m_device->manager();
    if (m_forDefault && manager.enhanced.enhanced && !(manager.settingsPanelShown && manager.settingsPanelShown()))
        manager.enhanced.forcePlainRecorder = false;
    m_device->updateCaptureThread();
}

bool MicrophoneInstance::hasLoopback(MicrophoneLoopbackSink* movie)
{
    CriticalSectionGuard guard(&lock);
    return std::find(m_loopbacks.begin(), m_loopbacks.end(), movie) != m_loopbacks.end();
}

// Streams and loopbacks count for at most 2 each, so 3 streams and 1 loopback give 3. That is
// enough for updateCaptureThread, which asks no more than whether there is more than 0 or 1. A
// privacy refusal gives 0, which lets the capture thread stop although consumers are attached.
int32_t MicrophoneInstance::outputs()
{
    CriticalSectionGuard guard(&lock);
    if (m_privacyRefused)
        return 0;
    return std::min<int32_t>(int32_t(m_streams.size()), 2) + std::min<int32_t>(int32_t(m_loopbacks.size()), 2);
}

int32_t MicrophoneInstance::uses() { return outputs() + (hasSampleDataListener() ? 1 : 0); }

// The target is asked while the link's lock is held, so that it cannot be replaced during the
// call. Its answer must not call setTarget, as the mutex is not recursive.
bool MicrophoneInstance::hasSampleDataListener()
{
    if (m_privacyRefused)
        return false;
    std::lock_guard<std::mutex> guard(m_link->lock);
    return m_link->target && m_link->target->hasSampleDataListener();
}

void MicrophoneInstance::setTarget(MicrophoneEventTarget* eventTarget)
{
    std::lock_guard<std::mutex> guard(m_link->lock);
    m_link->target = eventTarget;
}

// Ends the instance for good but does not delete it: the owning manager's onTick reports the loss
// and removes it. Loopbacks stay attached until then, though deliver() already ignores them.
void MicrophoneInstance::revoke()
{
    std::vector<MicrophoneStreamSink*> streams;
    {
        CriticalSectionGuard guard(&lock);
        for (MicrophoneStreamSink* stream : m_streams) {
            if (!stream->isPublishing())
                continue;
            // An empty message with clock -1 marks the end of the sound for a publishing stream,
            // as deliver() does for a message without data.
            MicrophoneMessage empty;
            empty.streamId = stream->streamId();
            stream->sendAudio(std::move(empty), -1);
        }
        streams.swap(m_streams);
    }
    m_unavailable = true;
    m_device->updateCaptureThread();
    for (MicrophoneStreamSink* stream : streams)
        stream->detachedFromMicrophone();
}

// Hands one message to each publishing stream and each loopback, all under the instance's lock, so
// a sink is not detached halfway. Without consumers the message is simply dropped.
void MicrophoneInstance::deliver(MicrophoneMessage&& message)
{
    CriticalSectionGuard guard(&lock);
    if (m_unavailable)
        return;
    message.tagType = 8;
    if (m_platformApi) {
        message.streamId = MicrophoneMessage::kLoopbackStreamId;
        // Appends the five sound transform values as little-endian 32-bit numbers at the next
        // multiple of 4 that lies beyond the data: 10 bytes put them at 12, and 12 bytes put them
        // at 16. dataSize is left as it was.
        size_t at = (message.data.size() / 4 + 1) * 4;
        message.data.resize(at + 20);
        const int32_t values[5] = { soundXform.volume, soundXform.leftToLeft, soundXform.rightToLeft,
            soundXform.leftToRight, soundXform.rightToRight };
        for (int i = 0; i < 5; ++i)
            for (int b = 0; b < 4; ++b)
                message.data[at + size_t(i) * 4 + size_t(b)] = uint8_t(uint32_t(values[i]) >> (8 * b));
    }
    std::vector<MicrophoneStreamSink*> publishing;
    for (MicrophoneStreamSink* stream : m_streams)
        if (stream->isPublishing())
            publishing.push_back(stream);
    // n counts the deliveries so that the last consumer gets the message itself and the ones
    // before it get copies: with 1 stream and 2 loopbacks, two copies and one move.
    size_t consumers = publishing.size() + m_loopbacks.size();
    size_t n = 0;
    int32_t clock = message.dataSize == 0 ? -1 : int32_t(message.timestamp);
    for (MicrophoneStreamSink* stream : publishing) {
        MicrophoneMessage copy = ++n < consumers ? message : std::move(message);
        copy.streamId = stream->streamId();
        stream->sendAudio(std::move(copy), clock);
    }
    for (MicrophoneLoopbackSink* movie : m_loopbacks) {
        MicrophoneMessage copy = ++n < consumers ? message : std::move(message);
        movie->playMicrophoneMessage(std::move(copy));
    }
}

// --- MicrophoneInstanceManager ---

MicrophoneInstanceManager::MicrophoneInstanceManager(MicrophoneManager& manager)
    : m_manager(manager)
{
    m_lock.init();
}

// clear() still takes m_lock, so the lock is destroyed after it.
MicrophoneInstanceManager::~MicrophoneInstanceManager()
{
    clear();
    m_lock.destroyMutex();
}

// Asked once and kept; a negative value means not known, which clear() restores. refreshDevices
// replaces it.
int32_t MicrophoneInstanceManager::deviceCount()
{
    if (m_deviceCount < 0)
        m_deviceCount = m_manager.deviceCount();
    return m_deviceCount;
}

// The device named in the settings wins while it is present; otherwise the platform's default is
// used, and asked for again as long as it is negative.
int32_t MicrophoneInstanceManager::defaultIndex(const MicrophoneSettings& settings)
{
    if (!settings.defaultMicrophone.empty()) {
        int32_t count = deviceCount();
        for (int32_t i = 0; i < count; ++i)
            if (m_manager.deviceName(i) == settings.defaultMicrophone)
                return i;
    }
    if (m_defaultIndex < 0)
        m_defaultIndex = m_manager.defaultIndex();
    return m_defaultIndex;
}

std::string MicrophoneInstanceManager::deviceName(int32_t index, const MicrophoneSettings& settings)
{
    return m_manager.deviceName(index == -1 ? defaultIndex(settings) : index);
}

// Returns an existing instance where one fits, else makes one that this manager owns. The default
// microphone and the same device asked for by index are different instances, because forDefault
// has to match. An unavailable instance is passed over, so a revoked microphone is replaced.
// mayAccess runs with m_lock held.
MicrophoneInstance* MicrophoneInstanceManager::getMicrophone(int32_t index, const MicrophoneSettings& settings,
    bool platformApi, const std::function<bool(MicrophoneInstance&)>& mayAccess)
{
    bool forDefault = index == -1;
    int32_t deviceIndex = forDefault ? defaultIndex(settings) : index;
    CriticalSectionGuard guard(&m_lock);
    for (MicrophoneInstance* instance : m_instances) {
        if (instance->device().index() == deviceIndex && instance->forDefault() == forDefault
            && instance->platformApi() == platformApi && !instance->unavailable()
            && (!mayAccess || mayAccess(*instance)))
            return instance;
    }
    // Null when there is no such device, or no default one.
    if (deviceIndex < 0 || deviceIndex >= deviceCount())
        return nullptr;
    CoreMicrophone* device = m_manager.getDevice(deviceIndex, settings.gain, settings.echoSuppression);
    // The device may be one that another player already uses; the settings then still apply to its
    // echo suppression unless that was set explicitly, but not to its gain.
    device->setUseEchoSuppression(settings.echoSuppression, false);
    auto* instance = new MicrophoneInstance(*device, forDefault, platformApi);
    m_instances.insert(m_instances.begin(), instance);
    return instance;
}

// Refreshes first, so a position in the returned list is the index getMicrophone takes.
std::vector<std::string> MicrophoneInstanceManager::names()
{
    refreshDevices();
    std::vector<std::string> all;
    for (int32_t i = 0; i < m_deviceCount; ++i)
        all.push_back(m_manager.deviceName(i));
    return all;
}

void MicrophoneInstanceManager::refreshDevices()
{
    std::vector<CoreMicrophone*> orphans = m_manager.refreshDevices();
    // Takes over what the manager no longer lists: a device with instances must stay, since they
    // point at it, and goes back to the end of the list; an unused one is deleted.
    for (CoreMicrophone* orphan : orphans) {
        bool used;
        {
            CriticalSectionGuard guard(&orphan->instancesLock);
            used = !orphan->instances.empty();
        }
        if (used)
            m_manager.appendOrphan(orphan);
        else
            delete orphan;
    }
    m_deviceCount = m_manager.deviceCount();
}

// Turns what the capture side left in flags and buffers into events on the targets, then deletes
// the revoked instances. It walks a copy of the list, so the lock is not held while a target runs.
// Muted or refused instances get no events but are still removed.
void MicrophoneInstanceManager::onTick()
{
    std::vector<MicrophoneInstance*> list;
    {
        CriticalSectionGuard guard(&m_lock);
        list = m_instances;
    }
    std::vector<CoreMicrophone*> drained;
    std::vector<int16_t> samples;
    for (MicrophoneInstance* instance : list) {
        CoreMicrophone& device = instance->device();
        if (device.muted() || instance->privacyRefused())
            continue;
        // A script object that went while it listened was a consumer.
        if (instance->targetLink()->lost.exchange(false))
            device.updateCaptureThread();
        MicrophoneEventTarget* target = instance->target();
        // The exchange reads and clears the flag in one step, so a change that comes in during the
        // dispatch is kept for the next tick.
        if (instance->activityChanged.exchange(false) && target)
            target->dispatchActivity(!device.silent());
        // The target is fetched again for each event, as the handler before may have replaced or
        // removed it.
        if (instance->unavailable() && instance->target())
            instance->target()->dispatchUnavailable();
        int32_t position = 0;
        // The samples of a device are taken once a tick, for the first listening instance in the
        // list; drained keeps further instances of that device from taking what has arrived in the
        // meantime.
        if (instance->target() && instance->target()->hasSampleDataListener()
            && std::find(drained.begin(), drained.end(), &device) == drained.end()
            && device.takeSampleData(samples, position)) {
            drained.push_back(&device);
            m_floats.resize(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                m_floats[i] = float(samples[i]) / 32768.0f;
            int32_t n = int32_t(samples.size());
            // takeSampleData gives the end position, and the event wants the start: 2048 samples
            // ending at 5120 begin at 3072.
            instance->target()->dispatchSampleData(position - n, m_floats.data(), n);
        }
    }
    std::vector<MicrophoneInstance*> gone;
    {
        CriticalSectionGuard guard(&m_lock);
        for (auto it = m_instances.begin(); it != m_instances.end();) {
            if ((*it)->unavailable()) {
                gone.push_back(*it);
                it = m_instances.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock, because the instance's destructor updates the capture thread and calls its
    // streams. The loopback sinks are detached while the instance still exists.
    for (MicrophoneInstance* instance : gone) {
        forgetLoopbacks(instance);
        delete instance;
    }
}

void MicrophoneInstanceManager::clear()
{
    std::vector<MicrophoneInstance*> all;
    {
        CriticalSectionGuard guard(&m_lock);
        all.swap(m_instances);
        m_deviceCount = -1;
    }
    // The instances stop delivering before their loopback sinks go.
    for (MicrophoneInstance* instance : all)
        delete instance;
    // The sinks move to a local list and are destroyed when it goes out of scope, after the lock
    // is released.
    std::vector<LoopbackLink> links;
    {
        CriticalSectionGuard guard(&m_lock);
        links.swap(m_loopbackLinks);
    }
}

// The instances stay in the list as unavailable ones until the next onTick deletes them.
void MicrophoneInstanceManager::revokeAll()
{
    std::vector<MicrophoneInstance*> all;
    {
        CriticalSectionGuard guard(&m_lock);
        all = m_instances;
    }
    for (MicrophoneInstance* instance : all)
        instance->revoke();
}

MicrophoneInstance* MicrophoneInstanceManager::findById(uint64_t id)
{
    CriticalSectionGuard guard(&m_lock);
    for (MicrophoneInstance* instance : m_instances)
        if (instance->id() == id)
            return instance;
    return nullptr;
}

MicrophoneInstance* MicrophoneInstanceManager::loopbackOf(void* movie)
{
    CriticalSectionGuard guard(&m_lock);
    for (auto& link : m_loopbackLinks)
        if (link.movie == movie)
            return link.instance;
    return nullptr;
}

// A movie has at most one loopback, so a new instance replaces the old one, and a null instance
// just ends it. The link owns the sink, while the instance holds a plain pointer to it; that is
// why detaching precedes the reset.
void MicrophoneInstanceManager::setLoopback(void* movie, MicrophoneInstance* instance)
{
    if (loopbackOf(movie) == instance)
        return;
    // The movie's previous loopback: its instance lets go of the sink before the sink goes.
    std::unique_ptr<MicrophoneLoopbackSink> gone;
    MicrophoneInstance* previous = nullptr;
    {
        CriticalSectionGuard guard(&m_lock);
        for (auto it = m_loopbackLinks.begin(); it != m_loopbackLinks.end(); ++it) {
            if (it->movie == movie) {
                previous = it->instance;
                gone = std::move(it->sink);
                m_loopbackLinks.erase(it);
                break;
            }
        }
    }
    if (previous)
        previous->detachLoopback(gone.get());
    gone.reset();
    if (!instance)
        return;
    // Without a sink from the player a silent one is attached: it still counts as an output, so
    // the device goes on capturing.
    std::unique_ptr<MicrophoneLoopbackSink> sink = makeLoopbackSink ? makeLoopbackSink(movie) : nullptr;
    if (!sink)
        sink = std::make_unique<SilentLoopback>();
    MicrophoneLoopbackSink* playing = sink.get();
    {
        CriticalSectionGuard guard(&m_lock);
        m_loopbackLinks.push_back({ movie, instance, std::move(sink) });
    }
    instance->attachLoopback(playing);
}

// The removed links stay in a local list until the instance has let go of each sink; the sinks are
// destroyed on return.
void MicrophoneInstanceManager::forgetLoopbacks(MicrophoneInstance* instance)
{
    std::vector<LoopbackLink> links;
    {
        CriticalSectionGuard guard(&m_lock);
        for (auto it = m_loopbackLinks.begin(); it != m_loopbackLinks.end();) {
            if (it->instance == instance) {
                links.push_back(std::move(*it));
                it = m_loopbackLinks.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (LoopbackLink& link : links)
        instance->detachLoopback(link.sink.get());
}

// An instance that is not in the list, perhaps already deleted by onTick, is left alone: its
// pointer is compared but not followed.
void MicrophoneInstanceManager::destroy(MicrophoneInstance* instance)
{
    {
        CriticalSectionGuard guard(&m_lock);
        auto it = std::find(m_instances.begin(), m_instances.end(), instance);
        if (it == m_instances.end())
            return;
        m_instances.erase(it);
    }
    forgetLoopbacks(instance);
    delete instance;
}

} // namespace tapestry
