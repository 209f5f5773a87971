#include "runtime/netstream/NetStreamDispatcher.h"

#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/platform/TelemetrySpan.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/ServerStreamController.h"
#include "runtime/netstream/StreamCamera.h"
#include "runtime/netstream/StreamController.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

namespace {

StreamPlayerResolver s_resolver = nullptr;

// The stream player of a player no resolver answers for: the runtime clock and the player's
// content version, the decoders' surfaces in memory; no media lock, no sound output.
class ClassicStreamPlayer final : public StreamPlayer {
public:
    explicit ClassicStreamPlayer(ClassicPlayer& player)
        : m_player(player)
    {
    }
    uint32_t timerMillis() override { return uint32_t(getTimerMs()); }
    int32_t contentVersion() override { return m_player.contentVersion(); }
    PlatformCriticalSection* mediaLock() override { return nullptr; }
    DecodePlatform* decodePlatform() override { return &m_platform; }
    VideoSurfaceView* videoSurfaceView() override { return &m_surfaces; }

private:
    ClassicPlayer& m_player;
    StreamDecodePlatform m_platform;
    MemorySurfaceView m_surfaces;
};

ScriptAtom argAt(const NativeCallInfo* info, int32_t i)
{
    return i < info->argc ? info->args[i] : ScriptAtom::fromBits(ScriptAtom::kUndefined);
}

bool isNumber(ScriptAtom atom)
{
    int32_t kind = atom.unboxed().kind();
    return kind == ScriptAtom::kInteger || kind == ScriptAtom::kNumber;
}

bool isString(ScriptAtom atom) { return atom.unboxed().kind() == ScriptAtom::kString; }

bool isBoolean(ScriptAtom atom)
{
    uintptr_t bits = atom.unboxed().bits();
    return bits == ScriptAtom::kTrue || bits == ScriptAtom::kFalse;
}

void setNumber(NativeCallInfo* info, double value) { info->result.assignNumber(*info->player, value); }
void setBoolean(NativeCallInfo* info, bool value) { info->result.assignBoolean(value); }
void setString(NativeCallInfo* info, const std::string& text)
{
    info->result.release();
    info->result.copyRaw(stringAtom(*info->player, text.c_str()));
}

// An older-model stream's attachVideo: a camera object bound to a camera that exists takes the
// attached one's place (a second argument asks for a snapshot of that many milliseconds); anything
// else lets the attached camera go.
void attachClassicCamera(NativeCallInfo* info, NetStreamCore& stream)
{
    ScriptObject* object = info->argc >= 1 ? objectOf(info->args[0].unboxed()) : nullptr;
    CameraInstance* instance = object && object->kind() == ScriptObject::kCamera
        ? CameraInstance::live(object->auxData().nativeData)
        : nullptr;
    const bool snapshot = info->argc >= 2 && !info->args[1].unboxed().isUndefined();
    int32_t snapshotMs = 0;
    if (snapshot) {
        const double value = scriptAtomToNumber(*info->player, info->args[1]);
        snapshotMs = std::isfinite(value) ? int32_t(std::clamp(value, -2147483648.0, 2147483647.0)) : 0;
    }
    attachStreamCamera(stream, instance, snapshot, snapshotMs);
}

// Object-typed arguments of the numeric setters (and of attachVideo's and step's counts) are
// converted to numbers in place.
void coerceCommandArguments(NativeCallInfo* info)
{
    int32_t index = -1;
    switch (info->methodIndex) {
    case kAttachVideo:
        index = 1;
        break;
    case kSetBufferTime:
    case kSetMaxPauseBufferTime:
    case kSetBufferTimeMax:
    case kSetBackBufferTime:
        index = 0;
        break;
    case kStep:
        index = 3;
        break;
    default:
        return;
    }
    if (index >= info->argc || !objectOf(info->args[index].unboxed()))
        return;
    double value = scriptAtomToNumber(*info->player, info->args[index]);
    info->args[index].assignNumber(*info->player, value);
}

void releaseEngineObject(ScriptObject*, void* nativeData)
{
    auto* stream = static_cast<NetStreamCore*>(nativeData);
    if (!stream)
        return;
    stream->scriptObject = nullptr;
    stream->dispose();
    delete stream;
}

StreamConnection* connectionOf(ScriptAtom atom)
{
    ScriptObject* object = objectOf(atom.unboxed());
    if (!object || object->kind() != kConnectionObjectKind)
        return nullptr;
    return static_cast<StreamConnection*>(object->auxData().nativeData);
}

void installClassGetters(ScriptObject* instance, ClassicPlayer& player)
{
    ScriptObject* prototype = instance->getProto();
    if (!prototype || (prototype->flags() & ScriptObject::kNativePropertiesInstalled))
        return;
    static const struct {
        const char* name;
        int32_t command;
    } kGetters[] = { { "time", kGetTime }, { "currentFps", kGetCurrentFps }, { "bufferTime", kGetBufferTime },
        { "bufferLength", kGetBufferLength }, { "liveDelay", kGetLiveDelay }, { "bytesLoaded", kGetBytesLoaded },
        { "bytesTotal", kGetBytesTotal }, { "decodedFrames", kGetTotalFrames }, { "videocodec", kGetVideoCodecID },
        { "audiocodec", kGetAudioCodecID } };
    for (const auto& getter : kGetters)
        prototype->addNativeProperty(
            player.classic().intern(getter.name), &dispatchNetStreamCommand, getter.command, -1, 0);
    prototype->addFlags(ScriptObject::kNativePropertiesInstalled);
}

void construct(NativeCallInfo* info, bool api)
{
    StreamConnection::setOrphanedStreamsHandler(&releaseOrphanedStreams);
    StreamConnection::setStreamOutputsHandler(&pauseStreamOutputs);
    ClassicPlayer& player = *info->player;
    ScriptObject* object = objectOf(argAt(info, 0).unboxed());
    StreamConnection* connection = connectionOf(argAt(info, 1));
    if (!object || !connection)
        return;
    if (object->auxData().nativeData && object->kind() == kStreamObjectKind)
        return;
    StreamPlayer* streamPlayer = streamPlayerOf(player);
    // An API stream takes its API object's context, which the object standing for it carries as its
    // own (the player's current one when it carries none); an older-model one the current one.
    SecurityContext* context = player.currentSecurityContext();
    if (api) {
        context = object->getSecurityContext();
        if (!context)
            context = streamPlayer->securityContext();
    }
    NetStreamCore* stream = api ? new NetStreamApiCore(streamPlayer, &player, connection, context)
                                : new NetStreamCore(streamPlayer, &player, connection, context);
    object->setNativeData(stream);
    object->setNativeDataRelease(&releaseEngineObject);
    stream->scriptObject = object;
    connection->addStream(stream);
    object->setKind(kStreamObjectKind);
    ScriptAtom kindArg = argAt(info, 2);
    if (!streamPlayer->forbidsPeerToPeer() && isString(kindArg)) {
        std::string kind = utf8TextOf(kindArg);
        if (kind == "directConnections") {
            stream->isDirectPublisher = true;
            stream->streamId = 1;
            for (auto& channel : stream->outgoingChannels)
                channel->setStreamId(1);
            stream->publishQueue.setStreamId(1);
            stream->outgoingChannels[1]->markReliable();
        } else if (kind != "connectToQDX" && kind != "LocalPublisher") {
            // A peer id or a group specification: the stream takes the connection's next id.
            stream->farId = kind;
            stream->streamId = connection->takeStreamId();
            for (auto& channel : stream->outgoingChannels)
                channel->setStreamId(stream->streamId);
            stream->publishQueue.setStreamId(stream->streamId);
            // A stream playing from a peer joins the connection's peer-to-peer session, whose
            // flows the server introduces to that peer; a connection without one fails it.
            const bool group = kind.size() >= 2 && (kind[0] == 'G' || kind[0] == 'g') && kind[1] == ':';
            if (!group)
                connection->registerPeerStream(stream, stream->streamId, kind);
        }
    }
    installClassGetters(object, player);
}

void ensureController(NetStreamCore& stream)
{
    bool local = stream.connection && stream.connection->isLocal();
    if (stream.controller && stream.controller->isLocal() != local)
        stream.setController(nullptr);
    if (!stream.controller) {
        if (local)
            stream.setController(new LocalStreamController(stream, stream.player()));
        else
            stream.setController(new ServerStreamController(stream));
    }
}

void fillInfo(NativeCallInfo* info, NetStreamCore* stream)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* object = ScriptObject::newScriptObject(player, 20);
    double values[20] = {};
    if (stream) {
        StreamStatistics& meters = stream->statistics;
        values[0] = double(meters.bytesPerSecond(0));
        values[1] = double(meters.byteCount(0));
        values[2] = double(meters.maxBytesPerSecond());
        values[3] = double(meters.bytesPerSecond(8));
        values[4] = double(meters.byteCount(8));
        values[5] = double(meters.bytesPerSecond(9));
        values[6] = double(meters.byteCount(9));
        values[7] = double(meters.bytesPerSecond(18));
        values[8] = double(meters.byteCount(18));
        values[9] = stream->droppedFrames;
        values[10] = meters.playbackBytesPerSecond();
        for (int32_t queue = 0; queue < 3; ++queue) {
            values[11 + queue] = stream->bufferByteLength(queue, true);
            values[14 + queue] = stream->bufferLength(queue, true);
        }
        values[17] = stream->srtt();
        values[18] = stream->lossRate(8);
        values[19] = stream->lossRate(9);
    }
    static const char* const kNames[20]
        = { "currentBytesPerSecond", "byteCount", "maxBytesPerSecond", "audioBytesPerSecond", "audioByteCount",
              "videoBytesPerSecond", "videoByteCount", "dataBytesPerSecond", "dataByteCount", "droppedFrames",
              "playbackBytesPerSecond", "audioBufferByteLength", "videoBufferByteLength", "dataBufferByteLength",
              "audioBufferLength", "videoBufferLength", "dataBufferLength", "SRTT", "audioLossRate", "videoLossRate" };
    for (int32_t i = 0; i < 20; ++i)
        setMemberNumber(object, kNames[i], values[i]);
    info->result.release();
    info->result.setObjectRetained(object, player);
}

