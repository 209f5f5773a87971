/*
 * Builds short instruction lists with KernelBuilder, runs them through createShaderInterpreters
 * and compares the registers and output pixels they leave with worked-out values. Input 0 doubles
 * as the output image, and input 1, where a test uses it, is a second coordinate source or the
 * image being sampled. A typical test writes lane values into an input's x coordinates, lets the
 * list load them into registers and then reads reg(n) after run(). Registers and descriptors
 * outlive a run, so the order of setup, run and check matters. The later tests cover per-thread
 * instances, lists that do not validate and writes past the image.
 */
#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tapestry {
namespace {

using test::KernelBuilder;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An interpreter over the builder's list whose output is width x rows pixels of four floats.
struct FloatRun {
    // The kernel keeps a raw pointer into pixels, so the vector must not be resized while the
    // interpreter is in use. It starts zero-filled, which lets a test tell a dropped write from
    // one that stored a nonzero value. The row stride is in bytes: 4 pixels of 4 floats make 64.
    explicit FloatRun(const KernelBuilder& builder, int32_t width = 4, int32_t rows = 1, int32_t channels = 4)
        : pixels(size_t(width) * rows * channels)
    {
        ShaderKernel kernel = builder.kernel();
        kernel.inputs[0] = ShaderInputDescriptor::of(
            reinterpret_cast<uint8_t*>(pixels.data()), 2, channels, width * channels * 4, width, rows);
        interpreter = createShaderInterpreters(kernel, false);
    }
    ShaderRegister& reg(uint32_t n) { return interpreter->reg(n); }

    // Declared before interpreter, so the memory the descriptor points at is destroyed after it.
    std::vector<float> pixels;
    std::unique_ptr<ShaderInterpreter> interpreter;
};

// Registers 0 and 1 get lanes (a0..a3) and (b0..b3) through the x coordinates of inputs 0 and 1.
KernelBuilder& withLanes(KernelBuilder& builder)
{
    builder.x(0, 0).x(1, 1);
    return builder;
}

void setLanes(ShaderInterpreter& interpreter, int32_t input, const float (&lanes)[4])
{
    // Must happen before run(), which takes its coordinates from here. A run 4 pixels wide is a
    // single group, so the list sees exactly these four values.
    std::copy_n(lanes, 4, interpreter.input(input).x.f);
}

struct BinaryCase {
    uint8_t opcode;
    float a[4];
    float b[4];
    float expected[4];
};

TEST(ShaderInterpreterTest, FloatOperationsFollowTheirNaNAndSignRules)
{
    // Lane by lane, a is t and b is s, so the operand order shows: subtraction is t - s (1 - 2 =
    // -1) and division t / s (1 / 2 = 0.5). The last case is a remainder that takes the sign of
    // the divisor: -5 by 3 gives 1, and 5 by -3 gives -1.
    const BinaryCase cases[] = {
        { 1, { 1, 2, 3, 4 }, { 2, 2, 2, 2 }, { 3, 4, 5, 6 } },
        { 2, { 1, 2, 3, 4 }, { 2, 2, 2, 2 }, { -1, 0, 1, 2 } },
        { 4, { 1, 2, 3, 4 }, { 2, 2, 2, 2 }, { 0.5f, 1, 1.5f, 2 } },
        { 5, { kNaN, 1, 3, 1 }, { 2, kNaN, 2, 5 }, { 2, kNaN, 2, 1 } }, // unordered gives s
        { 6, { kNaN, 1, 3, 1 }, { 2, kNaN, 2, 5 }, { 2, kNaN, 3, 5 } },
        { 9, { kNaN, 1, 1, 3 }, { 2, kNaN, 2, 2 }, { 1, 1, 0, 1 } }, // step: unordered gives 1
        { 19, { 0, 0, 0, 0 }, { kNaN, -0.0f, -3, 5 }, { 0, 0, -1, 1 } }, // sign of s
        { 7, { 5, -5, 5, 7 }, { 3, 3, -3, 2 }, { 2, 1, -1, 1 } },
    };
    for (const BinaryCase& c : cases) {
        // t is register 0 (the first lanes), s register 1.
        KernelBuilder builder(3);
        // The operands of op() are opcode, destination, s, t: here r2 = r1 op r0.
        withLanes(builder).op(c.opcode, 2, 1, 0).write(0).nextGroup();
        FloatRun run(builder);
        // Input 1 needs pixels to count among the inputs.
        run.interpreter->descriptors[1] = run.interpreter->descriptors[0];
        setLanes(*run.interpreter, 0, c.a);
        setLanes(*run.interpreter, 1, c.b);
        run.interpreter->run(4, 1, 4);
        for (int lane = 0; lane < 4; ++lane) {
            const float got = run.reg(2).f[lane];
            // NaN never compares equal to itself, so it gets its own check. The other values are
            // compared by bits, which separates 0.0 from -0.0: the sign of -0.0 has to come out as
            // positive zero.
            if (std::isnan(c.expected[lane]))
                EXPECT_TRUE(std::isnan(got)) << "opcode " << int(c.opcode) << " lane " << lane;
            else
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.expected[lane]))
                    << "opcode " << int(c.opcode) << " lane " << lane << " got " << got;
        }
    }
}

