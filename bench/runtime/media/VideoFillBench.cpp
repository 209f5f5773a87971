// A decoder's current frame converted into its 32-bit bitmap by fillBitmap32 (on the calling thread
// alone and in bands over idle background workers), beside libswscale's sws_scale of the same 4:2:0
// frame into 32-bit pixels (BT.601, point sampling, one thread). Frames of 640 x 480 and 1280 x 720.
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/VideoDecoder.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A smooth picture with a little noise, as video pictures are.
struct Picture {
    // The initializers run in declaration order, so u must stay declared before v, which takes its
    // size from u. Each chroma plane is halved both ways: 640 x 480 gives 307200 luma bytes and
    // 320 * 240 = 76800 bytes in each of u and v. An odd width or height would round down here.
    Picture(int32_t width, int32_t height)
        : width(width)
        , height(height)
        , y(size_t(width) * size_t(height))
        , u(size_t(width / 2) * size_t(height / 2))
        , v(u.size())
    {
        // Seeding with the width makes the noise repeatable, so at a given size each benchmark
        // converts exactly the same bytes.
        std::mt19937 random { uint32_t(width) };
        // Luma stays within 40 to 199, because the sum of ramps and noise is taken modulo 160
        // before 40 is added.
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column)
                y[size_t(row * width + column)] = uint8_t(40 + (column / 8 + row / 6 + random() % 8) % 160);
        // Both chroma planes stay within 100 to 155. The ramps step at different rates, every 16
        // samples in u and every 200 in v, so the two planes differ.
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(100 + (i / 16 + random() % 6) % 56);
            v[i] = uint8_t(100 + (i / 200 + random() % 6) % 56);
        }
    }
    int32_t width;
    int32_t height;
    std::vector<uint8_t> y, u, v;
};

struct PoolHost : VideoDecoderHost {
    BackgroundThreadManager* pool = nullptr;
    BackgroundThreadManager* workers() override { return pool; }
};

class PictureDecoder final : public VideoDecoder {
public:
    // The picture is kept by reference, so it must outlive the decoder; fill() declares it first
    // for that reason.
    PictureDecoder(VideoDecoderHost* host, const Picture& picture)
        : VideoDecoder(host)
        , m_picture(picture)
    {
    }
    // Lends pointers straight into the picture's vectors without copying. The rows have no
    // padding, so the strides equal the plane widths: 1280 for luma and 640 for chroma at 1280 x
    // 720.
    bool currentFrame(YuvPlanes* frame) const override
    {
        frame->y = m_picture.y.data();
        frame->u = m_picture.u.data();
        frame->v = m_picture.v.data();
        frame->lumaStride = m_picture.width;
        frame->chromaStride = m_picture.width / 2;
        frame->width = m_picture.width;
        frame->height = m_picture.height;
        return true;
    }

private:
    const Picture& m_picture;
};

void fill(benchmark::State& state, bool banded)
{
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    tbgc::test::ScopedHeap heap;
    // As the runtime makes it: a worker for each processor the process may run on.
    BackgroundThreadManager pool(banded ? cpuCount() : 1);
    // Polls until the pool reports at least its full count, so that timing does not begin while
    // workers are still starting. It gives up after 2000 sleeps of 1 ms and measures anyway;
    // without bands the loop is skipped.
    for (int i = 0; banded && i < 2000 && pool.acquireThreads(15, nullptr, true) < pool.count(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PoolHost host;
    host.pool = banded ? &pool : nullptr;
    const Picture picture(width, height);
    PictureDecoder decoder(&host, picture);
    VideoBitmap bitmap;
    // Done once before the timed loop, so only the conversion is measured.
    decoder.prepareOutput(bitmap, width, height, false);
    for (auto _ : state) {
        decoder.fillBitmap32(bitmap);
        benchmark::DoNotOptimize(bitmap.pixels);
    }
    state.counters["bands"] = decoder.lastBandCount();
    // An item is one pixel, 307200 per iteration at 640 x 480, the same unit as in the sws_scale
    // benchmark.
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

void BM_FillBitmap32CallerAlone(benchmark::State& state) { fill(state, false); }
BENCHMARK(BM_FillBitmap32CallerAlone)->Args({ 640, 480 })->Args({ 1280, 720 });

void BM_FillBitmap32Banded(benchmark::State& state) { fill(state, true); }
// Wall-clock time is used because the workers' share of the work does not appear in the calling
// thread's CPU time.
BENCHMARK(BM_FillBitmap32Banded)->Args({ 640, 480 })->Args({ 1280, 720 })->UseRealTime();

void BM_FillBitmap32Swscale(benchmark::State& state)
{
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    const Picture picture(width, height);
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    // Source and destination sizes are equal, so no picture scaling takes place. The context is
    // created outside the timed loop.
    SwsContext* context = sws_getContext(
        width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* source[3] = { picture.y.data(), picture.u.data(), picture.v.data() };
    const int sourceStrides[3] = { width, width / 2, width / 2 };
    uint8_t* destination[1] = { reinterpret_cast<uint8_t*>(out.data()) };
    // Strides are in bytes, not pixels: a row of 640 pixels takes 2560.
    const int destinationStride[1] = { width * 4 };
    for (auto _ : state) {
        sws_scale(context, source, sourceStrides, 0, height, destination, destinationStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_FillBitmap32Swscale)->Args({ 640, 480 })->Args({ 1280, 720 });

} // namespace
} // namespace tapestry
