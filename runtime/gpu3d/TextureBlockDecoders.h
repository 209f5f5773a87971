#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// Software decoders of GPU block encodings, for levels shown without the GPU or sent to a GPU that
// takes none of the encodings a texture carries. Every decoder writes width x height pixels of
// 4 bytes in memory order blue, green, red, alpha (rows from the top, row stride 4 x width); blocks
// reaching past a level's right or bottom edge write only the pixels inside it. Blocks come row by
// row from the top-left block, PVRTC's in twiddled order. A decoder given fewer bytes than
// blockLevelBytes, or a size of 0 or less (or over 65536), writes nothing and answers false.

enum class BlockEncoding : int32_t {
    Dxt1, // 8-byte S3TC colour blocks
    Dxt5, // 16-byte S3TC blocks: interpolated alpha, then a colour block
    Etc1, // 8-byte ETC1 blocks
    Etc2, // 8-byte ETC2 RGB blocks
    Etc2Eac, // 16-byte blocks: an EAC alpha block, then an ETC2 RGB block
    Pvrtc4, // 8-byte PVRTC 4 bits per pixel blocks, twiddled
};

struct BlockGrid {
    int32_t across = 0;
    int32_t down = 0;
};

// The level's blocks across and down: (size + 3) / 4 each way, for PVRTC at least 2 x 2.
BlockGrid blockGrid(BlockEncoding encoding, int32_t width, int32_t height);
// The bytes the decoder reads for a level: the grid's blocks. (A PVRTC grid whose sides are not both
// powers of two has twiddled indices past its block count; those blocks decode as zeros.) 0 for an
// invalid size.
size_t blockLevelBytes(BlockEncoding encoding, int32_t width, int32_t height);
// The index of block (x, y) of a PVRTC grid in twiddled (Morton) order: y's bit k at bit 2k and x's
// bit k at bit 2k + 1 for the bits the smaller side needs, the larger coordinate's higher bits above.
uint32_t pvrtcTwiddledIndex(uint32_t x, uint32_t y, uint32_t across, uint32_t down);

bool decodeDxt1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height);
bool decodeDxt5Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height);
// alphaOnly writes only each pixel's alpha byte, with the decoded green value.
bool decodeEtc1Blocks(
    const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height, bool alphaOnly = false);
// eac: every block is 16 bytes, its EAC alpha block first; without it every alpha is 255.
bool decodeEtc2Blocks(const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height, bool eac);
bool decodePvrtc4Blocks(
    const uint8_t* blocks, size_t size, uint8_t* out, int32_t width, int32_t height, bool alphaOnly = false);
// Turns decoded YCoCg pixels (Y in alpha, Co in red and Cg in green offset by 128, the real alpha in
// blue) into bgra pixels, in place; strides in bytes, rows read at sourceStride and written at
// destinationStride.
void convertYCoCgToRgb(uint8_t* pixels, int32_t width, int32_t height, int32_t sourceStride, int32_t destinationStride);

} // namespace tapestry
