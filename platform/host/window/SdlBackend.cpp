#include "platform/host/window/SdlBackend.h"

#include "runtime/platform/PlatformClock.h"

#include <SDL.h>

namespace tapestry {

namespace {

double nowMs() { return static_cast<double>(mvmplus::monotonicNanos()) / 1e6; }

uint32_t modifiersOf(uint16_t mod)
{
    uint32_t modifiers = 0;
    if (mod & KMOD_SHIFT)
        modifiers |= HostKey::Shift;
    if (mod & KMOD_CTRL)
        modifiers |= HostKey::Control;
    if (mod & KMOD_ALT)
        modifiers |= HostKey::Alt;
    if (mod & KMOD_GUI)
        modifiers |= HostKey::Command;
    return modifiers;
}

} // namespace

SdlBackend::SdlBackend(RunLoop& loop)
    : HostBackend(loop)
{
}

std::unique_ptr<SdlBackend> SdlBackend::create(RunLoop& loop, std::string& reason)
{
    // Closing the last window is reported as a window closed, never as a quit: whether the
    // application ends is its own decision.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // OpenGL ES surfaces come through EGL, also on X11 (whose GLX may offer no ES context).
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = std::string("no display to open a window on (") + SDL_GetError() + ")";
        return nullptr;
    }
    // Without a display SDL falls back to a driver that shows nothing; that is a window only when asked
    // for by name (SDL_VIDEODRIVER), as tests do.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool invisible = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && !(asked && *asked)) {
        SDL_Quit();
        reason = "no display to open a window on";
        return nullptr;
    }
    return std::unique_ptr<SdlBackend>(new SdlBackend(loop));
}

