#include "runtime/media/ScreenVideoDecoder.h"
#include "tests/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

namespace tapestry {
namespace {

std::vector<uint8_t> zlibOf(const std::vector<uint8_t>& data)
{
    uLongf length = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(length);
    EXPECT_EQ(compress(out.data(), &length, data.data(), uLong(data.size())), Z_OK);
    out.resize(length);
    return out;
}

// Raw deflate of `data` whose history starts with `dictionary`.
std::vector<uint8_t> primedDeflateOf(const std::vector<uint8_t>& data, const std::vector<uint8_t>& dictionary)
{
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    EXPECT_EQ(deflateSetDictionary(&stream, dictionary.data(), uInt(dictionary.size())), Z_OK);
    std::vector<uint8_t> out(data.size() + 256);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// A packet of the codec for an image with 16 x 16 blocks (and, for version 2, the flags byte).
struct PacketWriter {
    std::vector<uint8_t> bytes;
    PacketWriter(int codec, int width, int height, int blockSize = 16, uint8_t flags = 0)
    {
        const int code = blockSize / 16 - 1;
        bytes = { uint8_t(0x10 | codec), uint8_t(code << 4 | width >> 8), uint8_t(width),
            uint8_t(code << 4 | height >> 8), uint8_t(height) };
        if (codec == 6)
            bytes.push_back(flags);
    }
    PacketWriter& block(const std::vector<uint8_t>& data)
    {
        bytes.push_back(uint8_t(data.size() >> 8));
        bytes.push_back(uint8_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // A version 2 block: its header byte (and row-diff bytes) before the compressed data.
    PacketWriter& block2(uint8_t header, const std::vector<uint8_t>& compressed, int firstRow = -1, int rows = 0)
    {
        std::vector<uint8_t> data { header };
        if (firstRow >= 0) {
            data.push_back(uint8_t(firstRow));
            data.push_back(uint8_t(rows));
        }
        data.insert(data.end(), compressed.begin(), compressed.end());
        return block(data);
    }
};

int32_t decode(ZlibScreenVideoDecoder& decoder, const std::vector<uint8_t>& packet)
{
    ScreenVideoPacketHeader header;
    if (!ScreenVideoDecoder::readHeader(packet.data(), uint32_t(packet.size()), &header))
        return -2;
    if (!decoder.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight))
        return -3;
    return decoder.decodePacket(packet.data(), uint32_t(packet.size()), header.codec);
}

TEST(ScreenVideoDecoderTest, GridOfPartialBlocks)
{
    ZlibScreenVideoDecoder decoder;
    ASSERT_EQ(decoder.setGeometry(100, 70, 64, 64), 1);
    EXPECT_EQ(decoder.blockColumns(), 2);
    EXPECT_EQ(decoder.blockRows(), 2);
    EXPECT_EQ(decoder.block(0, 1)->width, 36);
    EXPECT_EQ(decoder.block(0, 0)->width, 64);
    EXPECT_EQ(decoder.block(1, 0)->height, 6);
    EXPECT_EQ(decoder.block(0, 0)->height, 64);
    EXPECT_EQ(ScreenVideoDecoder::blockCount(100, 64), 2);

    // Headers: 6 bytes or fewer, frame type 0 and a zero side are no pictures; block byte 0x3_
    // gives 64-pixel blocks.
    const uint8_t six[6] = { 0x13, 0x30, 0x64, 0x30, 0x46, 0 };
    EXPECT_FALSE(ScreenVideoDecoder::readHeader(six, 6, nullptr));
    const uint8_t seven[7] = { 0x13, 0x30, 0x64, 0x30, 0x46, 0, 0 };
    ScreenVideoPacketHeader header;
    ASSERT_TRUE(ScreenVideoDecoder::readHeader(seven, 7, &header));
    EXPECT_EQ(header.blockWidth, 64);
    EXPECT_EQ(header.imageWidth, 100);
    EXPECT_EQ(header.imageHeight, 70);
    const uint8_t typeZero[7] = { 0x03, 0x30, 0x64, 0x30, 0x46, 0, 0 };
    EXPECT_FALSE(ScreenVideoDecoder::readHeader(typeZero, 7, nullptr));
    const uint8_t noWidth[7] = { 0x13, 0x30, 0x00, 0x30, 0x46, 0, 0 };
    EXPECT_FALSE(ScreenVideoDecoder::readHeader(noWidth, 7, nullptr));
}

TEST(ScreenVideoDecoderTest, EmptyBlocksChangeNothingAndTruncatedBlocksFail)
{
    for (int codec : { 3, 6 }) {
        ZlibScreenVideoDecoder decoder;
        std::vector<uint8_t> red(16 * 16 * 3);
        for (size_t i = 0; i < red.size(); i += 3)
            red[i + 2] = 255;
        PacketWriter first(codec, 32, 16);
        if (codec == 3)
            first.block(zlibOf(red)).block(zlibOf(red));
        else
            first.block2(0, zlibOf(red)).block2(0, zlibOf(red));
        ASSERT_GT(decode(decoder, first.bytes), 0) << codec;
        PacketWriter empty(codec, 32, 16);
        empty.block({}).block({});
        EXPECT_EQ(decode(decoder, empty.bytes), codec == 3 ? 4 : 5) << codec;
        std::vector<uint32_t> image(32 * 16);
        decoder.copyToImage(reinterpret_cast<uint8_t*>(image.data()), 32 * 4, 32, 16);
        EXPECT_EQ(image[0], 0xFFFF0000u) << codec;
        EXPECT_EQ(image[32 * 16 - 1], 0xFFFF0000u) << codec;

        PacketWriter truncated(codec, 32, 16);
        truncated.block({});
        truncated.bytes.push_back(0x00);
        truncated.bytes.push_back(0x09);
        truncated.bytes.push_back(0x78);
        EXPECT_EQ(decode(decoder, truncated.bytes), -1) << codec;
    }
    // A fresh grid shows black where no block has pixels.
    ZlibScreenVideoDecoder fresh;
    ASSERT_EQ(fresh.setGeometry(8, 8, 16, 16), 1);
    std::vector<uint32_t> image(64, 7);
    fresh.copyToImage(reinterpret_cast<uint8_t*>(image.data()), 32, 8, 8);
    EXPECT_EQ(image[63], 0xFF000000u);
}

TEST(ScreenVideoDecoderTest, PaletteFormAndPaletteInfo)
{
    ZlibScreenVideoDecoder decoder;
    // One 2 x 1 block: a 15-bit colour 0x83 0xE0 (green 248) and palette index 10 (0xFF0000).
    PacketWriter packet(6, 2, 1);
    packet.block2(0x10, zlibOf({ 0x83, 0xE0, 10 }));
    ASSERT_GT(decode(decoder, packet.bytes), 0);
    uint32_t image[2] = {};
    decoder.copyToImage(reinterpret_cast<uint8_t*>(image), 8, 2, 1);
    EXPECT_EQ(image[0], 0xFF00F800u);
    EXPECT_EQ(image[1], 0xFFFF0000u);

    // Palette info of size 0 consumes its two bytes; one of 384 bytes replaces the palette.
    PacketWriter none(6, 2, 1, 16, 1);
    none.bytes.push_back(0);
    none.bytes.push_back(0);
    none.block({});
    EXPECT_EQ(decode(decoder, none.bytes), 5);
    EXPECT_EQ(decoder.palette()[10], 0xFF0000u);
    std::vector<uint8_t> palette(384);
    palette[30] = 0x12;
    palette[31] = 0x34;
    palette[32] = 0x56;
    const auto compressed = zlibOf(palette);
    PacketWriter info(6, 2, 1, 16, 1);
    info.bytes.push_back(uint8_t(compressed.size() >> 8));
    info.bytes.push_back(uint8_t(compressed.size()));
    info.bytes.insert(info.bytes.end(), compressed.begin(), compressed.end());
    info.block2(0x10, zlibOf({ 10, 10 }));
    ASSERT_GT(decode(decoder, info.bytes), 0);
    EXPECT_EQ(decoder.palette()[10], 0x123456u);
    decoder.copyToImage(reinterpret_cast<uint8_t*>(image), 8, 2, 1);
    EXPECT_EQ(image[1], 0xFF123456u);
}

TEST(ScreenVideoDecoderTest, PrimedAndRowDiffBlocksBuildOnTheKeyPixels)
{
    ZlibScreenVideoDecoder decoder;
    // A primed block before any plain block of its position fails the packet.
    PacketWriter early(6, 4, 8);
    early.block2(0x01, primedDeflateOf(std::vector<uint8_t>(96, 1), std::vector<uint8_t>(96, 0)));
    EXPECT_EQ(decode(decoder, early.bytes), -1);

    // The key: 8 rows of 4 pixels, row r filled with r.
    std::vector<uint8_t> key(4 * 3 * 8);
    for (int r = 0; r < 8; ++r)
        std::memset(key.data() + r * 12, r, 12);
    PacketWriter plain(6, 4, 8);
    plain.block2(0, zlibOf(key));
    ASSERT_GT(decode(decoder, plain.bytes), 0);

    // Rows 2..4 changed to 0x99 (zlib form): rows 0-1 and 5 and up stay the key's.
    PacketWriter diff(6, 4, 8);
    diff.block2(0x04, zlibOf(std::vector<uint8_t>(36, 0x99)), 2, 3);
    ASSERT_GT(decode(decoder, diff.bytes), 0);
    const ScreenVideoBlock* block = decoder.block(0, 0);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(block->pixels[size_t(r * 12 + 5)], (r >= 2 && r <= 4) ? 0x99 : r) << r;
    EXPECT_EQ(block->pixelsLength, 96u);
    EXPECT_EQ(block->keyPixels[2 * 12], 2); // the key copy is kept

    // Primed from the key (raw deflate with the key as history): the whole block.
    std::vector<uint8_t> next = key;
    next[40] = 0xEE;
    PacketWriter primed(6, 4, 8);
    primed.block2(0x01, primedDeflateOf(next, key));
    ASSERT_GT(decode(decoder, primed.bytes), 0);
    EXPECT_EQ(std::memcmp(decoder.block(0, 0)->pixels.get(), next.data(), next.size()), 0);

    // Row bounds outside the key fail; too little data for the row-diff header fails.
    PacketWriter outside(6, 4, 8);
    outside.block2(0x04, zlibOf(std::vector<uint8_t>(36, 1)), 6, 3);
    EXPECT_EQ(decode(decoder, outside.bytes), -1);
    PacketWriter shortHeader(6, 4, 8);
    shortHeader.block({ 0x04, 0x01 });
    EXPECT_EQ(decode(decoder, shortHeader.bytes), -1);
}

// A primed palette-form block whose data turns bad after some indices: the indices inflated before
// the bad data are converted (the bottom rows); the rows after them keep what the block held.
TEST(ScreenVideoDecoderTest, APrimedPaletteBlockConvertsWhatInflatedBeforeBadData)
{
    ZlibScreenVideoDecoder decoder;
    // A 4 x 8 block of palette index 5 (white), its indices the key.
    const std::vector<uint8_t> key(32, 5);
    PacketWriter plain(6, 4, 8);
    plain.block2(0x10, zlibOf(key));
    ASSERT_GT(decode(decoder, plain.bytes), 0);

    // Primed from the key: 16 indices of 10 (red) flushed, then a block of the reserved type.
    z_stream stream {};
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    ASSERT_EQ(deflateSetDictionary(&stream, key.data(), uInt(key.size())), Z_OK);
    std::vector<uint8_t> red(16, 10);
    std::vector<uint8_t> compressed(256);
    stream.next_in = red.data();
    stream.avail_in = uInt(red.size());
    stream.next_out = compressed.data();
    stream.avail_out = uInt(compressed.size());
    ASSERT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    compressed.resize(compressed.size() - stream.avail_out);
    deflateEnd(&stream);
    compressed.push_back(0x07);

    PacketWriter broken(6, 4, 8);
    broken.block2(0x11, compressed);
    ASSERT_GT(decode(decoder, broken.bytes), 0);
    EXPECT_EQ(decoder.block(0, 0)->pixelsLength, 48u);
    uint32_t image[32] = {};
    decoder.copyToImage(reinterpret_cast<uint8_t*>(image), 16, 4, 8);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(image[y * 4 + 1], y >= 4 ? 0xFFFF0000u : 0xFFFFFFFFu) << y;
}

// ffmpeg's two encoders over frames of its test source at several sizes (one of them not a
// multiple of the block size), key-frame intervals, and a size change within one decoder: every
// frame equals its source frame, but for the pixels the version 2 encoder stores in its lossy
// 15-bit form, where ffmpeg's decoder is the oracle.
TEST(ScreenVideoDecoderTest, FfmpegStreamsDecodeToTheirSourceFrames)
{
    struct Case {
        const char* encoder;
        int width, height;
        const char* options;
    };
    const Case cases[] = {
        { "flashsv", 100, 70, "-g 3" },
        { "flashsv", 320, 240, "-g 10" },
        { "flashsv2", 100, 70, "-g 3" },
        { "flashsv2", 320, 240, "-g 10" },
        { "flashsv2", 200, 130, "-g 1" },
    };
    ZlibScreenVideoDecoder decoders[2];
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const auto source = testing::ffmpegOutput(
            ".rgb", "-f lavfi -i testsrc=size=" + size + ":rate=10 -frames:v 12 -f rawvideo -pix_fmt bgr24");
        if (source.empty())
            GTEST_SKIP() << "ffmpeg is not available";
        const auto flv = testing::ffmpegOver(source, ".rgb", "-f rawvideo -pix_fmt bgr24 -s " + size + " -r 10",
            std::string("-c:v ") + c.encoder + " " + c.options + " -f flv", ".flv");
        const auto tags = testing::flvVideoTags(flv);
        const auto theirs = testing::ffmpegOver(flv, ".flv", "", "-f rawvideo -pix_fmt bgr24", ".rgb");
        ASSERT_EQ(theirs.size(), source.size());
        const size_t frameBytes = size_t(c.width) * size_t(c.height) * 3;
        ASSERT_EQ(tags.size(), source.size() / frameBytes) << c.encoder << " " << size;
        // One decoder per version sees every size in turn.
        const bool version2 = std::string(c.encoder) == "flashsv2";
        ZlibScreenVideoDecoder& decoder = decoders[version2 ? 1 : 0];
        std::vector<uint8_t> image(size_t(c.width) * size_t(c.height) * 4);
        for (size_t i = 0; i < tags.size(); ++i) {
            ASSERT_GT(decode(decoder, tags[i].payload), 0) << c.encoder << " " << size << " frame " << i;
            decoder.copyToImage(image.data(), c.width * 4, c.width, c.height);
            const uint8_t* expected = source.data() + i * frameBytes;
            size_t differing = 0;
            size_t fifteenBit = 0;
            for (size_t p = 0; p < size_t(c.width) * size_t(c.height); ++p) {
                if (image[p * 4 + 3] != 255) {
                    ++differing;
                } else if (std::memcmp(&image[p * 4], expected + p * 3, 3) != 0) {
                    // The version 2 encoder is lossy (near colours become palette entries or
                    // 15-bit colours): such a pixel is ffmpeg's decoder's, or for the 15-bit
                    // form its five bits of each channel times 8 (ffmpeg repeats the top bits
                    // below them).
                    const uint8_t* oracle = theirs.data() + i * frameBytes + p * 3;
                    bool quantised = version2;
                    bool sameAsOracle = version2;
                    for (int k = 0; k < 3; ++k) {
                        quantised = quantised && image[p * 4 + k] == (oracle[k] & 0xF8);
                        sameAsOracle = sameAsOracle && image[p * 4 + k] == oracle[k];
                    }
                    quantised = quantised || sameAsOracle;
                    ++(quantised ? fifteenBit : differing);
                }
            }
            ASSERT_EQ(differing, 0u) << c.encoder << " " << size << " frame " << i;
            if (!version2) {
                EXPECT_EQ(fifteenBit, 0u);
            }
        }
    }
}

} // namespace
} // namespace tapestry
