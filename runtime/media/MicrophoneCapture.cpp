// The capture thread of a microphone device: opens the recorder for the current format, reads
// blocks, applies gain and echo attenuation, measures the level, stamps and encodes each packet
// (Nellymoser, G.711 or Speex) and delivers it to the device's instances.

#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/G711.h"
#include "runtime/media/Microphone.h"
#include "runtime/media/Nellymoser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <speex/speex.h>
#include <speex/speex_preprocess.h>

namespace tapestry {

namespace {

// The guard word sits 8 bytes after the packet data (4 int16 slots), then 4 spare bytes.
constexpr size_t kGuardOffsetSamples = 4;
constexpr size_t kSpareSamples = 6;

} // namespace

int CoreMicrophone::captureThreadMain(void* self)
{
    try {
        return static_cast<CoreMicrophone*>(self)->captureLoop();
    } catch (...) {
        static_cast<CoreMicrophone*>(self)->close();
        static_cast<CoreMicrophone*>(self)->m_level = -1;
        return 0;
    }
}

int32_t CoreMicrophone::open()
{
    EnhancedMicrophoneManager& enhanced = m_manager.enhanced;
    if (!m_recorder) {
        bool useShared = m_manager.wantsSharedRecorder();
        if (useShared) {
            CoreMicrophone* other = nullptr;
            {
                CriticalSectionGuard guard(&enhanced.lock);
                if (enhanced.sharedRecorder && enhanced.sharedRecorder->microphone() != this)
                    other = enhanced.sharedRecorder->microphone();
            }
            if (other) {
                other->revokeInstances();
                other->thread().stop(kStopTimeoutMs);
            }
        }
        CriticalSectionGuard guard(&enhanced.lock);
        if (useShared) {
            if (!enhanced.sharedRecorder)
                enhanced.sharedRecorder = m_manager.makeSharedRecorder(*this);
            if (enhanced.sharedRecorder)
                enhanced.sharedRecorder->setMicrophone(this);
            m_recorder = enhanced.sharedRecorder;
        } else if (m_manager.makePlainRecorder) {
            m_recorder = m_manager.makePlainRecorder(*this);
        }
    }
    if (!m_recorder)
        return 0;
    m_captureBuffer.assign(size_t(m_format.samples) + kSpareSamples, 0);
    uint32_t guardWord = kGuardWord;
    std::memcpy(&m_captureBuffer[size_t(m_format.samples) + kGuardOffsetSamples], &guardWord, 4);
    int32_t started = m_recorder->start(m_format.bytes());
    if (started != 1) {
        close();
        return started;
    }
    m_maximumLevel = m_recorder->maximumLevel();
    int32_t codec = m_format.codec();
    if (codec == 4)
        m_rateKHz = 16;
    else if (codec == 5 || codec == 7 || codec == 8)
        m_rateKHz = 8;
    else if (codec == 11)
        m_rateKHz = m_rateKHz > 8 ? 16 : 8;
    else
        m_rateKHz = MicrophoneFormat::clockRate(m_format.header) / 1000;
    return 1;
}

int32_t CoreMicrophone::openWithPendingFormat()
{
    CriticalSectionGuard guard(&m_settingsLock);
    int32_t result = 1;
    if (m_pendingFormat >= 0) {
        m_format.header = m_pendingFormat;
        m_format.samples = MicrophoneFormat::samplesFor(m_pendingFormat, m_framesPerPacket, m_rateKHz);
        result = open();
        if (result == 1) {
            m_lastGoodFormat = m_pendingFormat;
        } else {
            m_format.header = m_lastGoodFormat;
            m_format.samples = MicrophoneFormat::samplesFor(m_lastGoodFormat, m_framesPerPacket, m_rateKHz);
            result = open();
        }
        m_pendingFormat = -1;
    } else {
        result = open();
    }
    return result;
}

void CoreMicrophone::close()
{
    m_maximumLevel = 0;
    if (m_recorder) {
        PlatformMicrophone* recorder = m_recorder;
        m_recorder = nullptr;
        recorder->stop();
        EnhancedMicrophoneManager& enhanced = m_manager.enhanced;
        bool shared = recorder->isShared();
        if (shared) {
            CriticalSectionGuard guard(&enhanced.lock);
            if (enhanced.sharedRecorder == recorder)
                enhanced.sharedRecorder = nullptr;
        }
        delete recorder;
    }
    m_hasTimeBase = false;
    m_samplesSinceBase = 0;
    m_captureBuffer.clear();
    m_captureBuffer.shrink_to_fit();
    CriticalSectionGuard guard(&m_sampleDataLock);
    m_sampleData.clear();
    m_sampleDataCapacity = 0;
    m_samplePosition = 0;
}

float CoreMicrophone::applyGain(int16_t* samples, int32_t count, float attenuation)
{
    float factor = m_gainFactor * attenuation;
    float sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        float v = std::trunc(float(samples[i]) * factor);
        int16_t s = int16_t(std::clamp(v, -32768.0f, 32767.0f));
        samples[i] = s;
        sum += float(std::abs(int32_t(s)));
    }
    float average = count > 0 ? sum / float(count) : 0;
    m_level = average / attenuation;
    return average;
}

