// One progressively downloaded video file: a connection without a server, the course's net stream
// that downloads and plays it, its metadata and seek points, buffering and download progress
// polled once a frame, and its volume (own times the course's). It reports to one receiver
// (a qxIFlvLoader), which may be exchanged while it lives.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/SoundSupport.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/Ids/qxIFlvLoader.h"
#include "generated/courseplayer/media/Ids/qxNetStream.h"
#include "generated/courseplayer/media/Ids/qxNetStreamClient.h"
#include "generated/courseplayer/media/Slots/qxFlvResource.h"
#include "generated/courseplayer/media/qxFlvResource.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fv = tapestry::media::video;
using tapestry::EventDispatcherObject;

// Used both as the stream's buffer time and as the threshold in CheckLoaded, so the two stay in
// step when it changes.
constexpr double kFlvBufferSeconds = 5;

Atom flvReceiver(MethodEnv* env, EventDispatcherObject* self)
{
    return kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oFlvLoader);
}

// The receiver's part of the progressive loader's contract.
void tellReceiver(MethodEnv* env, EventDispatcherObject* self, const auto& what)
{
    // The receiver is read anew for each report, so a report after ChangeFlvLoader goes to the new
    // one. Without a receiver the report is dropped.
    Atom receiver = flvReceiver(env, self);
    if (fv::present(receiver))
        kit::call(env, what, receiver, self->toAtom());
}

// Null until LoadFLV has created the stream, and again after Destroy.
Atom flvStream(MethodEnv* env, EventDispatcherObject* self)
{
    return kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oStream);
}

double streamNumber(MethodEnv* env, Atom stream, const auto& property)
{
    return kit::toNumber(kit::get(env, property, stream));
}

// The resource's own volume times the course volume, or its own without an action handler.
double effectiveVolume(MethodEnv* env, EventDispatcherObject* self)
{
    // The own volume is a fraction and the course volume a percentage: 0.8 with a course volume of
    // 50 gives 0.8 * 0.5 = 0.4.
    double own = kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_nVolume;
    Atom handler = kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oActionHandler);
    return fv::present(handler) ? own * (tapestry::media::playerVolume(env, handler) / 100) : own;
}

// Changing the transform alone doesn't alter a stream's sound, so it is assigned to the stream
// again. Before a stream exists the transform just keeps the value, and the play start status
// hands it over. After Destroy there is no transform and nothing happens.
void applyFlvVolume(MethodEnv* env, EventDispatcherObject* self)
{
    Atom transform = kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oSoundTransform);
    if (!fv::present(transform))
        return;
    kit::set(env, api::Member::SoundTransform_volume, transform, kit::num(env, effectiveVolume(env, self)));
    Atom stream = flvStream(env, self);
    if (fv::present(stream))
        kit::set(env, api::Member::NetStream_soundTransform, stream, transform);
}

// The URL the course's file road gives the file: the local copy when there is one, else the remote.
Atom resolvedUrl(MethodEnv* env, Atom file)
{
    // The loader is created only to answer where the file is; its name must be set before IsLocal
    // and the urls are asked for.
    Atom loader = kit::construct(
        env, ClassNumber::qxIOSLoader, { kit::statics<qxUtilsClassSlots>(env)->LoadManager, falseAtom, falseAtom });
    kit::set(env, Member::qxIOSLoader_FileName, loader, file);
    bool local = atomToBoolean(kit::call(env, Member::qxIOSLoader_IsLocal, loader));
    return kit::get(env, local ? Member::qxIOSLoader_IOSUrl : Member::qxIOSLoader_RemoteUrl, loader);
}

} // namespace

void qxFlvResource_classInit(ClassClosure*, MethodEnv*) { }

// Prepares the connection, the volume and the frame timer but starts nothing; LoadResource
// connects. A null file name is stored as empty text.
void qxFlvResource_constructor(EventDispatcherObject* self, Atom handler, Atom loader, String* fileName, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_oMetaData, nullObjectAtom);
    kit::storeCoerced(self, &fields->m_strFileName, kit::textAtom(env, ""));
    fields->m_nVolume = 1;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_arrKeyFrames, kit::newArray(env));
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_strFileName, fileName ? kit::A(fileName) : kit::textAtom(env, ""));
    // This sprite serves only as a frame clock. The resource is an event dispatcher and not a
    // display object, so it has no frame event of its own for CheckLoaded.
    kit::storeCoerced(self, &fields->m_spTimer, tapestry::media::newOf(env, "lumen.display", "Sprite"));
    kit::storeCoerced(self, &fields->m_oFlvLoader, loader);
    Atom connection = tapestry::media::newOf(env, "lumen.net", "NetConnection");
    kit::storeCoerced(self, &fields->m_oConnection, connection);
    // Listening begins before anything can connect, so the success status that starts the download
    // can't be missed.
    fv::listenDirect(env, self, connection, "netStatus", Member::qxFlvResource_HandleNetStatus);
    double own = fields->m_nVolume;
    // With an action handler the starting volume includes the course's share, for example 1 * (50
    // / 100) = 0.5, and later changes arrive by event. Without one the own volume stands alone.
    if (fv::present(handler)) {
        kit::storeCoerced(self, &fields->m_oSoundTransform,
            tapestry::media::newTransform(env, own * (tapestry::media::playerVolume(env, handler) / 100), 0));
        fv::listenDirect(env, self, handler, "wg_volume_changed", Member::qxFlvResource_UpdateVolume);
    } else {
        kit::storeCoerced(self, &fields->m_oSoundTransform, tapestry::media::newTransform(env, own, 0));
    }
}

