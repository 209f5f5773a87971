// One progressively downloaded video file: a connection without a server, the course's net stream
// that downloads and plays it, its metadata and seek points, buffering and download progress
// polled once a frame, and its volume (own times the course's). It reports to one receiver
// (a qxIFlvLoader), which may be exchanged while it lives.

#include "courseplayer/media/SoundSupport.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/Ids/qxNetStream.h"
#include "generated/courseplayer/media/Ids/qxNetStreamClient.h"
#include "generated/courseplayer/media/qxFlvResource.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace fv = tapestry::media::video;
namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;

constexpr double kFlvBufferSeconds = 5;

Atom flvReceiver(MethodEnv* env, EventDispatcherObject* self) { return rt::field(env, self, "m_oFlvLoader"); }

void tellReceiver(MethodEnv* env, EventDispatcherObject* self, const char* what)
{
    Atom receiver = flvReceiver(env, self);
    if (fv::present(receiver))
        rt::callMethod(env, receiver, what, { self->toAtom() });
}

Atom flvStream(MethodEnv* env, EventDispatcherObject* self) { return rt::field(env, self, "m_oStream"); }

double streamNumber(MethodEnv* env, Atom stream, const char* name)
{
    return rt::toNumber(rt::getProperty(env, stream, name));
}

// The resource's own volume times the course volume, or its own without an action handler.
double effectiveVolume(MethodEnv* env, EventDispatcherObject* self)
{
    double own = fv::numberField(env, self, "m_nVolume");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    return fv::present(handler) ? own * (tapestry::media::playerVolume(env, handler) / 100) : own;
}

void applyFlvVolume(MethodEnv* env, EventDispatcherObject* self)
{
    Atom transform = rt::field(env, self, "m_oSoundTransform");
    if (!fv::present(transform))
        return;
    rt::setProperty(env, transform, "volume", rt::num(env, effectiveVolume(env, self)));
    Atom stream = flvStream(env, self);
    if (fv::present(stream))
        rt::setProperty(env, stream, "soundTransform", transform);
}

// The URL the course's file road gives the file: the local copy when there is one, else the remote.
Atom resolvedUrl(MethodEnv* env, Atom file)
{
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Atom loader = rt::construct(
        env, ClassNumber::qxIOSLoader, { rt::getProperty(env, utils, "LoadManager"), falseAtom, falseAtom });
    rt::setProperty(env, loader, "FileName", file);
    bool local = atomToBoolean(rt::callMethod(env, loader, "IsLocal"));
    return rt::getProperty(env, loader, local ? "IOSUrl" : "RemoteUrl");
}

} // namespace

void qxFlvResource_classInit(ClassClosure*, MethodEnv*) { }

void qxFlvResource_constructor(EventDispatcherObject* self, Atom handler, Atom loader, String* fileName, MethodEnv* env)
{
    rt::setField(env, self, "m_oMetaData", nullObjectAtom);
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, ""));
    fv::setNumber(env, self, "m_nVolume", 1);
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_arrKeyFrames", rt::newArray(env));
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::setField(env, self, "m_strFileName", fileName ? rt::A(fileName) : rt::textAtom(env, ""));
    rt::setField(env, self, "m_spTimer", tapestry::media::newOf(env, "lumen.display", "Sprite"));
    rt::setField(env, self, "m_oFlvLoader", loader);
    Atom connection = tapestry::media::newOf(env, "lumen.net", "NetConnection");
    rt::setField(env, self, "m_oConnection", connection);
    fv::listenDirect(env, self, connection, "netStatus", "HandleNetStatus");
    double own = fv::numberField(env, self, "m_nVolume");
    if (fv::present(handler)) {
        rt::setField(env, self, "m_oSoundTransform",
            tapestry::media::newTransform(env, own * (tapestry::media::playerVolume(env, handler) / 100), 0));
        fv::listenDirect(env, self, handler, "wg_volume_changed", "UpdateVolume");
    } else {
        rt::setField(env, self, "m_oSoundTransform", tapestry::media::newTransform(env, own, 0));
    }
}

