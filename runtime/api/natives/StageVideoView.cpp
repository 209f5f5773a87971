// The stage video view of a stream played by the system media player.
#include "runtime/api/natives/StageVideoView.h"

#include "generated/api/ApiLibrary/File.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/media/SystemMediaPlayer.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/stage/SystemVideoPlane.h"
#include "runtime/stage/View.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <filesystem>
#include <strings.h>

namespace tapestry {

namespace {

bool startsWithText(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// The colour space the player's pictures are described with: unknown.
constexpr const char* kUnknownColourSpace = "Unknown";

// What the view tells content of the trusted diagnostics domain about its decoder: the system
// player's H.264 decode once playback starts, the view itself when it fails.
constexpr const char* kStageVideoStartedCodecInfo = "iOS,H264,,,StageVideo";
constexpr const char* kStageVideoViewCodecInfo = "iOS,StageVideoView";

// An "app:/" or "app-storage:/" URL (any case, after leading white space).
bool stageVideoNamesApplicationFile(const std::string& url)
{
    const size_t start = url.find_first_not_of(" \t\r\n");
    const std::string text = start == std::string::npos ? std::string() : url.substr(start);
    return startsWithText(text, "app:/") || startsWithText(text, "app-storage:/");
}

// The existing file an application URL names, found as the file classes find it: a File given the
// URL (which keeps it inside the application's or its storage folder) and passed by the file API's
// access guard. A script error on the way gives no path.
std::string stageVideoApplicationFilePath(mvmplus::BaseObject* from, const std::string& url)
{
    mvmplus::MvmCore* core = from->core();
    std::string path;
    mvmplus::ExceptionFrame frame(core);
    try {
        PlayerToplevel* toplevel = PlayerToplevel::of(from);
        FileReferenceObject* file = FileReferenceObject::newFile(from);
        toplevel->setPublicProperty(file->toAtom(), "url",
            mvmplus::stringAtom(core->newStringUTF8(url.c_str(), static_cast<int32_t>(url.size()))));
        auto* files = static_cast<FileClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::File));
        mvmplus::api::native::File_static__checkAccessFor(files, file);
        if (file->record().hasPath())
            path = file->record().nativePath();
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        path.clear();
    }
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) ? path : std::string();
}

} // namespace

StageVideoView::StageVideoView(StageVideoObject& stageVideo, NetStreamCore& stream, CorePlayer* player)
    : m_stageVideo(&stageVideo)
    , m_stageVideoAlive(stageVideo.liveness())
    , m_stream(stream)
    , m_player(player)
{
    PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    View* view = display ? display->stageView() : nullptr;
    m_plane = std::make_unique<SystemVideoPlane>(view);
    m_plane->setPlacedHandler([this] { placed(); });
    if (view)
        view->addSystemPlane(m_plane.get());
    stageVideo.setPlane(this);
}

StageVideoView::~StageVideoView()
{
    m_media.reset();
    if (View* view = m_plane->getView())
        view->removeSystemPlane(m_plane.get());
    if (StageVideoObject* video = stageVideo(); video && video->plane() == this)
        video->setPlane(nullptr);
}

void StageVideoView::sendStatus(const char* code, const char* level)
{
    if (stageVideo())
        m_stream.sendStatus(code, level);
}

void StageVideoView::playUrl(const std::string& url)
{
    SystemMediaItem item;
    std::string path;
    StageVideoObject* video = stageVideo();
    if (stageVideoNamesApplicationFile(url)) {
        // The file named in the application's folder or its storage folder; the port never sees
        // the URL itself.
        if (video)
            item.location = stageVideoApplicationFilePath(video, url);
    } else if (LocalURLStreamProvider::filePathOf(
                   url, m_player ? m_player->platformServices().applicationFolder : std::string(), path)) {
        // A local file by its file URL.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            item.location = path;
    } else if (startsWithText(url, "http:") || startsWithText(url, "https:")) {
        item.location = url;
        item.network = true;
    }
    // The sound track plays into the player's mixer.
    if (SoundOutput* output = m_player ? m_player->soundOutput() : nullptr)
        item.mixer = output->soundMix();
    item.player = m_player;
    SystemMediaPlayerFactory make = m_player ? m_player->platformServices().systemMediaPlayer : nullptr;
    m_media = item.location.empty() || !make ? nullptr : make(item);
    if (!m_media) {
        sendStatus("NetStream.Play.StreamNotFound", "error");
        return;
    }
    // A new item has no size until it is ready.
    setFrameSize(0, 0);
    m_media->play();
    m_paused = false;
    m_playing = true;
    m_started = false;
    m_bufferFullSent = false;
    m_endReported = false;
}

void StageVideoView::stop()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_media.reset();
    m_plane->setPicture(nullptr, 0, 0);
    setFrameSize(0, 0);
    // An item that played to its end said so then.
    if (!m_endReported)
        sendStopped();
    setVisible(false);
}

void StageVideoView::invalidateView()
{
    if (View* view = m_plane->getView())
        view->invalidate(true);
}

void StageVideoView::pause(bool paused)
{
    if (!m_media)
        return;
    m_paused = paused;
    m_media->pause(paused);
}

