// The progressive FLV player: it owns one stream resource and turns the resource's reports into
// its own states (ready to seek, buffered, playing, position) and into the video object's
// reports, shows the stream in a Video, and defers seeks asked for before it can seek (snapped
// to the file's key frames) and the "updateseek" that follows a confirmed seek by a frame.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Slots/qxFLV.h"
#include "generated/courseplayer/media/qxFLV.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace pv = tapestry::media::video;
using tapestry::SpriteObject;

Atom flvResourceOf(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxFLVInstanceSlots>(env, self)->m_oFlvResource);
}

// Null is an ordinary result here: the resource has no stream until its connection succeeds, and
// again after its Destroy. Callers therefore test the atom with present before they use it.
Atom flvStreamOf(MethodEnv* env, SpriteObject* self)
{
    Atom resource = flvResourceOf(env, self);
    return pv::present(resource) ? kit::get(env, Member::qxFlvResource_Stream, resource) : nullObjectAtom;
}

// The gate for pausing, resuming and seeking the stream. The flag starts from the runtime version,
// turns true when metadata arrives, and is set again from the resource's LoadComplete when the
// download ends.
bool flvControllable(MethodEnv* env, SpriteObject* self)
{
    return (kit::slots<qxFLVInstanceSlots>(env, self)->m_bResourceReady != 0);
}

double flvStreamTime(MethodEnv* env, Atom stream)
{
    return kit::toNumber(kit::get(env, api::Member::NetStream_time, stream));
}

// Adds or removes a handler for this sprite's own frame event. The handlers remove themselves once
// their work is done, so a listener added here acts as a one-frame delay or as a poll until a
// condition holds.
void onEveryFrame(MethodEnv* env, SpriteObject* self, const auto& handler, bool on)
{
    if (on)
        pv::listen(env, self, self->toAtom(), "enterFrame", handler);
    else
        pv::unlisten(env, self, self->toAtom(), "enterFrame", handler);
}

// False below runtime 10.2, read from the version text ("IOS 23,0,0,162"): the second word's first
// two numbers. A text of another form keeps the player controllable.
bool runtimeControllable(MethodEnv* env)
{
    // Stays true unless the text is read to the end and names an older runtime, so a parsing
    // problem never locks the controls.
    bool controllable = true;
    bool read = pv::guarded(env, [&] {
        std::u16string version = kit::textOf(env, kit::getStatic(env, api::Member::Capabilities_static_version));
        size_t space = version.find(u' ');
        // Reading a length from null makes the guarded block fail on purpose, so a text without a
        // space takes the same warning path as other unreadable ones.
        if (space == std::u16string::npos)
            kit::get(env, builtin::Member::Array_length, nullObjectAtom); // the version has no second word
        std::u16string numbers = version.substr(space + 1);
        // With "IOS 23,0,0,162" the numbers are "23,0,0,162", so major is "23" and the rest is
        // "0,0,162", which the second cut shortens to "0". Without a comma, major takes the whole
        // word and minor is empty.
        size_t comma = numbers.find(u',');
        std::u16string major = numbers.substr(0, comma);
        std::u16string minor = comma == std::u16string::npos ? u"" : numbers.substr(comma + 1);
        minor = minor.substr(0, minor.find(u','));
        double first = kit::parseIntOf(env, kit::newText(env, major));
        double second = kit::parseIntOf(env, kit::newText(env, minor));
        // 10,1 gives false, while 10,2 and 23,0 stay controllable. A NaN from either number makes
        // its comparisons false, so it doesn't restrict the player either.
        if (first < 10 || (first == 10 && second < 2))
            controllable = false;
    });
    if (!read)
        tapestry::triggers::trace(env, u"WARNING: Version format changed qxFLV.");
    return read ? controllable : true;
}

} // namespace

void qxFLV_classInit(ClassClosure*, MethodEnv*) { }

