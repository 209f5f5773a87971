#pragma once

#include "runtime/media/SoundDecoder.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace tapestry {

// AAC (codec 0xA0) over libavcodec: each record holds one FLV AAC packet without its tag byte (a
// packet type, then the data). A sequence header (type 0) configures the decoder from its audio
// specific config; a raw frame (type 1) is decoded at setUp and served as 44,100 Hz 16-bit stereo
// through libswresample.
class AacSoundDecoder final : public SoundDecoder {
public:
    static constexpr int32_t kRate = 44100;
    static constexpr int32_t kChannels = 2;

    AacSoundDecoder();
    ~AacSoundDecoder() override;

    void setUp(SoundFormat* record, int32_t start, int32_t extra) override;
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;
    // Non-zero while decoded frames of the last packet wait to be read.
    int32_t holdsInput(const uint8_t*, int32_t) override { return m_read < m_pcm.size() ? 1 : 0; }

    bool configured() const { return m_context != nullptr; }
    // Frames decoded from the last packet that have not been read.
    int32_t framesLeft() const { return int32_t((m_pcm.size() - m_read) / kChannels); }

private:
    bool configure(const uint8_t* config, int32_t length);
    void decodePacket(const uint8_t* data, int32_t length);
    void close();

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_resampler = nullptr;
    std::vector<uint8_t> m_config;
    std::vector<int16_t> m_pcm;
    size_t m_read = 0;
};

} // namespace tapestry
