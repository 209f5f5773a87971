#include "platform/ios/CTUtilities.h"

#include "platform/ios/CTAppDescriptor.h"

namespace tapestry {

namespace {

int32_t g_deviceOrientation = 1;

} // namespace

float CTUtilities::scale()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    if (!descriptor || descriptor->device().scale <= 0)
        return 1;
    return static_cast<float>(descriptor->device().scale);
}

int32_t CTUtilities::deviceOrientation()
{
    return g_deviceOrientation;
}

void CTUtilities::setDeviceOrientation(int32_t orientation)
{
    g_deviceOrientation = orientation;
}

} // namespace tapestry
