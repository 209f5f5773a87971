#pragma once

#include "platform/ios/runtime/IOSGLVideoTexture.h"
#include "runtime/media/SystemMediaPlayer.h"

#include <cstdint>
#include <functional>

namespace tapestry {

class GLContext3D;
class RunLoop;

// The GL calls of a movie texture, on the device's GL context (current during the draw that asks).
class GLMovieTextureUploader final : public TextureUploader {
public:
    uint32_t uploadBgraTexture(
        uint32_t name, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool& error) override;
    void deleteTexture(uint32_t name) override;
};

// From now on the device's video textures are the phone's: each plays the movie URLs of its stream
// through a MediaVideoTextureController over the system media player port (driven by the loop, on
// the player's clock), "app:/" and "app-storage:/" URLs resolved by resolveAppUrl.
void installMovieVideoTextures(GLContext3D& device, SystemMediaPlayerFactory factory, RunLoop* loop,
    std::function<uint32_t()> now, IOSGLVideoTexture::AppUrlResolver resolveAppUrl);

} // namespace tapestry
