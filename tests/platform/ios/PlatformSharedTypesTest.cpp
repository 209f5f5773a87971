/*
 * Checks small value types and a word search that the iOS platform code uses, each test on its own
 * with numbers worked out by hand.
 */
#include "platform/ios/CountedBuffer.h"
#include "platform/ios/DoubleRect.h"
#include "platform/ios/PlatformHelpers.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/render/raster/MATRIX.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(PlatformHelpers, HasWordFindsEntriesAndTailsButNotCutEntries)
{
    const char* list = "GL_OES_rgb8 GL_EXT_texture_rg GL_APPLE_abcdefghij";
    struct Case {
        const char* list;
        const char* word;
        int expected;
    };
    // A match must end where an entry ends, at a space or the end of the list, but it may begin
    // inside an entry. So "defghij" is found in "GL_APPLE_abcdefghij", while "GL_EXT_texture_r" is
    // not found. Null and empty arguments give 0.
    for (const Case& c : {
             Case { list, "GL_EXT_texture_rg", 1 }, Case { list, "GL_OES_rgb8", 1 },
             Case { list, "GL_APPLE_abcdefghij", 1 },
             Case { list, "defghij", 1 }, // the last seven characters of a ten-character tail
             Case { list, "GL_EXT_texture_r", 0 }, // cut short
             Case { list, "GL_OES", 0 }, Case { "", "GL_OES", 0 }, Case { nullptr, "GL_OES", 0 },
             Case { list, nullptr, 0 }, Case { list, "", 0 }, Case { "ab ab abc", "abc", 1 },
             Case { "abcx abc", "abc", 1 }, // a later occurrence counts
         })
        EXPECT_EQ(hasWord(c.list, c.word), c.expected) << (c.word ? c.word : "(null)");
}

TEST(DoubleRect, CornersBoundsAndConversion)
{
    DoubleRect rect = { 1.0, 2.0, 3.0, 5.0 };
    EXPECT_EQ(rect.corner(0).x, 1.0);
    EXPECT_EQ(rect.corner(1).x, 3.0);
    EXPECT_EQ(rect.corner(2).y, 5.0);
    EXPECT_EQ(rect.corner(3).y, 5.0);
    EXPECT_EQ(rect.corner(3).x, 1.0);

    MATRIX rotate;
    // A quarter turn in 16.16 fixed point: x' = 10 - y and y' = x. The rectangle's y of 2 to 5
    // becomes x of 8 to 5, and its x of 1 to 3 becomes y of 1 to 3, so the bounds must be sorted
    // again.
    rotate._fixed = { 0, 0x10000, -0x10000, 0 };
    rotate.tx = 10;
    rotate.ty = 0;
    rotate.isFloat = 0;
    DoubleRect mapped = DoubleRect::transformBounds(DoubleMatrix::fromMatrix(rotate), rect);
    EXPECT_EQ(mapped.xmin, 5.0);
    EXPECT_EQ(mapped.xmax, 8.0);
    EXPECT_EQ(mapped.ymin, 1.0);
    EXPECT_EQ(mapped.ymax, 3.0);

    // One coordinate equal to kEmpty makes the whole rectangle empty, and the mapping must keep
    // the marker instead of calculating with it.
    DoubleRect empty = DoubleRect::transformBounds(DoubleMatrix::fromMatrix(rotate), { 0, DoubleRect::kEmpty, 4, 4 });
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.xmin, DoubleRect::kEmpty);
    EXPECT_TRUE(empty.toSRECT().isEmpty());

    DoubleRect grown = DoubleRect::empty();
    grown.include({ 2.5, -1.5 });
    grown.include({ 0.5, 3.5 });
    // Halves round to the even neighbour: 0.5 to 0, 2.5 to 2, -1.5 to -2 and 3.5 to 4.
    SRECT r = grown.toSRECT();
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 2);
    EXPECT_EQ(r.ymin, -2);
    EXPECT_EQ(r.ymax, 4);

    MATRIX half;
    half._fp = { 0.5f, 0.0f, 0.0f, 2.0f };
    half.tx = 3;
    half.ty = 4;
    // The flag selects _fp instead of _fixed for the four factors; the translation is read the
    // same way in both forms.
    half.isFloat = 1;
    DoubleMatrix m = DoubleMatrix::fromMatrix(half);
    EXPECT_EQ(m.a, 0.5);
    EXPECT_EQ(m.d, 2.0);
    EXPECT_EQ(m.ty, 4.0);
}

TEST(CountedBuffer, ClearFreesAnOwnedBufferAndForgetsEverything)
{
    tbgc::test::GCFixture f;
    f.gc->addAllocatedBytes(64);
    CountedBuffer counted;
    counted.buffer = static_cast<char*>(tbgc::sysAlloc(64));
    counted.size = 64;
    counted.owned = true;
    counted.countedIn = f.gc;
    counted.clear();
    EXPECT_EQ(counted.buffer, nullptr);
    EXPECT_EQ(counted.size, 0);
    EXPECT_FALSE(counted.owned);
    EXPECT_EQ(counted.countedIn, nullptr);

    char borrowed[4] = "abc";
    // The array lives on the stack and owned is false, so clear may drop the pointer but must not
    // free it.
    CountedBuffer holder = { borrowed, 4, false, nullptr };
    holder.clear();
    EXPECT_EQ(holder.buffer, nullptr);
    EXPECT_STREQ(borrowed, "abc");
}

} // namespace
} // namespace tapestry
