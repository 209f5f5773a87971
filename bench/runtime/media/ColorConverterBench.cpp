// 1280 x 720 and 1920 x 1080 frames through the colour converter, YUV 4:2:0 to 32-bit and 32-bit to
// YUV 4:2:0 (smooth pictures with a little noise), beside libswscale's sws_scale of the same frames (BT.601, point
// sampling).
#include "runtime/media/ColorConverter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <random>
#include <vector>

namespace tapestry {
namespace {

// Test pictures in both formats. Width and height must be even, since each chroma plane has half
// of each: 1280 x 720 gives 921,600 luma bytes and 230,400 in u and in v.
struct Frame {
    Frame(int32_t width, int32_t height)
        : width(width)
        , height(height)
        , y(size_t(width) * size_t(height))
        , u(size_t(width / 2) * size_t(height / 2))
        , v(u.size())
        , rgb(size_t(width) * size_t(height))
    {
        // Smooth gradients with a little noise, as video pictures are.
        std::mt19937 random { uint32_t(width) };
        // Luma stays within 40 to 199. The remainder makes the ramp start again: at row 0, column
        // 1279 with noise 1, 159 + 1 = 160 wraps to 0 and the sample is 40.
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column)
                y[size_t(row * width + column)] = uint8_t(40 + (column / 8 + row / 6 + random() % 8) % 160);
        // Chroma has one sample for each 2 x 2 pixels and stays within 100 to 155, u changing
        // across and v down.
        for (int32_t row = 0; row < height / 2; ++row) {
            for (int32_t column = 0; column < width / 2; ++column) {
                u[size_t(row * (width / 2) + column)] = uint8_t(100 + (column / 16 + random() % 6) % 56);
                v[size_t(row * (width / 2) + column)] = uint8_t(100 + (row / 8 + random() % 6) % 56);
            }
        }
        // Opaque alpha in the top byte, then red, green and blue. On a little-endian machine the
        // bytes lie in memory as blue, green, red, alpha, the order that AV_PIX_FMT_BGRA names.
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column)
                rgb[size_t(row * width + column)] = 0xFF000000u | uint32_t(column % 256) << 16
                    | uint32_t(row % 256) << 8 | uint32_t((column + row + random() % 8) % 256);
    }
    // Only points into this frame's vectors, so the frame must outlive the result.
    YuvPlanes planes() const
    {
        YuvPlanes p;
        p.y = y.data();
        p.u = u.data();
        p.v = v.data();
        p.lumaStride = width;
        p.chromaStride = width / 2;
        p.width = width;
        p.height = height;
        return p;
    }
    int32_t width;
    int32_t height;
    // The order matters: v takes its size from u in the constructor, so u has to be initialised
    // before it.
    std::vector<uint8_t> y, u, v;
    std::vector<uint32_t> rgb;
};

// Counts pixels, so the two frame sizes can be compared by rate. The product is widened to 64 bits
// before the multiplications.
void setPixels(benchmark::State& state, const Frame& frame)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * frame.width * frame.height);
}

void BM_ConverterYuvToRgb(benchmark::State& state)
{
    const Frame frame(int32_t(state.range(0)), int32_t(state.range(1)));
    // Created before the loop, as is the swscale context in the peer, so only conversion is timed.
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(ColorConverter::kBt601, 0);
    std::vector<uint32_t> out(frame.rgb.size());
    VideoImage image;
    image.width = frame.width;
    image.height = frame.height;
    // In bytes, not pixels: 1280 * 4 = 5120.
    image.rowBytes = frame.width * 4;
    image.pixels = reinterpret_cast<uint8_t*>(out.data());
    const YuvPlanes planes = frame.planes();
    for (auto _ : state) {
        converter->convert420(planes, image);
        benchmark::DoNotOptimize(out.data());
    }
    setPixels(state, frame);
}

void BM_SwscaleYuvToRgb(benchmark::State& state)
{
    const Frame frame(int32_t(state.range(0)), int32_t(state.range(1)));
    // Source and destination sizes are equal, so nothing is scaled and only the format changes.
    SwsContext* context = sws_getContext(frame.width, frame.height, AV_PIX_FMT_YUV420P, frame.width, frame.height,
        AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The 0 marks the YUV source as limited range and the 1 the RGB side as full range. Brightness
    // is 0, and 1 << 16 is 1.0 in 16.16 fixed point, leaving contrast and saturation unchanged.
    sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint32_t> out(frame.rgb.size());
    const uint8_t* source[3] = { frame.y.data(), frame.u.data(), frame.v.data() };
    const int sourceStrides[3] = { frame.width, frame.width / 2, frame.width / 2 };
    uint8_t* destination[1] = { reinterpret_cast<uint8_t*>(out.data()) };
    const int destinationStrides[1] = { frame.width * 4 };
    for (auto _ : state) {
        sws_scale(context, source, sourceStrides, 0, frame.height, destination, destinationStrides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    setPixels(state, frame);
}

void BM_ConverterRgbToYuv(benchmark::State& state)
{
    const Frame frame(int32_t(state.range(0)), int32_t(state.range(1)));
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(ColorConverter::kBt601, 0);
    VideoImage source;
    source.width = frame.width;
    source.height = frame.height;
    source.rowBytes = frame.width * 4;
    // VideoImage has a writable pointer, so const is cast away. The frame is a const object and
    // must only be read through it.
    source.pixels = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(frame.rgb.data()));
    // The planes are sized from the padded dimensions, which are also passed to the converter: w *
    // h bytes of luma and a quarter of that for each chroma plane. The reported rate still counts
    // the frame's own pixels.
    const int32_t w = ColorConverter::paddedSize(frame.width), h = ColorConverter::paddedSize(frame.height);
    std::vector<uint8_t> y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4));
    for (auto _ : state) {
        converter->bgra32ToYuv420(source, w, h, y.data(), u.data(), v.data());
        benchmark::DoNotOptimize(y.data());
    }
    setPixels(state, frame);
}

void BM_SwscaleRgbToYuv(benchmark::State& state)
{
    const Frame frame(int32_t(state.range(0)), int32_t(state.range(1)));
    SwsContext* context = sws_getContext(frame.width, frame.height, AV_PIX_FMT_BGRA, frame.width, frame.height,
        AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The range flags are the reverse of the other direction: full-range RGB in, limited-range YUV
    // out.
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    // u and v take their size from y, which works because declarators in one statement are
    // initialised from left to right.
    std::vector<uint8_t> y(size_t(frame.width * frame.height)), u(y.size() / 4), v(y.size() / 4);
    const uint8_t* source[1] = { reinterpret_cast<const uint8_t*>(frame.rgb.data()) };
    const int sourceStrides[1] = { frame.width * 4 };
    uint8_t* destination[3] = { y.data(), u.data(), v.data() };
    const int destinationStrides[3] = { frame.width, frame.width / 2, frame.width / 2 };
    for (auto _ : state) {
        sws_scale(context, source, sourceStrides, 0, frame.height, destination, destinationStrides);
        benchmark::DoNotOptimize(y.data());
    }
    sws_freeContext(context);
    setPixels(state, frame);
}

// Each pair is width then height, read back as range(0) and range(1).
BENCHMARK(BM_ConverterYuvToRgb)->Args({ 1280, 720 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleYuvToRgb)->Args({ 1280, 720 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterRgbToYuv)->Args({ 1280, 720 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleRgbToYuv)->Args({ 1280, 720 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
