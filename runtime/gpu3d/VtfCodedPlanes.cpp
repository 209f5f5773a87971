// The coded groups of VTF containers: block layouts rebuilt from LZMA bit planes and JPEG XR image
// planes (one pixel per block), and the JPEG XR images of the pixel formats. jxrlib runs only in the
// JPEG XR helper program; the tile rows of a tiled image are decoded by helper runs on background
// workers, and the samples are placed once every row is back.

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/gpu3d/TextureBlockDecoders.h"
#include "runtime/gpu3d/VtfReader.h"
#include "runtime/render/codecs/JpegXrHelperCall.h"
#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <lzma.h>
#include <mutex>
#include <thread>
#include <vector>

namespace tapestry {

namespace {

constexpr uint8_t kJpegXrSignature[4] = { 0x49, 0x49, 0xBC, 0x01 };
constexpr uint32_t kLzmaProperties = 5;
constexpr int32_t kMaxTileWorkers = 15;

// An LZMA plane: five property bytes, then the stream, decoded to exactly size bytes (a stream that
// ends before is an error; decoding stops once the plane is full).
bool decodeLzmaPlane(const uint8_t* chunk, uint32_t length, std::vector<uint8_t>& plane)
{
    if (length < kLzmaProperties)
        return false;
    lzma_filter filter { LZMA_FILTER_LZMA1, nullptr };
    if (lzma_properties_decode(&filter, nullptr, chunk, kLzmaProperties) != LZMA_OK)
        return false;
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    const auto size = static_cast<uint32_t>(plane.size());
    // The stream never looks back further than the plane, so a larger dictionary is never used.
    options->dict_size = std::min(options->dict_size, std::max<uint32_t>(size, LZMA_DICT_SIZE_MIN));
    lzma_filter filters[] = { { LZMA_FILTER_LZMA1, options }, { LZMA_VLI_UNKNOWN, nullptr } };
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret result = lzma_raw_decoder(&stream, filters);
    // liblzma allocates the options while it reads the property bytes, and they are the caller's
    // to free. The decoder has taken what it needs once lzma_raw_decoder() returns, so they go at
    // once, on success and failure alike.
    std::free(options);
    if (result != LZMA_OK)
        return false;
    stream.next_in = chunk + kLzmaProperties;
    stream.avail_in = length - kLzmaProperties;
    stream.next_out = plane.data();
    stream.avail_out = plane.size();
    // The stream's size is unknown: decoding stops once the plane is full, and an end before fails.
    do
        result = lzma_code(&stream, LZMA_FINISH);
    while (result == LZMA_OK && stream.avail_out > 0);
    // LZMA_OK counts as well, because the plane can be full before the decoder meets an end mark.
    // A stream cut short stops the loop with LZMA_BUF_ERROR, since no more progress is possible.
    const bool full = stream.avail_out == 0 && (result == LZMA_OK || result == LZMA_STREAM_END);
    lzma_end(&stream);
    return full;
}

// Lives on the stack of readCodedDxt1() and is only borrowed by the worker, so that method must
// wait before it returns. result is written by the worker and read after the wait.
struct PlaneJob {
    const uint8_t* chunk;
    uint32_t length;
    uint32_t nx;
    uint32_t ny;
    VtfReader* reader;
    uint8_t* target;
    bool result;
};

} // namespace

// A decoded JPEG XR image: its size and format, its tile rows and its packed rows.
struct VtfReader::Image {
    // Points into the reader's input and is not copied, so the input must stay in place until the
    // last helper run is done.
    const uint8_t* file = nullptr;
    uint32_t fileLength = 0;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bytesPerPixel = 0;
    uint32_t tileColumns = 1;
    std::vector<uint32_t> tileTops;
    std::vector<uint8_t> pixels;
};

namespace {

// One helper run on an image's file: the plane header, or the rows [top, top + rows) (0: all).
std::vector<uint8_t> askHelper(const uint8_t* file, uint32_t fileLength, JpegXrHelperMode mode, uint32_t maxWidth,
    uint32_t maxHeight, uint32_t top, uint32_t rows, uint64_t outputBytes)
{
    // A decode request carries two extra words, top and rows, between the request header and the
    // file; a header probe carries the file alone. The length check keeps fileLength + prefix from
    // wrapping in 32 bits. An empty vector means failure, and the callers notice it by the reply's
    // size.
    const bool decoding = mode == JpegXrHelperMode::PlaneDecode;
    const uint32_t prefix = decoding ? kJpegXrPlaneDecodePrefix : 0;
    if (fileLength > UINT32_MAX - prefix)
        return {};
    std::vector<uint8_t> request = JpegXrHelperCall::newRequest(mode, maxWidth, maxHeight, fileLength + prefix);
    if (decoding) {
        putJpegXrWord(request.data() + kJpegXrRequestHeaderSize, top);
        putJpegXrWord(request.data() + kJpegXrRequestHeaderSize + 4, rows);
    }
    std::memcpy(request.data() + kJpegXrRequestHeaderSize + prefix, file, fileLength);
    JpegXrHelperCall::Extent extent;
    if (decoding) {
        const uint64_t scratch = static_cast<uint64_t>(jpegXrScratchBytes(maxWidth, maxHeight, 4));
        extent.addressSpaceBytes = 2 * scratch + JpegXrHelperCall::kBytesPerColumn * uint64_t { maxWidth };
        extent.wallClockMs = static_cast<uint32_t>(uint64_t { maxWidth } * maxHeight / JpegXrHelperCall::kPixelsPerMs);
    }
    extent.maxOutputBytes = static_cast<size_t>(outputBytes);
    return JpegXrHelperCall::run(request, extent);
}

// Decodes the rows [top, top + rows) of a probed image into its pixels.
bool decodeRows(VtfReader::Image& image, uint32_t top, uint32_t rows)
{
    const uint64_t rowBytes = uint64_t { image.width } * image.bytesPerPixel;
    std::vector<uint8_t> reply = askHelper(image.file, image.fileLength, JpegXrHelperMode::PlaneDecode, image.maxWidth,
        image.maxHeight, top, rows, rowBytes * rows);
    // The reply has to match to the byte, since the copy below takes its length from the probed
    // size and would read past a shorter one. The width, row count and format in its header must
    // agree as well, or the rows would be laid out wrongly.
    if (reply.size() != kJpegXrReplyHeaderSize + rowBytes * rows || getJpegXrWord(reply.data() + 4) != image.width
        || getJpegXrWord(reply.data() + 8) != rows || getJpegXrWord(reply.data() + 12) != image.format)
        return false;
    // Tile jobs run this at the same time on one image. They need no lock because each writes its
    // own range of rows into a buffer that was sized before.
    std::memcpy(image.pixels.data() + rowBytes * top, reply.data() + kJpegXrReplyHeaderSize, rowBytes * rows);
    return true;
}

struct TileJob {
    VtfReader::Image* image;
    uint32_t tileRow;
    VtfReader* reader;
    bool result;
};

} // namespace

// Job 7: one tile row of an image, decoded by a helper run of its own.
void vtfTileJob(void* data)
{
    auto& job = *static_cast<TileJob*>(data);
    VtfReader::Image& image = *job.image;
    // The last tile row ends at the image's height. Tops 0, 128 and 256 in an image 300 high give
    // rows 0-127, 128-255 and 256-299.
    const uint32_t top = image.tileTops[job.tileRow];
    const uint32_t bottom = job.tileRow + 1 < image.tileTops.size() ? image.tileTops[job.tileRow + 1] : image.height;
    job.result = top < bottom && bottom <= image.height && decodeRows(image, top, bottom - top);
}

namespace {

void registerJobs()
{
    // Readers on several threads can get here at the same time, so the functions are set just
    // once; this has to happen before the first post() of either job.
    static std::once_flag once;
    std::call_once(once, [] {
        setBackgroundJobFunction(kJobJpegXrTexturePayload, vtfTileJob);
        setBackgroundJobFunction(kJobCompressedTexturePayload32, [](void* data) {
            auto& job = *static_cast<PlaneJob*>(data);
            job.result = job.reader->unpackIndexPlane(job.chunk, job.length, job.nx, job.ny, job.target);
        });
    });
}

} // namespace

// Spreads a plane with one unit per block over the blocks. With 8-byte blocks, units of 4 and
// offset 4, block 2 takes plane bytes 8-11 into target bytes 20-23. Blocks are counted in memory
// order, also for PVRTC, where only image pixels go through the twiddled index. With orIn, bits
// already in the byte stay set, so a plane and an image can share it.
bool VtfReader::unpackPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target,
    uint32_t unitBytes, uint32_t offset, bool orIn)
{
    const uint64_t blocks = uint64_t { nx } * ny;
    std::vector<uint8_t> plane;
    try {
        plane.resize(static_cast<size_t>(blocks * unitBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!decodeLzmaPlane(chunk, length, plane))
        return false;
    const uint32_t stride = m_blockBytes;
    const uint8_t* unit = plane.data();
    for (uint64_t block = 0; block < blocks; ++block, unit += unitBytes) {
        uint8_t* at = target + block * stride + offset;
        if (orIn) {
            for (uint32_t i = 0; i < unitBytes; ++i)
                at[i] |= unit[i];
        } else {
            std::memcpy(at, unit, unitBytes);
        }
    }
    return true;
}

// Byte 3 holds the flag that marks differential colours, which the colour step tests, so this
// plane goes in before the image. OR leaves room for colour bits that ETC2 modes put into the same
// byte.
bool VtfReader::unpackFlagPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 1, 3, true);
}

