/*
 * Drives a net stream's playback from one repeated call, decodeStep: it delivers client notices,
 * rebuilds the decode pipeline when needed, then advances the clock and shows the picture. The
 * clock and picture work runs in decodeStepLocked under timeLock. Statuses raised there are queued
 * through emitStatus and sent after the lock is released, because a client handler may destroy the
 * stream. Much of the work is handed over by flags: the seek, suspend, buffer time and rebuild
 * methods set timeResync, resyncTargetMs or rebuildRequested, and a later step acts on them.
 * pipelineStatus carries the pipeline's own requests the same way.
 */
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamController.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <string>

namespace tapestry {

namespace {

// These numbers index the queues of both bufferManager and liveDelayTracker; queue 2, written as a
// literal below, holds the data messages.
constexpr int32_t kStepAudioQueue = 0;
constexpr int32_t kStepVideoQueue = 1;
constexpr uint32_t kChannelPendingSamples = 1048576;
// The data messages a preloading stream delivers in one decode step at most.
constexpr int32_t kLoadMetadataMessagesPerStep = 16;

} // namespace

// ---- what the step asks of the build ----

uint32_t NetStreamCore::bufferedSpanMs()
{
    // Where both locks are needed, liveLock is taken before bufferManager.lock, and decodeStep may
    // already hold timeLock outside them. Another order risks a deadlock.
    StreamLock live(liveLock);
    StreamLock buffer(bufferManager.lock);
    const bool tracker = zeroBufferMode;
    // The longer queue decides: audio 1200 ms and video 900 ms give 1200, while -40 and -10 clamp
    // to 0. The upper bound keeps the cast to uint32_t defined.
    const double audio
        = tracker ? liveDelayTracker.queueSpan(kStepAudioQueue) : bufferManager.queueSpan(kStepAudioQueue);
    const double video
        = tracker ? liveDelayTracker.queueSpan(kStepVideoQueue) : bufferManager.queueSpan(kStepVideoQueue);
    // Out-of-order timestamps give negative spans: nothing is buffered then.
    return static_cast<uint32_t>(std::clamp(std::max(audio, video), 0.0, 4294967295.0));
}

bool NetStreamCore::readyToBuild()
{
    if (!localInput()) {
        // Network input has to wait for onStreamBegin to set playStarted. A buffer time of 0 is
        // accepted only once setBufferTime has switched to zeroBufferMode.
        if (!playStarted)
            return false;
        if (!bufferTime && !zeroBufferMode)
            return false;
    }
    // The span is measured before the locks are taken here, so the queues may have changed
    // slightly by the time it is used.
    const uint32_t span = bufferedSpanMs();
    StreamLock live(liveLock);
    StreamLock buffer(bufferManager.lock);
    if (span != 0) {
        const uint32_t b = std::max(span, bufferManager.bufferedSpanUnlocked(1));
        const bool both = feedHead(kStepAudioQueue) && feedHead(kStepVideoQueue);
        // With a buffer time set, audio alone and buffering still on, 1500 ms does not build but
        // 2000 ms does. The return adds a test for zeroBufferMode only: 50 ms buffered, both queue
        // heads present, or a tracker span of 250 ms.
        if (inputHasEnded() || b > 1999 || bufferTime == 0 || both || !bufferManager.buffering)
            return b > 49 || !zeroBufferMode || both || liveDelayTracker.span() > 249;
        return false;
    }
    // A clockBase of -1 means the clock has not been started, so the first message found sets it
    // and later calls leave it alone. The result stays false because there is no audio or video to
    // build for.
    if (bufferTime && !bufferManager.buffering && bufferManager.clockBase == -1) {
        if (MediaMessage* data = bufferManager.head(2)) {
            // A data-only stream runs on the player's clock from its first message.
            bufferManager.clockBase = static_cast<int32_t>(m_player ? m_player->timerMillis() : 0);
            bufferManager.clockAccumulated = static_cast<int32_t>(data->timestamp());
            timeResync = false;
        }
    }
    return false;
}

void NetStreamCore::releaseCurrentFrame()
{
    // decodeSoftwarePath calls this while the step already holds timeLock, so the lock has to
    // allow re-entry by the same thread.
    StreamLock time(timeLock);
    if (currentFrame.empty() && !currentFrame.codec)
        return;
    // The frame's pixels go back to the pipeline, so this has to run while decodePipeline still
    // exists; afterwards the record could only be cleared.
    if (decodePipeline && !currentFrame.empty())
        decodePipeline->releaseVideoFrame(&currentFrame);
    currentFrame = DecodedPicture();
}

void NetStreamCore::releasePipeline()
{
    // The order matters: the feeder stops before what it feeds goes away, and the current frame is
    // returned before the pipeline that takes it back is released.
    stopDataFeeder();
    bufferManager.detachSoundChannel();
    setTextureOutput(false);
    releaseCurrentFrame();
    releaseDecodePipeline();
}

void NetStreamCore::requestRebuild()
{
    releasePipeline();
    rebuildRequested = true;
    StreamLock live(liveLock);
    StreamLock buffer(bufferManager.lock);
    // With this bit set the queue is left whole. The same bit makes decodeStep trim the back
    // buffer and replay it on request.
    if (controlFlags & 0x80)
        return;
    // A rebuilt decoder starts at a key frame.
    while (MediaMessage* head = bufferManager.head(kStepVideoQueue)) {
        // The high four bits of the first byte are the frame type, 1 for a key frame: 0x17 stops
        // the loop, 0x27 is dropped. Empty messages are dropped too, as they have no byte to test.
        if (head->length() && (head->data()[0] >> 4) == 1)
            break;
        // Popping passes the message to this loop, which has to release it.
        MediaMessage* dropped = bufferManager.popHeadUnlocked(kStepVideoQueue);
        dropped->next = dropped->prev = nullptr;
        dropped->release();
    }
    MediaMessage* key = bufferManager.head(kStepVideoQueue);
    MediaMessage* audio = bufferManager.head(kStepAudioQueue);
    // Picture and sound then start together: a key frame at 5200 with audio starting at 5000 is
    // moved to 5000. If no key frame was queued, the queue is empty by now and nothing is changed.
    if (key && audio && audioCodecByte != kNoCodec)
        key->setTimestamp(audio->timestamp());
}

bool NetStreamCore::systemPlayerActive()
{
    // Step 5 of decodeStep skips building while this is true, since the system player does the
    // playing.
    LocalStreamController* local = controller ? controller->asLocal() : nullptr;
    return local && local->usesSystemPlayer();
}

// step tests the same three conditions itself, so a change to them is needed in both places.
bool NetStreamCore::inBufferSeekUsable() const { return !mediaSource && bufferTime && inBufferSeek; }

// The play-complete notice belongs to the API's streams (NetStreamApiCore); an older-model stream
// hears of the end through its statuses alone.
void NetStreamCore::sendPlayComplete() { }

void NetStreamCore::trimBackBuffer(uint32_t timeMs)
{
    StreamLock live(liveLock);
    StreamLock buffer(bufferManager.lock);
    backBuffer.trim(timeMs);
}

void NetStreamCore::replayBackBuffer(bool resendAac)
{
    StreamLock live(liveLock);
    StreamLock buffer(bufferManager.lock);
    if (backBuffer.empty() || !decodePipeline)
        return;
    // Trimming comes before firstTimeMs is read, so the restart target belongs to what is really
    // replayed. A playhead below zero counts as 0.
    backBuffer.trim(static_cast<uint32_t>(std::max(playheadSnapshotMs, 0)));
    resyncTargetMs = backBuffer.firstTimeMs();
    // The AAC configuration is sent again ahead of the replayed messages, as the decoder needs it
    // before any AAC frame.
    if (resendAac)
        resendAacConfig(resyncTargetMs);
    if (resyncTargetMs >= 0)
        decodePipeline->seek(static_cast<uint32_t>(resyncTargetMs));
    // messageLock guards pendingSamples and is taken last, inside the other two locks.
    StreamLock messages(messageLock);
    backBuffer.replayInto(pendingSamples);
}

// ---- the decode step ----

// Step 5 of the decode step: the pipeline built again (after the data due at the start reached the
// client), a format change waiting until the old pipeline has played out; false when the step ends
// here.
bool NetStreamCore::rebuildPipeline()
{
    stopDataFeeder();
    // endOfDataSent keeps the end of input from being signalled twice. Until the old pipeline
    // reports drained, the build below is skipped and true is returned, so the rest of the step
    // goes on playing what is left.
    if (formatChanged && decodePipeline && !endOfDataSent) {
        endOfDataSent = true;
        decodePipeline->endOfInput();
    }
    if (!formatChanged || !decodePipeline || pipelineStatus.drained.load()) {
        if (!readyToBuild())
            return false;
        // Data due at the start (the metadata) reaches the client before the formats are fixed.
        std::shared_ptr<bool> living = alive;
        // A data message runs client code, which may destroy the stream; the local copy of alive
        // outlives it, and no member may be touched once it reads false. The handler may also have
        // changed the buffer, hence the second readyToBuild.
        while (MediaMessage* data = takeStartData()) {
            serviceDataMessage(data);
            if (!*living)
                return false;
            if (!readyToBuild())
                return false;
        }
        // A plain rebuild request arrives here with the old pipeline already released by
        // requestRebuild, or is left to buildPipeline; only a format change tears the old one down
        // here, in the same frame-before-pipeline order as releasePipeline.
        if (formatChanged) {
            setTextureOutput(false);
            releaseCurrentFrame();
            bufferManager.detachSoundChannel();
            releaseDecodePipeline();
            resetTiming(true);
            formatChanged = false;
            timeResync = true;
        }
        buildPipeline();
        // A request still set after buildPipeline ends the step without starting the feeder, and
        // the next step tries again.
        if (rebuildRequested)
            return false;
        startDataFeeder();
    }
    return true;
}

bool NetStreamCore::decodeStep()
{
    // onStreamBegin only marks the metadata for release. The exchange reads and clears the mark in
    // one operation, so one set meanwhile is not lost.
    if (metadataReleasePending.exchange(false))
        releaseMetadata();
    // 0. While only the metadata is preloaded, its data messages reach the client and nothing
    // decodes.
    if (loadMetadataPending) {
        std::shared_ptr<bool> living = alive;
        for (int32_t i = 0; i < kLoadMetadataMessagesPerStep && loadMetadataPending; ++i) {
            if (!serviceLoadMetadata() || !*living)
                return false;
        }
        return false;
    }
    // 1. The player hears whether this stream's pipeline is running.
    const bool active = decodePipeline && !paused && !suspended;
    // The player is told only when the state changes, not on each step.
    if (active != platformActiveReported) {
        if (m_player)
            m_player->noteHardwareVideoActive(active);
        platformActiveReported = active;
    }
    // 2. Buffer notifications and the playhead.
    const bool local = localInput();
    const int32_t version = m_player ? m_player->contentVersion() : 0;
    // Notifications are held back in one case only: a mediaSource stream in content of version 14
    // or below that is paused or suspended. Without a player the version counts as 0.
    if (version > 14 || !mediaSource || !(paused || suspended))
        bufferManager.dispatchNotifications(*this);
    publishQueue.notify(*this);
    {
        StreamLock held(timeLock);
        playheadSnapshotMs = playheadMs();
        // Here time, in seconds, only moves forward and not beyond what was fed. With the playhead
        // at 5200 ms and the last fed audio at 5000 and video at 4900, the bound is 5.0, so a time
        // of 4.8 becomes 5.0.
        const double fed = std::max(lastAudioTimeMs, lastVideoTimeMs) / 1000.0;
        const double bound = std::min(playheadSnapshotMs / 1000.0, fed);
        if (bound > time)
            time = bound;
    }
    // 3. The pipeline asks to be fed again from its back buffer.
    if (pipelineStatus.backBufferSeek.load()) {
        if (decodePipeline && (controlFlags & 0x80))
            replayBackBuffer(true);
        pipelineStatus.backBufferSeek = false;
    }
    // 4. Decode errors.
    if (pipelineStatus.decodeError.load()) {
        pipelineStatus.decodeError = false;
        // The first error on render path 1 asks for a rebuild, which step 5 takes up in this same
        // call. softwareFailover stays set, so a further error ends in playFailed.
        if (renderPath == 1 && !softwareFailover) {
            softwareFailover = true;
            rebuildRequested = true;
            timeResync = true;
        } else {
            playFailed();
        }
    }
    // 5. (Re)builds; a format change waits until the old pipeline has played out.
    bool wantBuild;
    {
        StreamLock held(timeLock);
        // Only the flags are read under timeLock. rebuildPipeline runs after its release because
        // it calls the client and stops the feeder, whose passes take this lock.
        wantBuild = rebuildRequested || formatChanged;
    }
    if (!systemPlayerActive() && wantBuild && !rebuildPipeline())
        return false;
    // 6. After the end, new data rebuilds.
    {
        StreamLock held(timeLock);
        if (playbackFinished) {
            // Step 5 has already passed, so the rebuild this asks for happens in the next
            // decodeStep. Forgetting the codec bytes makes the new data's formats count as unseen.
            if (bufferedSpanMs() != 0) {
                formatChanged = true;
                audioTagByte = kNoCodec;
                videoCodecIdSeen = kNoCodec;
            }
            // After the end, the step goes on only when the first picture of a video stream still
            // has to be shown.
            if (!(firstFramePending && videoCodecId != kNoCodec))
                return false;
        }
    }
    // 7. The controller runs without the stream's locks (it may stop the feeder or send status).
    if (controller)
        controller->tick();
    // This is tested after the controller's tick, which may have changed the pipeline.
    if (!decodePipeline)
        return false;
    // 8 to 22 are the telemetry span ".network.decode". 8 to 20 run under timeLock, as the
    // feeder's passes and the audio pull do; their status events go out once it is released.
    TelemetrySpan span(m_player ? m_player->telemetry() : nullptr, ".network.decode");
    std::vector<std::pair<std::string, std::string>> deferred;
    bool presented;
    {
        StreamLock held(timeLock);
        // Statuses the feeder collected go first and those of this step are appended behind them.
        // deferredStatus points at this local list, so it has to be null again before the list
        // goes away.
        deferred.swap(feederStatus);
        deferredStatus = &deferred;
        presented = decodeStepLocked(local, version);
        deferredStatus = nullptr;
    }
    std::shared_ptr<bool> living = alive;
    for (const auto& [code, description] : deferred) {
        sendStatus(code.c_str(), "status", description.empty() ? nullptr : description.c_str());
        if (!*living)
            return presented;
    }
    // 20. A presented frame is the "render" event (once timeLock is released, as the statuses).
    if (frameRenderedEvent) {
        // The flag is cleared before the handler runs, since afterwards the stream may no longer
        // exist.
        frameRenderedEvent = false;
        if (version > 9) {
            dispatchRenderEvent();
            if (!*living)
                return presented;
        }
    }
    if (playCompleteNoticeDue) {
        playCompleteNoticeDue = false;
        sendPlayComplete();
        if (!*living)
            return presented;
    }
    // 15. Data messages that fell due, then a held Play.Complete once playback has ended.
    for (int32_t i = 0; i < 64 && serviceDataMessage(); ++i) {
        if (!*living)
            return presented;
    }
    // The call that ends the loop by returning false may itself have destroyed the stream, and the
    // check inside the loop does not run then.
    if (!*living)
        return presented;
    if (playCompleteSent && heldPlayComplete) {
        MediaMessage* held = heldPlayComplete;
        // The member is cleared before delivery, so a decode step entered from the client's
        // handler cannot deliver the same message again.
        heldPlayComplete = nullptr;
        serviceDataMessage(held);
        if (!*living)
            return presented;
    }
    // 21. Seek and step completion.
    if (seekCompletePending) {
        const std::string target = std::to_string(completedTargetMs);
        if (isStep)
            sendStatus("NetStream.Step.Complete", "status", ("Step Complete" + target).c_str());
        else
            sendStatus("NetStream.Seek.Complete", "status", ("Seek Complete " + target).c_str());
        isStep = false;
        seekCompletePending = false;
    }
    return presented;
}

void NetStreamCore::emitStatus(const char* code, const std::string& description)
{
    // Inside decodeStepLocked the status joins the queue that decodeStep sends later; elsewhere it
    // goes out at once. An empty description is sent as null in both cases.
    if (deferredStatus)
        deferredStatus->push_back({ code, description });
    else
        sendStatus(code, "status", description.empty() ? nullptr : description.c_str());
}

// Step 13 of the decode step: a pending restart of the software path at the resync target, once the
// pipeline is ready and the buffer full (or the input ended).
void NetStreamCore::restartAtResyncTarget(bool ended)
{
    dataFeederWake.signal();
    if (videoCodecId == kNoCodec) {
        if (stepPending && playheadMs() >= stepTargetMs) {
            seekCompletePending = true;
            // The target is copied because stepTargetMs goes back to -1 below, before decodeStep
            // builds the completion status.
            completedTargetMs = stepTargetMs;
        }
        stepPending = false;
        stepTargetMs = -1;
    }
    if (paused || suspended) {
        // While paused or suspended only the shown time moves. timeResync stays set, so the real
        // restart happens in a step after playback resumes.
        time = resyncTargetMs / 1000.0;
    } else {
        updateJitterBuffer();
        // Without a buffer there is nothing to wait for, so the restart mark is dropped at once.
        if (zeroBufferMode) {
            timeResync = false;
        } else {
            time = resyncTargetMs / 1000.0;
            // Until this holds the restart stays pending and is tried again on each step. Ended
            // input counts as a full buffer, because no more data will come to fill it.
            if (pipelineStatus.ready.load() && (ended || !bufferManager.buffering)) {
                bufferManager.onEnqueued(nullptr);
                if (audioCodecByte == kNoCodec) {
                    bufferManager.detachSoundChannel();
                } else {
                    bufferManager.attachSoundChannel();
                    StreamLock buffer(bufferManager.lock);
                    bufferManager.channelFormat[2] = kChannelPendingSamples;
                }
                {
                    StreamLock buffer(bufferManager.lock);
                    // The two clock fields belong together: the player's timer now, and the media
                    // time that moment stands for, for example 12000 and 5000. The target has to
                    // be copied into the clock and into time before it is reset to -1.
                    bufferManager.clockBase = static_cast<int32_t>(m_player ? m_player->timerMillis() : 0);
                    bufferManager.clockAccumulated = resyncTargetMs;
                    time = resyncTargetMs / 1000.0;
                    resyncTargetMs = -1;
                    bufferManager.channelSampleCount = 0;
                    timeResync = false;
                }
                // The pipeline paused at the build or at an underrun plays on once the buffer
                // is full, as on render path 1; left paused, playback would stay stopped.
                if (pipelinePaused && !paused && !suspended) {
                    decodePipeline->resume();
                    // The end of input can now be signalled, and a drained pipeline detected, once
                    // more.
                    endOfDataSent = false;
                    pipelineStatus.drained = false;
                    pipelinePaused = false;
                }
            }
        }
    }
    time = playheadMs() / 1000.0;
}

// Step 19 of the decode step: the software path's catch-up, the feeder woken for due data, the end
// of play at the drained pipeline, and the frame presented; true when one was.
bool NetStreamCore::decodeSoftwarePath(StreamVideoOutput* video, bool ended)
{
    bool presented = false;
    const int32_t catchUp = bufferManager.catchUpInterval();
    if (catchUp > 0)
        bufferManager.ensureCatchUpResampler();
    bufferManager.setChannelCatchUp(catchUp);
    // The time is taken before the drained branch below can move it on, so presentFrame works with
    // the time at which the step began.
    const int32_t timeAtStart = timeMs();
    const uint32_t nowMs = m_player ? m_player->timerMillis() : 0;
    // The audio clock is stale when it was last set over 1000 ms ago or has run over 1000 ms past
    // the last fed audio. Widening to 64 bits keeps differences signed: 500 - 700 is -200 and not
    // a huge unsigned number.
    const bool stale
        = int64_t(nowMs) - int64_t(audioClockPlayerMs) > 1000 || int64_t(audioClockMs) - lastAudioTimeMs > 1000;
    // Due means the clock has caught up with the last data fed: video fed up to 5000 ms is due
    // once time reaches 5.0. Either the feeder has to supply more, or play has run out.
    const bool videoDue = videoCodecId != kNoCodec && time >= lastVideoTimeMs / 1000.0;
    const bool audioDue = audioCodecByte != kNoCodec && audioClockMs >= lastAudioTimeMs && stale;
    if (videoDue || audioDue) {
        if (pipelineStatus.drained.load()) {
            if (bufferLengthMs() <= 1)
                bufferManager.onEmpty();
            time = std::max(time, std::max(lastAudioTimeMs, lastVideoTimeMs) / 1000.0);
            if (!playCompleteSent && !playCompletePending && ended) {
                // Step 16, which acts on this mark, comes earlier in decodeStepLocked, so the end
                // of play takes effect in the next step.
                playCompletePending = true;
                bufferManager.detachSoundChannel();
            }
        } else {
            dataFeederWake.signal();
        }
    }
    if (pipelineStatus.releaseFrame.load()) {
        // The pipeline wants its picture back. The flag is cleared only after the frame has been
        // returned, and the next picture counts as a first frame again.
        releaseCurrentFrame();
        pipelineStatus.releaseFrame = false;
        firstFramePending = true;
    }
    // The video's deblocking setting reaches the decoder.
    if (video && video->definitionFlags() != videoObjectFlags) {
        // Remembering the value sends the setting on a change only.
        videoObjectFlags = video->definitionFlags();
        decodePipeline->setDeblocking(videoObjectFlags);
    }
    const int32_t t = timeAtStart;
    // In this case the step shows nothing itself, and presented stays false.
    const bool feederPresents = video && video->hasStageVideo() && !video->hasVideoTexture() && (controlFlags & 0x02);
    if (!feederPresents)
        presented = presentFrame(t, hardwareSurface);
    // A video texture hears its render state after a size or mode change, and of each frame.
    if (video && video->hasVideoTexture() && !currentFrame.empty()) {
        if (videoSizeDirty) {
            video->textureRenderState(
                pipelineVideoMode == 2 || pipelineVideoMode == 3 ? 2 : 1, currentFrame.colourMatrix);
            // Clearing the mark here also keeps reportSoftwarePathRenderState, called below, from
            // reporting the same change again.
            videoSizeDirty = false;
        }
        if (presented)
            video->textureFrameShown();
    }
    if (video)
        reportSoftwarePathRenderState(*video);
    return presented;
}

// Called with timeLock held and deferredStatus set. Order matters: a restart asked for by step 9
// or 10 can be served by step 12 or 13 in the same pass, while one raised by the underrun in step
// 14 waits for the next.
bool NetStreamCore::decodeStepLocked(bool local, int32_t version)
{
    // 8.
    if (controlFlags & 0x80)
        trimBackBuffer(static_cast<uint32_t>(std::max(playheadSnapshotMs, 0)));
    // 9. The pipeline restarted its clock.
    if (pipelineStatus.resetClock.load()) {
        resyncTargetMs = playheadMs();
        timeResync = true;
        const int32_t rate = pipelineStatus.newAudioRate.load();
        const int32_t layout = pipelineStatus.newAudioLayout.load();
        // A rate of 0 means the format is unchanged. The layout word has the channels in its low
        // byte and the bytes per sample in the next: 0x0102 is 2 channels of 1 byte.
        if (rate) {
            audioFormat.sampleRate = rate;
            audioFormat.channels = static_cast<uint8_t>(layout & 0xFF);
            audioFormat.bytesPerSample = static_cast<uint8_t>((layout >> 8) & 0xFF);
        }
        pipelineStatus.resetClock = false;
    }
    // 10. Audio that plays without a channel restarts at the later of the picture and the audio clock.
    if (renderPath != 1 && bufferTime && !bufferManager.soundChannel() && !timeResync && audioCodecByte != kNoCodec
        && bufferManager.head(kStepAudioQueue)) {
        resyncTargetMs = std::max(lastPresentedMs, audioClockMs);
        timeResync = true;
    }
    // 11.
    const bool ended = local ? bufferManager.endOfStream : inputEndedNet;
    bool presented = false;
    if (renderPath == 1) {
        // 12. The platform plays on its own clock.
        applyVolume(false);
        if (timeResync && resyncTargetMs >= 0) {
            dataFeederWake.signal();
            time = resyncTargetMs / 1000.0;
            // Unlike step 13, this does not wait for the pipeline's ready flag and sets no clock
            // fields, since the platform keeps the time.
            if (ended || !bufferManager.buffering) {
                timeResync = false;
                resyncTargetMs = -1;
                bufferManager.onEnqueued(nullptr);
                if (pipelinePaused && !paused && !suspended) {
                    decodePipeline->resume();
                    endOfDataSent = false;
                    pipelineStatus.drained = false;
                    pipelinePaused = false;
                }
            }
        }
    } else if (timeResync && resyncTargetMs >= 0) {
        // 13. A pending restart.
        restartAtResyncTarget(ended);
    }
    // 14. Underrun: wait for the buffer to fill again.
    if (bufferTime && bufferManager.buffering && !timeResync && !ended && !audioEnded) {
        if (bufferManager.soundChannel())
            bufferManager.detachSoundChannel();
        // The present position becomes the restart target. Setting timeResync also keeps this
        // block from running again until the restart has gone through, and pipelinePaused tells
        // that restart to resume the pipeline.
        resyncTargetMs = timeMs();
        timeResync = true;
        if (!pipelinePaused) {
            decodePipeline->pause();
            pipelinePaused = true;
        }
    }
    // 16. The end of play.
    if (playCompletePending && !playCompleteSent) {
        playCompletePending = false;
        playCompleteSent = true;
        playbackFinished = true;
        // When a Play.Complete message is held, decodeStep delivers that one, so the notice is not
        // sent as well.
        if (mediaSource && version > 11 && !heldPlayComplete)
            playCompleteNoticeDue = true;
    }
    if (!decodePipeline)
        return false;
    // 17. Statistics.
    {
        CodecStats stats;
        decodePipeline->getStats(&stats);
        pipelineVideoBytes = stats.videoBytes;
        droppedFrames = stats.droppedFrames;
        // 0 means no new mode. The exchange takes the value once, and the render state is reported
        // again only if the mode really differs.
        const int32_t mode = pipelineStatus.newVideoMode.exchange(0);
        if (mode != 0) {
            if (mode != pipelineVideoMode)
                videoSizeDirty = true;
            pipelineVideoMode = mode;
        }
    }
    StreamVideoOutput* video = attachedVideo();
    if (renderPath == 1) {
        // 18.
        if (stepPending) {
            if (playheadMs() >= stepTargetMs) {
                seekCompletePending = true;
                completedTargetMs = stepTargetMs;
            }
            stepPending = false;
            stepTargetMs = -1;
        }
        // No picture passes through presentFrame on this path, so each step that is neither paused
        // nor suspended counts as a rendered frame.
        if (!paused && !suspended)
            frameRenderedEvent = true;
        currentFps = frameRate;
        // A rate of 0 is left out, so it cannot pull down an average of fpsSum over fpsSamples.
        if (currentFps != 0) {
            fpsSum += currentFps;
            ++fpsSamples;
        }
        // 18.5. A new size or mode: the render state again (a stage video's own, else the Video's).
        if (video && videoSizeDirty) {
            if (StageVideoPresenter* presenter = video->stageVideoPresenter())
                presenter->sendRenderState(2, 5);
            else
                reportRenderState(video, hardwareSurface);
            videoSizeDirty = false;
        }
        if (video) {
            // Width 0 means no new size. Without an attached video the size stays waiting in
            // pipelineStatus. The mark set here comes after the report above, so the render state
            // follows in the next step.
            if (pipelineStatus.newWidth.load() != 0) {
                videoSizeDirty = true;
                videoWidth = pipelineStatus.newWidth.exchange(0);
                videoHeight = pipelineStatus.newHeight.exchange(0);
                video->invalidate();
                emitStatus("NetStream.Video.DimensionChange", std::string());
                presented = true;
            }
        }
    } else {
        // 19.
        presented = decodeSoftwarePath(video, ended);
    }
    return presented;
}

void NetStreamCore::reportSoftwarePathRenderState(StreamVideoOutput& video)
{
    // A new size or mode, once a picture is up: the render state again.
    if (!videoSizeDirty || (currentFrame.empty() && renderPath == 2))
        return;
    // Modes 2 and 3 count as accelerated, as they do for a video texture, and this outranks a
    // software surface in the current frame. On render path 2 the return above keeps
    // videoSizeDirty set until a picture exists.
    const bool accelerated = pipelineVideoMode == 2 || pipelineVideoMode == 3;
    if (StageVideoPresenter* presenter = video.stageVideoPresenter()) {
        // A picture drawn in software (a surface, or here a YUV picture) renders in software.
        const bool software = currentFrame.surface || currentFrame.yuvFrame;
        if (accelerated)
            presenter->sendRenderState(2, currentFrame.colourMatrix);
        else if (software)
            presenter->sendRenderState(1, currentFrame.colourMatrix);
        else
            presenter->sendRenderState(0, 5);
    } else {
        reportRenderState(&video, accelerated);
    }
    videoSizeDirty = false;
}

void NetStreamCore::refreshVideoDimensions()
{
    // A whole decode step runs first, with its client notices. The pipeline is tested only
    // afterwards because the step may build or release it.
    decodeStep();
    if (renderPath == 1 && decodePipeline)
        decodePipeline->getVideoSize(&videoWidth, &videoHeight);
}

// ---- buffer time and step ----

void NetStreamCore::setBufferTime(uint32_t ms)
{
    uint32_t value;
    {
        StreamLock live(liveLock);
        StreamLock buffer(bufferManager.lock);
        if (ms == bufferTime)
            return;
        // This remembers that the caller asked for 0, even where the value stored below becomes 1.
        bufferTimeZero = ms == 0;
        const uint32_t old = bufferTime;
        // Going from 100 to 0 on a network stream switches to zeroBufferMode. With bit 0x20 set it
        // does not, and the buffer time becomes 1 instead.
        const bool entersZero
            = ms == 0 && old >= 1 && !(controlFlags & 0x20) && !mediaSource && bufferManager.bufferTime() != 0;
        if (!entersZero) {
            value = (ms == 0 && (controlFlags & 0x20)) ? 1 : ms;
            if (old == 0 && zeroBufferMode) {
                bufferManager.waitForKeyFrame = false;
                // The data and video the tracker still holds go back to the buffer manager.
                for (int32_t list : { 2, 1 }) {
                    // The largest possible time makes each message held count as due, so the list
                    // is emptied.
                    while (MediaMessage* message = liveDelayTracker.popDue(list, 0xFFFFFFFFu)) {
                        bufferManager.enqueue(message, true);
                        dataFeederWake.signal();
                        ++dataFeederWakes;
                    }
                }
                // A restart already pending keeps its own target.
                if (!timeResync)
                    resyncTargetMs = timeMs();
                zeroBufferMode = false;
                timeResync = true;
            }
        } else {
            value = 0;
            // All three queues move to the tracker, data first, then video, then audio. The feeder
            // is woken for each message so that it notices the move.
            for (int32_t queue : { 2, 1, 0 }) {
                while (MediaMessage* message = bufferManager.popHeadUnlocked(queue)) {
                    message->prev = nullptr;
                    liveDelayTracker.push(message);
                    dataFeederWake.signal();
                    ++dataFeederWakes;
                }
            }
            zeroBufferMode = true;
            bufferManager.detachSoundChannel();
            timeResync = true;
        }
        const uint32_t before = bufferTime;
        bufferTime = value;
        applyBufferTime(value, false);
        if (connection && !connection->isLocal() && !isDirectPublisher)
            sendSetBufferLength();
        // Lowering the time may mean enough is buffered already: going from 5000 to 1000 with 1200
        // ms queued ends the wait now instead of at the next message.
        if (mediaSource && value < before && bufferManager.buffering && bufferManager.bufferedSpanUnlocked(1) >= value)
            bufferManager.onEnqueued(nullptr);
    }
    if (decodePipeline) {
        messageLimit = messageLimitFor(bufferTime);
        decodePipeline->setMessageLimit(static_cast<uint32_t>(messageLimit));
    }
}

int32_t NetStreamCore::step(int32_t frames, double* targetOut)
{
    int32_t result = -1;
    if (!mediaSource && bufferTime && inBufferSeek && !stepPending) {
        stopDataFeeder();
        int32_t target = -1;
        // A step back needs that many frames kept: -3 needs 3. Negating in 64 bits also handles
        // the smallest int32_t, which has no positive counterpart in 32 bits. A step of 0 finds no
        // target and returns -1.
        if (frames > 0 || (frames < 0 && bufferManager.longestBackList() >= uint32_t(-int64_t(frames))))
            target = bufferManager.stepTarget(frames);
        if (target >= 0) {
            stepTargetMs = target;
            // The caller receives the target even if the controller then declines the seek and the
            // result is -1.
            if (targetOut)
                *targetOut = target;
            if (controller && controller->serveSeekFromBuffer(static_cast<uint32_t>(target), frames > 0)) {
                if (decodePipeline)
                    decodePipeline->seek(static_cast<uint32_t>(target));
                timeResync = true;
                resetTiming(true);
                // Set after resetTiming so that the reset cannot overwrite it; step 12 or 13 then
                // restarts at this time.
                resyncTargetMs = target;
                stepPending = true;
                isStep = true;
                bufferManager.markStepNotify();
                result = target;
            }
        }
    }
    // The feeder is started on each way out, including a refused step.
    startDataFeeder();
    return result;
}

void NetStreamCore::switchTransition(uint32_t timeMs, bool endSequence)
{
    if (!mediaSource && bufferTime)
        bufferManager.truncate(timeMs, endSequence);
    switchOffsetMs = -1;
}

void NetStreamCore::onStreamBegin(bool restart, bool pausedForBuffer)
{
    if (restart) {
        // A stream paused for its buffer keeps the position and restarts where it is; other
        // restarts take the full reset below.
        if (bufferTime && pausedForBuffer && bufferManager.resumeInBuffer && !mediaSource) {
            // A restart already pending keeps its target (the soft reset marks one itself).
            const bool pending = timeResync;
            bufferManager.reset(false, true);
            bufferManager.resumeInBuffer = false;
            if (!pending) {
                timeResync = true;
                resyncTargetMs = timeMs();
            }
        } else {
            bufferManager.reset(false, false);
            metadataReleasePending = true;
            timeResync = true;
            // Steps 12 and 13 need a target of at least 0, so the restart waits until the new
            // data's position is known.
            resyncTargetMs = -1;
            feedResync = true;
        }
        discardUntilBegin = false;
    }
    {
        StreamLock buffer(bufferManager.lock);
        // A mark left from the previous play would make local input count as ended at once.
        bufferManager.endOfStream = false;
    }
    playStarted = true;
    if (zeroBufferMode)
        updateJitterBuffer();
}

// ---- player notifications ----

void NetStreamCore::onSuspend()
{
    if (!(controlFlags & 0x10) || paused || suspended)
        return;
    bufferManager.detachSoundChannel();
    if (decodePipeline)
        decodePipeline->pause();
    pipelinePaused = true;
    suspended = true;
    // A pending restart keeps its target; otherwise playback is to continue from the present
    // position.
    if (!timeResync)
        resyncTargetMs = timeMs();
    timeResync = true;
    if (controller)
        controller->transmit(false);
}

void NetStreamCore::onResume()
{
    if ((controlFlags & 0x10) && suspended && !playbackFinished) {
        if (decodePipeline)
            decodePipeline->resume();
        // Cleared here, so the restart that onSuspend left pending does not resume the pipeline a
        // second time.
        pipelinePaused = false;
        if (controller)
            controller->transmit(true);
    }
    // This is cleared even when the pipeline was not resumed, for instance after playback has
    // finished.
    suspended = false;
    dataFeederWake.signal();
}

void NetStreamCore::onHardwareDecoderReleased(int32_t which)
{
    if (videoCodecId == kNoCodec && renderPath == 2)
        return;
    if (controlFlags & 0x10) {
        if (!decodePipeline) {
            // With no pipeline there is nothing to release, and a waiting rebuild is called off.
            rebuildRequested = false;
        } else if ((!paused && (which == 0 || (playbackFinished && which == 1))) || (paused && which < 2)) {
            // For example, 1 releases the pipeline while paused or after the end but not during
            // play, 0 releases it in either state, and 2 leaves it alone.
            releasePipeline();
            if (controller)
                controller->transmit(false);
        }
    }
    if (LocalStreamController* local = controller ? controller->asLocal() : nullptr) {
        if (local->systemPlayerView())
            local->systemPlayerView()->pause(true);
    }
}

void NetStreamCore::onVideoSurfaceChanged()
{
    // Render path 1 and video mode 1 keep their pipeline; otherwise it is released now and built
    // again by a later decodeStep.
    if (decodePipeline && pipelineVideoMode != 1 && renderPath != 1)
        requestRebuild();
}

} // namespace tapestry