Atom qxFlvResource_FlvLoader_get(EventDispatcherObject* self, MethodEnv* env) { return flvReceiver(env, self); }
String* qxFlvResource_FileName_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_strFileName));
}
tapestry::NetConnectionObject* qxFlvResource_Connection_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::NetConnectionObject>(
        kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oConnection));
}
// Gives a typed null when there is no stream, which is how the player learns that it can't control
// anything yet.
tapestry::NetStreamObject* qxFlvResource_Stream_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stream = flvStream(env, self);
    return fv::present(stream) ? kit::objectOf<tapestry::NetStreamObject>(stream) : nullptr;
}
Atom qxFlvResource_MetaData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oMetaData);
}
bool qxFlvResource_ReceivedMetaData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_bReceivedMetaData != 0);
}
bool qxFlvResource_ConnectionReady_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_bConnectionReady != 0);
}
bool qxFlvResource_LoadComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_bLoadComplete != 0);
}
bool qxFlvResource_BufferFull_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_bBufferFull != 0);
}

// Connects once; Destroy leaves the flag set, so a destroyed resource isn't connected again.
// Connecting to null means no media server, the mode for progressive files. The flow continues in
// HandleNetStatus when the success status arrives.
void qxFlvResource_LoadResource(EventDispatcherObject* self, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    if (fields->m_bConnected)
        return;
    fields->m_bConnected = true;
    Atom connection = kit::slotValue(self, &fields->m_oConnection);
    if (fv::present(connection))
        kit::call(env, api::Member::NetConnection_connect, connection, nullObjectAtom);
}

// The old receiver must be told while it is still stored, since tellReceiver reads the slot. The
// new one gets only later reports; what was reached before can be read from the getters.
void qxFlvResource_ChangeFlvLoader(EventDispatcherObject* self, Atom loader, MethodEnv* env)
{
    tellReceiver(env, self, Member::qxIFlvLoader_ConnectionLost);
    kit::storeCoerced(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_oFlvLoader, loader);
}

// False until metadata has delivered at least one point. Callers use it to avoid the one-second
// step back that FindClosestKeyFrame takes without points.
bool qxFlvResource_HasSeekpoints(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::lengthOf(env, kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_arrKeyFrames))
        > 0;
}

// The last seek point at or before t; the first when t lies before it. Without seek points, one
// second earlier. Never negative.
double qxFlvResource_FindClosestKeyFrame(EventDispatcherObject* self, double time, MethodEnv* env)
{
    Atom points = kit::slotValue(self, &kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_arrKeyFrames);
    uint32_t n = kit::lengthOf(env, points);
    // The result without seek points: 6.5 gives 5.5, and 0.4 gives -0.6, which the last line
    // raises to 0.
    double result = time - 1;
    if (n > 0) {
        auto at = [&](uint32_t i) { return kit::toNumber(kit::itemOf(env, points, i)); };
        uint32_t i = 0;
        // Stops at the first point not before the time, or at the last point, and relies on the
        // points being in ascending order. With 0, 4 and 8, time 6.5 stops at 8 and steps back to
        // 4, time 4 stays on 4, and time 10 ends on 8. The subtraction can't wrap, because n is
        // above zero here.
        while (i < n - 1 && at(i) < time)
            ++i;
        if (time < at(i) && i > 0)
            --i;
        result = at(i);
    }
    return result < 0 ? 0 : result;
}

