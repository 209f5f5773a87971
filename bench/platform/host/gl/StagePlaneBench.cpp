// A 1280 x 720 picture a frame on a system player's plane shown by a GL display: the view's GL side
// of the plane copying the picture into the display's GL plane, uploading it and drawing it with the
// plane blit into the screen framebuffer, beside SDL2's OpenGL ES 2 renderer on the same driver doing
// the same with SDL_UpdateTexture and SDL_RenderCopy. Each iteration ends with a one-pixel read so
// that both sides have finished their GL work.

#include "bench/platform/host/gl/GLBenchSupport.h"
#include "runtime/stage/GLStagePlane.h"
#include "runtime/stage/SystemVideoPlane.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The picture, changed by the seed.
void fillPicture(std::vector<uint32_t>& pixels, uint32_t seed)
{
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xff000000u | static_cast<uint32_t>((i + seed) * 2654435761u >> 8);
}

struct PlaneEngine {
    glbench::WholeStageHost host { kWidth, kHeight };
    glbench::EglDisplay<GLCPUDisplayContext> display { kWidth, kHeight, &host };
    GLCPUDisplayContext* context = display.context.get();
    bool ready
        = context && context->initialise() && context->makeCurrent() && context->bindScreen(false, nullptr, true);
};

void BM_GLStagePlane(benchmark::State& state)
{
    static PlaneEngine engine;
    if (!engine.ready) {
        state.SkipWithError("no EGL context");
        return;
    }
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    SystemVideoPlane plane(nullptr);
    plane.setShown(true);
    plane.setPlacement({ 0, kWidth, 0, kHeight }, { 0, kWidth, 0, kHeight });
    GLStagePlane shown(*engine.context, plane);
    uint32_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillPicture(pixels, ++seed);
        state.ResumeTiming();
        plane.setPicture(pixels.data(), kWidth, kHeight);
        shown.takePicture();
        if (!shown.drawLayerTexture(*engine.context)) {
            state.SkipWithError("the plane drew nothing");
            return;
        }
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
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        ready = texture != nullptr;
    }
};

void BM_SdlPictureTexture(benchmark::State& state)
{
    SdlPeer* found = glbench::readyPeer<SdlPeer>(state);
    if (!found)
        return;
    SdlPeer& peer = *found;
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillPicture(pixels, ++seed);
        state.ResumeTiming();
        SDL_UpdateTexture(peer.texture, nullptr, pixels.data(), kWidth * 4);
        SDL_RenderCopy(peer.renderer, peer.texture, nullptr, nullptr);
        glbench::finishSdl(peer.renderer);
    }
}

BENCHMARK(BM_GLStagePlane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlPictureTexture)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tapestry
