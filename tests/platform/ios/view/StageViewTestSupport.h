#pragma once

#include "platform/ios/CTAppDescriptor.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "tests/runtime/stage/ViewTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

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

// A node's field whose engine the native editor edits.
class EditableField final : public NodeTextField {
public:
    void redraw(uint32_t, int32_t*) override { }
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override { }
    RichEdit* editEngine() override { return &engine; }

    test::FakeTextDevice device;
    RichEdit engine { &device, 10 };
};

} // namespace tapestry::test
