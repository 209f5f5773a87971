/*
 * Writes filter records field by field, reads them back through readFilterRecord or
 * ReadFilterList, and checks both the values and where the reader stopped. The stopping position
 * matters as much as the fields, since records follow one another without a length and one misread
 * byte would shift everything after it. Other cases feed truncated data, where the results have to
 * be read together with the reader's overrun flag.
 */
#include "runtime/movie/FilterRecords.h"

#include "runtime/movie/TagReader.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "tools/movie/TagBody.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace tapestry {
namespace filter_records_test {

using moviefile::TagBody;

// A drop shadow record: colour, blur x and y, angle, distance, strength, then the flag byte.
TagBody& dropShadow(TagBody& body, uint32_t blurX, uint32_t angle, uint8_t flags)
{
    // The record is 4 + 4 x 4 + 2 + 1 = 23 bytes. Blur y is 2.0 and distance 3.0 in 16.16; the
    // strength is 16 bits wide and is kept raw as 0x180.
    return body.rgba(0x80102030).u32(blurX).u32(0x00020000).u32(angle).u32(0x00030000).u16(0x0180).u8(flags);
}

// Keeps the bytes together with the reader attached to them. The reader works on this vector's
// storage, so the object must stay alive, and bytes unchanged, while records are read.
struct Read {
    std::vector<uint8_t> bytes;
    TagReader reader;
    explicit Read(TagBody& body)
        : bytes(body.take())
    {
        reader.attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    }
};

TEST(FilterRecords, DropShadowFieldsAndTheirLimits)
{
    // Blur 0x01000000 (256.0) and 0xffffffff are both held at 255; the angle is signed 16.16;
    // passes keep all five bits.
    for (uint32_t blur : { 0x01000000u, 0xffffffffu }) {
        TagBody body;
        // The angle 0xffff0000 is -65536 as a signed number, which is -1.0. The flag byte 0xbf
        // sets 0x80 (inner) and 0x20 (composite source), leaves 0x40 (knockout) clear, and holds
        // 31 passes in its low five bits.
        dropShadow(body, blur, 0xffff0000u, 0xa0 | 31);
        Read read(body);
        auto filter = readFilterRecord(read.reader, BitmapFilter::kDropShadow);
        ASSERT_TRUE(filter);
        auto& shadow = static_cast<DropShadowFilter&>(*filter);
        EXPECT_EQ(shadow.blurX, 255.0);
        EXPECT_EQ(shadow.blurY, 2.0);
        EXPECT_EQ(shadow.angle, -1.0);
        EXPECT_EQ(shadow.distance, 3.0);
        EXPECT_EQ(shadow.strength, 0x180);
        EXPECT_EQ(shadow.colour, 0x80102030u);
        // The record carries one colour; the second one is expected to be opaque black.
        EXPECT_EQ(shadow.secondColour, 0xff000000u);
        EXPECT_TRUE(shadow.inner);
        EXPECT_FALSE(shadow.knockout);
        EXPECT_TRUE(shadow.compositeSource);
        EXPECT_EQ(shadow.quality, 31);
        EXPECT_EQ(read.reader.position(), 23);
        EXPECT_FALSE(read.reader.overrun());
    }
}

TEST(FilterRecords, EachKindReadsItsOwnLength)
{
    // One row per filter kind: the id given to the reader, a writer for the fields, the exact
    // number of bytes they take, and a check of the decoded filter.
    struct Case {
        int32_t id;
        std::function<void(TagBody&)> write;
        int32_t length;
        std::function<void(const BitmapFilter&)> check;
    };
    std::vector<Case> cases = {
        { 1, [](TagBody& b) { b.u32(0x00048000).u32(0x00010000).u8(3 << 3); }, 9,
            [](const BitmapFilter& f) {
                // 0x00048000 / 0x10000 = 4.5. A blur keeps its passes in the upper five bits of
                // its last byte, hence the shift by 3 when writing.
                const auto& blur = static_cast<const BlurFilter&>(f);
                EXPECT_EQ(blur.blurX, 4.5);
                EXPECT_EQ(blur.quality, 3);
            } },
        { 2, [](TagBody& b) { b.rgba(0xff00ff00).u32(0x10000).u32(0x10000).u16(512).u8(0x40 | 2); }, 15,
            [](const BitmapFilter& f) {
                // A glow is a drop shadow record without angle and distance, which makes it 8
                // bytes shorter: 15 instead of 23. The angle is therefore 0 and not read from the
                // data.
                const auto& glow = static_cast<const GlowFilter&>(f);
                EXPECT_EQ(glow.colour, 0xff00ff00u);
                EXPECT_TRUE(glow.knockout);
                EXPECT_EQ(glow.quality, 2);
                EXPECT_EQ(glow.angle, 0.0);
            } },
        { 3,
            [](TagBody& b) {
                // Two colours, four 16.16 numbers, the strength and the flags: 8 + 16 + 2 + 1 = 27
                // bytes.
                b.rgba(0xffffffff)
                    .rgba(0xff000000)
                    .u32(0x10000)
                    .u32(0x10000)
                    .u32(0)
                    .u32(0x40000)
                    .u16(256)
                    .u8(0x10 | 15);
            },
            27,
            [](const BitmapFilter& f) {
                const auto& bevel = static_cast<const BevelFilter&>(f);
                // Bit 0x10 means "on top" here, so the passes have four bits and stop at 15.
                // Reading five bits as for a drop shadow would give 31.
                EXPECT_TRUE(bevel.onTop);
                EXPECT_FALSE(bevel.inner);
                EXPECT_TRUE(bevel.bevel);
                EXPECT_EQ(bevel.quality, 15);
                EXPECT_EQ(bevel.distance, 4.0);
            } },
        { 6,
            [](TagBody& b) {
                // The indexes divisible by 6 are the diagonal of a matrix with rows of five: 0, 6,
                // 12 and 18. With 0.5 at 18 and 1 at the others, the matrix does nothing but halve
                // the alpha, and the filter must recognise that.
                for (int i = 0; i < 20; ++i)
                    b.u32(std::bit_cast<uint32_t>(i == 18 ? 0.5f : i % 6 == 0 ? 1.0f : 0.0f));
            },
            80,
            [](const BitmapFilter& f) {
                const auto& matrix = static_cast<const ColorMatrixFilter&>(f);
                EXPECT_EQ(matrix.m[18], 0.5f);
                EXPECT_TRUE(matrix.alphaScaleOnly);
            } },
        { 5, [](TagBody& b) { b.u8(0).u8(7).u32(std::bit_cast<uint32_t>(2.0f)).u32(0).rgba(0x11223344).u8(2); }, 15,
            [](const BitmapFilter& f) {
                // A matrix of width 0 reads no matrix values.
                const auto& convolution = static_cast<const ConvolutionFilter&>(f);
                // 0 x 7 gives no values, so the record is 1 + 1 + 4 + 4 + 4 + 1 = 15 bytes. The
                // height is still stored as read.
                EXPECT_TRUE(convolution.matrix.empty());
                EXPECT_EQ(convolution.matrixY, 7);
                EXPECT_EQ(convolution.divisor, 2.0f);
                EXPECT_EQ(convolution.colour, 0x11223344u);
                // Flag value 2 sets clamp alone; preserving alpha is the bit below it.
                EXPECT_FALSE(convolution.preserveAlpha);
                EXPECT_TRUE(convolution.clamp);
            } },
    };
    for (const Case& c : cases) {
        TagBody body;
        c.write(body);
        // A spare byte after the record. A reader that takes too much moves past the expected
        // length without an overrun, so the position check catches it.
        body.u8(0xee);
        Read read(body);
        auto filter = readFilterRecord(read.reader, c.id);
        ASSERT_TRUE(filter) << c.id;
        EXPECT_EQ(filter->typeId(), c.id);
        EXPECT_EQ(read.reader.position(), c.length) << c.id;
        EXPECT_FALSE(read.reader.overrun()) << c.id;
        c.check(*filter);
    }
}

TEST(FilterRecords, GradientsKeepSixteenStopsAndLargeKernelsAreRead)
{
    TagBody body;
    // Twenty stops are declared and written but sixteen are kept. The other four colours and
    // ratios must still be consumed, or the blur fields would be read from the middle of the stop
    // data.
    body.u8(20);
    for (int i = 0; i < 20; ++i)
        body.rgba(0xff000000u | static_cast<uint32_t>(i));
    for (int i = 0; i < 20; ++i)
        body.u8(static_cast<uint8_t>(i * 10));
    body.u32(0x10000).u32(0x10000).u32(0).u32(0).u16(256).u8(0x80 | 1);
    Read read(body);
    auto filter = readFilterRecord(read.reader, BitmapFilter::kGradientBevel);
    ASSERT_TRUE(filter);
    const auto& gradient = static_cast<const GradientFilter&>(*filter);
    EXPECT_EQ(gradient.gradient.stopCount, 16);
    EXPECT_EQ(gradient.gradient.colours[15], 0xff00000fu);
    // Stop 15 has the ratio 15 x 10 = 150.
    EXPECT_EQ(gradient.gradient.ratios[15], 150);
    EXPECT_TRUE(gradient.bevel);
    EXPECT_TRUE(gradient.inner);
    // The count byte, 20 stops of 4 + 1 bytes, then 19 bytes of blur, angle, distance, strength
    // and flags: 120 in total.
    EXPECT_EQ(read.reader.position(), 1 + 20 * 5 + 19);
    // The end of the ramp takes the colour of the last kept stop, 15, and not that of the last
    // stop in the record, 19.
    EXPECT_EQ(gradient.ramp[256], 0xff00000fu);

    // A 255 x 255 kernel from a movie record.
    TagBody big;
    big.u8(255).u8(255).u32(std::bit_cast<uint32_t>(1.0f)).u32(0);
    // 255 x 255 = 65,025 values. The last one alone is not zero, so finding 3.0 at the back shows
    // that the whole kernel was read in step.
    for (int i = 0; i < 255 * 255; ++i)
        big.u32(std::bit_cast<uint32_t>(i == 255 * 255 - 1 ? 3.0f : 0.0f));
    big.rgba(0).u8(1);
    Read readBig(big);
    auto kernel = readFilterRecord(readBig.reader, BitmapFilter::kConvolution);
    ASSERT_TRUE(kernel);
    const auto& convolution = static_cast<const ConvolutionFilter&>(*kernel);
    EXPECT_EQ(convolution.matrix.size(), 65025u);
    EXPECT_EQ(convolution.matrix.back(), 3.0f);
    EXPECT_FALSE(readBig.reader.overrun());
}

TEST(FilterRecords, ACutShortRecordZeroesTheNumbersAfterTheFailure)
{
    // A glow whose data end inside the second blur field: the colour and the first blur are read,
    // every later number is 0, and the overrun flag tells the caller.
    TagBody body;
    // Ten bytes: the colour, one blur, and two of the four bytes that the second blur needs.
    body.rgba(0xff00ff00).u32(0x20000).u16(0x1234);
    Read read(body);
    auto filter = readFilterRecord(read.reader, BitmapFilter::kGlow);
    // A filter comes back even though the data ran out, so a non-null result does not mean that
    // the record was complete.
    ASSERT_TRUE(filter);
    const auto& glow = static_cast<const GlowFilter&>(*filter);
    EXPECT_EQ(glow.colour, 0xff00ff00u);
    EXPECT_EQ(glow.blurX, 2.0);
    EXPECT_EQ(glow.blurY, 0.0);
    EXPECT_EQ(glow.strength, 0);
    EXPECT_TRUE(read.reader.overrun());
}

// ReadFilterList returns the reader position after the list, or 0 when the data end inside a
// filter. Each block uses a fresh body and list so that no state carries over.
TEST(FilterLists, CountsSkipsAndTruncation)
{
    // Count 0 consumes its byte.
    {
        TagBody body;
        // The second byte is a valid blur id; a count of 0 must leave it unread.
        body.u8(0).u8(1);
        Read read(body);
        FilterList list;
        EXPECT_EQ(ReadFilterList(list, read.reader), 1);
        EXPECT_EQ(list.count, 0);
    }
    // Id 8 reads no data and still counts: count 2 gives the blur after it and nothing more.
    {
        TagBody body;
        // The count, the id 8, the blur id and its 9 bytes make 12. The last byte is another blur
        // id, which would be read if id 8 did not use up one of the two entries.
        body.u8(2).u8(8).u8(1).u32(0x10000).u32(0x10000).u8(1 << 3).u8(1);
        Read read(body);
        FilterList list;
        EXPECT_EQ(ReadFilterList(list, read.reader), 12);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.first->typeId(), BitmapFilter::kBlur);
    }
    // The tag ends inside the list: the filters read stay and the result is 0.
    {
        TagBody body;
        // The count promises three filters, but the data stop right after the id of the second.
        body.u8(3).u8(1).u32(0x10000).u32(0x10000).u8(1 << 3).u8(6);
        Read read(body);
        FilterList list;
        EXPECT_EQ(ReadFilterList(list, read.reader), 0);
        ASSERT_EQ(list.count, 2);
        // The colour matrix had no data at all and is still appended; the third filter is never
        // started.
        EXPECT_EQ(list.last->typeId(), BitmapFilter::kColorMatrix);
        EXPECT_TRUE(read.reader.overrun());
    }
    // No count byte: the position stays and the reader is in overrun.
    {
        TagBody body;
        body.u8(1);
        Read read(body);
        read.reader.setPosition(1);
        FilterList list;
        // The position comes back here, not 0, although the read failed. A caller has to check the
        // overrun flag as well as the result.
        EXPECT_EQ(ReadFilterList(list, read.reader), 1);
        EXPECT_TRUE(read.reader.overrun());
    }
}

} // namespace filter_records_test
} // namespace tapestry
