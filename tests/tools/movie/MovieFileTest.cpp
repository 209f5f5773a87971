/*
 * Checks the movie writer by reading its output back through independent readers: the runtime's
 * TagReader for tags and shape records, zlib and liblzma for compressed bodies. One small movie
 * feeds both the plain and the compressed tests, so the header and length checks rest on the same
 * tags. Reads run strictly in file order, since each one starts where the last stopped. The other
 * two tests cover values too large for their fields and the bit layout of a shape.
 */
#include "tools/movie/MovieFile.h"
#include "runtime/movie/TagReader.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <vector>

namespace tapestry::moviefile {
namespace {

// The 200 data bytes push one tag past the 62 bytes a short tag header can state, so the long form
// is covered too. The two showFrame calls are what the header's frame count must add up to.
MovieFile sampleMovie()
{
    MovieFile movie(10, SRECT { 0, 11000, 0, 8000 }, 24.5);
    movie.tags()
        .tag(kFileAttributes, fileAttributesBody(0x08))
        .tag(kSetBackgroundColor, setBackgroundColorBody(0x336699))
        .tag(kDefineBinaryData, defineBinaryDataBody(3, std::vector<uint8_t>(200, 7)))
        .showFrame()
        .showFrame()
        .end();
    return movie;
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at)
{
    // The top byte is widened before its shift: as an int, a byte of 0x80 or more moved up 24 bits
    // would not fit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(MovieFile, UncompressedFilesReadBackTagByTag)
{
    std::vector<uint8_t> file = sampleMovie().serialize();
    ASSERT_EQ(std::string(file.begin(), file.begin() + 3), "FWS");
    EXPECT_EQ(file[3], 10);
    EXPECT_EQ(u32At(file, 4), file.size());

    TagReader reader;
    // Reading starts at 8, after the signature, version and length, but positions still count from
    // the start of the file, so file.size() is the limit.
    reader.attach(file.data(), 8, static_cast<int32_t>(file.size()));
    SRECT frame = SRECT::empty();
    reader.readRect(frame);
    EXPECT_EQ(frame.xmax, 11000);
    EXPECT_EQ(frame.ymax, 8000);
    EXPECT_DOUBLE_EQ(reader.readFixed8(), 24.5);
    EXPECT_EQ(reader.readU16(), 2); // the ShowFrame tags

    std::vector<int32_t> codes;
    std::vector<int32_t> lengths;
    for (;;) {
        int32_t length = 0;
        int32_t code = reader.nextTag(static_cast<int32_t>(file.size()), &length);
        // A negative code means no tag could be read; stopping here keeps the loop from running on
        // without an End tag.
        ASSERT_GE(code, 0);
        codes.push_back(code);
        lengths.push_back(length);
        if (code == kEnd)
            break;
        if (code == kSetBackgroundColor) {
            EXPECT_EQ(reader.readRgb(false), 0xff336699u);
        }
        // Jumping to the tag's end makes the walk independent of how much of the body was read.
        reader.setPosition(reader.tagEnd());
    }
    EXPECT_EQ(codes,
        (std::vector<int32_t> {
            kFileAttributes, kSetBackgroundColor, kDefineBinaryData, kShowFrame, kShowFrame, kEnd }));
    // 2 bytes of id, 4 reserved bytes and the 200 data bytes.
    EXPECT_EQ(lengths[2], 206);
    EXPECT_EQ(reader.position(), static_cast<int32_t>(file.size()));
}

TEST(MovieFile, CompressedBodiesInflateToTheSameBytes)
{
    MovieFile movie = sampleMovie();
    std::vector<uint8_t> plain = movie.body();

    std::vector<uint8_t> zlibFile = movie.serialize(Compression::Zlib);
    EXPECT_EQ(std::string(zlibFile.begin(), zlibFile.begin() + 3), "CWS");
    // The length field gives the uncompressed size, header included, even though the file itself
    // is shorter or longer than that.
    EXPECT_EQ(u32At(zlibFile, 4), plain.size() + 8);
    std::vector<uint8_t> inflated(plain.size());
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, zlibFile.data() + 8, zlibFile.size() - 8), Z_OK);
    EXPECT_EQ(inflated, plain);

