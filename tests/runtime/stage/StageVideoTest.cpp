#include "runtime/stage/StageVideo.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/stage/SoftwareVideoPlane.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

TEST(StageVideo, PlanesAreOrderedByDepthAndEqualDepthsKeepTheirListOrder)
{
    struct Case {
        std::vector<StageVideoPlaneRecord> records;
        std::vector<int32_t> expectedEntries;
    };
    const Case cases[] = {
        // Two at one depth keep their order.
        { { { nullptr, 5, 0 }, { nullptr, 5, 1 } }, { 0, 1 } },
        // A deeper one moves behind.
        { { { nullptr, 9, 0 }, { nullptr, 5, 1 }, { nullptr, 5, 2 } }, { 1, 2, 0 } },
        { { { nullptr, 3, 0 }, { nullptr, 1, 1 }, { nullptr, 2, 2 }, { nullptr, 1, 3 } }, { 1, 3, 2, 0 } },
        { {}, {} },
    };
    for (Case c : cases) {
        orderStageVideoPlanes(c.records);
        std::vector<int32_t> entries;
        for (const StageVideoPlaneRecord& record : c.records)
            entries.push_back(record.entryIndex);
        EXPECT_EQ(entries, c.expectedEntries);
    }
}

// A grey-ramp 4:2:0 frame of the size.
struct YuvFrame {
    YuvFrame(int32_t width, int32_t height)
        : y(size_t(width * height))
        , u(size_t(width / 2 * ((height + 1) / 2)), 90)
        , v(size_t(width / 2 * ((height + 1) / 2)), 200)
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + i % 220);
        planes.y = y.data();
        planes.u = u.data();
        planes.v = v.data();
        planes.lumaStride = width;
        planes.chromaStride = width / 2;
        planes.width = width;
        planes.height = height;
    }
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
    YuvPlanes planes;
};

// The whole frame converted on this thread alone.
std::vector<uint8_t> convertedAlone(const YuvPlanes& planes, int32_t matrix, int32_t stride)
{
    std::vector<uint8_t> pixels(size_t(stride) * size_t(planes.height));
    VideoImage image;
    image.width = planes.width;
    image.height = planes.height;
    image.rowBytes = stride;
    image.pixels = pixels.data();
    ColorConverter::create(matrix, 0)->convert420(planes, image);
    return pixels;
}

TEST(SoftwareVideoPlane, ConvertsBelow64RowsHereAndFrom64InEqualBandsOverTheIdleWorkers)
{
    tbgc::test::ScopedHeap heap;
    BackgroundThreadManager pool(3);
    ASSERT_EQ(pool.count(), 3);
    SoftwareVideoPlane plane(&pool);
    struct Case {
        int32_t rows;
        yuv::BandPlan expected;
    };
    for (const Case& c : { Case { 63, { 1, 63, 63 } }, Case { 64, { 4, 16, 16 } }, Case { 70, { 4, 17, 19 } } }) {
        SCOPED_TRACE(c.rows);
        YuvFrame frame(32, c.rows);
        VideoFrameBuffer* buffer = plane.createFrameBuffer(0, 32, c.rows);
        ASSERT_NE(buffer, nullptr);
        buffer->setYuvPending(frame.planes);
        const yuv::BandPlan plan = buffer->convertRows(0, c.rows, &pool);
        EXPECT_EQ(plan.bands, c.expected.bands);
        EXPECT_EQ(plan.rowsPerBand, c.expected.rowsPerBand);
        EXPECT_EQ(plan.lastBandRows, c.expected.lastBandRows);
        // Every band was converted as the calling thread alone converts the frame.
        const std::vector<uint8_t> expected
            = convertedAlone(frame.planes, ColorConverter::kBt601, buffer->bitmap()->rowBytes());
        EXPECT_EQ(std::memcmp(buffer->bitmap()->getPixels(), expected.data(), expected.size()), 0);
        plane.releaseFrameBuffer(0);
    }
    // Rows past the frame's end are not converted.
    YuvFrame frame(16, 8);
    VideoFrameBuffer* buffer = plane.createFrameBuffer(1, 16, 8);
    buffer->setYuvPending(frame.planes);
    EXPECT_EQ(buffer->convertRows(8, 10, &pool).rowsPerBand, 0);
    EXPECT_EQ(buffer->convertRows(4, 10, &pool).lastBandRows, 4);
}

// The conversion takes the matrix of the plane's source at each frame, and its table with it.
TEST(SoftwareVideoPlane, EachConversionUsesTheMatrixOfThePlanesSource)
{
    SoftwareVideoPlane plane;
    YuvFrame frame(8, 4);
    VideoFrameBuffer* buffer = plane.createFrameBuffer(0, 8, 4);
    ASSERT_NE(buffer, nullptr);
    const int32_t stride = buffer->bitmap()->rowBytes();
    for (int32_t matrix : { ColorConverter::kBt709, ColorConverter::kBt601 }) {
        // 2.1124 scaled by 224/255 is BT.709's 1.8556.
        plane.setColorSource(matrix == ColorConverter::kBt709, matrix == ColorConverter::kBt709 ? 2.1124 : 1.772);
        buffer->setYuvPending(frame.planes);
        buffer->convertRows(0, 4, nullptr);
        EXPECT_EQ(buffer->matrix(), matrix);
        const std::vector<uint8_t> expected = convertedAlone(frame.planes, matrix, stride);
        EXPECT_EQ(std::memcmp(buffer->bitmap()->getPixels(), expected.data(), expected.size()), 0) << matrix;
    }
}

TEST(SoftwareVideoPlane, ResizingTheBufferBeingShownLeavesItsBitmapWithThePlane)
{
    SoftwareVideoPlane plane;
    VideoFrameBuffer* buffer = plane.createFrameBuffer(0, 8, 4);
    ASSERT_NE(buffer, nullptr);
    plane.setCurrentIndex(0);
    BitmapBits* shown = plane.getFrameBitmap();
    ASSERT_EQ(shown, buffer->bitmap());
    // Same size: nothing changes.
    EXPECT_TRUE(buffer->resize(8, 4));
    EXPECT_EQ(buffer->bitmap(), shown);
    EXPECT_TRUE(buffer->resize(16, 8));
    EXPECT_NE(buffer->bitmap(), shown);
    // The renderer may still draw the old bitmap: it is whole until the plane shows another.
    EXPECT_EQ(plane.shownBitmap(), shown);
    std::memset(shown->getPixels(), 0x7F, size_t(shown->rowBytes()) * 4);
    EXPECT_EQ(plane.getFrameBitmap(), buffer->bitmap());
    EXPECT_EQ(buffer->bitmap()->getWidth(), 16);
    // A frame of 24-bit pixels is widened to four bytes a pixel.
    std::vector<uint8_t> rgb(16 * 8 * 3, 0x11);
    buffer->copyPixels(rgb.data(), 16 * 3, true);
    EXPECT_EQ(buffer->bitmap()->getPixels()[0], 0x11);
    EXPECT_EQ(buffer->bitmap()->getPixels()[3], 0);
}

} // namespace
} // namespace tapestry
