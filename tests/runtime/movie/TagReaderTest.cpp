/*
 * Checks how a reader walks tag headers and decodes the records inside a tag: bit fields,
 * rectangles, matrices, colours, sound info, strings and offset tables. Most tests build bytes
 * with the tool-side writer or by hand, wrap them through one helper, and compare values, position
 * and the overrun flag. Two bounds run through the tests: the end of the tag, which can be set
 * lower, and the end of the data. Marker bytes placed behind a record show that the reader stopped
 * exactly where the record did. The buffer refers to the test's own bytes, so these must outlive
 * the reader.
 */
#include "runtime/movie/TagReader.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

using moviefile::HeaderForm;
using moviefile::TagBody;
using moviefile::tagBytes;

TagReader readerOver(const std::vector<uint8_t>& bytes, int32_t limit = -1)
{
    // The default limit of -1 lets the reader run to the end of the data, while a limit of 0 or
    // more sets the tag end at that offset.
    TagReader reader;
    MovieDataBuffer* buffer = MovieDataBuffer::create(bytes.data(), static_cast<int32_t>(bytes.size()));
    reader.attachBuffer(buffer, 0, limit);
    // Attaching took a reference of its own, so giving up the creator's here leaves the reader as
    // the buffer's sole owner.
    buffer->release();
    return reader;
}

TEST(TagReaderNextTag, LongHeaderWaitsForAllFourLengthBytes)
{
    std::vector<uint8_t> body(100, 0xab);
    std::vector<uint8_t> file = tagBytes(21, body, HeaderForm::Long);
    // The word is the code shifted left by six plus 0x3f in the low six bits: 21 * 64 + 63 =
    // 0x057f. A low part of 0x3f says that a four-byte length follows.
    ASSERT_EQ(file[0] | file[1] << 8, 0x057f);
    TagReader reader = readerOver(file);

    // The code word 0x3f-length and three of the four length bytes.
    EXPECT_EQ(reader.nextTag(5), -1);
    // Too little data is a wait and not an error: the position returns to the header's start and
    // overrun stays clear, so the same call can be repeated once more has loaded. The tag code is
    // already set by then.
    EXPECT_EQ(reader.position(), 0);
    EXPECT_FALSE(reader.overrun());
    EXPECT_EQ(reader.tagCode() & 0xffc0, 21 << 6);

    // The whole header but one byte of body missing.
    EXPECT_EQ(reader.nextTag(static_cast<int32_t>(file.size()) - 1), -1);
    EXPECT_EQ(reader.position(), 0);

    int32_t length = 0;
    EXPECT_EQ(reader.nextTag(static_cast<int32_t>(file.size()), &length), 21);
    EXPECT_EQ(length, 100);
    // Two bytes of code word and four of length put the body at 6, and its 100 bytes end at 106.
    EXPECT_EQ(reader.position(), 6);
    EXPECT_EQ(reader.tagEnd(), 106);
}

TEST(TagReaderNextTag, ImpossibleLengthsAndPositionsAreMinusTwo)
{
    // A long header with code 0 whose little-endian length is 0x80000000, which is negative as a
    // signed 32-bit number. Waiting for more data could never satisfy it, hence -2 and not -1.
    std::vector<uint8_t> file = { 0x3f, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00 };
    TagReader reader = readerOver(file);
    EXPECT_EQ(reader.nextTag(static_cast<int32_t>(file.size())), -2);
    EXPECT_EQ(reader.position(), 6); // stays after the length field

    TagReader outside = readerOver(file);
    // One past the seven bytes loaded. Position 7 would be the plain end of the data, but 8 cannot
    // come from reading whole tags.
    outside.setPosition(8);
    EXPECT_EQ(outside.nextTag(7), -2);
    EXPECT_TRUE(outside.overrun());
    // Sticky: every later header is refused too.
    outside.setPosition(0);
    EXPECT_EQ(outside.nextTag(7), -2);

    TagReader negative = readerOver(file);
    negative.setPosition(-1);
    EXPECT_EQ(negative.nextTag(7), -2);
}

