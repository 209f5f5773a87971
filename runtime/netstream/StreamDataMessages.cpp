// Data messages of a stream (operations of NetStreamCore): the due head of the data queue decoded
// and delivered to the client's handlers, the kept onMetaData and onXMPData bodies, the size and
// frame rate read from the metadata, and the sample-access flags.

#include "runtime/netstream/NetStreamCore.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamCallArgs.h"
#include "runtime/netstream/StreamController.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"
#include "runtime/rtmp/VmAmfCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

namespace {

constexpr int32_t kMaxDataValues = 64;

// Handler names that belong to the stream's own commands: never called on the client.
constexpr const char* kReservedNames[] = { "publish", "play", "receiveAudio", "receiveVideo", "pause", "seek", "close",
    "attachAudio", "attachVideo", "send", "call", "onStatus", "setBufferTime", "play2", "getBufferInfo",
    "onPeerConnect", "appendBytes", "appendBytesAction" };

bool isReserved(const std::string& name)
{
    return std::any_of(
        std::begin(kReservedNames), std::end(kReservedNames), [&](const char* reserved) { return name == reserved; });
}

// Searches the raw bytes without decoding them, so a match may lie anywhere in the body. The bytes
// need no terminating zero.
bool containsText(const uint8_t* bytes, uint32_t length, const char* text)
{
    const size_t size = std::strlen(text);
    if (size == 0 || length < size)
        return false;
    const uint8_t* end = bytes + length;
    return std::search(bytes, end, text, text + size) != end;
}

// The values of a body, at most 64, each holding a count, read by the stream's decoder; decoding
// stops at the end or at the first error.
std::vector<ScriptAtom> decodeValues(NetStreamCore& stream, const uint8_t* body, uint32_t length)
{
    std::vector<ScriptAtom> values;
    if (!length)
        return values;
    // Without a player state the decoder stays empty, and the caller gets no values.
    mvmplus::AmfCodecRef decoder;
    stream.makeBodyDecoder(decoder, body, length);
    mvmplus::Amf0Codec* codec = decoder.codec();
    if (!codec)
        return values;
    while (values.size() < size_t(kMaxDataValues) && codec->position() < length) {
        ScriptAtom value;
        codec->writeValue(&value, false);
        if (codec->buffer().error())
            break;
        // The reader's objects carry no count: each value kept here takes one (releaseValues
        // drops it), so that nothing is reaped while the client's handler runs.
        ScriptAtom kept;
        kept.assign(value);
        values.push_back(kept);
    }
    codec->closeMessage();
    return values;
}

// Drops the one count decodeValues took on each value. Each path that leaves a caller after
// decoding has to come through here, or the values would stay alive.
void releaseValues(std::vector<ScriptAtom>& values)
{
    for (ScriptAtom& value : values)
        value.release();
    values.clear();
}

// A missing value, or one that is not a boolean, counts as false.
bool isBooleanTrue(const std::vector<ScriptAtom>& values, size_t index)
{
    return index < values.size() && values[index].unboxed().bits() == ScriptAtom::kTrue;
}

} // namespace

// The peer's default hooks do nothing or answer false, so a peer overrides just those it serves.
void NetStreamApiPeer::callDataHandler(const char*, ClassicPlayer&, const ScriptAtom*, int32_t, uint32_t) { }

void NetStreamApiPeer::callHandler(const char*, ClassicPlayer&, const ScriptAtom*, int32_t) { }

bool NetStreamApiPeer::playComplete(double) { return false; }

