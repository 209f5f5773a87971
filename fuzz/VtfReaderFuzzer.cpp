// libFuzzer target: the VTF texture container reader. The first byte chooses the variant (its low
// three bits), whether alpha block sets are allowed (bit 3), the version hint (bit 4: 1) and the
// player's version level (bit 5: 45, else 58); the rest is the container. Raw and coded groups are
// read, LZMA planes through liblzma and JPEG XR planes through the helper program (linked beside
// this program by the build, each run held to 3 seconds). Nothing may crash, read outside the
// input or allocate beyond the bounds: the unpacked texture is held to 64 MB, and a parse that
// succeeds must describe exactly the bytes it produced.
#include "runtime/gpu3d/VtfReader.h"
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
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    VtfReaderHost host;
    host.versionLevel = choice & 0x20 ? 45 : 58;
    host.maxUnpackedBytes = 64u << 20;
    VtfReader reader(host, data + 1, size - 1, choice & 8, choice & 0x10 ? 1 : 0);
    if (!reader.parseHeader(static_cast<VtfVariant>(choice & 7)))
        return 0;
    const UnpackedTexture& texture = reader.texture();
    if (texture.dataSize() + UnpackedTexture::kHeaderSize != texture.size() || texture.size() > host.maxUnpackedBytes)
        __builtin_trap();
    size_t total = UnpackedTexture::kHeaderSize;
    for (int32_t face = 0; face < reader.faceCount(); ++face) {
        for (int32_t level = 0; level < reader.levelCount(); ++level) {
            if (reader.levelData(level, face) != texture.data() + total)
                __builtin_trap();
            total += reader.levelSize(level);
        }
    }
    if (total != texture.size())
        __builtin_trap();
    return 0;
}
