// Kept apart from SdlBackend.cpp: the window system's header defines macros with common names.
#include "platform/host/window/SdlBackend.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tapestry {

int SdlBackend::eventDescriptor(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version to know which layout of the struct it may fill, so
    // it must be set before the call.
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

bool SdlBackend::nativeWindow(int32_t window, uintptr_t& handle, void*& display) const
{
    // Both results are cleared first, so a false return leaves zero and null instead of the
    // caller's old values.
    handle = 0;
    display = nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* shown = sdlWindow(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // The X11 members of info hold meaning just when the subsystem is X11, so that test comes
    // before they are read.
    if (!shown || !SDL_GetWindowWMInfo(shown, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.window)
        return false;
    handle = static_cast<uintptr_t>(info.info.x11.window);
    display = info.info.x11.display;
    return true;
#else
    (void)window;
    return false;
#endif
}

} // namespace tapestry