// Works on the message handed in or, with null, on the head of the data queue once it is due. It
// owns the message from then on and either releases it or keeps it in heldPlayComplete. True means
// that a message was used up; false means that none was due or that the end of play is being held
// back.
bool NetStreamCore::serviceDataMessage(MediaMessage* message)
{
    // The request is taken and cleared in one step, so one request leads to one release.
    if (metadataReleasePending.exchange(false))
        releaseMetadata();
    if (!message) {
        // In zero-buffer mode the data waits in the live delay tracker, else in the buffer manager.
        bool live;
        {
            StreamLock held(liveLock);
            live = zeroBufferMode;
        }
        auto head = [&]() { return live ? liveDelayTracker.peekHead(2) : bufferManager.head(2); };
        {
            // A first look that ends the common empty case early. The lock is dropped again before
            // timeLock is taken, so the head has to be looked up once more below.
            StreamLock held(live ? liveLock : bufferManager.lock);
            if (!head())
                return false;
        }
        // Without audio to pace it (none, or none played for half a second), zero-buffer data is
        // delivered as it comes.
        const int64_t now = m_player ? int64_t(m_player->timerMillis()) : 0;
        // With the last audio at 10,000 ms, data is forced out from 10,501 ms on.
        const bool force = live && (audioCodecByte == kNoCodec || now - int64_t(audioClockPlayerMs) > 500);
        {
            StreamLock held(timeLock);
            playheadSnapshotMs = playheadMs();
            const double fed = std::max(lastAudioTimeMs, lastVideoTimeMs) / 1000.0;
            // The stream's time follows the playhead but never passes the media fed so far, and it
            // only moves forward: playhead 5200 ms, audio 5000 and video 4900 give 5.0 seconds.
            const double bound = std::min(playheadSnapshotMs / 1000.0, fed);
            if (bound > time)
                time = bound;
        }
        // The check and the pop share one hold of the lock, so the message popped is the one found
        // due.
        StreamLock held(live ? liveLock : bufferManager.lock);
        MediaMessage* due = head();
        // A head stamped 5300 waits while the playhead is at 5200, unless playback has finished or
        // the data is forced. The stamp is widened so that a large unsigned value does not turn
        // negative.
        if (!due || (!playbackFinished && !force && int64_t(due->timestamp()) > playheadSnapshotMs))
            return false;
        message = live ? liveDelayTracker.popHead(2) : bufferManager.popHeadUnlocked(2);
        if (!message)
            return false;
    }
    {
        // A message handed in by the caller skipped the clock step above, so the time is raised to
        // its stamp here for both cases.
        StreamLock held(timeLock);
        time = std::max(time, message->timestamp() / 1000.0);
    }
    // Has to happen while the message is still held, since the paths below may release it.
    if (bufferManager.bufferTime() && inBufferSeekUsable())
        bufferManager.recordPlayed(message);
    const uint8_t* body = message->data();
    uint32_t length = message->length();
    // Type 15 is the AMF3 form of a data message: a zero byte comes first and the values follow.
    // Any other first byte drops the message, which still counts as handled.
    if (message->type() == 15) {
        if (!length || body[0] != 0) {
            message->release();
            return true;
        }
        ++body;
        --length;
    }
    // Until playCompleteSent is set, a body naming both texts is not delivered but kept for later.
    // After that it goes to the client like other data.
    if (playCompleteSent || !containsText(body, length, "onPlayStatus")
        || !containsText(body, length, "NetStream.Play.Complete")) {
        dispatchDataMessage(body, length, message->timestamp());
        message->release();
        return true;
    }
    // Just one such message is kept, so a newer one replaces the older.
    if (heldPlayComplete)
        heldPlayComplete->release();
    heldPlayComplete = message;
    return false;
}

