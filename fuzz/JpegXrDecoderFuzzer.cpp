// libFuzzer target: the JPEG XR decoder and writer, whose jxrlib runs in the helper program (linked
// beside this program by the build) under memory and time limits. An input that starts with the
// JPEG XR signature is a file: its header is read and, when accepted, it is decoded into a fresh
// bitmap store. Any other input is an encode: its first four bytes are the settings (quantizer,
// colour format, alpha flag, trimmed flex bits, out-of-range values included), the fifth the width
// (1 to 256), and the rest the rows of 32-bit pixels, as many whole rows as there are; a file the
// writer makes must decode back to that size. Nothing may crash this process, read outside the
// input or allocate beyond the player's size limits; whatever the helper does ends in an image, a
// file or a failure. A run of the helper is held to 3 seconds here, so that a header read and a
// decode together stay inside libFuzzer's time-out.
#include "fuzz/ImageFuzzSupport.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/JpegWriter.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/render/codecs/JpegXrWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class FileSink final : public tapestry::JpegOutputStream {
public:
    bool write(const uint8_t* bytes, uint32_t count) override
    {
        file.insert(file.end(), bytes, bytes + count);
        return true;
    }
    std::vector<uint8_t> file;
};

void decode(const uint8_t* data, size_t size, int32_t expectWidth, int32_t expectHeight)
{
    using namespace tapestry;
    BitmapBits bits;
    JpegXrDecoder decoder(data, static_cast<uint32_t>(size), &bits, fuzz::imageFuzzLimits());
    bool decoded = decoder.readHeader() && decoder.decode();
    if (expectWidth && (!decoded || bits.getWidth() != expectWidth || bits.getHeight() != expectHeight))
        __builtin_trap();
}

void encode(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    if (size < 5)
        return;
    JpegXrEncodeSettings settings { data[0], data[1] & 7u, data[2] & 1u, data[3] & 31u };
    int32_t width = data[4] + 1;
    size_t rowBytes = static_cast<size_t>(width) * 4;
    auto height = static_cast<int32_t>((size - 5) / rowBytes);
    if (height < 1)
        return;
    PixelBuffer buffer(width, height, settings.alpha ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32);
    if (!buffer.lockPixels(nullptr, 1))
        return;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(buffer.baseAddress() + int64_t { y } * buffer.rowBytes(), data + 5 + y * rowBytes, rowBytes);
    buffer.unlockPixels(0);
    FileSink sink;
    if (JpegXrWriter::encode(buffer, { 0, width, 0, height }, settings, sink)) {
        if (!jpegXrEncodeSettingsValid(settings))
            __builtin_trap();
        decode(sink.file.data(), sink.file.size(), width, height);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tapestry::JpegXrHelperSettings settings = tapestry::JpegXrDecoder::helperSettings();
    settings.timeoutMs = 3000;
    tapestry::JpegXrDecoder::setHelperSettings(settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xffffffff)
        return 0;
    constexpr uint8_t kSignature[4] = { 0x49, 0x49, 0xBC, 0x01 };
    if (size >= 4 && std::memcmp(data, kSignature, 4) == 0)
        decode(data, size, 0, 0);
    else
        encode(data, size);
    return 0;
}
