// The shader kernel interpreter over a 1024 x 768 bitmap, in megapixels per second, beside the
// same arithmetic written as a plain C++ loop in the same run: a colour-matrix kernel (a streamed
// 8-bit input, a 3 x 3 matrix on its colours, the output clamped and rounded) and a bilinear
// kernel (the input sampled at 0.7 of each output pixel's position).
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tapestry {
namespace {

// Each kernel is assembled by hand as a list of instruction records and passed to runKernel, which
// makes one interpreter and runs it over the whole bitmap once per iteration. The plain loops do
// the same arithmetic themselves, on input from the same generator, and clamp and round through
// storeChannel. Both sides read the same matrix and scale constants, so a new value reaches both.
// A change to a kernel's steps does not, and has to be carried into its loop by hand.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr float kMatrix[9] = { 0.393f, 0.769f, 0.189f, 0.349f, 0.686f, 0.168f, 0.272f, 0.534f, 0.131f };
constexpr float kScale = 0.7f;

// The fixed seed gives the same bytes on each call, so all the benchmarks read the same picture.
// Bytes 3, 7, 11 and so on are set to 255 and draw no random number.
std::vector<uint8_t> opaquePixels()
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i & 3) == 3 ? 255 : uint8_t(random());
    return bytes;
}

// Leaves the three fields after the opcode at zero; an instruction that needs one of them set is
// written out in braces instead.
ShaderInstruction record(uint8_t op, uint32_t d, uint32_t s = 0, uint32_t t = 0, uint32_t u = 0)
{
    return { op, 0, 0, 0, d, s, t, u };
}

// r0..r3 the input's colour, r4..r6 the matrix rows' sums, r7 alpha, r8..r16 the coefficients,
// r17 a product.
ShaderKernel colourMatrixKernel()
{
    ShaderKernel kernel;
    auto& l = kernel.instructions;
    // Field d is a placeholder until the list is complete. The 17 matches the highest register
    // used below, as the 7 does in bilinearKernel.
    l.push_back(record(129, 0, 0, 17));
    // The field is an unsigned integer, so the float travels as its bit pattern; a plain
    // conversion would turn 0.393 into 0.
    for (uint32_t k = 0; k < 9; ++k)
        l.push_back(record(131, 8 + k, 0, 0, std::bit_cast<uint32_t>(kMatrix[k])));
    l.push_back({ 132, 0, 15, 1, 0, 0, 0, 0 });
    for (uint32_t row = 0; row < 3; ++row) {
        l.push_back(record(3, 4 + row, 8 + 3 * row, 0)); // r = r0 * m[row][0]
        // Each product overwrites r17, so it is added to the row's sum before the next one is
        // formed. For row 1 and c 2, r13 * r2 goes to r17 and then into r5.
        for (uint32_t c = 1; c < 3; ++c) {
            l.push_back(record(3, 17, 8 + 3 * row + c, c));
            l.push_back(record(1, 4 + row, 17, 4 + row));
        }
    }
    // Alpha is copied next to the three sums, so that r4..r7 hold a whole colour.
    l.push_back(record(0, 7, 3));
    l.push_back({ 135, 0, 15, 0, 4, 0, 0, 0 });
    l.push_back(record(130, 0));
    // The count takes in this first record and the closing one, 29 in all, so it can be written
    // only after the last push_back.
    l[0].d = uint32_t(l.size());
    return kernel;
}

// r0, r1 the output position, r2 the scale, r4..r7 the sample.
ShaderKernel bilinearKernel()
{
    ShaderKernel kernel;
    auto& l = kernel.instructions;
    l.push_back(record(129, 0, 0, 7));
    l.push_back(record(131, 2, 0, 0, std::bit_cast<uint32_t>(kScale)));
    l.push_back({ 133, 0, 0, 0, 0, 0, 0, 0 });
    l.push_back({ 134, 0, 0, 0, 1, 0, 0, 0 });
    // The position is scaled in place before it is used to sample: a pixel centre of 10.5 becomes
    // 7.35.
    l.push_back(record(3, 0, 2, 0));
    l.push_back(record(3, 1, 2, 1));
    l.push_back({ 132, 1, 15, 1, 4, 0, 1, 0 });
    l.push_back({ 135, 0, 15, 0, 4, 0, 0, 0 });
    l.push_back(record(130, 0));
    l[0].d = uint32_t(l.size());
    return kernel;
}

