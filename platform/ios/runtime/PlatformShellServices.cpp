/*
 * Answers the movie layer's and the Screen API's requests by forwarding them to the iOS text
 * helper, the font lookups, the surface clip scope and a screen provider. The text calls fetch the
 * shared helper each time and keep nothing here. The screen calls build a provider from the active
 * device, query it and convert its records to ScreenDescription values, so a change of active
 * device shows at the next call.
 */
#include "platform/ios/runtime/PlatformShellServices.h"

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/IosScreenProvider.h"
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
    // Built and destroyed with the handle, so the caller holds the scope open by keeping the
    // pointer that openClipScope returned.
    SurfaceClipScope m_scope;
};

} // namespace

std::unique_ptr<ShellClipScope> PlatformShellServices::openClipScope(RasterTarget* surface, const SRECT* clip)
{
    return std::make_unique<ClipScopeHandle>(surface, clip);
}

PlatformTextHelper* PlatformShellServices::textHelper() { return getPlatformTextHelper(); }

int32_t PlatformShellServices::textServiceStatus() { return getPlatformTextHelper()->creationStatus(); }

std::vector<std::string> PlatformShellServices::deviceFontFamilies() { return listDeviceFontFamilies(); }

fonts::FontFace* PlatformShellServices::textEngineDeviceFace(const std::string& name, bool bold, bool italic)
{
    return findTextEngineFace(name, bold, italic);
}

fonts::FontFace* PlatformShellServices::textEngineDefaultFace() { return getPlatformTextHelper()->defaultFace(); }

const fonts::FontFallbackTable* PlatformShellServices::textEngineFallbackTable()
{
    return getPlatformTextHelper()->fallbackTable();
}

namespace {

// The provider over the active device: its screen and key window are the device's bounds.
IosScreenProvider deviceScreenProvider()
{
    // Without an active descriptor the pad profile stands in, so the screen queries still have
    // bounds to work with.
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    DeviceProfile device = descriptor ? descriptor->device() : DeviceProfile::pad();
    PlatformRect bounds { 0, 0, static_cast<float>(device.widthPoints), static_cast<float>(device.heightPoints) };
    // The lambda captures the bounds by value because the provider, which is returned, outlives
    // this function's locals.
    return IosScreenProvider(
        { bounds, bounds }, [bounds] { return std::optional<PlatformRect>(bounds); }, CTUtilities::scale());
}

ScreenDescription describe(const ScreenRecord& record)
{
    auto box = [](const ScreenRecord::Box& from) {
        // Filled by position: each axis gives its minimum and then its maximum, x before y. The
        // four values share a role, so a swapped pair would be easy to miss.
        return ScreenDescription::Box { from.xmin, from.xmax, from.ymin, from.ymax };
    };
    return { box(record.bounds), box(record.visibleBounds), record.colorDepth };
}

std::vector<ScreenDescription> describeAll(const std::vector<ScreenRecord>& records)
{
    std::vector<ScreenDescription> out;
    for (const ScreenRecord& record : records)
        out.push_back(describe(record));
    return out;
}

} // namespace

std::vector<ScreenDescription> PlatformScreenServices::screens()
{
    return describeAll(deviceScreenProvider().getScreens());
}

std::optional<ScreenDescription> PlatformScreenServices::mainScreen()
{
    // The optional is always filled here, even when the fallback profile supplies the screen.
    return describe(deviceScreenProvider().getMainScreen());
}

std::vector<ScreenDescription> PlatformScreenServices::screensInRect(
    int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    return describeAll(deviceScreenProvider().getScreensInRect(xmin, xmax, ymin, ymax));
}

} // namespace tapestry
