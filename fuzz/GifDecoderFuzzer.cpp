// libFuzzer target: the GIF decoder. The input is a GIF file: its header is read and, when accepted,
// its first image is decoded into a fresh bitmap store. Nothing may crash, read outside the input
// or allocate beyond the player's size limits.
#include "fuzz/ImageFuzzSupport.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/codecs/GifDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    if (size > 0xffffffff)
        return 0;
    BitmapBits bits;
    GifDecoder decoder(data, static_cast<uint32_t>(size), &bits, fuzz::imageFuzzLimits());
    if (decoder.readHeader())
        decoder.decodeFirstImage();
    return 0;
}
