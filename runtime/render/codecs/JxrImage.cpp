/*
 * Decodes a JPEG XR file in memory by asking the helper process for raw samples and converting
 * them, one 16 x 16 macroblock at a time, into 0xAARRGGBB words in a bitmap store. describe checks
 * the helper's account of the file and keeps it; the sizes and offsets used later are computed
 * from it. decode fetches the image samples, prepares and locks the store, then runs
 * normalizeSamples and onColorMacroblock for each block. A separate alpha plane takes a second
 * request, and its pass rewrites the stored colours, so it must follow the colour pass.
 */
#include "runtime/render/codecs/JxrImage.h"

#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/codecs/JpegXrHelperCall.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

constexpr uint8_t kJpegXrSignature[4] = { 0x49, 0x49, 0xBC, 0x01 };

// Pixel formats by their GUID's last byte.
constexpr uint32_t kPremultipliedBgra32 = 0x10;
constexpr uint32_t kPremultipliedRgba64 = 0x17;
constexpr uint32_t kPremultipliedRgbaFloat = 0x1A;
constexpr uint32_t kRgbe32 = 0x3D;

bool isCmyk(uint32_t format) { return format == 0x1C || format == 0x1F || format == 0x2C || format == 0x2D; }

// The YCC layouts decoded (8-bit, no alpha) and the bits jxrlib counts for each.
constexpr uint32_t kYcc420 = 0x44;
constexpr uint32_t kYcc422 = 0x45;
constexpr uint32_t kYcc444 = 0x48;
bool isYcc(uint32_t format) { return format == kYcc420 || format == kYcc422 || format == kYcc444; }
// A 4:2:0 unit covers 2 x 2 pixels with four luma and two chroma bytes, 48 bits; a 4:2:2 unit
// covers two pixels in 4 bytes; 4:4:4 has 3 bytes a pixel.
uint32_t yccUnitBits(uint32_t format) { return format == kYcc420 ? 48 : format == kYcc422 ? 32 : 24; }

// Sample rows before macroblock row `row`: 4:2:0 keeps two pixel rows in one line of units.
int64_t sampleRowsBefore(const JpegXrDescription& d, uint32_t row)
{
    return int64_t { row } * (d.formatByte == kYcc420 ? 8 : 16);
}
bool premultipliedIntegers(uint32_t format) { return format == kPremultipliedBgra32 || format == kPremultipliedRgba64; }

// Exponent 0 means zero or a subnormal, without the implicit leading bit; otherwise 0x400 restores
// that bit. 0x3C00 has exponent 15 and mantissa 0, giving 1024 x 2^-10 = 1. Infinities and NaN
// pass through and are settled by linear8 and srgb8.
float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t { half } >> 15;
    const uint32_t exponent = (half >> 10) & 0x1f;
    const uint32_t mantissa = half & 0x3ff;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// Copies instead of casting the pointer, since a sample in a packed row need not be aligned for T.
// The bytes are taken in the host's order.
template <typename T> T loadAt(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint8_t linear8(float x)
{
    // Only NaN differs from itself. It would pass through the clamp, and converting it to an
    // integer is undefined.
    if (!(x == x))
        return 0;
    return static_cast<uint8_t>(std::rint(std::clamp(255.0f * x, 0.0f, 255.0f)));
}

// Applies the sRGB transfer curve, with its straight segment near black: linear 0.5 becomes 188,
// where linear8 would give 128. Values out of range, infinities included, end at 0 or 255.
uint8_t srgb8(float x)
{
    if (!(x == x))
        return 0;
    float s = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::rint(std::clamp(255.0f * s, 0.0f, 255.0f)));
}

