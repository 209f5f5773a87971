/*
 * Connects a GL device's video textures to the system media player and copies decoded pictures
 * into GL textures. The installer only hands the device a maker; when the device calls it, the
 * maker builds a video texture from the shared uploader, a function that makes a player
 * controller, and the URL resolver. The upload and delete steps issue GL calls, so the context
 * must be current on the calling thread.
 */
#include "platform/ios/runtime/MovieVideoTextures.h"

#include "platform/ios/runtime/MediaVideoTextureController.h"
#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/render/gpu/GLApi.h"

#include <memory>
#include <utility>
#include <vector>

namespace tapestry {

uint32_t GLMovieTextureUploader::uploadBgraTexture(
    uint32_t name, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool& error)
{
    error = false;
    // Only tightly packed rows are taken, since the copy below reads width * height * 4 bytes in
    // one run: a width of 640 needs rowBytes 2560. Other input leaves the texture as it was and is
    // not reported as an error.
    if (!pixels || width <= 0 || height <= 0 || rowBytes != width * 4)
        return name;
    const GLApi& api = gl();
    const bool fresh = name == 0;
    GLuint texture = name;
    if (fresh) {
        api.GenTextures(1, &texture);
        if (!texture) {
            error = true;
            return 0;
        }
    }
    api.BindTexture(GL_TEXTURE_2D, texture);
    if (fresh) {
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Blue and red change places for an RGBA upload.
    std::vector<uint8_t> rgba(pixels, pixels + static_cast<size_t>(width) * height * 4);
    // A pixel stored as 10, 20, 30, 255 becomes 30, 20, 10, 255; the swap works on a copy because
    // the caller's pixels are const.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    api.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is allocated only for a new name, so a later picture passed with that name must fit
    // the first one's size.
    if (fresh)
        api.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    else
        api.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    api.BindTexture(GL_TEXTURE_2D, 0);
    error = api.GetError() != GL_NO_ERROR;
    return texture;
}

void GLMovieTextureUploader::deleteTexture(uint32_t name)
{
    GLuint texture = name;
    if (texture)
        gl().DeleteTextures(1, &texture);
}

void installMovieVideoTextures(GLContext3D& device, SystemMediaPlayerFactory factory, RunLoop* loop,
    std::function<uint32_t()> now, IOSGLVideoTexture::AppUrlResolver resolveAppUrl)
{
    // The maker runs after this function has returned, so the uploader is static; it has no state
    // and can serve every texture.
    static GLMovieTextureUploader uploader;
    device.setVideoTextureMaker([factory, loop, now, resolveAppUrl](GLContext3D& owner) -> VideoTexture3D* {
        auto makeController = [factory, loop, now]() -> std::unique_ptr<CTVideoTextureController> {
            return std::make_unique<MediaVideoTextureController>(factory, loop, now);
        };
        return new IOSGLVideoTexture(uploader, makeController, resolveAppUrl, &owner);
    });
}

} // namespace tapestry
