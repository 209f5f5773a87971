// The class initialiser of NetConnection, whose class object is hand-written (NetConnectionClass.h):
// it stores the selectors of the connection's shared invoke native. The scripted half of URLRequest:
// its constructor and the setters that check their argument before the natives store it; the
// application defaults of requests (URLRequestDefaults); URLVariables; URLLoader over its stream.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Ids/URLStream.h"
#include "generated/api/ApiLibrary/Ids/URLVariables.h"
#include "generated/api/ApiLibrary/NetConnection.h"
#include "generated/api/ApiLibrary/NetMonitor.h"
#include "generated/api/ApiLibrary/NetStream.h"
#include "generated/api/ApiLibrary/NetStreamInfo.h"
#include "generated/api/ApiLibrary/NetStreamPlayOptions.h"
#include "generated/api/ApiLibrary/Objects/NetStreamInfo.h"
#include "generated/api/ApiLibrary/Objects/ProgressEvent.h"
#include "generated/api/ApiLibrary/Objects/URLRequestDefaults.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/api/ApiLibrary/URLLoader.h"
#include "generated/api/ApiLibrary/URLLoaderDataFormat.h"
#include "generated/api/ApiLibrary/URLRequest.h"
#include "generated/api/ApiLibrary/URLRequestDefaults.h"
#include "generated/api/ApiLibrary/URLRequestMethod.h"
#include "generated/api/ApiLibrary/URLStream.h"
#include "generated/api/ApiLibrary/URLVariables.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MicrophoneClass.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetMonitorObject.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

// The numbers come from the list order: kConnect gets 0, kClose 1, kCall 2, kAddHeader 3, and so
// on up to kGetFarNonce with 10. NetConnection_close, NetConnection_call and
// NetConnection_addHeader pass 1, 2 and 3 as literals, so reordering this list or inserting into
// it would make the slots disagree with those methods.
void NetConnection_classInit(tapestry::NetConnectionClass* self, MethodEnv*)
{
    uint32_t selector = 0;
    for (uint32_t* slot : { &self->m_slots.kConnect, &self->m_slots.kClose, &self->m_slots.kCall,
             &self->m_slots.kAddHeader, &self->m_slots.kGetConnectedProxyType, &self->m_slots.kGetUsingTLS,
             &self->m_slots.kGetProtocol, &self->m_slots.kGetNearID, &self->m_slots.kGetFarID,
             &self->m_slots.kGetNearNonce, &self->m_slots.kGetFarNonce })
        *slot = selector++;
}

// The connection's scripted members: the base constructor, the idle timeout's range check, and
// call, addHeader and close, which hand their arguments to the native bridge as one array.
void NetConnection_constructor(tapestry::NetConnectionObject* self, MethodEnv*)
{
    // The null second argument means no separate target is given, so the connection dispatches
    // events as itself.
    native::EventDispatcher_ctor(self, nullptr);
}

// Rejects a negative timeout before the native setter sees it: -1 raises the RangeError, while 0
// is passed on. NaN also gets through, since a comparison with NaN is false.
void NetConnection_httpIdleTimeout_set(tapestry::NetConnectionObject* self, double timeout, MethodEnv*)
{
    if (timeout < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    callOwn(self, Dispatch::NetConnection__SetHTTPIdleTimeout, { numberAtom(self->core(), timeout) });
}

// Packs the call into one array in the order command, responder, then the caller's values, and
// sends it under selector 2. For example, call("echo", r, 7) becomes ["echo", r, 7]. The first two
// places are filled even when null, so the values start at index 2 whatever was passed.
void NetConnection_call(tapestry::NetConnectionObject* self, String* command, tapestry::ResponderObject* responder,
    Atom* rest, uint32_t restCount, MethodEnv*)
{
    ArrayObject* values = ArrayClass::of(self->toplevel())->newArrayWithCapacity(restCount + 2);
    // A missing command is stored as the null string and a missing responder as the null object.
    // The two nulls are different atoms, and each keeps the kind of its parameter.
    values->push(command ? stringAtom(command) : nullStringAtom);
    values->push(responder ? reinterpret_cast<BaseObject*>(responder)->toAtom() : nullObjectAtom);
    // With no extra values the rest pointer is not used at all, so it need not point at anything
    // when restCount is 0.
    if (restCount)
        values->push(rest, restCount);
    callOwn(self, Dispatch::NetConnection_invokeWithArgsArray, { uintAtom(self->core(), 2), values->toAtom() });
}

// Uses the same bridge as NetConnection_call, but with selector 3 and exactly three entries: the
// operation name, the flag as a true or false atom, and the parameter atom unchanged.
void NetConnection_addHeader(
    tapestry::NetConnectionObject* self, String* operation, bool mustUnderstand, Atom param, MethodEnv*)
{
    ArrayObject* values = ArrayClass::of(self->toplevel())->newArrayWithCapacity(3);
    values->push(operation ? stringAtom(operation) : nullStringAtom);
    values->push(mustUnderstand ? trueAtom : falseAtom);
    values->push(param);
    callOwn(self, Dispatch::NetConnection_invokeWithArgsArray, { uintAtom(self->core(), 3), values->toAtom() });
}

// Closing has no arguments to carry, so it uses the plain invoke with selector 1 and builds no
// array.
void NetConnection_close(tapestry::NetConnectionObject* self, MethodEnv*)
{
    callOwn(self, Dispatch::NetConnection_invoke, { uintAtom(self->core(), 1) });
}

// ---- NetStream ----
// The stream's scripted members: the "createStream" handshake of a server stream, the stream calls
// of the command bridge (number 202: this stream, the command, a responder, the values), the other
// commands and the property wrappers over the native invoke, and the relay of a failed
// "createStream" as a "status" event.

namespace {

// These numbers are the contract with the native invoke, which tells commands apart by number
// alone. They are written out because the sequence has gaps, for example from 4 to 202 and from
// 307 to 311. A new command needs a number that is not taken, and the existing ones must keep
// theirs.
enum StreamCommand : uint32_t {
    kStreamClose = 0,
    kStreamAttachAudio = 1,
    kStreamAttachVideo = 2,
    kStreamSend = 3,
    kStreamSetBufferTime = 4,
    kStreamCall = 202,
    kStreamGetTime = 300,
    kStreamGetCurrentFps = 301,
    kStreamGetBufferTime = 302,
    kStreamGetBufferLength = 303,
    kStreamGetLiveDelay = 304,
    kStreamGetBytesLoaded = 305,
    kStreamGetBytesTotal = 306,
    kStreamGetTotalFrames = 307,
    kStreamGetVideoCodecID = 311,
    kStreamGetAudioCodecID = 313,
    kStreamAttach = 345,
    kStreamGetMaxPauseBufferTime = 400,
    kStreamSetMaxPauseBufferTime = 401,
    kStreamGetBufferTimeMax = 410,
    kStreamSetBufferTimeMax = 411,
    kStreamGetBackBufferTime = 450,
    kStreamSetBackBufferTime = 451,
    kStreamGetBackBufferLength = 452,
    kStreamStep = 453,
    kStreamGetInBufferSeek = 454,
    kStreamSetInBufferSeek = 455,
};

// Sends one numbered command with its values in a fresh array and returns the native's answer as
// an atom. Getters convert that atom to their own type and setters ignore it. With the default
// empty list the native still receives an array, just one without elements.
Atom streamInvoke(tapestry::NetStreamObject* self, uint32_t command, std::initializer_list<Atom> values = {})
{
    ArrayObject* array = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<uint32_t>(values.size()));
    for (Atom value : values)
        array->push(&value, 1);
    return callOwn(self, Dispatch::NetStream_invokeWithArgsArray, { uintAtom(self->core(), command), array->toAtom() });
}

// A stream call of this stream with no responder.
void streamCall(tapestry::NetStreamObject* self, const char* command, std::initializer_list<Atom> values)
{
    ArrayObject* array
        = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<uint32_t>(values.size() + 3));
    // The three leading entries are fixed for a stream call: this stream, the interned command
    // name and a null responder. The command's own values follow from index 3, the same layout
    // that NetStream_call builds from its caller's arguments.
    Atom head[3] = { self->toAtom(), stringAtom(self->core()->internConstantString(command)), nullObjectAtom };
    array->push(head, 3);
    for (Atom value : values)
        array->push(&value, 1);
    callOwn(self, Dispatch::NetStream_invokeWithArgsArray, { uintAtom(self->core(), kStreamCall), array->toAtom() });
}

