/*
 * Moves captured sound from SDL's callback thread to the thread that calls read, through chunk
 * lists guarded by one lock. Starting goes through the interruption listener, the shared session,
 * SDL's audio subsystem and the device, and a flag records each step that close must undo. Because
 * close acts only on the flags that are set, start can call it at whichever step fails, and
 * calling it twice does no harm.
 */
#include "platform/host/audio/AudioQueueMicrophone.h"

#include "platform/host/audio/AudioSession.h"
#include "platform/host/audio/SdlThreadData.h"
#include "platform/host/audio/VoiceProcessing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tapestry {

AudioQueueMicrophone::AudioQueueMicrophone(CoreMicrophone* microphone)
    : PlatformMicrophone(microphone)
{
    audiosession::initAudioSession();
}

AudioQueueMicrophone::~AudioQueueMicrophone() { close(); }

// The beginning of an interruption (1) needs no action; at its end the session is activated again
// and capture resumes. If activation fails the recorder closes itself, which also removes this
// listener in the middle of the dispatch.
void AudioQueueMicrophone::interruption(void* self, int32_t state)
{
    auto* microphone = static_cast<AudioQueueMicrophone*>(self);
    if (state == 1 || !microphone->m_created)
        return;
    // The device counts as running unless SDL says it is stopped.
    if (SDL_GetAudioDeviceStatus(microphone->m_device) == SDL_AUDIO_STOPPED)
        return;
    if (!audiosession::setActive(true)) {
        microphone->close();
        return;
    }
    SDL_PauseAudioDevice(microphone->m_device, 0);
}

int32_t AudioQueueMicrophone::start(int32_t packetBytes)
{
    SdlThreadDataScope threadData;
    // The flag keeps a repeated start from registering twice, since close removes just one entry.
    if (!m_interruptionListenerAdded) {
        audiosession::addInterruptionListener(&AudioQueueMicrophone::interruption, this);
        m_interruptionListenerAdded = true;
    }
    audiosession::addRouteChangeListener();
    m_chunkBytes = packetBytes;
    if (m_running)
        return 1;
    if (!audiosession::sessionInitialised() || packetBytes <= 0)
        return 0;
    if (!audiosession::setActive(true)) {
        close();
        return 0;
    }
    m_sessionActivatedHere = true;
    // This has to come before the running count goes up: setAudioCategory leaves the category
    // alone while an input is counted.
    audiosession::setAudioCategory(audiosession::kPlayAndRecord);

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        close();
        return 0;
    }
    m_audioInitialised = true;
    // Bit 2 of the header selects 16-bit samples and bit 1 selects stereo. The fallback 0x52 has
    // bit 2 set and bit 1 clear, which gives 16-bit mono, here at 8000 Hz.
    int32_t header = microphone() ? microphone()->format().header : 0x52;
    SDL_AudioSpec want {};
    want.freq = microphone() ? microphone()->sampleRateHz() : 8000;
    want.format = (header & 2) ? AUDIO_S16SYS : AUDIO_S8;
    want.channels = (header & 1) ? 2 : 1;
    want.samples = 512;
    want.callback = &AudioQueueMicrophone::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    // The 1 asks for a capture device. Passing 0 for the allowed changes makes SDL convert to the
    // requested format, so what it delivers matches `want`.
    m_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!m_device) {
        close();
        return 0;
    }
    m_created = true;
    ++m_devicesOpened;
    m_running = true;
    // SDL opens a device paused, so no callback comes before this call.
    SDL_PauseAudioDevice(m_device, 0);
    // The count goes up before the speaker rule runs, because in playback modes 0 and 2 that rule
    // does nothing while no input is counted.
    audiosession::addRunningInputQueues(1);
    audiosession::applySpeakerOverride();
    return 1;
}

void AudioQueueMicrophone::callback(void* self, uint8_t* stream, int length)
{
    static_cast<AudioQueueMicrophone*>(self)->captured(stream, length);
}

