#include "tools/abc/ByteWriter.h"

#include "tests/tools/abc/HexBytes.h"
#include "tools/abc/AbcFormat.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace tapestry::abc {
namespace {

Bytes written(const std::function<void(ByteWriter&)>& write)
{
    ByteWriter out;
    write(out);
    return out.bytes();
}

TEST(ByteWriter, U30UsesSevenBitGroupsUpToTwoToTheThirtyMinusOne)
{
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        { 0, { 0x00 } },
        { 0x7F, { 0x7F } },
        { 0x80, { 0x80, 0x01 } },
        { 0x3FFF, { 0xFF, 0x7F } },
        { 0x4000, { 0x80, 0x80, 0x01 } },
        { (1u << 21) - 1, { 0xFF, 0xFF, 0x7F } },
        { 1u << 21, { 0x80, 0x80, 0x80, 0x01 } },
        { (1u << 28) - 1, { 0xFF, 0xFF, 0xFF, 0x7F } },
        { 1u << 28, { 0x80, 0x80, 0x80, 0x80, 0x01 } },
        { kMaxU30, { 0xFF, 0xFF, 0xFF, 0xFF, 0x03 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(written([&](ByteWriter& out) { out.u30(c.value, "value"); })), hex(c.bytes)) << c.value;
}

TEST(ByteWriter, U30RefusesTwoToTheThirtyAndAboveWithoutWritingAByte)
{
    for (uint64_t value : { uint64_t(kMaxU30) + 1, uint64_t(0xFFFFFFFF), uint64_t(1) << 40 }) {
        ByteWriter out;
        try {
            out.u30(value, "slot id");
            ADD_FAILURE() << value << " was written";
        } catch (const AbcWriteError& error) {
            EXPECT_NE(std::string(error.what()).find("slot id " + std::to_string(value)), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(out.size(), 0u);
    }
    EXPECT_THROW(checkedU30(uint64_t(kMaxU30) + 1, "count"), AbcWriteError);
    EXPECT_EQ(checkedU30(kMaxU30, "count"), kMaxU30);
}

TEST(ByteWriter, IntegerConstantsUseTheFullThirtyTwoBitsWithoutSignExtension)
{
    struct Case {
        std::function<void(ByteWriter&)> write;
        Bytes bytes;
    };
    const Case cases[] = {
        { [](ByteWriter& out) { out.u32(0xFFFFFFFF); }, { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F } },
        { [](ByteWriter& out) { out.u32(1u << 30); }, { 0x80, 0x80, 0x80, 0x80, 0x04 } },
        { [](ByteWriter& out) { out.s32(1); }, { 0x01 } },
        { [](ByteWriter& out) { out.s32(0x7FFFFFFF); }, { 0xFF, 0xFF, 0xFF, 0xFF, 0x07 } },
        { [](ByteWriter& out) { out.s32(-1); }, { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F } },
        { [](ByteWriter& out) { out.s32(std::numeric_limits<int32_t>::min()); }, { 0x80, 0x80, 0x80, 0x80, 0x08 } },
        { [](ByteWriter& out) { out.u16(0x2E10); }, { 0x10, 0x2E } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(written(c.write)), hex(c.bytes));
}

TEST(ByteWriter, DoublesAreLittleEndianIeee)
{
    struct Case {
        double value;
        Bytes bytes;
    };
    const Case cases[] = {
        { 1.0, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F } },
        { -0.0, { 0, 0, 0, 0, 0, 0, 0, 0x80 } },
        { 0.1, { 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F } },
        { std::numeric_limits<double>::infinity(), { 0, 0, 0, 0, 0, 0, 0xF0, 0x7F } },
        { std::numeric_limits<double>::denorm_min(), { 1, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(written([&](ByteWriter& out) { out.d64(c.value); })), hex(c.bytes)) << c.value;
}

TEST(ByteWriter, S24CoversTwentyFourSignedBitsAndRefusesMore)
{
    EXPECT_EQ(hex(written([](ByteWriter& out) { out.s24(-1, "offset"); })), hex({ 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(hex(written([](ByteWriter& out) { out.s24((1 << 23) - 1, "offset"); })), hex({ 0xFF, 0xFF, 0x7F }));
    EXPECT_EQ(hex(written([](ByteWriter& out) { out.s24(-(1 << 23), "offset"); })), hex({ 0x00, 0x00, 0x80 }));
    ByteWriter out;
    EXPECT_THROW(out.s24(1 << 23, "offset"), AbcWriteError);
    EXPECT_THROW(out.s24(-(1 << 23) - 1, "offset"), AbcWriteError);
    out.s24(0, "offset");
    EXPECT_THROW(out.patchS24(0, 1 << 23, "offset"), AbcWriteError);
    out.patchS24(0, 0x123456, "offset");
    EXPECT_EQ(hex(out.bytes()), hex({ 0x56, 0x34, 0x12 }));
}

} // namespace
} // namespace tapestry::abc