// Looks the method up by dispatch id in the object's own vtable and binds it to that object. The
// closure can then be handed out as a plain function and still run with the right receiver; a
// subclass that overrides the method gets its override bound.
Atom streamMethod(BaseObject* self, uint32_t dispatchId)
{
    MethodEnv* method = self->vtable()->requireMethodEnv(dispatchId);
    return MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom())->toAtom();
}

// The connection's "createStream" call with a responder of this stream's onResult and onStatus.
void createStream(tapestry::NetStreamObject* self, tapestry::NetConnectionObject* connection)
{
    // The Responder class is taken from the player's toplevel, since it belongs to the API classes
    // and not to the builtin ones.
    ClassClosure* responders = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::Responder);
    Atom argv[3] = { responders->toAtom(), streamMethod(self, Dispatch::NetStream_onResult),
        streamMethod(self, Dispatch::NetStream_onStatus) };
    // The first entry of argv is the receiver and is not counted, so the count is 2 for an array
    // of three. The arguments proper are the result handler and the status handler, in that order.
    Atom responder = responders->construct(2, argv);
    // This goes through the connection's scripted call, so the native gets ["createStream",
    // responder] under selector 2. The answer arrives later through the responder, at this
    // stream's onResult or, on failure, at NetStream_onStatus.
    callOwn(connection, Dispatch::NetConnection_call,
        { stringAtom(self->core()->internConstantString("createStream")), responder });
}

double streamTimeMs(tapestry::NetStreamObject* self) { return atomToNumber(streamInvoke(self, kStreamGetTime)) * 1000; }

} // namespace

// A monitor is the event dispatcher that its player's registry tells of new streams.
void NetMonitor_constructor(tapestry::NetMonitorObject* self, MethodEnv*)
{
    // The dispatcher is set up before the monitor joins the registry, because once registered it
    // can be told of new streams and must be able to dispatch.
    native::EventDispatcher_ctor(self, nullptr);
    // Without a registry for this core the monitor is still a valid dispatcher, but it is not
    // registered.
    if (tapestry::NetMonitorRegistry* registry = tapestry::NetMonitorRegistry::of(self->core()))
        registry->add(self);
}

void NetMonitor_classInit(tapestry::NetMonitorClass*, MethodEnv*) { }

// Sets up the dispatcher, then the native part of the stream with its connection and peer ID, and
// last, for one peer ID only, starts the server handshake. The order matters, because createStream
// binds methods of this stream and hands them to the connection, which may use them as soon as an
// answer comes.
void NetStream_constructor(
    tapestry::NetStreamObject* self, tapestry::NetConnectionObject* connection, String* peerID, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    callOwn(self, Dispatch::NetStream_ctor,
        { connection ? reinterpret_cast<BaseObject*>(connection)->toAtom() : nullObjectAtom,
            peerID ? stringAtom(peerID) : nullStringAtom });
    // The comparison is exact. A null peer ID, or one with other text, leaves the constructor
    // without a "createStream" call; NetStream_attach makes that call on its own path.
    if (peerID && peerID->equalsLatin1("connectToQDX"))
        createStream(self, connection);
}

// Builds a plain object with level "status" and code "NetStream.Play.Complete". A new object is
// made on each call, so a caller may change the one it gets without affecting later ones.
Atom NetStream_static_createOnPlayStatusCompleteObject(generated::NetStreamClass* self, MethodEnv*)
{
    // The generated class type is cast to BaseObject to reach its toplevel, which supplies both
    // the Object class and the core that interns the strings.
    Toplevel* toplevel = reinterpret_cast<BaseObject*>(self)->toplevel();
    MvmCore* core = toplevel->core();
    Atom info = toplevel->objectClass()->newInstance();
    toplevel->setPublicProperty(info, "level", stringAtom(core->internConstantString("status")));
    toplevel->setPublicProperty(info, "code", stringAtom(core->internConstantString("NetStream.Play.Complete")));
    return info;
}

void NetStream_onStatus(tapestry::NetStreamObject* self, Atom info, MethodEnv*)
{
    // Only undefined is replaced, by null, so listeners find either null or what the server sent
    // as the event's info. This is the handler createStream gives its responder for failures.
    self->dispatchNetStatusEvent(
        self->core()->internConstantString("status"), false, false, info == undefinedAtom ? nullObjectAtom : info);
}

// The base answer is yes for whichever peer asks; neither stream is looked at.
bool NetStream_onPeerConnect(tapestry::NetStreamObject*, tapestry::NetStreamObject*, MethodEnv*) { return true; }

// Tells the native stream of its new connection first, then starts a new "createStream" handshake
// over it. A null connection is therefore still reported to the native under the attach command
// before the TypeError is raised, and the handshake is not reached.
void NetStream_attach(tapestry::NetStreamObject* self, tapestry::NetConnectionObject* connection, MethodEnv*)
{
    streamInvoke(self, kStreamAttach,
        { self->toAtom(), connection ? reinterpret_cast<BaseObject*>(connection)->toAtom() : nullObjectAtom });
    // The check must stand before createStream, which makes its call on the connection itself.
    if (!connection)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    createStream(self, connection);
}