// Runs a command sent by the other side and uses up the message on every path. The values are the
// name, the transaction number, the command object and then the arguments, which therefore start
// at index 3. A number of 0 means that no answer is sent.
void NetStreamCore::handleCommand(MediaMessage* message)
{
    if (!message)
        return;
    if (!m_classic) {
        message->release();
        return;
    }
    ClassicPlayer& player = *m_classic;
    const uint8_t* body = message->data();
    uint32_t length = message->length();
    if (message->type() == 17) {
        // An AMF3 command needs a stream whose encoding is AMF3 and a leading zero byte.
        const bool amf3 = isApiStream() && connection && connection->objectEncoding() >= 3;
        if (!amf3 || !length || body[0] != 0) {
            message->release();
            return;
        }
        ++body;
        --length;
    }
    std::vector<ScriptAtom> values = decodeValues(*this, body, length);
    if (values.size() < 3 || values[0].unboxed().kind() != ScriptAtom::kString) {
        message->release();
        releaseValues(values);
        return;
    }
    const std::string name = utf8TextOf(values[0]);
    double transaction = 0;
    if (isNumberArg(values[1])) {
        const double number = values[1].unboxed().toNumber();
        // A negative, infinite or NaN number becomes 0, 3.7 becomes 3, and larger ones stop at the
        // greatest 32-bit value.
        transaction = std::isfinite(number) && number > 0 ? std::trunc(std::min(number, 4294967295.0)) : 0;
    }
    // Script called below may destroy the stream. This copy of the flag outlives it, so it has to
    // be tested before members are used again.
    std::shared_ptr<bool> living = alive;
    if (name == "_result" || name == "_error") {
        // The answer of one of the stream's calls: the responder waiting under its number in the
        // connection's table hears the value as it was sent; an "_error" nobody handled is the
        // stream's status.
        std::vector<mvmplus::EncodedValue> encoded;
        // Reads the raw body again, so it has to come before the release of the message that owns
        // those bytes.
        mvmplus::splitAmf0Values(body, length, encoded, kMaxDataValues);
        message->release();
        const mvmplus::EncodedValue value = encoded.size() > 3 ? encoded[3] : mvmplus::EncodedValue { 6 };
        bool ran = false;
        // The table takes a signed 32-bit number, so a greater one is ruled out before the cast.
        const bool found = connection && transaction > 0 && transaction <= 2147483647.0
            && connection->answerStreamCall(int32_t(transaction), name == "_result", value, ran);
        ScriptObject* info = values.size() > 3 ? objectOf(values[3].unboxed()) : nullptr;
        if (found && !ran && name == "_error" && *living && info) {
            ScriptAtom codeValue;
            std::string code;
            if (memberOf(info, "code", &codeValue))
                code = utf8TextOf(codeValue);
            codeValue.release();
            sendStatus(code.c_str(), nullptr, nullptr, nullptr, info);
        }
        releaseValues(values);
        return;
    }
    // The name is a copy and the values hold their own counts, so the message is no longer needed
    // from here on.
    message->release();
    if (name == "onStatus") {
        ScriptObject* info = values.size() > 3 ? objectOf(values[3].unboxed()) : nullptr;
        if (info)
            handleServerStatus(player, info);
    } else if (name == "receiveAudio" || name == "receiveVideo" || name == "closeStream" || name == "pause"
        || name == "pauseRaw" || name == "play") {
        // What a peer asks of the stream that stands for it here.
        handlePeerCommand(name, values);
    } else {
        // The handler's result is fetched only when the sender waits for it. A count of exactly
        // three values calls the handler with no arguments.
        ScriptAtom result;
        const bool ran = callServerHandler(
            name.c_str(), values.data() + 3, int32_t(values.size() - 3), transaction ? &result : nullptr);
        // The handler has run by now, so the stream is checked before anything is sent on it.
        if (*living && transaction != 0) {
            if (ran) {
                sendStreamCommand(player, *this, "_result", transaction, &result, 1);
            } else {
                // No handler took the call: the sender gets an "_error" with an info object
                // instead of a result, so its call does not stay open.
                ScriptObject* failure = ScriptObject::newScriptObject(player, 0);
                setObjectClassByName(player, failure, "Object", false);
                setMemberString(failure, "code", "NetConnection.Call.Failed");
                setMemberString(failure, "level", "error");
                ScriptAtom error;
                error.setObjectRetained(failure, player);
                sendStreamCommand(player, *this, "_error", transaction, &error, 1);
                error.release();
            }
        }
        result.release();
    }
    releaseValues(values);
}

