// libFuzzer target: an application's Info.plist (XML or binary) read into the application descriptor,
// with every setting read from it; nothing may crash, read outside the input or hang.
#include "platform/host/app/InfoDictionary.h"
#include "platform/ios/CTAppDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tapestry::InfoDictionary info;
    std::string error;
    if (!tapestry::parseInfoPropertyList(std::string(reinterpret_cast<const char*>(data), size), "input", info, error))
        return 0;
    tapestry::CTAppDescriptor descriptor("/bundle/Fuzz.app", "Fuzz", std::move(info), tapestry::DeviceProfile::phone());
    descriptor.initialWindowContent();
    descriptor.renderMode();
    descriptor.displayModeExcludedDevices();
    descriptor.extensions();
    descriptor.maxSWFMajorVersion();
    descriptor.incomingDebugPort();
    descriptor.autoOrients();
    descriptor.wantsLandscape();
    descriptor.hasDefaultOrientation();
    return 0;
}