// A command message for the server: the name, the transaction number, null, then the arguments.
void sendServerCommand(NativeCallInfo* info, NetStreamCore& stream, const std::string& name)
{
    StreamConnection* connection = stream.connection;
    if (!connection || connection->isLocal())
        return;
    double transaction = 0;
    // A responder waits in the connection's table under the number the call sends.
    if (ScriptObject* responder = objectOf(argAt(info, 2).unboxed()))
        transaction = connection->addStreamResponder(responder);
    int32_t count = std::max(info->argc - 3, 0);
    sendStreamCommand(*info->player, stream, name.c_str(), transaction, info->args + 3, count);
}

// A data message of a publisher: every argument, stamped with the stream clock.
void sendDataMessage(NativeCallInfo* info, NetStreamCore& stream)
{
    StreamConnection* connection = stream.connection;
    if (!connection || info->argc < 1)
        return;
    std::vector<ScriptAtom> values(info->args, info->args + info->argc);
    MediaMessage* message = encodeMessage(*info->player, *connection, 18, 15, values);
    if (!message)
        return;
    message->setTimestamp(uint32_t(stream.streamClockMs()));
    message->setStreamId(stream.streamId);
    stream.outgoingChannels[2]->enqueueOutgoing(message);
}

void closeStream(NetStreamCore& stream)
{
    if ((stream.isDirectPublisher || stream.isPeerStream) && !stream.publishedName.empty()) {
        std::string name = stream.publishedName;
        if (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        std::string description = (name.empty() ? std::string("NULL") : name) + " is now unpublished.";
        // The subscribers hear of it first, then wait for another publisher.
        stream.injectStatus("status", "NetStream.Play.UnpublishNotify", description.c_str());
        stream.sendStatus("NetStream.Unpublish.Success", "status", description.c_str());
        stream.publishedName.clear();
        if (!stream.isPeerStream)
            stream.releaseSubscribers();
    }
    if (stream.inStatusDispatch)
        stream.closeDeferred = true;
    else
        stream.close(false);
}

void attachToConnection(NativeCallInfo* info, NetStreamCore& stream)
{
    StreamConnection* next = connectionOf(argAt(info, 1));
    StreamConnection* old = stream.connection;
    if (!next || !old || !old->isConnected() || !next->isConnected())
        return;
    stream.unregisterChannels();
    stream.leavePeerPublishers();
    old->removeStream(&stream);
    stream.connection = next;
    stream.publishQueue.setConnection(next);
    next->addStream(&stream);
    stream.connectionUri = next->uri() == "null" ? std::string() : next->uri();
    if (next->isConnected())
        stream.moveToConnection();
}

} // namespace

