#include "platform/ios/runtime/CTContext3DCores.h"

#include "runtime/player/CorePlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// Without a view nothing renders on the GPU and no core is made, for any Stage3D or render mode;
// the movie test of the Stage3D natives runs the cores made on a GL display.
TEST(CTContext3DCoresTest, WithoutAViewThereIsNoCoreAndNoHardware)
{
    for (bool offered : { false, true }) {
        CTContext3DCores cores([] { return nullptr; }, offered);
        EXPECT_FALSE(cores.allowsHardware());
        EXPECT_EQ(cores.viewRenderMode(), CorePlayer::RenderAuto);
        for (int32_t index : { 0, 1 }) {
            for (int32_t mode : { 0, 1, 2, 4 }) {
                std::unique_ptr<Context3DState> core;
                EXPECT_EQ(cores.createCore(mode, Context3DState::kBaseline, index, core), Context3DCoreFactory::kNone);
                EXPECT_EQ(core, nullptr);
            }
        }
    }
}

} // namespace
} // namespace tapestry
