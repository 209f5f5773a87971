// The system player's plane in the view: its picture composed under the stage's pixels wherever
// they are not opaque, placed by its destination and source rectangles; the stage turns
// transparent while a plane shows and back when none does.

#include "runtime/stage/SystemVideoPlane.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/stage/View.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

// A plane whose placement the test sets.
class PlacedPlane final : public SystemVideoPlane {
public:
    using SystemVideoPlane::SystemVideoPlane;
    void place(const SRECT& dest, const SRECT& source)
    {
        m_destRect = dest;
        m_sourceRect = source;
        m_visible = true;
    }
};

class SystemVideoPlaneTest : public test::ViewFixture { };

uint32_t pixelAt(PixelBuffer& pixels, int32_t x, int32_t y)
{
    pixels.lockPixels(nullptr, 0);
    const uint32_t value = reinterpret_cast<const uint32_t*>(pixels.row(y))[x];
    pixels.unlockPixels(0);
    return value;
}

void fill(PixelBuffer& pixels, uint32_t value)
{
    pixels.lockPixels(nullptr, 0);
    for (int32_t y = 0; y < pixels.height(); ++y)
        for (int32_t x = 0; x < pixels.width(); ++x)
            reinterpret_cast<uint32_t*>(pixels.row(y))[x] = value;
    pixels.unlockPixels(0);
}

TEST_F(SystemVideoPlaneTest, ThePictureShowsWhereTheStageIsNotOpaque)
{
    PixelBuffer target(8, 4, PixelBuffer::kARGB32);
    fill(target, 0x00000000);
    // The stage: opaque red on the left column, half-covering white (premultiplied) at (1, 0).
    target.lockPixels(nullptr, 0);
    for (int32_t y = 0; y < 4; ++y)
        reinterpret_cast<uint32_t*>(target.row(y))[0] = 0xFFFF0000;
    reinterpret_cast<uint32_t*>(target.row(0))[1] = 0x80808080;
    target.unlockPixels(0);
    // A 4 x 2 picture of four columns, drawn twice its size over the whole target.
    const std::vector<uint32_t> picture
        = { 0xFF0000FF, 0xFF00FF00, 0xFF123456, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00, 0xFF123456, 0xFFFFFFFF };
    PlacedPlane plane(view.get());
    plane.setPicture(picture.data(), 4, 2);
    plane.place({ 0, 8, 0, 4 }, { 0, 4, 0, 2 });

    plane.composeUnder(target);
    EXPECT_EQ(pixelAt(target, 3, 2), 0x00000000u) << "a plane that does not show composes nothing";
    plane.setShown(true);
    plane.composeUnder(target);
    EXPECT_EQ(pixelAt(target, 0, 1), 0xFFFF0000u) << "the opaque stage covers the picture";
    EXPECT_EQ(pixelAt(target, 2, 3), 0xFF00FF00u) << "column 1 of the picture at twice its size";
    EXPECT_EQ(pixelAt(target, 5, 0), 0xFF123456u);
    EXPECT_EQ(pixelAt(target, 7, 3), 0xFFFFFFFFu);
    // Half of the white stage over the blue picture.
    EXPECT_EQ(pixelAt(target, 1, 0), 0xFF8080FFu);
}

TEST_F(SystemVideoPlaneTest, TheStageIsTransparentExactlyWhileAPlaneShows)
{
    DisplayList* list = view->displayList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->transparent());
    PlacedPlane plane(view.get());
    view->addSystemPlane(&plane);
    view->videoPlaneShownChanged();
    EXPECT_FALSE(list->transparent()) << "a plane that does not show";
    plane.setShown(true);
    view->videoPlaneShownChanged();
    EXPECT_TRUE(list->transparent());
    EXPECT_TRUE(view->showsVideoPlane());
    PixelBuffer target(2, 2, PixelBuffer::kARGB32);
    EXPECT_TRUE(view->composeVideoPlanes(target));
    view->removeSystemPlane(&plane);
    EXPECT_FALSE(list->transparent()) << "no plane shows any more";
    EXPECT_FALSE(view->composeVideoPlanes(target));
}

// A plane outliving its view (the system player's stream closes when the player core goes, after
// the view) no longer reaches it: hiding the plane then touches no view.
TEST_F(SystemVideoPlaneTest, APlaneOutlivingItsViewNoLongerReachesIt)
{
    PlacedPlane plane(view.get());
    view->addSystemPlane(&plane);
    plane.setShown(true);
    view->videoPlaneShownChanged();
    view.reset();
    EXPECT_EQ(plane.getView(), nullptr);
    plane.setShown(false);
}

} // namespace
} // namespace tapestry
