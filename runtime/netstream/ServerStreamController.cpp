/*
 * Carries out a stream's script commands against its buffers and turns the rest into messages for
 * the media server. Each command adjusts the shared NetStreamCore and its buffer manager, then
 * returns true when nothing more is to be sent, or false to let the original command go on. The
 * flag serverSending links the commands: pause sets it when the server keeps filling a paused
 * buffer, and tick, play and seek use it to decide whether a real pause must follow. bufferFlushed
 * tells a later resume whether its old position still fits the data. Work on the position runs
 * between stopDataFeeder and startDataFeeder.
 */
#include "runtime/netstream/ServerStreamController.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamCallArgs.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tapestry {

void StreamController::notifySeekStart(int32_t ms)
{
    // Content below version 12 is not told. Without a player the check is passed over and the
    // status still goes out.
    StreamPlayer* player = m_stream.player();
    if (player && player->contentVersion() < 12)
        return;
    std::string description = "Start Seeking " + std::to_string(ms);
    m_stream.sendStatus("NetStream.SeekStart.Notify", "status", description.c_str());
}

namespace {

// Numbers made for a call, released when it ends.
class Numbers {
public:
    explicit Numbers(ClassicPlayer& player)
        : m_player(player)
    {
    }
    ~Numbers()
    {
        for (ScriptAtom& atom : m_atoms)
            atom.release();
    }
    // A copy would hold the same atoms and release them a second time, so copying is ruled out.
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;
    ScriptAtom number(double value)
    {
        // The returned atom is a plain copy of the one kept in the list, and the caller must not
        // release it. It is good for as long as this object lives, so a Numbers has to be declared
        // in a scope that lasts until the command has been sent.
        ScriptAtom atom;
        atom.setNumber(m_player, value);
        m_atoms.push_back(atom);
        return atom;
    }

private:
    ClassicPlayer& m_player;
    std::vector<ScriptAtom> m_atoms;
};

ScriptAtom boolAtom(bool value) { return ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }

ScriptAtom memberOf(ClassicPlayer& player, ScriptObject* object, const char* name)
{
    ScriptAtom value;
    getMemberOf(player, object, player.classic().intern(name), &value);
    return value;
}

// The command again through the dispatcher: the controller's own operation, else the server.
void redispatch(ClassicPlayer& player, std::vector<ScriptAtom>& values)
{
    NativeCallInfo info;
    info.player = &player;
    info.methodIndex = kCall;
    info.argc = int32_t(values.size());
    info.args = values.data();
    // Slot 0 is both the receiver and the first argument, so the list must not be empty. Slot 1
    // holds the command name, slot 2 the responder, and the script's own arguments start at slot
    // 3, which is why the operations below read from index 3 on.
    info.thisAtom = values[0];
    dispatchNetStreamCommand(&info);
    info.result.release();
}

} // namespace

bool ServerStreamController::buffered() const { return m_stream.bufferManager.bufferTime() != 0; }

void ServerStreamController::sendCommand(
    const StreamCall* call, const char* name, const ScriptAtom* values, int32_t count)
{
    NetStreamCore& s = m_stream;
    // Without a call nothing is sent. Senders that act on their own, such as tick or a step,
    // therefore go to sendStreamCommand directly with transaction 0.
    if (!s.connection || !call || !call->player)
        return;
    double transaction = 0;
    if (ScriptObject* responder = objectOf(argAt(*call, 2).unboxed()))
        transaction = s.connection->addStreamResponder(responder);
    sendStreamCommand(*call->player, s, name, transaction, values, count);
}

