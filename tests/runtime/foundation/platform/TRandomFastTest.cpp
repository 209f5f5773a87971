/*
 * Draws 10,000 values from one generator and checks that each fits in 31 bits, that neighbours
 * rarely match, and that the state ends nonzero.
 */
#include "runtime/foundation/platform/TRandomFast.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(TRandomFast, ValuesStayBelow2To31AndRarelyRepeat)
{
    TRandomFast random;
    uint32_t previous = 0;
    int repeats = 0;
    for (int i = 0; i < 10000; ++i) {
        uint32_t value = random.next();
        EXPECT_LE(value, 0x7fffffffu);
        repeats += value == previous;
        previous = value;
    }
    EXPECT_NE(random.state(), 0u);
    EXPECT_LT(repeats, 5);
}

} // namespace
} // namespace tapestry
