// The stream's smaller ways in from the protocol layer and the decoders: the seek again after a
// lost reference picture, the zero-buffer entry, the attached audio outputs, and the system media
// player a local source hands a file over to.

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/netstream/StreamSoundPlayer.h"
#include "runtime/rtmp/MediaMessage.h"

namespace tapestry {

namespace {

// Whether the first byte of an audio message names a format the stream plays: 0 to 8, 10 and 11
// (the format is the byte's high nibble).
bool playableAudioByte(uint8_t first) { return !(first >= 144 && first <= 159) && first < 192; }

} // namespace

// Seeks the stream to its own current time, going through the script-facing seek so that it takes
// the same path as a script's call. It does nothing in append-bytes mode, without a classic player
// or script object, or while timeResync is set with resyncTargetMs at -1.
void NetStreamCore::resyncSeek()
{
    if ((timeResync && resyncTargetMs == -1) || appendBytesMode || !m_classic || !scriptObject)
        return;
    ClassicPlayer& player = *m_classic;
    if (isApiStream()) {
        ScriptAtom arguments[4];
        arguments[0].setObjectRetained(scriptObject, player);
        arguments[1].copyRaw(stringAtom(player, "seek"));
        // The two routes use different units: at time 12.5 the native dispatch is given 12500
        // milliseconds, while the script method below is given 12.5 seconds.
        arguments[3].assignNumber(player, time * 1000);
        NativeCallInfo info;
        info.player = &player;
        info.methodIndex = kCall;
        info.argc = 4;
        info.args = arguments;
        info.thisAtom = objectAtom(scriptObject);
        dispatchNetStreamCommand(&info);
        info.result.release();
        for (ScriptAtom& argument : arguments)
            argument.release();
        return;
    }
    ClassicState& state = player.classic();
    ScriptAtom seconds;
    seconds.assignNumber(player, time);
    pushArgument(player, seconds);
    callFunctionAndRunActions(player, scriptObject, nullptr, state.intern("seek"), 1, false, nullptr);
    // The call leaves its result on the stack, so it is popped and released even though nobody
    // reads it; otherwise each resync would leave an extra entry.
    ScriptAtom result = state.stack.pop();
    result.release();
    seconds.release();
}

// Takes ownership of the message: each path releases it, queues it or hands it to a channel, so
// the caller must not touch it afterwards. Kind 0 is audio, 1 is video and 2 is the rest, and it
// also indexes outgoingChannels, hence the range check first.
void NetStreamCore::sendOutgoing(MediaMessage* message, int32_t kind, bool viaPublishQueue)
{
    if (!message)
        return;
    if (kind < 0 || kind > 2) {
        message->release();
        return;
    }
    if (isDirectPublisher) {
        // Stays held through the nested sendOutgoing calls, so any lock those take comes after
        // peerLock.
        StreamLock held(peerLock);
        for (NetStreamCore* subscriber : subscribers) {
            if (subscriber->pausedByPeer || (kind == 0 && !subscriber->receiveAudio.load())
                || (kind == 1 && !subscriber->receiveVideo))
                continue;
            if (kind == 1) {
                // After its flow failed, a subscriber's video starts again at a key frame.
                StreamConnection* carrier = subscriber->connection;
                if (carrier && carrier->peerFlowFailed(subscriber, 1)) {
                    subscriber->waitVideoKeyFrame = true;
                    continue;
                }
                if (subscriber->waitVideoKeyFrame) {
                    // The high nibble of the first byte must be 1 to end the wait: 0x17 passes,
                    // 0x27 is skipped. An empty message has no byte to read and is skipped too.
                    if (!message->length() || (message->data()[0] >> 4) != 1)
                        continue;
                    subscriber->waitVideoKeyFrame = false;
                }
            }
            // Each subscriber's copy takes its own publish path.
            if (MediaMessage* copy = message->copy())
                subscriber->sendOutgoing(copy, kind, true);
        }
        message->release();
        return;
    }
    // Only audio and video go through the publish queue; kind 2 goes straight to its channel even
    // when the queue is on.
    if (viaPublishQueue && kind < 2 && publishQueue.isEnabled()) {
        publishQueue.push(message);
        return;
    }
    // An id set earlier is kept, as with microphone audio; only a message still at 0 gets this
    // stream's id.
    if (message->streamId() == 0)
        message->setStreamId(streamId);
    outgoingChannels[kind]->enqueueOutgoing(message);
}

// Switches the stream to zero-buffer mode and queues the message, if there is one. A null message
// still switches the mode and wakes the feeder. The signal comes after liveLock is let go, so the
// woken thread does not run straight into it.
void NetStreamCore::pushLiveMessage(MediaMessage* message)
{
    {
        StreamLock held(liveLock);
        zeroBufferMode = true;
        if (message)
            liveDelayTracker.push(message);
    }
    dataFeederWake.signal();
}

// Takes ownership of an incoming message and picks its route: non-media to the data channel or
// released, audio to attached outputs if there are any, then the live tracker in zero-buffer mode,
// otherwise postMessage.
void NetStreamCore::feedMessage(MediaMessage* message)
{
    if (!message)
        return;
    const uint8_t type = message->type();
    const bool audio = type == 8 || type == 40;
    const bool media = audio || type == 9 || type == 41 || type == 15 || type == 18 || type == 50;
    if (!media) {
        // Commands wait in the data channel for the network step's command handler, as many as
        // the step takes in a few seconds: a server that sends faster loses the excess rather than
        // growing the queue. Nothing reads the other kinds on a stream, so they go at once rather
        // than pile up.
        if ((type != 20 && type != 17)
            || !outgoingChannels[2]->appendIncomingWithin(message, kMaxQueuedCommands, kMaxQueuedCommandBytes))
            message->release();
        return;
    }
    if (audio) {
        bool outputs;
        {
            StreamLock held(audioOutputLock);
            outputs = !audioOutputs.empty();
        }
        // The outputs can be detached between the check and this call, since the lock is free by
        // now. routeToAudioOutputs therefore looks at the list again under the lock and copes with
        // finding it empty.
        if (outputs) {
            routeToAudioOutputs(message);
            return;
        }
    }
    bool live;
    {
        StreamLock held(liveLock);
        live = zeroBufferMode;
    }
    if (live)
        pushLiveMessage(message);
    else
        postMessage(message, true);
}

// Brings the stream's sound player in line with its state: one exists only while zero-buffer mode
// and receiveAudio are both on. Call it after either changes.
void NetStreamCore::updateJitterBuffer()
{
    std::vector<LiveAudio> dropped;
    {
        StreamLock live(liveLock);
        // Taken after liveLock; code that needs both must keep this order, or two threads could
        // block each other.
        StreamLock buffer(bufferManager.lock);
        if (!zeroBufferMode || !receiveAudio) {
            // Destroyed by the feeder outside every stream lock: the mixer pulls a stream's own
            // sound channel under its lock and then takes the stream's timeLock, which a caller here
            // may hold.
            if (streamSound)
                retiredStreamSound.push_back(std::move(streamSound));
            // Swapped out here and released below, once both locks are free.
            dropped.swap(liveAudio);
        } else if (!streamSound && !(controlFlags & 0x20)) {
            // Without a player or a sound host nothing is created, and a later call tries again.
            // The stored jitter setting is passed on because setUseJitterBuffer reaches only a
            // sound player that already exists.
            if (StreamSoundHost* host = m_player ? m_player->streamSoundHost() : nullptr) {
                streamSound = std::make_shared<StreamSoundPlayer>(*host, this);
                streamSound->setJitterMode(jitterBufferSetting);
            }
        }
    }
    for (LiveAudio& entry : dropped)
        entry.message->release();
    dataFeederWake.signal();
}

void NetStreamCore::pauseOutputDevices(bool pause)
{
    StreamLock held(liveLock);
    if (!streamSound)
        return;
    if (pause)
        streamSound->pauseOutput();
    else
        streamSound->resumeOutput();
}

bool NetStreamCore::usesJitterBuffer()
{
    StreamLock held(liveLock);
    return jitterBufferSetting;
}

void NetStreamCore::setUseJitterBuffer(bool on)
{
    // The setting is ignored without a connection or on a local one, so it keeps its earlier
    // value.
    if (!connection || connection->isLocal())
        return;
    StreamLock held(liveLock);
    jitterBufferSetting = on;
    if (streamSound)
        streamSound->setJitterMode(on);
}

// Drops the sound player, the retired ones and the waiting audio at once. Unlike
// updateJitterBuffer it destroys the players on the calling thread, so the caller must not hold
// the stream's timeLock, which the mixer may be waiting for.
void NetStreamCore::releaseStreamSound()
{
    // Declared outside the locked block so that the destructors run after liveLock is let go.
    std::shared_ptr<StreamSoundPlayer> player;
    std::vector<std::shared_ptr<StreamSoundPlayer>> retired;
    std::vector<LiveAudio> dropped;
    {
        StreamLock live(liveLock);
        player = std::move(streamSound);
        retired.swap(retiredStreamSound);
        dropped.swap(liveAudio);
    }
    for (LiveAudio& entry : dropped)
        entry.message->release();
}

// Hands waiting live audio to the sound player and destroys retired players, both with liveLock
// free. Entries are released even when there is no player, so audio does not pile up.
void NetStreamCore::submitLiveAudio()
{
    std::shared_ptr<StreamSoundPlayer> player;
    std::vector<LiveAudio> pending;
    std::vector<std::shared_ptr<StreamSoundPlayer>> retired;
    {
        StreamLock live(liveLock);
        pending.swap(liveAudio);
        retired.swap(retiredStreamSound);
        // The shared copy keeps the player alive through the loop if another thread retires or
        // drops it meanwhile.
        player = streamSound;
    }
    retired.clear();
    for (LiveAudio& entry : pending) {
        if (player)
            player->submit(*entry.message, entry.hasTransform ? &entry.transform : nullptr);
        entry.message->release();
    }
}

void NetStreamCore::routeToAudioOutputs(MediaMessage* message)
{
    if (!message)
        return;
    {
        StreamLock held(audioOutputLock);
        // A first byte of 0x9F (159) is refused and 0xAF (175) passes. An empty message has no
        // format byte and goes through.
        if (message->length() > 0 && !playableAudioByte(message->data()[0])) {
            message->release();
        } else if (!audioOutputs.empty()) {
            // All outputs but the last get a copy and the last gets the original, so three outputs
            // cost two copies. An output whose copy fails misses this message.
            for (size_t i = 0; i + 1 < audioOutputs.size(); ++i) {
                if (MediaMessage* copy = message->copy())
                    audioOutputs[i]->receiveMessage(copy);
            }
            audioOutputs.back()->receiveMessage(message);
        } else {
            // Reached when the outputs went away after the caller's check. Here liveLock is taken
            // inside audioOutputLock, so no path may take them the other way round.
            StreamLock live(liveLock);
            if (zeroBufferMode)
                liveDelayTracker.push(message);
            else
                message->release();
        }
    }
    dataFeederWake.signal();
}

bool NetStreamCore::startSystemPlayerFor(const std::string& url, bool cancel)
{
    LocalStreamController* local = controller ? controller->asLocal() : nullptr;
    return local && local->startSystemPlayer(url, cancel);
}

// ---- info numbers ----

void NetStreamCore::setLossRate(int32_t kind, double value)
{
    // These stored values are what lossRate falls back on when the connection has no figure of its
    // own; other kinds are ignored.
    if (kind == 8)
        audioLossRate = value;
    else if (kind == 9)
        videoLossRate = value;
}

double NetStreamCore::srtt() const
{
    // Returns the figure of the first of channels 0 to 3 for which the connection has one, or 0
    // when none does or there is no connection.
    for (int32_t channel = 0; connection && channel < 4; ++channel) {
        double value = 0;
        if (connection->peerFlowFigures(const_cast<NetStreamCore*>(this), channel, &value, nullptr))
            return value;
    }
    return 0;
}

double NetStreamCore::lossRate(int32_t kind) const
{
    if (kind != 8 && kind != 9)
        return 0;
    double value = 0;
    // Kind 8 (audio) reads flow 0 and kind 9 (video) flow 1.
    if (connection && connection->peerFlowFigures(const_cast<NetStreamCore*>(this), kind == 8 ? 0 : 1, nullptr, &value))
        return value;
    return kind == 8 ? audioLossRate : videoLossRate;
}

double NetStreamCore::bufferByteLength(int32_t index, bool includePending)
{
    if (index < 0 || index > 2)
        return 0;
    double bytes = 0;
    if (mode == 1 && publishQueue.isEnabled())
        bytes = publishQueue.queuedBytes(index);
    else if (mode == 2 && bufferTime)
        bytes = bufferManager.queuedBytes(index);
    else if (mode == 2 && zeroBufferMode)
        bytes = liveDelayTracker.queuedBytes(index);
    // Adds what has already left the queue: video bytes in the pipeline for index 1, the held
    // play-complete message for index 2. Audio has no such extra.
    if (includePending) {
        if (index == 2 && heldPlayComplete)
            bytes += heldPlayComplete->length();
        else if (index == 1)
            bytes += pipelineVideoBytes;
    }
    return bytes;
}

double NetStreamCore::bufferLength(int32_t index, bool includePending)
{
    if (index < 0 || index > 2)
        return 0;
    double spanMs = 0;
    if (mode == 1)
        spanMs = publishQueue.queueSpan(index);
    else if (mode == 2 && zeroBufferMode)
        spanMs = liveDelayTracker.queueSpan(index);
    else if (mode == 2 && bufferTime)
        spanMs = bufferManager.queueSpan(index);
    if (includePending && index < 2) {
        const int32_t last = index == 0 ? lastAudioTimeMs : lastVideoTimeMs;
        if (last != 0) {
            // Counts media already taken from the queue but not yet reached by the clock. With 800
            // ms queued, a last timestamp of 5200 and time at 5.0, 200 ms is added and the result
            // is 1.0 second. A last timestamp of 0 means none, and one behind the clock adds
            // nothing.
            const double ahead = double(last) - time * 1000;
            if (ahead > 0)
                spanMs += ahead;
        }
    }
    return spanMs / 1000;
}

} // namespace tapestry