// The general form of a stream call. Unlike streamCall it takes the target stream from the caller,
// who may name another stream or null, and it accepts a responder and a variable number of values.
// The command is sent through this stream's invoke in either case.
void NetStream_call(tapestry::NetStreamObject* self, tapestry::NetStreamObject* stream, String* command,
    tapestry::ResponderObject* responder, Atom* rest, uint32_t restCount, MethodEnv*)
{
    // The capacity allows for the three leading entries besides the caller's values, so call(s,
    // "f", null, 1, 2) fills five places: s, "f", null, 1 and 2.
    ArrayObject* values = ArrayClass::of(self->toplevel())->newArrayWithCapacity(restCount + 3);
    Atom head[3] = { stream ? stream->toAtom() : nullObjectAtom, command ? stringAtom(command) : nullStringAtom,
        responder ? reinterpret_cast<BaseObject*>(responder)->toAtom() : nullObjectAtom };
    values->push(head, 3);
    if (restCount)
        values->push(rest, restCount);
    callOwn(self, Dispatch::NetStream_invokeWithArgsArray, { uintAtom(self->core(), kStreamCall), values->toAtom() });
}

void NetStream_close(tapestry::NetStreamObject* self, MethodEnv*) { streamInvoke(self, kStreamClose); }

// The attach command goes out with an empty array; the microphone itself is handed over by the
// direct call that follows. A null microphone takes the same two steps.
void NetStream_attachAudio(tapestry::NetStreamObject* self, tapestry::MicrophoneObject* microphone, MethodEnv*)
{
    streamInvoke(self, kStreamAttachAudio);
    self->attachMicrophone(microphone);
}

// The camera travels twice: as an atom in the command, with the snapshot interval, and as a typed
// pointer in the direct call. Both must get the same camera and interval, and a null camera goes
// through both as null.
void NetStream_attachCamera(
    tapestry::NetStreamObject* self, tapestry::CameraObject* theCamera, int32_t snapshotMilliseconds, MethodEnv*)
{
    streamInvoke(self, kStreamAttachVideo,
        { theCamera ? reinterpret_cast<BaseObject*>(theCamera)->toAtom() : nullObjectAtom,
            integerAtom(snapshotMilliseconds) });
    self->attachCamera(theCamera, snapshotMilliseconds);
}

// Sends "pause" with true and the current position. The position is fetched by a command of its
// own before the pause call is made. At 2.5 seconds the array is [stream, "pause", null, true,
// 2500].
void NetStream_pause(tapestry::NetStreamObject* self, MethodEnv*)
{
    streamCall(self, "pause", { trueAtom, numberAtom(self->core(), streamTimeMs(self)) });
}

// Resuming is the same "pause" command with false as its flag; there is no separate command name
// for it.
void NetStream_resume(tapestry::NetStreamObject* self, MethodEnv*)
{
    streamCall(self, "pause", { falseAtom, numberAtom(self->core(), streamTimeMs(self)) });
}

// The flag is undefined, neither true nor false, so the stream's present state is not consulted
// here and the choice is left to the receiver of the call.
void NetStream_togglePause(tapestry::NetStreamObject* self, MethodEnv*)
{
    streamCall(self, "pause", { undefinedAtom, numberAtom(self->core(), streamTimeMs(self)) });
}

// The offset is given in seconds and sent in milliseconds, so seek(1.5) sends 1500. No range is
// checked at this point.
void NetStream_seek(tapestry::NetStreamObject* self, double offset, MethodEnv*)
{
    streamCall(self, "seek", { numberAtom(self->core(), offset * 1000) });
}

// Stepping has a command number of its own, so streamCall, which sends 202, cannot be used. The
// array still has the layout of a stream call, which is why the stream, the name "step" and a null
// responder are written out before the frame count.
void NetStream_step(tapestry::NetStreamObject* self, int32_t frames, MethodEnv*)
{
    streamInvoke(self, kStreamStep,
        { self->toAtom(), stringAtom(self->core()->internConstantString("step")), nullObjectAtom,
            integerAtom(frames) });
}

// The type is sent only when it has text. A null or empty type shortens the call to the name alone
// and does not send an empty value in its place. A null name is still sent, as the null string.
void NetStream_publish(tapestry::NetStreamObject* self, String* name, String* type, MethodEnv*)
{
    Atom nameAtom = name ? stringAtom(name) : nullStringAtom;
    if (type && type->length() > 0)
        streamCall(self, "publish", { nameAtom, stringAtom(type) });
    else
        streamCall(self, "publish", { nameAtom });
}

void NetStream_receiveAudio(tapestry::NetStreamObject* self, bool flag, MethodEnv*)
{
    streamCall(self, "receiveAudio", { booleanAtom(flag) });
}

void NetStream_receiveVideo(tapestry::NetStreamObject* self, bool flag, MethodEnv*)
{
    streamCall(self, "receiveVideo", { booleanAtom(flag) });
}

// Shares the command name "receiveVideo" with NetStream_receiveVideo. The two differ only in the
// kind of the value, a number here and a boolean there, so the rate must stay a number atom.
void NetStream_receiveVideoFPS(tapestry::NetStreamObject* self, double FPS, MethodEnv*)
{
    streamCall(self, "receiveVideo", { numberAtom(self->core(), FPS) });
}

// Sends the handler name followed by the caller's values under the send command. send("onText", 5)
// gives ["onText", 5]. There is no stream or responder in front, as there is in the array of a
// stream call.
void NetStream_send(tapestry::NetStreamObject* self, String* handlerName, Atom* rest, uint32_t restCount, MethodEnv*)
{
    ArrayObject* values = ArrayClass::of(self->toplevel())->newArrayWithCapacity(restCount + 1);
    Atom head = handlerName ? stringAtom(handlerName) : nullStringAtom;
    values->push(&head, 1);
    if (restCount)
        values->push(rest, restCount);
    callOwn(self, Dispatch::NetStream_invokeWithArgsArray, { uintAtom(self->core(), kStreamSend), values->toAtom() });
}

// Defines a getter that sends its command without values and converts the answer to a double.
#define TAPESTRY_STREAM_NUMBER(property, command)                                                                      \
    double NetStream_##property##_get(tapestry::NetStreamObject* self, MethodEnv*)                                     \
    {                                                                                                                  \
        return atomToNumber(streamInvoke(self, command));                                                              \
    }
// The same getter for counts and codec numbers, with the answer converted to an unsigned 32-bit
// integer.
#define TAPESTRY_STREAM_UINT(property, command)                                                                        \
    uint32_t NetStream_##property##_get(tapestry::NetStreamObject* self, MethodEnv*)                                   \
    {                                                                                                                  \
        return atomToUint32(streamInvoke(self, command));                                                              \
    }
// Defines a setter that sends one value. The last macro argument is an expression that is expanded
// inside the setter, so it can use the names self and value; it must turn value into an atom of
// the kind the command expects.
#define TAPESTRY_STREAM_SET(property, command, type, make)                                                             \
    void NetStream_##property##_set(tapestry::NetStreamObject* self, type value, MethodEnv*)                           \
    {                                                                                                                  \
        streamInvoke(self, command, { make });                                                                         \
    }