TEST(TagReaderNextTag, ShortHeadersAndTheEndOfTheLoadedData)
{
    // The short form keeps the length in the code word, so this tag takes 2 + 5 = 7 bytes and the
    // extra byte pushed next sits at offset 7.
    std::vector<uint8_t> file = tagBytes(26, std::vector<uint8_t>(5, 1));
    file.push_back(0x40); // half of the next header
    TagReader reader = readerOver(file);
    int32_t length = 0;
    EXPECT_EQ(reader.nextTag(1), -1);
    EXPECT_EQ(reader.nextTag(static_cast<int32_t>(file.size()), &length), 26);
    EXPECT_EQ(length, 5);
    reader.setPosition(reader.tagEnd());
    // One byte of a two-byte header is there, so the answer is to wait, with the position still at
    // 7.
    EXPECT_EQ(reader.nextTag(static_cast<int32_t>(file.size())), -1);
    EXPECT_EQ(reader.position(), 7);
    EXPECT_FALSE(reader.overrun());
}

TEST(TagReaderBits, SignedFieldsAndRefills)
{
    // 1 followed by n-1 zeros is -2^(n-1), for every width.
    for (int n = 1; n <= 32; ++n) {
        // The top bit of the field is its sign at any width: a single 1 bit reads as -1, and
        // binary 100 in three bits as -4.
        TagBody body;
        body.bits(n == 32 ? 0x80000000u : 1u << (n - 1), n);
        std::vector<uint8_t> bytes = body.take();
        TagReader reader = readerOver(bytes);
        EXPECT_EQ(reader.getSignedBits(n), n == 32 ? INT32_MIN : -(int64_t(1) << (n - 1))) << n;
    }
    // Fields that straddle the 32-bit refill.
    TagBody body;
    // The first two fields use exactly 32 bits, so the third begins a new refill, and the fourth
    // takes the 30 bits left there plus one more. That makes 65 bits in all: the last bit lies in
    // a ninth byte, and a refill that finds only that byte must not count as an overrun.
    body.bits(0x5, 3).bits(0x1abcdef0, 29).bits(0x3, 2).bits(0x7fffffff, 31);
    std::vector<uint8_t> bytes = body.take();
    TagReader reader = readerOver(bytes);
    EXPECT_EQ(reader.getBits(3), 0x5u);
    EXPECT_EQ(reader.getBits(29), 0x1abcdef0u);
    EXPECT_EQ(reader.getBits(2), 0x3u);
    EXPECT_EQ(reader.getBits(31), 0x7fffffffu);
    // Widths of zero and below read as 0 without setting overrun, so a record that declares
    // zero-width fields needs no special case.
    EXPECT_EQ(reader.getBits(0), 0u);
    EXPECT_EQ(reader.getSignedBits(-3), 0);
    EXPECT_FALSE(reader.overrun());
    // Past the data the refill is zero and sets overrun.
    reader.returnUnusedBits();
    reader.resetBits();
    EXPECT_EQ(reader.getBits(8), 0u);
    EXPECT_TRUE(reader.overrun());
}

TEST(TagReaderRecords, RectsEndOnAByteBoundary)
{
    TagBody body;
    // With a field width of 0 only the width prefix is stored, and it is padded to one byte. The
    // markers 0x77 and 0x55 come out right only if the reader drops the padding bits after each
    // rectangle.
    body.rect(SRECT { 0, 0, 0, 0 }, 0).u8(0x77).rect(SRECT { -20, 11000, -1, 8000 }).u8(0x55);
    std::vector<uint8_t> bytes = body.take();
    TagReader reader = readerOver(bytes);
    SRECT rect = SRECT::empty();
    reader.readRect(rect);
    EXPECT_EQ(reader.position(), 1);
    EXPECT_EQ(rect.xmin | rect.xmax | rect.ymin | rect.ymax, 0);
    EXPECT_EQ(reader.readU8(), 0x77);
    reader.readRect(rect);
    EXPECT_EQ(rect.xmin, -20);
    EXPECT_EQ(rect.xmax, 11000);
    EXPECT_EQ(rect.ymin, -1);
    EXPECT_EQ(rect.ymax, 8000);
    EXPECT_EQ(reader.readU8(), 0x55);
    EXPECT_FALSE(reader.overrun());
}

