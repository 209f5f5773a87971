#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tapestry {

class BackgroundThreadManager;

// The formats of a VTF container (the low seven bits of its format byte).
enum class VtfFormat : uint8_t {
    RGB888 = 0,
    RGBA8888 = 1,
    CODED_BLOCKS = 2,
    RAW_BLOCKS = 3,
    CODED_BLOCKS_ALPHA = 4,
    RAW_BLOCKS_ALPHA = 5,
    CODED_4444 = 6,
    RAW_4444 = 7,
    CODED_565 = 8,
    RAW_565 = 9,
    CODED_BLOCKS_YCOCG = 10,
    RAW_BLOCKS_YCOCG = 11,
    CODED_BLOCKS_MODES = 12,
    CODED_BLOCKS_ALPHA_MODES = 13,
};

// What a parse keeps of a block format: one group's blocks as they are, or 32-bit pixels decoded
// from the first group with data (DECODE_ANY) or from one named group.
enum class VtfVariant : int32_t {
    DXT = 0,
    PVRTC = 1,
    ETC1 = 2,
    ETC2 = 3,
    DECODE_ANY = 4,
    DECODE_DXT = 5,
    DECODE_PVRTC = 6,
    DECODE_ETC1 = 7,
};

// The block groups of a level, in file order.
enum class VtfGroup : int32_t { Dxt = 0, Pvrtc = 1, Etc1 = 2, Etc2 = 3 };

// What the reader needs of its player and of its caller: the player's version level, the worker
// pool coded planes may use (none: everything on the calling thread), and the caller's bounds on
// the texture (its profile's largest side, and the largest unpacked texture it takes), which the
// header is checked against before anything is allocated.
struct VtfReaderHost {
    int32_t versionLevel = 58;
    BackgroundThreadManager* workers = nullptr;
    uint32_t maxSide = 4096;
    uint64_t maxUnpackedBytes = UINT64_MAX;
};

// The reader's output: a 52-byte header in the PVR texture header layout (little-endian words),
// then the faces' levels, face after face, each from the largest level down.
class UnpackedTexture {
public:
    static constexpr uint32_t kHeaderSize = 52;

    // Zero-filled; false when the allocation fails.
    bool allocate(size_t size);
    void release();

    uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return !m_data; }

    uint32_t field(uint32_t offset) const;
    void setField(uint32_t offset, uint32_t value);
    uint32_t height() const { return field(4); }
    uint32_t width() const { return field(8); }
    uint32_t mipCount() const { return field(12); }
    uint32_t flags() const { return field(16); }
    uint32_t pixelType() const { return flags() & 0xff; }
    uint32_t dataSize() const { return field(20); }
    uint32_t bitsPerPixel() const { return field(24); }
    uint32_t redMask() const { return field(28); }
    uint32_t greenMask() const { return field(32); }
    uint32_t blueMask() const { return field(36); }
    uint32_t alphaMask() const { return field(40); }
    uint32_t surfaceCount() const { return field(48); }

    static constexpr uint32_t kFlagMipmaps = 0x100;
    static constexpr uint32_t kFlagTwiddled = 0x200;
    static constexpr uint32_t kFlagCubeMap = 0x1000;
    static constexpr uint32_t kFlagVerticalFlip = 0x10000;
    static constexpr uint32_t kFlagYCoCg = 0x20000;

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
};

// Reads a VTF texture container held in memory into an UnpackedTexture for one variant. Raw
// groups are copied; coded groups (VtfCodedPlanes.cpp) are rebuilt from their LZMA and JPEG XR
// planes, the JPEG XR images decoded by the JPEG XR helper program, tile rows of one image on the
// background workers. Every length is checked against the input before it is used and every size
// against the host's bounds before anything is allocated; a failure leaves no message (the
// callers give their own error). Not for two threads at once.
class VtfReader {
public:
    static constexpr int32_t kMaxLevels = 16;

