/*
 * Removes echo and noise from captured speech by comparing it with what was played. Played
 * samples, from the mixer through mixed or from the speaker through render, gather in the m_farEnd
 * list of one shared unit. The microphone's captured sends whole frames through process, which
 * pairs each with the oldest played samples, and read converts the cleaned result to the
 * microphone's rate in packets of fixed size. SDL calls render and captured from its own threads,
 * so the lists shared with callers are locked, and devices are closed before the lists are
 * cleared.
 */
#include "platform/host/audio/VoiceProcessing.h"

#include "platform/host/audio/AudioSession.h"
#include "platform/host/audio/SdlThreadData.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <thread>

namespace tapestry {

// ---- the unit ----

VoiceProcessingUnit::VoiceProcessingUnit()
    : m_echo(speex_echo_state_init(kFrame, kFilterLength))
    , m_preprocess(speex_preprocess_state_init(kFrame, kRate))
{
    // The canceller is created without a rate, so it has to be told the one its frames run at.
    int rate = kRate;
    speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    int on = 1;
    speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_AGC, &on);
    speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
    // Linked to the canceller, the preprocessor also damps the echo that remains after
    // cancellation.
    speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
}

VoiceProcessingUnit::~VoiceProcessingUnit()
{
    // The preprocessor holds a pointer to the echo state, so it goes first.
    speex_preprocess_state_destroy(m_preprocess);
    speex_echo_state_destroy(m_echo);
}

VoiceProcessingUnit& VoiceProcessingUnit::instance()
{
    static VoiceProcessingUnit unit;
    return unit;
}

// Playback may run while nothing takes samples out through process. The list is therefore capped
// at kFarEndLimit by dropping the oldest samples.
void VoiceProcessingUnit::played(const int16_t* samples, int32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_farEnd.insert(m_farEnd.end(), samples, samples + count);
    while (m_farEnd.size() > kFarEndLimit)
        m_farEnd.pop_front();
}

// Works in place on exactly kFrame samples. If fewer played samples are waiting, the rest of the
// far end stays zero, so the canceller sees silence there and capture never waits for playback.
void VoiceProcessingUnit::process(int16_t* frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int16_t farEnd[kFrame] = {};
    size_t n = std::min(m_farEnd.size(), size_t(kFrame));
    std::copy(m_farEnd.begin(), m_farEnd.begin() + std::ptrdiff_t(n), farEnd);
    m_farEnd.erase(m_farEnd.begin(), m_farEnd.begin() + std::ptrdiff_t(n));
    // The canceller writes to a buffer of its own, and the result is copied over the caller's
    // frame at the end.
    int16_t cleaned[kFrame];
    speex_echo_cancellation(m_echo, frame, farEnd, cleaned);
    speex_preprocess_run(m_preprocess, cleaned);
    std::memcpy(frame, cleaned, sizeof cleaned);
}

// Old played samples would be paired with the wrong captured ones in a new recording. The
// preprocessor's state is kept.
void VoiceProcessingUnit::reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_farEnd.clear();
    speex_echo_state_reset(m_echo);
}

// ---- the far end ----

VoiceFarEndTap& VoiceFarEndTap::instance()
{
    static VoiceFarEndTap tap;
    return tap;
}

