#include "tools/abc/ReferenceStub.h"

#include "tests/tools/abc/HexBytes.h"
#include "tools/abc/AbcWriter.h"

#include <gtest/gtest.h>
#include <string_view>

namespace tapestry::abc {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ReferenceStub, Sha1MatchesTheStandardTestVectors)
{
    EXPECT_EQ(hex(sha1Digest(bytesOf("abc"))),
        hex({ 0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c,
            0xd0, 0xd8, 0x9d }));
    EXPECT_EQ(hex(sha1Digest({})),
        hex({ 0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55, 0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf,
            0xd8, 0x07, 0x09 }));
}

TEST(ReferenceStub, IsFourZeroBytesAndTheDigestOfTheBlock)
{
    AbcWriter w;
    w.addScript({ .init = w.addMethod({}) });
    Bytes block = w.serialize();
    ReferenceStub stub = referenceStub(block);
    Sha1Digest digest = sha1Digest(block);
    EXPECT_EQ(hex(Bytes(stub.begin(), stub.begin() + 4)), hex({ 0, 0, 0, 0 }));
    EXPECT_EQ(hex(Bytes(stub.begin() + 4, stub.end())), hex(digest));
    // A stub names one block: another block gives another stub.
    w.setVersion(kAbcVersion47_12);
    EXPECT_NE(referenceStub(w.serialize()), stub);
}

} // namespace
} // namespace tapestry::abc