// Updates the playback state from the server's status code before the client hears of it, and
// keeps back notices that answer the stream's own buffering.
void NetStreamCore::handleServerStatus(ClassicPlayer&, ScriptObject* info)
{
    ScriptAtom codeValue;
    std::string code;
    const bool hasCode = memberOf(info, "code", &codeValue);
    if (hasCode)
        code = utf8TextOf(codeValue);
    codeValue.release();
    bool swallowed = false;
    if (hasCode) {
        const bool serverBuffered = bufferManager.bufferTime() && !mediaSource;
        // Held for the whole block of state changes but let go before sendStatus, so script does
        // not run under the lock.
        StreamLock held(bufferManager.lock);
        const bool recorded = serverBuffered && bufferManager.recorded;
        // With one pause of its own outstanding, the first notice is kept back and the next one
        // reaches the client.
        if (code == "NetStream.Pause.Notify" && recorded && bufferManager.pendingPauseNotices >= 1) {
            // The answer to a pause the stream sent for its own buffer.
            --bufferManager.pendingPauseNotices;
            swallowed = true;
        } else if (code == "NetStream.Unpause.Notify" && recorded) {
            swallowed = true;
        } else if (code == "NetStream.Play.Start") {
            playStarted = true;
            inputEndedNet = false;
            if (recorded)
                bufferManager.serverStopped = false;
        } else if (code == "NetStream.Play.Stop") {
            // A stop that arrives before any start does not end the input.
            if (playStarted)
                inputEndedNet = true;
            if (recorded)
                bufferManager.serverStopped = true;
        } else if (code == "NetStream.Play.Transition" && serverBuffered) {
            bufferManager.switchPending = false;
            switchOffsetMs = -1;
        }
        if (code == "NetStream.Play.Start" || code == "NetStream.Play.Transition") {
            ScriptAtom details;
            // The name of the playing stream changes only when the server sends it as a string.
            if (memberOf(info, "details", &details) && details.unboxed().kind() == ScriptAtom::kString)
                playUrl = utf8TextOf(details);
            details.release();
        }
    }
    if (swallowed)
        return;
    std::shared_ptr<bool> living = alive;
    sendStatus(code.c_str(), nullptr, nullptr, nullptr, info);
    // The close follows the status, so the client hears the reason first, and it is skipped if the
    // client's handler destroyed the stream.
    if (*living && code == "NetStream.Publish.BadName" && controller)
        controller->close(false);
}

// A refused name answers false just as a missing method does, so handleCommand turns either into a
// failed call.
bool NetStreamCore::callServerHandler(const char* name, const ScriptAtom* values, int32_t count, ScriptAtom* result)
{
    // The binding of the server's stream id is the stream's own: no server call reaches it.
    if (std::strcmp(name, "onResult") == 0 || isReserved(name))
        return false;
    return callOwnMethod(name, values, count, result);
}

// Calls a method of the stream's script object and answers false when there is none to call. With
// result set, the answer is stored there with a count that the caller must release.
bool NetStreamCore::callOwnMethod(const char* name, const ScriptAtom* values, int32_t count, ScriptAtom* result)
{
    if (!m_classic || !scriptObject)
        return false;
    ClassicPlayer& player = *m_classic;
    ClassicState& state = player.classic();
    StringRep16* key = state.intern(name);
    ScriptAtom handler;
    const bool callable = getMemberOf(player, scriptObject, key, &handler) && isCallable(handler);
    if (!callable)
        return false;
    // The handler runs in the context of the code that made the stream, with the object held.
    ClassicPlayer::ContextScope scope(
        player, scriptObject->getSecurityContext() ? scriptObject->getSecurityContext() : securityContext);
    // The handler may change scriptObject, so the count is taken and dropped through this local
    // pointer.
    ScriptObject* self = scriptObject;
    self->incrementRef();
    // Arguments go on the stack last to first, which leaves the first one on top for the call.
    for (int32_t i = count - 1; i >= 0; --i)
        pushArgument(player, values[i]);
    callFunctionAndRunActions(player, self, nullptr, key, count, false, nullptr);
    // Popped even when nobody wants the answer, or the stack would keep one value too many after
    // each call.
    ScriptAtom answer = state.stack.pop();
    if (result)
        result->assign(answer);
    answer.release();
    self->decrementRef();
    return true;
}

bool NetStreamApiCore::callServerHandler(const char* name, const ScriptAtom* values, int32_t count, ScriptAtom* result)
{
    if (!m_peer || !classic())
        return false;
    std::shared_ptr<bool> living = alive;
    return m_peer->callServerHandler(name, *classic(), values, count, result);
}

bool NetStreamApiPeer::callServerHandler(const char*, ClassicPlayer&, const ScriptAtom*, int32_t, ScriptAtom*)
{
    return false;
}