Atom qxFlvResource_FlvLoader_get(EventDispatcherObject* self, MethodEnv* env) { return flvReceiver(env, self); }
String* qxFlvResource_FileName_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strFileName"));
}
tapestry::NetConnectionObject* qxFlvResource_Connection_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::objectOf<tapestry::NetConnectionObject>(rt::field(env, self, "m_oConnection"));
}
tapestry::NetStreamObject* qxFlvResource_Stream_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stream = flvStream(env, self);
    return fv::present(stream) ? rt::objectOf<tapestry::NetStreamObject>(stream) : nullptr;
}
Atom qxFlvResource_MetaData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_oMetaData");
}
bool qxFlvResource_ReceivedMetaData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return fv::boolField(env, self, "m_bReceivedMetaData");
}
bool qxFlvResource_ConnectionReady_get(EventDispatcherObject* self, MethodEnv* env)
{
    return fv::boolField(env, self, "m_bConnectionReady");
}
bool qxFlvResource_LoadComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    return fv::boolField(env, self, "m_bLoadComplete");
}
bool qxFlvResource_BufferFull_get(EventDispatcherObject* self, MethodEnv* env)
{
    return fv::boolField(env, self, "m_bBufferFull");
}

void qxFlvResource_LoadResource(EventDispatcherObject* self, MethodEnv* env)
{
    if (fv::boolField(env, self, "m_bConnected"))
        return;
    fv::setBool(env, self, "m_bConnected", true);
    Atom connection = rt::field(env, self, "m_oConnection");
    if (fv::present(connection))
        rt::callMethod(env, connection, "connect", { nullObjectAtom });
}

void qxFlvResource_ChangeFlvLoader(EventDispatcherObject* self, Atom loader, MethodEnv* env)
{
    tellReceiver(env, self, "ConnectionLost");
    rt::setField(env, self, "m_oFlvLoader", loader);
}

bool qxFlvResource_HasSeekpoints(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::lengthOf(env, rt::field(env, self, "m_arrKeyFrames")) > 0;
}

// The last seek point at or before t; the first when t lies before it. Without seek points, one
// second earlier. Never negative.
double qxFlvResource_FindClosestKeyFrame(EventDispatcherObject* self, double time, MethodEnv* env)
{
    Atom points = rt::field(env, self, "m_arrKeyFrames");
    uint32_t n = rt::lengthOf(env, points);
    double result = time - 1;
    if (n > 0) {
        auto at = [&](uint32_t i) { return rt::toNumber(rt::itemOf(env, points, i)); };
        uint32_t i = 0;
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
    fv::guarded(env, [&] {
        fv::setBool(env, self, "m_bReceivedMetaData", true);
        rt::setField(env, self, "m_oMetaData", info);
        Atom points = rt::field(env, self, "m_arrKeyFrames");
        if (rt::lengthOf(env, points) > 0)
            return;
        Atom entries = fv::memberOf(env, info, "seekpoints");
        if (!atomIsObject(entries) || atomIsNullOrUndefined(entries))
            return;
        for (Atom key : rt::keysOf(env, entries)) {
            Atom entry = rt::getPublicMember(env, entries, rt::newText(env, rt::textOf(env, key)));
            // A point that is not a record with a time ends the collection; those before it stay.
            if (!atomIsObject(entry) || atomIsNullOrUndefined(entry))
                return;
            Atom time = rt::optionalMember(env, entry, "time");
            if (time == undefinedAtom)
                return;
            rt::push(env, points, rt::num(env, rt::toNumber(time)));
        }
    });
    tellReceiver(env, self, "OnMetaData");
}

void qxFlvResource_CheckLoaded(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stream = flvStream(env, self);
    auto complete = [&] {
        stream = flvStream(env, self);
        if (!fv::present(stream))
            return false;
        double total = streamNumber(env, stream, "bytesTotal");
        return total != 0 && streamNumber(env, stream, "bytesLoaded") >= total;
    };
    if (complete()) {
        Atom timer = rt::field(env, self, "m_spTimer");
        if (fv::present(timer))
            fv::unlistenDirect(env, self, timer, "enterFrame", "CheckLoaded");
        fv::setBool(env, self, "m_bLoadComplete", true);
        tellReceiver(env, self, "FlvLoadComplete");
    }
    stream = flvStream(env, self);
    if (!fv::present(stream))
        return;
    bool full = streamNumber(env, stream, "bufferLength") >= kFlvBufferSeconds || complete();
    if (full && !fv::boolField(env, self, "m_bBufferFull")) {
        fv::setBool(env, self, "m_bBufferFull", true);
        tellReceiver(env, self, "BufferFull");
    }
}

void qxFlvResource_UpdateVolume(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    applyFlvVolume(env, self);
}

void qxFlvResource_Volume_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    fv::setNumber(env, self, "m_nVolume", value / 100.0);
    applyFlvVolume(env, self);
}

