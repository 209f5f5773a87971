/*
 * Turns an image into fixed-size colour blocks, optionally spread over worker threads. The entry
 * point validates the request, makes a padded copy when the source cannot be read in place, and
 * cuts the block rows into jobs that write to separate parts of one output array. Each job calls
 * its encoder once per block, and the encoder copies the 16 pixels out before it chooses endpoints
 * and indices. The source, the padded copy and the job list have to stay put until the workers are
 * idle, which is why the run waits for every batch.
 */
#include "runtime/gpu3d/TextureBlockCompressor.h"

#include "runtime/foundation/platform/BackgroundThread.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

constexpr int32_t kMaxCompressedEdge = 1 << 16;
constexpr int32_t kMaxBlockJobs = 15;

// Drops the low bits without rounding. Blue 255, green 128, red 0 gives 0, 32 and 31 in the three
// fields, packed as 0x041F.
uint32_t packTo565(const int32_t bgr[3])
{
    return static_cast<uint32_t>(((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3));
}

// Writes the low byte first whatever the byte order of the host.
void storeLittle16(uint8_t* out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// The block's 16 pixels as blue, green, red, alpha bytes.
void readBlock(const uint8_t* pixels, int32_t stride, uint8_t block[16][4])
{
    for (int32_t y = 0; y < 4; ++y)
        std::memcpy(block[y * 4], pixels + static_cast<ptrdiff_t>(y) * stride, 16);
}

void encodeColour(const uint8_t block[16][4], uint8_t* out)
{
    int32_t lo[3] = { 255, 255, 255 }, hi[3] = { 0, 0, 0 };
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t c = 0; c < 3; ++c) {
            lo[c] = std::min<int32_t>(lo[c], block[i][c]);
            hi[c] = std::max<int32_t>(hi[c], block[i][c]);
        }
    const int32_t range[3] = { hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2] }; // blue, green, red
    // Picks the channel with the widest range. Red wins only when strictly wider than both others,
    // and blue is chosen when green is not wider than it.
    const int32_t split = range[2] > range[1] && range[2] > range[0] ? 2 : range[1] > range[0] ? 1 : 0;
    const int32_t largest = range[split];
    int32_t a[3], b[3];
    // With so small a spread, the corners of the bounding box serve directly as endpoints.
    if (largest <= 2) {
        std::copy(lo, lo + 3, a);
        std::copy(hi, hi + 3, b);
    } else {
        const int32_t middle = (hi[split] + lo[split]) / 2;
        int32_t lowMin[3] = { 255, 255, 255 }, highMax[3] = { 0, 0, 0 };
        int32_t lowSum[3] = {}, highSum[3] = {}, lowCount = 0, highCount = 0;
        for (int32_t i = 0; i < 16; ++i) {
            // Splits the pixels at the midpoint of the chosen channel. Below a range of 65 the
            // endpoints are the low group's minimum and the high group's maximum; from 65 on they
            // are the two group averages, which a single outlying pixel moves less.
            const bool high = block[i][split] > middle;
            for (int32_t c = 0; c < 3; ++c) {
                if (high) {
                    highMax[c] = std::max<int32_t>(highMax[c], block[i][c]);
                    highSum[c] += block[i][c];
                } else {
                    lowMin[c] = std::min<int32_t>(lowMin[c], block[i][c]);
                    lowSum[c] += block[i][c];
                }
            }
            (high ? highCount : lowCount) += 1;
        }
        for (int32_t c = 0; c < 3; ++c) {
            // Both groups hold a pixel: the split channel's extremes lie on either side of the middle.
            a[c] = largest < 65 ? lowMin[c] : lowSum[c] / lowCount;
            b[c] = largest < 65 ? highMax[c] : highSum[c] / highCount;
        }
    }
    const uint32_t packedA = packTo565(a), packedB = packTo565(b);
    // Endpoints that pack alike need no palette: index 0 selects colour0 for all 16 pixels.
    // Leaving here also keeps the division below from meeting a zero, since endpoints that pack
    // differently differ in some channel.
    if (packedA == packedB) {
        storeLittle16(out, packedA);
        std::memset(out + 2, 0, 6);
        return;
    }
    const int32_t d[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    // A fixed-point factor with 27 fraction bits that maps the distance from a to b onto 0 to 3.
    // It is negative because the dot product below is taken from the pixel towards a.
    const int64_t scale = -((int64_t { 3 } << 27) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    uint32_t indices = 0;
    for (int32_t i = 0; i < 16; ++i) {
        int64_t dot = 0;
        for (int32_t c = 0; c < 3; ++c)
            dot += static_cast<int64_t>(a[c] - block[i][c]) * d[c];
        // Adding half before the shift rounds to the nearest step. If a and b differ only by 90 in
        // red, a pixel 30 above a gives dot -2700 and scale -49710, hence step 1. The clamp is
        // needed because averaged endpoints leave some pixels beyond the ends.
        const int64_t step = std::clamp<int64_t>((dot * scale + (int64_t { 1 } << 26)) >> 27, 0, 3);
        const uint32_t s = static_cast<uint32_t>(step);
        // Converts the position along the line into the block's palette order, where the two
        // endpoints come first: steps 0, 1, 2, 3 become indices 0, 2, 3, 1.
        indices |= ((((s & 2) ^ (s << 1)) | ((s & 2) >> 1)) & 3) << (2 * i);
    }
    uint32_t colour0 = packedA, colour1 = packedB;
    if (packedB >= packedA) {
        std::swap(colour0, colour1);
        // Flipping the low bit of every index exchanges 0 with 1 and 2 with 3, so each pixel keeps
        // its colour after the endpoints are swapped.
        indices ^= 0x55555555u;
    }
    storeLittle16(out, colour0);
    storeLittle16(out + 2, colour1);
    for (int32_t i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

void encodeAlpha(const uint8_t block[16][4], uint8_t* out)
{
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < 16; ++i) {
        lo = std::min<int32_t>(lo, block[i][3]);
        hi = std::max<int32_t>(hi, block[i][3]);
    }
    // The higher value goes first, which selects the mode with six interpolated steps between the
    // two. If both are equal, the zero indices pick this first byte.
    out[0] = static_cast<uint8_t>(hi);
    out[1] = static_cast<uint8_t>(lo);
    uint64_t indices = 0;
    if (hi != lo) {
        // Position 0 is the lowest alpha and 7 the highest, but the format numbers the endpoints 1
        // and 0 and counts the steps between downwards from the high one.
        static constexpr uint64_t kIndexOfPosition[8] = { 1, 7, 6, 5, 4, 3, 2, 0 };
        const int64_t scale = (int64_t { 7 } << 20) / (hi - lo);
        for (int32_t i = 0; i < 16; ++i) {
            // With lo 10, hi 80 and alpha 30, scale is 104857 and the rounded position is 2,
            // stored as index 6. The position cannot exceed 7, because scale is rounded down.
            const int64_t position = ((block[i][3] - lo) * scale + (int64_t { 1 } << 19)) >> 20;
            indices |= kIndexOfPosition[position] << (3 * i);
        }
    }
    for (int32_t i = 0; i < 6; ++i)
        out[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

void registerTextureBlockJobs()
{
    // The static initialiser runs once even if several threads arrive together, and the function
    // is registered before any job is posted.
    static const bool registered = [] {
        setBackgroundJobFunction(
            kJobTextureBlockCompression, [](void* job) { runTextureBlockJob(static_cast<TextureBlockJob*>(job)); });
        return true;
    }();
    (void)registered;
}

// Runs the jobs: one on the calling thread; more in batches, each posting the last remaining jobs to
// as many idle workers as there are, the caller running the first remaining one when the workers did
// not cover them all (or when none was free), then waiting for the batch.
void runTextureBlockJobs(std::vector<TextureBlockJob>& jobs, BackgroundThreadManager* threads)
{
    if (jobs.size() == 1 || !threads) {
        for (TextureBlockJob& job : jobs)
            runTextureBlockJob(&job);
        return;
    }
    registerTextureBlockJobs();
    size_t next = 0, end = jobs.size();
    while (next < end) {
        const size_t remaining = end - next;
        BackgroundThread* workers[kMaxBlockJobs];
        const int32_t taken
            = threads->acquireThreads(static_cast<int32_t>(std::min<size_t>(remaining, kMaxBlockJobs)), workers, false);
        if (taken <= 0) {
            runTextureBlockJob(&jobs[next++]);
            continue;
        }
        // Workers take jobs from the back while the caller takes the front, so the two never meet.
        // With 6 jobs and 4 workers, jobs 5 to 2 are posted, the caller runs job 0, and job 1 is
        // left for the next round.
        for (int32_t i = 0; i < taken; ++i)
            workers[i]->post(kJobTextureBlockCompression, &jobs[--end]);
        if (static_cast<size_t>(taken) < remaining)
            runTextureBlockJob(&jobs[next++]);
        for (int32_t i = 0; i < taken; ++i)
            workers[i]->waitIdle();
    }
}

} // namespace

void encodeDxt1Block(const uint8_t* pixels, int32_t stride, uint8_t* out)
{
    uint8_t block[16][4];
    readBlock(pixels, stride, block);
    encodeColour(block, out);
}

void encodeDxt5Block(const uint8_t* pixels, int32_t stride, uint8_t* out)
{
    uint8_t block[16][4];
    readBlock(pixels, stride, block);
    encodeAlpha(block, out);
    encodeColour(block, out + 8);
}

void runTextureBlockJob(TextureBlockJob* job)
{
    const uint8_t* input = job->input;
    uint8_t* output = job->output;
    const int32_t blockBytes = job->blockUnits * 8;
    for (int32_t row = 0; row < job->blockRows; ++row) {
        // A block is 4 pixels of 4 bytes wide, hence the step of 16 in the input. The output
        // pointer runs on across rows, so blocks are written without gaps.
        for (int32_t j = 0; j < job->blocksPerRow; ++j, output += blockBytes)
            job->encoder(input + 16 * static_cast<ptrdiff_t>(j), job->inputStride, output);
        input += 4 * static_cast<ptrdiff_t>(job->inputStride);
    }
}

std::vector<int32_t> textureBlockJobRows(int32_t blockRows, int32_t blocksPerRow, int32_t offeredWorkers)
{
    const int32_t bound = std::min({ blockRows, blocksPerRow, kMaxBlockJobs });
    // For 10 block rows, at least 4 blocks per row and 2 workers this gives 4 jobs of 2, 2, 2 and
    // 4 rows. With no workers it gives one job holding everything.
    const int32_t jobs = std::max(1, std::min(2 * std::max(offeredWorkers, 0), bound));
    std::vector<int32_t> rows(static_cast<size_t>(jobs), blockRows / jobs);
    rows.back() = blockRows - (jobs - 1) * (blockRows / jobs);
    return rows;
}

int32_t compressTextureBlocks(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t format,
    std::unique_ptr<uint8_t[]>* out, size_t* outLength, BackgroundThreadManager* threads)
{
    // The edge limits are tested before 4 * width is formed, so that product stays within 32 bits.
    if (!pixels || !out || !outLength || width <= 0 || height <= 0 || width > kMaxCompressedEdge
        || height > kMaxCompressedEdge || rowBytes < 4 * width || (format != 1 && format != 2 && format != 5))
        return 0;
    const int32_t blockUnits = format == 5 ? 2 : 1;
    const int32_t blocksPerRow = (width + 3) / 4, blockRows = (height + 3) / 4;
    // A 5 x 5 image rounds up to 2 x 2 blocks: 32 bytes for one unit per block, 64 for two.
    const size_t length = static_cast<size_t>(blocksPerRow) * blockRows * blockUnits * 8;
    std::unique_ptr<uint8_t[]> blocks(new (std::nothrow) uint8_t[length]());
    if (!blocks)
        return 0;

    // Whole, aligned blocks are read in place; anything else from a padded copy.
    const uint8_t* input = pixels;
    int32_t stride = rowBytes;
    std::unique_ptr<uint8_t[]> padded;
    if (width % 4 || height % 4 || rowBytes % 16 || reinterpret_cast<uintptr_t>(pixels) % 16) {
        const int32_t paddedWidth = blocksPerRow * 4, paddedHeight = blockRows * 4;
        stride = paddedWidth * 4;
        // The 15 spare bytes leave room to move the start up to a 16-byte boundary.
        padded.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stride) * paddedHeight + 15]);
        if (!padded)
            return 0;
        uint8_t* base = padded.get() + (16 - reinterpret_cast<uintptr_t>(padded.get()) % 16) % 16;
        for (int32_t y = 0; y < paddedHeight; ++y) {
            uint8_t* row = base + static_cast<size_t>(y) * stride;
            // Rows past the image copy the row above, which already has its padded columns; this
            // relies on y rising.
            if (y >= height) {
                std::memcpy(row, row - stride, static_cast<size_t>(stride));
                continue;
            }
            std::memcpy(row, pixels + static_cast<size_t>(y) * rowBytes, static_cast<size_t>(width) * 4);
            for (int32_t x = width; x < paddedWidth; ++x)
                std::memcpy(row + x * 4, row + (width - 1) * 4, 4);
        }
        input = base;
    }

    // The answer only decides how finely to split. Workers are acquired again when the jobs run,
    // and getting fewer by then just means more rounds.
    const int32_t offered = threads ? threads->acquireThreads(kMaxBlockJobs, nullptr, false) : 0;
    std::vector<TextureBlockJob> jobs;
    uint8_t* output = blocks.get();
    for (int32_t rows : textureBlockJobRows(blockRows, blocksPerRow, offered)) {
        jobs.push_back(
            { format == 5 ? encodeDxt5Block : encodeDxt1Block, rows, blocksPerRow, blockUnits, output, input, stride });
        output += static_cast<size_t>(rows) * blocksPerRow * blockUnits * 8;
        input += static_cast<size_t>(rows) * 4 * stride;
    }
    runTextureBlockJobs(jobs, threads);
    *out = std::move(blocks);
    *outLength = length;
    return 1;
}

} // namespace tapestry