// The body of a command or data message: the values in AMF0, in the older model's codec; with
// object encoding 3 or more the message type is the AMF3 one and the body starts with a 0 byte.
MediaMessage* encodeMessage(ClassicPlayer& player, StreamConnection& connection, uint8_t amf0Type, uint8_t amf3Type,
    std::vector<ScriptAtom>& values)
{
    mvmplus::Amf0Codec codec(player.collector(), player, false);
    for (size_t i = 0; i < values.size(); ++i)
        codec.writeValue(&values[i], i + 1 == values.size());
    codec.closeMessage();
    if (codec.buffer().error())
        return nullptr;
    bool amf3 = connection.objectEncoding() >= 3;
    uint32_t length = codec.buffer().length() + (amf3 ? 1 : 0);
    MediaMessage* message = MediaMessage::create(length);
    message->setType(amf3 ? amf3Type : amf0Type);
    uint8_t* out = message->data();
    if (amf3)
        *out++ = 0;
    if (codec.buffer().length())
        std::memcpy(out, codec.buffer().data(), codec.buffer().length());
    return message;
}

uint32_t secondsToMs(double seconds)
{
    double ms = seconds * 1000;
    if (!(ms > 0))
        return 0;
    if (ms >= 4294967295.0)
        return 4294967295u;
    return uint32_t(ms);
}

