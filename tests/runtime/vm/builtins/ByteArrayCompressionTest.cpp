/*
 * Checks compress and uncompress for zlib, deflate and LZMA: round trips, the exact framing of the
 * output, and the inputs that are refused. Both calls replace the array's contents in place, so
 * the tests take a copy with bytesOf before they cut or alter packed data. A refused call must
 * leave bytes and position as they were, which is checked after each corrupt input.
 */
#include "tests/runtime/vm/builtins/ByteArrayTestSupport.h"

#include <zlib.h>

namespace mvmplus::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Algorithm = ByteArrayBuffer::Algorithm;

// Repeats a 20-character phrase and shifts its letters by 0, 1 or 2, changing the shift every 997
// bytes. At i = 997 the phrase index is 17, so 'o' is stored as 'p'. The text is the same on each
// call and repetitive enough to shrink.
Bytes sampleText()
{
    Bytes bytes;
    for (int i = 0; i < 20000; ++i)
        bytes.push_back(uint8_t("the quick brown fox "[i % 20] + (i / 997) % 3));
    return bytes;
}

TEST_F(ByteArrayTest, EveryAlgorithmRoundTrips)
{
    for (Algorithm algorithm : { Algorithm::Zlib, Algorithm::Deflate, Algorithm::Lzma }) {
        Bytes text = sampleText();
        ByteArrayBuffer& data = buffer(text);
        // The position is in the middle on purpose: the whole array is compressed, not the part
        // after the position, as the round trip shows.
        data.setPosition(5);
        data.compress(algorithm);
        EXPECT_LT(data.length(), text.size());
        EXPECT_EQ(data.position(), data.length()) << "compress leaves the position at the end";
        data.uncompress(algorithm);
        EXPECT_EQ(bytesOf(data), text);
        EXPECT_EQ(data.position(), 0u);

        ByteArrayBuffer& empty = buffer();
        // Position 3 lies past the end of the empty array and has to stay there, whereas
        // compressing a filled array moves the position to its end.
        empty.setPosition(3);
        empty.compress(algorithm);
        EXPECT_EQ(empty.length(), 0u) << "nothing is written for an empty array";
        EXPECT_EQ(empty.position(), 3u);
    }
}

TEST_F(ByteArrayTest, ZlibOutputCarriesTheHeaderAndChecksum)
{
    Bytes text = sampleText();
    ByteArrayBuffer& data = buffer(text);
    data.compress(Algorithm::Zlib);
    Bytes packed = bytesOf(data);
    // Two header bytes and four checksum bytes make 6, so a longer result has compressed data
    // between them.
    ASSERT_GT(packed.size(), 6u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA);
    // Adler-32 is computed over the uncompressed text and stored high byte first. The inner call
    // with a null buffer yields the checksum's starting value.
    uLong adler = adler32(adler32(0, nullptr, 0), text.data(), static_cast<uInt>(text.size()));
    Bytes tail(packed.end() - 4, packed.end());
    EXPECT_EQ(tail, (Bytes { uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler) }));

    packed.push_back(0x55);
    packed.push_back(0x66);
    ByteArrayBuffer& trailing = buffer(packed);
    trailing.uncompress(Algorithm::Zlib);
    EXPECT_EQ(bytesOf(trailing), text) << "bytes after the stream are dropped";
}