void qxFlvResource_HandleMetaData(EventDispatcherObject* self, Atom info, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    // The returns inside leave only this block, and a failure while reading the entries is caught,
    // so the receiver hears of the metadata in either case.
    fv::guarded(env, [&] {
        fields->m_bReceivedMetaData = true;
        kit::storeCoerced(self, &fields->m_oMetaData, info);
        Atom points = kit::slotValue(self, &fields->m_arrKeyFrames);
        // Seek points are collected once. Metadata that comes again replaces the stored record but
        // doesn't add its points a second time.
        if (kit::lengthOf(env, points) > 0)
            return;
        Atom entries = kit::dynamicPropertyIfAny(env, info, "seekpoints");
        if (!atomIsObject(entries) || atomIsNullOrUndefined(entries))
            return;
        // Points are stored in the order of the keys, as times in seconds.
        for (Atom key : kit::keysOf(env, entries)) {
            Atom entry = kit::dynamicProperty(env, entries, kit::newText(env, kit::textOf(env, key)));
            // A point that is not a record with a time ends the collection; those before it stay.
            if (!atomIsObject(entry) || atomIsNullOrUndefined(entry))
                return;
            Atom time = kit::dynamicPropertyIfAny(env, entry, "time");
            if (time == undefinedAtom)
                return;
            kit::push(env, points, kit::num(env, kit::toNumber(time)));
        }
    });
    tellReceiver(env, self, Member::qxIFlvLoader_OnMetaData);
}

// Runs on each frame from LoadFLV until the file is complete, and watches two things: the end of
// the download and the first full buffer.
void qxFlvResource_CheckLoaded(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    Atom stream = flvStream(env, self);
    // Fetches the stream anew on each use, because a report sent between two uses may have led the
    // receiver to destroy this resource.
    auto complete = [&] {
        stream = flvStream(env, self);
        if (!fv::present(stream))
            return false;
        double total = streamNumber(env, stream, api::Member::NetStream_bytesTotal);
        // Before the size is known both counts can be 0, and 0 >= 0 would pass for a complete
        // file.
        return total != 0 && streamNumber(env, stream, api::Member::NetStream_bytesLoaded) >= total;
    };
    if (complete()) {
        Atom timer = kit::slotValue(self, &fields->m_spTimer);
        // The poll ends with the download, so completion is reported once. The buffer check below
        // still runs in this last pass.
        if (fv::present(timer))
            fv::unlistenDirect(env, self, timer, "enterFrame", Member::qxFlvResource_CheckLoaded);
        // Set before the report, because the player reads LoadComplete while handling it.
        fields->m_bLoadComplete = true;
        tellReceiver(env, self, Member::qxIFlvLoader_FlvLoadComplete);
    }
    stream = flvStream(env, self);
    if (!fv::present(stream))
        return;
    // A clip shorter than the threshold, say 3 seconds, never holds 5 seconds of buffer; the
    // complete file counts as full instead.
    bool full = streamNumber(env, stream, api::Member::NetStream_bufferLength) >= kFlvBufferSeconds || complete();
    // The flag keeps the poll from repeating the report, also when the stream's own status has
    // already announced a full buffer.
    if (full && !fields->m_bBufferFull) {
        fields->m_bBufferFull = true;
        tellReceiver(env, self, Member::qxIFlvLoader_BufferFull);
    }
}

void qxFlvResource_UpdateVolume(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    applyFlvVolume(env, self);
}

// Turns a percentage into a fraction, 80 into 0.8. The divisor must stay a floating-point number,
// as integer division would give 0 for values below 100.
void qxFlvResource_Volume_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    (kit::slots<qxFlvResourceInstanceSlots>(env, self)->m_nVolume = value / 100.0);
    applyFlvVolume(env, self);
}

// Ends the poll, the volume events, the stream and the connection, in that order. The timer,
// stream and connection slots are emptied as they are released, so a second call skips them.
void qxFlvResource_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    Atom timer = kit::slotValue(self, &fields->m_spTimer);
    if (fv::present(timer)) {
        fv::unlistenDirect(env, self, timer, "enterFrame", Member::qxFlvResource_CheckLoaded);
        kit::storeCoerced(self, &fields->m_spTimer, nullObjectAtom);
    }
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    if (fv::present(handler))
        fv::unlistenDirect(env, self, handler, "wg_volume_changed", Member::qxFlvResource_UpdateVolume);
    Atom stream = flvStream(env, self);
    if (fv::present(stream)) {
        // The listener goes before the close, so a status caused by closing doesn't reach the
        // receiver.
        fv::unlistenDirect(env, self, stream, "netStatus", Member::qxFlvResource_HandleNetStatus);
        kit::call(env, api::Member::NetStream_close, stream);
        kit::storeCoerced(self, &fields->m_oStream, nullObjectAtom);
    }
    // Without a transform, a later volume change finds nothing to apply.
    kit::storeCoerced(self, &fields->m_oSoundTransform, nullObjectAtom);
    // The connection is closed after the stream that runs over it.
    Atom connection = kit::slotValue(self, &fields->m_oConnection);
    if (fv::present(connection)) {
        fv::unlistenDirect(env, self, connection, "netStatus", Member::qxFlvResource_HandleNetStatus);
        kit::call(env, api::Member::NetConnection_close, connection);
        kit::storeCoerced(self, &fields->m_oConnection, nullObjectAtom);
    }
}