// Rewrites the "reset", "append" and "stop" transitions as a play command and sends that through
// the dispatcher, then returns true so that play2 itself stays here. "switch" and unknown
// transitions return false and go to the server as play2. "resume" does the same, except when
// nothing is buffered and the time is 0: with no position to resume it is handled like "reset".
bool ServerStreamController::play2(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    ScriptObject* options = objectOf(argAt(call, 3).unboxed());
    if (!options || !call.player)
        return false;
    ClassicPlayer& player = *call.player;
    ScriptAtom name = memberOf(player, options, "streamName");
    ScriptAtom start = memberOf(player, options, "start");
    ScriptAtom len = memberOf(player, options, "len");
    ScriptAtom transitionAtom = memberOf(player, options, "transition");
    std::string transition = isStringArg(transitionAtom) ? stringArg(transitionAtom) : "reset";
    bool reset = true;
    bool stop = false;
    if (transition == "stop") {
        stop = true;
    } else if (transition == "append") {
        reset = false;
    } else if (transition == "resume" && !(s.bufferManager.bufferedSpan(0) == 0 && s.time == 0)) {
        // The server gets the resume point in seconds inside the options object: a lastTimestamp
        // of 12500 becomes an offset of 12.5.
        setMemberNumber(options, "offset", s.bufferManager.lastTimestamp * 0.001);
        s.discardUntilBegin = true;
        s.commandPending = true;
        return false;
    } else if (transition == "switch") {
        ScriptAtom offsetAtom = memberOf(player, options, "offset");
        if (isNumberArg(offsetAtom)) {
            double offset = offsetAtom.unboxed().toNumber();
            // A negative offset asks for the switch point to be picked here. The result is written
            // back into the options, so the forwarded play2 carries the picked point and not the
            // negative number.
            if (offset < 0) {
                double lastTime = std::max(s.lastAudioTimeMs, s.lastVideoTimeMs) / 1000.0;
                offset = std::min<double>(s.bufferManager.bufferedSpan(0), 3) + std::max(s.time, lastTime);
                setMemberNumber(options, "offset", offset);
                if (buffered() && (s.controlFlags & 0x80))
                    s.switchOffsetMs = int32_t(offset * 1000);
            } else if (offset <= s.time) {
                // A given switch point has to lie strictly ahead of playback: at time 20, an
                // offset of 20 is refused as well. Returning true keeps the command from the
                // server.
                s.sendStatus("NetStream.Play.Failed", "error", "Switch offset is earlier than current stream time");
                return true;
            }
        }
        // While this is set, serveSeek does not ask the server to start transmitting for a short
        // buffer.
        s.bufferManager.switchPending = true;
        s.commandPending = true;
        return false;
    } else if (transition != "reset" && transition != "resume") {
        s.commandPending = true;
        return false;
    }

    Numbers numbers(player);
    // The list follows the slot order of a script call. Slot 2 is undefined, so the play that
    // replaces play2 has no responder, even if the play2 call came with one.
    std::vector<ScriptAtom> values
        = { argAt(call, 0), stringAtom(player, "play"), ScriptAtom::fromBits(ScriptAtom::kUndefined) };
    bool named = isStringArg(name);
    if (stop || !named) {
        values.push_back(boolAtom(false));
    } else if (reset) {
        values.push_back(name.unboxed());
        if (isNumberArg(start))
            values.push_back(numbers.number(start.unboxed().toNumber() * 1000));
        // Arguments are positional, so a length without a start needs a filler before it: len 10
        // alone gives name, -2, 10000, while start 5 alone gives name, 5000. Seconds become
        // milliseconds.
        if (isNumberArg(len)) {
            if (!isNumberArg(start))
                values.push_back(numbers.number(-2));
            values.push_back(numbers.number(len.unboxed().toNumber() * 1000));
        }
    } else {
        values.push_back(name.unboxed());
        // An append fills in both start and length, with -2 and -1 as fillers, so that the final
        // false lands in slot 6. The list then has 7 entries, and play does not do a full reset on
        // a stream already in mode 2.
        values.push_back(numbers.number(isNumberArg(start) ? start.unboxed().toNumber() * 1000 : -2));
        values.push_back(numbers.number(isNumberArg(len) ? len.unboxed().toNumber() * 1000 : -1));
        values.push_back(boolAtom(false));
    }
    redispatch(player, values);
    return true;
}

