#pragma once

#include "platform/host/window/HostBackend.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace tapestry {

// The backend of runs on a display, over SDL2: each window has an OpenGL ES 2 surface when the
// driver gives one; the mouse acts as one touch while its left button is down, fingers are touches,
// keys and text input pass through, the focus makes the application resign and become active,
// minimising and restoring send it to the background and back, and SDL's quit (the window manager,
// or an interrupt signal) terminates it. Closing a window closes only that window: ending the
// application is the application's decision. Events are read on the run loop every few milliseconds.
class SdlBackend final : public HostBackend {
public:
    // The backend, or null with the reason when there is no display (or SDL's video driver fails).
    static std::unique_ptr<SdlBackend> create(RunLoop& loop, std::string& reason);
    ~SdlBackend() override;

    bool hasGLSurface(int32_t window) const override;
    bool makeCurrent(int32_t window) override;
    void present(int32_t window) override;
    // Blits the pixels onto the window's surface and updates the window.
    bool showPixels(int32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes) override;

    // Reads every event SDL has queued and delivers it.
    void pumpEvents();
    // The SDL window behind an id, or null.
    SDL_Window* sdlWindow(int32_t window) const;

    static constexpr int32_t kPumpIntervalMs = 5;

private:
    struct Window {
        SDL_Window* window = nullptr;
        void* glContext = nullptr;
    };

    explicit SdlBackend(RunLoop& loop);
    bool createWindow(int32_t window, const HostWindowOptions& options, std::string& reason) override;
    void destroyWindow(int32_t window) override;
    void willRun() override;
    void didRun() override;
    void translate(const SDL_Event& event);
    int32_t windowForSdlId(uint32_t sdlId) const;
    void mouseTouch(int32_t window, HostTouch::Phase phase, int32_t x, int32_t y, int32_t clicks);

    std::map<int32_t, Window> m_sdlWindows;
    RunLoop::TimerId m_pump = 0;
    // The window whose mouse touch is down, or 0.
    int32_t m_mouseWindow = 0;
};

} // namespace tapestry
