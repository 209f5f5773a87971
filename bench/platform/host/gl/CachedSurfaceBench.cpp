// Cached surfaces through the GPU renderer over EGL beside SDL2's render-target textures on the same
// driver: a 1024 x 768 frame composited from one 256 x 256 translucent surface drawn 64 times (8 x 8
// places, normal blending), with the surface kept from frame to frame and with it drawn again (a
// cleared frame into it and a filled rectangle) at every frame. Each frame ends with a one-pixel read
// so that both sides have finished.

#include "bench/platform/host/gl/GLBenchSupport.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/RenderContext.h"

#include <memory>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kSurface = 256;
constexpr int32_t kPlaces = 8;
// Packed as alpha, red, green and blue from the top byte down in the SDL peer, which splits it
// into alpha 0xc0 = 192, red 0x20 = 32, green 0x80 = 128 and blue 0xe0 = 224.
constexpr uint32_t kFill = 0xc02080e0u;

// Becomes ready only once the surface exists and has been drawn once. The kept variant relies on
// that first draw, as its loop never calls drawSurface.
struct SurfaceEngine : glbench::GPULayerEngine {
    std::unique_ptr<PixelBuffer> surface;
    bool ready = false;

    SurfaceEngine()
        : GPULayerEngine(kWidth, kHeight)
    {
        // The base constructor can return before it sets the renderer, so nothing below may run
        // unless started is true.
        if (!started)
            return;
        renderer->setSupersampleFactor(1);
        surface.reset(renderer->createSurfaceBuffer(kSurface, kSurface));
        ready = surface && drawSurface();
    }
    bool drawSurface()
    {
        // SRECT takes xmin, xmax, ymin, ymax, so both x bounds come before the y bounds, unlike
        // SDL_Rect.
        const SRECT whole { 0, kSurface, 0, kSurface };
        // A refused frame returns here, so endSurfaceFrame is only reached for a frame that was
        // begun.
        if (!renderer->beginSurfaceFrame(*surface, &whole, 1))
            return false;
        renderer->fillSurfaceRect({ 16, kSurface - 16, 16, kSurface - 16 }, kFill);
        renderer->endSurfaceFrame();
        return true;
    }
};

void BM_GPUCachedSurface(benchmark::State& state, bool redraw)
{
    SurfaceEngine* ready = glbench::readyEngine<SurfaceEngine>(state);
    if (!ready)
        return;
    SurfaceEngine& e = *ready;
    const SRECT whole { 0, kWidth, 0, kHeight };
    RenderContext placed;
    for (auto _ : state) {
        // The surface's own frame is begun and ended before the target's frame opens, so the two
        // never nest.
        if (redraw)
            e.drawSurface();
        e.renderer->beginFrameRects(e.target, &whole, 1, 0xffffffffu);
        for (int32_t i = 0; i < kPlaces * kPlaces; ++i) {
            placed.matrix.setFixedIdentity();
            // Multiplying before dividing makes the last place land exactly on the edge: column 1
            // is at 768 / 7 = 109 and column 7 at 7 * 768 / 7 = 768, where 768 + 256 = 1024. Rows
            // work the same way, from 73 to 512. The steps are smaller than the surface, so
            // neighbours overlap and blend over one another.
            placed.matrix.tx = (i % kPlaces) * (kWidth - kSurface) / (kPlaces - 1);
            placed.matrix.ty = (i / kPlaces) * (kHeight - kSurface) / (kPlaces - 1);
            e.renderer->drawSurfaceBuffer(*e.surface, kSurface, kSurface, placed, 1);
        }
        e.renderer->endFrame();
        finishGL();
    }
    // Counts placed surfaces, 64 a frame, so the redraw adds to the time but not to the items.
    state.SetItemsProcessed(state.iterations() * kPlaces * kPlaces);
}

struct SdlSurfacePeer : glbench::SdlGles2Renderer {
    SDL_Texture* surface = nullptr;
    bool ready = false;

    SdlSurfacePeer()
        : SdlGles2Renderer(kWidth, kHeight)
    {
        if (!renderer)
            return;
        surface = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kSurface, kSurface);
        // The blend mode belongs to the texture and governs its later copies to the window; it is
        // separate from the draw blend mode that drawSurface sets for fills.
        ready = surface && SDL_SetTextureBlendMode(surface, SDL_BLENDMODE_BLEND) == 0 && drawSurface();
    }
    bool drawSurface() const
    {
        if (SDL_SetRenderTarget(renderer, surface) != 0)
            return false;
        // Without blending the fill stores its colour and alpha as given, so the texture keeps
        // alpha 192 inside a 16-pixel transparent border.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, kFill >> 16 & 255, kFill >> 8 & 255, kFill & 255, kFill >> 24);
        const SDL_Rect inner { 16, 16, kSurface - 32, kSurface - 32 };
        SDL_RenderFillRect(renderer, &inner);
        // Puts the window back as the target; otherwise the frame's clear and copies would go into
        // the texture itself.
        return SDL_SetRenderTarget(renderer, nullptr) == 0;
    }
};

void BM_SdlTargetTexture(benchmark::State& state, bool redraw)
{
    SdlSurfacePeer* found = glbench::readyPeer<SdlSurfacePeer>(state);
    if (!found)
        return;
    SdlSurfacePeer& peer = *found;
    for (auto _ : state) {
        if (redraw)
            peer.drawSurface();
        // The renderer holds a single draw colour, which drawSurface leaves at kFill, so white has
        // to be set again before the clear.
        SDL_SetRenderDrawColor(peer.renderer, 255, 255, 255, 255);
        SDL_RenderClear(peer.renderer);
        for (int32_t i = 0; i < kPlaces * kPlaces; ++i) {
            const SDL_Rect to { (i % kPlaces) * (kWidth - kSurface) / (kPlaces - 1),
                (i / kPlaces) * (kHeight - kSurface) / (kPlaces - 1), kSurface, kSurface };
            SDL_RenderCopy(peer.renderer, peer.surface, nullptr, &to);
        }
        glbench::finishSdl(peer.renderer);
    }
    state.SetItemsProcessed(state.iterations() * kPlaces * kPlaces);
}

BENCHMARK_CAPTURE(BM_GPUCachedSurface, kept, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GPUCachedSurface, redrawn, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SdlTargetTexture, kept, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SdlTargetTexture, redrawn, true)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
