#pragma once

#include "runtime/media/ColorConverter.h"
#include "runtime/netstream/VideoEncoder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tapestry {

class H263EncoderHandle;

// The bytes a stream sent over the last second, on a millisecond clock.
class SendRateMeter {
public:
    void record(uint32_t now, uint32_t bytes);
    // Bytes a second: the sum of what was recorded in the second up to now.
    uint32_t rate(uint32_t now);
    void reset() { m_sent.clear(); }

private:
    void dropBefore(uint32_t now);
    struct Sent {
        uint32_t time;
        uint32_t bytes;
    };
    std::deque<Sent> m_sent;
};

// The camera's Sorenson H.263 encoder: each captured frame becomes a ready FLV video message
// (codec 2), with the camera's key-frame interval, bandwidth and quality, dropped when the send rate
// is over the bandwidth (the next frame sent is then a key frame).
class SorensonEncoder final : public VideoEncoder {
public:
    // timerMillis: the player's millisecond timer, the messages' timestamps and the meter's clock.
    explicit SorensonEncoder(std::function<uint32_t()> timerMillis);
    ~SorensonEncoder() override;

    int32_t codecId() const override { return 2; }
    MediaMessage* encode(const CameraFrame& frame, int32_t* quality) override;
    // Makes the encoder for frames of this size and pixel format (4 = 32-bit).
    void setup(int32_t width, int32_t height, int32_t pixelFormat);

    uint32_t outputCapacity() const { return uint32_t(m_output.size()); }
    H263EncoderHandle* handle() const { return m_encoder.get(); }

private:
    bool m_tablesHeld = false;
    std::function<uint32_t()> m_timerMillis;
    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_pixelFormat = -1;
    std::unique_ptr<H263EncoderHandle> m_encoder;
    VideoImage m_input;
    std::vector<uint8_t> m_output;
    int32_t m_frameIndex = 0;
    int32_t m_lastBandwidth = -1;
    int32_t m_lastQuality = -1;
    uint32_t m_frameBudget = 0;
    int32_t m_targetQuality = 0;
    int32_t m_lastQualityOut = 0;
    SendRateMeter m_meter;
};

} // namespace tapestry
