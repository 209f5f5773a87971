#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tapestry {

struct DecodedPicture;
class SpeakerManager;
class DecodePlatform;
class MediaMessage;
class NetStreamCore;
class PlatformCriticalSection;
class ScriptObject;
class SoundMix;
class StageVideoPresenter;
class StreamSoundHost;
class TelemetrySink;
class YuvFrame;
class SecurityContext;
class UrlResolution;
class VideoSurface;
class VideoSurfaceView;

// The local or progressive media source of a stream: its byte counters, its lock and the calls the
// local controller makes.
class StreamMediaSource {
public:
    virtual ~StreamMediaSource() = default;
    virtual void addRef() = 0;
    // The last release destroys the source.
    virtual void release() = 0;
    virtual PlatformCriticalSection& sourceLock() = 0;
    // Opens the source on the URL.
    virtual void play(const std::string& url) = 0;
    // Drops the queued items.
    virtual void clearRing() = 0;
    virtual void setSeekTarget(uint32_t ms) = 0;
    virtual void addRequestFlags(uint32_t flags) = 0;
    // The local-file sandbox verdict of the movie's security context.
    virtual void setLocalSandboxVerdict(int32_t verdict) = 0;
    virtual uint64_t bytesLoaded() = 0;
    virtual uint64_t bytesTotal() = 0;
    // The bytes it holds that have not gone into the stream yet.
    virtual uint64_t queuedBytes() { return 0; }
    // Downloaded bytes of a network URL, with the announced total (0 when none); the end of the
    // download. Script thread.
    virtual void onDownloadData(
        const uint8_t* /*bytes*/, uint32_t /*length*/, uint32_t /*totalLow*/, uint32_t /*totalHigh*/)
    {
    }
    virtual void onDownloadEnd() { }
    // The connection's local network tick: moves media into the stream and sends the source's
    // statuses; the metadata form while the stream only preloads metadata.
    virtual void serviceTick() { }
    virtual void serviceMetadataTick() { }
    // The security context of the media it reads (null: the stream's own).
    virtual SecurityContext* securityContext() { return nullptr; }
};

// An audio output attached to a stream (the protocol layer's audio goes to it): it takes a media
// message and owns it from then on.
class StreamAudioOutput {
public:
    virtual ~StreamAudioOutput() = default;
    virtual void receiveMessage(MediaMessage* message) = 0;
};

// The view that plays a URL through the system media player on a stage video plane.
class SystemPlayerView {
public:
    virtual ~SystemPlayerView() = default;
    virtual void playUrl(const std::string& url) = 0;
    virtual void stop() = 0;
    virtual void seek(uint32_t ms) = 0;
    virtual void pause(bool paused) = 0;
    virtual void resume() = 0;
    virtual double currentTime() = 0;
    virtual double duration() = 0;
    virtual int32_t frameWidth() = 0;
    virtual int32_t frameHeight() = 0;
    virtual uint64_t totalBytes() { return 0; }
    // The view the plane shows in is marked dirty and redrawn at once (after a stop).
    virtual void invalidateView() { }
    // The stream's tick: what the system player reported since the last one is told to the stream
    // and its stage video.
    virtual void serviceTick() { }
};

// The system media player of a video texture: plays a URL into the texture's pictures and tells the
// stream it plays for of its progress (statuses, size, start, new pictures).
class VideoTexturePlayer {
public:
    virtual ~VideoTexturePlayer() = default;
    virtual void playUrl(const std::string& url, NetStreamCore& stream) = 0;
    virtual void stop() = 0;
    // False (the player sends "NetStream.Seek.InvalidTime") when the time is not within the item.
    virtual bool seek(uint32_t ms) = 0;
    virtual void pause(bool paused) = 0;
    // Seconds.
    virtual double currentTime() = 0;
    virtual double duration() = 0;
    virtual int32_t frameWidth() = 0;
    virtual int32_t frameHeight() = 0;
    virtual uint64_t totalBytes() { return 0; }
};

