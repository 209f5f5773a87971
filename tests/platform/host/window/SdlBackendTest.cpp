/*
 * Runs the SDL backend against events pushed into SDL's own queue and checks what reaches the
 * application, what the window surface shows and when a backend is refused. The event tests make a
 * backend on the fixture's loop, attach a recording delegate, post the pushes and block in run()
 * until a quit event or a timer ends it. The drawing test needs no loop turn: it opens a window
 * directly and compares the surface with an independent blit. The driver is chosen through an
 * environment variable, which must be set before the backend is created.
 */
#include "platform/host/window/SdlBackend.h"
#include "platform/host/runloop/RunLoop.h"
#include "tests/platform/host/window/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::RecordingDelegate;

// SDL's dummy video driver: windows without a display (and without OpenGL); events are pushed into
// SDL's queue as the window system would put them there.
class SdlBackendTest : public ::testing::Test {
protected:
    // Runs afresh for each test, and the last argument overwrites an existing value, so a test
    // that names another driver or clears the variable does not affect the next one.
    SdlBackendTest() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

    // SDL_PushEvent copies the event into the queue, so a local is enough. The braces zero the
    // fields that are not set here.
    static void pushWindowEvent(uint32_t sdlWindow, uint8_t kind, int32_t data1 = 0, int32_t data2 = 0)
    {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = sdlWindow;
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        SDL_PushEvent(&event);
    }
    static void pushButton(uint32_t sdlWindow, bool down, int32_t x, int32_t y, uint8_t clicks, uint32_t which = 0,
        uint8_t button = SDL_BUTTON_LEFT)
    {
        SDL_Event event {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = sdlWindow;
        event.button.which = which;
        event.button.button = button;
        event.button.clicks = clicks;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
    static void pushMotion(uint32_t sdlWindow, int32_t x, int32_t y)
    {
        SDL_Event event {};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = sdlWindow;
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
    }
    // Finger positions are fractions of the window from 0 to 1, not pixels as for the mouse.
    static void pushFinger(uint32_t sdlWindow, uint32_t type, int64_t finger, float x, float y)
    {
        SDL_Event event {};
        event.type = type;
        event.tfinger.windowID = sdlWindow;
        event.tfinger.fingerId = finger;
        event.tfinger.x = x;
        event.tfinger.y = y;
        SDL_PushEvent(&event);
    }

    // A member of the fixture, so it outlives the backend that each test body holds as a local.
    RunLoop loop;
};

TEST_F(SdlBackendTest, WindowEventsMouseFingersAndKeysBecomeLifecycleAndTouches)
{
    Result<std::unique_ptr<SdlBackend>> made = SdlBackend::create(loop);
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<SdlBackend> backend = made.releaseValue();
    RecordingDelegate delegate(*backend);
    // Pushed once the window exists: the first turn of the loop reads them.
    loop.post([&] {
        // SDL numbers its windows by itself. Events must carry SDL's number, while the delegate
        // hears the backend's.
        uint32_t id = SDL_GetWindowID(backend->sdlWindow(delegate.window));
        EXPECT_FALSE(backend->hasGLSurface(delegate.window));
        pushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST);
        pushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
        // No window of the backend has this number, so the event must leave no line: the expected
        // list has no further resign-active before the first touch.
        pushWindowEvent(id + 100, SDL_WINDOWEVENT_FOCUS_LOST);
        pushButton(id, true, 5, 6, 1);
        // Buttons other than the left one, SDL's mouse copies of fingers and a second press are skipped.
        pushButton(id, true, 7, 7, 1, 0, SDL_BUTTON_RIGHT);
        pushButton(id, true, 7, 7, 1, SDL_TOUCH_MOUSEID);
        pushButton(id, true, 7, 7, 1);
        pushMotion(id, 8, 9);
        // The tap count comes from each event's own clicks, so the release reports 2 although the
        // press reported 1.
        pushButton(id, false, 8, 9, 2);
        // Moving the mouse with no button down is no touch.
        pushMotion(id, 1, 1);
        // In the window of 400 by 300 points, 0.5 and 0.25 become 200,75, and the release at 0.5
        // and 0.5 becomes 200,150. The finger keeps its number 3, while the mouse appears as touch
        // -1.
        pushFinger(id, SDL_FINGERDOWN, 3, 0.5f, 0.25f);
        pushFinger(id, SDL_FINGERUP, 3, 0.5f, 0.5f);
        SDL_Event key {};
        key.type = SDL_KEYDOWN;
        key.key.windowID = id;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        // The modifiers are translated rather than passed on: left shift with right control is
        // expected as 3, not as SDL's own bits.
        key.key.keysym.mod = KMOD_LSHIFT | KMOD_RCTRL;
        key.key.repeat = 1;
        SDL_PushEvent(&key);
        SDL_Event text {};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = id;
        // One character of two UTF-8 bytes, which must arrive whole. The event holds a fixed
        // array, hence the bounded copy.
        SDL_strlcpy(text.text.text, "\xc3\xa9", sizeof(text.text.text));
        SDL_PushEvent(&text);
        // Minimizing must give two lines, resign-active and then enter-background. Restoring gives
        // their counterparts in the opposite order.
        pushWindowEvent(id, SDL_WINDOWEVENT_MINIMIZED);
        pushWindowEvent(id, SDL_WINDOWEVENT_RESTORED);
        pushWindowEvent(id, SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
        pushWindowEvent(id, SDL_WINDOWEVENT_CLOSE);
        // Ends run(). It is pushed last because the events before it must all be delivered first,
        // the closing of the window included.
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    backend->run();
    EXPECT_EQ(delegate.events,
        (std::vector<std::string> { "did-finish-launching", "become-active", "resign-active", "become-active",
            "touch -1 began 5,6 tap 1", "touch -1 moved 8,9 tap 1", "touch -1 ended 8,9 tap 2",
            "touch 3 began 200,75 tap 1", "touch 3 ended 200,150 tap 1", "key down 4 mod 3 repeat", "text \xc3\xa9",
            "resign-active", "enter-background", "enter-foreground", "become-active", "resized 640x480",
            "closed 1 last", "terminate" }));
    EXPECT_EQ(backend->openWindowCount(), 0);
}

TEST_F(SdlBackendTest, WhileTheDisplayLinkRunsItsTicksReadTheEventsAndOnceItStopsATimerDoes)
{
    Result<std::unique_ptr<SdlBackend>> made = SdlBackend::create(loop);
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<SdlBackend> backend = made.releaseValue();
    RecordingDelegate delegate(*backend);
    auto delivered
        = [&](const char* event) { return std::count(delegate.events.begin(), delegate.events.end(), event) > 0; };
    constexpr int32_t kTickMs = 60;
    int32_t ticks = 0;
    // Starts as true, so the test also fails if the timer that should clear it never runs.
    bool readBetweenTicks = true;
    // A run that goes wrong ends by itself.
    loop.addTimer(3000, 0, [&] { backend->terminate(); });
    loop.post([&] {
        backend->startDisplayLink(kTickMs, [&] {
            uint32_t id = SDL_GetWindowID(backend->sdlWindow(delegate.window));
            // The first tick leaves an event in the queue and looks at the log 30 ms later,
            // halfway to the next tick. The event must still be waiting then, and the second tick
            // must find it delivered.
            if (++ticks == 1) {
                // Half a tick later, no timer has read SDL's queue.
                pushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST);
                loop.addTimer(kTickMs / 2, 0, [&] { readBetweenTicks = delivered("resign-active"); });
            } else if (ticks == 2) {
                // The tick read it; without the display link a timer reads the queue again.
                EXPECT_TRUE(delivered("resign-active"));
                // Stopped from within its own callback. The two events pushed after it can then be
                // read only by the timer that takes over, and without that timer the quit event
                // would go unread until the 3000 ms limit.
                backend->stopDisplayLink();
                pushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
                SDL_Event quit {};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        });
    });
    backend->run();
    // Exactly two, because a third tick would mean that the display link went on after it was
    // stopped.
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(readBetweenTicks);
    EXPECT_EQ(delegate.events,
        (std::vector<std::string> {
            "did-finish-launching", "become-active", "resign-active", "become-active", "terminate" }));
}

// The window surface's pixels as 32-bit words, row after row.
std::vector<uint32_t> surfaceWords(SDL_Surface* surface)
{
    std::vector<uint32_t> words;
    // Converting to one fixed format lets surfaces with different channel orders be compared word
    // by word.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!converted)
        return words;
    for (int y = 0; y < converted->h; ++y) {
        // Rows are found by the pitch, in bytes, because a surface may pad its rows beyond width
        // times four.
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(converted->pixels) + static_cast<ptrdiff_t>(y) * converted->pitch);
        // The top byte is masked off: it is alpha, which a window's format may not carry, so only
        // the colours count.
        for (int x = 0; x < converted->w; ++x)
            words.push_back(row[x] & 0xffffffu);
    }
    SDL_FreeSurface(converted);
    return words;
}

// The window as a whole scaled blit of the pixels shows them: centred on black, the largest
// rectangle of their shape.
std::vector<uint32_t> blitWhole(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int windowWidth,
    int windowHeight, uint32_t format)
{
    // Uses the window's own pixel format, so that any loss of colour precision is the same on both
    // sides of the comparison.
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, windowWidth, windowHeight, 32, format);
    // This surface borrows the vector's memory instead of copying it, so the vector must outlive
    // it. The cast only satisfies SDL's signature, as the blit just reads the source.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    // A format with alpha blends by default. The pixels must replace what is there, not mix with
    // it.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect fit { 0, 0, windowWidth, windowHeight };
    // Compares the two shapes by cross-multiplying in 64 bits, which avoids fractions and
    // overflow. For 77 x 61 in 200 x 150, 12200 is greater than 11550, so the height is filled and
    // the width is 11550 / 61 = 189. For 230 x 97 the width is filled and the height is 19400 /
    // 230 = 84.
    if (int64_t(windowWidth) * height > int64_t(windowHeight) * width)
        fit.w = static_cast<int>(int64_t(windowHeight) * width / height);
    else
        fit.h = static_cast<int>(int64_t(windowWidth) * height / width);
    // The division rounds down, so an odd remainder goes to the right or the bottom: a width of
    // 189 in 200 leaves 5 columns on the left and 6 on the right.
    fit.x = (windowWidth - fit.w) / 2;
    fit.y = (windowHeight - fit.h) / 2;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    SDL_BlitScaled(source, nullptr, screen, &fit);
    std::vector<uint32_t> words = surfaceWords(screen);
    SDL_FreeSurface(source);
    SDL_FreeSurface(screen);
    return words;
}

TEST_F(SdlBackendTest, ShowingOnlyTheChangedRectanglesLeavesTheWindowAsAWholeShowWould)
{
    Result<std::unique_ptr<SdlBackend>> made = SdlBackend::create(loop);
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<SdlBackend> backend = made.releaseValue();
    HostWindowOptions options;
    options.widthPoints = 200;
    options.heightPoints = 150;
    Result<int32_t> opened = backend->openWindow(options);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    int32_t window = *opened;
    // SDL keeps one surface per window and drops it when the window changes size. The pointer can
    // be held across all cases because nothing here resizes the window.
    SDL_Surface* screen = SDL_GetWindowSurface(backend->sdlWindow(window));
    ASSERT_NE(screen, nullptr) << SDL_GetError();

    struct Case {
        int32_t width;
        int32_t height;
    };
    // The window's size, twice it, and sizes that scale by uneven steps and leave bars of black.
    const Case cases[] = { { 200, 150 }, { 100, 75 }, { 77, 61 }, { 230, 97 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint32_t> pixels(static_cast<size_t>(c.width * c.height));
        // Gives neighbouring pixels very different colours, so that a pixel scaled or placed
        // wrongly shows up. The top byte is forced to full alpha.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        // An empty list goes over as a null pointer with a count of 0, which asks for the whole
        // picture.
        auto show = [&](const std::vector<HostRect>& changed) {
            return backend->showPixels(window, reinterpret_cast<const uint8_t*>(pixels.data()), c.width, c.height,
                c.width * 4, changed.empty() ? nullptr : changed.data(), static_cast<int32_t>(changed.size()));
        };
        ASSERT_TRUE(show({}));
        EXPECT_EQ(surfaceWords(screen), blitWhole(pixels, c.width, c.height, 200, 150, screen->format->format));

        // Rectangles that change, one of them reaching past the pixels' edges; then the same pixels
        // with rectangles that did not change.
        const std::vector<HostRect> changed
            = { { 3, 2, 9, 5 }, { c.width - 4, c.height - 3, 10, 10 }, { c.width / 2, 0, 1, c.height } };
        // Inverts the colours inside each rectangle, clipped to the picture: for 77 x 61 the
        // second one covers only columns 73 to 76 and rows 58 to 60. The three never overlap in
        // these cases, so no pixel is inverted back to its old colour.
        for (const HostRect& rect : changed) {
            for (int32_t y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, c.height); ++y)
                for (int32_t x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, c.width); ++x)
                    pixels[static_cast<size_t>(y * c.width + x)] ^= 0x00ffffffu;
        }
        ASSERT_TRUE(show(changed));
        EXPECT_EQ(surfaceWords(screen), blitWhole(pixels, c.width, c.height, 200, 150, screen->format->format));
        // Both rectangles lie wholly outside the picture, the second starting just past the last
        // column. The call must still succeed and leave the surface as it was.
        ASSERT_TRUE(show({ { -5, -5, 2, 2 }, { c.width, 0, 4, 4 } }));
        EXPECT_EQ(surfaceWords(screen), blitWhole(pixels, c.width, c.height, 200, 150, screen->format->format));
    }
    backend->closeWindow(window);
}

// A program that draws its windows through a GL surface of its own: SDL makes them without a GL
// context, and hands out the X11 window and display behind one (none on the dummy driver).
TEST_F(SdlBackendTest, WindowsDrawnByTheProgramsGLHaveNoContextOfSDLsAndNameTheirNativeWindow)
{
    for (const char* driver : { "dummy", "x11" }) {
        SCOPED_TRACE(driver);
        const bool x11 = std::string(driver) == "x11";
        // The X11 round needs a running display and is passed over without one, so the dummy
        // driver may be the only one checked.
        if (x11 && !std::getenv("DISPLAY"))
            continue;
        setenv("SDL_VIDEODRIVER", driver, 1);
        Result<std::unique_ptr<SdlBackend>> made = SdlBackend::create(loop);
        ASSERT_TRUE(made.ok()) << made.error().message;
        std::unique_ptr<SdlBackend> backend = made.releaseValue();
        // Set before the window is opened, since it decides how SDL makes the window.
        backend->setProgramDrawsWithGL(true);
        HostWindowOptions options;
        options.widthPoints = 80;
        options.heightPoints = 60;
        Result<int32_t> opened = backend->openWindow(options);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        EXPECT_FALSE(backend->hasGLSurface(*opened));
        // Both outputs start out non-zero, so on the dummy driver the checks below pass only if
        // the call clears them even though it answers false.
        uintptr_t handle = 1;
        void* display = &handle;
        EXPECT_EQ(backend->nativeWindow(*opened, handle, display), x11);
        EXPECT_EQ(handle != 0, x11);
        EXPECT_EQ(display != nullptr, x11);
        // A window number that was never opened is refused under either driver.
        EXPECT_FALSE(backend->nativeWindow(*opened + 1, handle, display));
        backend->closeWindow(*opened);
    }
}

TEST_F(SdlBackendTest, WithoutADisplayTheBackendIsRefusedUnlessADriverIsNamed)
{
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "a display is present";
    // Takes back what the fixture's constructor set. With a driver named, the backend would be
    // created even without a display.
    unsetenv("SDL_VIDEODRIVER");
    Result<std::unique_ptr<SdlBackend>> made = SdlBackend::create(loop);
    ASSERT_FALSE(made.ok());
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(made.error().message.rfind("no display to open a window on", 0), 0u) << made.error().message;
}

} // namespace
} // namespace tapestry