TEST_F(ByteArrayTest, LzmaOutputStartsWithPropertiesAndTheLength)
{
    ByteArrayBuffer& data = buffer({ 'a', 'b', 'c' });
    data.compress(Algorithm::Lzma);
    Bytes packed = bytesOf(data);
    // The header is one properties byte, four bytes of dictionary size and eight bytes of
    // uncompressed length, 13 in all, with both numbers low byte first. The properties byte is (pb
    // * 5 + lp) * 9 + lc = (2 * 5 + 0) * 9 + 3 = 93 = 0x5D.
    ASSERT_GE(packed.size(), 13u);
    EXPECT_EQ(packed[0], 0x5D) << "lc 3, lp 0, pb 2";
    EXPECT_EQ(Bytes(packed.begin() + 1, packed.begin() + 5), (Bytes { 0, 0, 0x10, 0 })) << "a 1 MiB dictionary";
    EXPECT_EQ(Bytes(packed.begin() + 5, packed.begin() + 13), (Bytes { 3, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(data.position(), data.length());
}

TEST_F(ByteArrayTest, CorruptInputRaisesAndRestoresTheArray)
{
    ByteArrayBuffer& zlibData = buffer(sampleText());
    zlibData.compress(Algorithm::Zlib);
    Bytes packed = bytesOf(zlibData);

    ByteArrayBuffer& lzmaData = buffer(sampleText());
    lzmaData.compress(Algorithm::Lzma);
    Bytes lzmaPacked = bytesOf(lzmaData);
    Bytes overstated = lzmaPacked;
    // Byte 5 is the lowest byte of the declared length. 20000 is 0x4E20, so 0x20 becomes 0x21
    // without a carry and the header now claims 20001 bytes.
    overstated[5] += 1;

    struct Case {
        Bytes bytes;
        Algorithm algorithm;
        int32_t error;
    };
    // In the row expecting 1000, the 1 stands in the fifth length byte, so the declared length is
    // 2^32 + 3.
    const Case cases[] = {
        { packed, Algorithm::Deflate, 2058 }, // a zlib header is not deflate data
        { Bytes(packed.begin(), packed.begin() + packed.size() / 2), Algorithm::Zlib, 2058 }, // truncated
        { { 1, 2, 3, 4, 5, 6 }, Algorithm::Zlib, 2058 },
        { Bytes(lzmaPacked.begin(), lzmaPacked.begin() + lzmaPacked.size() / 2), Algorithm::Lzma, 2058 },
        { overstated, Algorithm::Lzma, 2058 }, // declares more than the stream yields
        { { 0x5D, 0, 0, 0x10, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0 }, Algorithm::Lzma, 1000 }, // size above 32 bits
        { { 0xFF, 0, 0, 0x10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0 }, Algorithm::Lzma, 2058 }, // bad properties
    };
    for (const Case& c : cases) {
        ByteArrayBuffer& data = buffer(c.bytes);
        data.setPosition(2);
        EXPECT_EQ(errorIdOfCall([&] { data.uncompress(c.algorithm); }), c.error);
        EXPECT_EQ(bytesOf(data), c.bytes);
        EXPECT_EQ(data.position(), 2u);
    }

    // Twelve bytes are one short of the 13-byte header; this is no error, unlike a bad header of
    // full size.
    ByteArrayBuffer& twelve = buffer(Bytes(12, 1));
    twelve.uncompress(Algorithm::Lzma);
    EXPECT_EQ(bytesOf(twelve), Bytes(12, 1)) << "fewer bytes than a header are left alone";
}

TEST_F(ByteArrayTest, SharedArraysAreNotCompressed)
{
    ByteArrayBuffer& data = buffer({ 1, 2, 3 });
    data.setShareable(true);
    data.compress(Algorithm::Zlib); // shareable but held once: allowed
    data.uncompress(Algorithm::Zlib);
    // A second holder now shares the storage, so both arrays are refused. The LZMA call raises
    // although three bytes are fewer than a header, which shows that sharing is checked before
    // size.
    ByteArrayBuffer other(toplevel, data);
    EXPECT_EQ(errorIdOfCall([&] { data.compress(Algorithm::Zlib); }), 3735);
    EXPECT_EQ(errorIdOfCall([&] { other.uncompress(Algorithm::Lzma); }), 3735);
    EXPECT_EQ(bytesOf(data), (Bytes { 1, 2, 3 }));
}

} // namespace
} // namespace mvmplus::test
