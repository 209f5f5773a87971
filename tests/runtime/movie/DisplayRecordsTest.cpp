/*
 * Checks the arithmetic of DisplayScale and the copying done by FocusedTextMemo, each on a local
 * object with no movie loaded.
 */
#include "runtime/movie/DisplayScale.h"
#include "runtime/movie/FocusedTextMemo.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(DisplayScale, FactorsMultiplyAndRefuseNonPositiveOrUnchangedValues)
{
    // Components 0 and 1 are the settable factors and component 2 is their product, so a fresh
    // scale reads 1.
    DisplayScale scale;
    EXPECT_EQ(scale.component(2), 1.0f);
    struct Case {
        int index;
        float value;
        bool changed;
    };
    // The rows share one scale and depend on their order: the second is refused because the first
    // already stored 2.0. Index 2 can be read but not set.
    for (const Case& c : { Case { 0, 2.0f, true }, Case { 0, 2.0f, false }, Case { 1, 1.5f, true },
             Case { 1, 0.0f, false }, Case { 0, -1.0f, false }, Case { 2, 4.0f, false }, Case { -1, 4.0f, false } })
        EXPECT_EQ(scale.setFactor(c.index, c.value), c.changed) << c.index << " " << c.value;
    EXPECT_EQ(scale.component(0), 2.0f);
    EXPECT_EQ(scale.component(1), 1.5f);
    EXPECT_EQ(scale.component(2), 3.0f);
    EXPECT_EQ(scale.component(3), 0.0f);

    // The product is 2 x 1.5 = 3. Going back divides by 3 and rounds to the nearest integer, for
    // negative values too.
    EXPECT_EQ(scale.toDevice(5), 15);
    EXPECT_EQ(scale.fromDevice(10), 3); // 3.33
    EXPECT_EQ(scale.fromDevice(-8), -3); // -2.67
    // SRECT lists xmin, xmax, ymin, ymax, so 30 / 3, 3 / 3 and 9 / 3 are expected.
    SRECT device = scale.rectFromDevice({ 0, 30, 3, 9 });
    EXPECT_EQ(device.xmax, 10);
    EXPECT_EQ(device.ymin, 1);
    EXPECT_EQ(device.ymax, 3);

    DisplayScale other;
    EXPECT_TRUE(scale.differs(other));
    other.copy(scale);
    EXPECT_FALSE(scale.differs(other));
    scale.reset();
    EXPECT_EQ(scale.pixelScale, 1.0f);
    EXPECT_EQ(scale.toDevice(3), 3);
}

TEST(FocusedTextMemo, CapturesACopyAndClearsWithoutAField)
{
    FocusedTextMemo memo;
    char name[] = "answer";
    FocusedTextMemo::Field field = { name, 12, 3, 5, 7, 9, 1 };
    memo.capture(&field);
    // Changing the source after the capture shows that the memo holds its own characters; a kept
    // pointer would now read "Xnswer".
    name[0] = 'X';
    ASSERT_NE(memo.variableName, nullptr);
    EXPECT_STREQ(memo.variableName, "answer");
    EXPECT_EQ(memo.depth, 12);
    EXPECT_EQ(memo.selectionBegin, 3);
    EXPECT_EQ(memo.selectionEnd, 5);
    EXPECT_EQ(memo.position2, 9);
    EXPECT_EQ(memo.flag, 1);

    memo.capture(nullptr);
    EXPECT_EQ(memo.variableName, nullptr);
    EXPECT_EQ(memo.depth, 0);
    EXPECT_EQ(memo.selectionEnd, 0);
    EXPECT_EQ(memo.flag, 0);

    // A null name does not stop the other values from being captured, so a null variableName alone
    // does not mean an empty memo.
    FocusedTextMemo::Field unnamed = { nullptr, 4, 0, 0, 0, 0, 0 };
    memo.capture(&unnamed);
    EXPECT_EQ(memo.variableName, nullptr);
    EXPECT_EQ(memo.depth, 4);
}

} // namespace
} // namespace tapestry