void AudioQueueMicrophone::captured(const uint8_t* bytes, int32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_chunkBytes <= 0)
        return;
    // A block may span several chunks or fill only part of one. With 320-byte chunks, a 1024-byte
    // block fills three and leaves 64 bytes in m_current for the next callback to continue.
    while (length > 0) {
        Chunk* chunk = m_current;
        if (!chunk) {
            if (!m_free.empty()) {
                chunk = m_free.back();
                m_free.pop_back();
                // Old bytes need no clearing: a chunk is queued only once it is full, so all of
                // them are overwritten first.
                chunk->fill = 0;
            } else {
                chunk = new Chunk;
                chunk->data.assign(size_t(m_chunkBytes), 0);
            }
            m_current = chunk;
        }
        int32_t n = std::min(length, int32_t(chunk->data.size()) - chunk->fill);
        std::memcpy(chunk->data.data() + chunk->fill, bytes, size_t(n));
        chunk->fill += n;
        bytes += n;
        length -= n;
        if (chunk->fill == int32_t(chunk->data.size())) {
            m_filled.push_back(chunk);
            m_current = nullptr;
        }
    }
}

// Copies out at most one whole chunk, so the destination must have room for the chunk size given
// to start. The result is 0 once a stop is requested, even when this call also delivered data;
// gotData tells the two apart.
int32_t AudioQueueMicrophone::read(int16_t* destination, bool& gotData, bool& flag)
{
    gotData = false;
    flag = false;
    bool stopping = microphone() && microphone()->thread().isStopRequested();
    Chunk* chunk = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_filled.empty()) {
            chunk = m_filled.front();
            m_filled.erase(m_filled.begin());
            std::memcpy(destination, chunk->data.data(), chunk->data.size());
            // The chunk is recycled only after the copy and under the same lock, otherwise the
            // callback could refill it while it is being read.
            m_free.push_back(chunk);
        }
    }
    // The sleep happens after the lock is released, so an idle reader does not hold up the
    // callback.
    if (!chunk)
        std::this_thread::sleep_for(std::chrono::milliseconds(kEmptyReadMs));
    else
        gotData = true;
    return stopping ? 0 : 1;
}

void AudioQueueMicrophone::close()
{
    if (m_interruptionListenerAdded) {
        audiosession::removeInterruptionListener(&AudioQueueMicrophone::interruption, this);
        m_interruptionListenerAdded = false;
    }
    if (m_created) {
        if (m_running) {
            m_running = false;
            SDL_PauseAudioDevice(m_device, 1);
            // The count is lowered first, since the category cannot change while an input is
            // counted. Reaching 0 means this was the last recorder; playback mode 1 keeps the
            // category as it is.
            if (audiosession::addRunningInputQueues(-1) == 0) {
                int32_t mode = audiosession::playbackMode();
                if (mode == 0)
                    audiosession::setAudioCategory(audiosession::kMediaPlayback);
                else if (mode == 2)
                    audiosession::setAudioCategory(audiosession::kAmbient);
            }
        }
        m_created = false;
        // SDL lets a running callback finish before this returns, so the chunks can be freed
        // below. m_lock must not be held here, because that callback may be waiting for it.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_audioInitialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = false;
    }
    if (m_sessionActivatedHere) {
        m_sessionActivatedHere = false;
        // The session stays active as long as the route reports devices.
        if (!audiosession::recorded().routeHasDevices)
            audiosession::setActive(false);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    for (Chunk* chunk : m_filled)
        delete chunk;
    for (Chunk* chunk : m_free)
        delete chunk;
    delete m_current;
    m_filled.clear();
    m_free.clear();
    m_current = nullptr;
}

IOSMicrophoneManager* IOSMicrophoneManager::create() { return new IOSMicrophoneManager(); }

IOSMicrophoneManager::IOSMicrophoneManager()
{
    makePlainRecorder
        = [](CoreMicrophone& device) -> PlatformMicrophone* { return AudioQueueMicrophone::create(&device); };
    // Captures the manager to pass on the address of its `enhanced` member, so each shared
    // recorder is given the same object.
    makeSharedRecorder = [this](CoreMicrophone& device) -> PlatformMicrophone* {
        return new VoiceMicrophoneInput(&device, &enhanced);
    };
}

} // namespace tapestry