void setStreamPlayerResolver(StreamPlayerResolver resolver) { s_resolver = resolver; }

StreamPlayer* streamPlayerOf(ClassicPlayer& player)
{
    if (s_resolver) {
        if (StreamPlayer* resolved = s_resolver(player))
            return resolved;
    }
    // One per older-model player address, kept for the process's life (streams hold it as long as
    // they live); a player made later at the same address takes the same one over.
    static std::mutex lock;
    static std::map<ClassicPlayer*, std::unique_ptr<ClassicStreamPlayer>> players;
    std::lock_guard<std::mutex> held(lock);
    std::unique_ptr<ClassicStreamPlayer>& entry = players[&player];
    if (!entry)
        entry = std::make_unique<ClassicStreamPlayer>(player);
    return entry.get();
}

NetStreamCore* netStreamOf(ScriptObject* object)
{
    if (!object || object->kind() != kStreamObjectKind)
        return nullptr;
    return static_cast<NetStreamCore*>(object->auxData().nativeData);
}

namespace {

// The server commands a stream handles in one network step.
constexpr int32_t kCommandsPerStep = 16;

// The connection's streams now (the list may change while script runs), each with its liveness.
std::vector<std::pair<NetStreamCore*, std::shared_ptr<bool>>> streamsOf(StreamConnection& connection)
{
    std::vector<std::pair<NetStreamCore*, std::shared_ptr<bool>>> streams;
    StreamLock held(connection.streamsLock);
    for (void* entry : connection.streams) {
        auto* stream = static_cast<NetStreamCore*>(entry);
        streams.emplace_back(stream, stream->alive);
    }
    return streams;
}

bool stillServed(StreamConnection& connection, const std::pair<NetStreamCore*, std::shared_ptr<bool>>& entry)
{
    if (!*entry.second)
        return false;
    StreamLock held(connection.streamsLock);
    return std::find(connection.streams.begin(), connection.streams.end(), entry.first) != connection.streams.end();
}

// The connection's event queue on the script thread: each status record the streams queued goes
// to its stream, in order, while that stream is still one of the connection's; the records queued
// meanwhile (by a status handler) wait for the next tick.
void deliverQueuedStatuses(StreamConnection& connection)
{
    std::deque<StreamStatusRecord> records;
    {
        StreamLock held(connection.eventLock);
        records.swap(connection.events);
    }
    if (records.empty())
        return;
    const auto streams = streamsOf(connection);
    for (const StreamStatusRecord& record : records) {
        auto entry = std::find_if(streams.begin(), streams.end(),
            [&](const auto& e) { return static_cast<void*>(e.first) == record.stream; });
        if (entry == streams.end() || !stillServed(connection, *entry))
            continue;
        std::vector<StatusExtra> extras;
        for (const auto& [name, value] : record.extras)
            extras.push_back({ name, value });
        entry->first->sendStatus(record.code.c_str(), record.level.c_str(),
            record.description.empty() ? nullptr : record.description.c_str(), nullptr, nullptr, extras);
    }
}

} // namespace