bool VtfReader::unpackIndexPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 4, 4, false);
}

bool VtfReader::unpackDxt5Plane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 6, 2, false);
}

bool VtfReader::unpackEacTablePlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 1, 1, true);
}

bool VtfReader::unpackEacIndexPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 6, 2, false);
}

// Byte 11 is byte 3 of the colour half, which starts at byte 8 of a 16-byte block.
bool VtfReader::unpackEtc2FlagPlane16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 1, 11, true);
}

bool VtfReader::unpackIndexPlane16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 4, 12, false);
}

bool VtfReader::unpackIndexPlaneLate8(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 4, 4, false);
}

bool VtfReader::unpackIndexPlaneLate16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 4, 12, false);
}

bool VtfReader::unpackModulationPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackPlane(chunk, length, nx, ny, target, 4, 0, false);
}

// Three flag bits a block go to bits 0, 15 and 31 of the colour word in bytes 4-7, and the other
// bits are kept. Flags 5 sets bit 0 of byte 4, clears bit 7 of byte 5 and sets bit 7 of byte 7.
// The colour step keeps bit 0 in turn, and sets the other two itself for opaque images.
bool VtfReader::unpackPvrtcFlagPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    const uint64_t blocks = uint64_t { nx } * ny;
    std::vector<uint8_t> plane(static_cast<size_t>(blocks));
    if (!decodeLzmaPlane(chunk, length, plane))
        return false;
    for (uint64_t block = 0; block < blocks; ++block) {
        uint8_t* at = target + block * m_blockBytes;
        const uint8_t flags = plane[block];
        at[4] = static_cast<uint8_t>((at[4] & ~1u) | (flags & 1));
        at[5] = static_cast<uint8_t>((at[5] & 0x7f) | ((flags & 2) << 6));
        at[7] = static_cast<uint8_t>((at[7] & 0x7f) | ((flags & 4) << 5));
    }
    return true;
}