TEST(ShaderInterpreterTest, FloatToIntRoundsHalfToEvenAndClampsTheRange)
{
    KernelBuilder builder(3);
    withLanes(builder).op(33, 2, 0).op(33, 3, 1).write(0).nextGroup();
    FloatRun run(builder);
    run.interpreter->descriptors[1] = run.interpreter->descriptors[0];
    // The ties go to the even neighbour: 2.5 becomes 2 while 3.5 becomes 4. -0.5 becomes a plain
    // integer 0, and NaN is defined to give 0.
    setLanes(*run.interpreter, 0, { 2.5f, 3.5f, -0.5f, kNaN });
    setLanes(*run.interpreter, 1, { 3e9f, -3e9f, -2.5f, 0.49f });
    run.interpreter->run(4, 1, 4);
    EXPECT_EQ(run.reg(2).i[0], 2);
    EXPECT_EQ(run.reg(2).i[1], 4);
    EXPECT_EQ(run.reg(2).u[2], 0u);
    EXPECT_EQ(run.reg(2).i[3], 0);
    // 3e9 is above 2147483647 and -3e9 below -2147483648, so each stops at its end of the range.
    // The bare x86 conversion gives INT32_MIN for large positive values and for NaN too, so both
    // need handling of their own.
    EXPECT_EQ(run.reg(3).i[0], INT32_MAX);
    EXPECT_EQ(run.reg(3).i[1], INT32_MIN);
    EXPECT_EQ(run.reg(3).i[2], -2);
    EXPECT_EQ(run.reg(3).i[3], 0);
}

TEST(ShaderInterpreterTest, IntegerDivisionNeverTraps)
{
    KernelBuilder builder(4);
    // r3 takes INT32_MIN by -1, whose quotient 2147483648 does not fit into 32 bits, and r4 takes
    // INT32_MIN by 0. Both are undefined in C++ and raise a fault on x86; here each is defined to
    // yield 0.
    builder.intConstant(0, INT32_MIN).intConstant(1, -1).intConstant(2, 0).op(51, 3, 1, 0).op(51, 4, 2, 0);
    builder.write(0).nextGroup();
    FloatRun run(builder);
    run.interpreter->run(4, 1, 4);
    EXPECT_EQ(run.reg(3).i[0], 0);
    EXPECT_EQ(run.reg(4).i[0], 0);
}

TEST(ShaderInterpreterTest, ConditionalRunsEachLaneAloneThenRejoins)
{
    // r0 condition lanes; the if-part adds 10 to r2, the else-part 100; after the end every lane
    // adds 1000 once.
    KernelBuilder builder(5);
    // r2 is not loaded anywhere, so the expected sums rely on registers starting at zero.
    builder.x(0, 0).constant(3, 10.0f).constant(4, 100.0f).constant(5, 1000.0f);
    builder.ifLane(0).op(1, 2, 3, 2).elseLane().op(1, 2, 4, 2).end();
    builder.op(1, 2, 5, 2).write(0).nextGroup();
    FloatRun run(builder);
    // The condition tests the bits and not the float value. Lane 0 holds the integer 1, a tiny
    // denormal as a float, and lane 2 holds 0x80000000; both are nonzero and take the if-part.
    const float truthy[4] = { std::bit_cast<float>(1), 0.0f, -0.0f, 0.0f }; // -0.0 counts as true
    setLanes(*run.interpreter, 0, truthy);
    run.interpreter->run(4, 1, 4);
    // Lanes 0 and 2 get 0 + 10 + 1000, lanes 1 and 3 get 0 + 100 + 1000. A tail that ran once per
    // branch or per lane would add 1000 more than once.
    const float expected[4] = { 1010, 1100, 1010, 1100 };
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(run.reg(2).f[lane], expected[lane]) << lane;
}

