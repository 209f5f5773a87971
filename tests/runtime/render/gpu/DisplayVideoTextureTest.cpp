#include "runtime/render/gpu/DisplayVideoTexture.h"
#include "runtime/render/gpu/VideoPlaneTexture.h"
#include "tests/runtime/render/gpu/RecordingGL.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry::displaygl {
namespace {

// A frame's planes: every luminance byte of row r is r, the U bytes of chroma row c are 100 + c, V
// bytes 200 - c; the last column of each row differs from the others.
struct Frame {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    Frame(int32_t w, int32_t h)
        : width(w)
        , height(h)
        , y(size_t(w) * h)
        , u(size_t((w + 1) / 2) * ((h + 1) / 2))
        , v(u.size())
    {
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t x = 0; x < w; ++x)
                y[size_t(r) * w + x] = uint8_t(x == w - 1 ? 250 : r);
        }
        const int32_t cw = (w + 1) / 2;
        for (int32_t c = 0; c < (h + 1) / 2; ++c) {
            for (int32_t x = 0; x < cw; ++x) {
                u[size_t(c) * cw + x] = uint8_t(100 + c);
                v[size_t(c) * cw + x] = uint8_t(200 - c);
            }
        }
    }
};

// Planes are the frame rounded up to multiples of 32 (powers of two first where the device needs
// them): two YUV planes for the blit program of type 9, one RGBA plane of type 1 after a switch.
TEST(GLVideoTexture, PlanesAreSizedForTheFrameAndTheDevice)
{
    testing::RecordingGL recording;
    GLVideoTexture yuv(nullptr, 320, 240, 0, false);
    ASSERT_TRUE(yuv.allocate());
    EXPECT_EQ(yuv.programType(), 9);
    ASSERT_EQ(yuv.planeCount(), 2);
    EXPECT_EQ(yuv.plane(0).width, 320);
    EXPECT_EQ(yuv.plane(0).height, 256);
    EXPECT_EQ(yuv.plane(0).format, GLenum(GL_LUMINANCE));
    EXPECT_EQ(yuv.plane(1).width, 160);
    EXPECT_EQ(yuv.plane(1).height, 128);
    EXPECT_EQ(yuv.plane(1).format, GLenum(GL_LUMINANCE_ALPHA));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(yuv.plane(0).data) % 32, 0u);
    EXPECT_EQ(yuv.plane(0).data[0], 127);
    EXPECT_EQ(recording.count("GenTextures"), 2u);
    EXPECT_EQ(yuv.capabilityFlags(), 72u);

    GLVideoTexture powers(nullptr, 320, 240, GLVideoTexture::kAlphaFlag, true);
    ASSERT_TRUE(powers.allocate());
    EXPECT_EQ(powers.allocatedWidth(), 512);
    EXPECT_EQ(powers.allocatedHeight(), 256);
    EXPECT_EQ(powers.plane(0).format, GLenum(GL_LUMINANCE_ALPHA));
    EXPECT_EQ(powers.capabilityFlags(), 84u);

    ASSERT_TRUE(yuv.switchToRGBA());
    EXPECT_EQ(yuv.programType(), 1);
    ASSERT_EQ(yuv.planeCount(), 1);
    EXPECT_EQ(yuv.plane(0).rowBytes, 320 * 4);
    // Nothing to draw before a frame arrives.
    EXPECT_FALSE(yuv.prepareForDrawing());
}

