#pragma once

#include "runtime/movie/ShellServices.h"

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

} // namespace tapestry