// The sample depth fits the channels in the bits of a pixel, so that a pixel's samples lie inside
// its row whatever the helper replied.
bool depthFits(const JpegXrDescription& d)
{
    const uint32_t bits = d.bitsPerPixel;
    switch (static_cast<JpegXrBitDepth>(d.bitDepth)) {
    case JpegXrBitDepth::OneBlackIsZero:
    case JpegXrBitDepth::OneWhiteIsZero:
        return d.channels == 1 && bits == 1;
    case JpegXrBitDepth::Five:
    case JpegXrBitDepth::FiveSixFive:
        return d.channels == 3 && bits == 16;
    case JpegXrBitDepth::Ten:
        return d.channels == 3 && bits == 32;
    case JpegXrBitDepth::Eight:
        if (isYcc(d.formatByte))
            return d.channels == 3 && bits == yccUnitBits(d.formatByte) && (d.flags & kJpegXrInterleavedAlpha) == 0;
        // More bits than the channels need are accepted as padding: three 8-bit channels in a
        // 32-bit pixel pass, and the fourth byte is skipped.
        return bits % 8 == 0 && bits >= 8 * d.channels;
    case JpegXrBitDepth::Sixteen:
    case JpegXrBitDepth::SixteenFixed:
    case JpegXrBitDepth::SixteenHalf:
        return bits % 8 == 0 && bits >= 16 * d.channels;
    case JpegXrBitDepth::ThirtyTwo:
    case JpegXrBitDepth::ThirtyTwoFixed:
    case JpegXrBitDepth::ThirtyTwoFloat:
        return bits % 8 == 0 && bits >= 32 * d.channels;
    }
    // A depth word outside the enumeration ends here and is refused, since it arrives as a plain
    // number from the helper.
    return false;
}

} // namespace

// Keeps the data pointer without copying the file. The bytes must stay in place until decoding is
// over, because describe and each samplesOf copy them into a request.
JxrImage::JxrImage(const uint8_t* data, uint32_t length, PixelStore* bits, const DecodeLimits& limits)
    : m_data(data)
    , m_length(length)
    , m_bits(bits)
    , m_limits(limits)
{
}

// Releases a lock that is still held but leaves the store's pixels to the caller.
JxrImage::~JxrImage()
{
    unlock();
    close();
}

// Clearing m_described makes the next decode describe the file again. The store and its lock are
// not touched.
void JxrImage::close()
{
    m_described = false;
    m_description = {};
    m_transparent = false;
    m_width = 0;
    m_height = 0;
}

// Undoes a lifting transform in integers: red is built on green and blue on red, so the three
// steps keep their order and only the results are clamped. With y 100, cb 118 and cr 148, u is 10
// and v is 20, so green is 95, red 10 + 95 - 10 = 95 and blue 115.
void JxrImage::yccToRgb(int32_t y, int32_t cb, int32_t cr, uint32_t rgb[3])
{
    // Halves round down, negative ones too (arithmetic shifts).
    const int32_t u = 128 - cb;
    const int32_t v = cr - 128;
    const int32_t g = y - (u >> 1);
    const int32_t r = u + g - ((v + 1) >> 1);
    const int32_t b = v + r;
    rgb[0] = static_cast<uint32_t>(std::clamp(r, 0, 255));
    rgb[1] = static_cast<uint32_t>(std::clamp(g, 0, 255));
    rgb[2] = static_cast<uint32_t>(std::clamp(b, 0, 255));
}

uint8_t JxrImage::linearToSrgb8(uint8_t value) { return srgb8(static_cast<float>(value) / 255.0f); }