// Each luminance row ends with its last pixel repeated; an odd frame's last row is repeated below it
// and its last chroma row too; one upload a plane follows a new frame, none without one.
TEST(GLVideoTexture, FramesRepeatTheirLastColumnAndRowAndUploadOnce)
{
    testing::RecordingGL recording;
    const int32_t w = 9, h = 241;
    Frame frame(w, h);
    GLVideoTexture texture(nullptr, w, h, 0, false);
    ASSERT_TRUE(texture.allocate());
    const int32_t cw = (w + 1) / 2;
    texture.copyYUV(frame.y.data(), w, frame.u.data(), cw, frame.v.data(), cw, nullptr, 0, 0, h);
    const VideoPlane& luma = texture.plane(0);
    const VideoPlane& chroma = texture.plane(1);
    EXPECT_EQ(luma.row(5)[0], 5);
    EXPECT_EQ(luma.row(5)[w - 1], 250);
    EXPECT_EQ(luma.row(5)[w], 250) << "the last pixel once more";
    EXPECT_EQ(luma.row(5)[w + 1], 127);
    EXPECT_EQ(luma.row(240)[0], 240);
    EXPECT_EQ(luma.row(241)[0], 240) << "the odd frame's last row repeated below it";
    EXPECT_EQ(luma.row(242)[0], 127);
    EXPECT_EQ(chroma.row(3)[0], 103);
    EXPECT_EQ(chroma.row(3)[1], 197);
    EXPECT_EQ(chroma.row(3)[2 * cw], 103) << "the last pair once more";
    EXPECT_EQ(chroma.row(119)[0], 219);
    EXPECT_EQ(chroma.row(120)[0], chroma.row(119)[0]) << "the last chroma row repeated";

    recording.clear();
    ASSERT_TRUE(texture.bind(0, 2));
    EXPECT_EQ(recording.count("TexSubImage2D"), 2u);
    recording.clear();
    ASSERT_TRUE(texture.bind(0, 2));
    EXPECT_EQ(recording.count("TexSubImage2D"), 0u);

    // Rows outside the frame change nothing; a block of one row copies no chroma.
    texture.copyYUV(frame.y.data(), w, frame.u.data(), cw, frame.v.data(), cw, nullptr, 0, 300, 4);
    texture.copyYUV(frame.y.data(), w, frame.u.data(), cw, frame.v.data(), cw, nullptr, 0, -10, 5);

    // The odd frame's last row alone still repeats the source chroma row above the last one into
    // the last chroma row (the rows above stay as they were).
    GLVideoTexture rowByRow(nullptr, w, h, 0, false);
    ASSERT_TRUE(rowByRow.allocate());
    rowByRow.copyYUV(frame.y.data(), w, frame.u.data(), cw, frame.v.data(), cw, nullptr, 0, 240, 1);
    EXPECT_EQ(rowByRow.plane(0).row(240)[0], 240);
    EXPECT_EQ(rowByRow.plane(0).row(241)[0], 240);
    const VideoPlane& lastChroma = rowByRow.plane(1);
    EXPECT_EQ(lastChroma.row(120)[0], 219);
    EXPECT_EQ(lastChroma.row(120)[1], 81);
    EXPECT_EQ(lastChroma.row(120)[2 * cw], 219) << "the last pair once more";
    EXPECT_EQ(lastChroma.row(119)[0], 127);
    EXPECT_EQ(lastChroma.row(118)[0], 127);
}

// Without a texture name from GL the textures are not made and the planes are freed.
TEST(GLVideoTexture, AFailedTextureFreesThePlanes)
{
    testing::RecordingGL recording;
    recording.nextName = 0;
    GLVideoTexture texture(nullptr, 16, 16, 0, false);
    EXPECT_FALSE(texture.allocate());
    EXPECT_EQ(texture.planeCount(), 0);
}

} // namespace
} // namespace tapestry::displaygl

namespace tapestry::displaygl {
namespace {

// A GL plane's frame texture: its planes follow its size, each plane's texture is made from the
// plane's pixels on first use and given new pixels only when a new frame arrived.
TEST(VideoPlaneTexture, PlanesFollowTheSizeAndUploadOncePerFrame)
{
    testing::RecordingGL recording;
    VideoPlaneTexture texture(32, 16, false);
    ASSERT_EQ(texture.planes().count(), 2);
    EXPECT_EQ(texture.planes()[0].format, GLenum(GL_LUMINANCE));
    const uint8_t* before = texture.planes()[0].data;
    EXPECT_TRUE(texture.setSize(32, 16));
    EXPECT_EQ(texture.planes()[0].data, before) << "the same size keeps the planes";
    ASSERT_TRUE(texture.setSize(64, 40));
    EXPECT_EQ(texture.planes()[0].width, 64);
    EXPECT_EQ(texture.planes()[0].height, 64);

    EXPECT_NE(texture.uploadPlane(0, 0), 0u);
    EXPECT_NE(texture.uploadPlane(1, 1), 0u);
    EXPECT_EQ(texture.uploadPlane(2, 2), 0u) << "no third plane";
    EXPECT_EQ(recording.count("TexImage2D"), 2u);
    recording.clear();
    texture.uploadPlane(0, 0);
    EXPECT_EQ(recording.count("TexSubImage2D"), 0u);

    Frame frame(64, 40);
    texture.lockFrame(7);
    EXPECT_EQ(texture.frameLockValue(), 7);
    texture.copyYUV(frame.y.data(), 64, frame.u.data(), 32, frame.v.data(), 32, 0, 40);
    texture.unlockFrame();
    EXPECT_EQ(texture.frameLockValue(), 0);
    texture.uploadPlane(0, 0);
    texture.uploadPlane(1, 1);
    EXPECT_EQ(recording.count("TexSubImage2D"), 2u);
    texture.frameUploaded();
    recording.clear();
    texture.uploadPlane(0, 0);
    EXPECT_EQ(recording.count("TexSubImage2D"), 0u);
}

} // namespace
} // namespace tapestry::displaygl