bool serviceConnectionStreams(StreamConnection& connection, TelemetrySink* telemetry)
{
    // The commands the server sent for each stream, at most 16 a stream and step.
    if (!connection.isLocal()) {
        for (const auto& entry : streamsOf(connection)) {
            for (int32_t i = 0; i < kCommandsPerStep && stillServed(connection, entry); ++i) {
                MediaMessage* command = entry.first->outgoingChannels[2]->takeIncoming(20);
                if (!command)
                    break;
                entry.first->handleCommand(command);
            }
        }
    }
    deliverQueuedStatuses(connection);
    if (connection.isLocal()) {
        TelemetrySpan span(telemetry, ".network.local");
        for (const auto& entry : streamsOf(connection)) {
            if (!stillServed(connection, entry))
                continue;
            // A close asked for while a status was being delivered happens now (a local stream has
            // no server play that would do it).
            if (entry.first->closeDeferred && !entry.first->inStatusDispatch) {
                entry.first->closeDeferred = false;
                entry.first->close(false);
            }
            if (!entry.first->mediaSource)
                continue;
            StreamMediaSource* source = entry.first->mediaSource;
            source->addRef();
            if (entry.first->loadMetadataPending)
                source->serviceMetadataTick();
            else
                source->serviceTick();
            source->release();
        }
    }
    // A close that arrived while the stream delivered a status runs now.
    for (const auto& entry : streamsOf(connection)) {
        NetStreamCore* stream = entry.first;
        if (!stillServed(connection, entry) || !stream->closeDeferred || stream->inStatusDispatch)
            continue;
        stream->closeDeferred = false;
        stream->close(false);
    }
    TelemetrySpan span(telemetry, ".network.receive.media");
    bool advanced = false;
    for (const auto& entry : streamsOf(connection)) {
        if (stillServed(connection, entry) && entry.first->decodeStep())
            advanced = true;
    }
    return advanced;
}

void releaseOrphanedStreams(StreamConnection& connection)
{
    std::vector<NetStreamCore*> streams;
    {
        StreamLock held(connection.streamsLock);
        for (void* entry : connection.streams)
            streams.push_back(static_cast<NetStreamCore*>(entry));
        connection.streams.clear();
    }
    for (NetStreamCore* stream : streams) {
        stream->unregisterChannels();
        for (auto& channel : stream->outgoingChannels)
            channel->setConnection(nullptr);
        stream->publishQueue.setConnection(nullptr);
        stream->connection = nullptr;
        stream->close(true);
    }
}