// What the attached video output offers the local controller: a stage video plane, a video texture.
class StreamVideoOutput {
public:
    virtual ~StreamVideoOutput() = default;
    virtual bool hasStageVideo() = 0;
    virtual bool hasVideoTexture() = 0;
    virtual bool isVideoObject() { return false; }
    virtual void invalidate() { }
    // The flags byte of the video's definition: bit 6 a stage video plane, bit 7 a video texture,
    // the deblocking setting below them.
    virtual int32_t definitionFlags() { return (hasStageVideo() ? 0x40 : 0) | (hasVideoTexture() ? 0x80 : 0); }

    // The software path: the video's picture holder (none: a software frame cannot be drawn), its
    // ready mark, the video's interaction state, and the picture sources it is filled from.
    virtual bool hasPictureHolder() { return false; }
    virtual void clearPictureReady() { }
    virtual void refreshInteraction() { }
    virtual void fillFromSurface(VideoSurface* /*surface*/) { }
    virtual void fillFromDirectDraw(void* /*source*/) { }
    virtual void fillFromYuv(YuvFrame* /*frame*/, int32_t /*width*/, int32_t /*height*/) { }
    virtual void fillFromPlaneList(void* /*planes*/) { }
    // Whether the player draws this video through a GPU interface (direct sources are not used then).
    virtual bool hasGpuInterface() { return false; }
    // The stream whose pictures the video shows (null: none), and letting go of its surface.
    virtual void setVideoSource(NetStreamCore* /*stream*/) { }
    virtual void detachSurface() { }
    // The stage video object of a video shown on a stage video plane (null otherwise).
    virtual StageVideoPresenter* stageVideoPresenter() { return nullptr; }
    // "renderState" on the video's script object (status "accelerated" or "software", the codec
    // description or null); whether its root movie is the player's own content.
    virtual void dispatchRenderState(const char* /*status*/, const char* /*codecInfo*/) { }
    virtual bool isMakerDomainContent() { return false; }

    // ---- A video texture output (hasVideoTexture) ----
    // The picture goes to the texture with the conversion of its colour space (the matrix of
    // buildColourMatrix, the black level of Y, the colour-space code); the texture hears that a new
    // frame is available.
    virtual void deliverTextureFrame(
        const DecodedPicture& /*frame*/, const float* /*matrix*/, float /*blackLevel*/, int32_t /*colourSpace*/)
    {
    }
    // The texture's "renderState": status 1 software, 2 accelerated; the colour-space index.
    virtual void textureRenderState(int32_t /*status*/, int32_t /*colourSpace*/) { }
    // A presented frame: the texture's ready event once the texture holds a frame.
    virtual void textureFrameShown() { }
    // A new picture of the texture's system media player: the texture's ready event (the picture
    // reaches the texture when a draw binds it, so the event cannot wait for that).
    virtual void texturePlayerPicture() { textureFrameShown(); }
    // The texture's system media player (null: none).
    virtual VideoTexturePlayer* texturePlayer() { return nullptr; }
    // Whether the texture takes the stream's pictures (off while no pipeline renders into it).
    virtual void setTextureOutput(bool /*on*/) { }
};

// What the stream asks of the stage video object a picture is presented on.
class StageVideoPresenter {
public:
    virtual ~StageVideoPresenter() = default;
    // The GPU surface the plane shows now (null: none).
    virtual void* planeSource() = 0;
    virtual void setPlane(void* planeSurface) = 0;
    virtual void setPresenting(bool presenting) = 0;
    // The colour conversion (Y, Cb, Cr to B, G, R) of the plane's surface.
    virtual void setColorConversion(const float* matrix, float blackLevel, int32_t colourSpace) = 0;
    virtual void redrawView() = 0;
    // "renderState" on the stage video (status 2 accelerated, 1 software, else unavailable; the colour
    // space by code).
    virtual void sendRenderState(int32_t /*status*/, int32_t /*colourSpace*/) { }
};

