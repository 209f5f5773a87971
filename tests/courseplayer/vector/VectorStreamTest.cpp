// The command stream's number readers: unsigned, signed and fixed-point fields, width prefixes,
// literals and reads past the end.

#include "courseplayer/vector/VectorStream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tapestry::vector {
namespace {

struct NumberCase {
    const char16_t* text;
    char kind; // 'U', 'S' or 'F'
    int32_t width;
    double value;
    int32_t consumed;
};

TEST(VectorStreamTest, NumberFieldsReadTheirValuesAndWidths)
{
    const NumberCase cases[] = {
        { u"$v", 'S', 2, 0, 2 },
        { u"vv", 'S', 2, -32, 2 },
        { u"00", 'S', 2, -2047, 2 },
        { u"$$", 'S', 2, 2048, 2 },
        { u"v", 'S', 1, 0, 1 },
        { u"0", 'S', 1, -31, 1 },
        { u"$", 'S', 1, 32, 1 },
        { u"$$$$", 'U', 4, 16777215, 4 },
        { u"00U$", 'U', 4, 0xFF8000, 4 },
        { u"A1", 'U', 2, 100, 2 },
        { u"$v$$", 'F', 4, 0.99999999918, 4 },
        { u"00$$", 'F', 4, -0.99999999918, 4 },
        { u"zx00", 'F', 4, 100.0, 4 },
        { u"9w00", 'F', 4, 10.0, 4 },
        { u"Yv0g", 'F', 4, -3 - 1024 * kFractionStep, 4 },
        { u"000g", 'F', 4, -1024 * kFractionStep, 4 },
        // A width prefix: "%" and a digit count.
        { u"%3abc", 'U', 2, 10 + 11 * 64 + 12 * 4096, 5 },
        { u"$v%1g", 'F', 4, 16 * kFractionStep, 5 },
        { u"%1vg0", 'F', 4, 16 * kFractionStep, 5 },
        // A count character outside the alphabet gives a field of no digits.
        { u"%!zz", 'S', 2, 0, 2 },
        // Characters outside the alphabet and reads past the end are digit 0.
        { u"!!", 'U', 2, 0, 2 },
        { u"5", 'U', 3, 5, 3 },
    };
    for (const NumberCase& c : cases) {
        CommandReader reader(c.text);
        double value = c.kind == 'U' ? reader.readUnsigned(c.width)
            : c.kind == 'S'          ? reader.readSigned(c.width)
                                     : reader.readFixed(c.width);
        std::u16string text(c.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_NEAR(value, c.value, 1e-9);
        EXPECT_EQ(reader.lastOffset, c.consumed);
    }
}

TEST(VectorStreamTest, NegativeZeroKeepsItsSignAndIsNotTheLowestInteger)
{
    CommandReader reader(u"0000");
    double value = reader.readFixed(4);
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(std::signbit(value));
}

TEST(VectorStreamTest, WidePrefixesWrapAsThirtyTwoBitSums)
{
    // Seven digits of 1: the sixth and seventh weigh 64^5 and 64^6, which wraps to 0.
    CommandReader reader(u"%71111111");
    uint32_t expected = 1 + 64 + 4096 + 262144 + 16777216 + 1073741824u;
    EXPECT_EQ(uint32_t(reader.readUnsigned(2)), expected);
    EXPECT_EQ(reader.lastOffset, 9);
    // The signed offset of a six-digit field, 2^35 - 1, wraps to -1 as an integer.
    CommandReader six(u"%6000000");
    EXPECT_EQ(six.readSigned(2), 1);
}

// Widths that come from the stream (glyph and word digits of a text record) may be anything.
TEST(VectorStreamTest, WidthsReadFromTheStreamNeverMoveTheCursorBackOrPastItsLimit)
{
    CommandReader reader(u"1234");
    reader.readUnsigned(2);
    EXPECT_EQ(reader.readUnsigned(-384405888), 0);
    EXPECT_EQ(reader.lastOffset, 2) << "a negative width reads nothing";
    EXPECT_EQ(reader.readUnsigned(2000000000), 3 + 4 * 64) << "digits past the end are 0";
    EXPECT_EQ(reader.lastOffset, CommandReader::kMaxOffset);
    reader.readUnsigned(2000000000);
    EXPECT_EQ(reader.lastOffset, CommandReader::kMaxOffset) << "it stops growing";
    EXPECT_TRUE(reader.exhausted());
}

TEST(VectorStreamTest, FieldsReadFromTheCommandPositionAndSkipHonoursPrefixes)
{
    CommandReader reader(u"xx%2ab7");
    reader.pos = 2;
    reader.skip(1);
    EXPECT_EQ(reader.lastOffset, 4);
    EXPECT_EQ(reader.lastLength, 2);
    EXPECT_EQ(reader.readUnsigned(1), 7);
    EXPECT_EQ(reader.readLiteral(2), u""); // past the end
    EXPECT_TRUE(reader.exhausted());
}

TEST(VectorStreamTest, CommandDescriptionsNameTheConstants)
{
    EXPECT_EQ(commandDescription(u'd'), u"CMD_DRAW_LINE");
    EXPECT_EQ(commandDescription(u'0'), u"CMD_CREATE_SHAPE");
    EXPECT_EQ(commandDescription(u'x'), u"CMD_DRAW_PERSPECTIVE_SHADOW");
    EXPECT_EQ(commandDescription(u'Y'), u"Y");
    EXPECT_EQ(commandDescription(u'a'), u"a");
    EXPECT_EQ(commandDescription(u'X'), u"X");
}

TEST(VectorStreamTest, ToInt32TruncatesAndWraps)
{
    EXPECT_EQ(toInt32(-3.9), -3);
    EXPECT_EQ(toInt32(4294967297.0), 1);
    EXPECT_EQ(toInt32(2147483648.0), -2147483647 - 1);
    EXPECT_EQ(toInt32(std::nan("")), 0);
}

} // namespace
} // namespace tapestry::vector
