/*
 * Checks how the convenience setters of GPUProgramParameters boil down to the few primitives a
 * backend overrides. The recorder implements just those primitives, so each value it sees has
 * passed through the base class's own packing and padding. Calls accumulate as text, while the
 * float values are those of the latest call alone.
 */
#include "runtime/render/gpu/GPUProgramParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Records what reaches the primitives.
class RecordingParameters final : public GPUProgramParameters {
public:
    void setFloatGroups(int32_t reg, const float* values, int32_t groups) override
    {
        calls.push_back("floats " + std::to_string(reg) + " x" + std::to_string(groups));
        // A group is four floats, so three groups copy 12 values; the caller's array must hold
        // that many.
        floats.assign(values, values + 4 * groups);
    }
    void setInts(int32_t reg, int32_t x) override { calls.push_back(ints(reg, { x })); }
    void setInts(int32_t reg, int32_t x, int32_t y) override { calls.push_back(ints(reg, { x, y })); }
    void setInts(int32_t reg, int32_t x, int32_t y, int32_t z) override { calls.push_back(ints(reg, { x, y, z })); }

    static std::string ints(int32_t reg, std::vector<int32_t> values)
    {
        std::string text = "ints " + std::to_string(reg);
        for (int32_t v : values)
            text += " " + std::to_string(v);
        return text;
    }
    std::vector<std::string> calls;
    std::vector<float> floats;
};

TEST(GPUProgramParameters, DefaultsForwardToThePrimitives)
{
    RecordingParameters p;
    // The expected bytes are taken from memory, not by shifting, so the check follows the
    // machine's byte order. On a little-endian machine they are 00 40 ff 80, and the second
    // component is 64 / 255, about 0.251.
    const uint32_t packed = 0x80ff4000u;
    uint8_t bytes[4];
    std::memcpy(bytes, &packed, 4);
    p.setColour(2, packed);
    ASSERT_EQ(p.floats.size(), 4u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(p.floats[i], bytes[i] * 0.003921569f) << i;

    p.setFloat(5, 1.5f);
    EXPECT_EQ(p.floats, (std::vector<float> { 1.5f, 0, 0, 0 }));
    p.setFloat2(5, 1, 2);
    EXPECT_EQ(p.floats, (std::vector<float> { 1, 2, 0, 0 }));
    p.setFloat3(5, 1, 2, 3);
    EXPECT_EQ(p.floats, (std::vector<float> { 1, 2, 3, 0 }));

    // Large enough for the bigger call below: two blocks of four groups of four floats use all 32
    // values, so the last one recorded is 31.
    float matrix[32];
    for (int32_t i = 0; i < 32; ++i)
        matrix[i] = float(i);
    p.setFloats(7, matrix);
    EXPECT_EQ(p.calls.back(), "floats 7 x3");
    EXPECT_EQ(p.floats.size(), 12u);
    p.setFloatBlocks(8, matrix, 2);
    EXPECT_EQ(p.calls.back(), "floats 8 x8");
    EXPECT_EQ(p.floats.back(), 31.0f);

    const GPUIntRecord record { 4, 5, 6 };
    p.setIntRecord1(1, record);
    p.setIntRecord2(1, record);
    p.setIntRecord3(1, record);
    EXPECT_EQ(std::vector<std::string>(p.calls.end() - 3, p.calls.end()),
        (std::vector<std::string> { "ints 1 4", "ints 1 4 5", "ints 1 4 5 6" }));
}

} // namespace
} // namespace tapestry
