#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class BackgroundThreadManager;

// Compression of 32-bit pixels (bytes blue, green, red, alpha) into S3TC blocks: DXT1 (8 bytes a
// 4 x 4 block) or DXT5 (16 bytes: interpolated alpha, then the DXT1 colour block), blocks in row
// order. Images that are not whole aligned blocks are first copied into a padded buffer whose added
// columns and rows repeat the last pixel and row; block rows are split over idle background workers.

// One slice of block rows, run by runTextureBlockJob (on a worker as job type 10, or by the caller).
struct TextureBlockJob {
    void (*encoder)(const uint8_t* pixels, int32_t stride, uint8_t* out) = nullptr;
    int32_t blockRows = 0;
    int32_t blocksPerRow = 0;
    // The block size in 8-byte units: 1 for DXT1, 2 for DXT5.
    int32_t blockUnits = 1;
    uint8_t* output = nullptr;
    const uint8_t* input = nullptr;
    int32_t inputStride = 0;
};

// Format 1 and 2 make DXT1, 5 DXT5. Answers 1 with the zero-filled then encoded blocks in out and
// their length in outLength; 0, with nothing allocated, for null pixels or out pointers, a size of 0
// or less (or over 65536), rowBytes below 4 x width or another format. Without threads the calling
// thread encodes everything.
int32_t compressTextureBlocks(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t format,
    std::unique_ptr<uint8_t[]>* out, size_t* outLength, BackgroundThreadManager* threads);

// Encodes each block row of the job, then moves its input down four pixel rows.
void runTextureBlockJob(TextureBlockJob* job);

// The block rows of each job, in order, for an image of blockRows x blocksPerRow blocks when the pool
// offers that many idle workers: twice as many jobs as workers, at most the block rows, the blocks per
// row and 15, at least one; each job gets blockRows / jobs rows and the last one the remainder too.
std::vector<int32_t> textureBlockJobRows(int32_t blockRows, int32_t blocksPerRow, int32_t offeredWorkers);

// One 4 x 4 block of bgra pixels, rows stride bytes apart, with the fast endpoint heuristic: an
// 8-byte DXT1 block (always in four-colour order, colour0 above colour1, but for a one-colour block
// whose colour1 is 0), or a 16-byte DXT5 block.
void encodeDxt1Block(const uint8_t* pixels, int32_t stride, uint8_t* out);
void encodeDxt5Block(const uint8_t* pixels, int32_t stride, uint8_t* out);

} // namespace tapestry