// Getter and setter of a property use two different command numbers, such as 302 to read
// bufferTime and 4 to write it, so each pair has to be matched by hand. The function names are
// formed from the first argument and must agree with the generated declarations.
TAPESTRY_STREAM_NUMBER(time, kStreamGetTime)
TAPESTRY_STREAM_NUMBER(currentFPS, kStreamGetCurrentFps)
TAPESTRY_STREAM_NUMBER(bufferLength, kStreamGetBufferLength)
TAPESTRY_STREAM_NUMBER(liveDelay, kStreamGetLiveDelay)
TAPESTRY_STREAM_UINT(bytesLoaded, kStreamGetBytesLoaded)
TAPESTRY_STREAM_UINT(bytesTotal, kStreamGetBytesTotal)
TAPESTRY_STREAM_UINT(decodedFrames, kStreamGetTotalFrames)
TAPESTRY_STREAM_UINT(videoCodec, kStreamGetVideoCodecID)
TAPESTRY_STREAM_UINT(audioCodec, kStreamGetAudioCodecID)
TAPESTRY_STREAM_NUMBER(bufferTime, kStreamGetBufferTime)
TAPESTRY_STREAM_SET(bufferTime, kStreamSetBufferTime, double, numberAtom(self->core(), value))
TAPESTRY_STREAM_NUMBER(maxPauseBufferTime, kStreamGetMaxPauseBufferTime)
TAPESTRY_STREAM_SET(maxPauseBufferTime, kStreamSetMaxPauseBufferTime, double, numberAtom(self->core(), value))
TAPESTRY_STREAM_NUMBER(bufferTimeMax, kStreamGetBufferTimeMax)
TAPESTRY_STREAM_SET(bufferTimeMax, kStreamSetBufferTimeMax, double, numberAtom(self->core(), value))
TAPESTRY_STREAM_NUMBER(backBufferTime, kStreamGetBackBufferTime)
TAPESTRY_STREAM_SET(backBufferTime, kStreamSetBackBufferTime, double, numberAtom(self->core(), value))
TAPESTRY_STREAM_NUMBER(backBufferLength, kStreamGetBackBufferLength)
TAPESTRY_STREAM_SET(inBufferSeek, kStreamSetInBufferSeek, bool, booleanAtom(value))

#undef TAPESTRY_STREAM_NUMBER
#undef TAPESTRY_STREAM_UINT
#undef TAPESTRY_STREAM_SET

bool NetStream_inBufferSeek_get(tapestry::NetStreamObject* self, MethodEnv*)
{
    // This getter is written out because the macros above convert only to double and to unsigned
    // integers, and this answer must become a boolean.
    return atomToBoolean(streamInvoke(self, kStreamGetInBufferSeek));
}

// The options record of play2: the dispatcher's constructor; its variables start as declared.
// ---- NetStreamInfo: a stream's statistics, read-only once made ----

void NetStreamInfo_constructor(generated::NetStreamInfoObject* self, double currentBytesPerSecond, double byteCount,
    double maxBytesPerSecond, double audioBytesPerSecond, double audioByteCount, double videoBytesPerSecond,
    double videoByteCount, double dataBytesPerSecond, double dataByteCount, double playbackBytesPerSecond,
    double droppedFrames, double audioBufferByteLength, double videoBufferByteLength, double dataBufferByteLength,
    double audioBufferLength, double videoBufferLength, double dataBufferLength, double srtt, double audioLossRate,
    double videoLossRate, Atom metaData, Atom xmpData, String* uri, String* resourceName, bool isLive, MethodEnv*)
{
    // The long run of double parameters has one type, so the compiler would not notice two of them
    // exchanged. Parameter order, slot names and the call that supplies the values have to be kept
    // in step by hand.
    auto& slots = self->m_slots;
    slots.m_currentBytesPerSecond = currentBytesPerSecond;
    slots.m_byteCount = byteCount;
    slots.m_maxBytesPerSecond = maxBytesPerSecond;
    slots.m_audioBytesPerSecond = audioBytesPerSecond;
    slots.m_audioByteCount = audioByteCount;
    slots.m_videoBytesPerSecond = videoBytesPerSecond;
    slots.m_videoByteCount = videoByteCount;
    slots.m_dataBytesPerSecond = dataBytesPerSecond;
    slots.m_dataByteCount = dataByteCount;
    slots.m_playbackBytesPerSecond = playbackBytesPerSecond;
    slots.m_droppedFrames = droppedFrames;
    slots.m_audioBufferByteLength = audioBufferByteLength;
    slots.m_videoBufferByteLength = videoBufferByteLength;
    slots.m_dataBufferByteLength = dataBufferByteLength;
    slots.m_audioBufferLength = audioBufferLength;
    slots.m_videoBufferLength = videoBufferLength;
    slots.m_dataBufferLength = dataBufferLength;
    slots.m_srtt = srtt;
    slots.m_audioLossRate = audioLossRate;
    slots.m_videoLossRate = videoLossRate;
    // Atoms may refer to collected objects, so they are stored through the write barrier, which
    // lets the garbage collector see the new reference. When the slot already holds the same atom
    // the store is skipped.
    if (slots.m_metaData != metaData)
        atomStoreBarrier(self->core()->gc(), self, &slots.m_metaData, metaData);
    if (slots.m_xmpData != xmpData)
        atomStoreBarrier(self->core()->gc(), self, &slots.m_xmpData, xmpData);
    // The two strings are collected objects as well and go through the storing helper, where the
    // plain numbers above are simply assigned.
    events::storeRef(slots.m_uri, uri);
    events::storeRef(slots.m_resourceName, resourceName);
    // The slot holds a number, not a bool, so the flag is normalised to 1 or 0; the getter turns
    // it back by comparing with 0.
    slots.m_isLive = isLive ? 1 : 0;
}

