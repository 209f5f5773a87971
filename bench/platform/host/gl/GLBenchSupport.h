#pragma once

// What the GL benchmarks share: the settings of a fixed-size EGL surface, a display host whose stage
// fills the screen, a display context of either engine over a new EGL device presenting to the
// screen framebuffer, the GPU renderer drawing into a layer, SDL2's OpenGL ES 2 renderer on an
// off-screen window as the peer, the pattern both sides' textures hold, and the one-pixel read
// that waits until the GL work is done.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tapestry::glbench {

class FixedSurfaceSettings final : public GLSurfaceOwner {
public:
    FixedSurfaceSettings(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
    {
    }
    bool surfaceSettings(SurfaceSettings& settings) override
    {
        settings = SurfaceSettings {};
        settings.width = m_width;
        settings.height = m_height;
        settings.presents = 1;
        settings.redBits = settings.greenBits = settings.blueBits = settings.alphaBits = 8;
        return true;
    }

private:
    int32_t m_width;
    int32_t m_height;
};

// The stage covers the whole screen; `dirty` is what the host reports changed.
class WholeStageHost final : public GLDisplayHost {
public:
    WholeStageHost(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
    {
    }
    bool stageRects(SRECT& screen, SRECT& stage) override
    {
        screen = stage = SRECT { 0, m_width, 0, m_height };
        return true;
    }
    std::vector<SRECT> dirtyRects() override { return dirty; }
    std::vector<SRECT> dirty;

private:
    int32_t m_width;
    int32_t m_height;
};

// A display context of the engine `Context` (GLCPUDisplayContext or GLGPUDisplayContext) over a new
// EGL device; its frames go to the screen framebuffer and are not read back into memory. `context`
// stays null when no EGL device opens; it is not yet initialised.
template <class Context> struct EglDisplay {
    EglDisplay(int32_t width, int32_t height, GLDisplayHost* host)
        : settings(width, height)
    {
        auto opened = host::EglDevice::open();
        if (!opened)
            return;
        device = opened.releaseValue();
        auto made = std::make_unique<host::EglPlatformSurface>(&settings, *device, DeviceProfile {});
        surface = made.get();
        surface->setReadBack(false);
        context = std::make_unique<Context>(std::move(made), host, width, height);
    }

    std::unique_ptr<host::EglDevice> device;
    FixedSurfaceSettings settings;
    host::EglPlatformSurface* surface = nullptr;
    std::unique_ptr<Context> context;
};

// The GPU engine's renderer over a new EGL device, current, drawing into one layer of that size;
// `started` stays false when no EGL device opens or the renderer or the layer cannot be made.
struct GPULayerEngine {
    class LayerOwner final : public RenderTargetOwner {
    public:
        RenderTarget* renderTarget(GLRenderer&) override { return &layer; }
        RenderLayer layer;
    };

    GPULayerEngine(int32_t width, int32_t height)
        : display(width, height, &host)
    {
        context = display.context.get();
        if (!context || !context->initialise() || !context->acquireGPURenderer())
            return;
        renderer = context->renderer();
        context->makeCurrent();
        started = target.layer.setSize(*context, width, height);
    }

    GLDisplayHost host;
    EglDisplay<GLGPUDisplayContext> display;
    GLGPUDisplayContext* context = nullptr;
    GLRenderer* renderer = nullptr;
    LayerOwner target;
    bool started = false;
};

// The textures' pattern: `count` opaque 32-bit pixels of a fixed pseudo-random sequence.
inline std::vector<uint32_t> patternPixels(size_t count)
{
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    return pixels;
}

// SDL2's OpenGL ES 2 renderer on a hidden off-screen window of that size; `renderer` is null when
// SDL cannot make one (SDL_GetError says why).
struct SdlGles2Renderer {
    SdlGles2Renderer(int32_t width, int32_t height)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (window)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    }
    // A 64 x 64 static texture of the pattern; null when SDL cannot make or fill one.
    SDL_Texture* patternTexture() const
    {
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
        if (!texture)
            return nullptr;
        const std::vector<uint32_t> pixels = patternPixels(64 * 64);
        return SDL_UpdateTexture(texture, nullptr, pixels.data(), 256) == 0 ? texture : nullptr;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// The SDL peer of type `Peer` (an SdlGles2Renderer with its `ready`), made once for the process,
// with its renderer's name as the benchmark's label; null, the benchmark skipped with SDL's error,
// when it is not ready.
template <class Peer> Peer* readyPeer(benchmark::State& state)
{
    static Peer peer;
    if (!peer.ready) {
        state.SkipWithError(SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(peer.renderer, &info);
    state.SetLabel(info.name);
    return &peer;
}

// The engine of type `Engine` (with its `ready`), made once for the process; null, the benchmark
// skipped, when it is not ready.
template <class Engine> Engine* readyEngine(benchmark::State& state)
{
    static Engine made;
    if (made.ready)
        return &made;
    state.SkipWithError("no EGL context");
    return nullptr;
}

// The SDL side's end of a frame: its commands flushed and one pixel read back.
inline void finishSdl(SDL_Renderer* renderer)
{
    SDL_RenderFlush(renderer);
    const SDL_Rect one { 0, 0, 1, 1 };
    uint32_t pixel = 0;
    SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

inline void finishGL()
{
    uint8_t pixel[4];
    gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
}

} // namespace tapestry::glbench
