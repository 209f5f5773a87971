// A 1280 x 720 YUV 4:2:0 frame a frame: the display contexts' video texture copying the three planes
// into its two, uploading them and drawing them with the two-plane YUV blit program into the screen
// framebuffer, beside SDL2's OpenGL ES 2 renderer on the same driver doing the same with
// SDL_UpdateYUVTexture and SDL_RenderCopy. Each iteration ends with a one-pixel read so that both
// sides have finished their GL work.

#include "bench/platform/host/gl/GLBenchSupport.h"
#include "runtime/render/gpu/DisplayVideoTexture.h"
#include "runtime/render/gpu/GLBlitProgram.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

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
    glbench::WholeStageHost host { kWidth, kHeight };
    glbench::EglDisplay<GLCPUDisplayContext> display { kWidth, kHeight, &host };
    GLCPUDisplayContext* context = display.context.get();
    bool ready = context && context->initialise() && context->makeCurrent();
};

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

struct SdlPeer : glbench::SdlGles2Renderer {
    SDL_Texture* texture = nullptr;
    bool ready = false;

    SdlPeer()
        : SdlGles2Renderer(kWidth, kHeight)
    {
        if (!renderer)
            return;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        ready = texture != nullptr;
    }
};

void BM_SdlYuvTexture(benchmark::State& state)
{
    SdlPeer* found = glbench::readyPeer<SdlPeer>(state);
    if (!found)
        return;
    SdlPeer& peer = *found;
    Frame frame;
    uint32_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.fill(++seed);
        state.ResumeTiming();
        SDL_UpdateYUVTexture(
            peer.texture, nullptr, frame.y.data(), kWidth, frame.u.data(), kWidth / 2, frame.v.data(), kWidth / 2);
        SDL_RenderCopy(peer.renderer, peer.texture, nullptr, nullptr);
        glbench::finishSdl(peer.renderer);
    }
}

BENCHMARK(BM_VideoTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlYuvTexture)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tapestry