// The stream's read-only values: its time, frame rate, buffer and byte counts, codecs, nonces and
// the buffers' times; false for the other commands.
bool answerStreamQuery(NativeCallInfo* info, NetStreamCore& s, int32_t command)
{
    switch (command) {
    case kGetTime: {
        // While the system player plays the target, its own clock.
        LocalStreamController* controller = s.controller ? s.controller->asLocal() : nullptr;
        if (controller && controller->usesSystemPlayer()) {
            // A stage video's view, else the video texture's player.
            VideoTexturePlayer* texture = controller->texturePlayer();
            setNumber(info,
                controller->systemPlayerView() ? controller->systemPlayerView()->currentTime()
                    : texture                  ? texture->currentTime()
                                               : 0);
        } else
            setNumber(info, s.time);
        return true;
    }
    case kGetCurrentFps: {
        StreamLock held(s.fpsLock);
        setNumber(info, s.currentFps);
        return true;
    }
    case kGetBufferTime:
        setNumber(info, s.bufferTime / 1000.0);
        return true;
    case kGetBufferLength:
        setNumber(info, s.bufferLengthMs() / 1000.0);
        return true;
    case kGetLiveDelay: {
        // What zero-buffer playback holds ahead of what plays: its sound player's playout buffer.
        setNumber(info, s.liveSoundBufferedMs() / 1000.0);
        return true;
    }
    case kGetBytesLoaded:
        setNumber(info, s.mediaSource ? double(s.mediaSource->bytesLoaded()) : 0);
        return true;
    case kGetBytesTotal: {
        double total = 0;
        LocalStreamController* controller = s.controller ? s.controller->asLocal() : nullptr;
        if (s.mediaSource)
            total = double(s.mediaSource->bytesTotal());
        else if (controller && controller->usesSystemPlayer() && controller->systemPlayerView())
            total = double(controller->systemPlayerView()->totalBytes());
        setNumber(info, total);
        return true;
    }
    case kGetTotalFrames:
        setNumber(info, s.decodedFrames);
        return true;
    case kGetVideoCodecID:
        setNumber(info, s.videoCodecId);
        return true;
    case kGetAudioCodecID:
        setNumber(info, s.audioCodecByte >> 4);
        return true;
    case kGetFarID:
        setString(info, s.farId);
        return true;
    case kGetNearNonce:
        setString(info, s.nearNonce);
        return true;
    case kGetFarNonce:
        setString(info, s.farNonce);
        return true;
    case kGetMaxPauseBufferTime:
        setNumber(info, s.maxPauseBufferTime / 1000.0);
        return true;
    case kGetBufferTimeMax:
        setNumber(info, s.bufferTimeMax / 1000.0);
        return true;
    case kGetBackBufferTime:
        setNumber(info, s.backBufferTime / 1000.0);
        return true;
    case kGetBackBufferLength:
        // The played span kept behind the playhead, while in-buffer seeking can use it.
        setNumber(info, s.inBufferSeekUsable() ? s.bufferManager.backBufferSpan() / 1000.0 : 0);
        return true;
    case kGetInBufferSeek:
        // Whether in-buffer seeking applies now: asked for, with a bufferTime and no media source.
        setBoolean(info, s.inBufferSeekUsable());
        return true;
    default:
        return false;
    }
}

void sendStreamCommand(ClassicPlayer& player, NetStreamCore& stream, const char* name, double transaction,
    const ScriptAtom* values, int32_t count)
{
    StreamConnection* connection = stream.connection;
    if (!connection || connection->isLocal() || stream.isDirectPublisher)
        return;
    std::vector<ScriptAtom> list;
    list.push_back(stringAtom(player, name));
    ScriptAtom number;
    number.setNumber(player, transaction);
    list.push_back(number);
    list.push_back(ScriptAtom::fromBits(ScriptAtom::kNull));
    for (int32_t i = 0; i < count; ++i)
        list.push_back(values[i]);
    MediaMessage* message = encodeMessage(player, *connection, 20, 17, list);
    number.release();
    if (!message)
        return;
    message->setTimestamp(connection->clockMs());
    message->setStreamId(stream.streamId);
    stream.outgoingChannels[2]->enqueueOutgoing(message);
}

