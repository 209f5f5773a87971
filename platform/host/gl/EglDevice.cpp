// The table is filled with the driver's own functions, so this file alone sees their prototypes.
#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include "platform/host/gl/EglDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace tapestry::host {

namespace {

// The function list macro applies the local macro to each entry, so Clear becomes api.Clear =
// &::glClear. A function added to that list is filled in here without further work.
GLApi driverApi()
{
    GLApi api;
#define TAPESTRY_GL_DRIVER(result, name, parameters, arguments) api.name = &::gl##name;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_GL_DRIVER)
#undef TAPESTRY_GL_DRIVER
    return api;
}

// eglGetError reports the most recent EGL call on this thread and resets the error, so this has to
// be called before any other EGL call. The result reads like "eglInitialize failed (EGL error
// 0x3001)", cut at 95 characters.
std::string eglErrorText(const char* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

} // namespace

Result<std::unique_ptr<EglDevice>> EglDevice::open(uintptr_t nativeWindow, void* nativeDisplay)
{
    // The device owns each handle as soon as it is stored, so an early error return lets the
    // destructor release whatever was made so far.
    std::unique_ptr<EglDevice> device(new EglDevice());
    EGLDisplay display = EGL_NO_DISPLAY;
    // An extension function, which can be null; each use below checks it, and the plain
    // eglGetDisplay is the fallback.
    auto platformDisplay
        = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!nativeWindow) {
        if (platformDisplay)
            display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else if (nativeDisplay) {
        // The window's own connection, so that the surface and the window share one server.
        if (platformDisplay)
            display = platformDisplay(EGL_PLATFORM_X11_KHR, nativeDisplay, nullptr);
        if (display == EGL_NO_DISPLAY)
            display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(nativeDisplay));
    }
    // The last resort for both uses: off-screen without the surfaceless platform, and a window
    // given without a connection or whose connection gave no display.
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY)
        return Error { "no EGL display could be opened" };
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return Error { eglErrorText("eglInitialize") };
    // Stored only once initialised, because the destructor takes a non-null display as leave to
    // make EGL calls on it.
    device->m_display = display;
    // eglCreateContext makes a context for the API bound at that time, so this has to come before
    // it.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return Error { eglErrorText("eglBindAPI") };

    const EGLint surfaceType = nativeWindow ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
    // The sizes are minimums, not exact values. Depth and stencil are not requested from the
    // surface.
    const EGLint wanted[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, surfaceType, EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint found = 0;
    // The call can succeed and still find nothing, so the count is checked as well.
    if (!eglChooseConfig(display, wanted, &config, 1, &found) || found < 1)
        return Error { "the EGL display offers no OpenGL ES 2 configuration" };
    device->m_config = config;

    EGLint total = 0;
    // The first call only asks for the number; the second fills the array and sets total to the
    // number really written.
    eglGetConfigs(display, nullptr, 0, &total);
    std::vector<EGLConfig> all(static_cast<size_t>(total > 0 ? total : 0));
    if (total > 0 && eglGetConfigs(display, all.data(), total, &total)) {
        for (EGLint i = 0; i < total; ++i) {
            EGLint renderable = 0;
            eglGetConfigAttrib(display, all[i], EGL_RENDERABLE_TYPE, &renderable);
            if (!(renderable & EGL_OPENGL_ES2_BIT))
                continue;
            // Zeroed first, so an attribute that cannot be queried reads as 0.
            Config entry {};
            eglGetConfigAttrib(display, all[i], EGL_RED_SIZE, &entry.red);
            eglGetConfigAttrib(display, all[i], EGL_GREEN_SIZE, &entry.green);
            eglGetConfigAttrib(display, all[i], EGL_BLUE_SIZE, &entry.blue);
            eglGetConfigAttrib(display, all[i], EGL_ALPHA_SIZE, &entry.alpha);
            eglGetConfigAttrib(display, all[i], EGL_DEPTH_SIZE, &entry.depth);
            eglGetConfigAttrib(display, all[i], EGL_STENCIL_SIZE, &entry.stencil);
            eglGetConfigAttrib(display, all[i], EGL_SAMPLES, &entry.samples);
            device->m_configs.push_back(entry);
        }
    }

    const EGLint contextAttributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return Error { eglErrorText("eglCreateContext") };
    device->m_context = context;

    EGLSurface surface = EGL_NO_SURFACE;
    if (nativeWindow) {
        surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(nativeWindow), nullptr);
        if (surface == EGL_NO_SURFACE)
            return Error { eglErrorText("eglCreateWindowSurface") };
        // Set only for a window, which is how onScreen, swapBuffers and windowSize tell the two
        // uses apart. It is the same handle as m_surface, so the destructor destroys only that
        // one.
        device->m_window = surface;
    } else {
        const EGLint pbuffer[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
        // A failure here is no error yet: the surface stays null, and makeCurrent then tries the
        // context without a surface.
        surface = eglCreatePbufferSurface(display, config, pbuffer);
    }
    device->m_surface = surface;
    TAPESTRY_TRY(device->makeCurrent());
    device->m_api = driverApi();
    // The installed table is a member of the device, so its address must hold for as long as it is
    // in use; the device lives on the heap and cannot be copied.
    device->m_previous = setGLApi(&device->m_api);
    // Separates a device that replaced a null table from one that failed before replacing
    // anything.
    device->m_installed = true;
    return device;
}

