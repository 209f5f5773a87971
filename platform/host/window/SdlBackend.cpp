#include "platform/host/window/SdlBackend.h"

#include "runtime/platform/PlatformClock.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

Result<std::unique_ptr<SdlBackend>> SdlBackend::create(RunLoop& loop)
{
    // Closing the last window is reported as a window closed, never as a quit: whether the
    // application ends is its own decision.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // OpenGL ES surfaces come through EGL, also on X11 (whose GLX may offer no ES context).
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Error { std::string("no display to open a window on (") + SDL_GetError() + ")" };
    // On X11 the window surface is a shared-memory image whose changed rectangles alone go to the
    // server; SDL would otherwise draw it through an OpenGL texture and redraw the whole window on
    // every update (the environment's SDL_FRAMEBUFFER_ACCELERATION still decides).
    if (const char* current = SDL_GetCurrentVideoDriver(); current && SDL_strcmp(current, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a display SDL falls back to a driver that shows nothing; that is a window only when asked
    // for by name (SDL_VIDEODRIVER), as tests do.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool invisible = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && !(asked && *asked)) {
        SDL_Quit();
        return Error { "no display to open a window on" };
    }
    return std::unique_ptr<SdlBackend>(new SdlBackend(loop));
}

SdlBackend::~SdlBackend()
{
    didRun();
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

Status SdlBackend::createWindow(int32_t window, const HostWindowOptions& options)
{
    int width = static_cast<int>(options.widthPoints);
    int height = static_cast<int>(options.heightPoints);
    if (width <= 0 || height <= 0)
        return Error { "a window needs a positive size" };
    uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    const char* title = options.title.c_str();
    Window made;
    if (!m_programGL)
        made.window = SDL_CreateWindow(
            title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags | SDL_WINDOW_OPENGL);
    if (made.window) {
        made.glContext = SDL_GL_CreateContext(made.window);
    } else {
        // A driver without OpenGL (the dummy one among them) still gives a plain window, as does a
        // program that draws the window with a GL surface of its own.
        made.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (!made.window)
        return Error { std::string("cannot open a window (") + SDL_GetError() + ")" };
    m_sdlWindows[window] = made;
    return {};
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

Status SdlBackend::makeCurrent(int32_t window)
{
    auto found = m_sdlWindows.find(window);
    if (found == m_sdlWindows.end() || !found->second.glContext)
        return Error { "the window has no OpenGL ES surface" };
    if (SDL_GL_MakeCurrent(found->second.window, found->second.glContext) != 0)
        return Error { std::string("cannot make the window's OpenGL ES context current (") + SDL_GetError() + ")" };
    return {};
}

void SdlBackend::present(int32_t window)
{
    auto found = m_sdlWindows.find(window);
    if (found != m_sdlWindows.end() && found->second.glContext)
        SDL_GL_SwapWindow(found->second.window);
}

namespace {

// For each of count places of a side scaled from sourceSize to count, the source place SDL's
// nearest-pixel stretch picks: the middles of equal steps of 16.16 fixed point.
std::vector<int32_t> nearestSources(int32_t sourceSize, int32_t count)
{
    std::vector<int32_t> sources(static_cast<size_t>(count));
    uint64_t step = (static_cast<uint64_t>(sourceSize) << 16) / static_cast<uint64_t>(count);
    uint64_t position = step / 2;
    for (int32_t& source : sources) {
        source = static_cast<int32_t>(position >> 16);
        position += step;
    }
    return sources;
}

// The places [first, last) of the scaled side that show sources [from, to).
std::pair<int32_t, int32_t> placesShowing(const std::vector<int32_t>& sources, int32_t from, int32_t to)
{
    auto first = std::lower_bound(sources.begin(), sources.end(), from);
    auto last = std::lower_bound(first, sources.end(), to);
    return { static_cast<int32_t>(first - sources.begin()), static_cast<int32_t>(last - sources.begin()) };
}

uint32_t wordAt(const uint8_t* row, int32_t column)
{
    uint32_t word;
    std::memcpy(&word, row + static_cast<int64_t>(column) * 4, 4);
    return word;
}

// Writes the words of the given columns of a source row. Into the window's surface (stream) whole
// 16-byte blocks go past the caches: nothing here reads the surface again, and the lines written need
// not be read in first (the window system reads what it shows from memory in any case).
void gatherRow(uint32_t* out, const uint8_t* sourceRow, const int32_t* columns, int32_t count, bool stream)
{
    int32_t x = 0;
#if defined(__SSE2__)
    if (stream) {
        for (; x < count && (reinterpret_cast<uintptr_t>(out + x) & 15); ++x)
            out[x] = wordAt(sourceRow, columns[x]);
        for (; x + 4 <= count; x += 4) {
            __m128i words = _mm_setr_epi32(static_cast<int>(wordAt(sourceRow, columns[x])),
                static_cast<int>(wordAt(sourceRow, columns[x + 1])),
                static_cast<int>(wordAt(sourceRow, columns[x + 2])),
                static_cast<int>(wordAt(sourceRow, columns[x + 3])));
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), words);
        }
    }
#else
    (void)stream;
#endif
    for (; x < count; ++x)
        out[x] = wordAt(sourceRow, columns[x]);
}

} // namespace

void SdlBackend::drawScaled(SDL_Surface* screen, const Window& shown, const uint8_t* pixels, int32_t rowBytes,
    int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    uint32_t format = screen->format->format;
    // Both keep red, green and blue where the pixels have them; the window ignores the top byte.
    bool sameWords = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    std::vector<uint32_t> span(sameWords ? 0 : static_cast<size_t>(right - left));
    const int32_t* columns = shown.columnSource.data() + left;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* sourceRow = pixels + static_cast<int64_t>(shown.rowSource[y]) * rowBytes;
        uint8_t* target = static_cast<uint8_t*>(screen->pixels) + static_cast<int64_t>(shown.fitY + y) * screen->pitch
            + static_cast<int64_t>(shown.fitX + left) * screen->format->BytesPerPixel;
        if (sameWords) {
            gatherRow(reinterpret_cast<uint32_t*>(target), sourceRow, columns, right - left, true);
            continue;
        }
        gatherRow(span.data(), sourceRow, columns, right - left, false);
        SDL_ConvertPixels(
            right - left, 1, SDL_PIXELFORMAT_ARGB8888, span.data(), (right - left) * 4, format, target, screen->pitch);
    }
#if defined(__SSE2__)
    // The streamed blocks reach memory before the window system is told to read them.
    if (sameWords)
        _mm_sfence();
#endif
}

Status SdlBackend::showPixels(int32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes,
    const HostRect* changed, int32_t changedCount)
{
    auto found = m_sdlWindows.find(window);
    if (found == m_sdlWindows.end())
        return Error { "no such window" };
    if (!pixels || width < 1 || height < 1 || rowBytes < width * 4)
        return Error { "no pixels to show" };
    Window& shown = found->second;
    SDL_Surface* screen = SDL_GetWindowSurface(shown.window);
    if (!screen || screen->w < 1 || screen->h < 1)
        return Error { kShowsNoPixels };
    bool whole = !changed || changedCount < 1 || shown.shownOn != screen || shown.surfaceWidth != screen->w
        || shown.surfaceHeight != screen->h || shown.sourceWidth != width || shown.sourceHeight != height;
    if (whole) {
        shown.shownOn = nullptr;
        // The largest rectangle of the pixels' shape that fits the window, centred on black.
        int32_t fitWidth = screen->w;
        int32_t fitHeight = screen->h;
        if (int64_t(screen->w) * height > int64_t(screen->h) * width)
            fitWidth = static_cast<int32_t>(int64_t(screen->h) * width / height);
        else
            fitHeight = static_cast<int32_t>(int64_t(screen->w) * height / width);
        if (fitWidth < 1 || fitHeight < 1)
            return Error { kShowsNoPixels };
        shown.fitX = (screen->w - fitWidth) / 2;
        shown.fitY = (screen->h - fitHeight) / 2;
        shown.columnSource = nearestSources(width, fitWidth);
        shown.rowSource = nearestSources(height, fitHeight);
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    }
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        return Error { std::string("cannot draw into the window (") + SDL_GetError() + ")" };
    std::vector<SDL_Rect> updated;
    if (whole) {
        drawScaled(screen, shown, pixels, rowBytes, 0, static_cast<int32_t>(shown.columnSource.size()), 0,
            static_cast<int32_t>(shown.rowSource.size()));
    } else {
        for (int32_t i = 0; i < changedCount; ++i) {
            const HostRect& rect = changed[i];
            auto [left, right] = placesShowing(shown.columnSource, std::max(rect.x, 0),
                static_cast<int32_t>(std::min<int64_t>(int64_t(rect.x) + rect.width, width)));
            auto [top, bottom] = placesShowing(shown.rowSource, std::max(rect.y, 0),
                static_cast<int32_t>(std::min<int64_t>(int64_t(rect.y) + rect.height, height)));
            if (left >= right || top >= bottom)
                continue;
            drawScaled(screen, shown, pixels, rowBytes, left, right, top, bottom);
            updated.push_back(SDL_Rect { shown.fitX + left, shown.fitY + top, right - left, bottom - top });
        }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    bool ok = whole ? SDL_UpdateWindowSurface(shown.window) == 0
                    : updated.empty()
            || SDL_UpdateWindowSurfaceRects(shown.window, updated.data(), static_cast<int>(updated.size())) == 0;
    if (!ok)
        return Error { std::string("cannot update the window (") + SDL_GetError() + ")" };
    if (whole) {
        shown.shownOn = screen;
        shown.surfaceWidth = screen->w;
        shown.surfaceHeight = screen->h;
        shown.sourceWidth = width;
        shown.sourceHeight = height;
    }
    return {};
}

void SdlBackend::reshow(int32_t window)
{
    auto found = m_sdlWindows.find(window);
    if (found == m_sdlWindows.end() || !found->second.shownOn)
        return;
    // The window surface still holds what was shown; a surface that went away is drawn whole next time.
    if (SDL_UpdateWindowSurface(found->second.window) != 0)
        found->second.shownOn = nullptr;
}

void SdlBackend::willRun()
{
    int descriptor = -1;
    for (const auto& [id, window] : m_sdlWindows) {
        if ((descriptor = eventDescriptor(window.window)) >= 0)
            break;
    }
    // SDL's queue is read before each tick of the display link, and now.
    runLoop().post([this] { pumpEvents(); });
    if (descriptor < 0) {
        // Nothing to wait on: while the display link is stopped, SDL's queue is read every few
        // milliseconds (while it runs, the sleeps between its ticks are not broken).
        m_pumpByTimer = true;
        updatePumpTimer();
        return;
    }
    // The loop sleeps until the window system sends something; what SDL already took off the
    // connection is read with the ticks.
    m_watch = runLoop().watchDescriptor(descriptor, [this] { pumpEvents(); });
}

void SdlBackend::updatePumpTimer()
{
    bool wanted = m_pumpByTimer && !displayLinkRunning() && !terminated();
    if (wanted && !m_pump) {
        m_pump = runLoop().addTimer(kPumpIntervalMs, kPumpIntervalMs, [this] { pumpEvents(); });
    } else if (!wanted && m_pump) {
        runLoop().cancelTimer(m_pump);
        m_pump = 0;
    }
}

void SdlBackend::didRun()
{
    m_pumpByTimer = false;
    updatePumpTimer();
    if (m_watch) {
        runLoop().unwatchDescriptor(m_watch);
        m_watch = 0;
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

void SdlBackend::setIdleTimerDisabled(bool disabled)
{
    HostBackend::setIdleTimerDisabled(disabled);
    if (disabled)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

namespace {

// The device orientation of a display's orientation: SDL's landscape is the device turned left.
int32_t deviceOrientationOf(int32_t sdlOrientation)
{
    switch (sdlOrientation) {
    case SDL_ORIENTATION_PORTRAIT:
        return 1;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED:
        return 2;
    case SDL_ORIENTATION_LANDSCAPE:
        return 3;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED:
        return 4;
    default:
        return 0;
    }
}

} // namespace

void SdlBackend::translate(const SDL_Event& event)
{
    using Kind = HostInput::Kind;
    switch (event.type) {
    case SDL_QUIT:
        deliver(HostInput::of(Kind::Quit));
        return;
    case SDL_APP_LOWMEMORY:
        deliver(HostInput::of(Kind::MemoryWarning));
        return;
    case SDL_DISPLAYEVENT:
        if (event.display.event == SDL_DISPLAYEVENT_ORIENTATION)
            deliver(HostInput::deviceOrientation(deviceOrientationOf(static_cast<int32_t>(event.display.data1))));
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
        case SDL_WINDOWEVENT_EXPOSED:
            reshow(window);
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // The window surface is made again at its new size: the next show draws all of it.
            m_sdlWindows[window].shownOn = nullptr;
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