// Handles the status events of both the connection and the stream; the code text alone tells them
// apart. Codes not listed here are ignored.
void qxFlvResource_HandleNetStatus(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    // A null event leaves the code empty, which matches no branch.
    Atom info = event ? kit::get(env, api::Member::NetStatusEvent_info, event->toAtom()) : nullObjectAtom;
    std::u16string code = kit::textOrEmpty(env, kit::dynamicPropertyIfAny(env, info, "code"));
    if (code == u"NetConnection.Connect.Success") {
        // The stream must exist before success is reported, because the player attaches it to its
        // Video in that very call.
        kit::call(env, Member::qxFlvResource_LoadFLV, self->toAtom());
        fields->m_bConnectionReady = true;
        tellReceiver(env, self, Member::qxIFlvLoader_ConnectSuccess);
    } else if (code == u"NetStream.Play.StreamNotFound") {
        tellReceiver(env, self, Member::qxIFlvLoader_LoadError);
    } else if (code == u"NetStream.Buffer.Full") {
        // Unlike the poll, this branch reports each time the stream says so, so a receiver must
        // accept the report more than once.
        fields->m_bBufferFull = true;
        tellReceiver(env, self, Member::qxIFlvLoader_BufferFull);
    } else if (code == u"NetStream.Play.Start") {
        // Gives the new playback the current volume, including changes made before the stream
        // existed.
        Atom stream = flvStream(env, self);
        if (fv::present(stream))
            kit::set(
                env, api::Member::NetStream_soundTransform, stream, kit::slotValue(self, &fields->m_oSoundTransform));
        tellReceiver(env, self, Member::qxIFlvLoader_PlayStart);
    } else if (code == u"NetStream.Play.Stop") {
        tellReceiver(env, self, Member::qxIFlvLoader_PlayStop);
    } else if (code == u"NetStream.Seek.Notify") {
        tellReceiver(env, self, Member::qxIFlvLoader_SeekNotify);
    } else if (code == u"NetStream.Seek.InvalidTime") {
        Atom stream = flvStream(env, self);
        if (!fv::present(stream))
            return;
        // The stream refused the time, so the seek is repeated at a point it should have. With
        // points at 0, 4 and 8, a refused 6.5 becomes 4; without points it becomes 5.5.
        double asked = kit::toNumber(kit::get(env, Member::qxNetStream_LastSeekPosition, stream));
        double closest = qxFlvResource_FindClosestKeyFrame(self, asked, env);
        kit::call(env, api::Member::NetStream_seek, stream, kit::num(env, closest));
    }
}

// Called on connection success, since a stream needs a connected connection. Everything that reads
// or reports on the stream is set up before play, which comes last.
void qxFlvResource_LoadFLV(EventDispatcherObject* self, MethodEnv* env)
{
    qxFlvResourceInstanceSlots* fields = kit::slots<qxFlvResourceInstanceSlots>(env, self);
    Atom stream = kit::construct(env, ClassNumber::qxNetStream, { kit::slotValue(self, &fields->m_oConnection) });
    // Stored first, as CheckLoaded and HandleNetStatus find the stream through this slot.
    kit::storeCoerced(self, &fields->m_oStream, stream);
    kit::set(env, api::Member::NetStream_bufferTime, stream, kit::num(env, kFlvBufferSeconds));
    fv::listenDirect(env, self, stream, "netStatus", Member::qxFlvResource_HandleNetStatus);
    // The poll starts here and not in the constructor, because until now there was no stream to
    // measure.
    fv::listenDirect(
        env, self, kit::slotValue(self, &fields->m_spTimer), "enterFrame", Member::qxFlvResource_CheckLoaded);
    // The runtime delivers metadata by calling the client object, so it must be in place before
    // play or an early call would be lost.
    kit::set(env, api::Member::NetStream_client, stream,
        kit::construct(env, ClassNumber::qxNetStreamClient, { self->toAtom() }));
    Atom url = resolvedUrl(env, kit::slotValue(self, &fields->m_strFileName));
    tapestry::triggers::trace(env, u"Create FLV Stream: " + kit::textOf(env, url));
    // Starts both the download and the playback, which is why the player pauses the stream in
    // PlayStart when it isn't meant to run.
    kit::call(env, api::Member::NetStream_play, stream, url);
}

} // namespace mvmplus::courseplayer::compiled