    VtfReader(
        const VtfReaderHost& host, const uint8_t* data, size_t length, bool allowAlphaBlockSets, uint8_t versionHint);
    ~VtfReader();
    VtfReader(const VtfReader&) = delete;
    VtfReader& operator=(const VtfReader&) = delete;

    // Parses the header and every payload for the variant into the unpacked texture (replacing the
    // one of an earlier parse). False for a container that cannot be read; the texture is then
    // undefined.
    bool parseHeader(VtfVariant variant);

    // The first byte of a level of a face in the unpacked texture (level 0 to the mip count).
    const uint8_t* levelData(int32_t level, int32_t face) const;
    // The size in bytes of one level of the last parse's output.
    size_t levelSize(int32_t level) const;
    // True when the kept data of the level was absent (for a cube map, in the last face read).
    bool levelEmpty(int32_t level) const { return level >= 0 && level < kMaxLevels && m_levelEmpty[level]; }
    const UnpackedTexture& texture() const { return m_texture; }

    // Header fields of the last parse.
    uint8_t version() const { return m_version; }
    uint32_t declaredLength() const { return m_declaredLength; }
    uint8_t formatByte() const { return m_formatByte; }
    VtfFormat format() const { return static_cast<VtfFormat>(m_formatByte & 0x7f); }
    bool isCubeMap() const { return m_formatByte & 0x80; }
    int32_t faceCount() const { return isCubeMap() ? 6 : 1; }
    uint8_t log2Width() const { return m_log2Width; }
    uint8_t log2Height() const { return m_log2Height; }
    int32_t levelCount() const { return m_levelCount; }
    bool hasAlpha() const { return m_alpha; }
    bool hasModePlane() const { return m_modePlane; }

    // Block grids of a level of w x h pixels (blocks across, blocks down).
    static uint32_t gridWidth(VtfGroup group, uint32_t w);
    static uint32_t gridHeight(VtfGroup group, uint32_t h, bool alpha);
    static uint32_t blockBytes(VtfGroup group, bool alpha);