// Turns the mixer's output into mono at the unit's rate. Bad arguments are ignored, and so are
// more than two channels.
void VoiceFarEndTap::mixed(const uint8_t* data, int32_t frames, int32_t rate, int32_t channels, bool sixteenBit)
{
    if (!m_unit.listening()) {
        // Clearing this makes the converter start afresh at the next recording, with nothing left
        // over from before the gap.
        m_converting = false;
        return;
    }
    if (!data || frames <= 0 || rate <= 0 || channels < 1 || channels > 2)
        return;
    if (!m_converting || m_converter.inputRate() != rate) {
        m_converter.reset(rate, VoiceProcessingUnit::kRate);
        m_converting = true;
    }
    if (m_mono.size() < size_t(frames))
        m_mono.resize(size_t(frames));
    for (int32_t i = 0; i < frames; ++i) {
        // The sum is 32 bits wide because two samples of 32,767 would overflow 16. Unsigned 8-bit
        // samples are centred and scaled first: 128 becomes 0 and 255 becomes 32,512. Stereo
        // samples 1,000 and 3,000 average to 2,000.
        int32_t sum = 0;
        for (int32_t c = 0; c < channels; ++c) {
            const size_t at = size_t(i) * size_t(channels) + size_t(c);
            int16_t sample;
            if (sixteenBit)
                std::memcpy(&sample, data + at * 2, 2);
            else
                sample = int16_t((int32_t(data[at]) - 128) << 8);
            sum += sample;
        }
        m_mono[size_t(i)] = int16_t(sum / channels);
    }
    // The product is formed in 64 bits to avoid overflow, and 8 samples of slack cover rounding.
    // Should the output still fill up, the loop below goes on from the first input not consumed.
    const int32_t capacity = int32_t(int64_t(frames) * VoiceProcessingUnit::kRate / rate + 8);
    if (m_converted.size() < size_t(capacity))
        m_converted.resize(size_t(capacity));
    int32_t offset = 0;
    while (offset < frames) {
        int32_t consumed = 0;
        const int32_t made = m_converter.convert(
            m_mono.data() + offset, frames - offset, 1, m_converted.data(), int32_t(m_converted.size()), 1, consumed);
        if (made > 0)
            m_unit.played(m_converted.data(), made);
        if (consumed <= 0)
            break;
        offset += consumed;
    }
}

// ---- the speaker output ----

VoiceSpeakerOutput::VoiceSpeakerOutput(VoiceSpeakerSource& speaker, EnhancedMicrophoneManager* manager)
    : m_speaker(speaker)
    , m_manager(manager)
{
}

VoiceSpeakerOutput::~VoiceSpeakerOutput() { close(); }

// The codec number sits above the low four bits, and some codecs fix the rate whatever the rate
// bits say: 0x52 is codec 5 and gives 8,000. Otherwise bits 2 and 3 pick from the table: 0x26 is
// codec 2 with index 1 and gives 11,025.
int32_t VoiceSpeakerOutput::speakerRate(int32_t formatWord)
{
    int32_t codec = (formatWord & 0xFFF0) >> 4;
    if (codec == 5 || codec == 7 || codec == 8)
        return 8000;
    if (codec == 4 || codec == 11)
        return 16000;
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    return kRates[(formatWord >> 2) & 3];
}

// Returns true at once if already started, and false without a manager. With playDevice false no
// SDL device is opened, and render has to be driven by the caller.
bool VoiceSpeakerOutput::start(bool playDevice)
{
    if (m_started || !m_manager)
        return m_started;
    CriticalSectionGuard guard(&m_manager->lock);
    // The converter must be ready before the device is unpaused, since render may run on SDL's
    // thread from then on.
    m_converter.reset(speakerRate(m_speaker.formatWord()), VoiceProcessingUnit::kRate);
    audiosession::initAudioSession();
    audiosession::useVoiceChat();
    if (playDevice) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        SDL_AudioSpec want {};
        want.freq = VoiceProcessingUnit::kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 320;
        want.callback = &VoiceSpeakerOutput::callback;
        want.userdata = this;
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!m_device) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(m_device, 0);
    }
    m_pullBlock.pcm.reserve(1024);
    m_started = true;
    return true;
}

void VoiceSpeakerOutput::callback(void* self, uint8_t* stream, int length)
{
    static_cast<VoiceSpeakerOutput*>(self)->render(reinterpret_cast<int16_t*>(stream), length / 2);
}