double NetStreamInfo_currentBytesPerSecond_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_currentBytesPerSecond;
}
double NetStreamInfo_byteCount_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_byteCount;
}
double NetStreamInfo_maxBytesPerSecond_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_maxBytesPerSecond;
}
double NetStreamInfo_audioBytesPerSecond_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_audioBytesPerSecond;
}
double NetStreamInfo_audioByteCount_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_audioByteCount;
}
double NetStreamInfo_videoBytesPerSecond_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_videoBytesPerSecond;
}
double NetStreamInfo_videoByteCount_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_videoByteCount;
}
double NetStreamInfo_dataBytesPerSecond_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_dataBytesPerSecond;
}
double NetStreamInfo_dataByteCount_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_dataByteCount;
}
double NetStreamInfo_playbackBytesPerSecond_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_playbackBytesPerSecond;
}
double NetStreamInfo_droppedFrames_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_droppedFrames;
}
double NetStreamInfo_audioBufferByteLength_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_audioBufferByteLength;
}
double NetStreamInfo_videoBufferByteLength_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_videoBufferByteLength;
}
double NetStreamInfo_dataBufferByteLength_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_dataBufferByteLength;
}
double NetStreamInfo_audioBufferLength_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_audioBufferLength;
}
double NetStreamInfo_videoBufferLength_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_videoBufferLength;
}
double NetStreamInfo_dataBufferLength_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_dataBufferLength;
}
double NetStreamInfo_SRTT_get(generated::NetStreamInfoObject* self, MethodEnv*) { return self->m_slots.m_srtt; }
double NetStreamInfo_audioLossRate_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_audioLossRate;
}
double NetStreamInfo_videoLossRate_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_videoLossRate;
}
// Hands out the stored atom itself. If it is an object, changes made through the returned
// reference are seen by later readers and by toString.
Atom NetStreamInfo_metaData_get(generated::NetStreamInfoObject* self, MethodEnv*) { return self->m_slots.m_metaData; }
Atom NetStreamInfo_xmpData_get(generated::NetStreamInfoObject* self, MethodEnv*) { return self->m_slots.m_xmpData; }
String* NetStreamInfo_uri_get(generated::NetStreamInfoObject* self, MethodEnv*) { return self->m_slots.m_uri; }
String* NetStreamInfo_resourceName_get(generated::NetStreamInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_resourceName;
}
bool NetStreamInfo_isLive_get(generated::NetStreamInfoObject* self, MethodEnv*) { return self->m_slots.m_isLive != 0; }

// One line: the counts and rates, the buffer lengths in seconds before the buffer byte lengths,
// then the round trip, the loss rates, the data objects, the names and whether the stream is live.
String* NetStreamInfo_toString(generated::NetStreamInfoObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    const auto& s = self->m_slots;
    std::string line;
    // Appends a label and then the value's script string form as UTF-8. The byte length is passed
    // explicitly, so the copy does not depend on a terminating zero. The separating space is part
    // of the label, which is why the first label has none.
    auto add = [&](const char* label, Atom value) {
        line += label;
        Utf8StringBuffer text(atomToString(core, value));
        line.append(text.data(), static_cast<size_t>(text.length()));
    };
    // Numbers go through an atom so that they are written the way script writes them, 12 rather
    // than 12.000000.
    auto number = [&](const char* label, double value) { add(label, numberAtom(core, value)); };
    number("currentBytesPerSecond=", s.m_currentBytesPerSecond);
    number(" byteCount=", s.m_byteCount);
    number(" maxBytesPerSecond=", s.m_maxBytesPerSecond);
    number(" audioBytesPerSecond=", s.m_audioBytesPerSecond);
    number(" audioByteCount=", s.m_audioByteCount);
    number(" videoBytesPerSecond=", s.m_videoBytesPerSecond);
    number(" videoByteCount=", s.m_videoByteCount);
    number(" dataBytesPerSecond=", s.m_dataBytesPerSecond);
    number(" dataByteCount=", s.m_dataByteCount);
    number(" playbackBytesPerSecond=", s.m_playbackBytesPerSecond);
    number(" droppedFrames=", s.m_droppedFrames);
    number(" audioBufferLength=", s.m_audioBufferLength);
    number(" videoBufferLength=", s.m_videoBufferLength);
    number(" dataBufferLength=", s.m_dataBufferLength);
    number(" audioBufferByteLength=", s.m_audioBufferByteLength);
    number(" videoBufferByteLength=", s.m_videoBufferByteLength);
    number(" dataBufferByteLength=", s.m_dataBufferByteLength);
    number(" srtt=", s.m_srtt);
    number(" audioLossRate=", s.m_audioLossRate);
    number(" videoLossRate=", s.m_videoLossRate);
    add(" metaData=", s.m_metaData);
    add(" xmpData=", s.m_xmpData);
    // A null string pointer is replaced by the null string atom before conversion, so stringAtom
    // is only given a real string.
    add(" uri=", s.m_uri ? stringAtom(s.m_uri) : nullStringAtom);
    add(" resourceName=", s.m_resourceName ? stringAtom(s.m_resourceName) : nullStringAtom);
    line += s.m_isLive ? " isLive=true" : " isLive=false";
    return core->newStringUTF8(line.data(), static_cast<int32_t>(line.size()));
}

void NetStreamPlayOptions_constructor(NetStreamPlayOptionsObject* self, MethodEnv*)
{
    // The options object is passed as a dispatcher through a cast, so its layout must begin with
    // that of EventDispatcherObject.
    native::EventDispatcher_ctor(reinterpret_cast<tapestry::EventDispatcherObject*>(self), nullptr);
}

namespace {

// A method name is a run of the token characters "!", "#" to "&", "*", "+", "-", ".", the digits, the
// upper-case letters and "^" to "z"; a null name is checked as the text "null".
bool isMethodToken(String* value)
{
    // The length and characters of a null cannot be read, so it is accepted here at once, which
    // agrees with "null" being a valid token.
    if (!value)
        return true;
    if (value->length() == 0)
        return false;
    for (int32_t i = 0; i < value->length(); ++i) {
        char16_t c = value->charCodeAtUnchecked(i);
        // "GET" passes, as its codes 0x47, 0x45 and 0x54 lie in the upper-case range, and
        // "M-SEARCH" passes with 0x2D for the hyphen. A single bad character rejects the whole
        // name: "GET " fails on the space, 0x20. The last range, 0x5E to 0x7A, takes in "^", "_"
        // and the backquote besides the lower-case letters.
        bool token = c == 0x21 || (c >= 0x23 && c <= 0x26) || c == 0x2A || c == 0x2B || c == 0x2D || c == 0x2E
            || (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || (c >= 0x5E && c <= 0x7A);
        if (!token)
            return false;
    }
    return true;
}

} // namespace

void URLRequest_classInit(tapestry::URLRequestClass* self, MethodEnv*)
{
    // Publishes on the class the same error id that URLRequest_method_set raises for a bad method
    // name.
    self->m_slots.kInvalidParamError = kErrorInvalidParameter;
}

// A null url leaves the url untouched. The headers always go through the setter with an empty
// array, so a new request starts with an empty list of its own and not with null.
void URLRequest_constructor(tapestry::URLRequestObject* self, String* url, MethodEnv* env)
{
    if (url)
        native::URLRequest_url_set(self, url);
    URLRequest_requestHeaders_set(self, ArrayClass::of(self->toplevel())->newArrayWithCapacity(0), env);
}

// The name is checked before anything is stored, so a refused value leaves the request's earlier
// method in place. The text is passed on as written, without a change of case.
void URLRequest_method_set(tapestry::URLRequestObject* self, String* value, MethodEnv*)
{
    if (!isMethodToken(value))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    native::URLRequest_setMethod(self, value);
}

// A copy of the array without the "User-Agent" headers, which set the request's user agent instead.
// A request without the privilege cannot set it (the setter refuses), so its headers all stay. As the
// array's filter, the copy leaves out the indices the array has no element at.
void URLRequest_requestHeaders_set(tapestry::URLRequestObject* self, ArrayObject* value, MethodEnv*)
{
    // Stays null when the given array is null, so assigning null stores null and not an empty
    // list.
    ArrayObject* kept = nullptr;
    if (value) {
        Toplevel* toplevel = self->toplevel();
        ClassClosure* headerClass
            = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::URLRequestHeader);
        kept = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        // The length is read once, before the loop, so elements added to the source array while
        // the loop runs are not visited.
        for (uint32_t i = 0, length = value->getLength(); i < length; ++i) {
            if (!value->hasUintProperty(i))
                continue;
            Atom item = value->getUintProperty(i);
            // Only real URLRequestHeader instances are looked into. A plain object with a name
            // property is kept as it is, even if that name is "User-Agent".
            if (self->m_privileged && headerClass && headerClass->isInstance(item)) {
                String* name = atomToString(self->core(), toplevel->getPublicProperty(item, "name"));
                // Header names are compared without regard to case, so "USER-AGENT" is recognised
                // too. When several such headers are present, each one calls the setter in turn
                // and the last value stands.
                if (name && name->toLowerCase()->equalsLatin1("user-agent")) {
                    native::URLRequest_userAgent_set(
                        self, atomToString(self->core(), toplevel->getPublicProperty(item, "value")));
                    continue;
                }
            }
            // Appending at the current length keeps the copy dense and in order: a source with
            // elements at 0 and 2 only yields a copy of length 2.
            kept->setUintProperty(kept->getLength(), item);
        }
    }
    native::URLRequest_setRequestHeaders(self, kept);
}