TEST(TagReaderRecords, MatricesInFixedForm)
{
    MATRIX translation {};
    translation._fixed = { 0x10000, 0, 0, 0x10000 };
    translation.tx = 300;
    translation.ty = -4000;
    MATRIX full {};
    // The values are 16.16 fixed point, so 0x28000 is 2.5 and -0x10000 is -1. Four different
    // values, two of them negative, would expose swapped fields or a lost sign.
    full._fixed = { 0x28000, -0x1234, 0x777, -0x10000 };
    full.tx = -1;
    full.ty = 0;

    TagBody body;
    body.matrix(translation).u8(0xee).matrix(full);
    std::vector<uint8_t> bytes = body.take();
    TagReader reader = readerOver(bytes);
    MATRIX m {};
    // Set beforehand so that the read has to clear it; a flag left at 1 would have the fixed-point
    // values taken for floats.
    m.isFloat = 1;
    reader.readMatrix(m);
    EXPECT_EQ(m.isFloat, 0u);
    EXPECT_TRUE(m._fixed.a == 0x10000 && m._fixed.b == 0 && m._fixed.c == 0 && m._fixed.d == 0x10000);
    EXPECT_EQ(m.tx, 300);
    EXPECT_EQ(m.ty, -4000);
    EXPECT_EQ(reader.readU8(), 0xee);
    reader.readMatrixChecked(m);
    EXPECT_EQ(m._fixed.a, 0x28000);
    EXPECT_EQ(m._fixed.b, -0x1234);
    EXPECT_EQ(m._fixed.c, 0x777);
    EXPECT_EQ(m._fixed.d, -0x10000);
    EXPECT_EQ(m.tx, -1);
    EXPECT_FALSE(reader.overrun());
}

TEST(TagReaderRecords, CheckedRecordsStopAtTheEnd)
{
    MATRIX full {};
    full._fixed = { 0x28000, 1, 2, 0x30000 };
    full.tx = 5000;
    full.ty = 6000;
    std::vector<uint8_t> bytes = TagBody().matrix(full).take();
    // The record is whole in the data but longer than the tag allows.
    TagReader reader = readerOver(bytes, static_cast<int32_t>(bytes.size()) - 1);
    MATRIX m {};
    // The last byte of the record exists in the buffer but lies past the tag end, and the checked
    // form goes by the tag end.
    reader.readMatrixChecked(m);
    EXPECT_TRUE(reader.overrun());

    // An unreadable start only sets overrun.
    TagReader atEnd = readerOver(bytes);
    atEnd.setPosition(static_cast<int32_t>(bytes.size()));
    ColorTransform cx = ColorTransform::identity();
    // A value that identity does not have, so finding it again below proves that the failed read
    // left the caller's transform alone.
    cx.redMultiplier = 99;
    atEnd.readColorTransformChecked(cx, true);
    EXPECT_TRUE(atEnd.overrun());
    EXPECT_EQ(cx.redMultiplier, 99);
}

TEST(TagReaderRecords, ColorTransforms)
{
    ColorTransform offsetsOnly = ColorTransform::identity();
    offsetsOnly.flags = ColorTransform::kHasOffsets;
    offsetsOnly.redOffset = -255;
    offsetsOnly.greenOffset = 10;
    offsetsOnly.blueOffset = 255;
    offsetsOnly.alphaOffset = -7;
    ColorTransform both = ColorTransform::identity();
    both.flags = ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets;
    both.redMultiplier = 128;
    both.greenMultiplier = -256;
    both.blueMultiplier = 512;
    both.alphaMultiplier = 64;
    both.redOffset = 1;
    both.alphaOffset = -3;

    struct Case {
        const ColorTransform& written;
        bool withAlpha;
    } cases[] = { { offsetsOnly, false }, { offsetsOnly, true }, { both, false }, { both, true } };
    // Parts that the record does not carry must read as neutral: 256 for a multiplier, which is a
    // factor of one, and 0 for an offset. For example, with alpha left out, the alpha multiplier
    // 64 and offset -3 of the second transform come back as 256 and 0.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = TagBody().colorTransform(c.written, c.withAlpha).u8(0x99).take();
        TagReader reader = readerOver(bytes);
        // Starts zeroed, so each 256 expected below must have been stored by the reader.
        ColorTransform read {};
        reader.readColorTransform(read, c.withAlpha);
        EXPECT_EQ(read.flags, c.written.flags);
        bool mult = c.written.flags & ColorTransform::kHasMultipliers;
        EXPECT_EQ(read.redMultiplier, mult ? c.written.redMultiplier : 256);
        EXPECT_EQ(read.greenMultiplier, mult ? c.written.greenMultiplier : 256);
        EXPECT_EQ(read.blueMultiplier, mult ? c.written.blueMultiplier : 256);
        EXPECT_EQ(read.alphaMultiplier, mult && c.withAlpha ? c.written.alphaMultiplier : 256);
        EXPECT_EQ(read.redOffset, c.written.redOffset);
        EXPECT_EQ(read.greenOffset, c.written.greenOffset);
        EXPECT_EQ(read.blueOffset, c.written.blueOffset);
        EXPECT_EQ(read.alphaOffset, c.withAlpha ? c.written.alphaOffset : 0);
        EXPECT_EQ(reader.readU8(), 0x99);
    }
}

