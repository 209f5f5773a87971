#include "runtime/text/richedit/EDevice.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/text/richedit/RichEdit.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// A line's cells copy into a terminated UTF-16 string, and the run is ASCII only while every code
// unit is below 0x80.
TEST(EDeviceCells, CellsCopyToUtf16AndTellWhetherTheyAreAscii)
{
    const EChar cells[3] = { { 0x41, 1, 2 }, { 0x7f, 1, 2 }, { 0xe9, 3, 2 } };
    uint16_t* text = EDevice::charsToUtf16(cells, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0x41);
    EXPECT_EQ(text[1], 0x7f);
    EXPECT_EQ(text[2], 0xe9);
    EXPECT_EQ(text[3], 0);
    tbgc::sysFree(text);
    uint16_t* empty = EDevice::charsToUtf16(cells, 0);
    EXPECT_EQ(empty[0], 0);
    tbgc::sysFree(empty);

    EXPECT_FALSE(EDevice::charsAreAscii(cells, 3));
    EXPECT_TRUE(EDevice::charsAreAscii(cells, 2));
    EXPECT_TRUE(EDevice::charsAreAscii(cells, 0));
    EXPECT_TRUE(EDevice::charsAreAscii(cells, -4));
    EXPECT_TRUE(EDevice::charsAreAscii(nullptr, 12));
}

} // namespace
} // namespace tapestry