// The range check runs before the native store, so a negative value leaves the old timeout in
// place. NaN compares false and is passed on.
void URLRequest_idleTimeout_set(tapestry::URLRequestObject* self, double value, MethodEnv*)
{
    if (value < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    native::URLRequest__SetIdleTimeout(self, value);
}

// The header filter of privileged requests: this class lets every header through.
bool URLRequest_shouldFilterHTTPHeader(tapestry::URLRequestObject*, String*, MethodEnv*) { return false; }

// Neither class has static values to set.
void URLStream_classInit(tapestry::URLStreamClass*, MethodEnv*) { }
void URLLoader_classInit(tapestry::URLLoaderClass*, MethodEnv*) { }

// A stream object is a dispatcher of its own events; its load and read natives fill it.
void URLStream_constructor(tapestry::URLStreamObject* self, MethodEnv*) { native::EventDispatcher_ctor(self, nullptr); }

// ---- URLRequestMethod, URLLoaderDataFormat: constants only ----

void URLRequestMethod_constructor(BaseObject*, MethodEnv*) { }
void URLLoaderDataFormat_constructor(BaseObject*, MethodEnv*) { }

// ---- URLRequestDefaults ----

namespace {

using DefaultsClass = generated::URLRequestDefaultsClass;

// Every member of the defaults is application content's alone: SecurityError 3205 for other code.
void checkApplicationSandbox(DefaultsClass* self)
{
    auto* security
        = static_cast<tapestry::SecurityClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::Security));
    // The sandbox type is asked for afresh on each check and not remembered. A null answer counts
    // as not being the application sandbox, so access is refused when the type is unknown.
    String* sandbox = native::Security_static_sandboxType_get(security);
    if (!sandbox || !sandbox->equalsLatin1("application")) {
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassSecurityError, tapestry::kErrorApplicationSandboxOnly, {});
    }
}

// Puts the sandbox check and the read of a flag into one expression for the getters. The slot is
// read before the check runs, since it is an argument, but the value is returned only if the check
// does not throw.
uint32_t flag(DefaultsClass* self, uint32_t value)
{
    checkApplicationSandbox(self);
    return value;
}

} // namespace

void URLRequestDefaults_constructor(BaseObject*, MethodEnv*) { }

bool URLRequestDefaults_static_followRedirects_get(DefaultsClass* self, MethodEnv*)
{
    return flag(self, self->m_slots._followRedirects) != 0;
}
// The check comes before the assignment, so a refused caller changes nothing. The bool is stored
// as 1 or 0, which the getter compares with 0. The other flag properties below follow the same
// pattern.
void URLRequestDefaults_static_followRedirects_set(DefaultsClass* self, bool value, MethodEnv*)
{
    checkApplicationSandbox(self);
    self->m_slots._followRedirects = value;
}
bool URLRequestDefaults_static_manageCookies_get(DefaultsClass* self, MethodEnv*)
{
    return flag(self, self->m_slots._manageCookies) != 0;
}
void URLRequestDefaults_static_manageCookies_set(DefaultsClass* self, bool value, MethodEnv*)
{
    checkApplicationSandbox(self);
    self->m_slots._manageCookies = value;
}
bool URLRequestDefaults_static_authenticate_get(DefaultsClass* self, MethodEnv*)
{
    return flag(self, self->m_slots._authenticate) != 0;
}
void URLRequestDefaults_static_authenticate_set(DefaultsClass* self, bool value, MethodEnv*)
{
    checkApplicationSandbox(self);
    self->m_slots._authenticate = value;
}
bool URLRequestDefaults_static_useCache_get(DefaultsClass* self, MethodEnv*)
{
    return flag(self, self->m_slots._useCache) != 0;
}
void URLRequestDefaults_static_useCache_set(DefaultsClass* self, bool value, MethodEnv*)
{
    checkApplicationSandbox(self);
    self->m_slots._useCache = value;
}
bool URLRequestDefaults_static_cacheResponse_get(DefaultsClass* self, MethodEnv*)
{
    return flag(self, self->m_slots._cacheResponse) != 0;
}
void URLRequestDefaults_static_cacheResponse_set(DefaultsClass* self, bool value, MethodEnv*)
{
    checkApplicationSandbox(self);
    self->m_slots._cacheResponse = value;
}

double URLRequestDefaults_static_idleTimeout_get(DefaultsClass* self, MethodEnv*)
{
    checkApplicationSandbox(self);
    return self->m_slots._idleTimeout;
}

