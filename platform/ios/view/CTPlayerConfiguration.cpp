/*
 * Answers the player's questions about its rendering set-up from the user defaults and from the
 * active application descriptor. Nothing is cached here, so an answer can change between calls.
 */
#include "platform/ios/view/CTPlayerConfiguration.h"

#include "platform/host/app/UserDefaults.h"
#include "platform/ios/CTAppDescriptor.h"

namespace tapestry {

bool CTPlayerConfiguration::isAccelerometerMuted()
{
    return UserDefaults::standard().boolForKey("LPIsAccelerometerMuted");
}

bool CTPlayerConfiguration::isCoreSurfaceEnabled()
{
    return UserDefaults::standard().boolForKey("LPIsCoreSurfaceEnabled");
}

int32_t CTPlayerConfiguration::renderingEngineType()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    if (!descriptor)
        return EngineCpu;
    const std::string& mode = descriptor->renderMode();
    if (mode == "direct")
        return EngineDirect;
    if (mode == "gpu")
        return EngineGpu;
    // Any other mode ends here too; the match is exact, so "GPU" gives 1 where "gpu" gives 3.
    return EngineCpu;
}

int32_t CTPlayerConfiguration::textureUploadTracking()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    return descriptor && descriptor->wantsTextureUploadTracking() ? 1 : 0;
}

} // namespace tapestry
