#pragma once

#include "runtime/gpu3d/GLVideoTexture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tapestry {

class IOSGLVideoTexture;

// The frame source of a video texture's movie mode: a movie player that hands out its current frame
// (BGRA pixels) and reports its errors to the stream it plays for.
class CTVideoTextureController {
public:
    struct Frame {
        const uint8_t* pixels = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int32_t rowBytes = 0;
    };

    virtual ~CTVideoTextureController() = default;
    virtual void setVideoTexture(IOSGLVideoTexture* texture) = 0;
    // Plays the movie at the URL (a file URL for local files).
    virtual void initAndPlayMovie(const std::string& url) = 0;
    // The URL names nothing that can be played.
    virtual void urlError() = 0;
    virtual void resumeDisplayLink() = 0;
    // The current frame; false when there is none.
    virtual bool currentFrame(Frame& frame) = 0;
    virtual void setStartInitialization(bool start) = 0;
    virtual void stop() = 0;
    virtual void playComplete() = 0;
    virtual bool seek(int32_t milliseconds) = 0;
    virtual void pause(bool paused) = 0;
    virtual double videoDuration() = 0;
    virtual float width() = 0;
    virtual float height() = 0;
    virtual double time() = 0;
    virtual int64_t bytesTotal() = 0;
};

// The phone's video texture: besides the stream frames of the base, it plays a movie URL through a
// frame source (movie mode) and uploads the source's frames into a texture of its own. An "app:/" or
// "app-storage:/" URL is played from the file it names, and reported to the source as an error when
// that file does not exist.
class IOSGLVideoTexture final : public GLVideoTexture {
public:
    using ControllerFactory = std::function<std::unique_ptr<CTVideoTextureController>()>;
    // The local path of an "app:/" or "app-storage:/" URL, after the file API's access check; none
    // when the URL is refused.
    using AppUrlResolver = std::function<std::optional<std::string>(const std::string& url)>;

    // device: the GL device whose resource it is (null: none, as in tests).
    IOSGLVideoTexture(TextureUploader& uploader, ControllerFactory makeController, AppUrlResolver resolveAppUrl,
        GLContext3D* device = nullptr);
    // Stops the movie first.
    ~IOSGLVideoTexture() override;

    int32_t playUrl(const char* url, void* stream) override;
    bool updateMovieFrame(bool& uploaded) override;
    void stop() override;
    bool seek(int32_t milliseconds) override;
    double duration() override;
    int32_t movieWidth() override;
    int32_t movieHeight() override;
    void pause(bool paused) override;
    double time() override;
    int64_t bytesTotal() override;
    bool isReady() override;
    bool isReadyToDraw() override;
    void binding(uint32_t& target, uint32_t& name) override;

    // In movie mode a draw takes the movie's newest frame and samples the texture it was uploaded to.
    bool updateFrame(bool& changed) override;
    bool hasFrame() override;
    bool hasGLTexture() const override;
    void refreshTexture() override;
    bool hasTexturePlayer() const override { return static_cast<bool>(m_makeController); }
    // The movie stops before the device goes.
    void detach() override;
    // The stream the movie plays for (its statuses go there), as playUrl was given it.
    void* stream() const { return m_stream; }

    bool movieMode() const { return m_movieMode; }
    bool playing() const { return m_playing; }
    CTVideoTextureController* controller() const { return m_controller.get(); }

private:
    void releaseMovieResources();

    ControllerFactory m_makeController;
    AppUrlResolver m_resolveAppUrl;
    std::unique_ptr<CTVideoTextureController> m_controller;
    bool m_movieMode = false;
    bool m_playing = false;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    uint32_t m_texture = 0;
    void* m_stream = nullptr;
};

} // namespace tapestry
