// libFuzzer target: the software block decoders. The input's first five bytes choose the encoding
// (byte 0 mod 6, bit 3 the alpha-only or EAC switch, bit 4 a YCoCg pass after it) and the level's
// width and height (1 to 256 each, little-endian 16-bit words); the rest are the blocks. Every
// level is decoded twice: from the input as it is (refused when it is short), and from exactly the
// bytes the level needs (the input repeated), into an output of exactly its pixels, so that a read
// past the blocks or a write past the level is caught.
#include "runtime/gpu3d/TextureBlockDecoders.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace tapestry;

bool decode(BlockEncoding encoding, bool switched, const uint8_t* blocks, size_t size, uint8_t* out, int32_t width,
    int32_t height)
{
    switch (encoding) {
    case BlockEncoding::Dxt1:
        return decodeDxt1Blocks(blocks, size, out, width, height);
    case BlockEncoding::Dxt5:
        return decodeDxt5Blocks(blocks, size, out, width, height);
    case BlockEncoding::Etc1:
        return decodeEtc1Blocks(blocks, size, out, width, height, switched);
    case BlockEncoding::Etc2:
    case BlockEncoding::Etc2Eac:
        return decodeEtc2Blocks(blocks, size, out, width, height, encoding == BlockEncoding::Etc2Eac);
    case BlockEncoding::Pvrtc4:
        return decodePvrtc4Blocks(blocks, size, out, width, height, switched);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const auto encoding = static_cast<BlockEncoding>(data[0] % 6);
    const bool switched = data[0] & 8, ycocg = data[0] & 16;
    const int32_t width = 1 + ((data[1] | (data[2] << 8)) % 256);
    const int32_t height = 1 + ((data[3] | (data[4] << 8)) % 256);
    const uint8_t* blocks = data + 5;
    const size_t length = size - 5;
    const size_t needed = blockLevelBytes(encoding, width, height);
    if (needed == 0)
        __builtin_trap(); // every size from 1 to 256 has blocks
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    const bool decoded = decode(encoding, switched, blocks, length, out.data(), width, height);
    if (decoded != (length >= needed))
        __builtin_trap();
    std::vector<uint8_t> exact(needed);
    for (size_t i = 0; i < needed; ++i)
        exact[i] = length ? blocks[i % length] : static_cast<uint8_t>(i);
    if (!decode(encoding, switched, exact.data(), exact.size(), out.data(), width, height))
        __builtin_trap();
    if (ycocg)
        convertYCoCgToRgb(out.data(), width, height, width * 4, width * 4);
    return 0;
}
