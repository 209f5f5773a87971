#pragma once

#include "platform/host/window/HostBackend.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace tapestry {

// The backend of runs on a display, over SDL2: each window has an OpenGL ES 2 surface when the
// driver gives one; the mouse acts as one touch while its left button is down, fingers are touches,
// keys and text input pass through, the focus makes the application resign and become active,
// minimising and restoring send it to the background and back, and SDL's quit (the window manager,
// or an interrupt signal) terminates it. Closing a window closes only that window: ending the
// application is the application's decision. Events are read on the run loop when the window
// system's connection has input and before each tick of the display link (every few milliseconds when
// the driver gives no connection to watch).
class SdlBackend final : public HostBackend {
public:
    // The backend, or why there is none: no display (or SDL's video driver fails).
    static Result<std::unique_ptr<SdlBackend>> create(RunLoop& loop);
    ~SdlBackend() override;

    // Windows opened from now on get no OpenGL ES context of SDL's: the program makes its own GL
    // surface on the native window (nativeWindow) and shows its frames there.
    void setProgramDrawsWithGL(bool on) { m_programGL = on; }
    bool nativeWindow(int32_t window, uintptr_t& handle, void*& display) const override;
    bool hasGLSurface(int32_t window) const override;
    Status makeCurrent(int32_t window) override;
    void present(int32_t window) override;
    // SDL's screen saver: disabled while the idle timer is.
    void setIdleTimerDisabled(bool disabled) override;
    // Scales the pixels onto the window's surface (nearest pixel, as SDL's scaled blit picks them)
    // and updates the window: only the changed rectangles while the window surface and the pixels'
    // size stay the same, else all of it on black.
    Status showPixels(int32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes,
        const HostRect* changed, int32_t changedCount) override;

    // Reads every event SDL has queued and delivers it.
    void pumpEvents();
    // The SDL window behind an id, or null.
    SDL_Window* sdlWindow(int32_t window) const;

    static constexpr int32_t kPumpIntervalMs = 5;

private:
    struct Window {
        SDL_Window* window = nullptr;
        void* glContext = nullptr;
        // What the window surface shows: the surface and its size when it was last drawn whole
        // (null: it must be drawn whole next), the shown pixels' size, the rectangle they fill and,
        // for each of its columns and rows, the column or row of the pixels shown there.
        SDL_Surface* shownOn = nullptr;
        int32_t surfaceWidth = 0;
        int32_t surfaceHeight = 0;
        int32_t sourceWidth = 0;
        int32_t sourceHeight = 0;
        int32_t fitX = 0;
        int32_t fitY = 0;
        std::vector<int32_t> columnSource;
        std::vector<int32_t> rowSource;
    };

    explicit SdlBackend(RunLoop& loop);
    Status createWindow(int32_t window, const HostWindowOptions& options) override;
    void destroyWindow(int32_t window) override;
    void willRun() override;
    void didRun() override;
    void displayLinkWillTick() override { pumpEvents(); }
    void displayLinkChanged() override { updatePumpTimer(); }
    // Without a descriptor to wait on, SDL's queue is read by a timer while no display link reads it
    // before its ticks.
    void updatePumpTimer();
    // The descriptor of the window system's connection behind the window (X11), or -1.
    static int eventDescriptor(SDL_Window* window);
    void translate(const SDL_Event& event);
    int32_t windowForSdlId(uint32_t sdlId) const;
    // Shows again what the window surface holds (the window was exposed).
    void reshow(int32_t window);
    void mouseTouch(int32_t window, HostTouch::Phase phase, int32_t x, int32_t y, int32_t clicks);
    // Draws the shown pixels of columns [left, right) and rows [top, bottom) of the fitted rectangle.
    static void drawScaled(SDL_Surface* screen, const Window& shown, const uint8_t* pixels, int32_t rowBytes,
        int32_t left, int32_t right, int32_t top, int32_t bottom);

    std::map<int32_t, Window> m_sdlWindows;
    RunLoop::TimerId m_pump = 0;
    bool m_pumpByTimer = false;
    RunLoop::WatchId m_watch = 0;
    // The window whose mouse touch is down, or 0.
    int32_t m_mouseWindow = 0;
    bool m_programGL = false;
};

} // namespace tapestry
