/*
 * Builds the two stock device profiles: the phone overrides the struct's screen and model
 * defaults, while the pad is those defaults unchanged.
 */
#include "platform/host/app/DeviceProfile.h"

namespace tapestry {

DeviceProfile DeviceProfile::phone()
{
    DeviceProfile profile;
    profile.idiom = Idiom::Phone;
    profile.widthPoints = 375;
    profile.heightPoints = 667;
    profile.scale = 2;
    profile.dpi = 326;
    profile.model = "iPhone";
    profile.machine = "iPhone8,1";
    return profile;
}

DeviceProfile DeviceProfile::pad() { return DeviceProfile(); }

} // namespace tapestry
