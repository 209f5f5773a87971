/*
 * Checks the A-law and u-law conversions against a table read from a fixture, then the concealment
 * of lost frames on a synthetic sine. The concealer tests start from primedConcealer(), which
 * passes in good frames so that there is history to continue, and then call concealFrame() or
 * addGoodFrame(). Both calls write their result into the caller's frame, kDelay samples late, so
 * the checks on a frame's own samples start at that offset.
 */
#include "runtime/media/G711.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace tapestry {
namespace {

TEST(G711, ConversionsMatchTheReferenceForEveryInput)
{
    EXPECT_EQ(linearToALaw(0), 0xD5);
    EXPECT_EQ(linearToULaw(0), 0xFF);
    EXPECT_EQ(uLawToLinear(0xFF), 0);

    std::ifstream in(TAPESTRY_G711_FIXTURES "/audioop.bin", std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture";
    const std::vector<uint8_t> ref { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // One byte for each sample, A-law before u-law, then 256 two-byte values for each law in the
    // same order: 131072 + 1024 = 132096 bytes.
    ASSERT_EQ(ref.size(), 65536u * 2 + 512 * 2);
    // Mismatches are counted, so a broken conversion gives one failure per law and not thousands.
    int aLawMismatches = 0;
    int uLawMismatches = 0;
    for (int i = 0; i < 65536; ++i) {
        const auto sample = static_cast<int16_t>(i - 32768);
        aLawMismatches += linearToALaw(sample) != ref[size_t(i)];
        uLawMismatches += linearToULaw(sample) != ref[65536 + size_t(i)];
    }
    EXPECT_EQ(aLawMismatches, 0);
    EXPECT_EQ(uLawMismatches, 0);
    for (int code = 0; code < 256; ++code) {
        // Low byte first; u-law code 255 reads the pair at 132094, the last in the table.
        auto at = [&](size_t offset) { return int16_t(ref[offset] | (ref[offset + 1] << 8)); };
        EXPECT_EQ(aLawToLinear(uint8_t(code)), at(131072 + 2 * size_t(code))) << code;
        EXPECT_EQ(uLawToLinear(uint8_t(code)), at(131072 + 512 + 2 * size_t(code))) << code;
    }
}

constexpr int kFrame = 80;
constexpr int kPeriod = 40;

// A concealer whose history is a sine of period 40 (never 0 at a sample).
LossConcealer primedConcealer()
{
    LossConcealer plc;
    EXPECT_TRUE(plc.init(kFrame));
    int t = 0;
    for (int f = 0; f < 14; ++f) {
        int16_t frame[kFrame];
        for (int16_t& s : frame)
            s = int16_t(8000 * std::sin(2 * M_PI * (t++ + 0.25) / kPeriod));
        // t runs on from frame to frame, so the 14 frames form one unbroken wave of 1120 samples.
        plc.addGoodFrame(frame);
    }
    return plc;
}

TEST(LossConcealer, RejectsFrameSizesOutsideTheHistory)
{
    LossConcealer plc;
    EXPECT_FALSE(plc.init(0));
    EXPECT_FALSE(plc.init(LossConcealer::kMaxFrameSize + 1));
    EXPECT_TRUE(plc.init(LossConcealer::kMaxFrameSize));
}

TEST(LossConcealer, FadesOutAndTheSixthLostFrameIsSilent)
{
    LossConcealer plc = primedConcealer();
    int16_t frame[kFrame];
    for (int loss = 1; loss <= 6; ++loss) {
        plc.concealFrame(frame);
        EXPECT_EQ(plc.erasedCount(), loss);
    }
    EXPECT_EQ(plc.pitch(), kPeriod);
    // The frame handed back is delayed by 30 samples: the sixth frame's own samples start there.
    for (int i = LossConcealer::kDelay; i < kFrame; ++i)
        EXPECT_EQ(frame[i], 0) << i;
    plc.concealFrame(frame);
    // The count stops at 6: a seventh loss does not raise it.
    EXPECT_EQ(plc.erasedCount(), 6);
    for (int16_t s : frame)
        EXPECT_EQ(s, 0);
}

TEST(LossConcealer, AGoodFrameAfterOneLossIsBlendedOverTheOverlap)
{
    LossConcealer plc = primedConcealer();
    int16_t frame[kFrame];
    plc.concealFrame(frame);
    // The concealed frame continues the sine.
    for (int i = LossConcealer::kDelay; i < kFrame; ++i)
        EXPECT_NEAR(
            frame[i], 8000 * std::sin(2 * M_PI * (14 * kFrame + i - LossConcealer::kDelay + 0.25) / kPeriod), 400)
            << i;
    const int overlap = plc.overlap();
    ASSERT_EQ(overlap, kPeriod / 4);
    // Silence as the received frame: sound after the delay can then come only from the concealed
    // tail.
    int16_t good[kFrame] = {};
    plc.addGoodFrame(good);
    EXPECT_EQ(plc.erasedCount(), 0);
    // After the 30-sample delay come the received frame's samples: blended for the overlap, then as
    // received.
    for (int i = 0; i < overlap - 1; ++i)
        EXPECT_NE(good[LossConcealer::kDelay + i], 0) << i;
    for (int i = overlap; i < kFrame - LossConcealer::kDelay; ++i)
        EXPECT_EQ(good[LossConcealer::kDelay + i], 0) << i;
}

} // namespace
} // namespace tapestry