TEST(ShaderInterpreterTest, NestedConditionalsBeyondTheirDeclaredDepthAbandonTheRow)
{
    KernelBuilder builder(2);
    builder.constant(0, 1.0f).constant(1, 5.0f);
    // The outer if declares a depth of 1, but a second one opens inside it. The row ends there,
    // before the inner body and before the write.
    builder.ifLane(0, 1).ifLane(0).op(0, 2, 1).end().end().write(0).nextGroup();
    FloatRun run(builder);
    run.interpreter->run(4, 1, 4);
    EXPECT_EQ(run.reg(2).f[0], 0.0f);
    // r0 is 1 and the pixels start at 0, so a write that did run would show up as 1.
    EXPECT_EQ(run.pixels[0], 0.0f) << "the row's output write never ran";
}

// An 8-bit input of width x height pixels whose blue byte is the column and red byte the row.
struct ByteImage {
    ByteImage(int32_t width, int32_t height)
        : width(width)
        , height(height)
        , bytes(size_t(width) * height * 4)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
                // The byte order is blue, green, red, alpha. A column or row fits its byte up to
                // 255 and wraps beyond that.
                p[0] = uint8_t(x), p[1] = 0, p[2] = uint8_t(y), p[3] = 255;
            }
    }
    ShaderInputDescriptor descriptor()
    {
        // Points into bytes without copying them, so the image has to outlive the runs that sample
        // it.
        return ShaderInputDescriptor::of(bytes.data(), 0, 4, width * 4, width, height);
    }
    int32_t width, height;
    std::vector<uint8_t> bytes;
};

TEST(ShaderInterpreterTest, NearestSamplingClampsToTheEdges)
{
    // Sample input 1 at (r0, r1) into r4..r7; r0 = lanes of input 0's x, r1 = constant row 0.
    KernelBuilder builder(7);
    // read() takes the input, the first of four destination registers and the registers holding x
    // and y. The channels arrive as red, green, blue, alpha, so r6 is blue although blue is the
    // first byte in memory.
    builder.x(0, 0).constant(1, 0.5f).read(1, 4, 0, 1).write(0).nextGroup();
    FloatRun run(builder);
    ByteImage image(5, 2);
    run.interpreter->descriptors[1] = image.descriptor();
    // The coordinate is rounded down and then clamped to columns 0 to 4: -2.7 gives column 0, 15.5
    // gives 4, 2.5 gives 2 and 3.4 gives 3.
    setLanes(*run.interpreter, 0, { -3.2f + 0.5f, 5 + 10 + 0.5f, 2.5f, 3.4f });
    run.interpreter->run(4, 1, 4);
    // Blue is register 6 and holds the column / 255.
    EXPECT_FLOAT_EQ(run.reg(6).f[0] * 255.0f, 0.0f);
    EXPECT_FLOAT_EQ(run.reg(6).f[1] * 255.0f, 4.0f);
    EXPECT_FLOAT_EQ(run.reg(6).f[2] * 255.0f, 2.0f);
    EXPECT_FLOAT_EQ(run.reg(6).f[3] * 255.0f, 3.0f);
    EXPECT_FLOAT_EQ(run.reg(7).f[0], 1.0f);
}

