/*
 * Checks that turning an image to an orientation moves each pixel to the right place and gives the
 * result the screen's scale. The source images carry a different number in each pixel, so a single
 * lookup tells where a pixel went. The screen's scale comes from the active app descriptor, which
 * is shared by the whole process. A test that needs another scale therefore installs a descriptor
 * for its own duration.
 */
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/CTImage.h"
#include "platform/ios/CTImageExtensions.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace tapestry {
namespace {

// Runs on a device of the given scale while it lives (no descriptor: scale 1).
class DeviceScale {
public:
    // The descriptor takes over ownership of everything built here and stays active until the
    // destructor clears it. Without that clearing, later tests would be drawn at this scale.
    explicit DeviceScale(double scale)
    {
        DeviceProfile device = DeviceProfile::phone();
        device.scale = scale;
        CTAppDescriptor::setActiveDescriptor(
            std::make_unique<CTAppDescriptor>("/apps/My.app", "My", InfoDictionary {}, device));
    }
    ~DeviceScale() { CTAppDescriptor::setActiveDescriptor(nullptr); }
};

// Numbers the pixels from 1, row by row, with full alpha: in a 3 x 2 image the bottom right pixel
// is 6. Starting at 1 keeps even the first pixel apart from plain opaque black.
std::shared_ptr<const CTImage> numberedImage(int32_t width, int32_t height, double scale = 1)
{
    auto image = std::make_shared<CTImage>(width, height, scale);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            image->setPixel(x, y, 0xff000000u | static_cast<uint32_t>(y * width + x + 1));
    }
    return image;
}

TEST(ImageOrientationTest, UpAnswersTheImageItselfAndUnknownOrientationsNothing)
{
    auto image = numberedImage(3, 2);
    // Compares the pointers: the same object must come back, not an equal copy.
    EXPECT_EQ(imageRotatedToOrientation(image, ImageOrientationUp), image);
    EXPECT_EQ(imageRotatedToOrientation(image, 8), nullptr);
    EXPECT_EQ(imageRotatedToOrientation(image, -1), nullptr);
    EXPECT_EQ(imageRotatedToOrientation(nullptr, ImageOrientationRight), nullptr);
    // An image with no width has nothing to draw and gives no image, just like a null one.
    EXPECT_EQ(imageRotatedToOrientation(std::make_shared<CTImage>(0, 5), ImageOrientationDown), nullptr);
}

TEST(ImageOrientationTest, EachOrientationMovesEveryPixelWhereItStandsUpright)
{
    // These must stay constants with values known at compile time. The lambdas below use them
    // without capturing, and only lambdas that capture nothing convert to plain function pointers.
    const int32_t w = 3;
    const int32_t h = 2;
    struct Case {
        int32_t orientation;
        bool swaps;
        // Where the source pixel (x, y) lands.
        int32_t (*column)(int32_t x, int32_t y);
        int32_t (*row)(int32_t x, int32_t y);
    };
    // For orientation right, the source pixel (0, 0) lands in column 2 - 1 - 0 = 1 and row 0, the
    // top right corner of a result 2 wide and 3 high.
    const Case cases[] = {
        { ImageOrientationDown, false, [](int32_t x, int32_t) { return w - 1 - x; },
            [](int32_t, int32_t y) { return h - 1 - y; } },
        { ImageOrientationLeft, true, [](int32_t, int32_t y) { return y; },
            [](int32_t x, int32_t) { return w - 1 - x; } },
        { ImageOrientationRight, true, [](int32_t, int32_t y) { return h - 1 - y; },
            [](int32_t x, int32_t) { return x; } },
        { ImageOrientationUpMirrored, false, [](int32_t x, int32_t) { return w - 1 - x; },
            [](int32_t, int32_t y) { return y; } },
        { ImageOrientationDownMirrored, false, [](int32_t x, int32_t) { return x; },
            [](int32_t, int32_t y) { return h - 1 - y; } },
        { ImageOrientationLeftMirrored, true, [](int32_t, int32_t y) { return h - 1 - y; },
            [](int32_t x, int32_t) { return w - 1 - x; } },
        { ImageOrientationRightMirrored, true, [](int32_t, int32_t y) { return y; },
            [](int32_t x, int32_t) { return x; } },
    };
    auto image = numberedImage(w, h);
    for (const Case& c : cases) {
        auto turned = imageRotatedToOrientation(image, c.orientation);
        ASSERT_NE(turned, nullptr) << c.orientation;
        // A quarter turn, mirrored or not, swaps the sides, and a half turn or a plain mirroring
        // keeps them.
        EXPECT_EQ(turned->widthPixels(), c.swaps ? h : w) << c.orientation;
        EXPECT_EQ(turned->heightPixels(), c.swaps ? w : h) << c.orientation;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                EXPECT_EQ(turned->pixel(c.column(x, y), c.row(x, y)), image->pixel(x, y))
                    << "orientation " << c.orientation << " pixel " << x << "," << y;
        }
    }
}

TEST(ImageOrientationTest, TheRedrawnImageHasTheScreensScale)
{
    DeviceScale device(2);
    // The source has scale 1, so its 100 x 50 pixels are as many points. Turned, they are 50 x 100
    // points, which at scale 2 makes 100 x 200 pixels.
    auto image = numberedImage(100, 50);
    auto right = imageRotatedToOrientation(image, ImageOrientationRight);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->widthPoints(), 50);
    EXPECT_EQ(right->heightPoints(), 100);
    EXPECT_EQ(right->widthPixels(), 100);
    EXPECT_EQ(right->heightPixels(), 200);
    // The source's top-left pixel covers the top-right 2 x 2 pixels of the result.
    EXPECT_EQ(right->pixel(99, 0), image->pixel(0, 0));
    EXPECT_EQ(right->pixel(98, 1), image->pixel(0, 0));
    // The opposite corner: source pixel (99, 49) turns to point (0, 99) and covers columns 0 and 1
    // of rows 198 and 199.
    EXPECT_EQ(right->pixel(0, 199), image->pixel(99, 49));

    auto down = imageRotatedToOrientation(image, ImageOrientationDown);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->widthPoints(), 100);
    EXPECT_EQ(down->heightPoints(), 50);
    EXPECT_EQ(down->pixel(199, 99), image->pixel(0, 0));
}

TEST(ImageOrientationTest, DegreesBecomeRadians)
{
    EXPECT_DOUBLE_EQ(radiansFromDegrees(90), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(radiansFromDegrees(-180), -std::numbers::pi);
    // Zero must come out exactly, while the other two allow for rounding in the last places.
    EXPECT_EQ(radiansFromDegrees(0), 0);
}

} // namespace
} // namespace tapestry