void dispatchNetStreamCommand(NativeCallInfo* info)
{
    if (!info || !info->player)
        return;
    int32_t command = info->methodIndex;
    coerceCommandArguments(info);
    bool fromFirst = command == kConstructClassic || command == kStreamIdResult || command == kCall
        || command == kConstructApi || command == kAttach;
    ScriptObject* object = objectOf((fromFirst ? argAt(info, 0) : info->thisAtom).unboxed());
    if (command == kConstructClassic || command == kConstructApi) {
        construct(info, command == kConstructApi);
        return;
    }
    NetStreamCore* stream = netStreamOf(object);
    if (command == kGetInfo) {
        fillInfo(info, stream);
        return;
    }
    if (!stream)
        return;
    ensureController(*stream);
    NetStreamCore& s = *stream;
    bool local = s.connection && s.connection->isLocal();
    if (answerStreamQuery(info, s, command))
        return;
    switch (command) {
    case kClose:
        closeStream(s);
        break;
    case kAttachAudio:
    case kAttachVideo:
        // A script NetStream attaches its camera and microphone after this (NetStreamObject); here
        // the snapshot request is cleared and the clock made self-timed. An older-model stream
        // takes its camera here.
        if (command == kAttachVideo && !s.isApiStream()) {
            attachClassicCamera(info, s);
        } else if (command == kAttachVideo) {
            s.snapshotEnabled = 0;
            s.snapshotMilliseconds = 0;
        } else {
            s.clock.setBase(-1, int32_t(s.getPlayerTimeMs()));
        }
        break;
    case kSend:
        // Publishing streams send; group streams come with the peer-to-peer session.
        if (!local && s.mode == 1)
            sendDataMessage(info, s);
        if (local || s.mode == 1)
            s.updatePublishTime(false);
        break;
    case kSetBufferTime: {
        if (!isNumber(argAt(info, 0)))
            break;
        uint32_t ms = secondsToMs(argAt(info, 0).unboxed().toNumber());
        if (local)
            ms = std::max(ms, s.minLocalBufferTime);
        s.setBufferTime(ms);
        break;
    }
    case kGetCheckPolicyFile:
        setBoolean(info, s.checkPolicyFile);
        break;
    case kSetCheckPolicyFile:
        if (isBoolean(argAt(info, 0)))
            s.checkPolicyFile = argAt(info, 0).unboxed().bits() == ScriptAtom::kTrue;
        break;
    case kStreamIdResult: {
        if (!isNumber(argAt(info, 1)))
            break;
        s.streamId = uint32_t(int64_t(argAt(info, 1).unboxed().toNumber()));
        for (auto& channel : s.outgoingChannels)
            channel->setStreamId(s.streamId);
        s.publishQueue.setStreamId(s.streamId);
        if (s.bufferTime != 0 && s.connection)
            s.sendSetBufferLength();
        // What the channels held back for the id goes now.
        if (s.connection)
            s.connection->wakeWriter();
        break;
    }
    case kCall: {
        if (!isString(argAt(info, 1)))
            break;
        std::string name = utf8TextOf(argAt(info, 1));
        StreamCall call { info->player, info->argc, info->args, &info->result };
        bool handled = false;
        if (name == "play2" || name == "loadMetadata")
            handled = s.controller->play2(call);
        else if (name == "play")
            handled = s.controller->play(call);
        else if (name == "seek")
            handled = s.controller->seek(call);
        else if (name == "pause")
            handled = s.controller->pause(call);
        else if (name == "publish")
            handled = s.controller->publish(call);
        // Audio turned off: the stream's sound player goes with the next step (and comes back with
        // audio turned on); the server hears of it as well.
        if (name == "receiveAudio" && isBoolean(argAt(info, 3)))
            s.receiveAudio = argAt(info, 3).unboxed().bits() == ScriptAtom::kTrue;
        if (!handled)
            sendServerCommand(info, s, name);
        break;
    }
    case kAttach:
        attachToConnection(info, s);
        break;
    case kSetMaxPauseBufferTime:
        if (isNumber(argAt(info, 0)))
            s.maxPauseBufferTime = secondsToMs(argAt(info, 0).unboxed().toNumber());
        break;
    case kSetBufferTimeMax: {
        if (!isNumber(argAt(info, 0)))
            break;
        uint32_t ms = secondsToMs(argAt(info, 0).unboxed().toNumber());
        bool recorded;
        {
            StreamLock held(s.bufferManager.lock);
            recorded = s.bufferManager.recorded;
        }
        if (s.bufferManager.bufferTime() && (s.appendBytesMode || (!s.mediaSource && !recorded)))
            s.bufferTimeMax = ms;
        break;
    }
    case kSetBackBufferTime:
        if (isNumber(argAt(info, 0)))
            s.backBufferTime = secondsToMs(argAt(info, 0).unboxed().toNumber());
        break;
    case kStep:
        if (info->argc >= 4 && isNumber(argAt(info, 3))) {
            double target = -1;
            s.step(int32_t(argAt(info, 3).unboxed().toNumber()), &target);
            if (target >= 0)
                info->args[3].assignNumber(*info->player, target);
        }
        break;
    case kSetInBufferSeek:
        if (isBoolean(argAt(info, 0)))
            s.inBufferSeek = argAt(info, 0).unboxed().bits() == ScriptAtom::kTrue;
        break;
    default:
        break;
    }
}

void pauseStreamOutputs(StreamConnection& connection, bool pause)
{
    StreamLock held(connection.streamsLock);
    for (void* entry : connection.streams)
        static_cast<NetStreamCore*>(entry)->pauseOutputDevices(pause);
}

} // namespace tapestry
