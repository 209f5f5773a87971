/*
 * Checks how a video plane turns a frame size, stage rectangle, zoom, pan and borders into a
 * source and a destination rectangle, and how a buffered plane keeps its ring of decode surfaces.
 * The placement tests set these inputs, together with the view geometry held by a stub client, and
 * call updatePlacement, after which the plane's rectangles and visibility are read back. A counter
 * stands in for applying the placement, so a test can tell a recomputed placement from an applied
 * one. The ring tests use surfaces owned by the test plane and count creations and destructions to
 * tell reuse from replacement.
 */
#include "runtime/stage/VideoPlane.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tapestry {
namespace {

// A client whose view rectangle, offset and stage scaling the test sets.
class PlacementClient : public ViewClient {
public:
    explicit PlacementClient(View* view)
        : ViewClient(view)
    {
    }
    void getClientSize(SRECT& out) override { out = viewRect; }
    void getViewOffset(int32_t (&out)[2]) override
    {
        out[0] = offset[0];
        out[1] = offset[1];
    }
    bool isStageScaled() override { return scaled; }
    SRECT viewRect { 0, 640, 0, 480 };
    int32_t offset[2] = { 0, 0 };
    bool scaled = false;
};

// A plane with flags fixed at construction, whose applyPlacement only counts its calls. setFrame
// writes the base's frame size and nothing more, so the rectangles follow at the next
// updatePlacement.
class Plane : public VideoPlane {
public:
    Plane(View* view, uint32_t flags)
        : VideoPlane(view)
        , m_flags(flags)
    {
    }
    uint32_t placementFlags() const override { return m_flags; }
    void applyPlacement() override { ++applied; }
    void setFrame(int32_t width, int32_t height)
    {
        m_frameWidth = width;
        m_frameHeight = height;
    }
    int32_t applied = 0;

private:
    uint32_t m_flags;
};

bool same(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

::testing::AssertionResult rectIs(const SRECT& actual, const SRECT& expected)
{
    if (same(actual, expected))
        return ::testing::AssertionSuccess();
    // The edges print as xmin, xmax, ymin, ymax, the same order in which the brace lists in these
    // tests give them.
    return ::testing::AssertionFailure() << "{" << actual.xmin << ", " << actual.xmax << ", " << actual.ymin << ", "
                                         << actual.ymax << "} instead of {" << expected.xmin << ", " << expected.xmax
                                         << ", " << expected.ymin << ", " << expected.ymax << "}";
}

class VideoPlaneTest : public test::ViewFixture {
protected:
    VideoPlaneTest()
    {
        // The base fixture has already made the view when this body runs. The raw pointer is taken
        // before the move because the view owns the client afterwards; it is valid only while the
        // view keeps that client.
        auto owned = std::make_unique<PlacementClient>(view.get());
        client = owned.get();
        view->setClient(std::move(owned));
    }
    PlacementClient* client = nullptr;
};

TEST_F(VideoPlaneTest, ZoomAndPanChooseThePartOfTheFrameShown)
{
    struct Case {
        double zoomX, zoomY, panX, panY;
        BorderRect borders;
        SRECT source;
    };
    // At zoom 2 a 640 by 480 frame shows 320 by 240 of itself. Pan 0 centres that part (120 to 360
    // down), pan 1 pushes it against the right edge (320 to 640) and pan -1 against the left or
    // top. The borders read left, top, right, bottom: 10, 20, 30, 40 leave 10 to 610 across and 20
    // to 440 down.
    const Case cases[] = {
        { 1, 1, 0, 0, {}, { 0, 640, 0, 480 } },
        { 2, 2, 1, 0, {}, { 320, 640, 120, 360 } },
        { 2, 2, -1, -1, {}, { 0, 320, 0, 240 } },
        // Zoom is held to 1..8 and pan to -1..1.
        { 20, 20, 0, 0, {}, { 280, 360, 210, 270 } },
        { 8, 8, 0, 0, {}, { 280, 360, 210, 270 } },
        { 0.5, 0.5, 0, 0, {}, { 0, 640, 0, 480 } },
        { 2, 2, 5, 0, {}, { 320, 640, 120, 360 } },
        // Borders narrow the picture that is zoomed.
        { 1, 1, 0, 0, { 10, 20, 30, 40 }, { 10, 610, 20, 440 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zoomX << " " << c.panX << " " << c.panY);
        Plane plane(view.get(), 0);
        plane.setFrame(640, 480);
        plane.setBorders(c.borders);
        plane.setStageRect({ 0, 640, 0, 480 });
        plane.setZoomAndPan(c.zoomX, c.zoomY, c.panX, c.panY);
        // The first argument forces applying an unchanged placement; the second is the mode, where
        // 1 scales the destination with the fitted stage.
        plane.updatePlacement(false, 1);
        EXPECT_TRUE(plane.visible());
        EXPECT_TRUE(rectIs(plane.sourceRect(), c.source));
    }
}

TEST_F(VideoPlaneTest, TheStageIsLetterboxedIntoTheView)
{
    view->setStageFrameRect({ 0, 1024, 0, 768 });
    client->scaled = true;
    Plane plane(view.get(), 0);
    SRECT fit;
    ASSERT_TRUE(plane.fitStageInView({ 0, 2048, 0, 1536 }, fit));
    EXPECT_TRUE(rectIs(fit, { 0, 2048, 0, 1536 }));
    // Height limits the fit here: 1000 / 768 makes the 1024 wide stage 1333.3 wide, leaving 357.3
    // on each side. The edges 357.3 and 1690.7 are cut to 357 and 1690, not rounded.
    ASSERT_TRUE(plane.fitStageInView({ 0, 2048, 0, 1000 }, fit));
    EXPECT_TRUE(rectIs(fit, { 357, 1690, 0, 1000 }));
    // Width limits the fit here: the stage becomes 1000 by 750, and half of the remaining 1298
    // rows puts its top at 649.
    ASSERT_TRUE(plane.fitStageInView({ 0, 1000, 0, 2048 }, fit));
    EXPECT_TRUE(rectIs(fit, { 0, 1000, 649, 1399 }));

    // A stage video at the stage's right half lands in the right half of the fitted stage, and the
    // view's origin is taken off before the offset is added.
    client->viewRect = { 100, 2148, 50, 1050 };
    // The offset equals the view's origin, so the two cancel and the stage lands where it would in
    // a view starting at 0, 0.
    client->offset[0] = 100;
    client->offset[1] = 50;
    plane.setFrame(320, 240);
    plane.setStageRect({ 512, 1024, 0, 384 });
    plane.updatePlacement(false, 1);
    EXPECT_TRUE(plane.visible());
    // Stage x 512 is 666.7 in the fitted stage, which added to the left margin gives 1023 after
    // cutting; stage y 384 gives 500.
    EXPECT_TRUE(rectIs(plane.destRect(), { 1023, 1690, 0, 500 }));
    // Mode 0 keeps the stage frame's size from the mapped corner.
    SRECT dest, source;
    plane.computePlacement(dest, source, 0);
    EXPECT_TRUE(rectIs(dest, { 1023, 2047, 0, 768 }));

    // Nothing fits without a scaled stage.
    client->scaled = false;
    EXPECT_FALSE(plane.fitStageInView({ 0, 2048, 0, 1000 }, fit));
    // Scaling is turned on again below, so that the second refusal comes from the empty stage
    // frame and not from the client.
    view->setStageFrameRect(SRECT::empty());
    client->scaled = true;
    EXPECT_FALSE(plane.fitStageInView({ 0, 2048, 0, 1000 }, fit));
}

TEST_F(VideoPlaneTest, ClippingMovesTheSourceEdgesByTheShareCutOff)
{
    client->viewRect = { 0, 640, 0, 480 };
    // Flag 0x02 makes the plane clip to the view.
    Plane clipped(view.get(), 0x02);
    clipped.setFrame(400, 200);
    // Half of the destination is right of the view.
    clipped.setStageRect({ 440, 840, 100, 300 });
    clipped.updatePlacement(false, 1);
    EXPECT_TRUE(clipped.visible());
    EXPECT_TRUE(rectIs(clipped.destRect(), { 440, 640, 100, 300 }));
    // 200 of the 400 destination columns are cut off on the right, so the source loses the right
    // half of its 400 columns.
    EXPECT_TRUE(rectIs(clipped.sourceRect(), { 0, 200, 0, 200 }));
    // Above and left of the view.
    clipped.setStageRect({ -100, 300, -50, 150 });
    clipped.updatePlacement(false, 1);
    EXPECT_TRUE(rectIs(clipped.destRect(), { 0, 300, 0, 150 }));
    // 100 of 400 columns and 50 of 200 rows are cut off, this time from the left and top, so xmin
    // and ymin of the source move instead.
    EXPECT_TRUE(rectIs(clipped.sourceRect(), { 100, 400, 50, 200 }));

    // Without the flag the destination leaves the view and the source stays whole; flipped, the
    // rectangle is mirrored inside the view's height.
    Plane flipped(view.get(), 0x04);
    flipped.setFrame(400, 200);
    flipped.setStageRect({ 440, 840, 100, 300 });
    flipped.updatePlacement(false, 1);
    EXPECT_TRUE(rectIs(flipped.destRect(), { 440, 840, 180, 380 }));
    EXPECT_TRUE(rectIs(flipped.sourceRect(), { 0, 400, 0, 200 }));
}

TEST_F(VideoPlaneTest, InvisibleAndUnplacedPlanesAndWhenPlacementIsApplied)
{
    Plane plane(view.get(), 0);
    plane.setFrame(320, 240);
    plane.setStageRect({ 0, 320, 0, 240 });
    plane.updatePlacement(false, 1);
    EXPECT_EQ(plane.applied, 1);
    EXPECT_TRUE(plane.visible());
    // The same result is not applied again unless forced.
    plane.updatePlacement(false, 1);
    EXPECT_EQ(plane.applied, 1);
    plane.updatePlacement(true, 1);
    EXPECT_EQ(plane.applied, 2);
    // A new order is applied.
    plane.setZOrder(3);
    plane.updatePlacement(false, 1);
    EXPECT_EQ(plane.applied, 3);
    EXPECT_EQ(plane.appliedZOrder(), 3);

    struct Case {
        SRECT stage;
        int32_t frameWidth;
        const char* why;
    };
    // A rectangle that ends exactly at 0 already counts as outside. The last case lies inside the
    // view, so its zero frame width alone hides it.
    const Case hidden[] = {
        { { -400, 0, 0, 100 }, 320, "left of the view" },
        { { 0, 100, -100, 0 }, 320, "above the view" },
        { { 641, 700, 0, 100 }, 320, "right of the view" },
        { { 0, 100, 481, 500 }, 320, "below the view" },
        { { 0, 100, 0, 100 }, 0, "no frame" },
    };
    for (const Case& c : hidden) {
        Plane other(view.get(), 0);
        other.setFrame(c.frameWidth, 240);
        other.setStageRect(c.stage);
        other.updatePlacement(false, 1);
        EXPECT_FALSE(other.visible()) << c.why;
        EXPECT_TRUE(rectIs(other.destRect(), c.stage)) << c.why;
    }
    // Unplaced, or without a view: the destination is the stage rectangle.
    Plane unplaced(view.get(), 0);
    // Order -1 means unplaced: the plane stays hidden although it has a frame and its rectangle
    // lies inside the view.
    unplaced.setZOrder(-1);
    unplaced.setFrame(320, 240);
    unplaced.setStageRect({ 0, 10, 0, 10 });
    unplaced.updatePlacement(false, 1);
    EXPECT_FALSE(unplaced.visible());
    EXPECT_TRUE(rectIs(unplaced.destRect(), { 0, 10, 0, 10 }));
    Plane viewless(nullptr, 0);
    viewless.setFrame(320, 240);
    SRECT dest, source;
    EXPECT_FALSE(viewless.computePlacement(dest, source, 1));
}

TEST_F(VideoPlaneTest, ColourSpacesAndConversions)
{
    Plane plane(view.get(), 0);
    int32_t code = 0;
    // Starts as the opposite of the expected value, so that the check below proves the call wrote
    // it.
    bool fullRange = true;
    EXPECT_TRUE(plane.getColorSpace(code, fullRange));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(fullRange);
    plane.setColorSpace(1, true);
    plane.getColorSpace(code, fullRange);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(fullRange);
    EXPECT_NE(plane.colorMatrix()[0], 0.0f);

    std::vector<int32_t> listed;
    // The walk ends when colorSpaceAt refuses an index, so it must return false past the last
    // entry. Each code from 0 to 3 is followed by the same code plus 16.
    for (int32_t i = 0; plane.colorSpaceAt(code, i); ++i)
        listed.push_back(code);
    EXPECT_EQ(listed, (std::vector<int32_t> { 0, 16, 1, 17, 2, 18, 3, 19 }));

    const float matrix[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // A code above 15 is stored without its 16, so 19 becomes 3; 4 and -1 are outside 0 to 3 and
    // are stored as 255.
    for (auto [given, stored] :
        { std::pair { 2, 2 }, std::pair { 19, 3 }, std::pair { 4, 255 }, std::pair { -1, 255 } }) {
        plane.setColorConversion(matrix, 0.0f, given);
        EXPECT_EQ(plane.colorSpace(), stored) << given;
    }
    EXPECT_EQ(plane.colorMatrix()[8], 9.0f);
    // Without a matrix the coefficients are cleared, while the black level is still taken.
    plane.setColorConversion(nullptr, 16.0f, 0);
    EXPECT_EQ(plane.colorMatrix()[8], 0.0f);
    EXPECT_EQ(plane.blackLevel(), 16.0f);
}

// A decode surface the test's back end makes: it resizes itself only when allowed.
class Surface : public DecodeSurface {
public:
    Surface(int32_t width, int32_t height, bool resizable)
        : m_width(width)
        , m_height(height)
        , m_resizable(resizable)
    {
    }
    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    // A refusal leaves the size as it was, which makes the ring replace the surface.
    bool resize(int32_t width, int32_t height) override
    {
        if (!m_resizable)
            return false;
        m_width = width;
        m_height = height;
        return true;
    }

private:
    int32_t m_width, m_height;
    bool m_resizable;
};

class RingPlane : public BufferedVideoPlane {
public:
    explicit RingPlane(View* view)
        : BufferedVideoPlane(view)
    {
    }
    // The surfaces are destroyed here because a virtual call from the base's destructor would no
    // longer reach this class's destroySurface. The map is still alive while this body runs.
    ~RingPlane() override
    {
        for (int32_t i = 0; i < kMaxSurfaces; ++i)
            if (m_surfaces[size_t(i)])
                destroySurface(i);
    }
    uint32_t placementFlags() const override { return 0; }
    void applyPlacement() override { ++applied; }
    int32_t applied = 0;
    int32_t created = 0;
    int32_t destroyed = 0;
    bool resizable = false;

protected:
    DecodeSurface* createSurface(int32_t index, int32_t width, int32_t height) override
    {
        ++created;
        // The map owns the surface and the ring gets a plain pointer, good until destroySurface
        // erases the slot's entry.
        owned[index] = std::make_unique<Surface>(width, height, resizable);
        return owned[index].get();
    }
    void destroySurface(int32_t index) override
    {
        ++destroyed;
        owned.erase(index);
    }

private:
    std::map<int32_t, std::unique_ptr<Surface>> owned;
};

TEST_F(VideoPlaneTest, TheRingHoldsAtMost24SurfacesAndReusesReleasedSlots)
{
    RingPlane ring(view.get());
    std::vector<DecodeSurface*> taken;
    for (int32_t i = 0; i < 24; ++i) {
        DecodeSurface* surface = ring.acquireSurface(64, 32);
        ASSERT_NE(surface, nullptr) << i;
        taken.push_back(surface);
    }
    EXPECT_EQ(ring.surfaceCount(), 24);
    EXPECT_EQ(ring.acquireSurface(64, 32), nullptr);
    ring.releaseSurface(taken[5]);
    // The ring is full, so the released slot is the one available; its size fits, and the same
    // object returns with nothing created.
    EXPECT_EQ(ring.acquireSurface(64, 32), taken[5]);
    EXPECT_EQ(ring.created, 24);

    // Presenting: the current slot, and a new size re-places the plane.
    EXPECT_TRUE(ring.presentSurface(taken[3]));
    EXPECT_EQ(ring.currentSurface(), 3);
    EXPECT_TRUE(ring.hasFrame());
    EXPECT_EQ(ring.frameWidth(), 64);
    EXPECT_EQ(ring.applied, 1);
    EXPECT_TRUE(ring.presentSurface(taken[4]));
    // The second surface has the same size as the first, so presenting it applies no new
    // placement.
    EXPECT_EQ(ring.applied, 1);
    Surface stranger(1, 1, false);
    EXPECT_FALSE(ring.presentSurface(&stranger));
    // Index -1 gives slot 5, the last one acquired, not slot 4, which was presented last.
    EXPECT_EQ(ring.surfaceAt(-1), taken[5]);
    EXPECT_EQ(ring.surfaceAt(24), nullptr);

    // A released surface of another size that cannot resize itself is made again.
    ring.releaseSurface(taken[5]);
    // This destroys the object behind taken[5], so that pointer must not be used from here on.
    DecodeSurface* bigger = ring.acquireSurface(128, 64);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(bigger->width(), 128);
    EXPECT_EQ(ring.destroyed, 1);
    EXPECT_EQ(ring.created, 25);

    // The slots are read through surfaceAt because taken[5] is stale.
    for (int32_t i = 0; i < 12; ++i)
        ring.releaseSurface(ring.surfaceAt(i));
    ring.releaseUnusedSurfaces();
    // The twelve released surfaces add to the one replaced earlier.
    EXPECT_EQ(ring.destroyed, 13);
    EXPECT_EQ(ring.surfaceAt(0), nullptr);
}

TEST_F(VideoPlaneTest, ResizingTheRingKeepsResizableSurfaces)
{
    RingPlane ring(view.get());
    ring.resizable = true;
    DecodeSurface* first = ring.acquireSurface(64, 32);
    ring.releaseSurface(first);
    EXPECT_TRUE(ring.resizeSurfaces(640, 360));
    // The first surface grows in place and keeps its address; the second creation is one further
    // surface.
    EXPECT_EQ(ring.created, 2);
    EXPECT_EQ(ring.destroyed, 0);
    EXPECT_EQ(first->width(), 640);
    EXPECT_EQ(ring.currentSurface(), -1);
    EXPECT_EQ(ring.frameWidth(), 640);
    EXPECT_EQ(ring.frameHeight(), 360);
}

} // namespace
} // namespace tapestry
