/*
 * Encodes tags, rectangles, edges, a matrix and loose bits with a MovieWriter, then decodes the
 * same bytes with a TagReader and compares fields and byte positions. Fields are also checked at
 * the bit level, so an error that writer and reader share would still show. The growth test reads
 * the buffer's capacity instead of its contents.
 */
#include "runtime/movie/MovieWriter.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/TagReader.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

// The reader spans the bytes from 0 to the writer's current position, so it is made after the last
// write. Tests that write loose bits call flushBits first, which puts the last partial byte in
// range.
TagReader readerOverWriter(const MovieWriter& writer)
{
    TagReader reader;
    reader.attach(writer.output(), 0, writer.position());
    return reader;
}

TEST(MovieWriter, TagHeadersArePatchedWithTheBodyLength)
{
    MovieWriter writer;
    writer.beginTag(26, false);
    for (int i = 0; i < 5; ++i)
        writer.writeU8(static_cast<uint8_t>(i));
    writer.endTag();
    writer.beginTag(21, true);
    std::vector<uint8_t> body(100000, 0x5a);
    writer.writeBytes(body.data(), static_cast<int32_t>(body.size()));
    writer.endTag();
    EXPECT_EQ(writer.openTagCode(), 0);

    TagReader reader = readerOverWriter(writer);
    EXPECT_EQ(reader.readU16(), 26 * 64 + 5);
    // Two header bytes and five body bytes put the second tag at 7. Its header is 21 * 64 + 63 =
    // 0x057f: 63 in the low six bits means that a 32-bit length follows.
    reader.setPosition(7);
    EXPECT_EQ(reader.readU16(), 0x057f);
    EXPECT_EQ(reader.readU32(), 100000u);
    EXPECT_EQ(writer.position(), 7 + 6 + 100000);
}

TEST(MovieWriter, RectsUseAtLeastFifteenBitFields)
{
    // 4000 fits in 13 signed bits, so the minimum of 15 applies. -100000 lies below -65536, the
    // limit of 17 signed bits, and takes 18.
    struct Case {
        SRECT rect;
        uint32_t nbits;
    } cases[] = {
        { { 0, 4000, 0, 3000 }, 15 },
        { { -100000, 0, 0, 1 }, 18 },
        { { 0, 0, 0, 0 }, 15 },
    };
    for (const Case& c : cases) {
        MovieWriter writer;
        writer.writeRect(c.rect);
        TagReader reader = readerOverWriter(writer);
        reader.resetBits();
        EXPECT_EQ(reader.getBits(5), c.nbits);
        SRECT read = SRECT::empty();
        reader.setPosition(0);
        reader.readRect(read);
        EXPECT_EQ(read.xmin, c.rect.xmin);
        EXPECT_EQ(read.xmax, c.rect.xmax);
        EXPECT_EQ(read.ymin, c.rect.ymin);
        EXPECT_EQ(read.ymax, c.rect.ymax);
        EXPECT_EQ(reader.position(), writer.position());
    }
}

TEST(MovieWriter, LongStraightEdgesAreSplit)
{
    MovieWriter writer;
    writer.beginBits();
    writer.writeStraightEdge(70000, false);
    writer.writeStraightEdge(-5, true);
    writer.flushBits();

    TagReader reader = readerOverWriter(writer);
    reader.resetBits();
    // 70000 = 32767 + 32767 + 4466, and the pieces keep the direction of the original edge.
    struct Edge {
        int32_t delta;
        uint32_t vertical;
    } expected[] = { { 32767, 0 }, { 32767, 0 }, { 4466, 0 }, { -5, 1 } };
    for (const Edge& edge : expected) {
        EXPECT_EQ(reader.getBits(1), 1u); // edge
        EXPECT_EQ(reader.getBits(1), 1u); // straight
        // The four-bit field holds the delta's width less 2.
        int32_t n = static_cast<int32_t>(reader.getBits(4)) + 2;
        EXPECT_EQ(reader.getBits(1), 0u); // not a general line
        EXPECT_EQ(reader.getBits(1), edge.vertical);
        EXPECT_EQ(reader.getSignedBits(n), edge.delta);
    }
}

TEST(MovieWriter, TheTwentyScaleMatrix)
{
    MovieWriter writer;
    writer.writeTwentyScaleMatrix();
    // One flag, a 5-bit width and two 22-bit scales, then one flag and a 5-bit zero width, make 56
    // bits.
    ASSERT_EQ(writer.position(), 7);
    TagReader reader = readerOverWriter(writer);
    MATRIX m {};
    reader.readMatrix(m);
    EXPECT_EQ(m._fixed.a, 20 << 16);
    EXPECT_EQ(m._fixed.d, 20 << 16);
    EXPECT_EQ(m._fixed.b | m._fixed.c | m.tx | m.ty, 0);
    EXPECT_EQ(reader.position(), 7);
}

TEST(MovieWriter, ReserveGrowthSteps)
{
    MovieWriter writer;
    EXPECT_TRUE(writer.reserve(1));
    EXPECT_EQ(writer.capacity(), 256);
    while (writer.capacity() < 131072)
        writer.writeU8(0);
    EXPECT_EQ(writer.capacity(), 131072);
    // Fills the buffer and goes one byte over, which grows it by half, 131072 + 65536, and no
    // longer doubles it.
    writer.writeBytes(std::vector<uint8_t>(131072 - writer.position() + 1).data(), 131072 - writer.position() + 1);
    EXPECT_EQ(writer.capacity(), 196608);
    // A request far beyond doubling gets what it needs plus 1024.
    MovieWriter big;
    EXPECT_TRUE(big.reserve(10000));
    EXPECT_EQ(big.capacity(), 11024);
    EXPECT_FALSE(big.reserve(INT32_MAX));
}

TEST(MovieWriter, BitsAcrossBytes)
{
    MovieWriter writer;
    writer.beginBits();
    writer.writeBits(0x3, 2);
    writer.writeBits(0x1ffff, 17);
    writer.writeBits(0xdeadbeef, 32);
    // A width of 0 adds nothing: 2 + 17 + 32 = 51 bits, padded to 7 bytes.
    writer.writeBits(0xffff, 0);
    writer.flushBits();
    TagReader reader = readerOverWriter(writer);
    EXPECT_EQ(reader.getBits(2), 0x3u);
    EXPECT_EQ(reader.getBits(17), 0x1ffffu);
    EXPECT_EQ(reader.getBits(32), 0xdeadbeefu);
    EXPECT_EQ(writer.position(), 7);
}

} // namespace
} // namespace tapestry