namespace {

bool unpackModes(
    const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target, uint32_t stride, uint32_t offset)
{
    const uint64_t blocks = uint64_t { nx } * ny;
    // Four modes share a byte, lowest bits first, and the size rounds up: 5 blocks take 2 bytes.
    // Block 6 reads bits 4 and 5 of byte 1.
    std::vector<uint8_t> plane(static_cast<size_t>((blocks + 3) / 4));
    if (!decodeLzmaPlane(chunk, length, plane))
        return false;
    for (uint64_t block = 0; block < blocks; ++block)
        target[block * stride + offset] = (plane[block / 4] >> (2 * (block % 4))) & 3;
    return true;
}

} // namespace

// The mode is parked in the last byte of the block, where packEtc2() reads it as b[7] until the
// indices replace it.
bool VtfReader::unpackModePlane8(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackModes(chunk, length, nx, ny, target, m_blockBytes, 7);
}

bool VtfReader::unpackModePlane16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target)
{
    return unpackModes(chunk, length, nx, ny, target, m_blockBytes, 15);
}

// Must agree with the number of length-prefixed chunks that the group readers take, empty ones
// included. ETC2 with alpha reads table, alpha indices, alpha base, flags, colour indices and
// colours, which makes 6, and a mode plane makes 7.
int32_t VtfReader::codedChunkCount(VtfGroup group, bool alpha, bool modePlane)
{
    switch (group) {
    case VtfGroup::Dxt:
        return alpha ? 4 : 2;
    case VtfGroup::Pvrtc:
    case VtfGroup::Etc1:
        return 3;
    case VtfGroup::Etc2:
        if (alpha)
            return modePlane ? 7 : 6;
        return modePlane ? 4 : 3;
    }
    return 0;
}

// A chunk is a length followed by that many bytes. A zero length succeeds and means the plane is
// left out; callers test it before they use start. The cursor moves past the payload only once it
// is known to fit.
bool VtfReader::nextChunk(const uint8_t*& start, uint32_t& length)
{
    length = readChunkLength();
    if (length > inputLeft())
        return false;
    start = m_data + m_cursor;
    m_cursor += length;
    return true;
}

bool VtfReader::readCodedGroup(VtfGroup group, uint32_t nx, uint32_t ny, uint8_t* target, bool& empty)
{
    m_blocks = target;
    m_blockBytes = blockBytes(group, m_alpha);
    m_gridWidth = nx;
    m_gridHeight = ny;
    m_twiddled = group == VtfGroup::Pvrtc;
    empty = true;
    switch (group) {
    case VtfGroup::Dxt:
        return m_alpha ? readCodedDxt5(nx, ny, empty) : readCodedDxt1(nx, ny, empty);
    case VtfGroup::Pvrtc:
        return readCodedPvrtc(nx, ny, empty);
    case VtfGroup::Etc1:
        return readCodedEtc1(nx, ny, empty);
    case VtfGroup::Etc2:
        return m_alpha ? readCodedEtc2Alpha(nx, ny, empty) : readCodedEtc2(nx, ny, empty);
    }
    return false;
}

bool VtfReader::imageChunk(PlaneSelector selector, uint32_t pixelFormat, uint32_t width, uint32_t height, bool& empty)
{
    const uint32_t length = readChunkLength();
    if (length > inputLeft())
        return false;
    // A missing image is no error: the blocks keep what the planes put there, and empty is left as
    // it was.
    if (length == 0)
        return true;
    empty = false;
    // Has to be set before decoding, as the pixels are placed within that call.
    m_selector = selector;
    return decodeImageChunk(length, pixelFormat, width, height);
}

