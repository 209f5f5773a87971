// A 1280 x 720 YUV 4:2:0 frame a frame: the display contexts' video texture copying the three planes
// into its two, uploading them and drawing them with the two-plane YUV blit program into the screen
// framebuffer, beside SDL2's OpenGL ES 2 renderer on the same driver doing the same with
// SDL_UpdateYUVTexture and SDL_RenderCopy. Each iteration ends with a one-pixel read so that both
// sides have finished their GL work.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/DisplayVideoTexture.h"
#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLEngines.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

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
    std::vector<SRECT> dirtyRects() override { return {}; }
};

// The frame's planes, changed by the seed.
struct Frame {
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kWidth) * kHeight);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2));
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2));
    void fill(uint32_t seed)
    {
        for (int32_t r = 0; r < kHeight; ++r) {
            for (int32_t x = 0; x < kWidth; ++x)
                y[size_t(r) * kWidth + x] = uint8_t(x + r + seed);
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(i + seed);
            v[i] = uint8_t(i * 3 + seed);
        }
    }
};

struct Engine {
    std::unique_ptr<host::EglDevice> device;
    Settings settings;
    Host host;
    std::unique_ptr<GLCPUDisplayContext> context;
    bool ready = false;

    Engine()
    {
        auto opened = host::EglDevice::open();
        if (!opened)
            return;
        device = opened.releaseValue();
        auto made = std::make_unique<host::EglPlatformSurface>(&settings, *device, DeviceProfile {});
        made->setReadBack(false);
        context = std::make_unique<GLCPUDisplayContext>(std::move(made), &host, kWidth, kHeight);
        ready = context->initialise() && context->makeCurrent();
    }
};

void finishGL()
{
    uint8_t pixel[4];
    gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
}

void BM_VideoTexture(benchmark::State& state)
{
    static Engine engine;
    if (!engine.ready) {
        state.SkipWithError("no EGL context");
        return;
    }
    displaygl::GLVideoTexture texture(nullptr, kWidth, kHeight, 0, false);
    if (!texture.allocate()) {
        state.SkipWithError("no video texture");
        return;
    }
    if (!engine.context->blitProgram().program(texture.programType())) {
        state.SkipWithError("no two-plane YUV program");
        return;
    }
    Frame frame;
    // BT.601 limited range.
    const BlitColourMatrix matrix { { 1.164f, 0.0f, 1.596f, 1.164f, -0.392f, -0.813f, 1.164f, 2.017f, 0.0f } };
    const float projection[4] = { 2.0f / kWidth, -2.0f / kHeight, -1.0f, 1.0f };
    float su = 0, sv = 0;
    texture.textureScale(su, sv);
    const float u1 = kWidth * su, v1 = kHeight * sv;
    const BlitVertex quad[4] = { { 0, 0, 0, 0 }, { float(kWidth), 0, u1, 0 }, { 0, float(kHeight), 0, v1 },
        { float(kWidth), float(kHeight), u1, v1 } };
    uint32_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.fill(++seed);
        state.ResumeTiming();
        texture.copyYUV(
            frame.y.data(), kWidth, frame.u.data(), kWidth / 2, frame.v.data(), kWidth / 2, nullptr, 0, 0, kHeight);
        if (texture.bind(0, 2))
            engine.context->blitProgram().drawQuad(projection, quad, &matrix, 16.0f, false, texture.programType());
        finishGL();
    }
}

struct SdlPeer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool ready = false;

    SdlPeer()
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
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        ready = texture != nullptr;
    }
};

void BM_SdlYuvTexture(benchmark::State& state)
{
    static SdlPeer peer;
    if (!peer.ready) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(peer.renderer, &info);
    state.SetLabel(info.name);
    Frame frame;
    uint32_t seed = 0;
    uint32_t pixel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.fill(++seed);
        state.ResumeTiming();
        SDL_UpdateYUVTexture(
            peer.texture, nullptr, frame.y.data(), kWidth, frame.u.data(), kWidth / 2, frame.v.data(), kWidth / 2);
        SDL_RenderCopy(peer.renderer, peer.texture, nullptr, nullptr);
        SDL_RenderFlush(peer.renderer);
        const SDL_Rect one { 0, 0, 1, 1 };
        SDL_RenderReadPixels(peer.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        benchmark::DoNotOptimize(pixel);
    }
}

BENCHMARK(BM_VideoTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlYuvTexture)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tapestry