// Gets one block of samples, either by decoding it now or from the queue, and returns false when
// there is none.
bool VoiceSpeakerOutput::nextBlock(std::vector<int16_t>& pcm)
{
    if (m_speaker.decodesOnDemand()) {
        m_pullBlock.pcm.clear();
        if (!m_speaker.decode(m_pullBlock) || m_pullBlock.pcm.empty())
            return false;
        pcm = m_pullBlock.pcm;
        return true;
    }
    VoiceAudioBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty())
            return false;
        block = m_queue.front();
        m_queue.pop_front();
    }
    // The samples are copied before blockPlayed gives the block back to the speaker. That call is
    // made without the lock, so a speaker that enqueues from within it does not deadlock.
    pcm = block->pcm;
    m_speaker.blockPlayed(block);
    return true;
}

void VoiceSpeakerOutput::render(int16_t* out, int32_t frames)
{
    // While paused no block is taken, so queued speech waits. The silence is still reported, which
    // keeps the far end in step with the output.
    if (m_paused) {
        std::fill(out, out + frames, int16_t(0));
        VoiceProcessingUnit::instance().played(out, frames);
        return;
    }
    int32_t channels = (m_speaker.formatWord() & 1) + 1;
    std::vector<int16_t> pcm;
    // With 320 frames asked for and 200 pending, blocks are converted until at least 320 are
    // there. The surplus stays in m_pending for the next call.
    while (int32_t(m_pending.size()) < frames && nextBlock(pcm)) {
        int32_t inFrames = int32_t(pcm.size()) / channels;
        int32_t offset = 0;
        while (offset < inFrames) {
            std::vector<int16_t> converted(size_t(inFrames) * 8 + 64);
            int32_t consumed = 0;
            int32_t made = m_converter.convert(pcm.data() + size_t(offset) * size_t(channels), inFrames - offset,
                channels, converted.data(), int32_t(converted.size()), 1, consumed);
            m_pending.insert(m_pending.end(), converted.begin(), converted.begin() + made);
            if (consumed <= 0)
                break;
            offset += consumed;
        }
    }
    int32_t n = std::min<int32_t>(frames, int32_t(m_pending.size()));
    std::copy(m_pending.begin(), m_pending.begin() + n, out);
    std::fill(out + n, out + frames, int16_t(0));
    m_pending.erase(m_pending.begin(), m_pending.begin() + n);
    // The canceller gets exactly what the device gets, including the zeros that fill a shortage.
    VoiceProcessingUnit::instance().played(out, frames);
}

void VoiceSpeakerOutput::enqueue(VoiceAudioBlock* block)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(block);
}

// The queue is swapped out under the lock and its blocks are given back outside it, for the same
// reason as in nextBlock. Each block still queued thus returns to the speaker although it was not
// heard.
void VoiceSpeakerOutput::stop()
{
    m_paused = false;
    std::deque<VoiceAudioBlock*> queued;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        queued.swap(m_queue);
    }
    for (VoiceAudioBlock* block : queued)
        m_speaker.blockPlayed(block);
}

void VoiceSpeakerOutput::close()
{
    // Closing the device waits for a running callback. After that m_pending, which has no lock,
    // can be cleared.
    if (m_device) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    stop();
    m_pending.clear();
    m_started = false;
}

// ---- the microphone input ----

VoiceMicrophoneInput::VoiceMicrophoneInput(CoreMicrophone* microphone, EnhancedMicrophoneManager* manager)
    : PlatformMicrophone(microphone)
    , m_manager(manager)
{
}

VoiceMicrophoneInput::~VoiceMicrophoneInput() { stop(); }