// Reads one chunk and hands it to unpack, leaving the calling method with false on failure. It is
// a macro so that it can return from the caller, and it uses the caller's nx, ny and empty by
// name.
#define VTF_PLANE(unpack)                                                                                              \
    do {                                                                                                               \
        const uint8_t* chunk;                                                                                          \
        uint32_t length;                                                                                               \
        if (!nextChunk(chunk, length))                                                                                 \
            return false;                                                                                              \
        if (length) {                                                                                                  \
            empty = false;                                                                                             \
            if (!unpack(chunk, length, nx, ny, m_blocks))                                                              \
                return false;                                                                                          \
        }                                                                                                              \
    } while (false)

bool VtfReader::readCodedDxt1(uint32_t nx, uint32_t ny, bool& empty)
{
    const uint8_t* chunk;
    uint32_t length;
    if (!nextChunk(chunk, length))
        return false;
    BackgroundThread* worker = nullptr;
    PlaneJob job { chunk, length, nx, ny, this, m_blocks, true };
    if (length) {
        empty = false;
        // The index plane (bytes 4-7) on a worker while this thread places the endpoints (bytes 0-3).
        if (m_host.workers && m_host.workers->acquireThreads(1, &worker, false) == 1) {
            registerJobs();
            // The job reads m_blockBytes, which is fixed for the group, and none of the members
            // that the image step changes, such as the cursor and the selector.
            worker->post(kJobCompressedTexturePayload32, &job);
        } else {
            worker = nullptr;
            job.result = unpackIndexPlane(chunk, length, nx, ny, m_blocks);
        }
    }
    // The image is nx wide and 2 * ny high: its upper half holds the first endpoint of each block
    // and its lower half the second. The outcome is kept rather than returned at once, since the
    // worker still uses job and the input until waitIdle().
    const bool endpoints = imageChunk(PlaneSelector::DxtColours, 0x0A, nx, 2 * ny, empty);
    if (worker)
        worker->waitIdle();
    return endpoints && job.result;
}

bool VtfReader::readCodedDxt5(uint32_t nx, uint32_t ny, bool& empty)
{
    VTF_PLANE(unpackDxt5Plane);
    if (!imageChunk(PlaneSelector::Dxt5Alpha, 0x08, nx, 2 * ny, empty))
        return false;
    VTF_PLANE(unpackIndexPlane16);
    return imageChunk(PlaneSelector::Dxt5Colours, 0x0A, nx, 2 * ny, empty);
}

bool VtfReader::readCodedPvrtc(uint32_t nx, uint32_t ny, bool& empty)
{
    VTF_PLANE(unpackPvrtcFlagPlane);
    VTF_PLANE(unpackModulationPlane);
    return imageChunk(
        m_alpha ? PlaneSelector::PvrtcColoursAlpha : PlaneSelector::PvrtcColours, 0x09, nx, 2 * ny, empty);
}

bool VtfReader::readCodedEtc1(uint32_t nx, uint32_t ny, bool& empty)
{
    // The flag plane has to come first: the colour step reads bit 1 of byte 3 to choose between
    // differential and individual colours.
    VTF_PLANE(unpackFlagPlane);
    VTF_PLANE(unpackIndexPlane);
    return imageChunk(PlaneSelector::Etc1Colours, 0x09, nx, 2 * ny, empty);
}

bool VtfReader::readCodedEtc2(uint32_t nx, uint32_t ny, bool& empty)
{
    VTF_PLANE(unpackFlagPlane);
    if (!m_modePlane) {
        VTF_PLANE(unpackIndexPlane);
        return imageChunk(PlaneSelector::Etc2Colours, 0x0C, nx, 2 * ny, empty);
    }
    VTF_PLANE(unpackModePlane8);
    // The index plane overwrites the modes kept in byte 7, so it is applied after the colours.
    const uint8_t* indices;
    uint32_t indexLength;
    // The index chunk still precedes the image in the input, so it is read here and only its use
    // is put off.
    if (!nextChunk(indices, indexLength))
        return false;
    if (!imageChunk(PlaneSelector::Etc2Colours, 0x0C, nx, 2 * ny, empty))
        return false;
    if (!indexLength)
        return true;
    empty = false;
    return unpackIndexPlaneLate8(indices, indexLength, nx, ny, m_blocks);
}

bool VtfReader::readCodedEtc2Alpha(uint32_t nx, uint32_t ny, bool& empty)
{
    VTF_PLANE(unpackEacTablePlane);
    VTF_PLANE(unpackEacIndexPlane);
    // One base value per block, so this image has ny rows instead of 2 * ny.
    if (!imageChunk(PlaneSelector::Etc2AlphaBase, 0x08, nx, ny, empty))
        return false;
    VTF_PLANE(unpackEtc2FlagPlane16);
    if (!m_modePlane) {
        VTF_PLANE(unpackIndexPlane16);
        return imageChunk(PlaneSelector::Etc2AlphaColours, 0x0C, nx, 2 * ny, empty);
    }
    VTF_PLANE(unpackModePlane16);
    const uint8_t* indices;
    uint32_t indexLength;
    if (!nextChunk(indices, indexLength))
        return false;
    if (!imageChunk(PlaneSelector::Etc2AlphaColours, 0x0C, nx, 2 * ny, empty))
        return false;
    if (!indexLength)
        return true;
    empty = false;
    return unpackIndexPlaneLate16(indices, indexLength, nx, ny, m_blocks);
}

