/*
 * Tests loading and storing floats in domain memory at byte addresses. Some checks compare against
 * the raw bytes, so that a matching mistake in load and store cannot hide, and the rest probe the
 * bounds at the end of memory.
 */
#include "runtime/vm/support/DomainMemoryAccess.h"

#include "runtime/vm/core/DomainEnv.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

#include <cmath>

namespace mvmplus::test {
namespace {

using DomainMemoryAccessTest = CompiledSupportTest;

TEST_F(DomainMemoryAccessTest, FloatsTravelInLittleEndianBytes)
{
    DomainEnv* domainEnv = callerEnv()->domainEnv();
    uint8_t* memory = domainEnv->domainMemoryCurrent();
    storeDomainFloat64(callerEnv(), 8, 1.0);
    // 1.0 has the bits 0x3ff0000000000000. With the lowest byte first, the six zero bytes come
    // before 0xf0 and 0x3f.
    const uint8_t one[8] = { 0, 0, 0, 0, 0, 0, 0xf0, 0x3f };
    EXPECT_TRUE(std::equal(one, one + 8, memory + 8));
    EXPECT_EQ(loadDomainFloat64(callerEnv(), 8), 1.0);

    // A float is narrowed on store and widened on load; an unaligned address works byte by byte.
    storeDomainFloat32(callerEnv(), 3, 0.1);
    EXPECT_EQ(loadDomainFloat32(callerEnv(), 3), static_cast<double>(0.1f));
    // -2.0 as a 32-bit float is 0xc0000000, so only the last byte is set.
    const uint8_t minusTwo[4] = { 0, 0, 0, 0xc0 };
    std::copy(minusTwo, minusTwo + 4, memory + 20);
    EXPECT_EQ(loadDomainFloat32(callerEnv(), 20), -2.0);
    // 1e300 is beyond the range of a 32-bit float and narrows to infinity instead of raising an
    // error.
    storeDomainFloat32(callerEnv(), 24, 1e300);
    EXPECT_TRUE(std::isinf(loadDomainFloat32(callerEnv(), 24)));
}

TEST_F(DomainMemoryAccessTest, AccessReachingPastTheEndIsRangeError1506)
{
    uint32_t size = callerEnv()->domainEnv()->domainMemorySize();
    ASSERT_GE(size, 8u);
    // size - 8 is the last address with room for eight bytes. From size - 7 an eight-byte access
    // passes the end by one byte, as does a four-byte access from size - 3.
    storeDomainFloat64(callerEnv(), size - 8, 2.5);
    EXPECT_EQ(loadDomainFloat64(callerEnv(), size - 8), 2.5);
    auto outOfRange = std::make_pair(1506, uint32_t(kClassRangeError));
    EXPECT_EQ(raised([&] { loadDomainFloat64(callerEnv(), size - 7); }), outOfRange);
    EXPECT_EQ(raised([&] { storeDomainFloat32(callerEnv(), size - 3, 1.0); }), outOfRange);
    // UINT32_MAX - 1 plus 4 is 2^32 + 2, which would wrap to 2 in 32 bits and look like a valid
    // end.
    EXPECT_EQ(raised([&] { loadDomainFloat32(callerEnv(), UINT32_MAX - 1); }), outOfRange)
        << "an address near 2^32 does not wrap around";
}

} // namespace
} // namespace mvmplus::test
