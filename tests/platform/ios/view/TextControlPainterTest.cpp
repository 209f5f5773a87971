// The pixels of native text controls over the stage: placed at their frames times the scale,
// clipped by their clipping views, with their text, caret, background and clear button.

#include "platform/ios/view/TextControlPainter.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/window/HostTextEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 120;

struct PaintedInk {
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int32_t right = -1;
    int32_t bottom = -1;
    int32_t count = 0;
};

class TextControlPainterTest : public ::testing::Test {
protected:
    // Paints the controls over white pixels at scale 2 and gives where the pixels changed, and
    // how many of them are of the colour (when one is given).
    PaintedInk paint(std::vector<host::HostTextEditor*> controls, uint32_t colour = 0)
    {
        pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0xffffffff);
        paintTextControls(
            pixels.data(), kWidth, kHeight, kWidth, controls.data(), static_cast<int32_t>(controls.size()), 2);
        PaintedInk ink;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t pixel = pixels[static_cast<size_t>(y) * kWidth + x];
                if (pixel == 0xffffffff || (colour && pixel != colour))
                    continue;
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
        return ink;
    }

    std::vector<uint32_t> pixels;
};

TEST_F(TextControlPainterTest, AControlDrawsInsideItsFrameTimesTheScaleAndItsClippingView)
{
    host::HostTextEditor control(false, nullptr);
    control.hidden = false;
    control.frame = { 10, 10, 100, 30 };
    control.fontName = "Helvetica";
    control.fontSize = 14;
    control.setText(u"Hello there");
    const PaintedInk ink = paint({ &control });
    ASSERT_GT(ink.count, 50);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 220);
    EXPECT_GE(ink.top, 20);
    EXPECT_LE(ink.bottom, 80);

    // Inside a clipping view of 40 x 40 points at the origin, the frame is the view's.
    control.clippingFrame = host::EditorRect { 0, 0, 40, 40 };
    const PaintedInk clipped = paint({ &control });
    ASSERT_GT(clipped.count, 0);
    EXPECT_LE(clipped.right, 80);
    EXPECT_GE(clipped.left, ink.left);

    control.hidden = true;
    EXPECT_EQ(paint({ &control }).count, 0);
}

TEST_F(TextControlPainterTest, BackgroundCaretAndClearButtonShowAsTheControlSays)
{
    host::HostTextEditor control(false, nullptr);
    control.hidden = false;
    control.frame = { 10, 10, 100, 30 };
    control.fontName = "Helvetica";
    control.fontSize = 14;
    control.backgroundColor = 0xff00ff00;
    const PaintedInk background = paint({ &control }, 0xff00ff00);
    EXPECT_EQ(background.count, 200 * 60);

    // While it edits an empty field shows the caret in the tint at its start.
    control.backgroundColor = 0;
    EXPECT_EQ(paint({ &control }).count, 0);
    ASSERT_TRUE(control.becomeFirstResponder());
    const PaintedInk caret = paint({ &control });
    ASSERT_GT(caret.count, 0);
    EXPECT_LE(caret.right - caret.left, 6);
    EXPECT_LE(caret.left, 22);

    // The clear button shows while the field edits text, at its right end.
    control.setText(u"x");
    control.clearButtonMode = 1;
    const PaintedInk withButton = paint({ &control });
    EXPECT_GT(withButton.right, 170);
    control.resignFirstResponder();
    EXPECT_LT(paint({ &control }).right, 60);
}

} // namespace
} // namespace tapestry
