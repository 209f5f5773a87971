// libFuzzer target: the JPEG decode driver over libjpeg. Input: one byte of options (bits 0-1 the
// scale 1, 2, 4 or 8; bit 2 a deblocking strength of 1.0; bit 3 a header read before the decode;
// bit 4 the data split at its middle into a tables stream and an image), then the JPEG data, read
// through a tag reader. Every library error must come back as a failed decode: nothing may crash,
// jump past the driver or allocate beyond the player's size limits.
#include "fuzz/ImageFuzzSupport.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TagReaderJpegSource.h"
#include "runtime/render/codecs/JpegDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    if (size < 1 || size > 0x1000000)
        return 0;
    uint8_t options = data[0];
    const uint8_t* jpeg = data + 1;
    auto length = static_cast<int32_t>(size - 1);
    int32_t split = options & 0x10 ? length / 2 : length;
    TagReader reader;
    reader.attach(jpeg, 0, split);
    TagReaderJpegSource source(reader);
    TagReader imageReader;
    imageReader.attach(jpeg + split, 0, length - split);
    TagReaderJpegSource imageSource(imageReader);

    JpegDecoder decoder;
    bool badHuffman = false;
    if (!decoder.open(&source, &badHuffman, fuzz::imageFuzzLimits()))
        return 0;
    if (options & 0x10)
        decoder.setSource(&imageSource);
    BitmapBits bits;
    if (options & 0x08) {
        BitmapBits header;
        decoder.readInfo(&header);
    }
    decoder.decode(&bits, nullptr, options & 0x04 ? 0x100 : 0, 1 << (options & 3));
    decoder.close();
    return 0;
}
