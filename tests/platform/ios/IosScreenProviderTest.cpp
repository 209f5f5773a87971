#include "platform/ios/IosScreenProvider.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(IosScreenProvider, ScreensInStagePixelsAgainstTheKeyWindow)
{
    std::optional<PlatformRect> window = PlatformRect { 0, 0, 320, 480 };
    IosScreenProvider provider(
        { { 0, 0, 320, 480 }, { 0, 20, 320, 460 } }, [&] { return window; }, 2.0f);
    ScreenRecord main = provider.getMainScreen();
    EXPECT_EQ(main.bounds, (ScreenRecord::Box { 0, 640, 0, 960 }));
    EXPECT_EQ(main.visibleBounds, (ScreenRecord::Box { 0, 640, 0, 920 }));
    EXPECT_EQ(main.colorDepth, 32);
    EXPECT_EQ(provider.getScreens().size(), 1u);

    EXPECT_EQ(provider.getScreensInRect(0, 100, 0, 100).size(), 1u);
    // A stage rectangle outside the key window lies on no screen.
    EXPECT_TRUE(provider.getScreensInRect(1000, 1100, 0, 100).empty());
    EXPECT_TRUE(provider.getScreensInRect(0, 100, 500, 600).empty());
    // Without a key window nothing intersects and the bottom is 0.
    window.reset();
    EXPECT_TRUE(provider.getScreensInRect(0, 100, 0, 100).empty());
    EXPECT_EQ(provider.toStageRect(0, 10, 20, 30), (ScreenRecord::Box { 0, 20, -40, -10 }));
}

} // namespace
} // namespace tapestry
