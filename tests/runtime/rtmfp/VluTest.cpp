/*
 * Checks the variable-length integers of the protocol and the length prefixes and options built on
 * them. Encoded values are compared with a slow encoder written straight from the definition, then
 * decoded again. The rest covers input that ends early or is too large, and buffers that cannot
 * take a whole option.
 */
#include "runtime/rtmfp/Vlu.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/DataBuffer.h"

#include <random>
#include <vector>

namespace tapestry {
namespace {

using VluTest = test::FlowHeapTest;

std::vector<uint8_t> encoded(uint64_t value)
{
    // Ten bytes hold the longest encoding, since 64 bits need ten 7-bit groups; the returned count
    // then cuts the vector to size.
    std::vector<uint8_t> out(10);
    out.resize(encodeVlu(value, out.data()));
    return out;
}

// The definition of the encoding: the 7-bit groups of the value, most significant first, without
// leading zero groups, the continuation bit on all but the last.
std::vector<uint8_t> byDefinition(uint64_t value)
{
    std::vector<uint8_t> groups;
    // The loop body runs before the test so that 0 still gives one group. 300 gives 0x2C, then 2
    // in front of it, and with the continuation bit 82 2C.
    do {
        groups.insert(groups.begin(), static_cast<uint8_t>(value & 0x7F));
        value >>= 7;
    } while (value);
    for (size_t i = 0; i + 1 < groups.size(); ++i)
        groups[i] |= 0x80;
    return groups;
}

TEST_F(VluTest, EncodesAndDecodesAgainstTheDefinition)
{
    struct Case {
        uint64_t value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { 0, { 0x00 } },
        { 127, { 0x7F } },
        { 128, { 0x81, 0x00 } },
        { 16383, { 0xFF, 0x7F } },
        { 16384, { 0x81, 0x80, 0x00 } },
        { UINT64_MAX, { 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.value), c.bytes) << c.value;
        // Without an output pointer the encoder only counts the bytes.
        EXPECT_EQ(encodeVlu(c.value, nullptr), c.bytes.size());
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        // The random shift spreads the values over all bit lengths; unshifted ones would nearly
        // all take nine or ten bytes.
        uint64_t value = random() >> (random() % 64);
        std::vector<uint8_t> bytes = encoded(value);
        ASSERT_EQ(bytes, byDefinition(value));
        uint64_t back = 0;
        ASSERT_EQ(decodeVlu(bytes.data(), &back, bytes.data() + bytes.size()), bytes.size());
        ASSERT_EQ(back, value);
        uint32_t back32 = 0;
        // A null end means no bound here. Values over 32 bits are read to their last byte but held
        // at UINT32_MAX.
        ASSERT_EQ(decodeVlu32(bytes.data(), &back32, nullptr), bytes.size());
        ASSERT_EQ(back32, value > UINT32_MAX ? UINT32_MAX : value);
    }
}

TEST_F(VluTest, DecodingStopsAtTheEndAndSaturatesOverlongValues)
{
    const uint8_t cont[] = { 0x81 };
    uint64_t value = 5;
    // The only byte has its continuation bit set, so the value is unfinished: the result is 0
    // bytes and the output keeps its 5.
    EXPECT_EQ(decodeVlu(cont, &value, cont + 1), 0u);
    EXPECT_EQ(decodeVlu(cont, &value, cont), 0u);
    EXPECT_EQ(decodeVlu(nullptr, &value, nullptr), 0u);
    EXPECT_EQ(value, 5u);

    std::vector<uint8_t> overlong(10, 0xFF);
    overlong.push_back(0x7F);
    EXPECT_EQ(decodeVlu(overlong.data(), &value, overlong.data() + overlong.size()), 11u);
    EXPECT_EQ(value, UINT64_MAX);
    // 2^64 exactly: eleven bytes as well, all ones.
    const uint8_t just[] = { 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00 };
    // The leading group 2 stands at bit 63, so the value is 2 * 2^63, the first that no longer
    // fits 64 bits.
    EXPECT_EQ(decodeVlu(just, &value, just + sizeof just), 10u);
    EXPECT_EQ(value, UINT64_MAX);

    const uint8_t prefixed[] = { 0x05, 0x41, 0x42 };
    uint32_t length = 9;
    // The prefix announces 5 bytes and only 2 follow, so it is refused. Unlike decodeVlu32, a null
    // end is refused as well.
    EXPECT_EQ(decodeLengthPrefix(prefixed, &length, prefixed + 3), 0u);
    EXPECT_EQ(decodeLengthPrefix(prefixed, &length, nullptr), 0u);
    const uint8_t fits[] = { 0x02, 0x41, 0x42 };
    // The result counts the bytes of the prefix alone, not the 2 bytes it announces.
    EXPECT_EQ(decodeLengthPrefix(fits, &length, fits + 3), 1u);
    EXPECT_EQ(length, 2u);
    const uint8_t huge[] = { 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F };
    EXPECT_EQ(decodeLengthPrefix(huge, &length, huge + sizeof huge), 0u);
}

TEST_F(VluTest, OptionsCarryTheirLengthTypeAndValue)
{
    DataBuffer b;
    // The length counts the type as well as the value: one byte of type and two of value give 3.
    ASSERT_TRUE(appendOption(0x0A, "\x78\x79", 2, &b));
    EXPECT_TRUE(b.equals("\x03\x0A\x78\x79", 4));
    ASSERT_TRUE(appendVlu(128, &b));
    EXPECT_TRUE(b.equals("\x03\x0A\x78\x79\x81\x00", 6));
    EXPECT_FALSE(appendVlu(1, nullptr));
    EXPECT_FALSE(appendOption(1, nullptr, 0, nullptr));

    DataBuffer big;
    std::vector<uint8_t> value(200, 0x55);
    ASSERT_TRUE(appendOption(300, value.data(), 200, &big));
    // 2 bytes of type + 200 of value = 202: 81 4A, then type 300 = 82 2C.
    ASSERT_EQ(big.length(), 204u);
    EXPECT_EQ(big.data()[0], 0x81);
    EXPECT_EQ(big.data()[1], 0x4A);
    EXPECT_EQ(big.data()[2], 0x82);
    EXPECT_EQ(big.data()[3], 0x2C);

    DataBuffer limited(nullptr, 0, DataBuffer::kLimit);
    EXPECT_FALSE(appendOption(0x0A, "\x78\x79", 2, &limited));
    EXPECT_EQ(limited.length(), 0u);
    uint8_t room[3] = { 0, 0, 0 };
    // The option needs 4 bytes and the borrowed room has 3. A failed append must leave the length
    // as it was, with no half-written option counted.
    DataBuffer partial(room, 3, DataBuffer::kBorrow);
    ASSERT_TRUE(partial.setLength(0));
    EXPECT_FALSE(appendOption(0x0A, "\x78\x79", 2, &partial));
    EXPECT_EQ(partial.length(), 0u);
}

} // namespace
} // namespace tapestry
