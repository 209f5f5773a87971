/*
 * Plays a movie URL through a controller and uploads its frames into a texture that the drawing
 * code samples. playUrl switches movie mode on and stop switches it off; outside movie mode the
 * overrides hand over to GLVideoTexture. A draw goes through updateFrame to updateMovieFrame,
 * which asks the controller for another picture and uploads the one it holds. The lock is
 * recursive because these methods call one another while holding it.
 */
#include "platform/ios/runtime/IOSGLVideoTexture.h"

#include "runtime/gpu3d/GLContext3D.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace tapestry {

namespace {

bool startsWithNoCase(const char* text, const char* prefix)
{
    // Text shorter than the prefix ends in a terminator that cannot match, so the comparison stays
    // inside the string.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A URL string a movie player can take: not empty, no white space or control characters.
bool isUrlString(const std::string& url)
{
    if (url.empty())
        return false;
    // The bytes are read as unsigned so that UTF-8 passes: as a signed char 0xC3 would be -61 and
    // count as a control character.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

IOSGLVideoTexture::IOSGLVideoTexture(
    TextureUploader& uploader, ControllerFactory makeController, AppUrlResolver resolveAppUrl, GLContext3D* device)
    : GLVideoTexture(device, &uploader)
    , m_makeController(std::move(makeController))
    , m_resolveAppUrl(std::move(resolveAppUrl))
{
}

IOSGLVideoTexture::~IOSGLVideoTexture() { stop(); }

// Returns 0 on success and failure alike; a bad URL is reported through the controller's urlError.
// Movie mode stays on after a failure until stop is called.
int32_t IOSGLVideoTexture::playUrl(const char* url, void* stream)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    m_movieMode = true;
    m_stream = stream;
    m_controller.reset();
    if (m_makeController)
        m_controller = m_makeController();
    if (!m_controller)
        return 0;
    // The texture and m_stream must be set before any URL check, because the controller finds the
    // stream to report to through the texture.
    m_controller->setVideoTexture(this);
    const char* start = url ? url : "";
    // Leading white space is skipped only for app URLs. " app:/a.mp4" is accepted, while any other
    // URL is checked as given and fails on a leading space.
    while (*start && std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    std::string target;
    if (startsWithNoCase(start, "app:/") || startsWithNoCase(start, "app-storage:/")) {
        // Played from the file it names, which must exist. The scheme is handed on in lower case.
        std::string appUrl = start;
        // Only the part before the first colon changes: "App:/Movies/A.mp4" becomes
        // "app:/Movies/A.mp4", since the path may be case-sensitive.
        for (size_t i = 0; i < appUrl.size() && appUrl[i] != ':'; ++i)
            appUrl[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(appUrl[i])));
        std::optional<std::string> path = m_resolveAppUrl ? m_resolveAppUrl(appUrl) : std::nullopt;
        std::error_code error;
        // The error_code overload reports a failed file query as false instead of throwing.
        if (!path || !std::filesystem::is_regular_file(*path, error)) {
            m_controller->urlError();
            return 0;
        }
        target = "file://" + *path;
    } else {
        target = url ? url : "";
        if (!isUrlString(target)) {
            m_controller->urlError();
            return 0;
        }
    }
    m_controller->initAndPlayMovie(target);
    m_playing = true;
    return 0;
}

bool IOSGLVideoTexture::updateMovieFrame(bool& uploaded)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!m_movieMode)
        return GLVideoTexture::updateMovieFrame(uploaded);
    uploaded = false;
    if (!m_controller)
        return false;
    // Asks for the next picture before reading the current one. MediaVideoTextureController pauses
    // its link after each copied picture, so without this call the movie would freeze on one
    // frame.
    m_controller->resumeDisplayLink();
    CTVideoTextureController::Frame frame;
    if (!m_controller->currentFrame(frame) || !frame.pixels)
        return false;
    // A frame of another size (a new movie in this texture) needs a texture of its own: the old one
    // goes first.
    if (frame.width != m_frameWidth || frame.height != m_frameHeight) {
        if (m_texture)
            uploader().deleteTexture(m_texture);
        m_texture = 0;
        m_frameWidth = frame.width;
        m_frameHeight = frame.height;
    }
    bool error = false;
    m_texture = uploader().uploadBgraTexture(m_texture, frame.pixels, frame.width, frame.height, frame.rowBytes, error);
    if (error)
        std::fprintf(stderr, "Error uploading texture\n");
    uploaded = true;
    return true;
}