#undef VTF_PLANE

bool VtfReader::decodeImageChunk(uint32_t length, uint32_t pixelFormat, uint32_t width, uint32_t height)
{
    if (length > inputLeft())
        return false;
    Image image;
    image.file = m_data + m_cursor;
    image.fileLength = length;
    m_cursor += length;
    image.maxWidth = std::min<uint32_t>(width, 65535);
    image.maxHeight = std::min<uint32_t>(height, 65535);
    image.format = pixelFormat;
    image.bytesPerPixel = jpegXrPlaneBytesPerPixel(pixelFormat);
    if (length < 32 || std::memcmp(image.file, kJpegXrSignature, 4) != 0 || image.bytesPerPixel == 0)
        return false;
    if (!decodeImageRows(image))
        return false;
    // placeImage() hands macroblocks to onPlaneMacroblock(), which cuts them off at these members,
    // so they are set first.
    m_imageWidth = image.width;
    m_imageHeight = image.height;
    placeImage(image);
    return true;
}

bool VtfReader::probeTiles(Image& image)
{
    // The helper refuses an image larger than the plane, or outside the family of formats.
    std::vector<uint8_t> reply = askHelper(image.file, image.fileLength, JpegXrHelperMode::PlaneHeader, image.maxWidth,
        image.maxHeight, 0, 0, 8 + 4 * uint64_t { kJpegXrMaxTileRows });
    // After the reply header come the tile column count, the tile row count and then one word per
    // tile row: 3 rows make 8 + 12 = 20 bytes. The size must match exactly, which also keeps the
    // reads below inside the reply.
    if (reply.size() < kJpegXrReplyHeaderSize + 8)
        return false;
    const uint8_t* tiles = reply.data() + kJpegXrReplyHeaderSize;
    const uint32_t tileColumns = getJpegXrWord(tiles);
    const uint32_t tileCount = getJpegXrWord(tiles + 4);
    if (tileCount == 0 || tileCount > kJpegXrMaxTileRows
        || reply.size() != kJpegXrReplyHeaderSize + 8 + 4 * uint64_t { tileCount })
        return false;
    image.width = getJpegXrWord(reply.data() + 4);
    image.height = getJpegXrWord(reply.data() + 8);
    if (getJpegXrWord(reply.data() + 12) != image.format)
        return false;
    for (uint32_t row = 0; row < tileCount; ++row)
        image.tileTops.push_back(getJpegXrWord(tiles + 8 + 4 * row));
    image.tileColumns = tileColumns;
    return image.width != 0 && image.height != 0 && image.width <= image.maxWidth && image.height <= image.maxHeight;
}

