#pragma once

#include "runtime/media/Microphone.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundRateConverter.h"

#include <SDL.h>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace tapestry {

// The voice-processing unit of the enhanced microphone. This system has no hardware unit that
// cancels echo and controls gain, so the unit is SpeexDSP's: an adaptive echo canceller fed with
// what the process plays (the far end: the mixer's output through `VoiceFarEndTap`), then the
// preprocessor's automatic gain control and noise suppression, on 20 ms frames of 16 kHz mono.
// Unlike a hardware unit it knows nothing of the loudspeaker's own delay: the far end is taken as
// the mixer hands it to the device, and the canceller's 200 ms filter has to find the rest.
class VoiceProcessingUnit {
public:
    static constexpr int32_t kRate = 16000;
    static constexpr int32_t kFrame = 320;
    static constexpr int32_t kFilterLength = 3200;
    // Far-end samples kept at most (one second).
    static constexpr size_t kFarEndLimit = kRate;

    VoiceProcessingUnit();
    ~VoiceProcessingUnit();
    VoiceProcessingUnit(const VoiceProcessingUnit&) = delete;
    VoiceProcessingUnit& operator=(const VoiceProcessingUnit&) = delete;

    static VoiceProcessingUnit& instance();

    // What a voice speaker output played (kRate mono).
    void played(const int16_t* samples, int32_t count);
    // Cancels the echo in one captured frame (kFrame samples) and applies gain control, in place.
    void process(int16_t* frame);
    // Forgets the far end and the canceller's state.
    void reset();
    // Whether a voice microphone input records through the unit (the far end is kept only then).
    void setListening(bool listening) { m_listening = listening; }
    bool listening() const { return m_listening; }

private:
    std::atomic<bool> m_listening { false };
    std::mutex m_lock;
    std::deque<int16_t> m_farEnd;
    SpeexEchoState_* m_echo;
    SpeexPreprocessState_* m_preprocess;
};

// The mixer's output as the unit's far end: while the unit listens, each mixed buffer is made mono
// (the sides averaged; 8-bit samples widened) and converted to the unit's 16 kHz, then handed to
// the unit as played. Its scratch grows only with the buffer size.
class VoiceFarEndTap final : public SoundOutputTap {
public:
    explicit VoiceFarEndTap(VoiceProcessingUnit& unit = VoiceProcessingUnit::instance())
        : m_unit(unit)
    {
    }
    // The tap of the process's unit.
    static VoiceFarEndTap& instance();

    void mixed(const uint8_t* data, int32_t frames, int32_t rate, int32_t channels, bool sixteenBit) override;

private:
    VoiceProcessingUnit& m_unit;
    SoundRateConverter m_converter;
    bool m_converting = false;
    std::vector<int16_t> m_mono;
    std::vector<int16_t> m_converted;
};

// Decoded audio of one stream speaker (its PCM in the speaker's format word).
struct VoiceAudioBlock {
    std::vector<int16_t> pcm;
};

// The stream speaker a voice speaker output plays: it decodes blocks on demand or queues them, and
// takes back each block once played.
class VoiceSpeakerSource {
public:
    // The FLV format word of the speaker's sound.
    virtual int32_t formatWord() = 0;
    virtual bool decodesOnDemand() = 0;
    // Decodes the next block into block (false or empty: nothing now).
    virtual bool decode(VoiceAudioBlock& block) = 0;
    virtual void blockPlayed(VoiceAudioBlock* block) = 0;

protected:
    ~VoiceSpeakerSource() = default;
};

// Plays one stream speaker's audio through the voice unit's output: converted from the speaker's
// rate to the unit's 16 kHz mono, handed to the unit as the echo canceller's far end, and played on
// an SDL output device. Paused, it renders silence and keeps running.
class VoiceSpeakerOutput {
public:
    VoiceSpeakerOutput(VoiceSpeakerSource& speaker, EnhancedMicrophoneManager* manager);
    ~VoiceSpeakerOutput();
    VoiceSpeakerOutput(const VoiceSpeakerOutput&) = delete;
    VoiceSpeakerOutput& operator=(const VoiceSpeakerOutput&) = delete;

    // The speaker's PCM rate: 8000 for Nellymoser 8 kHz and G.711, 16000 for Nellymoser 16 kHz and
    // Speex, else the format word's rate.
    static int32_t speakerRate(int32_t formatWord);

    // Nothing when already started or without a manager. playDevice false renders only when pulled.
    bool start(bool playDevice = true);
    void stop();
    void close();
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }
    bool isPaused() const { return m_paused; }
    void enqueue(VoiceAudioBlock* block);
    bool isStarted() const { return m_started; }
    // The unit's render step: frames of kRate mono into out.
    void render(int16_t* out, int32_t frames);

private:
    static void callback(void* self, uint8_t* stream, int length);
    bool nextBlock(std::vector<int16_t>& pcm);

    VoiceSpeakerSource& m_speaker;
    EnhancedMicrophoneManager* m_manager;
    bool m_paused = false;
    bool m_started = false;
    std::mutex m_lock;
    std::deque<VoiceAudioBlock*> m_queue;
    VoiceAudioBlock m_pullBlock;
    SoundRateConverter m_converter;
    std::vector<int16_t> m_pending; // converted frames not yet rendered
    SDL_AudioDeviceID m_device = 0;
};

// The shared recorder of the enhanced microphone: captures 16 kHz mono through SDL2, runs each
// 20 ms frame through the voice unit and converts to the microphone's rate on read.
class VoiceMicrophoneInput final : public PlatformMicrophone {
public:
    static constexpr int32_t kMaximumLevel = 4096;

    VoiceMicrophoneInput(CoreMicrophone* microphone, EnhancedMicrophoneManager* manager);
    ~VoiceMicrophoneInput() override;

    int32_t read(int16_t* destination, bool& gotData, bool& flag) override;
    int32_t start(int32_t packetBytes) override;
    void stop() override;
    int32_t maximumLevel() const override { return kMaximumLevel; }
    bool isShared() const override { return true; }

    // The capture callback's step (16 kHz mono bytes).
    void captured(const uint8_t* bytes, int32_t length);
    // Bytes waiting, for the enough-data rule.
    size_t readyBytes();
    double ratio() const { return m_ratio; }

private:
    static void callback(void* self, uint8_t* stream, int length);

    EnhancedMicrophoneManager* m_manager;
    int32_t m_readSize = 0;
    double m_ratio = 1;
    std::mutex m_lock;
    std::vector<int16_t> m_partial; // captured samples short of a frame
    std::deque<int16_t> m_ready; // processed samples
    SoundRateConverter m_converter;
    std::vector<int16_t> m_input;
    SDL_AudioDeviceID m_device = 0;
    bool m_audioInitialised = false;
};

} // namespace tapestry
