/*
 * Builds the decode pipeline for a stream and opens it with formats read from the media waiting in
 * the feed. buildPipeline drives the work: it detects the formats, chooses a render path,
 * negotiates a pipeline, opens an audio converter if one is needed, then opens the pipeline and
 * resends the codec configuration. The steps share the stream's format fields and renderPath, and
 * later steps change them, so a StreamFormat has to be taken afresh after such a change. The time,
 * live and buffer locks are taken in that order, and the outcome is acted on after this code has
 * let them go.
 */
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>

namespace tapestry {

namespace {

// Through fillAudioFormat this byte gives 44100 Hz, two channels and two bytes per sample; its
// high four bits give codec byte 0x20.
constexpr uint32_t kMp3Stereo44k = 0x2F;
constexpr int64_t kLateAudioMs = 300;
constexpr uint32_t kCapabilityEntries = 16;
constexpr uint32_t kBuildAacByte = 0xA0;

// The reported count is capped at the capacity so that the search stays inside the caller's array.
// A null list contains nothing.
bool listed(const int32_t* list, uint32_t count, uint32_t capacity, int32_t value)
{
    const uint32_t n = std::min(count, capacity);
    return list && std::find(list, list + n, value) != list + n;
}

} // namespace

// A buffer time of 0 gives no limit value but 0; otherwise the result lies between 100 and 2000.
// For example 1000 gives 650, 400 gives 50 and is raised to 100, and 3000 gives 2650 and is cut to
// 2000.
int32_t NetStreamCore::messageLimitFor(uint32_t bufferTimeMs)
{
    if (bufferTimeMs == 0)
        return 0;
    // Below 350 ms the difference wraps and the limit is the largest.
    const uint32_t limit = std::min<uint32_t>(bufferTimeMs - 350u, 2000u);
    return static_cast<int32_t>(std::max<uint32_t>(limit, 100u));
}

// Reads only the low four bits of the audio tag byte: two for the rate, one for the sample size,
// one for stereo. 0x22 gives 5512 Hz, mono, two bytes per sample.
void NetStreamCore::fillAudioFormat(AudioFormat& format, uint32_t audioByte)
{
    static const int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    format.sampleRate = kRates[(audioByte >> 2) & 3];
    format.channels = (audioByte & 1) ? 2 : 1;
    format.bytesPerSample = (audioByte & 2) ? 2 : 1;
}

// Returns the first byte of the first audio message that has data, or a substitute when there is
// none to go by. buildPipeline already holds both locks when it gets here, so they must allow the
// same thread to enter again.
uint32_t NetStreamCore::detectAudioTagByte()
{
    StreamLock live(liveLock);
    StreamLock buffer(bufferManager.lock);
    MediaMessage* audio = feedHead(0);
    // Stops at the last message even if that one is empty, so the length has to be tested again
    // before data is read.
    while (audio && audio->length() == 0 && audio->next)
        audio = audio->next;
    if (!audio)
        return kNoCodec;
    MediaMessage* video = feedHead(1);
    // Widened to signed 64 bits so that audio ahead of the video gives a negative number: 1000
    // against 1200 is -200, not a huge unsigned value.
    const int64_t after = video ? int64_t(audio->timestamp()) - int64_t(video->timestamp()) : 0;
    if (video && after > 0 && after < kLateAudioMs && audio == feedHead(0)) {
        // Audio starts a little after the video: silence fills the time between.
        auto* marker = new MediaSample();
        marker->kind = MediaSample::kMarker;
        marker->timeMs = video->timestamp();
        StreamLock messages(messageLock);
        pendingSamples.push_back(marker);
    }
    // Audio that starts 300 ms or more after the video is not used to set the format: 1200 against
    // 1000 is accepted, 1300 is not.
    if (audio->length() && (!video || after < kLateAudioMs))
        return audio->data()[0];
    // Audio that comes later than the video and is too late or still empty counts as no audio for
    // now. An empty message that is not later falls through to the default format.
    if (video && after > 0)
        return kNoCodec;
    return kMp3Stereo44k;
}

bool NetStreamCore::detectFormats()
{
    // Data messages due at the start are left queued for the data path, which delivers them. In
    // zero-buffer mode the heads are the live delay tracker's.
    if (MediaMessage* video = feedHead(1)) {
        // The low four bits of the first video byte are the codec: 0x17 gives 7. An empty message
        // or a zero codec counts as none.
        const uint32_t codec = video->length() ? video->data()[0] & 0x0F : 0;
        videoCodecIdSeen = codec ? codec : kNoCodec;
    }
    audioTagByte = detectAudioTagByte();
    // Keeps the high four bits, the form the capability lists are searched with: 0xAF becomes
    // 0xA0.
    audioCodecByte = audioTagByte == kNoCodec ? kNoCodec : (audioTagByte & 0xF0);
    if (audioTagByte != kNoCodec)
        fillAudioFormat(audioFormat, audioTagByte);
    // An earlier video codec survives when none is seen now, whereas the audio codec is always
    // overwritten.
    if (videoCodecIdSeen != kNoCodec)
        videoCodecId = videoCodecIdSeen;
    messageLimit = messageLimitFor(bufferTime);
    return true;
}

// Besides answering, this sets audioConverterActive, which openAudioConverter acts on later. Audio
// that is not listed still passes if the stream has video and the pipeline lists format 0, since
// the converter can then supply PCM.
bool NetStreamCore::codecsSupported(const CodecCapabilities& caps, const StreamFormat& format)
{
    if (!caps.audioCount || !caps.videoCount)
        return false;
    bool audio = listed(caps.audioFormats, caps.audioCount, caps.audioCapacity, int32_t(format.audioCodecByte));
    if (audio) {
        audioConverterActive = false;
    } else if (format.videoCodecId != kNoCodec && listed(caps.audioFormats, caps.audioCount, caps.audioCapacity, 0)) {
        audio = true;
        audioConverterActive = true;
    }
    const bool video = listed(caps.videoCodecs, caps.videoCount, caps.videoCapacity, int32_t(format.videoCodecId));
    return audio && video;
}

// A snapshot of the current fields. The status block and output host are pointers to what the
// stream owns, so both must stay alive while a pipeline uses them.
StreamFormat NetStreamCore::streamFormat()
{
    StreamFormat format;
    format.videoCodecId = videoCodecId;
    format.audioCodecByte = audioCodecByte;
    format.videoWidth = videoWidth;
    format.videoHeight = videoHeight;
    format.messageLimit = messageLimit;
    format.statusBlock = &pipelineStatus;
    format.videoOutputHost = videoOutputHost.get();
    format.renderPath = renderPath;
    format.videoObjectFlags = videoObjectFlags;
    format.noHardwareDecode = allowHardwareDecode ? 0 : 1;
    return format;
}

void NetStreamCore::releaseDecodePipeline()
{
    StreamLock time(timeLock);
    if (decodePipeline) {
        // The picture belongs to the pipeline, so it goes back before the pipeline's reference is
        // dropped.
        if (!currentFrame.empty())
            decodePipeline->releaseVideoFrame(&currentFrame);
        currentFrame = DecodedPicture();
        decodePipeline->release();
        decodePipeline = nullptr;
    }
}

// Sets renderPath to 1 or 2, which negotiatePipeline may change again. The tests run from weakest
// to strongest, each overriding the one before.
void NetStreamCore::chooseRenderPath()
{
    StreamVideoOutput* video = attachedVideo();
    if (!video) {
        renderPath = 2;
    } else {
        videoSizeDirty = true;
        videoObjectFlags = video->definitionFlags();
        hardwareSurface = (controlFlags & 0x01) || (videoObjectFlags & 0x40);
        // Pictures drawn through the display list, or shown on the stage video plane.
        renderPath = hardwareSurface ? 1 : 2;
        StageVideoPresenter* presenter = video->stageVideoPresenter();
        if (hardwareSurface && presenter)
            presenter->redrawView();
        else if (!hardwareSurface)
            video->invalidate();
    }
    const bool platformAudio
        = audioCodecByte == kBuildAacByte || (audioCodecByte & 0xF0) == 0xD0 || audioCodecByte == kNoCodec;
    // With an output attached, this control flag has already given path 1, so the test matters
    // when there is none.
    if ((controlFlags & 0x01) && (videoCodecId == 7 || videoCodecId == kNoCodec) && platformAudio)
        renderPath = 1;
    // Comes last so that a failover to software beats every other choice.
    if (softwareFailover)
        renderPath = 2;
}

// Returns a new pipeline that the caller owns, never null; a NullDecodePipeline stands in when
// nothing suits. It may change renderPath, which leaves the format passed in out of date.
MediaCodec* NetStreamCore::negotiatePipeline(const StreamFormat& format)
{
    int32_t videoList[kCapabilityEntries] = {};
    int32_t audioList[kCapabilityEntries] = {};
    CodecCapabilities caps;
    caps.videoCodecs = videoList;
    caps.videoCapacity = kCapabilityEntries;
    caps.audioFormats = audioList;
    caps.audioCapacity = kCapabilityEntries;
    DecodePlatform* platform = m_player ? m_player->decodePlatform() : nullptr;
    if (renderPath == 1) {
        // The null pipeline lists nothing, so the platform path always ends on a decode pipeline.
        if (codecsSupported(caps, format) && (caps.words[0] & 1))
            return new NullDecodePipeline();
        if (!platform)
            return new NullDecodePipeline();
        MediaCodec* pipeline = new DecodePipeline(platform);
        pipeline->getCapabilities(format.videoOutputHost, &caps);
        // The codec lists are not checked on this path, so whether the media can be played is
        // settled when the pipeline is opened.
        renderPath = (caps.words[0] & 4) ? 4 : 2;
        return pipeline;
    }
    if (platform) {
        MediaCodec* pipeline = new DecodePipeline(platform);
        pipeline->getCapabilities(format.videoOutputHost, &caps);
        if (codecsSupported(caps, format))
            return pipeline;
        pipeline->release();
    }
    return new NullDecodePipeline();
}

// Runs after negotiation and before the pipeline's own format is taken, because success changes
// the codec byte and audio format that the pipeline must be opened with.
void NetStreamCore::openAudioConverter()
{
    if (!audioConverterActive || audioConverter)
        return;
    DecodePlatform* platform = m_player ? m_player->decodePlatform() : nullptr;
    audioConverter = platform ? platform->createAudioDecoder() : nullptr;
    StreamFormat format = streamFormat();
    format.renderPath = 2;
    // A copy, so that a failed open leaves the stream's audioFormat as it was.
    AudioFormat converted = audioFormat;
    if (audioConverter && audioConverter->open(&format, &converted)) {
        // The pipeline takes PCM in the converter's format.
        audioCodecByte = 0;
        audioFormat.sampleRate = converted.sampleRate;
        audioFormat.channels = converted.channels;
        audioFormat.bytesPerSample = converted.bytesPerSample;
        return;
    }
    releaseAudioConverter();
    audioConverterActive = false;
}

// Outcome starts as Failed, so a pipeline that does not open needs no branch of its own.
void NetStreamCore::buildPipeline()
{
    enum class Outcome { Retry, NoMedia, Failed, Built } outcome = Outcome::Failed;
    MediaCodec* pipeline = nullptr;
    {
        StreamLock time(timeLock);
        StreamLock live(liveLock);
        StreamLock buffer(bufferManager.lock);
        rebuildRequested = false;
        // A rebuild over kept samples keeps the formats they were pushed with.
        const bool fromBackBuffer = (controlFlags & 0x80) && !backBuffer.empty();
        if (!fromBackBuffer) {
            audioFormat = AudioFormat();
            if (!detectFormats())
                outcome = Outcome::Retry;
        }
        if (outcome == Outcome::Retry) {
        } else if (videoCodecId == kNoCodec && audioCodecByte == kNoCodec) {
            outcome = Outcome::NoMedia;
        } else {
            // The shown frame and the old pipeline go before a new one is made, as the frame
            // belongs to the old one.
            releaseCurrentFrame();
            releaseDecodePipeline();
            // The new pipeline has been told nothing and has played nothing out: what the old one
            // reported would end the new playback at once, or keep it from ever ending.
            pipelineStatus.drained = false;
            endOfDataSent = false;
            chooseRenderPath();
            if (!videoOutputHost)
                videoOutputHost = std::make_unique<StreamOutputHost>();
            videoOutputHost->setView(m_player ? m_player->videoSurfaceView() : nullptr);
            pipeline = negotiatePipeline(streamFormat());
            openAudioConverter();
            // Stored before it is opened, so that playFailed can release it through
            // releaseDecodePipeline if opening fails.
            decodePipeline = pipeline;
            StreamFormat format = streamFormat();
            bool opened = pipeline->open(&format, &audioFormat);
            // Path 4 gets a second try as path 2, with a new snapshot because the format carries
            // the render path.
            if (!opened && renderPath == 4) {
                renderPath = 2;
                format = streamFormat();
                opened = pipeline->open(&format, &audioFormat);
            }
            if (opened) {
                outcome = Outcome::Built;
                setTextureOutput(true);
                timeResync = true;
                if (audioCodecByte != kNoCodec) {
                    // A new decoder has seen no configuration, so audio and video configurations
                    // are sent again before any kept samples are replayed.
                    resendAacConfig(-1);
                    applyVolume(true);
                }
                if (videoCodecId != kNoCodec) {
                    cachedPlaneRect.x = -1;
                    resendVideoConfig();
                    firstFramePending = true;
                }
                if (fromBackBuffer)
                    replayBackBuffer(false);
            }
        }
    }
    // Status events and close run here, after the three locks taken above are released.
    switch (outcome) {
    case Outcome::Retry:
        rebuildRequested = true;
        return;
    case Outcome::NoMedia:
        playbackFinished = true;
        sendStatus("NetStream.Play.Stop", "status");
        return;
    case Outcome::Failed:
        playFailed();
        return;
    case Outcome::Built:
        break;
    }
    if (renderPath == 1)
        currentFps = frameRate;
    // With a buffer time the pipeline starts out paused, and pipelinePaused records it; without
    // one it runs at once.
    if (bufferTime) {
        pipeline->pause();
        pipelinePaused = true;
    }
    rebuildRequested = false;
    closing = false;
}

// The status events come last, after the pipeline is gone and the stream closed, with Failed ahead
// of Stop.
void NetStreamCore::playFailed()
{
    setTextureOutput(false);
    releaseDecodePipeline();
    close(false);
    sendStatus("NetStream.Play.Failed", "status");
    sendStatus("NetStream.Play.Stop", "status");
}

} // namespace tapestry
