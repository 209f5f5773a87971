// A 1024 x 768 software frame shown through the CPU engine: its staging texture uploaded and drawn to
// the screen framebuffer, whole and as 20 dirty rectangles, beside SDL2's OpenGL ES 2 renderer on the
// same driver doing the same with SDL_UpdateTexture and SDL_RenderCopy. Each iteration ends with a
// one-pixel read so that both sides have finished their GL work.

#include "bench/platform/host/gl/GLBenchSupport.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kRects = 20;

// Twenty 64 x 48 rectangles spread over the frame.
std::vector<SRECT> dirtyRectangles()
{
    std::vector<SRECT> rects;
    for (int32_t i = 0; i < kRects; ++i) {
        // Columns start at 10, 210, 410, 610 and 810 and rows at 10, 200, 390 and 580. The last
        // rectangle ends at 874 x 628, inside the frame, and the steps of 200 and 190 keep all of
        // them apart.
        const int32_t x = (i % 5) * 200 + 10;
        const int32_t y = (i / 5) * 190 + 10;
        rects.push_back(SRECT { x, x + 64, y, y + 48 });
    }
    return rects;
}

// Writes opaque pixels with red from x, green from y and blue from x ^ y; the seed shifts red and
// green so that successive frames differ. With seed 1, the pixel at x = 3, y = 5 is 0xff040606.
// The masks make the pattern repeat every 256 seeds.
void fillFrame(uint8_t* pixels, int32_t rowBytes, uint32_t seed)
{
    for (int32_t y = 0; y < kHeight; ++y) {
        // Rows are stepped in bytes, so a buffer whose rows are longer than kWidth * 4 is filled
        // correctly too.
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * rowBytes);
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = 0xff000000u | ((x + seed) & 0xff) << 16 | ((y + seed) & 0xff) << 8 | ((x ^ y) & 0xff);
    }
}

// Member order matters: display is given the address of host, context is read from display, and
// ready initialises that context. A null context leaves ready false without calling initialise.
struct Engine {
    glbench::WholeStageHost host { kWidth, kHeight };
    glbench::EglDisplay<GLCPUDisplayContext> display { kWidth, kHeight, &host };
    GLCPUDisplayContext* context = display.context.get();
    bool ready = context && context->initialise();
};

void BM_CpuEngine(benchmark::State& state, bool dirtyOnly)
{
    // Built on the first call and shared by both variants and by repeated calls of the function.
    static Engine engine;
    if (!engine.ready) {
        state.SkipWithError("no EGL context");
        return;
    }
    PixelBuffer* screen = engine.context->getScreenBuffer();
    const std::vector<SRECT> rects = dirtyRectangles();
    screen->lockPixels(nullptr, 0);
    fillFrame(screen->baseAddress(), screen->rowBytes(), 0);
    screen->unlockPixels(0);
    // Set on every call, because the shared engine would otherwise keep the list of the variant
    // that ran before.
    engine.host.dirty = dirtyOnly ? rects : std::vector<SRECT> {};
    uint32_t seed = 0;
    for (auto _ : state) {
        if (dirtyOnly) {
            // Each rectangle is locked and unlocked with no pixel written between, so the frame
            // keeps the seed 0 pattern and the cost of producing pixels stays out of the
            // measurement.
            for (const SRECT& rect : rects) {
                screen->lockPixels(&rect, 0);
                screen->unlockPixels(0);
            }
        } else {
            // Locking and filling the frame are left out of the time; the unlock, the present and
            // the read are counted.
            state.PauseTiming();
            screen->lockPixels(nullptr, 0);
            fillFrame(screen->baseAddress(), screen->rowBytes(), ++seed);
            state.ResumeTiming();
            screen->unlockPixels(0);
        }
        engine.context->present(0);
        finishGL();
    }
}

struct SdlPeer : glbench::SdlGles2Renderer {
    SDL_Texture* texture = nullptr;
    // The frame in memory that SDL_UpdateTexture reads from, standing for the screen buffer of the
    // other engine.
    std::vector<uint32_t> pixels;
    bool ready = false;

    SdlPeer()
        : SdlGles2Renderer(kWidth, kHeight)
        , pixels(static_cast<size_t>(kWidth) * kHeight)
    {
        if (!renderer)
            return;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        ready = texture != nullptr;
    }
};

void BM_SdlRenderer(benchmark::State& state, bool dirtyOnly)
{
    SdlPeer* found = glbench::readyPeer<SdlPeer>(state);
    if (!found)
        return;
    SdlPeer& peer = *found;
    const std::vector<SRECT> rects = dirtyRectangles();
    const int32_t pitch = kWidth * 4;
    fillFrame(reinterpret_cast<uint8_t*>(peer.pixels.data()), pitch, 0);
    uint32_t seed = 0;
    for (auto _ : state) {
        if (dirtyOnly) {
            for (const SRECT& rect : rects) {
                // Turns edges into a corner and a size: the first rectangle, x 10 to 74 and y 10
                // to 58, becomes { 10, 10, 64, 48 }.
                const SDL_Rect area { rect.xmin, rect.ymin, rect.xmax - rect.xmin, rect.ymax - rect.ymin };
                // Points at the rectangle's first pixel, 10 * 1024 + 10 = 10250 for the first one.
                // The pitch remains that of the whole frame, 4096 bytes, so each following row is
                // found one frame line further on.
                SDL_UpdateTexture(peer.texture, &area,
                    peer.pixels.data() + static_cast<size_t>(rect.ymin) * kWidth + rect.xmin, pitch);
                // The same area serves as source and destination, so the copy is not scaled.
                SDL_RenderCopy(peer.renderer, peer.texture, &area, &area);
            }
        } else {
            state.PauseTiming();
            fillFrame(reinterpret_cast<uint8_t*>(peer.pixels.data()), pitch, ++seed);
            state.ResumeTiming();
            SDL_UpdateTexture(peer.texture, nullptr, peer.pixels.data(), pitch);
            SDL_RenderCopy(peer.renderer, peer.texture, nullptr, nullptr);
        }
        glbench::finishSdl(peer.renderer);
    }
}

BENCHMARK_CAPTURE(BM_CpuEngine, whole, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CpuEngine, dirty20, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SdlRenderer, whole, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SdlRenderer, dirty20, true)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tapestry