SdlBackend::~SdlBackend()
{
    if (m_pump)
        runLoop().cancelTimer(m_pump);
    stopDisplayLink();
    for (auto& [id, window] : m_sdlWindows) {
        if (window.glContext)
            SDL_GL_DeleteContext(window.glContext);
        SDL_DestroyWindow(window.window);
    }
    m_sdlWindows.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool SdlBackend::createWindow(int32_t window, const HostWindowOptions& options, std::string& reason)
{
    int width = static_cast<int>(options.widthPoints);
    int height = static_cast<int>(options.heightPoints);
    if (width <= 0 || height <= 0) {
        reason = "a window needs a positive size";
        return false;
    }
    uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    const char* title = options.title.c_str();
    Window made;
    made.window = SDL_CreateWindow(
        title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags | SDL_WINDOW_OPENGL);
    if (made.window) {
        made.glContext = SDL_GL_CreateContext(made.window);
    } else {
        // A driver without OpenGL (the dummy one among them) still gives a plain window.
        made.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (!made.window) {
        reason = std::string("cannot open a window (") + SDL_GetError() + ")";
        return false;
    }
    m_sdlWindows[window] = made;
    return true;
}

void SdlBackend::destroyWindow(int32_t window)
{
    auto found = m_sdlWindows.find(window);
    if (found == m_sdlWindows.end())
        return;
    if (m_mouseWindow == window)
        m_mouseWindow = 0;
    if (found->second.glContext)
        SDL_GL_DeleteContext(found->second.glContext);
    SDL_DestroyWindow(found->second.window);
    m_sdlWindows.erase(found);
}

SDL_Window* SdlBackend::sdlWindow(int32_t window) const
{
    auto found = m_sdlWindows.find(window);
    return found == m_sdlWindows.end() ? nullptr : found->second.window;
}

bool SdlBackend::hasGLSurface(int32_t window) const
{
    auto found = m_sdlWindows.find(window);
    return found != m_sdlWindows.end() && found->second.glContext;
}

bool SdlBackend::makeCurrent(int32_t window)
{
    auto found = m_sdlWindows.find(window);
    if (found == m_sdlWindows.end() || !found->second.glContext)
        return false;
    return SDL_GL_MakeCurrent(found->second.window, found->second.glContext) == 0;
}

void SdlBackend::present(int32_t window)
{
    auto found = m_sdlWindows.find(window);
    if (found != m_sdlWindows.end() && found->second.glContext)
        SDL_GL_SwapWindow(found->second.window);
}

bool SdlBackend::showPixels(int32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes)
{
    SDL_Window* target = sdlWindow(window);
    if (!target || !pixels || width < 1 || height < 1 || rowBytes < width * 4)
        return false;
    SDL_Surface* screen = SDL_GetWindowSurface(target);
    if (!screen)
        return false;
    // SDL only reads the pixels through the source surface.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(pixels), width, height, 32, rowBytes, SDL_PIXELFORMAT_ARGB8888);
    if (!source)
        return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    // The largest rectangle of the surface's shape that fits the window, centred on black.
    SDL_Rect fit { 0, 0, screen->w, screen->h };
    if (int64_t(screen->w) * height > int64_t(screen->h) * width)
        fit.w = static_cast<int>(int64_t(screen->h) * width / height);
    else
        fit.h = static_cast<int>(int64_t(screen->w) * height / width);
    fit.x = (screen->w - fit.w) / 2;
    fit.y = (screen->h - fit.h) / 2;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    bool shown = SDL_BlitScaled(source, nullptr, screen, &fit) == 0 && SDL_UpdateWindowSurface(target) == 0;
    SDL_FreeSurface(source);
    return shown;
}

void SdlBackend::willRun()
{
    m_pump = runLoop().addTimer(0, kPumpIntervalMs, [this] { pumpEvents(); });
}

void SdlBackend::didRun()
{
    if (m_pump) {
        runLoop().cancelTimer(m_pump);
        m_pump = 0;
    }
}

void SdlBackend::pumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        translate(event);
}

int32_t SdlBackend::windowForSdlId(uint32_t sdlId) const
{
    for (const auto& [id, window] : m_sdlWindows) {
        if (SDL_GetWindowID(window.window) == sdlId)
            return id;
    }
    return 0;
}

void SdlBackend::mouseTouch(int32_t window, HostTouch::Phase phase, int32_t x, int32_t y, int32_t clicks)
{
    HostTouch touch;
    touch.id = HostTouch::kMouseTouchId;
    touch.phase = phase;
    touch.x = x;
    touch.y = y;
    touch.timestampMs = nowMs();
    touch.tapCount = clicks > 0 ? clicks : 1;
    deliver(HostInput::touchInput(window, touch));
}

void SdlBackend::translate(const SDL_Event& event)
{
    using Kind = HostInput::Kind;
    switch (event.type) {
    case SDL_QUIT:
        deliver(HostInput::of(Kind::Quit));
        return;
    case SDL_WINDOWEVENT: {
        int32_t window = windowForSdlId(event.window.windowID);
        if (!window)
            return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            deliver(HostInput::of(Kind::FocusGained, window));
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            deliver(HostInput::of(Kind::FocusLost, window));
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
            deliver(HostInput::of(Kind::Minimised, window));
            return;
        case SDL_WINDOWEVENT_RESTORED:
            deliver(HostInput::of(Kind::Restored, window));
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            HostInput input = HostInput::of(Kind::Resized, window);
            input.width = event.window.data1;
            input.height = event.window.data2;
            deliver(input);
            return;
        }
        case SDL_WINDOWEVENT_CLOSE:
            deliver(HostInput::of(Kind::CloseWindow, window));
            return;
        default:
            return;
        }
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Touches arrive as finger events; SDL's mouse copies of them are skipped.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            return;
        int32_t window = windowForSdlId(event.button.windowID);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            if (!window || m_mouseWindow)
                return;
            m_mouseWindow = window;
            mouseTouch(window, HostTouch::Phase::Began, event.button.x, event.button.y, event.button.clicks);
        } else if (m_mouseWindow) {
            int32_t down = m_mouseWindow;
            m_mouseWindow = 0;
            mouseTouch(down, HostTouch::Phase::Ended, event.button.x, event.button.y, event.button.clicks);
        }
        return;
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID || !m_mouseWindow)
            return;
        mouseTouch(m_mouseWindow, HostTouch::Phase::Moved, event.motion.x, event.motion.y, 1);
        return;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        int32_t window = windowForSdlId(event.tfinger.windowID);
        if (!window)
            return;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(sdlWindow(window), &width, &height);
        HostTouch touch;
        touch.id = static_cast<int64_t>(event.tfinger.fingerId);
        touch.phase = event.type == SDL_FINGERDOWN ? HostTouch::Phase::Began
            : event.type == SDL_FINGERUP           ? HostTouch::Phase::Ended
                                                   : HostTouch::Phase::Moved;
        touch.x = static_cast<double>(event.tfinger.x) * width;
        touch.y = static_cast<double>(event.tfinger.y) * height;
        touch.timestampMs = nowMs();
        deliver(HostInput::touchInput(window, touch));
        return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int32_t window = windowForSdlId(event.key.windowID);
        HostKey key;
        key.down = event.type == SDL_KEYDOWN;
        // SDL's scancodes are the keyboard's USB HID usages.
        key.code = static_cast<int32_t>(event.key.keysym.scancode);
        key.modifiers = modifiersOf(event.key.keysym.mod);
        key.repeat = event.key.repeat != 0;
        deliver(HostInput::keyInput(window, key));
        return;
    }
    case SDL_TEXTINPUT: {
        HostInput input = HostInput::of(Kind::Text, windowForSdlId(event.text.windowID));
        input.text = event.text.text;
        deliver(input);
        return;
    }
    default:
        return;
    }
}

} // namespace tapestry
