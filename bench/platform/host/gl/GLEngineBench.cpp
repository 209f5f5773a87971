// A 1024 x 768 software frame shown through the CPU engine: its staging texture uploaded and drawn to
// the screen framebuffer, whole and as 20 dirty rectangles, beside SDL2's OpenGL ES 2 renderer on the
// same driver doing the same with SDL_UpdateTexture and SDL_RenderCopy. Each iteration ends with a
// one-pixel read so that both sides have finished their GL work.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/GLEngines.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kRects = 20;

class Settings final : public GLSurfaceOwner {
public:
    bool surfaceSettings(SurfaceSettings& settings) override
    {
        settings = SurfaceSettings {};
        settings.width = kWidth;
        settings.height = kHeight;
        settings.presents = 1;
        settings.redBits = settings.greenBits = settings.blueBits = settings.alphaBits = 8;
        return true;
    }
};

class Host final : public GLDisplayHost {
public:
    bool stageRects(SRECT& screen, SRECT& stage) override
    {
        screen = stage = SRECT { 0, kWidth, 0, kHeight };
        return true;
    }
    std::vector<SRECT> dirtyRects() override { return dirty; }
    std::vector<SRECT> dirty;
};

// Twenty 64 x 48 rectangles spread over the frame.
std::vector<SRECT> dirtyRectangles()
{
    std::vector<SRECT> rects;
    for (int32_t i = 0; i < kRects; ++i) {
        const int32_t x = (i % 5) * 200 + 10;
        const int32_t y = (i / 5) * 190 + 10;
        rects.push_back(SRECT { x, x + 64, y, y + 48 });
    }
    return rects;
}

void fillFrame(uint8_t* pixels, int32_t rowBytes, uint32_t seed)
{
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * rowBytes);
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = 0xff000000u | ((x + seed) & 0xff) << 16 | ((y + seed) & 0xff) << 8 | ((x ^ y) & 0xff);
    }
}

struct Engine {
    std::unique_ptr<host::EglDevice> device;
    Settings settings;
    Host host;
    std::unique_ptr<GLCPUDisplayContext> context;
    host::EglPlatformSurface* surface = nullptr;
    bool ready = false;

    Engine()
    {
        auto opened = host::EglDevice::open();
        if (!opened)
            return;
        device = opened.releaseValue();
        auto made = std::make_unique<host::EglPlatformSurface>(&settings, *device, DeviceProfile {});
        surface = made.get();
        // The frame goes to the screen framebuffer; it is not read back into memory.
        surface->setReadBack(false);
        context = std::make_unique<GLCPUDisplayContext>(std::move(made), &host, kWidth, kHeight);
        ready = context->initialise();
    }
};

void finishGL()
{
    uint8_t pixel[4];
    gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
}

void BM_CpuEngine(benchmark::State& state, bool dirtyOnly)
{
    static Engine engine;
    if (!engine.ready) {
        state.SkipWithError("no EGL context");
        return;
    }
    PixelBuffer* screen = engine.context->screenPixels();
    const std::vector<SRECT> rects = dirtyRectangles();
    screen->lockPixels(nullptr, 0);
    fillFrame(screen->baseAddress(), screen->rowBytes(), 0);
    screen->unlockPixels(0);
    engine.host.dirty = dirtyOnly ? rects : std::vector<SRECT> {};
    uint32_t seed = 0;
    for (auto _ : state) {
        if (dirtyOnly) {
            for (const SRECT& rect : rects) {
                screen->lockPixels(&rect, 0);
                screen->unlockPixels(0);
            }
        } else {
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

struct SdlPeer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint32_t> pixels;
    bool ready = false;

    SdlPeer()
        : pixels(static_cast<size_t>(kWidth) * kHeight)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!window)
            return;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer)
            return;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        ready = texture != nullptr;
    }
};

void BM_SdlRenderer(benchmark::State& state, bool dirtyOnly)
{
    static SdlPeer peer;
    if (!peer.ready) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(peer.renderer, &info);
    state.SetLabel(info.name);
    const std::vector<SRECT> rects = dirtyRectangles();
    const int32_t pitch = kWidth * 4;
    fillFrame(reinterpret_cast<uint8_t*>(peer.pixels.data()), pitch, 0);
    uint32_t seed = 0;
    uint32_t pixel = 0;
    for (auto _ : state) {
        if (dirtyOnly) {
            for (const SRECT& rect : rects) {
                const SDL_Rect area { rect.xmin, rect.ymin, rect.xmax - rect.xmin, rect.ymax - rect.ymin };
                SDL_UpdateTexture(peer.texture, &area,
                    peer.pixels.data() + static_cast<size_t>(rect.ymin) * kWidth + rect.xmin, pitch);
                SDL_RenderCopy(peer.renderer, peer.texture, &area, &area);
            }
        } else {
            state.PauseTiming();
            fillFrame(reinterpret_cast<uint8_t*>(peer.pixels.data()), pitch, ++seed);
            state.ResumeTiming();
            SDL_UpdateTexture(peer.texture, nullptr, peer.pixels.data(), pitch);
            SDL_RenderCopy(peer.renderer, peer.texture, nullptr, nullptr);
        }
        SDL_RenderFlush(peer.renderer);
        const SDL_Rect one { 0, 0, 1, 1 };
        SDL_RenderReadPixels(peer.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        benchmark::DoNotOptimize(pixel);
    }
}

BENCHMARK_CAPTURE(BM_CpuEngine, whole, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CpuEngine, dirty20, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SdlRenderer, whole, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SdlRenderer, dirty20, true)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tapestry
