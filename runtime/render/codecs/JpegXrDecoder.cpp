#include "runtime/render/codecs/JpegXrDecoder.h"

#include "runtime/render/bitmaps/PixelStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

namespace tapestry {

namespace {

constexpr uint8_t kSignature[4] = { 0x49, 0x49, 0xBC, 0x01 };

// jxrlib decodes whole macroblocks of 16 x 16 pixels: its output buffer covers the rounded-up size.
constexpr int64_t kMacroblock = 16;

int64_t roundUp(int64_t value) { return (value + kMacroblock - 1) / kMacroblock * kMacroblock; }

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    if (a == 255)
        return 0xff000000u | r << 16 | g << 8 | b;
    if (a == 0)
        return 0;
    return a << 24 | ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
}

} // namespace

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
    if (m_decoder) {
        auto* decoder = static_cast<PKImageDecode*>(m_decoder);
        decoder->Release(&decoder);
        m_decoder = nullptr;
    }
    // A decoder does not own a stream it was handed: the stream is closed here.
    if (m_stream) {
        auto* stream = static_cast<WMPStream*>(m_stream);
        CloseWS_Memory(&stream);
        m_stream = nullptr;
    }
}

bool JpegXrDecoder::readHeader()
{
    close();
    if (!m_data || m_length < 32 || std::memcmp(m_data, kSignature, 4) != 0)
        return false;
    // jxrlib reads from a stream over the caller's bytes; it does not write to them.
    WMPStream* stream = nullptr;
    if (CreateWS_Memory(&stream, const_cast<uint8_t*>(m_data), m_length) < 0)
        return false;
    m_stream = stream;
    PKImageDecode* decoder = nullptr;
    if (PKImageDecode_Create_WMP(&decoder) < 0)
        return false;
    m_decoder = decoder;
    I32 width = 0;
    I32 height = 0;
    PKPixelFormatGUID format;
    if (decoder->Initialize(decoder, stream) < 0 || decoder->GetSize(decoder, &width, &height) < 0
        || decoder->GetPixelFormat(decoder, &format) < 0)
        return false;
    if (width < 1 || height < 1 || !m_limits.allows(width, height))
        return false;
    struct Known {
        const PKPixelFormatGUID* guid;
        Layout layout;
        int32_t bytes;
        bool alpha;
    };
    static const Known kKnown[] = {
        { &GUID_PKPixelFormat8bppGray, Layout::Grey8, 1, false },
        { &GUID_PKPixelFormat24bppBGR, Layout::Bgr24, 3, false },
        { &GUID_PKPixelFormat24bppRGB, Layout::Rgb24, 3, false },
        { &GUID_PKPixelFormat32bppBGR, Layout::Bgr32, 4, false },
        { &GUID_PKPixelFormat32bppBGRA, Layout::Bgra32, 4, true },
        { &GUID_PKPixelFormat32bppPBGRA, Layout::PremultipliedBgra32, 4, true },
        { &GUID_PKPixelFormat32bppRGBA, Layout::Rgba32, 4, true },
    };
    for (const Known& known : kKnown) {
        if (std::memcmp(&format, known.guid, sizeof format) == 0) {
            m_layout = known.layout;
            m_bytesPerPixel = known.bytes;
            m_hasAlpha = known.alpha;
            // jxrlib leaves the alpha plane undecoded unless asked for it.
            decoder->WMP.wmiSCP.uAlphaMode = known.alpha ? 2 : 0;
            m_width = width;
            m_height = height;
            return true;
        }
    }
    return false;
}

bool JpegXrDecoder::decode()
{
    if (!m_decoder || m_width < 1 || m_height < 1)
        return false;
    // The scratch buffer is sized in 64 bits and held to the store's own limit before anything is
    // allocated.
    int64_t stride = roundUp(m_width) * m_bytesPerPixel;
    int64_t scratchSize = stride * roundUp(m_height);
    if (int64_t { m_width } * 4 * m_height > 0x7fffffff || scratchSize > 0x7fffffff)
        return false;
    if (!m_target->allocate(5, m_width, m_height, nullptr, false, false))
        return false;
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(static_cast<size_t>(scratchSize));
    } catch (const std::bad_alloc&) {
        m_target->freeBits(0);
        return false;
    }
    auto* decoder = static_cast<PKImageDecode*>(m_decoder);
    PKRect rect = { 0, 0, m_width, m_height };
    if (decoder->Copy(decoder, &rect, scratch.data(), static_cast<U32>(stride)) < 0) {
        m_target->freeBits(0);
        return false;
    }
    m_target->setHasAlpha(m_hasAlpha);
    m_target->lockBits(1);
    uint8_t* pixels = m_target->getPixels();
    int32_t rowBytes = m_target->rowBytes();
    for (int32_t y = 0; pixels && y < m_height; ++y) {
        const uint8_t* in = scratch.data() + y * stride;
        uint8_t* out = pixels + static_cast<int64_t>(y) * rowBytes;
        for (int32_t x = 0; x < m_width; ++x, in += m_bytesPerPixel) {
            uint32_t word = 0;
            switch (m_layout) {
            case Layout::Grey8:
                word = 0xff000000u | uint32_t { in[0] } * 0x010101u;
                break;
            case Layout::Bgr24:
            case Layout::Bgr32:
                word = premultiplied(255, in[2], in[1], in[0]);
                break;
            case Layout::Rgb24:
                word = premultiplied(255, in[0], in[1], in[2]);
                break;
            case Layout::Bgra32:
                word = premultiplied(in[3], in[2], in[1], in[0]);
                break;
            case Layout::PremultipliedBgra32: {
                // Already premultiplied; a colour above its alpha is clamped.
                uint32_t a = in[3];
                word = a << 24 | std::min<uint32_t>(in[2], a) << 16 | std::min<uint32_t>(in[1], a) << 8
                    | std::min<uint32_t>(in[0], a);
                break;
            }
            case Layout::Rgba32:
                word = premultiplied(in[3], in[0], in[1], in[2]);
                break;
            }
            std::memcpy(out + static_cast<int64_t>(x) * 4, &word, 4);
        }
    }
    m_target->unlockBits();
    return pixels != nullptr;
}

} // namespace tapestry
