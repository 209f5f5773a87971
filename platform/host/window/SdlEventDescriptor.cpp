// Kept apart from SdlBackend.cpp: the window system's header defines macros with common names.
#include "platform/host/window/SdlBackend.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tapestry {

int SdlBackend::eventDescriptor(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

} // namespace tapestry