void NetStreamApiPeer::deliverStatusObject(ClassicPlayer&, ScriptObject*) { }

bool NetStreamCore::serviceLoadMetadata()
{
    MediaMessage* message = nullptr;
    {
        // Read before the buffer lock is taken, so playheadMs does not run under it.
        const int32_t playhead = playheadMs();
        StreamLock held(bufferManager.lock);
        MediaMessage* head = bufferManager.head(2);
        if (!head || int64_t(head->timestamp()) < playhead)
            return false;
        message = bufferManager.popHeadUnlocked(2);
    }
    if (!message)
        return false;
    if (message->type() == 18 && message->length() == 0) {
        // The marker after the embedded data: the client hears that it has all of it (the marker
        // carries no value: its one argument is undefined).
        loadMetadataPending = false;
        message->release();
        ScriptAtom none;
        callClientHandler("onPlayStatus", &none, 1);
        return true;
    }
    const uint8_t* body = message->data();
    uint32_t length = message->length();
    if (message->type() == 15) {
        if (!length || body[0] != 0) {
            message->release();
            return true;
        }
        ++body;
        --length;
    }
    dispatchDataMessage(body, length, message->timestamp());
    message->release();
    return true;
}

// Hands over a data message from the very start of the stream: stamps 0 to 9 ms count, while one
// at 10 stays queued.
MediaMessage* NetStreamCore::takeStartData()
{
    // The feed may stand in either queue, so both locks are held. Other code that takes both has
    // to use this same order, or two threads could block each other.
    StreamLock live(liveLock);
    StreamLock held(bufferManager.lock);
    MediaMessage* head = feedHead(2);
    if (!head || head->timestamp() > 9)
        return nullptr;
    return popFeedHead(2);
}

// Decodes one data message and sorts it by name. The body stays the caller's and has to last until
// the return, since the kept metadata is copied from it after decoding.
void NetStreamCore::dispatchDataMessage(const uint8_t* body, uint32_t length, uint32_t timestampMs)
{
    if (!m_classic || !body || !length)
        return;
    std::vector<ScriptAtom> values = decodeValues(*this, body, length);
    if (values.empty() || values[0].unboxed().kind() != ScriptAtom::kString) {
        releaseValues(values);
        return;
    }
    const std::string name = utf8TextOf(values[0]);
    if (name == "onMetaData") {
        // The raw bytes and the size are stored before the client's handler runs, so it already
        // finds them up to date.
        metaDataBytes.assign(body, body + length);
        scanMetadata(values);
    } else if (name == "onXMPData") {
        xmpDataBytes.assign(body, body + length);
    } else if (name == "|RtmpSampleAccess") {
        audioSampleAccess = isBooleanTrue(values, 1);
        videoSampleAccess = isBooleanTrue(values, 2);
        // A playing channel's context of the connection's URL takes the grant at once (a media
        // source's context is the source's own and stays as it is).
        if (m_player && !mediaSource && bufferManager.bufferTime()) {
            StreamLock held(bufferManager.lock);
            if (SoundChannel* channel = bufferManager.soundChannel())
                m_player->setSampleAccessMode(channel->securityContext, audioSampleAccess ? 1 : 4);
        }
        // The access flags are meant for the stream itself, so the client gets no call for them.
        releaseValues(values);
        return;
    }
    if (!isReserved(name))
        deliverDataHandler(name.c_str(), values.data() + 1, int32_t(values.size() - 1), timestampMs);
    // The handler may have destroyed the stream, and from here on only local values are touched.
    releaseValues(values);
}

void NetStreamCore::deliverDataHandler(const char* name, const ScriptAtom* values, int32_t count, uint32_t)
{
    if (std::strcmp(name, "onResult") != 0)
        callOwnMethod(name, values, count, nullptr);
}

void NetStreamCore::makeBodyDecoder(mvmplus::AmfCodecRef& decoder, const uint8_t* body, uint32_t length)
{
    if (m_classic)
        mvmplus::AmfCodecRef::makeDecoder(
            decoder, m_classic->collector(), nullptr, body, length, *m_classic, nullptr, false);
}

