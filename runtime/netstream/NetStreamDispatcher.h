#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class MediaMessage;
class NetStreamCore;
class StreamConnection;
class ScriptAtom;
class ScriptObject;
class StreamPlayer;
struct NativeCallInfo;

// The command numbers of NetStream, as the API class declares them.
enum NetStreamCommand : int32_t {
    kClose = 0,
    kAttachAudio = 1,
    kAttachVideo = 2,
    kSend = 3,
    kSetBufferTime = 4,
    kGetCheckPolicyFile = 5,
    kSetCheckPolicyFile = 6,
    kConstructClassic = 200,
    kStreamIdResult = 201,
    kCall = 202,
    kConstructApi = 203,
    kGetTime = 300,
    kGetCurrentFps = 301,
    kGetBufferTime = 302,
    kGetBufferLength = 303,
    kGetLiveDelay = 304,
    kGetBytesLoaded = 305,
    kGetBytesTotal = 306,
    kGetTotalFrames = 307,
    kSetTotalFrames = 308,
    kGetVideoCodecID = 311,
    kSetVideoCodecID = 312,
    kGetAudioCodecID = 313,
    kSetAudioCodecID = 314,
    kGetFarID = 340,
    kGetNearNonce = 341,
    kGetFarNonce = 342,
    kGetInfo = 343,
    kGetMulticastInfo = 344,
    kAttach = 345,
    kGetMaxPauseBufferTime = 400,
    kSetMaxPauseBufferTime = 401,
    kGetBufferTimeMax = 410,
    kSetBufferTimeMax = 411,
    kGetBackBufferTime = 450,
    kSetBackBufferTime = 451,
    kGetBackBufferLength = 452,
    kStep = 453,
    kGetInBufferSeek = 454,
    kSetInBufferSeek = 455,
};

// The older-model object kinds the dispatcher reads.
constexpr uint8_t kConnectionObjectKind = 15;
constexpr uint8_t kStreamObjectKind = 16;

// The single native entry of NetStream in both script models: the command number is the call's
// method index; the result goes into the call's result slot.
void dispatchNetStreamCommand(NativeCallInfo* info);
// A command message to the server on the stream's channel 2 (type 20, or 17 with a 0 byte first when
// the connection's object encoding is 3 or more), stamped with the connection clock: the name, the
// transaction number, null, then the values. Nothing on a local connection or for a direct publisher.
void sendStreamCommand(ClassicPlayer& player, NetStreamCore& stream, const char* name, double transaction,
    const ScriptAtom* values, int32_t count);

// The body of a command or data message from the values: AMF0 in the older model's codec, or, with
// the connection's object encoding 3 or more, the AMF3 type with a 0 byte first. Null when the
// values do not encode.
MediaMessage* encodeMessage(ClassicPlayer& player, StreamConnection& connection, uint8_t amf0Type, uint8_t amf3Type,
    std::vector<ScriptAtom>& values);

// Seconds to milliseconds: times 1000, limited to 4294967295 and truncated toward zero (0 for
// negative and NaN values).
uint32_t secondsToMs(double seconds);

// The stream player of an older-model player: the one the resolver gives, else a built-in one over
// the runtime clock and the player's content version.
using StreamPlayerResolver = StreamPlayer* (*)(ClassicPlayer& player);
void setStreamPlayerResolver(StreamPlayerResolver resolver);
StreamPlayer* streamPlayerOf(ClassicPlayer& player);

// The engine object of a stream object (null when it has none).
NetStreamCore* netStreamOf(ScriptObject* object);

class StreamConnection;
class TelemetrySink;
// The per-tick service of a connection's streams, on the script thread: on a local connection each
// stream with a media source moves its media in (serviceMetadataTick while the stream only preloads
// metadata, serviceTick otherwise); a stream whose close was deferred (asked for while it delivered a
// status) is closed; then every stream runs its decode step. A stream that a status handler closed
// or destroyed is passed over. True when any stream showed a new frame.
// The two stream steps are telemetry spans ".network.local" and ".network.receive.media".
bool serviceConnectionStreams(StreamConnection& connection, TelemetrySink* telemetry = nullptr);
// The streams of a connection that goes away first are closed and forget it; they live on until
// their script objects release them.
void releaseOrphanedStreams(StreamConnection& connection);
// The output devices of a connection's streams pause (or resume) while its receive thread is
// suspended with the player (any thread).
void pauseStreamOutputs(StreamConnection& connection, bool pause);

} // namespace tapestry