bool ServerStreamController::play(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    s.commandPending = true;
    if (s.isDirectPublisher) {
        s.sendStatus("NetStream.Play.Failed", "error");
        return true;
    }
    // Mode 1 is a publishing stream, as publish sets it. It has to be closed before the same
    // stream can play.
    if (s.mode == 1)
        s.close(false);
    if (s.closeDeferred) {
        s.close(false);
        s.closeDeferred = false;
    }
    ScriptAtom first = argAt(call, 3);
    // A play of false is a stop: the time goes back to 0 and the pending mark set at the top is
    // withdrawn.
    if (first.unboxed().bits() == ScriptAtom::kFalse) {
        s.time = 0;
        s.commandPending = false;
    }
    if (isBooleanArg(first))
        s.paused = false;
    // A full reset happens when slot 6 is true, when the stream is not yet in mode 2, or when a
    // recorded, buffered server stream gets a play with fewer than 7 entries. A plain play of a
    // name has 4 entries and so replaces what is playing, while the 7 entries of an append leave
    // it running.
    bool fullReset;
    if (call.argc > 6 && argAt(call, 6).unboxed().bits() == ScriptAtom::kTrue)
        fullReset = true;
    else if (s.mode != 2)
        fullReset = true;
    else
        fullReset = !s.mediaSource && buffered() && s.bufferManager.recorded && call.argc < 7;
    if (fullReset) {
        s.time = 0;
        s.firstPlay = false;
        s.resetPlayback(false, false);
        // Set after the reset, which clears the decode-path flags: the next decode step builds the
        // pipeline for what the server sends.
        s.rebuildRequested = true;
        s.liveDelayTracker.clear();
    }
    if (!s.paused)
        s.mode = 2;
    // The raise from 0 to 1 must come before applyBufferTime, which is given the value.
    // bufferTimeZero remembers that the time set was 0.
    if ((s.controlFlags & 0x20) && s.bufferTime == 0) {
        s.bufferTime = 1;
        s.bufferTimeZero = true;
    }
    s.applyBufferTime(s.bufferTime, fullReset);

    if (!s.farId.empty())
        return playFromPeer(call);
    // A paused stream whose server is still filling the buffer has the sender paused first. This
    // has to precede the assignment of lastTimestamp below, because the notice carries the old
    // value.
    if (fullReset && !s.mediaSource && buffered() && serverSending && s.paused)
        sendPauseForBuffer(false);
    keepOnPeerPlay = false;
    s.bufferManager.resumeInBuffer = false;
    ScriptAtom fifth = argAt(call, 4);
    // The step through int64_t keeps negative starts defined, since converting a negative double
    // straight to an unsigned type is not. An append without a start passes -2, which is stored as
    // 4294967294.
    s.bufferManager.lastTimestamp = isNumberArg(fifth) ? uint32_t(int64_t(fifth.unboxed().toNumber())) : 0;
    if (isStringArg(first)) {
        std::string name = stringArg(first);
        if (!name.empty()) {
            // The play of a name is a telemetry record with the name.
            StreamPlayer* streamPlayer = s.player();
            TelemetrySpanWithData record(
                streamPlayer ? streamPlayer->telemetry() : nullptr, ".network.rtmp.play", false, name.c_str());
            s.playUrl = name;
        }
    }
    s.bufferManager.lastVideoTimestamp = -1;
    return false;
}

bool ServerStreamController::isPeerToPeer() const { return !m_stream.farId.empty() || m_stream.isPeerStream; }

bool ServerStreamController::isGroupStream() const
{
    const std::string& spec = m_stream.farId;
    return spec.size() >= 2 && (spec[0] == 'G' || spec[0] == 'g') && spec[1] == ':';
}

bool ServerStreamController::playFromPeer(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    if (call.argc < 4)
        return true;
    ScriptAtom name = argAt(call, 3);
    // Leaving: the peer hears the play of false and lets the stream go.
    if (isBooleanArg(name))
        return false;
    // Groups have no session here: a group stream plays nothing.
    bool subscribed = !isGroupStream() && isStringArg(name) && s.connection
        && s.connection->subscribePeerStream(&s, s.streamId, s.farId);
    // True ends the command here, so after a failed subscription no play goes out to the peer.
    if (!subscribed) {
        s.sendStatus("NetStream.Play.Failed", "error");
        return true;
    }
    s.resetPlayback(false, false);
    if (keepOnPeerPlay) {
        s.bufferManager.reset(s.discardUntilBegin, true);
        s.discardUntilBegin = false;
    } else {
        s.bufferManager.reset(s.discardUntilBegin, false);
    }
    s.playStarted = true;
    s.inputEndedNet = false;
    s.rebuildRequested = true;
    s.timeResync = true;
    s.resyncTargetMs = -1;
    // The subscription is the play the peer hears: its publisher knows whether the name is published
    // and answers with the reset and start statuses, or with a failure.
    return false;
}

