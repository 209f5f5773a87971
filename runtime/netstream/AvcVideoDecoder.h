#pragma once

#include "runtime/netstream/MediaCodec.h"

#include <cstdint>
#include <deque>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tapestry {

class StreamOutputHost;

// H.264 over libavcodec, standing in for the platform's own decoder: AVC sequence headers configure
// it, NAL unit packets are decoded on the pipeline's video thread, and pictures (4:2:0, in
// presentation order) are handed out as YUV records from the host. Called under the pipeline's
// decoder lock.
class AvcVideoDecoder final : public MediaCodec {
public:
    static constexpr uint32_t kAvcCodec = 7;
    // Decoded pictures waiting to be taken before new packets are refused.
    static constexpr size_t kReadyLimit = 4;

    explicit AvcVideoDecoder(StreamOutputHost* host);
    ~AvcVideoDecoder() override;

    int32_t getCapabilities(void* host, CodecCapabilities* capabilities) override;
    int32_t open(const StreamFormat* config, void* outputFormat) override;
    int32_t pushMessage(MediaSample* sample, bool blocking) override;
    void endOfInput() override;
    void seek(uint32_t timeMs) override;
    int32_t getVideoFrame(uint32_t timeMs, DecodedPicture* picture, bool blocking) override;
    void releaseVideoFrame(DecodedPicture* picture) override;
    void getVideoSize(int32_t* width, int32_t* height) override;
    int32_t getInfo(char* text, uint32_t capacity) override;

    bool configured() const { return m_context != nullptr; }
    size_t readyCount() const { return m_ready.size(); }

private:
    bool configure(const uint8_t* record, uint32_t length);
    void close();
    void receiveFrames();
    void reportDrainedIfDone();

    StreamOutputHost* m_host;
    StreamFormat m_config;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<uint8_t> m_extradata;
    std::deque<DecodedPicture> m_ready;
    uint32_t m_decodeFrom = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_ended = false;
    bool m_drainedReported = false;
};

} // namespace tapestry
