// libFuzzer target: the JPEG XR decoder, whose jxrlib runs in the helper program (linked beside this
// program by the build) under memory and time limits. The input is a JPEG XR file: its header is read
// and, when accepted, it is decoded into a fresh bitmap store. Nothing may crash this process, read
// outside the input or allocate beyond the player's size limits; whatever the helper does with the
// file ends in a decoded image or a failure. A run of the helper is held to 3 seconds here, so that a
// header read and a decode together stay inside libFuzzer's time-out.
#include "fuzz/ImageFuzzSupport.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/codecs/JpegXrDecoder.h"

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
    BitmapBits bits;
    JpegXrDecoder decoder(data, static_cast<uint32_t>(size), &bits, fuzz::imageFuzzLimits());
    if (decoder.readHeader())
        decoder.decode();
    return 0;
}