// Sends the whole file to the helper and stores the description last, so any failure leaves the
// object as close left it.
bool JxrImage::describe()
{
    close();
    // The length test also keeps the signature comparison inside the data.
    if (!m_data || m_length < 32 || std::memcmp(m_data, kJpegXrSignature, 4) != 0)
        return false;
    // A negative limit counts as 0, which makes every reply fail the side test below.
    auto maxSide = static_cast<uint32_t>(std::max(m_limits.maxDimension, 0));
    std::vector<uint8_t> request = JpegXrHelperCall::newRequest(JpegXrHelperMode::Describe, maxSide, maxSide, m_length);
    std::memcpy(request.data() + kJpegXrRequestHeaderSize, m_data, m_length);
    JpegXrHelperCall::Extent extent;
    // Only the output size is set: a description runs within the base memory and time.
    extent.maxOutputBytes = kJpegXrDescriptionSize;
    std::vector<uint8_t> reply = JpegXrHelperCall::run(request, extent);
    // The exact length also rules out the empty vector of a failed run before any word is read.
    if (reply.size() != kJpegXrReplyHeaderSize + kJpegXrDescriptionSize)
        return false;
    uint32_t width = getJpegXrWord(reply.data() + 4);
    uint32_t height = getJpegXrWord(reply.data() + 8);
    const uint8_t* words = reply.data() + kJpegXrReplyHeaderSize;
    JpegXrDescription d;
    d.formatByte = getJpegXrWord(words);
    d.channels = getJpegXrWord(words + 4);
    d.bitDepth = getJpegXrWord(words + 8);
    d.bitsPerPixel = getJpegXrWord(words + 12);
    d.flags = getJpegXrWord(words + 16);
    d.storageWidth = getJpegXrWord(words + 20);
    d.storageHeight = getJpegXrWord(words + 24);
    // The reply is held to what the request allowed and to a consistent description.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide || d.channels < 1 || d.channels > 5
        || d.formatByte > 0xff || d.storageWidth != (width + 15) / 16 * 16 || d.storageHeight != (height + 15) / 16 * 16
        || jpegXrSampleRowBytes(d) == 0 || !depthFits(d)
        || !m_limits.allows(static_cast<int32_t>(width), static_cast<int32_t>(height))
        || !jpegXrSizeDecodable(d.storageWidth, d.storageHeight, 4)
        || jpegXrSampleRowBytes(d) * d.storageHeight > 0x7fffffff)
        return false;
    // Later steps rely on the checks just passed: storage sides are the image's rounded up to a
    // multiple of 16 (100 becomes 112), a pixel's samples lie inside its row, and all sample rows
    // together stay below 2^31 bytes.
    m_description = d;
    m_width = static_cast<int32_t>(width);
    m_height = static_cast<int32_t>(height);
    m_described = true;
    return true;
}

// A separate alpha plane makes the image transparent and deferrable whatever else the flags say;
// interleaved alpha counts only when the image data is inside the file. The output flag is cleared
// first, so a failure leaves it false.
bool JxrImage::readSize(bool* deferrable)
{
    if (deferrable)
        *deferrable = false;
    if (!describe())
        return false;
    if (m_description.flags & kJpegXrAlphaPlane) {
        m_transparent = true;
        if (deferrable)
            *deferrable = true;
        return true;
    }
    m_transparent = (m_description.flags & kJpegXrInterleavedAlpha) && (m_description.flags & kJpegXrImageInside);
    return true;
}