// Sets its defaults before the base constructor runs and stores the arguments after it. The
// resource is built last because it takes the file name and this player as its receiver. No
// download begins here; that waits for LoadResource.
void qxFLV_constructor(SpriteObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    qxFLVInstanceSlots* fields = kit::slots<qxFLVInstanceSlots>(env, self);
    tapestry::media::clearSlots(self,
        { &fields->m_oVideo, &fields->m_oFlvResource, &fields->m_dataVideoData, &fields->m_oActionHandler,
            &fields->m_oSlideOwner });
    kit::storeCoerced(self, &fields->m_strFileName, kit::textAtom(env, ""));
    fields->m_nDuration = 0;
    // -1 stands for no waiting seek. Zero can't serve, since a seek to the very start is a real
    // request and SeekReady accepts values from 0 up.
    fields->m_nSeakOnReadyPosition = -1;
    fields->m_nCurPosition = 0;
    fields->m_bResourceReady = true;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_dataVideoData, data);
    kit::storeCoerced(self, &fields->m_oSlideOwner, slide);
    // Replaces the provisional true set before the base constructor. On an older runtime the
    // player stays uncontrollable until metadata or the complete file arrives.
    fields->m_bResourceReady = runtimeControllable(env);
    kit::storeCoerced(self, &fields->m_strFileName,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data))));
    (fields->m_nDuration = pv::intOf(kit::getIfAny(env, Member::qdVideoData_duration, data)));
    kit::storeCoerced(self, &fields->m_oFlvResource,
        kit::construct(env, ClassNumber::qxFlvResource,
            { handler, self->toAtom(), kit::slotValue(self, &fields->m_strFileName) }));
}

// A null url gives false before its units are read.
bool qxFLV_static_IsFlv(ClassClosure*, String* url, MethodEnv*)
{
    return url && pv::endsWith4(kit::units(url), u".flv");
}

// Either sign is enough: a url ending in .flv, or a type that is exactly "flv". A url such as
// "clip?id=3" is thus accepted when its data names the type.
bool qxFLV_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    return pv::endsWith4(kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data)), u".flv")
        || kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_type, data)) == u"flv";
}

// The instance form of the static test. The static method doesn't use its class argument, so null
// may be passed for it.
bool qxFLV__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    return qxFLV_static_CompatibleType(nullptr, data, env);
}

// The value is a percentage: the resource divides it by 100 and multiplies it by the course
// volume. It is also kept in the player's own slot, whether or not a resource exists.
void qxFLV_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    (kit::slots<qxFLVInstanceSlots>(env, self)->m_nVolume = value);
    Atom resource = flvResourceOf(env, self);
    if (pv::present(resource))
        kit::set(env, Member::qxFlvResource_Volume, resource, kit::Ai(env, value));
}

// The length comes from the video data, not from the stream or its metadata. It shares the unit of
// the seek positions, milliseconds, because GetKeyFramePosition compares the two directly.
int32_t qxFLV_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxFLVInstanceSlots>(env, self)->m_nDuration;
}

// An estimate that treats bytes and time as proportional. With 2 MB of 8 MB loaded and a duration
// of 60000, the result is 15000.
int32_t qxFLV_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    Atom stream = flvStreamOf(env, self);
    if (!pv::present(stream))
        return 0;
    double total = kit::toNumber(kit::get(env, api::Member::NetStream_bytesTotal, stream));
    // The total is 0 while the size of the file is unknown; returning here avoids dividing by it.
    if (total == 0)
        return 0;
    double loaded = kit::toNumber(kit::get(env, api::Member::NetStream_bytesLoaded, stream));
    return pv::toInt(loaded / total * kit::slots<qxFLVInstanceSlots>(env, self)->m_nDuration);
}

// While playing, the stream's clock is the source; otherwise it is m_nCurPosition, which the
// pause, stop and seek methods maintain. Both are in seconds and the result is in milliseconds, so
// 12.5 becomes 12500.
int32_t qxFLV_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    Atom stream = flvStreamOf(env, self);
    double seconds = kit::slots<qxFLVInstanceSlots>(env, self)->m_bPlaying && pv::present(stream)
        ? flvStreamTime(env, stream)
        : kit::slots<qxFLVInstanceSlots>(env, self)->m_nCurPosition;
    return pv::toInt(seconds * 1000);
}