void CoreMicrophone::stampPacket(int32_t samples)
{
    uint32_t now = uint32_t(getTimerMs());
    m_packetTime = std::max(m_packetTime, now);
    if (m_hasTimeBase) {
        uint32_t expected = m_timeBase
            + uint32_t(uint64_t(m_samplesSinceBase) * 1000u / uint32_t(MicrophoneFormat::clockRate(m_format.header)));
        if (expected > m_packetTime) {
            m_packetTime = expected;
        } else {
            m_timeBase = m_packetTime;
            m_samplesSinceBase = 0;
        }
    } else {
        // A new base restarts the sample clock: what was counted before it (a silence) is behind it.
        m_timeBase = m_packetTime;
        m_samplesSinceBase = 0;
        m_hasTimeBase = true;
    }
    m_samplesSinceBase += uint32_t(samples);
}

void CoreMicrophone::updateSilence(float average, int32_t now)
{
    float threshold = float(m_silenceLevel * double(m_recorder->maximumLevel()) / 100.0);
    auto markChanged = [this] {
        CriticalSectionGuard guard(&instancesLock);
        for (MicrophoneInstance* instance : instances)
            instance->activityChanged = true;
    };
    if (average >= threshold) {
        m_silenceStart = 0;
        if (m_silent) {
            m_silent = false;
            markChanged();
        }
        return;
    }
    if (m_silent)
        return;
    if (m_silenceStart == 0) {
        m_silenceStart = now == 0 ? 1 : now;
        return;
    }
    if (uint32_t(now - m_silenceStart) >= uint32_t(m_silenceTimeout)) {
        m_silent = true;
        markChanged();
        MicrophoneMessage empty;
        empty.timestamp = m_packetTime;
        deliver(std::move(empty));
    }
}

