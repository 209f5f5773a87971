/*
 * Carries a media stream from creation to disposal: it delivers statuses to script, resets
 * playback, reports the playhead and frame rate, and runs the feeder thread that passes samples to
 * the decode pipeline. Script calls and the feeder share the controller, pipeline and clocks under
 * timeLock, then liveLock, then the buffer manager's lock, in that order. Code that releases the
 * pipeline ends the feeder first. Posted messages and playback kicks wake the feeder early.
 * Closing leaves the stream on its connection, while disposing detaches it for good.
 */
#include "runtime/netstream/NetStreamCore.h"

#include "runtime/netstream/StreamCamera.h"
#include "runtime/netstream/StreamMicrophone.h"
#include "runtime/netstream/StreamSoundPlayer.h"

#include "runtime/foundation/containers/RuntimeServices.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/StreamController.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <thread>

namespace tapestry {

namespace {

// Indexed like outgoingChannels; the publish queue's two sources reuse the first two entries.
const int32_t kChannelPriority[4] = { 100, 1, 10, 10 };
constexpr int32_t kFeederRestartWaitMs = 100000;
constexpr int32_t kFeederWaitMs = 15;
constexpr std::chrono::microseconds kFeederLockRetry { 200 };

// A lock the feeder already took (with tryLock), let go at the end of its pass.
class FeederHeldLock {
public:
    // Does not lock: the caller must already hold the lock, or the destructor would let go of one
    // it never took.
    explicit FeederHeldLock(PlatformCriticalSection& lock)
        : m_lock(lock)
    {
    }
    ~FeederHeldLock() { m_lock.unlock(); }
    FeederHeldLock(const FeederHeldLock&) = delete;
    FeederHeldLock& operator=(const FeederHeldLock&) = delete;

private:
    PlatformCriticalSection& m_lock;
};

// Accepts null and clears the caller's pointer, so a second call on the same field does nothing.
void releaseSample(MediaSample*& sample)
{
    if (sample)
        sample->release();
    sample = nullptr;
}

// Matches without regard to case; a null code matches nothing. Both sendStatus forms use it to
// drop the metadata before any handler hears of the failure.
bool releasesMetadata(const char* code)
{
    static const char* const kCodes[] = { "NetStream.Play.NoSupportedTrackFound", "NetStream.Play.FileStructureInvalid",
        "NetStream.Play.Failed", "NetStream.Play.StreamNotFound" };
    for (const char* known : kCodes) {
        if (code && strcasecmp(code, known) == 0)
            return true;
    }
    return false;
}

} // namespace

NetStreamCore::NetStreamCore(
    StreamPlayer* player, ClassicPlayer* classic, StreamConnection* conn, SecurityContext* context)
    : appendParser(this)
    , connection(conn)
    , bufferManager(player)
    , securityContext(context)
    , dataFeeder(kThreadRoleNetStreamFeeder)
    , dataFeederWake(this)
    , m_player(player)
    , m_classic(classic)
{
    liveDelayTracker.owner = this;
    statistics.setClock(player);
    for (int32_t i = 0; i < 4; ++i) {
        // The first channel gets limits of its own; the other three share one setting.
        outgoingChannels[i] = std::make_unique<MessageChannel>(conn, this, i == 0 ? 1000 : -1, i == 0 ? 500 : 1);
        outgoingChannels[i]->setCounter(this);
        outgoingChannels[i]->setFlowKind(int32_t(i));
    }
    clock.owner = this;
    pipelineStatus.setWakeEvent(&dataFeederWake);
    registerChannels();
    bufferManager.setOwner(this);
    // Gives the playback fields their starting values through the same path later resets use.
    resetPlayback(true, false);
    if (connection && connection->uri() != "null")
        connectionUri = connection->uri();
}

// The order matters: capture devices, feeder, controller, queues and samples, sound, pipeline, and
// the connection last. Clearing the shared alive flag tells a status call still on the stack that
// the stream's members are gone.
NetStreamCore::~NetStreamCore()
{
    // The capture thread sends to the stream no more.
    microphone.reset();
    camera.reset();
    *alive = false;
    // The feeder reads the queues and the pipeline: it ends (waiting up to 2000 ms) before they go.
    dataFeederRunning = false;
    dataFeederWake.signal();
    dataFeeder.stop(TSafeThread::kDestroyStopTimeoutMs);
    if (controller) {
        delete controller;
        controller = nullptr;
    }
    // The final hard reset hands a queued AVC header back to the stream: it runs while the stream
    // can still release it.
    bufferManager.reset(false, false);
    releaseSample(avcConfigSample);
    releaseSample(aacConfigSample);
    releaseSample(keyFrameSample);
    for (MediaSample* sample : pendingSamples)
        sample->release();
    pendingSamples.clear();
    for (LiveAudio& entry : liveAudio)
        entry.message->release();
    liveAudio.clear();
    streamSound.reset();
    retiredStreamSound.clear();
    backBuffer.clear();
    releaseAudioConverter();
    if (decodePipeline) {
        // The picture belongs to the pipeline, so it is handed back before the pipeline's
        // reference goes.
        if (!currentFrame.empty())
            decodePipeline->releaseVideoFrame(&currentFrame);
        currentFrame = DecodedPicture();
        decodePipeline->release();
        decodePipeline = nullptr;
    }
    if (mediaSource) {
        mediaSource->release();
        mediaSource = nullptr;
    }
    if (heldPlayComplete) {
        heldPlayComplete->release();
        heldPlayComplete = nullptr;
    }
    // Null after dispose, which has already unregistered the channels and removed the stream.
    if (connection) {
        unregisterChannels();
        leavePeerPublishers();
        connection->removeStream(this);
    }
}

// ---- status ----

bool NetStreamCore::sendStatus(const char* code, const char* level, const char* description, const char* details,
    ScriptObject* infoObject, const std::vector<StatusExtra>& extras, bool wantResult)
{
    // Done before the checks below, so the metadata goes even when there is no script object to
    // notify.
    if (releasesMetadata(code))
        releaseMetadata();
    if (!m_classic || !scriptObject)
        return false;
    ClassicPlayer& player = *m_classic;
    ClassicPlayer::ContextScope scope(player, scriptObject->getSecurityContext());
    ClassicState& state = player.classic();
    bool isError;
    ScriptObject* info = infoObject;
    // A ready-made info object is passed on unchanged, and its own level member decides whether
    // this is an error. A missing level leaves the text empty, which counts as no error.
    if (info) {
        ScriptAtom levelValue;
        std::string levelText;
        if (getMemberOf(player, info, state.intern("level"), &levelValue))
            levelText = utf8TextOf(levelValue);
        isError = strcasecmp(levelText.c_str(), "error") == 0;
    } else {
        info = ScriptObject::newScriptObject(player, 0);
        setObjectClassByName(player, info, "Object", false);
        setMemberString(info, "code", code);
        setMemberString(info, "level", level);
        isError = level && strcasecmp(level, "error") == 0;
        if (description)
            setMemberString(info, "description", description);
        if (details)
            setMemberString(info, "details", details);
        for (const StatusExtra& extra : extras)
            setMemberNumber(info, extra.name.c_str(), extra.value);
    }
    ScriptAtom value;
    // Keeps info alive through the handler and the possible call to the connection; released once
    // both are done.
    value.setObjectRetained(info, player);
    // The former value is restored rather than false, so a status sent from inside a handler does
    // not clear the flag for the outer one.
    bool wasDispatching = inStatusDispatch;
    inStatusDispatch = true;
    // The handler can destroy this stream. This copy of the shared flag outlives it and tells
    // whether members may still be touched.
    std::shared_ptr<bool> living = alive;
    StringRep16* onStatus = state.intern("onStatus");
    ScriptAtom handler;
    // Looked up before the call, because the script it runs may change the stream's handler.
    const bool handled = getMemberOf(player, scriptObject, onStatus, &handler) && isCallable(handler);
    pushArgument(player, value);
    // Made with or without a handler, and one result is popped either way, which keeps the script
    // stack level.
    callFunctionAndRunActions(player, scriptObject, nullptr, onStatus, 1, false, nullptr);
    ScriptAtom result = state.stack.pop();
    // Only the boolean true counts; other values that script would treat as true do not.
    const bool returnedTrue = wantResult && result.unboxed().bits() == ScriptAtom::kTrue;
    result.release();
    bool answer;
    // An error with no handler goes to the connection unless the call gave true and a result was
    // wanted. A handled error stops here and answers true only in that same case.
    if (handled || !isError || returnedTrue) {
        answer = (isError && !handled) || returnedTrue;
    } else {
        // An error nobody on the stream handled goes on to the connection.
        answer = *living && m_player && m_player->connectionStatus(*this, info, wantResult);
    }
    value.release();
    if (*living)
        inStatusDispatch = wasDispatching;
    return answer;
}

// False means the target has no callable handler and nothing was pushed on the stack; true means
// the handler ran, whatever it returned.
bool NetStreamCore::callClient(bool isResult, ScriptObject* target, const char* code)
{
    if (!m_classic || !target)
        return false;
    ClassicPlayer& player = *m_classic;
    ClassicState& state = player.classic();
    StringRep16* name = state.intern(isResult ? "onResult" : "onStatus");
    ScriptAtom handler;
    if (!getMemberOf(player, target, name, &handler) || !isCallable(handler))
        return false;
    ScriptAtom value;
    // Without a code the handler still gets one argument, a default-constructed value.
    if (code) {
        ScriptObject* info = ScriptObject::newScriptObject(player, 0);
        setMemberString(info, "code", code);
        value.setObjectRetained(info, player);
    }
    pushArgument(player, value);
    callFunctionAndRunActions(player, target, nullptr, name, 1, false, nullptr);
    ScriptAtom result = state.stack.pop();
    result.release();
    value.release();
    return true;
}

void NetStreamCore::callSeekPoint(double, double)
{
    // An older-model stream has no API object, so no client hears of seek points.
}

// The API form hands the status to the peer and always answers false; details and the wish for a
// result are not used. An info object is delivered as it is when a classic player exists,
// otherwise the peer gets the separate fields. As in the base form, the alive flag guards the
// members after the call.
bool NetStreamApiCore::sendStatus(const char* code, const char* level, const char* description, const char*,
    ScriptObject* infoObject, const std::vector<StatusExtra>& extras, bool)
{
    if (releasesMetadata(code))
        releaseMetadata();
    if (!m_peer)
        return false;
    bool wasDispatching = inStatusDispatch;
    inStatusDispatch = true;
    std::shared_ptr<bool> living = alive;
    if (infoObject && classic())
        m_peer->deliverStatusObject(*classic(), infoObject);
    else
        m_peer->deliverStatus(code, level, description, extras);
    if (*living)
        inStatusDispatch = wasDispatching;
    return false;
}

void NetStreamApiCore::callSeekPoint(double seconds, double position)
{
    if (m_peer)
        m_peer->onSeekPoint(seconds, position);
}

// ---- lifecycle ----

void NetStreamCore::setController(StreamController* newController)
{
    // The stream owns its controller: a new one replaces and deletes the old, null only deletes,
    // and setting the current one again keeps it.
    if (controller && controller != newController)
        delete controller;
    controller = newController;
}

void NetStreamCore::logDiagnostics()
{
    // close calls this first, because the counters read below are zeroed further on.
    if (!m_player || !m_player->diagnosticsLogging())
        return;
    StreamStatistics::LineInputs in;
    in.hasPipeline = decodePipeline != nullptr;
    in.fpsSum = fpsSum;
    in.fpsSamples = fpsSamples;
    in.droppedFrames = uint32_t(droppedFrames);
    in.videoCodec = int32_t(videoCodecId);
    in.width = videoWidth;
    in.height = videoHeight;
    in.pipelineVideoMode = audioFormat.pipelineVideoMode;
    in.stageVideo = attachedStageVideo();
    // The connection's address stands in when no play address is set.
    in.url = playUrl.empty() && connection ? connection->uri() : playUrl;
    std::string line = statistics.diagnosticsLine(in);
    if (!line.empty())
        logRuntimeMessage(1, "%s", line.c_str());
}

// Ends playback but keeps the stream on its connection, ready for another play. dispose calls it
// with disposing set, which forces the full reset.
void NetStreamCore::close(bool disposing)
{
    TelemetrySpan span(m_player ? m_player->telemetry() : nullptr, ".network.close");
    logDiagnostics();
    closing = true;
    fpsSum = 0;
    fpsSamples = 0;
    if (controller)
        controller->close(disposing);
    // The attached video lets go of the surface it shows the stream's pictures on.
    StreamVideoOutput* video = attachedVideo();
    if (video)
        video->detachSurface();
    StageVideoPresenter* presenter = video ? video->stageVideoPresenter() : nullptr;
    // The last picture is kept only for a stage video that shows a plane, on a stream that is not
    // going away. dispose also sets flag 0x04 before it calls here.
    if (!video || disposing || !presenter || !presenter->planeSource() || (controlFlags & 0x04)) {
        resetPlayback(false, disposing);
    } else {
        // A stage video keeps showing its last picture: the pipeline stops where it is and keeps
        // that picture until the next play or the stream's end.
        stopDataFeeder();
        if (decodePipeline) {
            {
                StreamLock held(timeLock);
                decodePipeline->pause();
            }
            updateJitterBuffer();
            // Done with timeLock let go, because the mixer takes timeLock under its own lock;
            // holding it here could leave the two waiting for each other. resetPlayback detaches
            // the channel outside timeLock too.
            bufferManager.detachSoundChannel();
            StreamLock held(timeLock);
            decodePipeline->stop(0);
        }
    }
    cancelLoads();
    // The buffer time stays the same; the call is made for its reset, which empties the buffer and
    // the publish queue. It must come before mode is zeroed, since in mode 1 it also flushes
    // outgoing channels.
    applyBufferTime(bufferTime, true);
    paused = false;
    commandPending = false;
    time = 0;
    mode = 0;
    {
        // The frame rate fields are cleared together under their lock, so noteFrameShown never
        // sees a fresh count beside an old window.
        StreamLock held(fpsLock);
        currentFps = 0;
        std::fill(std::begin(fpsWindow), std::end(fpsWindow), 0);
        decodedFrames = 0;
    }
    {
        StreamLock held(liveLock);
        zeroBufferMode = false;
    }
    {
        StreamLock held(bufferManager.lock);
        // These markers mean that no timestamp has been seen; 0 would be a real time.
        bufferManager.lastTimestamp = 0xFFFFFFFF;
        bufferManager.lastVideoTimestamp = -1;
        bufferManager.serverStopped = false;
        bufferManager.resumeInBuffer = false;
        bufferManager.pendingPauseNotices = 0;
    }
    maxPauseBufferTime = 600000;
    audioSampleAccess = videoSampleAccess = dataSampleAccess = false;
    statistics.reset();
    audioLossRate = videoLossRate = droppedFrames = 0;
    connectionUri.clear();
    releaseMetadata();
}

// With detachController the controller pointer is cleared after its reset and the pipeline is left
// alone. Without it, the pipeline is released and the controller stays, unless releaseOutputs
// deletes it and lets go of the videos as well.
void NetStreamCore::resetPlayback(bool detachController, bool releaseOutputs)
{
    // The feeder's passes use nearly everything changed below, so it must have ended first.
    stopDataFeeder();
    {
        StreamLock held(timeLock);
        if (controller)
            controller->reset(detachController, releaseOutputs);
        if (detachController) {
            controller = nullptr;
            avcConfigSample = nullptr;
            aacConfigSample = nullptr;
            heldPlayComplete = nullptr;
            bufferTimeZero = false;
        } else {
            if (decodePipeline) {
                // Texture output goes off and the current picture goes back while the pipeline
                // still exists.
                setTextureOutput(false);
                if (!currentFrame.empty())
                    decodePipeline->releaseVideoFrame(&currentFrame);
                currentFrame = DecodedPicture();
                decodePipeline->release();
                decodePipeline = nullptr;
            }
        }
        if (releaseOutputs) {
            delete controller;
            controller = nullptr;
            releaseSample(avcConfigSample);
            releaseSample(aacConfigSample);
            releaseSample(keyFrameSample);
            // The videos let go of the stream and redraw; a stage video stops showing its plane.
            StreamVideoOutput* attached = attachedVideo();
            for (StreamVideoOutput* video : videoOutputs) {
                video->detachSurface();
                video->setVideoSource(nullptr);
            }
            // Fetched before the loop above, so the redraw comes after the video has let go of the
            // stream.
            if (attached) {
                attached->invalidate();
                if (StageVideoPresenter* presenter = attached->stageVideoPresenter()) {
                    presenter->setPlane(nullptr);
                    presenter->setPresenting(false);
                    presenter->redrawView();
                }
            }
            videoOutputs.clear();
            videoOutputsChanged = true;
        }
        // Replaces the whole set, so bits such as the 0x10 that kickPlayback tests are off until
        // set again.
        controlFlags = 0x80;
        audioConverterActive = false;
        // A Play.Complete held for the playback that ends here is not the next one's.
        if (heldPlayComplete) {
            heldPlayComplete->release();
            heldPlayComplete = nullptr;
        }
        releaseAudioConverter();
        {
            // messageLock is taken inside timeLock here; taking them the other way round elsewhere
            // could deadlock.
            StreamLock messages(messageLock);
            for (MediaSample* sample : pendingSamples)
                sample->release();
            pendingSamples.clear();
        }
        audioTagByte = videoCodecIdSeen = kNoCodec;
        videoCodecId = audioCodecByte = kNoCodec;
        videoWidth = videoHeight = 0;
        renderPath = 0;
        endOfDataSent = playbackFinished = rebuildRequested = formatChanged = false;
        playStarted = inputEndedNet = discardUntilBegin = pipelinePaused = false;
        stepPending = isStep = feedResync = audioEnded = false;
        timeResync = false;
        audioUnavailable = false;
        firstFramePending = true;
        // -1 marks a time that is not set, because 0 is a valid position. The feeder, for one,
        // looks for a start point only while resyncTargetMs is negative.
        stepTargetMs = lastPresentedMs = resyncTargetMs = switchOffsetMs = -1;
        playheadSnapshotMs = 0;
        audioClockMs = audioClockPlayerMs = lastAudioTimeMs = lastVideoTimeMs = 0;
        frameRate = 0;
        pipelineStatus.reset();
        seekCompletePending = frameRenderedEvent = playCompletePending = playCompleteNoticeDue = videoSizeDirty = false;
        completedTargetMs = -1;
    }
    updateJitterBuffer();
    {
        // timeLock has been let go by now; these two are taken in the feeder's order.
        StreamLock live(liveLock);
        StreamLock buffer(bufferManager.lock);
        backBuffer.clear();
    }
    bufferManager.detachSoundChannel();
    fpsSum = 0;
    fpsSamples = 0;
    suspended = false;
}

// A lighter reset: the clocks and end marks start over while the controller and an existing
// pipeline stay.
void NetStreamCore::resetTiming(bool clearBackBuffer)
{
    if (clearBackBuffer) {
        StreamLock live(liveLock);
        StreamLock buffer(bufferManager.lock);
        backBuffer.clear();
    }
    lastPresentedMs = -1;
    playCompleteSent = endOfDataSent = playbackFinished = inputEndedNet = false;
    audioClockMs = audioClockPlayerMs = lastAudioTimeMs = lastVideoTimeMs = 0;
    resyncTargetMs = -1;
    // The pipeline's report that it played everything out belongs to the playback that ends here.
    pipelineStatus.drained = false;
    firstFramePending = true;
    audioEnded = false;
    // With no pipeline to carry on, playback is asked to build one.
    if (!decodePipeline)
        kickPlayback();
}

void NetStreamCore::dispose()
{
    // A null connection marks a stream already disposed, so a second call does nothing.
    if (!connection)
        return;
    unregisterChannels();
    // The feeder reads the flags: it ends before they change.
    stopDataFeeder();
    controlFlags |= 0x04;
    close(true);
    leavePeerPublishers();
    connection->removeStream(this);
    connection = nullptr;
    if (scriptObject) {
        // Cuts the link both ways: the script object no longer leads to this stream, and
        // sendStatus finds no object to notify.
        scriptObject->setNativeData(nullptr);
        scriptObject = nullptr;
    }
    // The attached microphone and camera let go of the stream (a closed stream only stops
    // publishing).
    microphone.reset();
    camera.reset();
    releaseStreamSound();
    releaseMetadata();
}

void NetStreamCore::releaseMetadata()
{
    playUrl.clear();
    metaDataBytes.clear();
    xmpDataBytes.clear();
    // The cast below is valid only for API streams, hence the test first.
    if (isApiStream()) {
        if (NetStreamApiPeer* peer = static_cast<NetStreamApiCore*>(this)->peer())
            peer->metadataReleased();
    }
}

void NetStreamCore::cancelLoads()
{
    ++loadGeneration;
    if (m_player)
        m_player->cancelLoads(loadRequester());
    if (mediaSource) {
        mediaSource->release();
        mediaSource = nullptr;
    }
}

// Does nothing while a pipeline exists. Otherwise it asks for a rebuild if flag 0x10 is set and
// playback is neither paused nor finished, and wakes the feeder in either case.
void NetStreamCore::kickPlayback()
{
    if (decodePipeline)
        return;
    if ((controlFlags & 0x10) && !paused && !playbackFinished) {
        rebuildRequested = true;
        if (controller)
            controller->transmit(true);
    }
    dataFeederWake.signal();
    ++dataFeederWakes;
    if (controller) {
        if (LocalStreamController* local = controller->asLocal()) {
            if (local->systemPlayerView() && !paused)
                local->systemPlayerView()->resume();
        }
    }
}

// ---- buffer time ----

void NetStreamCore::applyBufferTime(uint32_t ms, bool reset)
{
    bufferManager.setBufferTime(ms);
    publishQueue.setBufferTime(ms);
    // A buffer time of 0 empties both queues even when no reset was asked for.
    if (ms == 0 || reset) {
        bufferManager.reset(false, false);
        publishQueue.reset();
    }
    if (mode == 2) {
        StreamLock held(liveLock);
        // In this mode the feeder passes no samples on while the stream is paused or suspended.
        zeroBufferMode = ms == 0;
    }
    if (mode == 1 && ms > 0) {
        // With a buffer time set, a mode 1 stream flushes its audio and video channels at once.
        outgoingChannels[0]->flush();
        outgoingChannels[1]->flush();
    }
}

uint32_t NetStreamCore::raiseMinLocalBufferTime()
{
    // The first call gives 5000 and each later one 10000, for as long as onEmptyCount is not set
    // back.
    minLocalBufferTime = onEmptyCount == 0 ? 5000 : 10000;
    onEmptyCount += 1;
    return minLocalBufferTime;
}

uint32_t NetStreamCore::bufferLengthMs()
{
    // Any mode but 2 reports an empty buffer.
    if (mode == 2)
        return bufferManager.bufferedSpan(1);
    return 0;
}

void NetStreamCore::updatePublishTime(bool noteFrame)
{
    {
        StreamLock held(publishTimeLock);
        // In seconds: a clock of 12500 ms and a start at 10 s give 2.5.
        time = double(getPlayerTimeMs()) / 1000.0 - publishStartTime;
    }
    if (noteFrame)
        noteFrameShown(true);
}

// Called with true for a new frame, and with false to let the rate fall while no frames come.
void NetStreamCore::noteFrameShown(bool newFrame)
{
    StreamLock held(fpsLock);
    uint32_t now = m_player ? m_player->timerMillis() : 0;
    if (newFrame) {
        decodedFrames += 1;
        // A ring of the last 16 frame times; no rate is worked out until all 16 slots are filled.
        fpsWindow[decodedFrames % 16] = now;
        if (decodedFrames > 15) {
            fpsWindowMin = *std::min_element(std::begin(fpsWindow), std::end(fpsWindow));
            fpsWindowMax = *std::max_element(std::begin(fpsWindow), std::end(fpsWindow));
            uint32_t range = fpsWindowMax - fpsWindowMin;
            // Sixteen times span 15 intervals: frames 40 ms apart cover 600 ms, and 15000 / 600 =
            // 25. A range of 0 keeps the previous rate rather than dividing by zero.
            currentFps = range ? 15000.0 / range : currentFps;
            if (m_player && m_player->diagnosticsLogging()) {
                fpsSum += currentFps;
                ++fpsSamples;
            }
        }
        return;
    }
    if (decodedFrames > 15) {
        if (now - fpsWindowMax <= 4000) {
            // Counts the present moment as the end of a sixteenth interval. With a 600 ms window
            // and the newest frame 1000 ms old, the rate is 16000 / 1600 = 10.
            uint32_t range = now - fpsWindowMin;
            currentFps = range ? 16000.0 / range : currentFps;
        } else {
            // After more than 4000 ms without a frame the rate is 0, and 16 new frames are needed
            // before one shows again.
            currentFps = 0;
            decodedFrames = 0;
        }
    }
}

int32_t NetStreamCore::playheadMs()
{
    StreamLock held(timeLock);
    // A time beyond the 32-bit millisecond range (a hostile timestamp) is held at its ends.
    const double ms = time * 1000;
    // Converting a double outside the integer's range is undefined, so the ends are tested first:
    // 3,000,000 s is 3e9 ms and gives INT32_MAX. The self-comparison catches NaN, which becomes 0.
    int32_t result = !(ms == ms) ? 0 : ms >= 2147483647.0 ? INT32_MAX : ms <= -2147483648.0 ? INT32_MIN : int32_t(ms);
    if (renderPath == 1) {
        // On this path the pipeline's position decides. While playing, -1 falls back to the later
        // of the last audio and video times, if there is one; -2 keeps the stream time; other
        // values are taken as they are.
        int32_t p = decodePipeline ? decodePipeline->positionMs() : result;
        if (!paused && !suspended && p == -1) {
            if (lastAudioTimeMs || lastVideoTimeMs)
                result = std::max(lastAudioTimeMs, lastVideoTimeMs);
        } else if (p != -2) {
            result = p;
            firstFramePending = false;
        }
        return result;
    }
    // Paused, suspended or resyncing streams keep the stream time. Otherwise the first source that
    // applies wins: the last media time once everything has played out, the buffer clock, the
    // sound player, then the last picture shown.
    if (!paused && !suspended && !timeResync) {
        if (pipelineStatus.drained.load() && playbackFinished)
            result = std::max(lastAudioTimeMs, lastVideoTimeMs);
        else if (bufferManager.bufferTime())
            result = bufferManager.clockMs();
        else if (int32_t position = 0; audioCodecByte != kNoCodec && liveSoundPlayhead(position))
            // Zero-buffer audio: where its sound player plays, or the time of the audio handed to it.
            result = position;
        else
            result = lastPresentedMs;
    }
    // lastPresentedMs is -1 before the first picture, which would otherwise show as a negative
    // playhead.
    return std::max(result, 0);
}

bool NetStreamCore::liveSoundPlayhead(int32_t& position)
{
    // Read under liveLock, which keeps the player from being retired meanwhile: this thread never
    // holds the last reference (a player goes outside every stream lock). The caller may hold
    // timeLock, which the mixer takes under its own lock: the output is not waited for.
    StreamLock held(liveLock);
    if (!streamSound)
        return false;
    // Until the sound player knows its position, the time of the audio handed to it is used.
    position = streamSound->playheadKnown() ? streamSound->playheadPositionNoWait() : audioClockMs;
    return true;
}

int32_t NetStreamCore::liveSoundBufferedMs()
{
    StreamLock held(liveLock);
    return streamSound ? std::max(0, streamSound->bufferedMs()) : 0;
}

uint32_t NetStreamCore::getPlayerTimeMs() { return connection ? connection->clockMs() : 0; }

int32_t NetStreamCore::streamClockMs() { return clock.streamClockMs(int32_t(getPlayerTimeMs())); }

// ---- feeder and channels ----

void NetStreamCore::startDataFeeder()
{
    // An older feeder ends before the flag is raised, so two never run at once. The flag must be
    // true before the start, or the new thread would leave its loop at once.
    dataFeeder.stop(kFeederRestartWaitMs);
    dataFeederRunning = true;
    dataFeeder.start(&NetStreamCore::dataFeederMain, this, 0, "NetStreamDataFeeder", nullptr);
}

void NetStreamCore::stopDataFeeder()
{
    // The flag falls before the signal, so a feeder woken by it sees the stop instead of making
    // another pass.
    dataFeederRunning = false;
    dataFeederWake.signal();
    dataFeeder.stop(kFeederRestartWaitMs);
}

int NetStreamCore::dataFeederMain(void* self)
{
    // An exception ends the feeder here; it must not leave the thread's entry function.
    try {
        static_cast<NetStreamCore*>(self)->runDataFeeder();
    } catch (...) {
    }
    return 0;
}

void NetStreamCore::runDataFeeder()
{
    while (dataFeederRunning.load() && !dataFeeder.isStopRequested()) {
        // The script thread stops the feeder at times while it holds timeLock (a rebuild when a
        // video is attached): a pass waiting for that lock would never see the stop. A busy script
        // thread holds the lock most of the time and lets it go only briefly, so the lock is tried
        // again soon; waiting the whole pass interval would leave the pipeline without samples.
        if (!timeLock.tryLock()) {
            ++feederLockRetries;
            std::this_thread::sleep_for(kFeederLockRetry);
            continue;
        }
        {
            // The feeding passes run under these three locks, in this order.
            FeederHeldLock time(timeLock);
            {
                StreamLock live(liveLock);
                StreamLock buffer(bufferManager.lock);
                // startPointPass can clear this to hold back feeding for the current pass.
                bool feedAllowed = true;
                if (timeResync && resyncTargetMs < 0 && decodePipeline)
                    startPointPass(feedAllowed);
                // Nothing is fed while a format change is pending, or in zero-buffer mode while
                // playback stands still.
                if (decodePipeline && feedAllowed && !formatChanged && !(zeroBufferMode && (paused || suspended)))
                    feedingPass();
            }
            // Pictures of a hardware surface can be presented from here; the statuses that gives
            // wait for the decode step on the script thread.
            if (hardwareSurface && (controlFlags & 0x02)) {
                deferredStatus = &feederStatus;
                // liveLock and the buffer lock are free again by now. playheadMs takes timeLock a
                // second time on this thread, so that lock has to be recursive.
                presentFrame(playheadMs(), true);
                deferredStatus = nullptr;
            }
        }
        // Runs with timeLock let go, since the mixer takes that lock under its own.
        submitLiveAudio();
        // Sleeps until signalled, or at most 15 ms. A pass that failed to get timeLock skips this
        // and tries again after 200 microseconds.
        dataFeederWake.wait(kFeederWaitMs);
    }
}

void NetStreamCore::registerChannels()
{
    if (!connection)
        return;
    for (int32_t i = 0; i < 4; ++i) {
        outgoingChannels[i]->setConnection(connection);
        connection->registerChannel(outgoingChannels[i].get(), kChannelPriority[i]);
        // The audio and video channels' queued twins: the publish queue's lists.
        if (i < 2)
            connection->registerSource({ PublishQueue::producer(i), &publishQueue, 0, kChannelPriority[i] });
    }
}

// The connection was given plain pointers to the channels and the publish queue, so this has to
// run before either is destroyed.
void NetStreamCore::unregisterChannels()
{
    if (!connection)
        return;
    for (auto& channel : outgoingChannels)
        connection->unregisterChannel(channel.get());
    connection->unregisterSources(&publishQueue);
}

// The caller must have set connection to the new one already. Channels and queue are emptied and
// take stream id 0 before they register, so nothing queued for the old stream is sent on the new
// connection.
void NetStreamCore::moveToConnection()
{
    if (m_player)
        m_player->requestDisplayUpdate();
    streamId = 0;
    for (auto& channel : outgoingChannels) {
        channel->reset();
        channel->setStreamId(0);
    }
    publishQueue.reset();
    publishQueue.setStreamId(0);
    registerChannels();
}

bool NetStreamCore::attachedStageVideo() const
{
    StreamVideoOutput* video = attachedVideo();
    return video && video->hasStageVideo();
}

void NetStreamCore::addAudioOutput(StreamAudioOutput* output, void*, bool replace)
{
    StreamLock held(audioOutputLock);
    if (replace)
        audioOutputs.clear();
    audioOutputs.push_back(output);
}

void NetStreamCore::removeAudioOutput(StreamAudioOutput* output)
{
    StreamLock held(audioOutputLock);
    // Removes every entry for this output; one that was never added changes nothing.
    audioOutputs.erase(std::remove(audioOutputs.begin(), audioOutputs.end(), output), audioOutputs.end());
}

// ---- appended bytes ----

int32_t NetStreamCore::appendBytes(const uint8_t* bytes, uint32_t length)
{
    {
        StreamLock held(bufferManager.lock);
        // New bytes mean the stream has not ended after all, even if an earlier append sequence
        // was closed.
        bufferManager.endOfStream = false;
    }
    // If the end of data has already gone out, the feeder is held off the current pipeline until
    // the format change has been dealt with.
    if (endOfDataSent)
        formatChanged = true;
    return appendParser.append(bytes, length);
}

bool NetStreamCore::appendBytesAction(const char* action)
{
    // A null or unknown action answers false and leaves the parser as it was; the names are
    // compared exactly, case included.
    if (!action)
        return false;
    if (std::strcmp(action, "resetBegin") == 0)
        appendParser.reset(true);
    else if (std::strcmp(action, "resetSeek") == 0)
        appendParser.reset(false);
    else if (std::strcmp(action, "endSequence") == 0)
        appendParser.endSequence();
    else
        return false;
    return true;
}

void NetStreamCore::sendSetBufferLength()
{
    if (!connection)
        return;
    // The control message is event type 3 in two bytes, then stream id and buffer time, each as
    // four bytes with the highest first. Stream 1 with 3000 ms gives 00 03 00 00 00 01 00 00 0B
    // B8.
    uint8_t control[10] = { 0, 3 };
    for (int32_t i = 0; i < 4; ++i) {
        control[2 + i] = uint8_t(streamId >> (24 - 8 * i));
        control[6 + i] = uint8_t(bufferTime >> (24 - 8 * i));
    }
    connection->sendControl(control, sizeof(control));
}

void NetStreamCore::postMessage(MediaMessage* message, bool wake)
{
    bufferManager.enqueue(message, false);
    // Without a wake the message can wait for the feeder's next pass, up to 15 ms when it is idle.
    if (wake) {
        dataFeederWake.signal();
        ++dataFeederWakes;
    }
}

// Takes over the caller's reference: the sample adds its own before the caller's is released, so
// the header lives as long as the sample.
void NetStreamCore::keepSavedAvcHeader(MediaMessage* message)
{
    releaseSample(avcConfigSample);
    avcConfigSample = MediaSample::fromMessage(message, MediaSample::kVideoData);
    message->release();
}

void NetStreamCore::systemVideoSize(int32_t width, int32_t height)
{
    videoWidth = width;
    videoHeight = height;
    // The size is kept for any stream, but only a local controller has metadata to mark as
    // pending.
    if (LocalStreamController* local = controller ? controller->asLocal() : nullptr)
        local->metaDataPending = true;
}

void NetStreamCore::systemPlayerStarted()
{
    if (LocalStreamController* local = controller ? controller->asLocal() : nullptr)
        local->textureStatePending = true;
}

void NetStreamCore::systemFrameShown()
{
    if (LocalStreamController* local = controller ? controller->asLocal() : nullptr)
        local->textureEventPending = true;
}

void NetStreamCore::setTextureOutput(bool on)
{
    // Does nothing without an attached video that has a texture, so resetPlayback can call it
    // without checking.
    StreamVideoOutput* video = attachedVideo();
    if (video && video->hasVideoTexture())
        video->setTextureOutput(on);
}

} // namespace tapestry