bool qxFLV_Playing_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxFLVInstanceSlots>(env, self)->m_bPlaying != 0);
}
bool qxFLV_BufferLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxFLVInstanceSlots>(env, self)->m_bBufferReady != 0);
}
bool qxFLV_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    Atom resource = flvResourceOf(env, self);
    return pv::present(resource) && atomToBoolean(kit::get(env, Member::qxFlvResource_LoadComplete, resource));
}

// The playing flag falls and "stop" is reported even when there is no stream to pause. The
// position is read after the pause so that PlayHeadTime, which now uses the stored value, agrees
// with the halted stream.
void qxFLV_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxFLVInstanceSlots>(env, self)->m_bPlaying = false);
    Atom stream = flvStreamOf(env, self);
    if (flvControllable(env, self) && pv::present(stream)) {
        kit::call(env, api::Member::NetStream_pause, stream);
        (kit::slots<qxFLVInstanceSlots>(env, self)->m_nCurPosition = flvStreamTime(env, stream));
    }
    pv::report(env, self, "stop");
}

// Records the wish to play even when the stream can't be resumed yet. PlayStart then lets the
// stream run on, and SeekReady sees the flag and calls this method again a frame later.
void qxFLV_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxFLVInstanceSlots>(env, self)->m_bPlaying = true);
    Atom stream = flvStreamOf(env, self);
    if (flvControllable(env, self) && pv::present(stream))
        kit::call(env, api::Member::NetStream_resume, stream);
    pv::report(env, self, "start");
}

void qxFLV_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    qxFLVInstanceSlots* fields = kit::slots<qxFLVInstanceSlots>(env, self);
    // Too early to seek: the position is kept for SeekReady, and a later request replaces an
    // earlier one. No "seek" is reported until the seek is really made.
    if (!fields->m_bSeekReady || !flvControllable(env, self)) {
        fields->m_nSeakOnReadyPosition = position;
        return;
    }
    double seconds = position / 1000.0;
    Atom resource = flvResourceOf(env, self);
    // Snaps only when the file has seek points; without them the time goes to the stream
    // unchanged, because FindClosestKeyFrame would take a second off. With points at 0, 4 and 8,
    // position 6500 becomes 6.5 seconds and then 4.
    if (atomToBoolean(kit::call(env, Member::qxFlvResource_HasSeekpoints, resource)))
        seconds = kit::toNumber(
            kit::call(env, Member::qxFlvResource_FindClosestKeyFrame, resource, kit::num(env, seconds)));
    Atom stream = flvStreamOf(env, self);
    if (pv::present(stream))
        kit::call(env, api::Member::NetStream_seek, stream, kit::num(env, seconds));
    // A player at rest reports its stored position, so the new one must be written here. During
    // playback the stream's clock supplies it.
    if (!fields->m_bPlaying)
        fields->m_nCurPosition = seconds;
    pv::report(env, self, "seek");
}

// Repeated calls do no harm, since the resource connects only on the first one.
void qxFLV_LoadResource(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxFlvResource_LoadResource, flvResourceOf(env, self));
}

String* qxFLV_Url_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::slotValue(self, &kit::slots<qxFLVInstanceSlots>(env, self)->m_strFileName));
}

// Tells where a seek to this position would land, without seeking. With points at 0, 4 and 8
// seconds, 6500 gives 4000. The position comes back unchanged before seeking is possible, without
// seek points, or when it lies beyond the duration.
int32_t qxFLV_GetKeyFramePosition(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!kit::slots<qxFLVInstanceSlots>(env, self)->m_bSeekReady || !flvControllable(env, self))
        return position;
    int32_t duration = kit::slots<qxFLVInstanceSlots>(env, self)->m_nDuration;
    tapestry::triggers::trace(env, kit::numberText(env, position) + u" : " + kit::numberText(env, duration));
    Atom resource = flvResourceOf(env, self);
    if (duration >= position && atomToBoolean(kit::call(env, Member::qxFlvResource_HasSeekpoints, resource)))
        position = pv::toInt(kit::toNumber(kit::call(env, Member::qxFlvResource_FindClosestKeyFrame, resource,
                                 kit::num(env, position / 1000.0)))
            * 1000);
    return position;
}