void StageVideoView::seek(uint32_t ms)
{
    const bool sought = m_media && m_media->seek(ms);
    sendStatus(sought ? "NetStream.Seek.Notify" : "NetStream.Seek.InvalidTime", sought ? "status" : "error");
}

double StageVideoView::currentTime() { return m_media ? m_media->currentMs() / 1000.0 : 0; }

double StageVideoView::duration() { return m_media ? m_media->durationMs() / 1000.0 : 0; }

uint64_t StageVideoView::totalBytes() { return m_media ? m_media->totalBytes() : 0; }

bool StageVideoView::colorSpaceAt(int32_t& code, int32_t index) const { return m_plane->colorSpaceAt(code, index); }

SRECT StageVideoView::planeSourceRect() const { return m_plane->sourceRect(); }

VideoPlane* StageVideoView::videoPlane() const { return m_plane.get(); }

void StageVideoView::setVisible(bool visible)
{
    m_plane->setShown(visible);
    if (View* view = m_plane->getView())
        view->videoPlaneShownChanged();
    if (StageVideoObject* video = stageVideo())
        video->setPresenting(visible);
}

void StageVideoView::playbackStarted()
{
    setVisible(true);
    if (StageVideoObject* video = stageVideo())
        video->dispatchRenderState(
            "accelerated", kUnknownColourSpace, video->isDiagnosticsContent() ? kStageVideoStartedCodecInfo : nullptr);
    sendStatus("NetStream.Play.Start", "status");
}

void StageVideoView::sendStopped()
{
    if (!stageVideo())
        return;
    sendStatus("NetStream.Play.Stop", "status");
    if (m_player && m_player->getContentVersion() > 11)
        m_stream.sendPlayComplete();
}

void StageVideoView::reportFailure()
{
    m_playing = false;
    setVisible(false);
    if (StageVideoObject* video = stageVideo())
        video->dispatchRenderState(
            "unavailable", kUnknownColourSpace, video->isDiagnosticsContent() ? kStageVideoViewCodecInfo : nullptr);
    sendStatus("NetStream.Play.Failed", "error");
    m_media.reset();
    setFrameSize(0, 0);
}

void StageVideoView::setFrameSize(int32_t width, int32_t height)
{
    if (width == m_frameWidth && height == m_frameHeight)
        return;
    m_frameWidth = width;
    m_frameHeight = height;
    m_plane->setFrameSize(width, height);
    m_plane->setVideoSize(width, height);
    if (!m_playing)
        return;
    if (View* view = m_plane->getView())
        view->invalidate(true);
}

void StageVideoView::reportVideoSize()
{
    if (stageVideo())
        m_stream.systemVideoSize(m_frameWidth, m_frameHeight);
}

void StageVideoView::placed()
{
    // An empty destination hides the plane (and the stage is opaque again).
    const SRECT& dest = m_plane->destRect();
    if ((dest.xmin == dest.xmax || dest.ymin == dest.ymax) && m_plane->shown())
        setVisible(false);
}

void StageVideoView::serviceTick()
{
    if (!m_media || !m_playing)
        return;
    switch (m_media->status()) {
    case SystemMediaPlayer::ItemStatus::Loading:
        return;
    case SystemMediaPlayer::ItemStatus::Failed:
        reportFailure();
        return;
    case SystemMediaPlayer::ItemStatus::Ready:
        break;
    }
    // An item that becomes ready while paused starts (its size, its plane, "NetStream.Play.Start")
    // once it plays again.
    if (!m_started && m_paused)
        return;
    if (!m_started) {
        m_started = true;
        setFrameSize(m_media->naturalWidth(), m_media->naturalHeight());
        reportVideoSize();
        playbackStarted();
    }
    // The buffer fills ("NetStream.Buffer.Full") and, once it was full, may run dry while the item
    // plays ("NetStream.Buffer.Empty") and fill again.
    if (m_media->bufferFull()) {
        if (!m_bufferFullSent) {
            m_bufferFullSent = true;
            sendStatus("NetStream.Buffer.Full", "status");
        }
    } else if (m_bufferFullSent && m_media->bufferEmpty()) {
        m_bufferFullSent = false;
        sendStatus("NetStream.Buffer.Empty", "status");
    }
    const uint32_t now = m_player ? uint32_t(m_player->getTimerMillis()) : 0;
    if (m_media->tick(now)) {
        int32_t width = 0;
        int32_t height = 0;
        const uint32_t* pixels = m_media->picture(width, height);
        m_plane->setPicture(pixels, width, height);
        // A picture of another size mid-play: the plane takes the player's new natural size and the
        // stream its size and metadata.
        const int32_t naturalWidth = m_media->naturalWidth();
        const int32_t naturalHeight = m_media->naturalHeight();
        if (naturalWidth != m_frameWidth || naturalHeight != m_frameHeight) {
            setFrameSize(naturalWidth, naturalHeight);
            reportVideoSize();
        }
    }
    // The end of the item; it stays in place (shown, its last picture) and a seek back plays on, to
    // its end again.
    const bool ended = m_media->ended();
    if (ended && !m_endReported)
        sendStopped();
    m_endReported = ended;
}

} // namespace tapestry
