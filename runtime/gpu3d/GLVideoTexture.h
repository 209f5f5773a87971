#pragma once

#include <cstdint>
#include <mutex>

namespace tapestry {

// The GL calls a video texture makes to show its frames: made once per context by its back end, and
// recorded by tests.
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

// The video texture of a GPU 3D context's GL back end. It shows the frames of a stream attached to
// it; a platform that plays movie files into textures itself overrides the play-URL and movie
// operations, which here do nothing. Its lock guards play, frame update and binding.
// Not built yet: the stream and camera frames (the base has none to show).
class GLVideoTexture {
public:
    explicit GLVideoTexture(TextureUploader& uploader);
    virtual ~GLVideoTexture() = default;
    GLVideoTexture(const GLVideoTexture&) = delete;
    GLVideoTexture& operator=(const GLVideoTexture&) = delete;

    // Plays the URL into the texture; the answer is 0.
    virtual int32_t playUrl(const char* /*url*/, void* /*stream*/) { return 0; }
    // Uploads a new frame when one came: whether a frame is available; uploaded tells whether one
    // was uploaded now.
    virtual bool updateFrame(bool& uploaded);
    virtual void stop() { }
    virtual bool seek(int32_t /*milliseconds*/) { return false; }
    virtual double duration() { return 0; }
    virtual int32_t width() { return 0; }
    virtual int32_t height() { return 0; }
    virtual void pause(bool /*paused*/) { }
    virtual double time() { return 0; }
    virtual int64_t bytesTotal() { return 0; }
    // Whether the texture has something to draw (two queries of the drawing code).
    virtual bool isReady() { return false; }
    virtual bool isReadyToDraw() { return false; }
    // The GL target and texture name the drawing code binds.
    virtual void binding(uint32_t& target, uint32_t& name);

protected:
    std::recursive_mutex& lock() { return m_lock; }
    TextureUploader& uploader() { return m_uploader; }

private:
    std::recursive_mutex m_lock;
    TextureUploader& m_uploader;
};

} // namespace tapestry