TEST(ShaderInterpreterTest, BilinearSamplingWeighsNeighboursAndSkipsWideInputs)
{
    KernelBuilder builder(7);
    // The last argument of read() selects bilinear sampling. With y at 0.5 the row weight is 0, so
    // x alone decides the result.
    builder.x(0, 0).constant(1, 0.5f).read(1, 4, 0, 1, true).write(0).nextGroup();
    FloatRun run(builder);
    // Two pixels: blue 0 and blue 255.
    std::vector<uint8_t> pixels = { 0, 0, 0, 255, 255, 0, 0, 255 };
    run.interpreter->descriptors[1] = ShaderInputDescriptor::of(pixels.data(), 0, 4, 8, 2, 1);
    // px = x - 0.5: column 0 with weight 0, column 1 with weight 0, halfway (weight 128), left of 0.
    setLanes(*run.interpreter, 0, { 0.5f, 1.5f, 1.0f, -4.0f });
    run.interpreter->run(4, 1, 4);
    // Weights are counted in 256ths and the fraction is dropped: halfway is 255 * 128 / 256 =
    // 127.5, stored as 127. At 1.5 the neighbour to the right would be column 2, outside the
    // image, and -4 clamps to column 0.
    const float expected[4] = { 0, 255, 127, 0 };
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(run.reg(6).f[lane] * 255.0f, expected[lane]) << lane;

    // A 16-bit input: nothing is read.
    std::vector<uint16_t> wide(8, 200);
    run.interpreter->descriptors[1]
        = ShaderInputDescriptor::of(reinterpret_cast<uint8_t*>(wide.data()), 1, 4, 16, 2, 1);
    // Registers keep their values between runs, so the results of the first run would still be
    // there. The marker -7 makes it visible that the skipped read leaves its four destination
    // registers alone.
    for (int r = 4; r < 8; ++r)
        std::fill_n(run.reg(r).f, 4, -7.0f);
    setLanes(*run.interpreter, 0, { 0.5f, 1.5f, 1.0f, -4.0f });
    run.interpreter->run(4, 1, 4);
    EXPECT_EQ(run.reg(4).f[0], -7.0f);
    EXPECT_EQ(run.reg(7).f[3], -7.0f);
}

TEST(ShaderInterpreterTest, ByteOutputClampsAndFillsAlphaByMask)
{
    struct Case {
        uint8_t mask;
        float rgba[4];
        uint8_t bgra[4];
        float alphaAfter;
    };
    // Mask bit 8 selects red, 4 green, 2 blue and 1 alpha. In the first case 0.5 * 255 = 127.5 is
    // stored as 128. In the second, red 0.8 would be 204 but is held down to the alpha of 128,
    // while green 0.2 stays at 51. In the third, green and blue are not selected and are stored as
    // 0.
    const Case cases[] = {
        { 14, { 2.0f, 0.5f, -1.0f, 0.25f }, { 0, 128, 255, 255 }, 1.0f },
        { 15, { 0.8f, 0.2f, 0.0f, 0.5f }, { 0, 51, 128, 128 }, 0.5f },
        { 8, { 0.4f, 0.5f, 0.5f, 0.5f }, { 0, 0, 102, 255 }, 1.0f },
    };
    for (const Case& c : cases) {
        KernelBuilder builder(3);
        for (uint32_t k = 0; k < 4; ++k)
            builder.constant(k, c.rgba[k]);
        builder.write(0, c.mask).nextGroup();
        ShaderKernel kernel = builder.kernel();
        // The filler 9 would remain visible in a byte that the write skipped.
        std::vector<uint8_t> out(16, 9);
        kernel.inputs[0] = ShaderInputDescriptor::of(out.data(), 0, 4, 16, 4, 1);
        auto interpreter = createShaderInterpreters(kernel, false);
        interpreter->run(4, 1, 4);
        for (int lane = 0; lane < 4; ++lane)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(out[lane * 4 + k], c.bgra[k]) << "mask " << int(c.mask) << " byte " << k;
        // The write also changes its source: without the alpha bit, register 3 itself is set to 1,
        // so later instructions would see an opaque pixel.
        EXPECT_EQ(interpreter->reg(3).f[0], c.alphaAfter);
    }
}

TEST(ShaderInterpreterTest, FloatOutputStoresSelectedChannelsUnclamped)
{
    for (uint8_t mask : { uint8_t(8), uint8_t(0) }) {
        KernelBuilder builder(3);
        builder.constant(0, 3.5f).constant(1, -2.0f).constant(2, 7.0f).write(0, mask).nextGroup();
        FloatRun run(builder, 4, 1, 3);
        // Channels outside the mask are overwritten with 0 and do not keep the 9, even when the
        // mask is 0. The image has three floats per pixel, so no alpha is stored and pixel j
        // starts at float 3j.
        std::fill(run.pixels.begin(), run.pixels.end(), 9.0f);
        run.interpreter->run(4, 1, 4);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(run.pixels[lane * 3], mask ? 3.5f : 0.0f);
            EXPECT_EQ(run.pixels[lane * 3 + 1], 0.0f);
            EXPECT_EQ(run.pixels[lane * 3 + 2], 0.0f);
        }
    }
}