int32_t CoreMicrophone::captureLoop()
{
    int32_t result = openWithPendingFormat();
    if (result != 1) {
        m_level = -1;
        return result;
    }
    m_silent = true;
    m_silenceStart = 0;
    EnhancedMicrophoneManager& enhanced = m_manager.enhanced;
    for (;;) {
        bool gotData = false;
        bool flag = false;
        if (!m_recorder || m_recorder->read(m_captureBuffer.data(), gotData, flag) != 1)
            break;
        // A recorder of the wrong kind (the enhanced flag changed) is replaced. The kind wanted is
        // the one open would choose, so content below the shared recorder's API level, which
        // always gets the plain one, is not reopened on every packet.
        if (m_recorder->isShared() != m_manager.wantsSharedRecorder() && !enhanced.forcePlainRecorder) {
            bool consumers = false;
            {
                CriticalSectionGuard guard(&instancesLock);
                for (MicrophoneInstance* instance : instances)
                    consumers = consumers || instance->uses() > 0;
            }
            if (!consumers)
                break;
            close();
            if (openWithPendingFormat() != 1)
                break;
            continue;
        }
        if (!gotData)
            continue;
        bool reopen;
        {
            CriticalSectionGuard guard(&m_settingsLock);
            reopen = m_pendingFormat >= 0;
        }
        if (reopen) {
            close();
            if (openWithPendingFormat() != 1)
                break;
            continue;
        }
        int32_t samples = m_format.samples;
        float attenuation = 1.0f;
        if (m_useEchoSuppression && !m_recorder->isShared()
            && !(m_manager.playbackSilent && m_manager.playbackSilent()))
            attenuation = 0.5f;
        float average = applyGain(m_captureBuffer.data(), samples, attenuation);
        stampPacket(samples);
        updateSilence(average, getTimerMs());
        offerSampleData(m_captureBuffer.data(), samples, m_silent);
        if (m_silent) {
            m_hasTimeBase = false;
            continue;
        }
        MicrophoneMessage message;
        if (encode(m_captureBuffer.data(), message)) {
            message.timestamp = m_packetTime;
            deliver(std::move(message));
        }
    }
    close();
    m_level = -1;
    return 0;
}

bool CoreMicrophone::encode(const int16_t* samples, MicrophoneMessage& message)
{
    int32_t codec = m_format.codec();
    int32_t count = m_format.samples;
    if (codec == 4 || codec == 5 || codec == 6) {
        CriticalSectionGuard guard(&m_codecLock);
        if (!m_nelly && nellyCreateEncoder(&m_nelly) != nelly::kOk)
            return false;
        int32_t blocks = count / nelly::kSamples;
        message.data.assign(1 + size_t(blocks) * nelly::kFrameBytes, 0);
        message.data[0] = uint8_t(m_format.header);
        for (int32_t b = 0; b < blocks; ++b) {
            NellyFrameIo io {};
            io.pcm = const_cast<int16_t*>(samples) + b * nelly::kSamples;
            io.bits = message.data.data() + 1 + b * nelly::kFrameBytes;
            io.bitsLength = nelly::kFrameBytes;
            if (nellyEncode(m_nelly, &io) != nelly::kOk)
                return false;
        }
        message.dataSize = uint32_t(message.data.size());
        return true;
    }
    if (codec == 7 || codec == 8) {
        CriticalSectionGuard guard(&m_settingsLock);
        if (m_pendingFormat >= 0)
            return false;
        int32_t n = 80 * m_framesPerPacket;
        message.data.assign(1 + size_t(n), 0);
        message.data[0] = uint8_t(m_format.header);
        for (int32_t i = 0; i < n && i < count; ++i)
            message.data[1 + size_t(i)] = codec == 7 ? linearToALaw(samples[i]) : linearToULaw(samples[i]);
        message.dataSize = uint32_t(message.data.size());
        return true;
    }
    if (codec == 11)
        return encodeSpeex(samples, message);
    return false;
}

void CoreMicrophone::releaseSpeex()
{
    if (m_speexEncoder)
        speex_encoder_destroy(m_speexEncoder);
    if (m_speexPreprocessor)
        speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(m_speexPreprocessor));
    m_speexEncoder = nullptr;
    m_speexPreprocessor = nullptr;
    if (m_speexBits) {
        speex_bits_destroy(m_speexBits);
        delete m_speexBits;
        m_speexBits = nullptr;
    }
}