// Requests one plane's samples and accepts them only if size and description match what describe
// stored. On success rows counts the macroblock rows delivered, and the samples start at
// kJpegXrSamplesHeaderSize in reply.
bool JxrImage::samplesOf(JpegXrHelperMode mode, std::vector<uint8_t>& reply, uint32_t& rows, bool& stopped) const
{
    const int64_t rowBytes = jpegXrSampleRowBytes(m_description);
    const int64_t sampleBytes = rowBytes * m_description.storageHeight;
    std::vector<uint8_t> request
        = JpegXrHelperCall::newRequest(mode, static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), m_length);
    std::memcpy(request.data() + kJpegXrRequestHeaderSize, m_data, m_length);
    JpegXrHelperCall::Extent extent;
    // The helper holds the samples and jxrlib's working rows.
    extent.addressSpaceBytes = 2 * static_cast<uint64_t>(sampleBytes)
        + JpegXrHelperCall::kBytesPerColumn * uint64_t { m_description.storageWidth };
    // One millisecond per 1000 pixels: 4000 x 3000 adds 12 seconds to the base time.
    extent.wallClockMs = static_cast<uint32_t>(int64_t { m_width } * m_height / JpegXrHelperCall::kPixelsPerMs);
    // The 8 bytes are the row count and the stopped word that follow the description.
    extent.maxOutputBytes = kJpegXrDescriptionSize + 8 + static_cast<size_t>(sampleBytes);
    reply = JpegXrHelperCall::run(request, extent);
    // The length test guards the word reads, as a failed run answers an empty vector.
    if (reply.size() < kJpegXrSamplesHeaderSize || getJpegXrWord(reply.data() + 4) != uint32_t(m_width)
        || getJpegXrWord(reply.data() + 8) != uint32_t(m_height))
        return false;
    // The description must be the size pass's.
    uint8_t expected[kJpegXrDescriptionSize];
    // Written out as words and compared as bytes. A different description would mean another row
    // length or sample layout than the one the conversion uses.
    const uint32_t words[8]
        = { m_description.formatByte, m_description.channels, m_description.bitDepth, m_description.bitsPerPixel,
              m_description.flags, m_description.storageWidth, m_description.storageHeight, m_description.reserved };
    for (int i = 0; i < 8; ++i)
        putJpegXrWord(expected + 4 * i, words[i]);
    if (std::memcmp(reply.data() + kJpegXrReplyHeaderSize, expected, sizeof expected) != 0)
        return false;
    rows = getJpegXrWord(reply.data() + kJpegXrReplyHeaderSize + kJpegXrDescriptionSize);
    const uint32_t stoppedWord = getJpegXrWord(reply.data() + kJpegXrReplyHeaderSize + kJpegXrDescriptionSize + 4);
    stopped = stoppedWord != 0;
    // Fewer rows are accepted only with the stopped word at 1: for a storage height of 64, three
    // rows pass when stopped and otherwise all four are required. The exact length keeps the loops
    // in decode inside the reply.
    return stoppedWord <= 1 && rows <= m_description.storageHeight / 16
        && (stopped || rows == m_description.storageHeight / 16)
        && reply.size() == kJpegXrSamplesHeaderSize + uint64_t { rows } * 16 * static_cast<uint64_t>(rowBytes);
}

// Allocates the store and leaves it locked for the macroblock passes; on failure no lock remains.
bool JxrImage::prepareBitmap()
{
    // Padded to whole macroblocks, which are written without clipping.
    if (!m_bits->allocateWithStorage(5, m_width, m_height, static_cast<int32_t>(m_description.storageWidth),
            static_cast<int32_t>(m_description.storageHeight)))
        return false;
    // Covers interleaved alpha only. For a separate plane decode sets the flag once that plane has
    // been applied.
    m_bits->setHasAlpha((m_description.flags & kJpegXrInterleavedAlpha) != 0);
    m_bits->lockBits(1);
    m_locked = true;
    // macroblockRow does no bounds checks, so each row must have room for the padded width.
    if (m_bits->getPixels() && m_bits->rowBytes() >= int64_t { m_description.storageWidth } * 4)
        return true;
    unlock();
    m_bits->freeBits(0);
    return false;
}

// m_locked makes repeated calls harmless, so each exit path and the destructor can call this
// without knowing whether a lock is held.
void JxrImage::unlock()
{
    if (m_locked)
        m_bits->unlockBits();
    m_locked = false;
}

uint32_t* JxrImage::macroblockRow(int32_t column, int32_t row, int32_t line) const
{
    uint8_t* pixels = m_bits->getPixels();
    return reinterpret_cast<uint32_t*>(pixels + (int64_t { row } * 16 + line) * m_bits->rowBytes())
        + int64_t { column } * 16;
}