TEST(ShaderInterpreterTest, StreamedFloatInputDeliversFourFloatsAndStaysInsideItsBuffer)
{
    KernelBuilder builder(3);
    // Both coordinates come from r0, which is 0 in every lane. That the lanes still differ shows
    // that a streamed read goes by the pixel's place in the row and not by the coordinates.
    builder.read(1, 0, 0, 0).write(0).nextGroup();
    FloatRun run(builder, 4, 1);
    std::vector<float> streamed = { 1, 2, 3, 4, 5, 6, 7, 8 }; // 4 pixels of 2 floats
    run.interpreter->descriptors[1]
        = ShaderInputDescriptor::of(reinterpret_cast<uint8_t*>(streamed.data()), 2, 2, 32, 4, 1);
    run.interpreter->inputFlags(1) = ShaderInterpreter::kStreamed;
    run.interpreter->run(4, 1, 4);
    // Pixel j reads four floats from float 2j on; what lies past the input reads as 0.
    const float expected[4][4] = { { 1, 2, 3, 4 }, { 3, 4, 5, 6 }, { 5, 6, 7, 8 }, { 7, 8, 0, 0 } };
    for (int lane = 0; lane < 4; ++lane)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(run.pixels[lane * 4 + k], expected[lane][k]) << lane << "," << k;
}

TEST(ShaderInterpreterTest, RunsTheListOncePerGroupAndCountsRows)
{
    // r0 counts executions: r0 += 1 every pass; coordinates of input 0 advance per group and row.
    KernelBuilder builder(3);
    // Register 0 is both source and destination and is not reset between passes, so it adds up
    // over groups and rows.
    builder.constant(1, 1.0f).op(1, 0, 1, 0).coordinates(0, 2, 3).write(0).nextGroup();
    FloatRun run(builder, 8, 2);
    ShaderInputState& output = run.interpreter->input(0);
    // x starts at 0.5 and advances 1 per pixel, so the second group of a row covers 4.5, 5.5, 6.5
    // and 7.5. y moves by 1 for each row, from 0.5 to 1.5.
    output.stepX() = 1.0f;
    output.rowStepY() = 1.0f;
    output.startAt(0.5f, 0.5f);
    int32_t progress = 0;
    run.interpreter->progress = &progress;
    run.interpreter->run(8, 2, 4);
    // 8 pixels are two groups of four, and two rows of them make four passes.
    EXPECT_EQ(run.reg(0).f[0], 4.0f);
    EXPECT_EQ(progress, 2);
    // The last group read x 4.5..7.5 on row 1.5.
    EXPECT_EQ(run.reg(2).f[3], 7.5f);
    EXPECT_EQ(run.reg(3).f[0], 1.5f);

    // A flag that is already set stops the run before its first row: no pass is added to r0, and
    // progress keeps the 2 from the run before.
    uint8_t cancel = 1;
    run.interpreter->cancel = &cancel;
    run.interpreter->run(8, 2, 4);
    EXPECT_EQ(progress, 2);
    EXPECT_EQ(run.reg(0).f[0], 4.0f);
}

TEST(ShaderInterpreterTest, ANullInputPointerLimitsLaterRuns)
{
    KernelBuilder builder(7);
    builder.constant(1, 0.5f).read(1, 4, 1, 1).write(0).nextGroup();
    FloatRun run(builder);
    ByteImage image(2, 2);
    run.interpreter->run(4, 1, 4); // input 1 not set: the scan stops there
    EXPECT_EQ(run.interpreter->inputCount(), 1);
    run.interpreter->descriptors[1] = image.descriptor();
    run.interpreter->run(4, 1, 4);
    // Every alpha byte of the image is 255, so a read that took place would have left 1 in r7.
    EXPECT_EQ(run.reg(7).f[0], 0.0f) << "input 1 stays out of reach: the row is abandoned";
}

TEST(ShaderInterpreterTest, InstanceForHandsOutThePerThreadInstances)
{
    KernelBuilder builder(1);
    builder.write(0).nextGroup();
    ShaderKernel kernel = builder.kernel();
    auto many = createShaderInterpreters(kernel, true);
    // Both values are changed after creation and still reach instance 16, so the further instances
    // do not merely repeat the kernel's initial state.
    many->input(0).stepX() = 3.0f;
    many->descriptors[2].width = 77;
    // Index 0 is the interpreter itself and 1 to 16 are the further instances. Any index outside
    // that range gives null.
    EXPECT_EQ(many->instanceFor(0), many.get());
    ShaderInterpreter* last = many->instanceFor(16);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last, many.get());
    EXPECT_EQ(last->input(0).stepX(), 3.0f);
    EXPECT_EQ(last->descriptors[2].width, 77);
    EXPECT_EQ(many->instanceFor(17), nullptr);
    EXPECT_EQ(many->instanceFor(-1), nullptr);

    auto one = createShaderInterpreters(kernel, false);
    for (int32_t index = 1; index <= 16; ++index)
        EXPECT_EQ(one->instanceFor(index), nullptr);
}