    std::vector<uint8_t> lzmaFile = movie.serialize(Compression::Lzma);
    EXPECT_EQ(std::string(lzmaFile.begin(), lzmaFile.begin() + 3), "ZWS");
    EXPECT_EQ(u32At(lzmaFile, 4), plain.size() + 8);
    EXPECT_EQ(u32At(lzmaFile, 8), lzmaFile.size() - 17); // the data after the 5 property bytes
    // The stand-alone LZMA form: the properties, an unknown size, the data.
    std::vector<uint8_t> alone(lzmaFile.begin() + 12, lzmaFile.begin() + 17);
    // Eight 0xff bytes declare the size unknown, so the decoder depends on the end marker in the
    // data to report LZMA_STREAM_END.
    alone.insert(alone.end(), 8, 0xff);
    alone.insert(alone.end(), lzmaFile.begin() + 17, lzmaFile.end());
    lzma_stream stream = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_alone_decoder(&stream, UINT64_MAX), LZMA_OK);
    // The 16 spare bytes let a body that decodes too long show up as a difference instead of just
    // filling the buffer.
    std::vector<uint8_t> decoded(plain.size() + 16);
    stream.next_in = alone.data();
    stream.avail_in = alone.size();
    stream.next_out = decoded.data();
    stream.avail_out = decoded.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    decoded.resize(stream.total_out);
    lzma_end(&stream);
    EXPECT_EQ(decoded, plain);
}

// Each value lies just past a limit: 4 signed bits end at 7, 2 bits at 3, a tag code's 10 bits at
// 1023. The string holds a zero byte, which would end it early for a reader.
TEST(MovieFile, TheWriterRefusesWhatItsFieldsCannotHold)
{
    EXPECT_THROW(TagBody().signedBits(8, 4), MovieWriteError);
    EXPECT_THROW(TagBody().bits(4, 2), MovieWriteError);
    EXPECT_THROW(TagBody().string(std::string_view("a\0b", 3)), MovieWriteError);
    EXPECT_THROW(TagBody().fixed8(256), MovieWriteError);
    EXPECT_THROW(tagBytes(1024, {}), MovieWriteError);
    MATRIX floatMatrix {};
    floatMatrix.isFloat = 1;
    EXPECT_THROW(TagBody().matrix(floatMatrix), MovieWriteError);
    TagBody body;
    EXPECT_THROW(ShapeRecords(body, 5), MovieWriteError);
}

TEST(MovieFile, StyleArraysUseTheExtendedCountsFromVersionTwo)
{
    std::vector<FillStyle> fills(300, FillStyle::solid(0xff00ff00));
    TagBody body;
    ShapeRecords shape(body, 3);
    shape.styles(fills, { LineStyle {} });
    shape.styleChange({ .moveTo = std::make_pair(-5, 7), .fill1 = 300u });
    shape.straightEdge(40, 0);
    shape.curvedEdge(1, 2, 3, -4);
    shape.end();
    // Index 300 needs 9 bits, as 255 < 300 < 512; the single line style needs 1.
    EXPECT_EQ(shape.fillBits(), 9);
    EXPECT_EQ(shape.lineBits(), 1);
    std::vector<uint8_t> bytes = body.take();

    TagReader reader;
    reader.attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(reader.readU8(), 0xff);
    EXPECT_EQ(reader.readU16(), 300);
    EXPECT_EQ(reader.readU8(), 0x00);
    EXPECT_EQ(reader.readRgb(true), 0xff00ff00u);
    // Skips the count (0xff and a u16, 3 bytes) and 300 fills of 5 bytes each, a type byte and
    // RGBA, to land on 1503.
    reader.setPosition(3 + 300 * 5);
    EXPECT_EQ(reader.readU8(), 1); // one line style
    EXPECT_EQ(reader.readU16(), 20);
    EXPECT_EQ(reader.readRgb(true), 0xff000000u);
    reader.resetBits();
    EXPECT_EQ(reader.getBits(4), 9u);
    EXPECT_EQ(reader.getBits(4), 1u);
    EXPECT_EQ(reader.getBits(6), 0b000101u); // style change: fill 1 and move
    // Both move coordinates share this width; -5 and 7 each need 4 signed bits.
    int32_t n = static_cast<int32_t>(reader.getBits(5));
    EXPECT_EQ(reader.getSignedBits(n), -5);
    EXPECT_EQ(reader.getSignedBits(n), 7);
    EXPECT_EQ(reader.getBits(9), 300u);
    EXPECT_EQ(reader.getBits(2), 0b11u); // straight edge
    // Edge widths are stored less 2: 40 needs 7 signed bits, so the field holds 5.
    n = static_cast<int32_t>(reader.getBits(4)) + 2;
    EXPECT_EQ(reader.getBits(2), 0u); // horizontal
    EXPECT_EQ(reader.getSignedBits(n), 40);
    EXPECT_EQ(reader.getBits(2), 0b10u); // curved edge
    n = static_cast<int32_t>(reader.getBits(4)) + 2;
    EXPECT_EQ(reader.getSignedBits(n), 1);
    EXPECT_EQ(reader.getSignedBits(n), 2);
    EXPECT_EQ(reader.getSignedBits(n), 3);
    EXPECT_EQ(reader.getSignedBits(n), -4);
    EXPECT_EQ(reader.getBits(6), 0u); // end
    reader.returnUnusedBits();
    EXPECT_EQ(reader.position(), static_cast<int32_t>(bytes.size()));
    EXPECT_FALSE(reader.overrun());
}

} // namespace
} // namespace tapestry::moviefile