void qxFlvResource_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom timer = rt::field(env, self, "m_spTimer");
    if (fv::present(timer)) {
        fv::unlistenDirect(env, self, timer, "enterFrame", "CheckLoaded");
        rt::setField(env, self, "m_spTimer", nullObjectAtom);
    }
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (fv::present(handler))
        fv::unlistenDirect(env, self, handler, "wg_volume_changed", "UpdateVolume");
    Atom stream = flvStream(env, self);
    if (fv::present(stream)) {
        fv::unlistenDirect(env, self, stream, "netStatus", "HandleNetStatus");
        rt::callMethod(env, stream, "close");
        rt::setField(env, self, "m_oStream", nullObjectAtom);
    }
    rt::setField(env, self, "m_oSoundTransform", nullObjectAtom);
    Atom connection = rt::field(env, self, "m_oConnection");
    if (fv::present(connection)) {
        fv::unlistenDirect(env, self, connection, "netStatus", "HandleNetStatus");
        rt::callMethod(env, connection, "close");
        rt::setField(env, self, "m_oConnection", nullObjectAtom);
    }
}

void qxFlvResource_HandleNetStatus(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom info = event ? rt::getProperty(env, event->toAtom(), "info") : nullObjectAtom;
    std::u16string code = fv::textMember(env, info, "code");
    if (code == u"NetConnection.Connect.Success") {
        rt::callMethod(env, self->toAtom(), "LoadFLV");
        fv::setBool(env, self, "m_bConnectionReady", true);
        tellReceiver(env, self, "ConnectSuccess");
    } else if (code == u"NetStream.Play.StreamNotFound") {
        tellReceiver(env, self, "LoadError");
    } else if (code == u"NetStream.Buffer.Full") {
        fv::setBool(env, self, "m_bBufferFull", true);
        tellReceiver(env, self, "BufferFull");
    } else if (code == u"NetStream.Play.Start") {
        Atom stream = flvStream(env, self);
        if (fv::present(stream))
            rt::setProperty(env, stream, "soundTransform", rt::field(env, self, "m_oSoundTransform"));
        tellReceiver(env, self, "PlayStart");
    } else if (code == u"NetStream.Play.Stop") {
        tellReceiver(env, self, "PlayStop");
    } else if (code == u"NetStream.Seek.Notify") {
        tellReceiver(env, self, "SeekNotify");
    } else if (code == u"NetStream.Seek.InvalidTime") {
        Atom stream = flvStream(env, self);
        if (!fv::present(stream))
            return;
        double asked = rt::toNumber(rt::getProperty(env, stream, "LastSeekPosition"));
        double closest = qxFlvResource_FindClosestKeyFrame(self, asked, env);
        rt::callMethod(env, stream, "seek", { rt::num(env, closest) });
    }
}

void qxFlvResource_LoadFLV(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stream = rt::construct(env, ClassNumber::qxNetStream, { rt::field(env, self, "m_oConnection") });
    rt::setField(env, self, "m_oStream", stream);
    rt::setProperty(env, stream, "bufferTime", rt::num(env, kFlvBufferSeconds));
    fv::listenDirect(env, self, stream, "netStatus", "HandleNetStatus");
    fv::listenDirect(env, self, rt::field(env, self, "m_spTimer"), "enterFrame", "CheckLoaded");
    rt::setProperty(env, stream, "client", rt::construct(env, ClassNumber::qxNetStreamClient, { self->toAtom() }));
    Atom url = resolvedUrl(env, rt::field(env, self, "m_strFileName"));
    rt::trace(env, u"Create FLV Stream: " + rt::textOf(env, url));
    rt::callMethod(env, stream, "play", { url });
}

} // namespace mvmplus::courseplayer::compiled
