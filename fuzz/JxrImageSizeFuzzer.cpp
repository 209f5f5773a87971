// libFuzzer target: the JPEG XR size pass and, for small images, the decode of JxrImage, whose
// jxrlib runs in the helper program (linked beside this program by the build) under memory and
// time limits. The input is a file: its size pass must answer within the player's size limits, a
// size pass that reports deferral must report transparency, and an image of at most 64 x 64
// pixels is decoded into a fresh bitmap store, which must then have the size the pass reported and
// rows of whole macroblocks. Nothing may crash this process or read outside the input.
#include "fuzz/ImageFuzzSupport.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/render/codecs/JxrImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tapestry::JpegXrHelperSettings settings = tapestry::JpegXrDecoder::helperSettings();
    settings.timeoutMs = 3000;
    tapestry::JpegXrDecoder::setHelperSettings(settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    if (size > 0xffffffff)
        return 0;
    const DecodeLimits limits = fuzz::imageFuzzLimits();
    BitmapBits bits;
    JxrImage image(data, static_cast<uint32_t>(size), &bits, limits);
    bool deferrable = false;
    if (!image.readSize(&deferrable)) {
        if (deferrable || bits.hasBits())
            __builtin_trap();
        return 0;
    }
    if (!limits.allows(image.width(), image.height()) || (deferrable && !image.transparent()) || bits.hasBits())
        __builtin_trap();
    if (image.width() > 64 || image.height() > 64)
        return 0;
    if (image.decode()
        && (bits.getWidth() != image.width() || bits.getHeight() != image.height()
            || bits.rowBytes() < (image.width() + 15) / 16 * 16 * 4))
        __builtin_trap();
    return 0;
}