// A step has no script call behind it. The null call makes sendSeek send the target itself, and
// the stepping flag leaves out the seek notification mark.
bool ServerStreamController::serveSeekFromBuffer(uint32_t timeMs, bool forward)
{
    return serveSeek(int32_t(timeMs), nullptr, forward, true);
}

// Moves playback within what is already buffered and tells the server through "seekRaw". A
// negative target is turned away before the cast, where -1 would become 4294967295. The buffer is
// asked before any stream state is changed here, so that on false the caller can go on with an
// ordinary seek.
bool ServerStreamController::serveSeek(int32_t targetMs, const StreamCall* call, bool forward, bool stepping)
{
    NetStreamCore& s = m_stream;
    BufferManager& buffer = s.bufferManager;
    if (!s.inBufferSeekUsable() || targetMs < 0 || !buffer.seekInBuffer(uint32_t(targetMs)))
        return false;
    s.timeResync = true;
    s.stepPending = true;
    buffer.reset(s.discardUntilBegin, true);
    if (!stepping)
        buffer.markSeekNotify(targetMs);
    {
        // The inner scope gives the lock back before the command is sent and before transmit,
        // which takes the same lock itself. List 1 supplies the newest message, and list 0 does so
        // when list 1 has none.
        StreamLock held(buffer.lock);
        if (buffer.buffering) {
            MediaMessage* newest = buffer.tail(1) ? buffer.tail(1) : buffer.tail(0);
            if (newest)
                buffer.onEnqueued(newest);
        }
    }
    sendSeek(call, true, targetMs);
    // The span left after the jump decides whether the server should send. With a bufferTime of
    // 2000, a forward seek that leaves 1500 ms of a recorded stream starts transmission, and a
    // span of 95000 stops it unless paused. The upper bound is 90000 until three times bufferTime
    // exceeds it: 40000 gives 120000.
    uint32_t span = buffer.bufferedSpan(0);
    uint32_t bufferTime = buffer.bufferTime();
    if (forward && span < bufferTime && buffer.recorded && !buffer.switchPending)
        transmit(true);
    else if (span > std::max<uint32_t>(3 * bufferTime, 90000) && !s.paused)
        transmit(false);
    return true;
}

bool ServerStreamController::seek(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    if (s.mode == 1)
        return false;
    ScriptAtom targetAtom = argAt(call, 3);
    bool numeric = isNumberArg(targetAtom);
    // The target is in milliseconds and rounded to the nearest one, so 1500.6 becomes 1501. It is
    // compared below with the stream time multiplied by 1000.
    int32_t target = numeric ? int32_t(std::lround(targetAtom.unboxed().toNumber())) : 0;
    if (s.mode == 2 && s.zeroBufferMode) {
        if (!numeric)
            return false;
        notifySeekStart(target);
        s.stopDataFeeder();
        s.feedResync = true;
        s.timeResync = true;
        s.resyncTargetMs = -1;
        s.resetTiming(true);
        s.stepPending = true;
        s.playStarted = false;
        s.discardUntilBegin = true;
        s.liveDelayTracker.clear();
        s.updateJitterBuffer();
        bufferFlushed = false;
        s.startDataFeeder();
        return false;
    }
    if (s.mode == 2 && buffered() && numeric) {
        notifySeekStart(target);
        BufferManager& buffer = s.bufferManager;
        double now = s.time * 1000;
        uint32_t end = buffer.latestTailTime();
        MediaMessage* oldest = buffer.backHead(1) ? buffer.backHead(1) : buffer.backHead(0);
        // Decides whether the buffer is worth trying. With now at 10000 and the newest data at
        // 25000, a target of 20000 qualifies but 25000 does not. A target of 4000 qualifies if the
        // oldest kept message is stamped 4000 or earlier, and 10000 itself qualifies without
        // further test.
        bool candidate = (target > now && target < double(end))
            || (target < now && oldest && double(target) >= double(oldest->timestamp())) || double(target) == now;
        if (candidate) {
            s.mode = 2;
            s.stopDataFeeder();
            s.stepTargetMs = target;
            if (serveSeek(target, &call, double(target) >= now, false)) {
                if (s.decodePipeline)
                    s.decodePipeline->seek(uint32_t(std::max(target, 0)));
                s.timeResync = true;
                s.resetTiming(true);
                bufferFlushed = false;
                s.startDataFeeder();
                // The server has already been told through "seekRaw". Returning false would send
                // it the seek a second time.
                return true;
            }
        }
        // Reached when the target lies outside the buffer or the buffer refused it; in the second
        // case the feeder has been stopped once already. The buffered data is given up and false
        // sends the seek to the server.
        s.stopDataFeeder();
        s.feedResync = true;
        s.stepPending = true;
        s.timeResync = true;
        s.resetTiming(true);
        keepOnPeerPlay = false;
        if (!s.mediaSource && serverSending && s.paused)
            sendPauseForBuffer(false);
        s.discardUntilBegin = true;
        buffer.reset(true, false);
        bufferFlushed = false;
        s.startDataFeeder();
        // Set after the possible pause notice above, which reports the old position. A pause or
        // transmit command that follows starts from the seek target.
        buffer.lastTimestamp = uint32_t(target);
        s.mode = 2;
        return false;
    }
    // What is left in mode 2 is a seek without a buffer or without a number. With a pipeline in
    // place it ends here unsent; otherwise the stream is started and the server gets the seek.
    if (s.mode == 2 && s.decodePipeline)
        return true;
    keepOnPeerPlay = false;
    startIdleStream();
    return false;
}

