#pragma once

#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/gpu3d/GLVideoSurface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tapestry {

// The GL calls a platform's movie mode makes to show the frames of its own movie player.
class TextureUploader {
public:
    static constexpr uint32_t kTexture2D = 0x0DE1;

    virtual ~TextureUploader() = default;
    // Uploads the frame's BGRA pixels into the 2-D texture of that name (a frame of its size), or
    // into a new one (linear filtering, edges clamped) when name is 0: the texture's name, 0 when
    // none was made; error says whether GL reported one.
    virtual uint32_t uploadBgraTexture(
        uint32_t name, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool& error)
        = 0;
    virtual void deleteTexture(uint32_t name) = 0;
};

// The video texture of a GPU 3D context's GL back end, a resource of its context: the frames its
// video source delivers go to its surface (made on the device), which converts the newest one in GL
// with the colour parameters before a draw samples the texture. Until a frame was converted, and
// after the refresh switch went off, a draw leaves its unit unbound. It can be neither uploaded nor
// drawn into. A platform that plays movie files into textures itself overrides the play-URL and
// movie operations, which here do nothing. Its lock guards the surface, play, frame update and
// binding.
class GLVideoTexture : public VideoTexture3D, public GLTextureState {
public:
    // device null: a texture outside any context (it never has a surface).
    explicit GLVideoTexture(GLContext3D* device, TextureUploader* uploader = nullptr);
    ~GLVideoTexture() override;

    // ---- the resource.
    // Deletes the GL state's textures, returns the memory, destroys the surface; the format becomes 0.
    void releaseGL();
    // The context goes first (disposed): the GL objects go now, while its device is there.
    void detach() override;
    bool hasGLTexture() const override;
    bool upload() { return false; }
    bool allocate() { return true; }
    bool setSize(int32_t width, int32_t height) override;
    VideoFrameSink* surfaceInterface() override;
    bool attachSurface() override;
    void releaseSurface() override;
    // Converts the frame announced since the last conversion (once per announcement).
    bool updateFrame(bool& changed) override;
    // Any thread: only the mark is set.
    void markFrameAvailable() override { m_frameAvailable.store(1); }
    bool hasFrame() override;
    void refreshTexture() override;
    // Render targets refuse video textures.
    bool prepareRenderTarget(int32_t) override { return false; }
    bool resolveRenderTarget(int32_t) override { return false; }
    bool frameAvailable() const { return m_frameAvailable.load() != 0; }
    GLVideoSurface* surface() const { return m_surface.get(); }

    // ---- the movie mode of a platform (the movie player's operations are the core's).
    // Uploads a new movie frame when one came: whether a frame is available; uploaded tells whether
    // one was uploaded now.
    virtual bool updateMovieFrame(bool& uploaded);
    // Whether the movie has something to draw (two queries of the drawing code).
    virtual bool isReady() { return false; }
    virtual bool isReadyToDraw() { return false; }
    // The GL target and texture name of the movie frame.
    virtual void binding(uint32_t& target, uint32_t& name);

protected:
    TextureUploader& uploader() { return *m_uploader; }

private:
    TextureUploader* m_uploader;
    std::unique_ptr<GLVideoSurface> m_surface;
    std::atomic<uint8_t> m_frameAvailable { 1 };
};

} // namespace tapestry
