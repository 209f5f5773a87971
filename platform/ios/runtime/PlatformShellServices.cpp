#include "platform/ios/runtime/PlatformShellServices.h"

#include "platform/ios/PlatformTextHelper.h"
#include "platform/ios/SurfaceClipScope.h"
#include "platform/ios/text/DeviceFonts.h"

namespace tapestry {

namespace {

// A clip scope of the shell as the movie layer holds it.
class ClipScopeHandle final : public ShellClipScope {
public:
    ClipScopeHandle(RasterTarget* surface, const SRECT* clip)
        : m_scope(surface, clip)
    {
    }

private:
    SurfaceClipScope m_scope;
};

} // namespace

std::unique_ptr<ShellClipScope> PlatformShellServices::openClipScope(RasterTarget* surface, const SRECT* clip)
{
    return std::make_unique<ClipScopeHandle>(surface, clip);
}

PlatformTextHelper* PlatformShellServices::textHelper() { return getPlatformTextHelper(); }

std::vector<std::string> PlatformShellServices::deviceFontFamilies() { return listDeviceFontFamilies(); }

void PlatformShellServices::installForProcess()
{
    static PlatformShellServices services;
    ShellServices::install(&services);
}

} // namespace tapestry