// The sandbox comes first: a negative timeout outside it is 3205, inside RangeError 2006. NaN passes.
void URLRequestDefaults_static_idleTimeout_set(DefaultsClass* self, double value, MethodEnv*)
{
    checkApplicationSandbox(self);
    if (value < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    self->m_slots._idleTimeout = value;
}

// The stored agent when it is not empty, else the default one (with the system language).
String* URLRequestDefaults_static_userAgent_get(DefaultsClass* self, MethodEnv*)
{
    checkApplicationSandbox(self);
    // A null and an empty agent are treated alike, so setting the property to "" brings the
    // default back.
    if (self->m_slots._userAgent && self->m_slots._userAgent->length() > 0)
        return self->m_slots._userAgent;
    // The default agent is made on the first read that needs it and then kept, so later reads
    // return the same string without calling the native again.
    if (!self->m_slots._defaultUserAgent)
        events::storeRef(self->m_slots._defaultUserAgent, native::URLRequestDefaults_static_initUA(self));
    return self->m_slots._defaultUserAgent;
}

// Any string is accepted, null and empty included; the getter decides what those mean.
void URLRequestDefaults_static_userAgent_set(DefaultsClass* self, String* value, MethodEnv*)
{
    checkApplicationSandbox(self);
    events::storeRef(self->m_slots._userAgent, value);
}

// Stores {user, pw} under the host name as written (no case folding, no port), replacing an earlier
// entry for that host.
Atom URLRequestDefaults_static_setLoginCredentialsForHost(
    DefaultsClass* self, String* hostname, String* user, String* password, MethodEnv*)
{
    checkApplicationSandbox(self);
    Toplevel* toplevel = self->toplevel();
    // The credentials object is created on first use and kept in the slot, so entries for several
    // hosts gather in one object.
    if (!atomIsObject(self->m_slots._loginCredentials)) {
        atomStoreBarrier(tbgc::GCObject::gcOf(self), self, &self->m_slots._loginCredentials,
            native::URLRequestDefaults_static_initLoginCredentials(self));
    }
    Atom store = self->m_slots._loginCredentials;
    // If the native did not supply an object there is nowhere to put the entry. The method then
    // returns undefined without storing anything and without raising an error.
    if (!atomIsObject(store))
        return undefinedAtom;
    Atom entry = toplevel->objectClass()->construct(0, nullptr);
    // A null user or password is stored as null, so the entry has both properties in either case.
    auto text = [&](String* value) { return value ? stringAtom(value) : nullObjectAtom; };
    toplevel->setPublicProperty(entry, "user", text(user));
    toplevel->setPublicProperty(entry, "pw", text(password));
    // A null host name is filed under the key "null", the text that script makes of null.
    std::string host = hostname ? utf8Text(hostname) : "null";
    toplevel->setPublicProperty(store, host.c_str(), entry);
    return undefinedAtom;
}

// ---- URLVariables ----

namespace {

// Converts a value the way script would turn it into a string, then gives its UTF-8 bytes.
std::string textOf(BaseObject* self, Atom value) { return utf8Text(atomToString(self->core(), value)); }

// The size is passed along with the data, so the text is taken by length and not up to a first
// zero byte.
String* stringOf(BaseObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

// A null source gives an empty object; only an explicit call of decode treats null as an error.
void URLVariables_constructor(BaseObject* self, String* source, MethodEnv* env)
{
    if (source)
        URLVariables_decode(self, source, env);
}

// "+" is a space; then the escapes become UTF-8 bytes.
String* URLVariables__unescape(BaseObject* self, String* value, MethodEnv*)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::string text = utf8Text(value);
    // The plus signs must be replaced before the escapes are resolved. Otherwise an escaped plus
    // would be lost: "a+b%2Bc" becomes "a b%2Bc" here and then "a b+c", while the other order
    // would give "a b c".
    for (char& c : text) {
        if (c == '+')
            c = ' ';
    }
    return stringOf(self, tapestry::unescapeMultiByteText(text, false, tapestry::ASyncPlayer::kLatestContentVersion));
}

// Each "&"-separated piece is name=value (later "=" belong to the value); a repeated name collects its
// values in an array in order. A piece without "=" (an empty one too) raises Error 2101; what earlier
// pieces added stays.
void URLVariables_decode(BaseObject* self, String* source, MethodEnv*)
{
    if (!source)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Toplevel* toplevel = self->toplevel();
    std::vector<std::pair<std::string, std::string>> pairs;
    // The pairs are collected first and the result only says whether the whole text was well
    // formed. The error is raised after the loop, so that the pairs which were read are stored
    // before it.
    bool whole = tapestry::decodeFormPairs(utf8Text(source), pairs);
    for (const auto& [key, text] : pairs) {
        Atom value = stringAtom(stringOf(self, text));
        Atom current = toplevel->getPublicProperty(self->toAtom(), key.c_str());
        // A property that exists but holds null counts as absent, and its value is replaced and
        // not gathered into an array.
        if (current == undefinedAtom || current == nullObjectAtom) {
            toplevel->setPublicProperty(self->toAtom(), key.c_str(), value);
            continue;
        }
        // Decides whether the name already has a list. With "a=1&a=2&a=3" the first piece stores
        // "1", the second finds a string and makes ["1", "2"], and the third finds that array and
        // appends "3". An array that script had put under the name before is extended in place.
        auto* list = atomIsObject(current) ? dynamic_cast<ArrayObject*>(atomObject(current)) : nullptr;
        if (!list) {
            // The earlier value becomes element 0, which keeps the values in the order of the
            // source. The new array replaces it on the object before the new value is appended.
            list = ArrayClass::of(toplevel)->newArrayFromAtoms(1, &current);
            toplevel->setPublicProperty(self->toAtom(), key.c_str(), list->toAtom());
        }
        list->setUintProperty(list->getLength(), value);
    }
    if (!whole)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorUrlVariablesDecode, {});
}

// name=value pairs joined by "&" in enumeration order, names and values escaped; an array writes
// its name once per element (none for an empty array).
String* URLVariables_toString(BaseObject* self, MethodEnv*)
{
    std::string out;
    bool first = true;
    // The name must arrive already escaped, while the value is escaped here. Escaping the name
    // again would turn its "%" signs into escapes of their own.
    auto pair = [&](const std::string& name, const std::string& value) {
        if (!first)
            out += '&';
        // The flag is cleared by the first pair written and not by the first property visited, so
        // an empty array at the start leaves no stray "&".
        first = false;
        out += name + "=" + tapestry::escapeMultiByteText(value, false);
    };
    // Enumeration starts from index 0 and ends when the next index is no longer positive. The name
    // is escaped once per property and shared by the elements of an array.
    for (int32_t index = self->nextNameIndex(0); index > 0; index = self->nextNameIndex(index)) {
        std::string name = tapestry::escapeMultiByteText(textOf(self, self->nextName(index)), false);
        Atom value = self->nextValue(index);
        // An array with 1 and 2 under "a" writes "a=1&a=2", which URLVariables_decode reads back
        // as an array of the strings "1" and "2". Objects that are not arrays are written through
        // their string form.
        if (auto* list = atomIsObject(value) ? dynamic_cast<ArrayObject*>(atomObject(value)) : nullptr) {
            for (uint32_t i = 0; i < list->getLength(); ++i)
                pair(name, textOf(self, list->getUintProperty(i)));
        } else {
            pair(name, textOf(self, value));
        }
    }
    return stringOf(self, out);
}

// ---- URLLoader ----

namespace {

// The same binding that streamMethod makes, but returned as a function object, the type the
// listener calls take.
FunctionObject* boundMethod(BaseObject* self, uint32_t dispatchId)
{
    MethodEnv* method = self->vtable()->requireMethodEnv(dispatchId);
    return reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
}

// Registers for the target phase with priority 0 and a strong reference. The strong reference
// matters, because the closures made by boundMethod are not stored by the loader, and a weak one
// could let them be collected.
void listen(tapestry::URLStreamObject* stream, const char* type, FunctionObject* listener)
{
    native::EventDispatcher_addEventListener(
        stream, stream->core()->internConstantString(type), listener, false, 0, false);
}

// Dispatches the stream's event again on the loader, so listeners see the loader as the source.
// The call goes through the dispatch id of dispatchEvent, and a null event is passed on as null.
void forward(tapestry::URLLoaderObject* self, BaseObject* event)
{
    callOwn(self, Dispatch::EventDispatcher_dispatchEvent, { event ? event->toAtom() : nullObjectAtom });
}

} // namespace

// Prepares the loader's fields, creates its private stream, wires the stream's events to the
// loader's handlers and only then starts a load if a request was given. The listeners must be in
// place before the load, or early events such as "open" could be missed.
void URLLoader_constructor(tapestry::URLLoaderObject* self, tapestry::URLRequestObject* request, MethodEnv* env)
{
    atomStoreBarrier(tbgc::GCObject::gcOf(self), self, &self->m_slots.data, undefinedAtom);
    // The format is filled in only when the slot is empty, so a value set beforehand is kept.
    if (!self->m_slots.dataFormat)
        events::storeRef(self->m_slots.dataFormat, self->core()->internConstantString("text"));
    native::EventDispatcher_ctor(self, nullptr);
    ClassClosure* streams = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::URLStream);
    // The receiver occupies the first place of the argument array and is not counted, hence a
    // count of 0 with an array of one.
    Atom argv[1] = { streams->toAtom() };
    auto* stream = tapestry::URLStreamObject::fromAtom(streams->construct(0, argv));
    events::storeRef(self->m_slots.stream, stream);
    listen(stream, "open", boundMethod(self, Dispatch::URLLoader_redirectEvent));
    // An I/O error is sent to the completion handler and not to the plain relay, so a body that
    // came with the error is put into data before the event goes on.
    listen(stream, "ioError", boundMethod(self, Dispatch::URLLoader_onComplete));
    listen(stream, "securityError", boundMethod(self, Dispatch::URLLoader_redirectEvent));
    listen(stream, "httpStatus", boundMethod(self, Dispatch::URLLoader_redirectEvent));
    listen(stream, "progress", boundMethod(self, Dispatch::URLLoader_onProgress));
    listen(stream, "complete", boundMethod(self, Dispatch::URLLoader_onComplete));
    if (request)
        URLLoader_load(self, request, env);
}