TEST(TagReaderRecords, ColoursInBothForms)
{
    std::vector<uint8_t> bytes = { 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66 };
    TagReader reader = readerOver(bytes);
    // Three bytes give an opaque colour, with alpha 0xff filled in. With alpha, the fourth byte of
    // the data goes to the top of the word: 11 22 33 44 becomes 0x44112233.
    EXPECT_EQ(reader.readRgb(false), 0xff112233u);
    EXPECT_EQ(reader.readRgb(true), 0x44112233u);
    // Only 0x55 and 0x66 remain. They still land in red and green, and the channels without data
    // read as 0.
    RGBI lanes = reader.readRgbLanes(true); // two bytes short
    EXPECT_TRUE(reader.overrun());
    EXPECT_EQ(lanes.red(), 0x55u);
    EXPECT_EQ(lanes.green(), 0x66u);
    EXPECT_EQ(lanes.blue(), 0u);
    EXPECT_EQ(lanes.alpha(), 0u);
}

TEST(TagReaderRecords, SoundInfoKeepsEightEnvelopePoints)
{
    SoundInfo written {};
    written.flags = SoundInfo::kHasInPoint | SoundInfo::kHasLoops | SoundInfo::kHasEnvelope;
    written.syncFlags = SoundInfo::kSyncStop;
    written.inPoint = 44100;
    written.loopCount = 3;
    std::vector<SoundEnvelopePoint> points;
    for (uint32_t i = 0; i < 10; ++i)
        points.push_back({ i * 1000, static_cast<uint16_t>(i), static_cast<uint16_t>(100 + i) });
    std::vector<uint8_t> bytes = TagBody().soundInfo(written, points).u8(0x42).take();

    TagReader reader = readerOver(bytes);
    SoundInfo read {};
    reader.readSoundInfo(&read);
    EXPECT_EQ(read.syncFlags, SoundInfo::kSyncStop);
    EXPECT_EQ(read.inPoint, 44100u);
    EXPECT_EQ(read.outPoint, 0u);
    EXPECT_EQ(read.loopCount, 3);
    // The count is the one from the record, ten, and not the number of points kept; a loop over
    // the stored envelope must not be bounded by it alone.
    EXPECT_EQ(read.envelopeCount, 10);
    EXPECT_EQ(read.envelope[7].position, 7000u);
    EXPECT_EQ(read.envelope[7].rightLevel, 107);
    // The points beyond the eighth are still consumed, otherwise the marker byte would not come
    // next.
    EXPECT_EQ(reader.position(), static_cast<int32_t>(bytes.size()) - 1);
    EXPECT_EQ(reader.readU8(), 0x42);

    TagReader skipper = readerOver(bytes);
    // Without a destination the record is parsed only to step over it, and it must end at the same
    // position as a real read.
    skipper.readSoundInfo(nullptr);
    EXPECT_EQ(skipper.position(), static_cast<int32_t>(bytes.size()) - 1);
    EXPECT_FALSE(skipper.overrun());
}