Atom qxFLV_SlideOwner_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slotValue(self, &kit::slots<qxFLVInstanceSlots>(env, self)->m_oSlideOwner);
}

// Reports in a fixed order: "buffered" if it wasn't sent before, "stop" through PauseVideo if the
// player isn't playing, and "loaded" last. The resource sets its LoadComplete before calling this,
// so the flag read here makes the player controllable even on an older runtime.
void qxFLV_FlvLoadComplete(SpriteObject* self, Atom resource, MethodEnv* env)
{
    qxFLVInstanceSlots* fields = kit::slots<qxFLVInstanceSlots>(env, self);
    (fields->m_bResourceReady = atomToBoolean(kit::get(env, Member::qxFlvResource_LoadComplete, resource)));
    // This flag is shared with SeekReady, so "buffered" goes out once, whichever of the two comes
    // first.
    if (!fields->m_bBufferReady) {
        fields->m_bBufferReady = true;
        pv::report(env, self, "buffered");
    }
    if (!fields->m_bPlaying) {
        Atom stream = flvStreamOf(env, self);
        if (pv::present(stream))
            kit::call(env, api::Member::NetStream_seek, stream, kit::num(env, 0));
        kit::call(env, Member::qxIVideo_PauseVideo, self->toAtom());
    }
    pv::report(env, self, "loaded");
}

void qxFLV_LoadError(SpriteObject* self, Atom, MethodEnv* env) { pv::report(env, self, "loaderror"); }

// Metadata makes the player controllable whatever the version check found. SeekReady then runs
// from the next frame event rather than inside this callback.
void qxFLV_OnMetaData(SpriteObject* self, Atom, MethodEnv* env)
{
    (kit::slots<qxFLVInstanceSlots>(env, self)->m_bResourceReady = true);
    onEveryFrame(env, self, Member::qxFLV_SeekReady, true);
}

void qxFLV_ConnectionLost(SpriteObject*, Atom, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"qxFLV Connection Lost");
}

// The resource creates its stream before it reports success, so there is one to attach here. The
// Video takes the size the sprite has now; Redraw carries later size changes over to it.
void qxFLV_ConnectSuccess(SpriteObject* self, Atom, MethodEnv* env)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    Atom video = tapestry::media::newOf(
        env, "lumen.media", "Video", { kit::Ai(env, f->m_nWidth), kit::Ai(env, f->m_nHeight) });
    kit::storeCoerced(self, &kit::slots<qxFLVInstanceSlots>(env, self)->m_oVideo, video);
    kit::set(env, api::Member::Video_smoothing, video, trueAtom);
    kit::call(env, api::Member::Video_attachNetStream, video, flvStreamOf(env, self));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), video);
}

// The stream begins to run as soon as the resource plays the url. If nobody has asked for
// playback, it is put back to the start and paused, which also reports "stop".
void qxFLV_PlayStart(SpriteObject* self, Atom, MethodEnv* env)
{
    if (!flvControllable(env, self) || kit::slots<qxFLVInstanceSlots>(env, self)->m_bPlaying)
        return;
    Atom stream = flvStreamOf(env, self);
    if (pv::present(stream))
        kit::call(env, api::Member::NetStream_seek, stream, kit::num(env, 0));
    kit::call(env, Member::qxIVideo_PauseVideo, self->toAtom());
}

// Stores the final time because PlayHeadTime stops using the stream once the flag falls. Reaching
// the end is reported as "complete", not as "stop".
void qxFLV_PlayStop(SpriteObject* self, Atom, MethodEnv* env)
{
    (kit::slots<qxFLVInstanceSlots>(env, self)->m_bPlaying = false);
    Atom stream = flvStreamOf(env, self);
    if (flvControllable(env, self) && pv::present(stream))
        (kit::slots<qxFLVInstanceSlots>(env, self)->m_nCurPosition = flvStreamTime(env, stream));
    pv::report(env, self, "complete");
}