bool CoreMicrophone::encodeSpeex(const int16_t* samples, MicrophoneMessage& message)
{
    int32_t frames;
    {
        CriticalSectionGuard guard(&m_settingsLock);
        if (m_pendingFormat >= 0)
            return false;
        if (m_speexEncoder && m_speexRate != m_rateKHz * 1000) {
            speex_encoder_destroy(m_speexEncoder);
            speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(m_speexPreprocessor));
            m_speexEncoder = nullptr;
            m_speexPreprocessor = nullptr;
        }
        if (!m_speexEncoder) {
            m_speexEncoder = speex_encoder_init(speex_lib_get_mode(m_rateKHz == 8 ? SPEEX_MODEID_NB : SPEEX_MODEID_WB));
            if (!m_speexEncoder)
                return false;
            int quality = m_encodeQuality;
            speex_encoder_ctl(m_speexEncoder, SPEEX_SET_QUALITY, &quality);
            speex_encoder_ctl(m_speexEncoder, SPEEX_GET_FRAME_SIZE, &m_speexFrame);
            speex_encoder_ctl(m_speexEncoder, SPEEX_GET_SAMPLING_RATE, &m_speexRate);
            int vad = m_enableVAD;
            speex_encoder_ctl(m_speexEncoder, SPEEX_SET_VAD, &vad);
            SpeexPreprocessState* pre = speex_preprocess_state_init(m_speexFrame, m_speexRate);
            int on = 1;
            speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
            speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DEREVERB, &on);
            int suppress = m_noiseSuppressionLevel;
            speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
            m_speexPreprocessor = pre;
        }
        if (!m_speexBits) {
            m_speexBits = new SpeexBits;
            speex_bits_init(m_speexBits);
        }
        int quality = m_encodeQuality;
        int vad = m_enableVAD;
        int suppress = m_noiseSuppressionLevel;
        speex_encoder_ctl(m_speexEncoder, SPEEX_SET_QUALITY, &quality);
        speex_encoder_ctl(m_speexEncoder, SPEEX_SET_VAD, &vad);
        speex_preprocess_ctl(
            static_cast<SpeexPreprocessState*>(m_speexPreprocessor), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
        frames = m_framesPerPacket;
    }
    speex_bits_reset(m_speexBits);
    int32_t frameSize = m_speexFrame;
    std::vector<int16_t> frame(size_t(std::max(frameSize, kComfortNoiseSamples)));
    for (int32_t f = 0; f < frames; ++f) {
        if (int64_t(f + 1) * frameSize > m_format.samples)
            break;
        std::memcpy(frame.data(), samples + size_t(f) * size_t(frameSize), size_t(frameSize) * 2);
        if (m_noiseSuppressionLevel < 0)
            speex_preprocess_run(static_cast<SpeexPreprocessState*>(m_speexPreprocessor), frame.data());
        float square = 0;
        for (int32_t i = 0; i < frameSize; ++i)
            square += float(frame[size_t(i)]) * float(frame[size_t(i)]);
        if (square / float(frameSize) < 3.0f)
            std::memcpy(frame.data(), m_comfortNoise, size_t(std::min(frameSize, kComfortNoiseSamples)) * 2);
        speex_encode_int(m_speexEncoder, frame.data(), m_speexBits);
    }
    int bytes = speex_bits_nbytes(m_speexBits);
    message.data.assign(1 + size_t(bytes), 0);
    message.data[0] = uint8_t(m_format.header);
    speex_bits_write(m_speexBits, reinterpret_cast<char*>(message.data.data() + 1), bytes);
    message.dataSize = uint32_t(message.data.size());
    return true;
}

void CoreMicrophone::deliver(MicrophoneMessage&& message)
{
    CriticalSectionGuard guard(&instancesLock);
    std::vector<MicrophoneInstance*> receivers;
    for (MicrophoneInstance* instance : instances)
        if (instance->outputs() > 0)
            receivers.push_back(instance);
    for (size_t i = 0; i < receivers.size(); ++i) {
        if (i + 1 < receivers.size()) {
            MicrophoneMessage copy = message;
            receivers[i]->deliver(std::move(copy));
        } else {
            receivers[i]->deliver(std::move(message));
        }
    }
}

} // namespace tapestry
