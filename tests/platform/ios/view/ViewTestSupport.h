#pragma once

#include "platform/ios/CTAppDescriptor.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tapestry::test {

// Installs a descriptor of the given Info.plist strings on a device of the given scale for the
// life of the object.
class ActiveDescriptor {
public:
    explicit ActiveDescriptor(std::initializer_list<std::pair<const char*, const char*>> keys = {}, double scale = 2)
    {
        InfoDictionary info;
        for (const auto& [key, value] : keys)
            info.setString(key, value);
        DeviceProfile device = DeviceProfile::pad();
        device.scale = scale;
        CTAppDescriptor::setActiveDescriptor(
            std::make_unique<CTAppDescriptor>("/apps/My.app", "My", std::move(info), device));
    }
    ~ActiveDescriptor() { CTAppDescriptor::setActiveDescriptor(nullptr); }
    ActiveDescriptor(const ActiveDescriptor&) = delete;
    ActiveDescriptor& operator=(const ActiveDescriptor&) = delete;
};

} // namespace tapestry::test