// Calls SeekReady directly with a null event, which it doesn't read. The resource can report a
// full buffer more than once, and SeekReady tolerates repeats.
void qxFLV_BufferFull(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxFLV_SeekReady, self->toAtom(), nullObjectAtom);
}

void qxFLV_SeekNotify(SpriteObject* self, Atom, MethodEnv* env)
{
    onEveryFrame(env, self, Member::qxFLV_UpdateSeek, true);
}

void qxFLV_SeekReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxFLVInstanceSlots* fields = kit::slots<qxFLVInstanceSlots>(env, self);
    // Still not controllable: listen for the next frame and try again. Until this passes,
    // m_bSeekReady stays false and SeekTo keeps storing its requests.
    if (!flvControllable(env, self)) {
        onEveryFrame(env, self, Member::qxFLV_SeekReady, true);
        return;
    }
    if (!fields->m_bBufferReady) {
        fields->m_bBufferReady = true;
        pv::report(env, self, "buffered");
    }
    onEveryFrame(env, self, Member::qxFLV_SeekReady, false);
    // Must be set before the waiting seek is replayed, or SeekTo would only store the position
    // again.
    fields->m_bSeekReady = true;
    int32_t pending = fields->m_nSeakOnReadyPosition;
    if (pending >= 0) {
        kit::call(env, Member::qxIVideo_SeekTo, self->toAtom(), kit::Ai(env, pending));
        fields->m_nSeakOnReadyPosition = -1;
    }
    // An earlier PlayVideo may have set just the flag, so playback is asked for again, one frame
    // after any seek made above.
    if (fields->m_bPlaying)
        onEveryFrame(env, self, Member::qxFLV_PlayOnFrame, true);
}

// Removes itself first, so one request leads to one PlayVideo call.
void qxFLV_PlayOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    onEveryFrame(env, self, Member::qxFLV_PlayOnFrame, false);
    kit::call(env, Member::qxIVideo_PlayVideo, self->toAtom());
}

void qxFLV_UpdateSeek(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    onEveryFrame(env, self, Member::qxFLV_UpdateSeek, false);
    pv::report(env, self, "updateseek");
}

void qxFLV_Redraw(SpriteObject* self, MethodEnv* env)
{
    // The base class redraws first. Before the connection succeeds there is no Video, and nothing
    // more needs to be sized.
    kit::callSuper(env, Member::qxFLV_Redraw, self);
    Atom video = kit::slotValue(self, &kit::slots<qxFLVInstanceSlots>(env, self)->m_oVideo);
    if (!pv::present(video))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    kit::set(env, api::Member::DisplayObject_width, video, kit::num(env, f->m_nWidth));
    kit::set(env, api::Member::DisplayObject_height, video, kit::num(env, f->m_nHeight));
}

// Destroys the resource only once its file is complete; a resource still downloading keeps its
// stream, paused.
void qxFLV_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The flag is raised before any work, so a second call does nothing and the base class is
    // destroyed once.
    if (kit::slots<qxFLVInstanceSlots>(env, self)->m_bDestroyed)
        return;
    (kit::slots<qxFLVInstanceSlots>(env, self)->m_bDestroyed = true);
    // The pause comes before the resource is destroyed, because the resource's Destroy closes its
    // stream and drops it.
    Atom stream = flvStreamOf(env, self);
    if (pv::present(stream))
        kit::call(env, api::Member::NetStream_pause, stream);
    Atom resource = flvResourceOf(env, self);
    if (pv::present(resource) && atomToBoolean(kit::get(env, Member::qxFlvResource_LoadComplete, resource)))
        kit::call(env, Member::qxFlvResource_Destroy, resource);
    kit::callSuper(env, Member::qxFLV_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