void reportPixels(benchmark::State& state)
{
    // The counter holds the total of all iterations, and kIsRate divides it by the elapsed time. A
    // pass is 786,432 pixels, so 1 ms a pass shows as about 786.
    state.counters["Mpx/s"]
        = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void runKernel(benchmark::State& state, const ShaderKernel& kernel, bool streamed)
{
    std::vector<uint8_t> input = opaquePixels();
    std::vector<uint8_t> output(input.size());
    auto interpreter = createShaderInterpreters(kernel, false);
    for (auto _ : state) {
        // Descriptor 0 is the bitmap written and 1 the bitmap read, both with rows of 4,096 bytes.
        // Setting them is part of the timed pass.
        interpreter->descriptors[0] = ShaderInputDescriptor::of(output.data(), 0, 4, kWidth * 4, kWidth, kHeight);
        interpreter->descriptors[1] = ShaderInputDescriptor::of(input.data(), 0, 4, kWidth * 4, kWidth, kHeight);
        interpreter->inputFlags(1) = streamed ? ShaderInterpreter::kStreamed : 0u;
        ShaderInputState& out = interpreter->input(0);
        // The position starts at the centre of the first pixel and moves by one pixel per column
        // and per row, which matches the x + 0.5 and y + 0.5 of the plain loop.
        out.stepX() = 1.0f;
        out.rowStepY() = 1.0f;
        out.startAt(0.5f, 0.5f);
        interpreter->run(kWidth, kHeight, 4);
        benchmark::DoNotOptimize(output.data());
    }
    reportPixels(state);
}

// Clamps to 0..high and rounds to a byte. Colours pass their alpha as high, so no stored colour
// exceeds its alpha. A NaN fails the first comparison and is stored as 0.
uint8_t storeChannel(float value, float high)
{
    value = value > 0.0f ? (value < high ? value : high) : 0.0f;
    return uint8_t(std::nearbyint(value * 255.0f));
}

void BM_ColourMatrixInterpreter(benchmark::State& state) { runKernel(state, colourMatrixKernel(), true); }

void BM_ColourMatrixPlainLoop(benchmark::State& state)
{
    std::vector<uint8_t> input = opaquePixels();
    std::vector<uint8_t> output(input.size());
    for (auto _ : state) {
        for (size_t p = 0; p < input.size(); p += 4) {
            // The bytes of a pixel lie in the order blue, green, red, alpha, while the matrix rows
            // and columns run red, green, blue. A white pixel sums to 1.351 in the first row,
            // stored as 255, and to 0.937 in the last, stored as 239.
            const float r = input[p + 2] * 0.003921569f, g = input[p + 1] * 0.003921569f;
            const float b = input[p] * 0.003921569f, a = input[p + 3] * 0.003921569f;
            const float alpha = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
            output[p + 2] = storeChannel(r * kMatrix[0] + g * kMatrix[1] + b * kMatrix[2], alpha);
            output[p + 1] = storeChannel(r * kMatrix[3] + g * kMatrix[4] + b * kMatrix[5], alpha);
            output[p] = storeChannel(r * kMatrix[6] + g * kMatrix[7] + b * kMatrix[8], alpha);
            output[p + 3] = storeChannel(alpha, 1.0f);
        }
        benchmark::DoNotOptimize(output.data());
    }
    reportPixels(state);
}

void BM_BilinearInterpreter(benchmark::State& state) { runKernel(state, bilinearKernel(), false); }

void BM_BilinearPlainLoop(benchmark::State& state)
{
    std::vector<uint8_t> input = opaquePixels();
    std::vector<uint8_t> output(input.size());
    // The weight w is in 256ths, 0 to 255, and the shift rounds down, also for a falling slope:
    // from 10 to 7 at w = 128 gives 10 - 2 = 8.
    auto lerp = [](int32_t a, int32_t b, int32_t w) { return a + ((w * (b - a)) >> 8); };
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            // The source position in 256ths: the high bits give the row, the low 8 the weight of
            // the row below. y = 1 gives 0.55, so 141: row 0, weight 141. y = 0 gives -38, which
            // max raises to 0, since a negative value would index before the bitmap.
            const int32_t fy = std::max(int32_t(std::nearbyint(((y + 0.5f) * kScale - 0.5f) * 256.0f)), 0);
            const int32_t row = std::min(fy >> 8, kHeight - 1), below = std::min(row + 1, kHeight - 1);
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t fx = std::max(int32_t(std::nearbyint(((x + 0.5f) * kScale - 0.5f) * 256.0f)), 0);
                const int32_t column = std::min(fx >> 8, kWidth - 1), right = std::min(column + 1, kWidth - 1);
                const uint8_t* p00 = &input[(size_t(row) * kWidth + column) * 4];
                const uint8_t* p01 = &input[(size_t(row) * kWidth + right) * 4];
                const uint8_t* p10 = &input[(size_t(below) * kWidth + column) * 4];
                const uint8_t* p11 = &input[(size_t(below) * kWidth + right) * 4];
                uint8_t* out = &output[(size_t(y) * kWidth + x) * 4];
                const float alpha
                    = lerp(lerp(p00[3], p01[3], fx & 255), lerp(p10[3], p11[3], fx & 255), fy & 255) * 0.003921569f;
                out[3] = storeChannel(alpha, 1.0f);
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t top = lerp(p00[k], p01[k], fx & 255), bottom = lerp(p10[k], p11[k], fx & 255);
                    out[k] = storeChannel(lerp(top, bottom, fy & 255) * 0.003921569f, alpha);
                }
            }
        }
        benchmark::DoNotOptimize(output.data());
    }
    reportPixels(state);
}

BENCHMARK(BM_ColourMatrixInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourMatrixPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearPlainLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
