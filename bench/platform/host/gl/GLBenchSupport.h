#pragma once

// What the GL benchmarks share: the settings of a fixed-size EGL surface, a display host whose stage
// fills the screen, a display context of either engine over a new EGL device presenting to the
// screen framebuffer, SDL2's OpenGL ES 2 renderer on an off-screen window as the peer, and the
// one-pixel read that waits until the GL work is done.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/GLEngines.h"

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
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

inline void finishGL()
{
    uint8_t pixel[4];
    gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
}

} // namespace tapestry::glbench
