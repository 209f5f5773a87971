#pragma once

#include "runtime/media/SoundDecoder.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaCodec.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// The audio decoder of a stream's decode pipeline: picks the sound decoder of the FLV sound format
// from the player's decoder set, feeds it one packet at a time and serves its 16-bit samples to the
// pipeline's audio thread, stretching the 8 and 16 kHz formats to 11,025 and 22,050 Hz. Used by the
// audio thread only.
class StreamAudioCodec final : public MediaCodec {
public:
    // The frames the PCM buffer holds at most, in 32-bit units; a decoded packet may fill 8192 bytes.
    static constexpr uint32_t kPcmUnits = 8192;
    // Frames of a streaming packet of unknown size.
    static constexpr int32_t kUnknownPacketFrames = 88200;

    explicit StreamAudioCodec(void* player = nullptr, SoundDecoderSet::Factory factory = nullptr);
    ~StreamAudioCodec() override;

    int32_t getCapabilities(void*, CodecCapabilities*) override { return 1; }
    int32_t open(const StreamFormat* config, void* outputFormat) override;
    int32_t pushMessage(MediaSample* sample, bool blocking) override;
    void endOfInput() override;
    int32_t reconfigure(const StreamFormat* config, void* outputFormat) override;
    void seek(uint32_t timeMs) override;
    int32_t readAudio(void* request) override;

    // The sample frames one packet of the format gives (-1 when the packet does not say).
    static int32_t samplesForPacket(uint32_t soundFormat, const MediaSample* sample, const AudioFormat& format);
    // 8 kHz to 11,025 Hz (16 to 22,050): a frames become a x 1.378125 (at most capacityFrames), in place,
    // through the speech stretch `stretchSamples`.
    static int32_t stretch(int16_t* samples, int32_t frames, int32_t channels, int32_t capacityFrames);

    bool producing() const { return m_producing; }
    bool atDiscontinuity() const { return m_discontinuity; }
    const AudioFormat& outputFormat() const { return m_outputFormat; }
    SoundDecoder* core() const { return m_core; }

private:
    static bool isBlockFormat(uint32_t soundFormat);
    void releasePending();
    bool decoderHoldsInput();
    void reportEndIfDone();

    SoundDecoderSet m_decoderSet;
    SoundDecoder* m_core = nullptr;
    SoundFormat m_input;
    bool m_discontinuity = true;
    StreamFormat m_config;
    uint32_t m_soundFormat = 2048;
    AudioFormat m_outputFormat;
    bool m_configured = false;
    MediaSample* m_pendingSample = nullptr;
    bool m_producing = false;
    int32_t m_frameBytes = 4;
    std::unique_ptr<uint32_t[]> m_pcmBuffer;
    uint32_t m_pcmCapacity = 0;
    uint32_t m_pcmLength = 0;
    uint32_t m_pcmRead = 0;
    bool m_endOfInput = false;
    bool m_endReported = false;
};

// The media components of the player's decode pipelines: the stream audio codec over the player's
// sound decoders; software video decoders are not made here (H.264 comes from the output host).
class StreamDecodePlatform final : public DecodePlatform {
public:
    explicit StreamDecodePlatform(void* player = nullptr, SoundDecoderSet::Factory factory = nullptr)
        : m_player(player)
        , m_factory(factory)
    {
    }
    MediaCodec* createAudioDecoder() override { return new StreamAudioCodec(m_player, m_factory); }
    // Sorenson and Screen Video in software (SoftwareVideoCodecs.h).
    MediaCodec* createSoftwareVideoDecoder(uint32_t codecId) override;

private:
    void* m_player;
    SoundDecoderSet::Factory m_factory;
};

} // namespace tapestry