TEST(TagReaderRecords, EncodedU32)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;
        bool overrun;
    } cases[] = {
        { { 0x80, 0x01 }, 128, false },
        { { 0x7f }, 127, false },
        { { 0xff, 0xff, 0xff, 0xff, 0x0f }, 0xffffffffu, false },
        { { 0x80, 0x80 }, 0, true },
    };
    for (const Case& c : cases) {
        TagReader reader = readerOver(c.bytes);
        EXPECT_EQ(reader.readEncodedU32(), c.value);
        EXPECT_EQ(reader.overrun(), c.overrun);
    }
    std::vector<uint8_t> written = TagBody().encodedU32(300000).take();
    EXPECT_EQ(readerOver(written).readEncodedU32(), 300000u);
}

TEST(TagReaderRecords, StringsInPlaceCopiedAndMissingTheirNul)
{
    std::vector<uint8_t> bytes = TagBody().string("frame").string("").bytes("tail").take();
    TagReader reader = readerOver(bytes);
    const char* first = reader.readString();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "frame");
    // The string is returned as a pointer into the data itself, so it is valid only as long as
    // those bytes are.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(first), bytes.data());
    EXPECT_STREQ(reader.readString(), "");
    // The remaining "tail" has no NUL before the data ends, so no pointer is handed out that a
    // caller could read past.
    EXPECT_EQ(reader.readString(), nullptr);
    EXPECT_TRUE(reader.overrun());
}

TEST(TagReaderBytes, ClampsToTheEndAndRefusesShortData)
{
    std::vector<uint8_t> bytes = { 1, 2, 3, 4, 5, 6 };
    TagReader reader = readerOver(bytes, 4);
    uint8_t out[8] = {};
    EXPECT_EQ(reader.readBytes(out, 8), 4);
    EXPECT_EQ(out[3], 4);
    // Integer readers are bounded by the data, not the end.
    EXPECT_EQ(reader.readU16(), 0x0605);
    EXPECT_EQ(reader.readU8(), 0);
    EXPECT_TRUE(reader.overrun());
    EXPECT_EQ(reader.readBytes(out, 1), 0);

    TagReader shared;
    // The second reader holds its own reference and position on the same buffer. From offset 2 it
    // reads 3, 4, 5, 6 as 0x06050403.
    shared.share(reader, 2, 100);
    EXPECT_EQ(shared.end(), 6); // lowered to the buffer's length
    EXPECT_EQ(reader.buffer()->refCount(), 2);
    EXPECT_EQ(shared.readU32(), 0x06050403u);
    EXPECT_EQ(shared.readU32(), 0u);
}

TEST(TagReaderRecords, GlyphOffsetTables)
{
    // Three 16-bit offsets from the table start, then glyph bytes.
    std::vector<uint8_t> narrow = { 6, 0, 8, 0, 9, 0, 0xaa, 0xbb, 0xcc, 0xdd };
    TagReader ok = readerOver(narrow);
    // The table takes 3 * 2 = 6 bytes, so the first offset, 6, points right behind it, and the
    // last, 9, is the final byte of the ten. Success leaves the position at the table, ready for
    // it to be read.
    EXPECT_EQ(ok.checkOffsetTable(3, 0), 1);
    EXPECT_EQ(ok.position(), 0);
    EXPECT_EQ(readerOver(narrow, 9).checkOffsetTable(3, 0), 0); // offset 9 reaches the tag end
    // Six entries would need 12 bytes, and there are ten.
    EXPECT_EQ(readerOver(narrow).checkOffsetTable(6, 0), 0); // the table passes the data
    std::vector<uint8_t> wide = { 8, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0 };
    TagReader bad = readerOver(wide);
    // With 0x08 the entries are 32 bits wide: 8, then 0x7fffffff, which is far past the data.
    EXPECT_EQ(bad.checkOffsetTable(2, 0x08), 0);
    EXPECT_TRUE(bad.overrun());
}

TEST(TagReader, DetachReleasesTheBufferOnce)
{
    static const uint8_t bytes[4] = { 1, 2, 3, 4 };
    MovieDataBuffer* buffer = MovieDataBuffer::create(bytes, 4);
    TagReader reader;
    reader.attachBuffer(buffer, 0, 4);
    EXPECT_EQ(buffer->refCount(), 2);
    reader.detach();
    EXPECT_EQ(buffer->refCount(), 1);
    // The reader has let go of the buffer, so the release below gives up the creator's reference,
    // the last one.
    EXPECT_EQ(reader.buffer(), nullptr);
    buffer->release();
}

} // namespace
} // namespace tapestry
