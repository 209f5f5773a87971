#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class TextureResource;

// The CPU side of texture uploads: bgra pixels expanded to floats or halves, packed into 16-bit
// formats or encoded into 4x4 blocks, 16-bit pixels widened to 32 bits, rows copied with padding,
// red and blue swapped, or flipped. Format codes are the texture format table's.
namespace TextureData {

// Converts width x height pixels of source format 1 (bytes blue, green, red, alpha), 9 (5-6-5) or
// 10 (4-4-4-4) into the target format; null for a pair that has no conversion (a compressed target
// needs the texture's mode to match: 1 for 6 and 12, 16 for 8 and 13). rowBytes is the output's row
// size.
std::unique_ptr<uint8_t[]> convert(const TextureResource* texture, const uint8_t* source, int32_t sourceFormat,
    int32_t sourceStride, int32_t width, int32_t height, int32_t targetFormat, int32_t& rowBytes);
// Copies height rows of width pixels, each followed by padPixels zero pixels, then padRows zero rows
// of (width + padPixels) pixels. swapRedBlue exchanges the first and third byte of each 32-bit pixel.
void copyRows(const uint8_t* source, int32_t bytesPerPixel, int32_t sourceStride, int32_t destinationStride,
    int32_t width, int32_t height, int32_t padPixels, int32_t padRows, uint8_t* destination, bool swapRedBlue);
// Swaps row i with row rowCount - 1 - i in place (stride in 32-bit words).
void flipRows(uint32_t* rows, int32_t wordsPerRow, int32_t rowCount, int32_t stride);
// The bit length of (width OR height OR depth); 0 when all are 0.
int32_t levelCount(int32_t width, int32_t height, int32_t depth);
// n AND (n - 1) is 0: 0 counts as a power of two.
bool isPowerOfTwo(uint32_t n);
bool acceptsContainerFormat(int32_t textureFormat, int32_t containerFormat);
// The IEEE 754 binary16 pattern of a float, rounded to nearest even.
uint16_t halfOf(float value);
// Halves a square of size x size 32-bit pixels (each output pixel the average of four) into out.
void halvePixels(const uint8_t* source, int32_t size, uint8_t* out);

} // namespace TextureData

} // namespace tapestry