// What a stream engine asks of its player. The player core implements it; tests supply their own.
class StreamPlayer {
public:
    virtual ~StreamPlayer() = default;
    // The player's millisecond timer.
    virtual uint32_t timerMillis() = 0;
    virtual int32_t contentVersion() = 0;
    // The lock of the runtime globals (recursive; null when the player has none).
    virtual PlatformCriticalSection* mediaLock() = 0;
    // The sound output's mixer (null when there is no sound output).
    virtual SoundMix* soundMix() { return nullptr; }
    virtual void startSoundOutput() { }
    // The process's speaker manager, which stops and restarts the stream sound outputs when the
    // microphone's processing changes (none: nothing registers).
    virtual SpeakerManager* speakerManager() { return nullptr; }
    // A stream with a script API object attaches its sound channel: the sound output is marked as
    // playing for the newer scripting model.
    virtual void setSoundOutputNewerModel() { }
    virtual SecurityContext* securityContext() { return nullptr; }
    // The player's security context of a URL, found or made (null when the player keeps none).
    virtual SecurityContext* contextForUrl(const std::string& /*url*/) { return nullptr; }
    // The sample access mode of a context: 1 when the samples of its sounds may be read (the
    // spectrum of what they mix), 4 when not.
    virtual void setSampleAccessMode(SecurityContext* /*context*/, int32_t /*mode*/) { }
    // Resolves a play target against the player's URL context.
    virtual void resolveUrl(UrlResolution& out, const char* url);
    // Whether this movie may load the URL.
    virtual bool mayLoadUrl(const UrlResolution& /*url*/) { return true; }
    // The current player's local-file query: 1 sends local URLs down the URL-request path.
    virtual int32_t localFileQuery() { return 0; }
    virtual int32_t localSandboxVerdict() { return 0; }
    // Queues the download of a stream's URL with the request flags; the requester is the key its
    // cancelLoads names (NetStreamCore::loadRequester). Its data goes to the stream's media source.
    virtual void queueUrlRequest(
        const std::string& /*url*/, uint32_t /*flags*/, void* /*requester*/, NetStreamCore& /*stream*/)
    {
    }
    // Cancels every pending load the requester made.
    virtual void cancelLoads(void* /*requester*/) { }
    // The policy-file check a stream with checkPolicyFile makes before it loads a URL: done runs once
    // the check has finished (at once for a player without policy files), whatever its answer; it
    // does not run while the player closes.
    virtual void checkPolicyFile(const std::string& url, NetStreamCore& stream, std::function<void()> done);
    virtual bool diagnosticsLogging() { return false; }
    // Marks the player for a display update and runs its update pass (a stream moved to another
    // connection); nothing without a display.
    virtual void requestDisplayUpdate() { }
    // The connection's status delivery of an older-model stream's error status that no handler of
    // the stream took (the info object as the stream built it); true when it was handled there. The
    // net connections supply it; without an older-model connection object to hear it, the error goes
    // to the global System object's "onStatus", and the answer is, with wantResult, whether that
    // handler returned true (false otherwise).
    virtual bool connectionStatus(NetStreamCore& stream, ScriptObject* info, bool wantResult);
    virtual bool forbidsPeerToPeer() { return false; }
    // A new media source for the stream (with one reference), or null; a local and progressive
    // source unless the player supplies another.
    virtual StreamMediaSource* createMediaSource(NetStreamCore& stream);
    // A new system player view for the stream's stage video, or null.
    virtual SystemPlayerView* createSystemPlayerView(NetStreamCore& /*stream*/) { return nullptr; }
    // The view that makes the 32-bit surfaces of the streams' decoders (null: none are made); it
    // outlives the player's streams.
    virtual VideoSurfaceView* videoSurfaceView() { return nullptr; }
    // The media components a decode pipeline is made with (null: streams get the null pipeline).
    virtual DecodePlatform* decodePlatform() { return nullptr; }
    // Whether a stream's decode pipeline is running (playing, not paused or in the background).
    virtual void noteHardwareVideoActive(bool /*active*/) { }
    // What the sound players of zero-buffer streams play through (null: such streams play no sound).
    virtual StreamSoundHost* streamSoundHost() { return nullptr; }
    // The player's global sound volume in percent.
    virtual int32_t globalVolumePercent() { return 100; }
    // The player's telemetry sink (null: none); values go to it only while it is enabled.
    virtual TelemetrySink* telemetry() { return nullptr; }
};

} // namespace tapestry
