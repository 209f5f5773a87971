#pragma once

#include "runtime/platform/Result.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::host {

// One EGL display with one OpenGL ES context: off-screen on Mesa's surfaceless platform (a 1 x 1
// pbuffer where that platform is missing), or on a native window's surface. open() also installs the
// driver's functions as the runtime's GL table; the device puts the table it replaced back when it
// goes. Main thread only.
class EglDevice {
public:
    ~EglDevice();
    EglDevice(const EglDevice&) = delete;
    EglDevice& operator=(const EglDevice&) = delete;

    // Off-screen when nativeWindow is 0; on a window, nativeDisplay is the window system's connection
    // the window belongs to (an X11 display; null: the default one).
    static Result<std::unique_ptr<EglDevice>> open(uintptr_t nativeWindow = 0, void* nativeDisplay = nullptr);

    Status makeCurrent();
    // Leaves the calling thread without a current context, so that another thread can make it current.
    void releaseCurrent();
    // Shows the window surface's back buffer; an error off-screen.
    Status swapBuffers();
    bool onScreen() const { return m_window != nullptr; }
    struct Size {
        int32_t width, height;
    };
    // The window surface's size in pixels; an error off-screen.
    Result<Size> windowSize() const;
    // The display's configurations as {red, green, blue, alpha, depth, stencil, samples}.
    struct Config {
        int32_t red, green, blue, alpha, depth, stencil, samples;
    };
    const std::vector<Config>& configs() const { return m_configs; }
    // An optional GL function by name (eglGetProcAddress).
    GLEntryPoint lookup(const char* name) const;
    // The EGL version and client strings, for logs.
    std::string describe() const;

private:
    EglDevice() = default;

    void* m_display = nullptr;
    void* m_config = nullptr;
    void* m_context = nullptr;
    void* m_surface = nullptr;
    void* m_window = nullptr;
    std::vector<Config> m_configs;
    GLApi m_api;
    const GLApi* m_previous = nullptr;
    bool m_installed = false;
};

} // namespace tapestry::host
