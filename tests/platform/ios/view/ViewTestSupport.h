#pragma once

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/view/View.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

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

// A player of a root movie of the given content version, its stage root over a 100 x 100 screen
// buffer whose changes are tracked, and the player's view.
class ViewFixture : public ::testing::Test {
protected:
    explicit ViewFixture(int32_t contentVersion = 21, int32_t renderMode = CorePlayer::RenderCpu)
    {
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, contentVersion));
        player.setRenderMode(renderMode);
        stage.mainSurface()->setPixelBuffer(&screen);
        stage.mainSurface()->forgetDirtyRects();
        view = std::make_unique<View>(&player, &stage);
    }
    ~ViewFixture() override
    {
        view.reset();
        stage.mainSurface()->setPixelBuffer(nullptr);
    }

    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TestPlayer player { &registry };
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    PixelBuffer screen { 100, 100, PixelBuffer::kARGB32 };
    std::unique_ptr<View> view;
};

} // namespace tapestry::test
