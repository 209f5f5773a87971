/*
 * Encodes camera frames as H.263 and wraps each in a video message, holding the send rate near the
 * camera's bandwidth. encode calls setup when the frame size or pixel format changes, chooses key
 * or inter picture from m_frameIndex, encodes into m_output and then asks the SendRateMeter
 * whether the result may go out, so a frame can be encoded and still be dropped. Encoder handles
 * are made only while the encoder holds both shared quantiser tables, which it keeps until it is
 * destroyed.
 */
#include "runtime/netstream/SorensonEncoder.h"

#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Encoder.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace tapestry {

void SendRateMeter::dropBefore(uint32_t now)
{
    // Unsigned subtraction survives the clock's wrap: an entry from 4294967290 seen at 5 is 11 ms
    // old and stays. An entry exactly 1000 ms old goes. Stopping at the first young entry relies
    // on records arriving in time order.
    while (!m_sent.empty() && now - m_sent.front().time >= 1000)
        m_sent.pop_front();
}

void SendRateMeter::record(uint32_t now, uint32_t bytes)
{
    dropBefore(now);
    m_sent.push_back({ now, bytes });
}

uint32_t SendRateMeter::rate(uint32_t now)
{
    dropBefore(now);
    // Summed in 64 bits and capped, so a huge total cannot wrap into a small rate.
    uint64_t sum = 0;
    for (const Sent& each : m_sent)
        sum += each.bytes;
    return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

SorensonEncoder::SorensonEncoder(std::function<uint32_t()> timerMillis)
    : m_timerMillis(std::move(timerMillis))
{
}

SorensonEncoder::~SorensonEncoder()
{
    // The encoder goes before the tables it was made under are released.
    m_encoder.reset();
    if (m_tablesHeld) {
        std::lock_guard<std::recursive_mutex> hold(codecTableLock());
        QuantTable::release();
        DequantTable::release();
    }
}

void SorensonEncoder::setup(int32_t width, int32_t height, int32_t pixelFormat)
{
    m_width = width;
    m_height = height;
    m_pixelFormat = pixelFormat;
    if (m_encoder) {
        m_encoder.reset();
        m_output.clear();
    } else if (!m_tablesHeld) {
        std::lock_guard<std::recursive_mutex> hold(codecTableLock());
        // Both tables or neither: if one cannot be had the other is given back, and the next setup
        // tries again.
        const bool dequant = DequantTable::acquire() != nullptr;
        const bool quant = QuantTable::acquire() != nullptr;
        if (dequant && quant) {
            m_tablesHeld = true;
        } else {
            if (dequant)
                DequantTable::release();
            if (quant)
                QuantTable::release();
        }
    }
    if (m_tablesHeld)
        m_encoder = H263EncoderHandle::create(width, height);
}

MediaMessage* SorensonEncoder::encode(const CameraFrame& frame, int32_t* quality)
{
    if (!frame.pixels)
        return nullptr;
    if (frame.width != m_width || frame.height != m_height || frame.pixelFormat != m_pixelFormat) {
        setup(frame.width, frame.height, frame.pixelFormat);
        // A new encoder has no earlier picture to predict from, so the next frame must be a key
        // frame.
        m_frameIndex = 0;
        // Every second inter picture disposable, no skipping, no motion search, deblocking bit 0.
        if (m_encoder)
            m_encoder->setParams({ 28, 1, 0, 0, 1, 0, 1 });
        const bool wide = frame.pixelFormat == 4;
        // Rows are rounded up to 64 bytes and the height to 16 lines: 160 by 120 gives 640 * 128 +
        // 1024 = 82944 bytes. The 64-bit arithmetic lets oversized frames be caught below before
        // anything is allocated.
        const uint64_t rowBytes = (uint64_t(4) * uint64_t(std::max(frame.width, 0)) + 63) & ~uint64_t(63);
        const uint64_t rows = (uint64_t(std::max(frame.height, 0)) + 15) & ~uint64_t(15);
        m_output.clear();
        if (frame.width > 0 && frame.height > 0 && rowBytes * rows + 1024 <= (uint64_t(1) << 31)) {
            try {
                m_output.assign(size_t(rowBytes * rows + 1024), 0);
            } catch (const std::bad_alloc&) {
                m_output.clear();
            }
        }
        m_input.format = wide ? 3 : 2;
        m_input.width = frame.width;
        m_input.height = frame.height;
        m_input.bottomUp = 1;
        m_input.rowBytes = (wide ? 4 : 3) * frame.width;
    }
    if (m_output.empty()) {
        if (quality)
            *quality = 0;
        return nullptr;
    }
    if (frame.bandwidth != m_lastBandwidth || frame.quality != m_lastQuality) {
        m_lastBandwidth = frame.bandwidth;
        m_lastQuality = frame.quality;
        // Quality below 1 means a byte budget per frame, so a bandwidth of 16384 at 15 frames a
        // second allows 1092; otherwise the quality is the target and there is no budget.
        if (frame.quality < 1) {
            m_targetQuality = 0;
            m_frameBudget = frame.frameRate > 0 ? uint32_t(std::max(0.0, frame.bandwidth / frame.frameRate)) : 0;
        } else {
            m_frameBudget = 0;
            m_targetQuality = frame.quality;
        }
    }
    const bool key = m_frameIndex == 0;
    // With an interval of 3 the index runs 0, 1, 2, 0, so every third frame is a key frame; an
    // interval of 0 or less makes every frame one.
    m_frameIndex = frame.keyFrameInterval > 0 ? (m_frameIndex + 1) % frame.keyFrameInterval : 0;
    m_input.pixels = const_cast<uint8_t*>(frame.pixels);
    H263EncodeResult result;
    result.pictureType = -1;
    uint32_t similarity = 0;
    int32_t status = kH263EncoderNoEncoder;
    if (m_encoder)
        status = m_encoder->encode(m_input, key, m_frameBudget, m_targetQuality, frame.frameRate, m_output.data(),
            uint32_t(m_output.size()), &result, &similarity);
    const uint32_t length = status == kH263Ok ? result.bytes : 0;
    // A frame that produced no bytes leaves the last reported quality standing.
    if (length > 0)
        m_lastQualityOut = int32_t(similarity);
    if (quality)
        *quality = m_lastQualityOut;

    const uint32_t now = m_timerMillis ? m_timerMillis() : 0;
    if (frame.bandwidth < 1 || frame.quality < 1) {
        m_meter.reset();
    } else if (m_meter.rate(now) > uint32_t(frame.bandwidth)) {
        m_meter.record(now, 0);
        // The receiver never gets the dropped picture, so the next one must not be predicted from
        // it.
        m_frameIndex = 0;
        return nullptr;
    } else {
        m_meter.record(now, length);
    }
    MediaMessage* message = MediaMessage::create(length + 1);
    if (!message)
        return nullptr;
    message->setType(9);
    message->setLength(length + 1);
    message->setTimestamp(now);
    // FLV frame type in the upper half (1 key, 2 inter, 3 disposable inter) and codec 2 in the
    // lower. Without an encoded picture the byte is 0x02, which SorensonVideoCodec::decodeFrame
    // refuses as below 16.
    static const uint8_t kFirstBytes[3] = { 0x12, 0x22, 0x32 };
    const int32_t type = status == kH263Ok ? result.pictureType : -1;
    message->data()[0] = type >= 0 && type <= 2 ? kFirstBytes[type] : 0x02;
    if (length)
        std::memcpy(message->data() + 1, m_output.data(), length);
    return message;
}

} // namespace tapestry