void IOSGLVideoTexture::stop()
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!m_movieMode)
        return GLVideoTexture::stop();
    m_playing = false;
    if (m_controller) {
        // A load still waiting in the run loop checks this flag and gives up, so the movie cannot
        // start after the stop.
        m_controller->setStartInitialization(false);
        m_controller->stop();
        // This must run while the controller and m_stream are still there, as the stop status
        // travels through both.
        m_controller->playComplete();
    }
    releaseMovieResources();
    m_movieMode = false;
    m_stream = nullptr;
}

void IOSGLVideoTexture::detach()
{
    // The movie is stopped first because releaseMovieResources still uses the device to forget and
    // delete the texture.
    stop();
    GLVideoTexture::detach();
}

void IOSGLVideoTexture::releaseMovieResources()
{
    if (m_texture && device)
        device->forgetTexture(m_texture);
    // The base's current name must not go on pointing at a texture that is about to be deleted.
    if (m_texture && currentName == m_texture)
        currentName = 0;
    if (m_texture) {
        // On the device's context, current for the deletion.
        GLContextGuard guard;
        // With no device the uploader is called directly; with one, the deletion depends on
        // openGuard succeeding.
        if (!device || openGuard(guard, false))
            uploader().deleteTexture(m_texture);
    }
    m_texture = 0;
    m_frameWidth = 0;
    m_frameHeight = 0;
    m_controller.reset();
}

bool IOSGLVideoTexture::seek(int32_t milliseconds)
{
    if (!m_movieMode)
        return GLVideoTexture::seek(milliseconds);
    return m_controller && m_controller->seek(milliseconds);
}

double IOSGLVideoTexture::duration()
{
    if (!m_movieMode)
        return GLVideoTexture::duration();
    return m_controller ? m_controller->videoDuration() : 0;
}

int32_t IOSGLVideoTexture::movieWidth()
{
    if (!m_movieMode)
        return GLVideoTexture::movieWidth();
    return m_controller ? static_cast<int32_t>(m_controller->width()) : 0;
}

int32_t IOSGLVideoTexture::movieHeight()
{
    if (!m_movieMode)
        return GLVideoTexture::movieHeight();
    return m_controller ? static_cast<int32_t>(m_controller->height()) : 0;
}

void IOSGLVideoTexture::pause(bool paused)
{
    if (!m_movieMode)
        return GLVideoTexture::pause(paused);
    if (m_controller)
        m_controller->pause(paused);
}

double IOSGLVideoTexture::time()
{
    if (!m_movieMode)
        return GLVideoTexture::time();
    return m_controller ? m_controller->time() : 0;
}

int64_t IOSGLVideoTexture::bytesTotal()
{
    if (!m_movieMode)
        return GLVideoTexture::bytesTotal();
    return m_controller ? m_controller->bytesTotal() : 0;
}

bool IOSGLVideoTexture::updateFrame(bool& changed)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!m_movieMode)
        return GLVideoTexture::updateFrame(changed);
    bool uploaded = false;
    const bool available = updateMovieFrame(uploaded);
    // Sets changed but does not clear it, so a true value from the caller survives a draw without
    // a new frame.
    if (uploaded)
        changed = true;
    return available;
}

bool IOSGLVideoTexture::hasFrame()
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    return m_movieMode ? m_texture != 0 : GLVideoTexture::hasFrame();
}

bool IOSGLVideoTexture::hasGLTexture() const
{
    return m_movieMode ? format() >= 1 && format() <= 15 && m_texture != 0 : GLVideoTexture::hasGLTexture();
}

void IOSGLVideoTexture::refreshTexture()
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!m_movieMode)
        return GLVideoTexture::refreshTexture();
    // Until the first upload there is no name to offer, so the current target and name are left
    // alone.
    if (!refreshing() || !m_texture)
        return;
    target = TextureUploader::kTexture2D;
    currentName = m_texture;
}

// True in movie mode even before the first picture; hasFrame tells whether a texture exists yet.
bool IOSGLVideoTexture::isReady() { return m_movieMode || GLVideoTexture::isReady(); }

bool IOSGLVideoTexture::isReadyToDraw() { return m_movieMode || GLVideoTexture::isReadyToDraw(); }

// The name is 0 in movie mode until a frame has been uploaded.
void IOSGLVideoTexture::binding(uint32_t& target, uint32_t& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!m_movieMode)
        return GLVideoTexture::binding(target, name);
    target = TextureUploader::kTexture2D;
    name = m_texture;
}

} // namespace tapestry