// Unpacks one macroblock into 256 pixels of consecutive channels. Integer depths are reduced to
// 0..255 in ints; fixed, half, float and RGBE samples go to floats, with 1.0 as full scale.
// isFloat tells the two passes which array to read.
void JxrImage::normalizeSamples(
    const JpegXrDescription& d, const uint8_t* rows, int64_t rowBytes, int32_t column, Samples& out)
{
    const int32_t channels = static_cast<int32_t>(d.channels);
    const auto depth = static_cast<JpegXrBitDepth>(d.bitDepth);
    const int32_t pixelBits = static_cast<int32_t>(d.bitsPerPixel);
    const bool bgr = (d.flags & kJpegXrBgrOrder) != 0;
    out.channels = channels;
    out.isFloat = depth == JpegXrBitDepth::SixteenFixed || depth == JpegXrBitDepth::SixteenHalf
        || depth == JpegXrBitDepth::ThirtyTwoFixed || depth == JpegXrBitDepth::ThirtyTwoFloat
        || d.formatByte == kRgbe32;
    // Handled apart because several pixels share a unit, so the per-pixel offset used further down
    // does not apply.
    if (isYcc(d.formatByte)) {
        // Y, Cb and Cr of each pixel from jxrlib's units; a chroma sample serves the pixels of its unit.
        out.channels = 3;
        out.isFloat = false;
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                const int64_t pixel = int64_t { column } * 16 + x;
                int32_t* ints = out.ints + (y * 16 + x) * 3;
                if (d.formatByte == kYcc420) {
                    const uint8_t* unit = rows + (y / 2) * rowBytes + pixel / 2 * 6;
                    ints[0] = unit[(y % 2) * 2 + pixel % 2];
                    ints[1] = unit[4];
                    ints[2] = unit[5];
                } else if (d.formatByte == kYcc422) {
                    // Here luma sits in the odd bytes and chroma in the even ones: pixel 5 uses
                    // the unit at byte 8 and luma byte 3.
                    const uint8_t* unit = rows + y * rowBytes + pixel / 2 * 4;
                    ints[0] = unit[1 + 2 * (pixel % 2)];
                    ints[1] = unit[0];
                    ints[2] = unit[2];
                } else {
                    const uint8_t* at = rows + y * rowBytes + pixel * 3;
                    ints[0] = at[0];
                    ints[1] = at[1];
                    ints[2] = at[2];
                }
            }
        }
        return;
    }
    for (int32_t y = 0; y < 16; ++y) {
        const uint8_t* line = rows + y * rowBytes;
        for (int32_t x = 0; x < 16; ++x) {
            const int64_t pixel = int64_t { column } * 16 + x;
            int32_t* ints = out.ints + (y * 16 + x) * channels;
            float* floats = out.floats + (y * 16 + x) * channels;
            const uint8_t* at = line + pixel * pixelBits / 8;
            switch (depth) {
            case JpegXrBitDepth::OneWhiteIsZero:
            case JpegXrBitDepth::OneBlackIsZero: {
                // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
                const bool set = (line[pixel / 8] >> (7 - pixel % 8)) & 1;
                // The comparison inverts the bit for the white-is-zero depth, where a set bit
                // gives 0 and a clear one 255.
                ints[0] = (depth == JpegXrBitDepth::OneWhiteIsZero) != set ? 255 : 0;
                break;
            }
            case JpegXrBitDepth::Five:
            case JpegXrBitDepth::FiveSixFive: {
                // Blue in the low field, red in the high one.
                const uint32_t word = loadAt<uint16_t>(at);
                // Repeating the top bits in the low ones reaches the full range: 31 becomes 255
                // and 16 becomes 132, where a plain shift would stop at 248.
                auto wide5 = [](uint32_t v) { return static_cast<int32_t>((v << 3) | (v >> 2)); };
                if (depth == JpegXrBitDepth::Five) {
                    ints[0] = wide5((word >> 10) & 31);
                    ints[1] = wide5((word >> 5) & 31);
                } else {
                    ints[0] = wide5(word >> 11);
                    const uint32_t green = (word >> 5) & 63;
                    ints[1] = static_cast<int32_t>((green << 2) | (green >> 4));
                }
                ints[2] = wide5(word & 31);
                break;
            }
            case JpegXrBitDepth::Ten: {
                const uint32_t word = loadAt<uint32_t>(at);
                // The two low bits of each 10-bit field are dropped, so 1023 becomes 255.
                ints[0] = static_cast<int32_t>(((word >> 20) & 1023) >> 2);
                ints[1] = static_cast<int32_t>(((word >> 10) & 1023) >> 2);
                ints[2] = static_cast<int32_t>((word & 1023) >> 2);
                break;
            }
            default:
                for (int32_t c = 0; c < channels; ++c) {
                    switch (depth) {
                    case JpegXrBitDepth::Eight:
                        ints[c] = at[c];
                        break;
                    case JpegXrBitDepth::Sixteen:
                        ints[c] = loadAt<uint16_t>(at + 2 * c) >> 8;
                        break;
                    case JpegXrBitDepth::SixteenFixed:
                        // Signed fixed point with 13 fraction bits: 8192 is 1.0, and values below
                        // 0 or above 1 are left for the 8-bit conversion to clamp. The 32-bit form
                        // has 24 fraction bits.
                        floats[c] = std::ldexp(static_cast<float>(loadAt<int16_t>(at + 2 * c)), -13);
                        break;
                    case JpegXrBitDepth::SixteenHalf:
                        floats[c] = halfToFloat(loadAt<uint16_t>(at + 2 * c));
                        break;
                    case JpegXrBitDepth::ThirtyTwo:
                        ints[c] = static_cast<int32_t>(loadAt<uint32_t>(at + 4 * c) >> 24);
                        break;
                    case JpegXrBitDepth::ThirtyTwoFixed:
                        floats[c] = std::ldexp(static_cast<float>(loadAt<int32_t>(at + 4 * c)), -24);
                        break;
                    case JpegXrBitDepth::ThirtyTwoFloat:
                        floats[c] = loadAt<float>(at + 4 * c);
                        break;
                    default:
                        ints[c] = 0;
                        break;
                    }
                }
                // Comes before the RGBE step, so that the mantissas are already in red, green,
                // blue order. With fewer than three channels, index 2 would belong to another
                // pixel.
                if (bgr && channels >= 3) {
                    std::swap(ints[0], ints[2]);
                    std::swap(floats[0], floats[2]);
                }
                if (d.formatByte == kRgbe32 && channels == 4) {
                    // Three mantissas and a shared exponent.
                    const int exponent = ints[3] - 136;
                    // 136 is the exponent bias of 128 plus 8 for the mantissa's bits: mantissa 128
                    // with exponent byte 129 gives 128 x 2^-7 = 1.
                    for (int32_t c = 0; c < 3; ++c)
                        floats[c] = std::ldexp(static_cast<float>(ints[c]), exponent);
                    out.channels = 3;
                }
                break;
            }
        }
    }
    // RGBE leaves three channels a pixel: pack them.
    if (d.formatByte == kRgbe32 && channels == 4) {
        // Packing in place works in ascending order because a value never moves up: pixel 1 goes
        // from 4..6 to 3..5, after pixel 0 has been read. The loop above still addresses four
        // channels a pixel, so this has to wait until it ends.
        for (int32_t i = 0; i < 256; ++i) {
            for (int32_t c = 0; c < 3; ++c)
                out.floats[i * 3 + c] = out.floats[i * 4 + c];
        }
    }
}