int32_t VoiceMicrophoneInput::start(int32_t packetBytes)
{
    SdlThreadDataScope threadData;
    if (!m_manager || packetBytes <= 0)
        return 0;
    m_readSize = packetBytes;
    int32_t rate = microphone() ? microphone()->sampleRateHz() : 8000;
    // Device samples per packet sample; read uses it to work out how much captured audio a packet
    // needs.
    m_ratio = double(VoiceProcessingUnit::kRate) / double(rate);
    m_converter.reset(VoiceProcessingUnit::kRate, rate);
    // The canceller starts afresh, and the mixer's output is its far end while this records.
    VoiceProcessingUnit::instance().reset();
    VoiceProcessingUnit::instance().setListening(true);
    audiosession::initAudioSession();
    audiosession::useVoiceChat();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    m_audioInitialised = true;
    SDL_AudioSpec want {};
    want.freq = VoiceProcessingUnit::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 320;
    want.callback = &VoiceMicrophoneInput::callback;
    want.userdata = this;
    m_device = SDL_OpenAudioDevice(nullptr, 1, &want, nullptr, 0);
    if (!m_device) {
        // This also ends listening and gives up the audio subsystem.
        stop();
        return 0;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return 1;
}

void VoiceMicrophoneInput::callback(void* self, uint8_t* stream, int length)
{
    static_cast<VoiceMicrophoneInput*>(self)->captured(stream, length);
}

// SDL's block size need not be a multiple of kFrame, so only whole frames are cleaned and the
// remainder waits in m_partial for the next callback.
void VoiceMicrophoneInput::captured(const uint8_t* bytes, int32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto* samples = reinterpret_cast<const int16_t*>(bytes);
    m_partial.insert(m_partial.end(), samples, samples + length / 2);
    size_t frames = m_partial.size() / VoiceProcessingUnit::kFrame;
    for (size_t f = 0; f < frames; ++f) {
        int16_t* frame = m_partial.data() + f * VoiceProcessingUnit::kFrame;
        VoiceProcessingUnit::instance().process(frame);
        m_ready.insert(m_ready.end(), frame, frame + VoiceProcessingUnit::kFrame);
    }
    m_partial.erase(m_partial.begin(), m_partial.begin() + std::ptrdiff_t(frames * VoiceProcessingUnit::kFrame));
}

size_t VoiceMicrophoneInput::readyBytes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ready.size() * 2;
}

// Fills destination with one packet, or waits briefly and leaves gotData false. The result says
// only whether to go on: 0 once a stop is requested, even if this call delivered a packet, and
// otherwise 1.
int32_t VoiceMicrophoneInput::read(int16_t* destination, bool& gotData, bool& flag)
{
    gotData = false;
    flag = false;
    bool stopping = microphone() && microphone()->thread().isStopRequested();
    // A packet of 320 bytes at a ratio of 2 needs 640 bytes of captured audio, plus a reserve of
    // 128, so 768 must be ready.
    double enough = double(m_readSize) * m_ratio + 128;
    if (double(readyBytes()) < enough) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return stopping ? 0 : 1;
    }
    int32_t wanted = m_readSize / 2;
    int32_t made = 0;
    while (made < wanted) {
        int64_t need = std::max<int64_t>(1, m_converter.inputFramesFor(wanted - made));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            size_t n = std::min(size_t(need), m_ready.size());
            m_input.assign(m_ready.begin(), m_ready.begin() + std::ptrdiff_t(n));
            m_ready.erase(m_ready.begin(), m_ready.begin() + std::ptrdiff_t(n));
        }
        // Captured audio can run out midway if the reserve was not enough. The loop then waits for
        // more, and a stop request abandons the partial packet.
        if (m_input.empty()) {
            if (microphone() && microphone()->thread().isStopRequested())
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        int32_t consumed = 0;
        made += m_converter.convert(
            m_input.data(), int32_t(m_input.size()), 1, destination + made, wanted - made, 1, consumed);
        // Samples the converter did not use go back to the front, ahead of anything captured
        // meanwhile, so their order holds.
        if (consumed < int32_t(m_input.size())) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ready.insert(m_ready.begin(), m_input.begin() + consumed, m_input.end());
        }
    }
    gotData = true;
    return stopping ? 0 : 1;
}

// The device is closed before m_lock is taken: closing waits for a running callback, and captured
// needs that lock to finish.
void VoiceMicrophoneInput::stop()
{
    VoiceProcessingUnit::instance().setListening(false);
    if (m_device) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_audioInitialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_partial.clear();
    m_ready.clear();
}

} // namespace tapestry
