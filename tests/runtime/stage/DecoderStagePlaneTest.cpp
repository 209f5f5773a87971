// The plane a view makes for a video decoder on a stage video: sized for the decoder's frames, its
// YUV frames converted into the current buffer of its ring and shown by its view plane (the stage
// turns transparent while it shows), the colour space of the conversion it was given.

#include "runtime/stage/DecoderStagePlane.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/stage/View.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

class DecoderStagePlaneTest : public test::ViewFixture { };

// A flat 4:2:0 frame of the size.
struct FlatFrame {
    FlatFrame(int32_t width, int32_t height, uint8_t y, uint8_t u, uint8_t v)
        : luma(size_t(width * height), y)
        , cb(size_t((width / 2) * (height / 2)), u)
        , cr(size_t((width / 2) * (height / 2)), v)
    {
        planes.y = luma.data();
        planes.u = cb.data();
        planes.v = cr.data();
        planes.lumaStride = width;
        planes.chromaStride = width / 2;
        planes.width = width;
        planes.height = height;
    }
    std::vector<uint8_t> luma, cb, cr;
    YuvPlanes planes;
};

TEST_F(DecoderStagePlaneTest, FramesAreConvertedIntoTheRingAndShownUnderTheStage)
{
    auto plane = std::make_unique<DecoderStagePlane>(view.get(), nullptr);
    FlatFrame white(16, 8, 235, 128, 128);
    EXPECT_FALSE(plane->uploadFrame(white.planes, 8)) << "no buffers before a size";
    EXPECT_FALSE(plane->nextBuffer());
    EXPECT_FALSE(plane->initialise(0, 8));
    ASSERT_TRUE(plane->initialise(16, 8));
    EXPECT_EQ(plane->width(), 16);
    EXPECT_EQ(plane->height(), 8);
    EXPECT_EQ(plane->viewPlane().frameWidth(), 16);
    EXPECT_EQ(plane->viewPlane().videoHeight(), 8);
    EXPECT_FALSE(plane->viewPlane().shown()) << "nothing shows before a frame";

    ASSERT_TRUE(plane->nextBuffer());
    EXPECT_EQ(plane->currentBuffer(), 1);
    FlatFrame broken(16, 8, 235, 128, 128);
    broken.planes.u = nullptr;
    EXPECT_FALSE(plane->uploadFrame(broken.planes, 8));
    ASSERT_TRUE(plane->uploadFrame(white.planes, 8));
    const uint32_t* picture = plane->viewPlane().picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(plane->viewPlane().pictureWidth(), 16);
    EXPECT_EQ(picture[0] | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(picture[16 * 8 - 1] | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_TRUE(plane->viewPlane().shown());
    EXPECT_TRUE(view->showsVideoPlane());
    EXPECT_TRUE(view->displayList()->transparent()) << "the stage lets the plane through";

    // The next frame goes into the other buffer of the ring and takes its place.
    ASSERT_TRUE(plane->nextBuffer());
    EXPECT_EQ(plane->currentBuffer(), 0);
    FlatFrame black(16, 8, 16, 128, 128);
    ASSERT_TRUE(plane->uploadFrame(black.planes, 8));
    EXPECT_NE(plane->viewPlane().picture(), picture);
    EXPECT_EQ(plane->viewPlane().picture()[5] & 0x00FFFFFFu, 0u);

    // A new size drops the picture until the next frame.
    ASSERT_TRUE(plane->resize(32, 16));
    EXPECT_EQ(plane->viewPlane().picture(), nullptr);
    EXPECT_EQ(plane->viewPlane().frameWidth(), 32);

    plane->setShown(false);
    EXPECT_FALSE(view->showsVideoPlane());
    plane->setShown(true);
    FlatFrame large(32, 16, 235, 128, 128);
    ASSERT_TRUE(plane->uploadFrame(large.planes, 16));
    EXPECT_TRUE(view->showsVideoPlane());
    plane.reset();
    EXPECT_FALSE(view->showsVideoPlane()) << "a plane that goes leaves the view";
    EXPECT_FALSE(view->displayList()->transparent());
}

TEST_F(DecoderStagePlaneTest, TheColourSpaceIsTheConversionsTypeAndRange)
{
    DecoderStagePlane plane(view.get(), nullptr);
    struct Case {
        int32_t code;
        int32_t type;
        bool fullRange;
    };
    const float matrix[9] = { 1, 0, 1.4f, 1, -0.3f, -0.7f, 1, 1.8f, 0 };
    for (const Case c : { Case { 6, 6, false }, Case { 0, 0, false }, Case { 1, 1, false }, Case { 17, 1, true },
             Case { 19, 3, true }, Case { 6, 6, false } }) {
        plane.setColorConversion(c.code == 6 ? nullptr : matrix, c.code >= 16 ? 0 : 16, c.code);
        int32_t type = -1;
        bool fullRange = !c.fullRange;
        plane.colorSpace(type, fullRange);
        EXPECT_EQ(type, c.type) << c.code;
        EXPECT_EQ(fullRange, c.fullRange) << c.code;
    }
}

// The frames are converted as the decoder converts them itself: with the matrix and the range of
// the code given (one converter for both), BT.601 at video range for RGB or a code of no type.
TEST_F(DecoderStagePlaneTest, FramesAreConvertedWithTheCodesMatrixAndRange)
{
    DecoderStagePlane plane(view.get(), nullptr);
    ASSERT_TRUE(plane.initialise(16, 8));
    // Luma below video black and above video white, and strong chroma: every matrix and range
    // gives other pixels.
    FlatFrame frame(16, 8, 0, 40, 220);
    for (int32_t i = 0; i < 16 * 8; ++i)
        frame.luma[size_t(i)] = uint8_t(i * 2);
    struct Case {
        int32_t code;
        int32_t matrix;
        int32_t fullRange;
    };
    std::vector<std::vector<uint32_t>> seen;
    for (const Case c : { Case { 0, 0, 0 }, Case { 1, 1, 0 }, Case { 2, 2, 0 }, Case { 3, 3, 0 }, Case { 16, 0, 1 },
             Case { 17, 1, 1 }, Case { 19, 3, 1 }, Case { 6, 0, 0 }, Case { 4, 0, 0 } }) {
        SCOPED_TRACE(c.code);
        const float matrix[9] = { 1, 0, 1.4f, 1, -0.3f, -0.7f, 1, 1.8f, 0 };
        plane.setColorConversion(c.code == 6 ? nullptr : matrix, c.code >= 16 ? 0 : 16, c.code);
        ASSERT_TRUE(plane.nextBuffer());
        ASSERT_TRUE(plane.uploadFrame(frame.planes, 8));
        const uint32_t* picture = plane.viewPlane().picture();
        ASSERT_NE(picture, nullptr);
        std::unique_ptr<ColorConverter> converter = ColorConverter::create(c.matrix, c.fullRange);
        std::vector<uint32_t> expected(16 * 8);
        VideoImage image;
        image.width = 16;
        image.height = 8;
        image.rowBytes = 16 * 4;
        image.pixels = reinterpret_cast<uint8_t*>(expected.data());
        converter->convert420(frame.planes, image);
        EXPECT_EQ(std::vector<uint32_t>(picture, picture + 16 * 8), expected);
        seen.push_back(expected);
    }
    // The cases differ where their matrix or range does.
    for (size_t i = 1; i < 7; ++i)
        EXPECT_NE(seen[i], seen[0]) << i;
    EXPECT_EQ(seen[7], seen[0]);
}

} // namespace
} // namespace tapestry