void ServerStreamController::startIdleStream()
{
    NetStreamCore& s = m_stream;
    s.playStarted = true;
    s.rebuildRequested = true;
    s.mode = 2;
    s.firstPlay = false;
    s.timeResync = true;
    s.resetTiming(true);
}

// Takes the state from slot 3, or toggles it when that is not a Boolean. A buffered recorded
// stream pauses here while the server may go on filling the buffer; a live or zero-buffer one
// returns false so that the server gets the pause itself. The last part then brings the pipeline
// and the timing in line, and does so just when the state really changed.
bool ServerStreamController::pause(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    BufferManager& buffer = s.bufferManager;
    ScriptAtom stateAtom = argAt(call, 3);
    bool wasPaused = s.paused;
    bool requested = isBooleanArg(stateAtom) ? stateAtom.unboxed().bits() == ScriptAtom::kTrue : !s.paused;
    bool changed = requested != wasPaused;
    s.paused = requested;
    if (!requested && !s.decodePipeline)
        s.kickPlayback();
    if (s.mode == 0) {
        if (!requested) {
            pauseHere = false;
            startIdleStream();
        }
        return false;
    }
    if (s.mode == 1)
        return false;

    s.stopDataFeeder();
    bool result;
    if (s.zeroBufferMode || (buffered() && !buffer.recorded)) {
        if (changed && buffered()) {
            if (requested) {
                // Live data kept over a pause would be stale, so it is dropped. In this method
                // each buffer reset with false as its second argument comes with bufferFlushed,
                // which the resume below relies on.
                bufferFlushed = true;
                s.discardUntilBegin = true;
                buffer.reset(true, false);
            }
        } else if (changed && s.zeroBufferMode) {
            s.updateJitterBuffer();
            bufferFlushed = true;
            s.liveDelayTracker.clear();
        }
        result = false;
    } else if (requested && buffer.recorded) {
        if (changed) {
            s.discardUntilBegin = true;
            buffer.reset(true, true);
            pauseHere = true;
        }
        if (!s.mediaSource) {
            buffer.pausePending = true;
            // Above this span the server gets a real pause instead of "pauseRaw". A bufferTime of
            // 2000 gives a limit of 600000, and one of 400000 gives 800000.
            uint32_t limit = std::max<uint32_t>(600000, 2 * buffer.bufferTime());
            if (buffer.bufferedSpan(0) > limit) {
                bufferFlushed = true;
                s.discardUntilBegin = true;
                buffer.reset(true, false);
                int32_t count = std::max(call.argc - 3, 0);
                sendCommand(&call, "pause", call.args + 3, count);
                ++buffer.pendingPauseNotices;
                serverSending = false;
            } else {
                sendPauseRaw(call, true);
                // After "pauseRaw" the server is taken to be still sending. tick watches this flag
                // and sends the real pause once enough is buffered.
                if (!wasPaused)
                    serverSending = true;
            }
        }
        result = true;
    } else if (serverSending && buffer.recorded && !s.mediaSource) {
        // The server never stopped, so a resume needs just "pauseRaw" with false. If the pause was
        // held here the buffered data goes on playing; otherwise it is reset and marked as
        // flushed.
        if (pauseHere) {
            buffer.reset(s.discardUntilBegin, true);
            s.discardUntilBegin = false;
        } else {
            buffer.reset(s.discardUntilBegin, false);
            bufferFlushed = true;
        }
        buffer.unpausePending = true;
        buffer.playStartPending = true;
        sendPauseRaw(call, false);
        result = true;
    } else {
        buffer.unpausePending = true;
        if (changed && pauseHere)
            buffer.playStartPending = true;
        Numbers numbers(*call.player);
        // After a real pause the server has to be told where to go on, so a resume carries the
        // last buffered timestamp and not the playback time.
        ScriptAtom values[2] = { boolAtom(false), numbers.number(double(buffer.lastTimestamp)) };
        sendCommand(&call, "pause", values, 2);
        s.discardUntilBegin = true;
        buffer.resumeInBuffer = true;
        serverSending = false;
        result = true;
    }

    if (changed) {
        if (requested) {
            if (s.decodePipeline && !s.pipelinePaused)
                s.decodePipeline->pause();
            s.pipelinePaused = true;
            // The time at the moment of pausing becomes the resync target. If a seek has already
            // left a resync pending, its target is kept.
            if (!s.timeResync)
                s.resyncTargetMs = s.timeMs();
            s.timeResync = true;
        } else if (s.decodePipeline) {
            // The paused picture is drawn again.
            if (StreamVideoOutput* video = s.attachedVideo())
                video->invalidate();
            // After a flush the time remembered at the pause no longer fits the data, so the
            // target returns to -1 and the timing is reset. With the buffer intact, clearing the
            // end-of-play marks is enough. The flag is cleared once it has been used here.
            if (bufferFlushed) {
                s.timeResync = true;
                s.resyncTargetMs = -1;
                s.resetTiming(true);
            } else {
                s.playCompleteSent = false;
                s.endOfDataSent = false;
                s.playbackFinished = false;
                s.inputEndedNet = false;
                s.audioClockPlayerMs = 0;
                s.pipelineStatus.reset();
                s.timeResync = true;
            }
            if (s.pipelinePaused)
                s.decodePipeline->resume();
            s.pipelinePaused = false;
            bufferFlushed = false;
        }
    }
    s.startDataFeeder();
    return result;
}