    // Planes of coded groups (VtfCodedPlanes.cpp): each decodes the LZMA plane of a chunk (chunk at
    // its length prefix's end) and stores one unit per block of an nx x ny grid into the target.
    bool unpackFlagPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackIndexPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackDxt5Plane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackEacTablePlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackEacIndexPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackEtc2FlagPlane16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackIndexPlane16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackModePlane8(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackModePlane16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackIndexPlaneLate8(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackIndexPlaneLate16(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackPvrtcFlagPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);
    bool unpackModulationPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target);

    // Which image plane a JPEG XR chunk holds, so that its samples land where they belong.
    enum class PlaneSelector {
        Pixels,
        DxtColours,
        Dxt5Alpha,
        Dxt5Colours,
        Etc1Colours,
        PvrtcColours,
        PvrtcColoursAlpha,
        Etc2Colours,
        Etc2AlphaBase,
        Etc2AlphaColours,
    };

    // Validates one JPEG XR chunk at the cursor (length bytes) against the pixel format (the last
    // byte of its GUID) and the largest size the plane takes, and decodes it into the plane's
    // target through onPlaneMacroblock.
    bool decodeImageChunk(uint32_t length, uint32_t pixelFormat, uint32_t width, uint32_t height);
    // Places the samples of one decoded macroblock (16 x 16 pixels, channels interleaved, row by row)
    // of the image being decoded.
    void onPlaneMacroblock(uint32_t column, uint32_t row, const int32_t* samples, int32_t channels);

    // Whether the last parse was refused for the host's bounds (the header fields are then read).
    bool refusedForBounds() const { return m_refusedForBounds; }
    // How many JPEG XR images of the last parse were decoded in tile rows on workers (tests).
    uint32_t parallelImages() const { return m_parallelImages; }

    // A JPEG XR image being decoded (VtfCodedPlanes.cpp).
    struct Image;

private:
    uint8_t readByte();
    uint32_t readField(int32_t bytes);
    uint32_t readChunkLength() { return readField(m_version == 0 ? 3 : 4); }
    uint64_t inputLeft() const { return m_cursor < m_length ? m_length - m_cursor : 0; }
    bool writeHeader(VtfVariant variant);
    uint64_t levelPayloadSize(uint32_t w, uint32_t h) const;
    bool readLevel(uint32_t w, uint32_t h, int32_t level, uint8_t* out);
    bool readPixelLevel(uint32_t w, uint32_t h, int32_t level, uint8_t* out);
    bool readBlockLevel(uint32_t w, uint32_t h, int32_t level, uint8_t* out);
    // One group of a level: skipped, or read into target. empty is set when all its chunks were empty.
    bool readGroup(VtfGroup group, bool skip, uint32_t w, uint32_t h, uint8_t* target, bool& empty);
    bool readRawGroup(bool skip, uint64_t bytes, uint8_t* target, bool& empty);
    bool skipChunks(int32_t count);
    // The coded groups (VtfCodedPlanes.cpp).
    bool readCodedGroup(VtfGroup group, uint32_t nx, uint32_t ny, uint8_t* target, bool& empty);
    bool readCodedDxt1(uint32_t nx, uint32_t ny, bool& empty);
    bool readCodedDxt5(uint32_t nx, uint32_t ny, bool& empty);
    bool readCodedPvrtc(uint32_t nx, uint32_t ny, bool& empty);
    bool readCodedEtc1(uint32_t nx, uint32_t ny, bool& empty);
    bool readCodedEtc2(uint32_t nx, uint32_t ny, bool& empty);
    bool readCodedEtc2Alpha(uint32_t nx, uint32_t ny, bool& empty);
    static int32_t codedChunkCount(VtfGroup group, bool alpha, bool modePlane);
    // The next chunk: its start and length, the cursor past it; false when it overruns the input.
    bool nextChunk(const uint8_t*& start, uint32_t& length);
    bool imageChunk(PlaneSelector selector, uint32_t pixelFormat, uint32_t width, uint32_t height, bool& empty);
    bool unpackPlane(const uint8_t* chunk, uint32_t length, uint32_t nx, uint32_t ny, uint8_t* target,
        uint32_t unitBytes, uint32_t offset, bool orIn);
    // The image's size, format and tiling, from the helper's header read.
    bool probeTiles(Image& image);
    bool decodeImageRows(Image& image);
    void placeImage(const Image& image);
    void packEtc2(uint8_t* block, const int32_t* first, const int32_t* second);

    VtfReaderHost m_host;
    const uint8_t* m_data;
    uint64_t m_length;
    bool m_allowAlphaBlockSets;
    uint8_t m_versionHint;
    uint64_t m_cursor = 0;

    uint8_t m_version = 0;
    uint32_t m_declaredLength = 0;
    uint8_t m_formatByte = 0;
    uint8_t m_log2Width = 0;
    uint8_t m_log2Height = 0;
    int32_t m_levelCount = 0;
    bool m_alpha = false;
    bool m_modePlane = false;
    VtfVariant m_variant = VtfVariant::DXT;
    bool m_levelEmpty[kMaxLevels] {};
    UnpackedTexture m_texture;
    size_t m_levelSizes[kMaxLevels] {};
    size_t m_faceSize = 0;

    // The block (or pixel) layout a coded chunk writes into, and what it is.
    uint8_t* m_blocks = nullptr;
    uint32_t m_blockBytes = 8;
    uint32_t m_gridWidth = 0;
    uint32_t m_gridHeight = 0;
    bool m_twiddled = false;
    PlaneSelector m_selector = PlaneSelector::Pixels;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    uint32_t m_parallelImages = 0;
    bool m_refusedForBounds = false;
};

} // namespace tapestry
