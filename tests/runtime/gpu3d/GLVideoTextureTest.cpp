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
// call is made.
TEST(GLVideoTexture, PlaysNoUrlAndShowsNoMovie)
{
    RefusingUploader uploader;
    GLVideoTexture texture(uploader);
    EXPECT_EQ(texture.playUrl("https://example.com/a.mp4", nullptr), 0);
    bool uploaded = true;
    EXPECT_FALSE(texture.updateFrame(uploaded));
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(texture.isReady());
    EXPECT_FALSE(texture.seek(10));
    EXPECT_EQ(texture.width(), 0);
    uint32_t target = 0;
    uint32_t name = 7;
    texture.binding(target, name);
    EXPECT_EQ(target, TextureUploader::kTexture2D);
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(uploader.calls, 0);
}

} // namespace
} // namespace tapestry