// The peer gets the first chance to supply the decoder; without a peer, or when it declines, the
// stream's usual one is made.
void NetStreamApiCore::makeBodyDecoder(mvmplus::AmfCodecRef& decoder, const uint8_t* body, uint32_t length)
{
    if (!m_peer || !classic() || !m_peer->makeBodyDecoder(decoder, *classic(), body, length))
        NetStreamCore::makeBodyDecoder(decoder, body, length);
}

bool NetStreamApiPeer::makeBodyDecoder(mvmplus::AmfCodecRef&, ClassicPlayer&, const uint8_t*, uint32_t)
{
    return false;
}

bool NetStreamCore::memberOf(ScriptObject* object, const char* name, ScriptAtom* out)
{
    if (!m_classic || !object)
        return false;
    return getMemberOf(*m_classic, object, m_classic->classic().intern(name), out);
}

bool NetStreamApiCore::memberOf(ScriptObject* object, const char* name, ScriptAtom* out)
{
    // An object that wraps one of the peer's has its members read by the peer; others are read as
    // usual.
    if (m_peer && classic() && object && object->kind() == ScriptObject::kWrappedObject)
        return m_peer->wrappedMember(*classic(), object, name, out);
    return NetStreamCore::memberOf(object, name, out);
}

bool NetStreamApiPeer::wrappedMember(ClassicPlayer&, ScriptObject*, const char*, ScriptAtom*) { return false; }

void NetStreamCore::callClientHandler(const char* name, const ScriptAtom* values, int32_t count)
{
    callOwnMethod(name, values, count, nullptr);
}

void NetStreamApiCore::callClientHandler(const char* name, const ScriptAtom* values, int32_t count)
{
    if (!m_peer || !classic())
        return;
    std::shared_ptr<bool> living = alive;
    m_peer->callHandler(name, *classic(), values, count);
    (void)living;
}

// Content below version 12 gets no such notice.
void NetStreamApiCore::sendPlayComplete()
{
    if (!m_peer || !player() || player()->contentVersion() < 12)
        return;
    double seconds;
    {
        StreamLock held(timeLock);
        // Copied under the lock, which is let go before the peer runs its own code.
        seconds = time;
    }
    std::shared_ptr<bool> living = alive;
    m_peer->playComplete(seconds);
    (void)living;
}

void NetStreamApiCore::deliverDataHandler(
    const char* name, const ScriptAtom* values, int32_t count, uint32_t timestampMs)
{
    if (!m_peer || !classic())
        return;
    std::shared_ptr<bool> living = alive;
    m_peer->callDataHandler(name, *classic(), values, count, timestampMs);
    (void)living;
}

void NetStreamCore::scanMetadata(const std::vector<ScriptAtom>& values)
{
    if (values.size() < 2 || !m_classic)
        return;
    ScriptObject* info = objectOf(values[1].unboxed());
    if (!info)
        return;
    ClassicPlayer& player = *m_classic;
    // Leaves out untouched when the member is missing, undefined or not finite. The clamp keeps
    // the later casts to int32_t within range.
    auto number = [&](const char* member, double* out) {
        ScriptAtom value;
        if (!memberOf(info, member, &value) || value.isUndefined())
            return false;
        const double number = scriptAtomToNumber(player, value);
        if (!std::isfinite(number))
            return false;
        *out = std::clamp(number, -2147483648.0, 2147483647.0);
        return true;
    };
    double value = 0;
    // A size that is already known wins over the metadata; only a side that is still 0 is filled
    // in.
    if (videoWidth == 0 && number("width", &value))
        videoWidth = int32_t(value);
    if (videoHeight == 0 && number("height", &value))
        videoHeight = int32_t(value);
    // One negative side voids both: width 640 with height -1 leaves 0 by 0, so later metadata can
    // set the size again.
    if (videoWidth < 0 || videoHeight < 0) {
        videoWidth = 0;
        videoHeight = 0;
    }
    // The second name is tried only when the first gives no usable number. Unlike the size, the
    // rate is replaced by each new metadata message that has one.
    if (number("framerate", &value) || number("videoframerate", &value))
        frameRate = value;
    if (StreamVideoOutput* video = attachedVideo())
        video->invalidate();
}

} // namespace tapestry