bool ServerStreamController::publish(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    // A group's stream publishes through its group, which this connection has none of.
    if (isGroupStream()) {
        s.sendStatus("NetStream.Publish.Failed", "error");
        return true;
    }
    if (s.mode == 2)
        s.close(false);
    // The old playback is closed above, while mode still says 2. A publish of false leaves the
    // stream idle in mode 0.
    s.mode = argAt(call, 3).unboxed().bits() == ScriptAtom::kFalse ? 0 : 1;
    s.applyBufferTime(s.bufferTime, true);
    s.publishStartTime = s.connection ? s.connection->clockMs() / 1000.0 : 0;
    s.paused = false;
    s.time = 0;
    // A direct publisher's subscribers are its peers: no server hears of it.
    if (s.isDirectPublisher) {
        s.publishDirect(call.args, call.argc);
        return true;
    }
    return false;
}

// Sends the server a real pause with the last buffered timestamp. Since it clears serverSending,
// further unforced calls return at once, and tick does not repeat the notice on each pass.
void ServerStreamController::sendPauseForBuffer(bool force)
{
    NetStreamCore& s = m_stream;
    BufferManager& buffer = s.bufferManager;
    if (!force && !(buffered() && serverSending && buffer.recorded))
        return;
    ClassicPlayer* player = s.classic();
    if (player) {
        Numbers numbers(*player);
        ScriptAtom values[2] = { boolAtom(true), numbers.number(double(buffer.lastTimestamp)) };
        sendStreamCommand(*player, s, "pause", 0, values, 2);
    }
    s.discardUntilBegin = true;
    ++buffer.pendingPauseNotices;
    serverSending = false;
}

