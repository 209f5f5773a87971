#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// One block of a screen video picture: its pixels (blue, green, red; rows from the bottom of the
// block up) and the copies that primed and row-diff blocks of version 2 build on.
struct ScreenVideoBlock {
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t pixelsLength = 0;
    uint32_t pixelsCapacity = 0;
    uint8_t decodedThisPass = 0;
    std::unique_ptr<uint8_t[]> keyPixels;
    uint32_t keyPixelsLength = 0;
    uint32_t keyPixelsCapacity = 0;
    std::unique_ptr<uint8_t[]> keyIndices;
    uint32_t keyIndicesLength = 0;
    uint32_t keyIndicesCapacity = 0;
    int32_t height = 0;
    int32_t width = 0;
    uint8_t flags = 0;
    uint8_t rowStart = 0;
    uint8_t rowCount = 0;
};

// The geometry at the start of a screen video packet.
struct ScreenVideoPacketHeader {
    int32_t frameType = 0;
    int32_t codec = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t blockWidth = 0;
    int32_t blockHeight = 0;
};

// The decoder of the two screen capture codecs (3 and 6): a grid of blocks (row 0 at the bottom of
// the image) whose pixels persist between packets; each packet carries new zlib-compressed pixels
// for some blocks, in version 2 also as changed rows only, primed by the block's last plain data, or
// in the 7-bit palette / 15-bit colour form.
class ScreenVideoDecoder {
public:
    ScreenVideoDecoder() = default;
    virtual ~ScreenVideoDecoder() = default;
    ScreenVideoDecoder(const ScreenVideoDecoder&) = delete;
    ScreenVideoDecoder& operator=(const ScreenVideoDecoder&) = delete;

    // One-shot decompression of a block's data: 1 on success with the bytes produced in `length`
    // (its capacity on entry). The base decompresses nothing.
    virtual int32_t inflateBlock(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t sourceLength);

    // Reads the geometry of a packet; false for packets of 6 bytes or fewer, a frame type of 0 or a
    // zero width or height.
    static bool readHeader(const uint8_t* packet, uint32_t length, ScreenVideoPacketHeader* header);

    // 1 when the grid exists for these values (rebuilt empty when any differs); 0 when it cannot be
    // allocated.
    int32_t setGeometry(int32_t imageWidth, int32_t imageHeight, int32_t blockWidth, int32_t blockHeight);
    // Decodes the block data of a whole packet (header included) of the codec: the bytes consumed
    // after the header, or -1 on failure (blocks decoded before it keep their new pixels).
    int32_t decodePacket(const uint8_t* packet, uint32_t length, int32_t codec);

    ScreenVideoBlock* block(int32_t row, int32_t column);
    // Writes the grid into a top-down 32-bit image (bytes blue, green, red, 255); blocks without
    // pixels are opaque black. A negative rowBytes writes a bottom-up image from its last row.
    void copyToImage(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) const;

    int32_t imageWidth() const { return m_imageWidth; }
    int32_t imageHeight() const { return m_imageHeight; }
    int32_t blockColumns() const { return m_blockColumns; }
    int32_t blockRows() const { return m_blockRows; }
    int32_t blockWidth() const { return m_blockWidth; }
    int32_t blockHeight() const { return m_blockHeight; }
    const uint32_t* palette() const { return m_palette.get(); }

    static int32_t blockCount(int32_t size, int32_t blockSize) { return (size + blockSize - 1) / blockSize; }

private:
    bool ensureTables();
    int32_t decodeBlocks(const uint8_t* data, uint32_t length, int32_t codec);
    bool decodeVersion2Block(ScreenVideoBlock& block, const uint8_t* data, uint32_t length, uint8_t header);
    bool decodePlainBlock(ScreenVideoBlock& block, const uint8_t* data, uint32_t length);
    bool decodePrimedBlock(ScreenVideoBlock& block, const uint8_t* data, uint32_t length);
    uint32_t convertPaletteForm(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t room) const;
    uint32_t pixelCapacity() const;

    std::unique_ptr<uint32_t[]> m_colourTable15;
    std::unique_ptr<uint32_t[]> m_palette;
    std::unique_ptr<uint8_t[]> m_scratch;
    uint32_t m_scratchSize = 0;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    int32_t m_blockColumns = 0;
    int32_t m_blockRows = 0;
    int32_t m_blockWidth = 64;
    int32_t m_blockHeight = 64;
    std::vector<std::unique_ptr<ScreenVideoBlock>> m_blocks;
};

// The decoder with zlib's one-shot uncompress for its blocks.
class ZlibScreenVideoDecoder : public ScreenVideoDecoder {
public:
    int32_t inflateBlock(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t sourceLength) override;
};

// The 128 colours of the palette form before a packet carries its own (0xRRGGBB).
extern const uint32_t kDefaultScreenPalette[128];

} // namespace tapestry