// Writes one macroblock of colours to the store, premultiplied when alpha is interleaved and
// opaque otherwise. Padding pixels beyond the image are written too, which the padded allocation
// has room for.
void JxrImage::onColorMacroblock(int32_t column, int32_t row, const Samples& samples)
{
    const uint32_t format = m_description.formatByte;
    const bool interleaved = (m_description.flags & kJpegXrInterleavedAlpha) != 0;
    const int32_t channels = samples.channels;
    if (channels == 2)
        return;
    const bool cmyk = isCmyk(format) && channels >= 4;
    const bool ycc = isYcc(format) && channels == 3;
    // Interleaved alpha is the last channel. The tests below ask for an index above 0, so a lone
    // channel is read as grey and never as alpha.
    const int32_t alphaIndex = interleaved ? channels - 1 : -1;
    const bool linearColour = format == kPremultipliedRgbaFloat;
    for (int32_t y = 0; y < 16; ++y) {
        uint32_t* out = macroblockRow(column, row, y);
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t* ints = samples.ints + (y * 16 + x) * channels;
            const float* floats = samples.floats + (y * 16 + x) * channels;
            uint32_t colour[3];
            uint32_t alpha = 255;
            if (samples.isFloat) {
                float value[3];
                if (channels == 1) {
                    value[0] = value[1] = value[2] = floats[0];
                } else if (cmyk) {
                    // Black is added to each ink and the sum taken from full scale: ink 0.25 with
                    // black 0.5 leaves 0.25. The floor at 0 catches sums above 1.
                    for (int32_t c = 0; c < 3; ++c)
                        value[c] = std::max(0.0f, 1.0f - (floats[c] + floats[3]));
                } else {
                    std::copy_n(floats, 3, value);
                }
                // The premultiplied float format stays linear here because onAlphaMacroblock
                // applies the sRGB curve itself; encoding in both passes would apply it twice.
                for (int32_t c = 0; c < 3; ++c)
                    colour[c] = linearColour ? linear8(value[c]) : srgb8(value[c]);
                if (alphaIndex > 0)
                    alpha = linear8(floats[alphaIndex]);
            } else {
                if (channels == 1) {
                    colour[0] = colour[1] = colour[2] = static_cast<uint32_t>(ints[0]);
                } else if (ycc) {
                    yccToRgb(ints[0], ints[1], ints[2], colour);
                } else if (cmyk) {
                    // Clamped while still signed: inks of 100 and black of 200 give -45, which
                    // would wrap to a huge unsigned value and spill into the neighbouring bytes of
                    // the pixel.
                    for (int32_t c = 0; c < 3; ++c)
                        colour[c] = static_cast<uint32_t>(std::max(0, 255 - ints[c] - ints[3]));
                } else {
                    for (int32_t c = 0; c < 3; ++c)
                        colour[c] = static_cast<uint32_t>(ints[c]);
                }
                if (alphaIndex > 0)
                    alpha = static_cast<uint32_t>(ints[alphaIndex]);
            }
            // Colours stored premultiplied are only capped at their alpha; the others are scaled,
            // so 200 at alpha 128 becomes 100. Pixels that fail the test are made opaque.
            if (alphaIndex > 0 && channels >= 3) {
                for (uint32_t& c : colour)
                    c = premultipliedIntegers(format) ? std::min(c, alpha) : (c * alpha) >> 8;
            } else {
                alpha = 255;
            }
            out[x] = alpha << 24 | colour[0] << 16 | colour[1] << 8 | colour[2];
        }
    }
}

