#pragma once

#include "runtime/movie/ShellServices.h"
#include "runtime/services/ScreenServices.h"

namespace tapestry {

// The shell's services to the movie layer: clip scopes over surfaces (SurfaceClipScope), the
// process-wide text service object (getPlatformTextHelper) and the installed font families; the
// stage's client of the program serves them through it.
class PlatformShellServices final : public ShellServices {
public:
    std::unique_ptr<ShellClipScope> openClipScope(RasterTarget* surface, const SRECT* clip) override;
    PlatformTextHelper* textHelper() override;
    int32_t textServiceStatus() override;
    std::vector<std::string> deviceFontFamilies() override;
    fonts::FontFace* textEngineDeviceFace(const std::string& name, bool bold, bool italic) override;
    fonts::FontFace* textEngineDefaultFace() override;
    const fonts::FontFallbackTable* textEngineFallbackTable() override;
};

// The Screen API's provider: the device's one screen (the active descriptor's device, in points at
// its scale) through the platform screen provider, stage rectangles taken against the key window,
// which fills the screen. The runtime object gives it its player.
class PlatformScreenServices final : public ScreenServices {
public:
    std::vector<ScreenDescription> screens() override;
    std::optional<ScreenDescription> mainScreen() override;
    std::vector<ScreenDescription> screensInRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override;
};

} // namespace tapestry