// Decodes all rows, either in one helper run or as one run per tile row on background workers. The
// single run is also the fallback when the tile table makes no sense, so a bad table alone does
// not fail the image.
bool VtfReader::decodeImageRows(Image& image)
{
    BackgroundThreadManager* pool = m_host.workers;
    if (pool && pool->isDisabled())
        pool = nullptr;
    if (!probeTiles(image))
        return false;
    const uint32_t tileColumns = image.tileColumns;
    try {
        image.pixels.assign(size_t { image.width } * image.height * image.bytesPerPixel, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    const auto tileRows = static_cast<int32_t>(image.tileTops.size());
    // Tops that start at 0 and rise strictly below the height split the image into ranges that
    // neither overlap nor leave a gap, which the jobs need to share one buffer.
    bool tilesValid = tileRows > 0 && image.tileTops[0] == 0;
    for (int32_t row = 1; tilesValid && row < tileRows; ++row)
        tilesValid = image.tileTops[row] > image.tileTops[row - 1] && image.tileTops[row] < image.height;
    const VtfFormat code = format();
    // Two of the formats run at most half of their tile rows at once: 8 rows give 4 at a time,
    // while 3 give 1 and so take the single run. Others may use up to 15 workers.
    const int32_t limit
        = code == VtfFormat::CODED_BLOCKS || code == VtfFormat::CODED_BLOCKS_MODES ? tileRows / 2 : kMaxTileWorkers;
    const int32_t free
        = pool ? std::min({ pool->acquireThreads(kMaxTileWorkers, nullptr, true), kMaxTileWorkers, tileRows }) : 0;
    if (!pool || !tilesValid || limit <= 1 || std::min(limit, free) <= 0 || tileRows > 16
        || uint64_t { tileColumns } * uint64_t(tileRows) <= 1)
        return decodeRows(image, 0, image.height);

    registerJobs();
    ++m_parallelImages;
    bool failed = false;
    int32_t next = 0;
    // Works in rounds that may be smaller than asked. With 10 tile rows, a limit of 5 and 3
    // workers free at first, the rounds could cover rows 0-2, 3-7 and 8-9. When no worker is free
    // the loop sleeps a millisecond and asks again.
    while (next < tileRows) {
        BackgroundThread* workers[kMaxTileWorkers];
        const int32_t wanted = std::min(limit, tileRows - next);
        int32_t taken = pool->acquireThreads(wanted, workers, true);
        if (taken == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        TileJob jobs[kMaxTileWorkers];
        for (int32_t i = 0; i < taken; ++i) {
            jobs[i] = { &image, static_cast<uint32_t>(next + i), this, false };
            workers[i]->post(kJobJpegXrTexturePayload, &jobs[i]);
        }
        // All workers of the round are waited for even after a failure, because they hold pointers
        // into jobs and image. A failed row does not stop later rounds; it only makes the final
        // answer false.
        for (int32_t i = 0; i < taken; ++i) {
            workers[i]->waitIdle();
            failed = failed || !jobs[i].result;
        }
        next += taken;
    }
    return !failed;
}

// Unpacks the pixels into 16 x 16 macroblocks of integer samples, with channels values per pixel.
// Counts round up, so a width of 20 gives 2 columns, and the part past the edge stays 0.
void VtfReader::placeImage(const Image& image)
{
    const int32_t channels = image.format == 0x08 ? 1 : image.format == 0x0F ? 4 : 3;
    int32_t samples[16 * 16 * 4];
    const uint32_t columns = (image.width + 15) / 16;
    const uint32_t rows = (image.height + 15) / 16;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            std::fill(std::begin(samples), std::end(samples), 0);
            for (uint32_t dy = 0; dy < 16; ++dy) {
                const uint32_t y = row * 16 + dy;
                if (y >= image.height)
                    break;
                for (uint32_t dx = 0; dx < 16; ++dx) {
                    const uint32_t x = column * 16 + dx;
                    if (x >= image.width)
                        break;
                    const uint8_t* in = image.pixels.data() + (size_t { y } * image.width + x) * image.bytesPerPixel;
                    int32_t* out = samples + (dy * 16 + dx) * channels;
                    switch (image.format) {
                    case 0x08:
                        out[0] = in[0];
                        break;
                    case 0x09: {
                        const uint32_t word = in[0] | uint32_t { in[1] } << 8;
                        out[0] = word & 31;
                        out[1] = (word >> 5) & 31;
                        out[2] = (word >> 10) & 31;
                        break;
                    }
                    case 0x0A: {
                        const uint32_t word = in[0] | uint32_t { in[1] } << 8;
                        out[0] = word & 31;
                        out[1] = (word >> 5) & 63;
                        out[2] = word >> 11;
                        break;
                    }
                    default:
                        // jxrlib packs blue, green, red (and alpha); the samples count red first.
                        out[0] = in[2];
                        out[1] = in[1];
                        out[2] = in[0];
                        if (channels == 4)
                            out[3] = in[3];
                        break;
                    }
                }
            }
            onPlaneMacroblock(column, row, samples, channels);
        }
    }
}

namespace {

// Three-bit two's complement difference, clamped to what fits: channel 10 on base 12 is -2 and
// becomes 6, while 30 on 20 would be +10 and is cut to 3.
uint8_t deltaBits(int32_t channel, int32_t base) { return static_cast<uint8_t>(std::clamp(channel - base, -4, 3) & 7); }

// The filler of the byte holding the pair (p, q): bits 7-5 when p + q overflows, else bit 2.
uint8_t filler(uint32_t p, uint32_t q) { return p + q >= 4 ? 0xE0 : 0x04; }

} // namespace

// Puts each pixel into the block it belongs to. Macroblocks arrive row by row, so the pixels of
// the first half are in place before those of the second; the modes that compute a difference need
// that, as they read the base back from the block.
void VtfReader::onPlaneMacroblock(uint32_t column, uint32_t row, const int32_t* samples, int32_t channels)
{
    const uint32_t width = m_imageWidth;
    const uint32_t height = m_imageHeight;
    const uint32_t nx = m_gridWidth;
    const uint32_t ny = m_gridHeight;
    const VtfFormat code = format();
    for (uint32_t dy = 0; dy < 16; ++dy) {
        const uint32_t y = row * 16 + dy;
        if (y >= height)
            return;
        for (uint32_t dx = 0; dx < 16; ++dx) {
            const uint32_t x = column * 16 + dx;
            if (x >= width)
                break;
            const int32_t* s = samples + (dy * 16 + dx) * channels;
            if (m_selector == PlaneSelector::Pixels) {
                // The image is never larger than the level (nx x ny pixels here).
                if (x >= nx || y >= ny)
                    continue;
                if (code == VtfFormat::RGB888 || code == VtfFormat::RGBA8888) {
                    uint8_t* at = m_blocks + (size_t { y } * nx + x) * 4;
                    at[0] = static_cast<uint8_t>(s[2]);
                    at[1] = static_cast<uint8_t>(s[1]);
                    at[2] = static_cast<uint8_t>(s[0]);
                    at[3] = code == VtfFormat::RGB888 ? 255 : static_cast<uint8_t>(s[3]);
                    continue;
                }
                uint32_t word;
                if (code == VtfFormat::CODED_4444)
                    word = (s[2] >> 4) << 12 | (s[1] >> 4) << 8 | (s[0] >> 4) << 4 | s[3] >> 4;
                else
                    word = s[2] << 11 | s[1] << 5 | s[0];
                // The 16-bit formats are stored bottom row first: with ny 4, image row 0 goes to
                // row 3.
                uint8_t* at = m_blocks + (size_t { ny - 1 - y } * nx + x) * 2;
                at[0] = static_cast<uint8_t>(word);
                at[1] = static_cast<uint8_t>(word >> 8);
                continue;
            }
            // A pixel at row y >= ny belongs to the lower half and gives the second colour of the
            // block at row y - ny. The alpha base image has no second half, so rows past ny are
            // dropped by the range check below.
            const bool second = m_selector != PlaneSelector::Etc2AlphaBase && y >= ny;
            const uint32_t by = second ? y - ny : y;
            if (x >= nx || by >= ny)
                continue;
            const size_t index = m_twiddled ? pvrtcTwiddledIndex(x, by, nx, ny) : size_t { by } * nx + x;
            uint8_t* block = m_blocks + index * m_blockBytes;
            switch (m_selector) {
            case PlaneSelector::DxtColours:
            case PlaneSelector::Dxt5Colours: {
                // Rebuilds the 5-6-5 word, low byte first; a DXT5 colour half starts at byte 8,
                // and the second endpoint lies 2 bytes after the first.
                const uint32_t word = s[2] << 11 | s[1] << 5 | s[0];
                uint8_t* at = block + (m_selector == PlaneSelector::Dxt5Colours ? 8 : 0) + (second ? 2 : 0);
                at[0] |= static_cast<uint8_t>(word);
                at[1] |= static_cast<uint8_t>(word >> 8);
                break;
            }
            case PlaneSelector::Dxt5Alpha:
                block[second ? 1 : 0] = static_cast<uint8_t>(s[0]);
                break;
            case PlaneSelector::PvrtcColours:
            case PlaneSelector::PvrtcColoursAlpha: {
                const uint32_t pixel = s[2] << 10 | s[1] << 5 | s[0];
                uint32_t colours
                    = block[4] | uint32_t { block[5] } << 8 | uint32_t { block[6] } << 16 | uint32_t { block[7] } << 24;
                // The first colour has bits 1-14 and the second bits 16-30, so the first loses its
                // lowest bit. Bits 0, 15 and 31 belong to the flag plane; without alpha, 15 and 31
                // are set to mark both colours opaque.
                const bool opaque = m_selector == PlaneSelector::PvrtcColours;
                if (!second) {
                    colours = (colours & ~0x7FFEu) | (pixel & 0x7FFEu);
                    if (opaque)
                        colours |= 0x8000u;
                } else {
                    colours = (colours & ~0x7FFF0000u) | (pixel & 0x7FFFu) << 16;
                    if (opaque)
                        colours |= 0x80000000u;
                }
                for (int i = 0; i < 4; ++i)
                    block[4 + i] = static_cast<uint8_t>(colours >> (8 * i));
                break;
            }
            case PlaneSelector::Etc1Colours: {
                // Differential: the first pixel fills the top five bits of each byte and the
                // second adds a difference in the low three. Individual: five-bit samples are
                // halved to four bits, so 21 becomes 10, and share a byte as high and low nibble.
                const bool differential = block[3] & 2;
                const int32_t channel[3] = { s[2], s[1], s[0] };
                for (int i = 0; i < 3; ++i) {
                    if (differential && !second)
                        block[i] |= static_cast<uint8_t>((channel[i] & 31) << 3);
                    else if (differential)
                        block[i] |= deltaBits(channel[i], block[i] >> 3);
                    else if (!second)
                        block[i] |= static_cast<uint8_t>(((channel[i] >> 1) & 15) << 4);
                    else
                        block[i] |= static_cast<uint8_t>((channel[i] >> 1) & 15);
                }
                break;
            }
            case PlaneSelector::Etc2AlphaBase:
                block[0] |= static_cast<uint8_t>(s[0]);
                break;
            case PlaneSelector::Etc2Colours:
            case PlaneSelector::Etc2AlphaColours:
                packEtc2(m_blockBytes == 16 ? block + 8 : block, second ? nullptr : s, second ? s : nullptr);
                break;
            case PlaneSelector::Pixels:
                break;
            }
        }
    }
}

// One pixel of an ETC2 colour image into the block's bytes b[0..3] (the mode, when the container
// has a mode plane, in b[7]): the first pixel of a block (first set) or its second (second set).
void VtfReader::packEtc2(uint8_t* b, const int32_t* first, const int32_t* second)
{
    const int32_t* s = first ? first : second;
    const auto c0 = static_cast<uint32_t>(s[0]);
    const auto c1 = static_cast<uint32_t>(s[1]);
    const auto c2 = static_cast<uint32_t>(s[2]);
    if (!(b[3] & 2)) {
        // Individual mode: high nibbles from the first pixel, low nibbles from the second.
        const uint32_t shift = first ? 4 : 0;
        b[0] |= static_cast<uint8_t>((c2 >> 4) << shift);
        b[1] |= static_cast<uint8_t>((c1 >> 4) << shift);
        b[2] |= static_cast<uint8_t>((c0 >> 4) << shift);
        return;
    }
    enum Mode { T = 0, H = 1, Differential = 2, Planar = 3 };
    Mode mode;
    // Without a mode plane the mode sits in the lowest two bits of s[2] and s[0], which none of
    // the modes stores. s[2] = 0x4D ends in 01, so s[0] decides: 0x33 ends in 11 and means Planar,
    // while 0x32 means H.
    if (m_modePlane)
        mode = static_cast<Mode>(b[7] & 3);
    else if ((c2 & 3) == 0)
        mode = T;
    else if ((c2 & 3) == 2)
        mode = Differential;
    else
        mode = (c0 & 3) == 3 ? Planar : H;
    switch (mode) {
    case Differential:
        if (first) {
            b[0] |= static_cast<uint8_t>((c2 >> 3) << 3);
            b[1] |= static_cast<uint8_t>((c1 >> 3) << 3);
            b[2] |= static_cast<uint8_t>((c0 >> 3) << 3);
        } else if (!m_modePlane) {
            b[0] |= static_cast<uint8_t>(c2 >> 5);
            b[1] |= static_cast<uint8_t>(c1 >> 5);
            b[2] |= static_cast<uint8_t>(c0 >> 5);
        } else {
            // With a mode plane the second pixel is a full colour and its difference is worked out
            // here; without one its top three bits already are the difference.
            b[0] |= deltaBits(int32_t(c2 >> 3), b[0] >> 3);
            b[1] |= deltaBits(int32_t(c1 >> 3), b[1] >> 3);
            b[2] |= deltaBits(int32_t(c0 >> 3), b[2] >> 3);
        }
        break;
    case T:
        if (first) {
            const uint32_t p = c2 >> 6;
            const uint32_t q = (c2 >> 4) & 3;
            // ETC2 selects T when the top five bits of byte 0 plus its signed low three bits leave
            // the range 0 to 31. With p 3 and q 2 the filler makes 31 + 2 = 33; with p 1 and q 1
            // it makes 1 - 3 = -2.
            b[0] |= static_cast<uint8_t>(p << 3 | q | filler(p, q));
            b[1] |= static_cast<uint8_t>((c1 >> 4) << 4 | (c0 >> 4));
        } else {
            b[2] |= static_cast<uint8_t>((c2 >> 4) << 4 | (c1 >> 4));
            b[3] |= static_cast<uint8_t>((c0 >> 4) << 4);
        }
        break;
    case H:
        if (first) {
            // Byte 0 must stay in range here, or the block would read as T. Copying the sign bit
            // of the low three into bit 7 does this: a negative difference meets a base of at
            // least 16, a positive one a base of at most 15.
            b[0] |= static_cast<uint8_t>((c1 & 0x80) | (c2 >> 4) << 3 | ((c1 >> 5) & 7));
            const uint32_t p = ((c1 >> 4) & 1) << 1 | (c0 >> 7);
            const uint32_t q = (c0 >> 5) & 3;
            // Byte 1 is the one that must overflow to select H. The lowest of the four bits kept
            // from s[0] does not fit and goes to bit 7 of byte 2.
            b[1] |= static_cast<uint8_t>(((c1 >> 4) & 1) << 4 | (c0 >> 7) << 3 | q | filler(p, q));
            b[2] |= static_cast<uint8_t>(((c0 >> 4) & 1) << 7);
        } else {
            b[2] |= static_cast<uint8_t>((c2 >> 4) << 3 | (c1 >> 5));
            b[3] |= static_cast<uint8_t>(((c1 >> 4) & 1) << 7 | (c0 >> 4) << 3);
        }
        break;
    case Planar: {
        if (second && m_modePlane)
            break;
        const uint32_t ro = c2 >> 2;
        const uint32_t go = c1 >> 1;
        const uint32_t bo = c0 >> 2;
        // Bytes 0 and 1 stay in range through the same copied sign bit as in H, and byte 2
        // overflows to select Planar. The 6, 7 and 6 bits of the colour run on across byte
        // borders, down to bit 7 of byte 3.
        b[0] |= static_cast<uint8_t>(((ro >> 1) & 1) << 7 | (ro & 63) << 1 | ((go >> 6) & 1));
        b[1] |= static_cast<uint8_t>(((go >> 1) & 1) << 7 | (go & 63) << 1 | ((bo >> 5) & 1));
        const uint32_t p = (bo >> 3) & 3;
        const uint32_t q = (bo >> 1) & 3;
        b[2] |= static_cast<uint8_t>(p << 3 | q | filler(p, q));
        b[3] |= static_cast<uint8_t>((bo & 1) << 7);
        break;
    }
    }
}

} // namespace tapestry