// The stream exists once the constructor has run; the check turns a call made before that, for
// instance from a subclass that has not yet called its base constructor, into a TypeError. The
// request is handed to the stream unchecked, null included.
void URLLoader_load(tapestry::URLLoaderObject* self, tapestry::URLRequestObject* request, MethodEnv*)
{
    if (!self->m_slots.stream)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    self->m_slots.stream->load(request);
}

void URLLoader_close(tapestry::URLLoaderObject* self, MethodEnv*)
{
    if (!self->m_slots.stream)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    native::URLStream_close(self->m_slots.stream);
}

// The response status is forwarded once somebody listens for it on the loader.
void URLLoader_addEventListener(tapestry::URLLoaderObject* self, String* type, FunctionObject* listener,
    bool useCapture, int32_t priority, bool useWeakReference, MethodEnv*)
{
    // The listener is registered on the loader first. Afterwards the stream is asked for
    // "httpResponseStatus" only if that is the type wanted; the other relayed types were wired in
    // the constructor.
    native::EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference);
    if (type && type->equalsLatin1("httpResponseStatus") && self->m_slots.stream)
        listen(self->m_slots.stream, "httpResponseStatus", boundMethod(self, Dispatch::URLLoader_redirectEvent));
}

void URLLoader_redirectEvent(tapestry::URLLoaderObject* self, tapestry::EventObject* event, MethodEnv*)
{
    forward(self, event);
}

// The counters through a 32-bit conversion (a total of 2^32 or more wraps).
void URLLoader_onProgress(tapestry::URLLoaderObject* self, generated::ProgressEventObject* event, MethodEnv*)
{
    // The counters are updated before the event is forwarded, so a progress listener that reads
    // them from the loader finds the new values. A null event leaves them as they were.
    if (event) {
        // Going through a signed integer does not lose counts between 2^31 and 2^32: 3000000000
        // becomes -1294967296 and, read as unsigned, 3000000000 again. 4294967301 comes out as 5.
        self->m_slots.bytesLoaded = static_cast<uint32_t>(doubleToInt32(event->m_slots.m_bytesLoaded));
        self->m_slots.bytesTotal = static_cast<uint32_t>(doubleToInt32(event->m_slots.m_bytesTotal));
    }
    forward(self, event);
}

// Everything the stream holds becomes data by the format ("binary": the bytes; "variables": a
// URLVariables, or "" for an empty body; anything else the text); then the event goes on. An
// "ioError" takes this way too, so the error page is data when its listeners run.
void URLLoader_onComplete(tapestry::URLLoaderObject* self, tapestry::EventObject* event, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    ClassClosure* byteArrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { byteArrays->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv)));
    // With no stream or no buffer the byte array stays empty and the steps below work on an empty
    // body. Offset 0 and length 0 ask for all the available bytes.
    if (tapestry::URLStreamObject* stream = self->m_slots.stream; stream && stream->buffer())
        native::URLStream_readBytes(stream, bytes, 0, 0);
    String* format = self->m_slots.dataFormat;
    Atom data;
    // Picks the form of the result. With "variables" and an empty body the middle branch is
    // skipped, because decoding an empty text would raise Error 2101; the text branch then gives
    // "". A null or unknown format also ends as text.
    if (format && format->equalsLatin1("binary")) {
        data = bytes->toAtom();
    } else if (format && format->equalsLatin1("variables") && bytes->buffer().length() > 0) {
        ClassClosure* variables = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::URLVariables);
        Atom args[2] = { variables->toAtom(), stringAtom(bytes->toText()) };
        // Constructing with the body text runs URLVariables_decode. If the body is malformed, its
        // error leaves this method here, before data is replaced and before the event is
        // forwarded.
        data = variables->construct(1, args);
    } else {
        data = stringAtom(bytes->toText());
    }
    // The result is stored before the event goes out, since listeners read data from the loader
    // while they handle it.
    atomStoreBarrier(tbgc::GCObject::gcOf(self), self, &self->m_slots.data, data);
    forward(self, event);
}

} // namespace mvmplus::api::compiled