TEST(ShaderInterpreterTest, ListsThatAreNoProgramDoNothing)
{
    auto with = [](std::vector<ShaderInstruction> list, auto change) {
        // The list is passed by value, so each case changes a fresh copy of base.
        change(list);
        return list;
    };
    // The list starts with a header whose d is the number of records, followed by the constant at
    // index 1, the write at index 2 and the next-group record at the end. Checking first that base
    // is valid ensures that each rejection below comes from its one change.
    KernelBuilder good(3);
    good.constant(0, 1.0f).write(0).nextGroup();
    const std::vector<ShaderInstruction> base = good.list();
    ASSERT_TRUE(validShaderProgram(base));
    // A write uses four registers in a row: starting at 3 + 118 = 121 it reaches 124, the same
    // register that the constant case above it rejects as a destination.
    const std::vector<ShaderInstruction> bad[] = {
        {},
        with(base, [](auto& l) { l[0].opcode = 0; }),
        with(base, [](auto& l) { l[0].d = 0; }),
        with(base, [](auto& l) { l[0].d = 99; }), // more records than the list holds
        with(base, [](auto& l) { l[0].t = 1u << 20; }),
        with(base, [](auto& l) { l[1].d = 3 + 121; }), // past the constants
        with(base, [](auto& l) { l[2].d = 3 + 118; }), // the write's four registers run past
        with(base, [](auto& l) { l.back().opcode = 0; }), // no next-group
        KernelBuilder(3).nextGroup().write(0).nextGroup().list(), // two
        with(base,
            [](auto& l) {
                l[1] = { 139, 0, 0, 0, 0, 0, 0, 0 };
            }), // end outside an if
        with(base,
            [](auto& l) {
                l[1] = { 137, 0, 0, 0, 0, 1, 0, 0 };
            }), // if left open
        with(base,
            [](auto& l) {
                l[1] = { 133, 0, 0, 16, 0, 0, 0, 0 };
            }),
    };
    for (size_t k = 0; k < std::size(bad); ++k) {
        EXPECT_FALSE(validShaderProgram(bad[k])) << k;
        ShaderKernel kernel;
        kernel.instructions = bad[k];
        std::vector<float> out(16, 9.0f);
        kernel.inputs[0] = ShaderInputDescriptor::of(reinterpret_cast<uint8_t*>(out.data()), 2, 4, 64, 4, 1);
        // An interpreter is still created for an invalid list. It is run() that does nothing: no
        // row is counted and the 9 in the output survives.
        auto interpreter = createShaderInterpreters(kernel, false);
        int32_t progress = 0;
        interpreter->progress = &progress;
        interpreter->run(4, 1, 4);
        EXPECT_EQ(progress, 0) << k;
        EXPECT_EQ(out[0], 9.0f) << k;
    }
}

TEST(ShaderInterpreterTest, OutputWritesStayInsideTheOutputImage)
{
    // A run wider than the output image: the writes past its last byte are dropped.
    KernelBuilder builder(3);
    builder.constant(0, 0.5f).write(0).nextGroup();
    ShaderKernel kernel = builder.kernel();
    // The image is 4 pixels of 4 floats, so floats 0 to 15 belong to it and the last four are a
    // guard area.
    std::vector<float> out(4 * 4 + 4, 9.0f);
    kernel.inputs[0] = ShaderInputDescriptor::of(reinterpret_cast<uint8_t*>(out.data()), 2, 4, 16 * 4, 4, 1);
    auto interpreter = createShaderInterpreters(kernel, false);
    interpreter->run(64, 3, 4);
    EXPECT_EQ(out[0], 0.5f);
    // The alpha of the last pixel comes from r3, which is still zero. Since the buffer held 9, the
    // 0 proves that the write reached the end of the image, and the next float shows that it
    // stopped there.
    EXPECT_EQ(out[15], 0.0f);
    EXPECT_EQ(out[16], 9.0f);
}

} // namespace
} // namespace tapestry