// Reads back the words of the colour pass and multiplies alpha into them, so it may run only once
// per macroblock. Alpha is the last channel of each sample pixel.
void JxrImage::onAlphaMacroblock(int32_t column, int32_t row, const Samples& samples)
{
    const uint32_t format = m_description.formatByte;
    const int32_t channels = samples.channels;
    for (int32_t y = 0; y < 16; ++y) {
        uint32_t* out = macroblockRow(column, row, y);
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t at = (y * 16 + x) * channels + channels - 1;
            const uint32_t a = samples.isFloat ? linear8(samples.floats[at]) : static_cast<uint32_t>(samples.ints[at]);
            const uint32_t word = out[x];
            uint32_t c[3] = { (word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff };
            if (format == kPremultipliedRgbaFloat) {
                for (int32_t i = 0; i < 3; ++i) {
                    const uint32_t s = linearToSrgb8(static_cast<uint8_t>(c[i]));
                    // Both forms compute (p + p / 256 + 1) / 256 rounded down, with p = s * a, so
                    // red is rounded like the other two. The product with 257 stays below 2^24 and
                    // cannot overflow.
                    c[i] = i == 0 ? (s * a * 257 + 256) >> 16 : (s * a + ((s * a) >> 8) + 1) >> 8;
                }
            } else if (premultipliedIntegers(format)) {
                // Already premultiplied: a colour above its alpha would make no valid pixel.
                for (uint32_t& v : c)
                    v = std::min(v, a);
            } else {
                // Approximates a division by 255: 255 stays 255 at alpha 255 and becomes 128 at
                // alpha 128.
                for (uint32_t& v : c)
                    v = (v * a + ((v * a) >> 8) + 1) >> 8;
            }
            out[x] = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
        }
    }
}

