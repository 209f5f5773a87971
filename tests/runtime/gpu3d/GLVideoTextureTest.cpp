#include "runtime/gpu3d/GLVideoTexture.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

class RefusingUploader final : public TextureUploader {
public:
    uint32_t uploadBgraTexture(uint32_t, const uint8_t*, int32_t, int32_t, int32_t, bool&) override
    {
        ++calls;
        return 0;
    }
    void deleteTexture(uint32_t) override { ++calls; }
    int calls = 0;
};

// The base texture plays no URLs and has no movie: every movie operation answers nothing and no GL
// call is made. Outside a device it makes no surface, so it never has a frame to draw.
TEST(GLVideoTexture, PlaysNoUrlShowsNoMovieAndHasNoSurfaceWithoutADevice)
{
    RefusingUploader uploader;
    GLVideoTexture texture(nullptr, &uploader);
    EXPECT_EQ(texture.playUrl("https://example.com/a.mp4", nullptr), 0);
    bool uploaded = true;
    EXPECT_FALSE(texture.updateMovieFrame(uploaded));
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(texture.isReady());
    EXPECT_FALSE(texture.seek(10));
    EXPECT_EQ(texture.movieWidth(), 0);
    uint32_t target = 0;
    uint32_t name = 7;
    texture.binding(target, name);
    EXPECT_EQ(target, TextureUploader::kTexture2D);
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(uploader.calls, 0);

    EXPECT_FALSE(texture.attachSurface());
    EXPECT_EQ(texture.surfaceInterface(), nullptr);
    bool changed = false;
    EXPECT_FALSE(texture.updateFrame(changed)) << "a frame is announced but there is no surface";
    EXPECT_FALSE(changed);
    EXPECT_FALSE(texture.hasFrame());
    EXPECT_FALSE(texture.hasGLTexture());
    EXPECT_FALSE(texture.prepareAsRenderTarget());
    EXPECT_FALSE(texture.prepareRenderTarget(0));
    EXPECT_TRUE(texture.setSize(320, 240));
    EXPECT_EQ(texture.width(), 320);
    texture.releaseGL();
    EXPECT_EQ(texture.format(), 0);
}

} // namespace
} // namespace tapestry
