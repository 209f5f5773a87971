#pragma once

#include "runtime/movie/ShellServices.h"
#include "runtime/services/ScreenServices.h"

namespace tapestry {

// The shell's services to the movie layer: clip scopes over surfaces (SurfaceClipScope) and the
// process-wide text service object (getPlatformTextHelper).
class PlatformShellServices final : public ShellServices {
public:
    std::unique_ptr<ShellClipScope> openClipScope(RasterTarget* surface, const SRECT* clip) override;
    PlatformTextHelper* textHelper() override;
    std::vector<std::string> deviceFontFamilies() override;

    // Installs the process's one instance as the movie layer's shell services; later calls do
    // nothing more. Any thread.
    static void installForProcess();
};

// The Screen API's provider: the device's one screen (the active descriptor's device, in points at
// its scale) through the platform screen provider, stage rectangles taken against the key window,
// which fills the screen. Installed with the shell services.
class PlatformScreenServices final : public ScreenServices {
public:
    std::vector<ScreenDescription> screens() override;
    std::optional<ScreenDescription> mainScreen() override;
    std::vector<ScreenDescription> screensInRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override;
};

} // namespace tapestry