// Works with or without an earlier readSize. True means the store holds pixels, possibly only the
// macroblock rows before an error in the image plane.
bool JxrImage::decode()
{
    m_macroblocks = 0;
    if (!m_described && !describe())
        return false;
    const int64_t rowBytes = jpegXrSampleRowBytes(m_description);
    const int32_t columns = static_cast<int32_t>(m_description.storageWidth / 16);
    std::vector<uint8_t> reply;
    uint32_t rows = 0;
    bool stopped = false;
    // The samples are fetched before the store is prepared, so a failing helper costs no
    // allocation.
    if (!(m_description.flags & kJpegXrImageInside) || !samplesOf(JpegXrHelperMode::ImageSamples, reply, rows, stopped)
        || !prepareBitmap()) {
        unlock();
        return false;
    }
    const uint8_t* samples = reply.data() + kJpegXrSamplesHeaderSize;
    for (uint32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            // m_samples is scratch shared by all blocks and overwritten by each call, so every
            // block is written to the store before the next is unpacked.
            normalizeSamples(
                m_description, samples + sampleRowsBefore(m_description, row) * rowBytes, rowBytes, column, m_samples);
            onColorMacroblock(column, static_cast<int32_t>(row), m_samples);
            ++m_macroblocks;
        }
    }
    // An error in the image plane keeps what was decoded before it.
    if (stopped) {
        // The alpha plane is not requested for a stopped image, so the rows converted so far stay
        // opaque when alpha is separate.
        unlock();
        return true;
    }
    if (m_description.flags & kJpegXrInterleavedAlpha)
        m_bits->setHasAlpha(true);
    if (!(m_description.flags & kJpegXrAlphaPlane)) {
        unlock();
        return true;
    }
    reply.clear();
    // Unlike in the image plane, an error here fails the whole decode: the rows not reached would
    // keep colours without their alpha. The store is unlocked first and then freed.
    if (!(m_description.flags & kJpegXrAlphaInside) || !samplesOf(JpegXrHelperMode::AlphaSamples, reply, rows, stopped)
        || stopped) {
        unlock();
        m_bits->freeBits(0);
        return false;
    }
    // The second reply replaced the buffer, so the earlier pointer is no longer valid.
    samples = reply.data() + kJpegXrSamplesHeaderSize;
    for (uint32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            normalizeSamples(
                m_description, samples + sampleRowsBefore(m_description, row) * rowBytes, rowBytes, column, m_samples);
            onAlphaMacroblock(column, static_cast<int32_t>(row), m_samples);
        }
    }
    // Set only now that every word carries its real alpha.
    m_bits->setHasAlpha(true);
    unlock();
    return true;
}

} // namespace tapestry