EglDevice::~EglDevice()
{
    // Puts back the table found at opening, which may belong to another device, so devices that
    // overlap should go in the reverse order of their opening.
    if (m_installed)
        setGLApi(m_previous);
    if (!m_display)
        return;
    EGLDisplay display = static_cast<EGLDisplay>(m_display);
    // Released first, since EGL puts off destroying a surface or context that is still current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface)
        eglDestroySurface(display, static_cast<EGLSurface>(m_surface));
    if (m_context)
        eglDestroyContext(display, static_cast<EGLContext>(m_context));
    // The display stays initialised: the driver keeps its libraries loaded for the process, and a
    // later device opens the same display again.
}

Status EglDevice::makeCurrent()
{
    EGLSurface surface = m_surface ? static_cast<EGLSurface>(m_surface) : EGL_NO_SURFACE;
    if (eglMakeCurrent(static_cast<EGLDisplay>(m_display), surface, surface, static_cast<EGLContext>(m_context))
        != EGL_TRUE)
        return Error { eglErrorText("eglMakeCurrent") };
    return {};
}

// Affects the calling thread only, so it must run on the thread that holds the context.
void EglDevice::releaseCurrent()
{
    eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

Status EglDevice::swapBuffers()
{
    if (!m_window)
        return Error { "the EGL device has no window surface" };
    if (eglSwapBuffers(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_window)) != EGL_TRUE)
        return Error { eglErrorText("eglSwapBuffers") };
    return {};
}

Result<EglDevice::Size> EglDevice::windowSize() const
{
    EGLint w = 0;
    EGLint h = 0;
    if (!m_window)
        return Error { "the EGL device has no window surface" };
    if (!eglQuerySurface(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_window), EGL_WIDTH, &w)
        || !eglQuerySurface(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_window), EGL_HEIGHT, &h))
        return Error { eglErrorText("eglQuerySurface") };
    return Size { w, h };
}

// eglGetProcAddress may return an address for a function that the context does not support, so a
// non-null result alone does not prove support.
GLEntryPoint EglDevice::lookup(const char* name) const
{
    return reinterpret_cast<GLEntryPoint>(eglGetProcAddress(name));
}

std::string EglDevice::describe() const
{
    EGLDisplay display = static_cast<EGLDisplay>(m_display);
    // The query returns null on failure, and appending a null pointer to a string is undefined,
    // hence the "?".
    const char* version = eglQueryString(display, EGL_VERSION);
    const char* vendor = eglQueryString(display, EGL_VENDOR);
    std::string text = "EGL ";
    text += version ? version : "?";
    text += " (";
    text += vendor ? vendor : "?";
    text += ")";
    return text;
}

} // namespace tapestry::host
