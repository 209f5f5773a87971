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

// The writer's buffer takes the plane's frame size when locked and gives the address of the
// rectangle; its bitmap goes out only while regions are given, and a bitmap handed out outlives
// a resize or the release of the write buffers until the next one goes out.
TEST(SoftwareVideoPlane, TheWriterLocksItsBufferAtTheFrameSizeAndHandsItsBitmapOutWithRegions)
{
    SoftwareVideoPlane plane;
    plane.setFrameSize(16, 8);
    int32_t rowBytes = 0;
    uint8_t* base = plane.lockWriteBuffer({ 2, 10, 3, 8 }, &rowBytes);
    VideoFrameBuffer* buffer = plane.writeBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(buffer->width(), 16);
    EXPECT_EQ(rowBytes, buffer->bitmap()->rowBytes());
    EXPECT_EQ(base, buffer->bitmap()->getPixels() + rowBytes * 3 + 2 * 4);
    YuvFrame frame(16, 8);
    buffer->setYuvPending(frame.planes);
    EXPECT_NE(plane.lockWriteBuffer({ 0, 16, 0, 8 }, &rowBytes), nullptr);
    EXPECT_FALSE(buffer->yuvPending()) << "a locked buffer drops its pending YUV frame";
    for (const SRECT& outside : { SRECT { 16, 20, 0, 1 }, SRECT { 0, 4, 8, 9 }, SRECT { -1, 4, 0, 1 } })
        EXPECT_EQ(plane.lockWriteBuffer(outside, &rowBytes), nullptr) << outside.xmin << "," << outside.ymin;

    EXPECT_EQ(plane.currentFrameBitmap(), nullptr) << "no regions yet";
    SRECT sources[6];
    SRECT destinations[6];
    for (int32_t i = 0; i < 6; ++i) {
        sources[i] = { i, i + 1, 0, 1 };
        destinations[i] = { 0, 1, i, i + 1 };
    }
    plane.setRegions(6, sources, destinations);
    SRECT readSources[SoftwareVideoPlane::kMaxRegions];
    SRECT readDestinations[SoftwareVideoPlane::kMaxRegions];
    ASSERT_EQ(plane.getRegions(readSources, readDestinations), 4) << "at most four pairs";
    EXPECT_EQ(readSources[3].xmin, 3);
    EXPECT_EQ(readDestinations[3].ymin, 3);
    BitmapBits* handedOut = plane.currentFrameBitmap();
    ASSERT_EQ(handedOut, buffer->bitmap());

    // A new frame size: the bitmap handed out stays whole with the plane.
    plane.setFrameSize(32, 16);
    ASSERT_NE(plane.lockWriteBuffer({ 0, 32, 0, 16 }, &rowBytes), nullptr);
    EXPECT_EQ(buffer->width(), 32);
    EXPECT_NE(buffer->bitmap(), handedOut);
    EXPECT_EQ(plane.writerBitmap(), handedOut);
    std::memset(handedOut->getPixels(), 0x22, size_t(handedOut->rowBytes()) * 8);
    EXPECT_EQ(plane.currentFrameBitmap(), buffer->bitmap()) << "the plane frees the old one now";

    // Released write buffers: the bitmap handed out stays until the next call; no regions remain.
    BitmapBits* last = plane.currentFrameBitmap();
    plane.releaseFrameBuffers();
    EXPECT_EQ(plane.writeBuffer(), nullptr);
    EXPECT_EQ(plane.getRegions(readSources, readDestinations), 0);
    std::memset(last->getPixels(), 0x33, size_t(last->rowBytes()) * 16);
    EXPECT_EQ(plane.currentFrameBitmap(), nullptr);
}

// A cleared frame drops its pending YUV frame; with hardware planes turned off it also carries the
// marker: on rows 1 to 4, four pixels of ff 00 00 ff from byte 4 and four from 20 bytes before the
// end of the row's pixels. A frame too narrow for a run gets none of it.
TEST(SoftwareVideoPlane, AClearedFrameCarriesTheMarkerOnlyWithHardwarePlanesOff)
{
    struct Case {
        int32_t width;
        bool disabled;
    };
    for (const Case& c : { Case { 10, false }, Case { 10, true }, Case { 4, true } }) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.disabled);
        SoftwareVideoPlane plane;
        plane.setHardwarePlanesDisabled(c.disabled);
        plane.setFrameSize(c.width, 6);
        int32_t rowBytes = 0;
        uint8_t* pixels = plane.lockWriteBuffer({ 0, c.width, 0, 6 }, &rowBytes);
        ASSERT_NE(pixels, nullptr);
        std::memset(pixels, 0x11, size_t(rowBytes) * 6);
        YuvFrame frame(c.width, 6);
        plane.writeBuffer()->setYuvPending(frame.planes);
        plane.clearCurrentFrame();
        EXPECT_TRUE(plane.writeBuffer()->cleared());
        EXPECT_FALSE(plane.writeBuffer()->yuvPending());
        const int32_t rowPixelBytes = c.width * 4;
        for (int32_t row = 0; row < 6; ++row) {
            for (int32_t byte = 0; byte < rowPixelBytes; ++byte) {
                const bool inRun = (byte >= 4 && byte < 20) || (byte >= rowPixelBytes - 20 && byte < rowPixelBytes - 4);
                const bool marked = c.disabled && c.width == 10 && row >= 1 && row <= 4 && inRun;
                const uint8_t expected = !marked ? 0x11 : (byte % 4 == 0 || byte % 4 == 3) ? 0xff : 0x00;
                ASSERT_EQ(pixels[size_t(row) * size_t(rowBytes) + size_t(byte)], expected) << row << ":" << byte;
            }
        }
    }
}

} // namespace
} // namespace tapestry
