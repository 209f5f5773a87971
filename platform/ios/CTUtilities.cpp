#include "platform/ios/CTUtilities.h"

#include "platform/ios/CTAppDescriptor.h"

#include <cstdlib>
#include <string>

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

int32_t CTUtilities::deviceOrientation() { return g_deviceOrientation; }

void CTUtilities::setDeviceOrientation(int32_t orientation) { g_deviceOrientation = orientation; }

int32_t CTUtilities::compareVersions(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    while (*a || *b) {
        char* end = nullptr;
        unsigned long partA = std::strtoul(a, &end, 10);
        a = end;
        unsigned long partB = std::strtoul(b, &end, 10);
        b = end;
        if (partA != partB)
            return partA < partB ? -1 : 1;
        // Past the separator to the next part; anything that is not a digit ends the text.
        a = *a == '.' ? a + 1 : (*a >= '0' && *a <= '9' ? a : "");
        b = *b == '.' ? b + 1 : (*b >= '0' && *b <= '9' ? b : "");
    }
    return 0;
}

bool CTUtilities::systemVersionAtLeast(const char* version)
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    std::string system = descriptor ? descriptor->device().systemVersion : DeviceProfile().systemVersion;
    return compareVersions(system.c_str(), version) >= 0;
}

} // namespace tapestry
