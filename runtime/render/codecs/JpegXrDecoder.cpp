#include "runtime/render/codecs/JpegXrDecoder.h"

#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/codecs/JpegXrHelperCall.h"
#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

constexpr uint8_t kJpegXrSignature[4] = { 0x49, 0x49, 0xBC, 0x01 };

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    if (a == 255)
        return 0xff000000u | r << 16 | g << 8 | b;
    if (a == 0)
        return 0;
    return a << 24 | ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
}

// One pixel of the helper's layout as a premultiplied word. Any bytes give a valid word.
uint32_t convertPixel(JpegXrLayout layout, const uint8_t* in)
{
    switch (layout) {
    case JpegXrLayout::Grey8:
        return 0xff000000u | uint32_t { in[0] } * 0x010101u;
    case JpegXrLayout::Bgr24:
    case JpegXrLayout::Bgr32:
        return premultiplied(255, in[2], in[1], in[0]);
    case JpegXrLayout::Rgb24:
        return premultiplied(255, in[0], in[1], in[2]);
    case JpegXrLayout::Bgra32:
        return premultiplied(in[3], in[2], in[1], in[0]);
    case JpegXrLayout::PremultipliedBgra32: {
        // Already premultiplied; a colour above its alpha is clamped.
        uint32_t a = in[3];
        return a << 24 | std::min<uint32_t>(in[2], a) << 16 | std::min<uint32_t>(in[1], a) << 8
            | std::min<uint32_t>(in[0], a);
    }
    case JpegXrLayout::Rgba32:
        return premultiplied(in[3], in[0], in[1], in[2]);
    }
    return 0;
}

} // namespace

JpegXrHelperSettings JpegXrDecoder::helperSettings() { return JpegXrHelperCall::settings(); }

void JpegXrDecoder::setHelperSettings(const JpegXrHelperSettings& settings) { JpegXrHelperCall::setSettings(settings); }

JpegXrDecoder::JpegXrDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits)
    : m_data(data)
    , m_length(length)
    , m_target(target)
    , m_limits(limits)
{
}

JpegXrDecoder::~JpegXrDecoder() { close(); }

void JpegXrDecoder::close()
{
    m_bytesPerPixel = 0;
    m_width = 0;
    m_height = 0;
    m_hasAlpha = false;
}

std::vector<uint8_t> JpegXrDecoder::askHelper(JpegXrHelperMode mode, uint32_t maxWidth, uint32_t maxHeight) const
{
    bool decoding = mode == JpegXrHelperMode::Decode;
    uint64_t pixelBytes = decoding ? uint64_t(m_width) * uint64_t(m_height) * uint64_t(m_bytesPerPixel) : 0;
    std::vector<uint8_t> request = JpegXrHelperCall::newRequest(mode, maxWidth, maxHeight, m_length);
    std::memcpy(request.data() + kJpegXrRequestHeaderSize, m_data, m_length);
    JpegXrHelperCall::Extent extent;
    // A decode needs room for twice its macroblock buffer and jxrlib's working rows.
    if (decoding) {
        uint64_t scratch = static_cast<uint64_t>(jpegXrScratchBytes(m_width, m_height, m_bytesPerPixel));
        extent.addressSpaceBytes = 2 * scratch + JpegXrHelperCall::kBytesPerColumn * uint64_t(m_width);
        extent.wallClockMs = static_cast<uint32_t>(int64_t { m_width } * m_height / JpegXrHelperCall::kPixelsPerMs);
    }
    extent.maxOutputBytes = static_cast<size_t>(pixelBytes);
    std::vector<uint8_t> reply = JpegXrHelperCall::run(request, extent);
    if (reply.empty())
        return {};
    uint32_t width = getJpegXrWord(reply.data() + 4);
    uint32_t height = getJpegXrWord(reply.data() + 8);
    auto layout = static_cast<JpegXrLayout>(getJpegXrWord(reply.data() + 12));
    int32_t bytesPerPixel = jpegXrBytesPerPixel(layout);
    if (bytesPerPixel == 0 || width > maxWidth || height > maxHeight
        || !jpegXrSizeDecodable(width, height, bytesPerPixel))
        return {};
    if (reply.size() != kJpegXrReplyHeaderSize + pixelBytes
        || (decoding && (int64_t { width } != m_width || int64_t { height } != m_height || layout != m_layout)))
        return {};
    return reply;
}

bool JpegXrDecoder::readHeader()
{
    close();
    if (!m_data || m_length < 32 || std::memcmp(m_data, kJpegXrSignature, 4) != 0)
        return false;
    auto maxSide = static_cast<uint32_t>(std::max(m_limits.maxDimension, 0));
    std::vector<uint8_t> reply = askHelper(JpegXrHelperMode::Header, maxSide, maxSide);
    if (reply.empty())
        return false;
    auto width = static_cast<int32_t>(getJpegXrWord(reply.data() + 4));
    auto height = static_cast<int32_t>(getJpegXrWord(reply.data() + 8));
    if (!m_limits.allows(width, height))
        return false;
    m_layout = static_cast<JpegXrLayout>(getJpegXrWord(reply.data() + 12));
    m_bytesPerPixel = jpegXrBytesPerPixel(m_layout);
    m_hasAlpha = jpegXrLayoutHasAlpha(m_layout);
    m_width = width;
    m_height = height;
    return true;
}

bool JpegXrDecoder::decode()
{
    if (m_bytesPerPixel == 0 || !jpegXrSizeDecodable(m_width, m_height, m_bytesPerPixel))
        return false;
    std::vector<uint8_t> reply
        = askHelper(JpegXrHelperMode::Decode, static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height));
    if (reply.empty() || !m_target->allocate(5, m_width, m_height, nullptr, false, false))
        return false;
    m_target->setHasAlpha(m_hasAlpha);
    m_target->lockBits(1);
    uint8_t* pixels = m_target->getPixels();
    int32_t rowBytes = m_target->rowBytes();
    const uint8_t* in = reply.data() + kJpegXrReplyHeaderSize;
    for (int32_t y = 0; pixels && y < m_height; ++y) {
        uint8_t* out = pixels + static_cast<int64_t>(y) * rowBytes;
        for (int32_t x = 0; x < m_width; ++x, in += m_bytesPerPixel) {
            uint32_t word = convertPixel(m_layout, in);
            std::memcpy(out + static_cast<int64_t>(x) * 4, &word, 4);
        }
    }
    m_target->unlockBits();
    return pixels != nullptr;
}

} // namespace tapestry