void ServerStreamController::sendPauseRaw(const StreamCall& call, bool paused)
{
    if (!call.player)
        return;
    Numbers numbers(*call.player);
    // The time goes out as whole seconds in milliseconds: 12.7 becomes 12000.
    double wholeSeconds = std::floor(m_stream.time) * 1000;
    ScriptAtom values[2] = { boolAtom(paused), numbers.number(wholeSeconds) };
    sendCommand(&call, "pauseRaw", values, 2);
}

void ServerStreamController::sendSeek(const StreamCall* call, bool raw, int32_t targetMs)
{
    NetStreamCore& s = m_stream;
    if (s.isDirectPublisher)
        return;
    const char* name = raw ? "seekRaw" : "seek";
    if (call) {
        // The clamps keep pointer and count within the call: with 2 entries the pointer stops at
        // the end of the list and the count is 0.
        sendCommand(call, name, call->args + std::min(call->argc, 3), std::max(call->argc - 3, 0));
        return;
    }
    // A step has no script arguments: the server hears the target.
    if (ClassicPlayer* player = s.classic()) {
        Numbers numbers(*player);
        ScriptAtom target = numbers.number(targetMs);
        sendStreamCommand(*player, s, name, 0, &target, 1);
    }
}

void ServerStreamController::tick()
{
    NetStreamCore& s = m_stream;
    uint32_t b = s.bufferManager.bufferTime();
    if (!b)
        return;
    // With a buffer time of 2000 the limit is 60000, with 50000 it is 100000, and
    // maxPauseBufferTime caps both.
    uint32_t limit = std::min(std::max<uint32_t>(2 * b, 60000), s.maxPauseBufferTime);
    if ((s.paused || s.suspended) && serverSending && s.bufferManager.bufferedSpan(0) >= limit)
        sendPauseForBuffer(false);
}

void ServerStreamController::transmit(bool start)
{
    NetStreamCore& s = m_stream;
    // A peer sends what its subscriber plays; there is no server to tell.
    if (isPeerToPeer())
        return;
    // Returns when the server is already in the wanted state. As transmitStopped begins as false,
    // a start is not sent until a stop has gone out.
    if (transmitStopped == !start)
        return;
    BufferManager& buffer = s.bufferManager;
    // The lock covers the flag and the command together, so the timestamp sent is read under the
    // same lock as the change of state.
    StreamLock held(buffer.lock);
    transmitStopped = !start;
    s.discardUntilBegin = true;
    if (ClassicPlayer* player = s.classic()) {
        Numbers numbers(*player);
        ScriptAtom values[2] = { boolAtom(s.paused || s.suspended), numbers.number(double(buffer.lastTimestamp)) };
        sendStreamCommand(*player, s, start ? "startTransmit" : "stopTransmit", 0, values, 2);
    }
}

void ServerStreamController::close(bool disposing)
{
    NetStreamCore& s = m_stream;
    if (!s.connection || s.connection->isLocal())
        return;
    ClassicPlayer* player = s.classic();
    if (!player)
        return;
    // A direct publisher's subscribers are its peers: it tells no one.
    if (!s.isDirectPublisher)
        sendStreamCommand(*player, s, "closeStream", 0, nullptr, 0);
    // A stream of the peer-to-peer session leaves it: its flows close once the command went out.
    const bool peerToPeer = isPeerToPeer();
    if (peerToPeer)
        s.connection->unregisterPeerStream(&s);
    // A plain close keeps the stream id, as play and publish close the stream and go on using it.
    // Disposal gives the id up, after closeStream has been sent.
    if (disposing && !s.isDirectPublisher && !peerToPeer) {
        Numbers numbers(*player);
        ScriptAtom id = numbers.number(double(s.streamId));
        // The connection's own command channel comes with the RTMP connection; until then the
        // stream's channel 2 carries it.
        sendStreamCommand(*player, s, "deleteStream", 0, &id, 1);
    }
}

void ServerStreamController::reset(bool detachController, bool /*releaseOutputs*/)
{
    bufferFlushed = false;
    keepOnPeerPlay = false;
    transmitStopped = false;
    pauseHere = false;
    // serverSending describes the server and not the local playback, so a plain reset leaves it
    // alone. It is dropped when the controller is detached.
    if (detachController)
        serverSending = false;
}

} // namespace tapestry
