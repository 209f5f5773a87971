// The stage video's stream and playback: the long-video rule off Wi-Fi, the progressive
// connection and its stream, the status codes that mark it loaded, failed or ended, readiness
// ("buffered" once both the poster and the video side are settled), play, pause and the seek that
// waits until 100 ms after the stream started, and the stream client's callbacks.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/StageVideoSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Slots/qxStageVideo.h"
#include "generated/courseplayer/media/qxStageVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace sv = tapestry::media::stagevideo;
using tapestry::SpriteObject;

// Milliseconds that must have passed since the last Play.Start or Buffer.Full status before SeekTo
// sends a seek to the stream.
constexpr int32_t kStageSeekSettleMs = 100;

// A missing event or a status without a code gives an empty text, which matches none of the codes
// the handlers compare with.
std::u16string svCode(MethodEnv* env, tapestry::EventObject* event)
{
    Atom info = event ? kit::get(env, api::Member::NetStatusEvent_info, event->toAtom()) : nullObjectAtom;
    return kit::textOrEmpty(env, kit::dynamicPropertyIfAny(env, info, "code"));
}

// Marks the video half as settled, whether it succeeded, failed or was held back. SetReady then
// decides whether the poster half is settled as well.
void svSettleVideo(MethodEnv* env, SpriteObject* self)
{
    (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bVideoReady = true);
    kit::call(env, Member::qxStageVideo_SetReady, self->toAtom());
}

// Resumed while playing is wanted, else paused; the hole opened and the poster taken away.
void svShowStream(MethodEnv* env, SpriteObject* self)
{
    // Index 0 puts the mask beneath the other children. A child that is already there is moved,
    // not doubled, so each seek may come through here again.
    kit::call(env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(),
        kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_spMask), kit::Ai(env, 0));
    kit::call(env, Member::qxStageVideo_RemovePoster, self->toAtom());
    (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bLoading = false);
    svSettleVideo(env, self);
}

// Traces each entry as "key = value". Null and undefined are spelled out separately, and anything
// that is not an object is ignored.
void svTraceEntries(MethodEnv* env, Atom info)
{
    if (!atomIsObject(info) || atomIsNullOrUndefined(info))
        return;
    for (Atom key : kit::keysOf(env, info)) {
        Atom value = kit::dynamicProperty(env, info, kit::newText(env, kit::textOf(env, key)));
        tapestry::triggers::trace(env,
            kit::textOf(env, key) + u" = "
                + (kit::isNothing(value) ? (value == undefinedAtom ? u"undefined" : u"null")
                                         : kit::textOf(env, value)));
    }
}

} // namespace

// Poster and video may settle in either order; whichever comes second gets past the test and
// reports. m_bResourceReady then blocks further calls, so later settling, after a seek for
// example, reports nothing.
void qxStageVideo_SetReady(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    if (fields->m_bResourceReady || !fields->m_bImageReady || !fields->m_bVideoReady)
        return;
    fields->m_bResourceReady = true;
    sv::report(env, self, "buffered");
}

// `force` skips the Wi-Fi rule: PosterClicked passes true after checking the rule itself,
// PlayVideo passes false. A video that is held back is settled without a connection, so readiness
// does not wait for it.
void qxStageVideo_InitStreamingVideo(SpriteObject* self, bool force, MethodEnv* env)
{
    if (!force && sv::heldOffWifi(env, self)) {
        svSettleVideo(env, self);
        return;
    }
    Atom connection = tapestry::media::newOf(env, "lumen.net", "NetConnection");
    // Stored before connecting, because CreateStageVideo takes the connection from this slot.
    kit::storeCoerced(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_oNetConnection, connection);
    sv::listenDirect(env, self, connection, "netStatus", Member::qxStageVideo_onNetStatus, true);
    sv::listenDirect(env, self, connection, "securityError", Member::qxStageVideo_onSecurityErrorHandler, true);
    // A null address means no media server, as progressive files need. The success status leads to
    // onNetStatus, which creates the stream, so the listeners have to be in place before this
    // call.
    kit::call(env, api::Member::NetConnection_connect, connection, nullObjectAtom);
}

void qxStageVideo_PosterClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (sv::heldOffWifi(env, self)) {
        Atom slide = kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_oSlideOwner);
        Atom parent = sv::present(slide) ? kit::get(env, Member::qxSlideBase_SlideOwner, slide) : nullObjectAtom;
        // Nothing else changes while the rule holds the video back, so a later click goes through
        // the same check again.
        kit::construct(env, ClassNumber::iosError, { parent, kit::Ai(env, 5), kit::textAtom(env, "") });
        return;
    }
    (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bPlaying = true);
    kit::call(env, Member::qxStageVideo_InitStreamingVideo, self->toAtom(), trueAtom);
}

// Goes on to the stream only after a successful connection. m_bCreated is set by SetStageVideo
// once playback has started, so a further success status does not build a second stream over a
// running one.
void qxStageVideo_onNetStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (svCode(env, event) == u"NetConnection.Connect.Success"
        && !kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bCreated)
        kit::call(env, Member::qxStageVideo_CreateStageVideo, self->toAtom());
}

// Ends the attempt: no more connection events are heard and the video is settled. The connection
// stays in its slot until ReleaseStageVideo closes it.
void qxStageVideo_onSecurityErrorHandler(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"Security Error");
    Atom connection = kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_oNetConnection);
    if (sv::present(connection)) {
        sv::unlistenDirect(env, self, connection, "netStatus", Member::qxStageVideo_onNetStatus);
        sv::unlistenDirect(env, self, connection, "securityError", Member::qxStageVideo_onSecurityErrorHandler);
    }
    svSettleVideo(env, self);
}

// Builds the stream and asks for the plane, but plays nothing. Playback begins in SetStageVideo,
// after the manager has decided at the end of the frame and handed over on the next.
void qxStageVideo_CreateStageVideo(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom connection = kit::slotValue(self, &fields->m_oNetConnection);
    Atom stream
        = tapestry::media::newOf(env, "lumen.net", "NetStream", { connection, kit::textAtom(env, "connectToQDX") });
    kit::storeCoerced(self, &fields->m_oNetStream, stream);
    // These three listeners are taken off again in ReleaseStageVideo; one added here needs its
    // counterpart there.
    sv::listenDirect(env, self, stream, "netStatus", Member::qxStageVideo_OnNetStreamStatus);
    sv::listenDirect(env, self, stream, "ioError", Member::qxStageVideo_OnNetStreamError);
    sv::listenDirect(env, self, stream, "asyncError", Member::qxStageVideo_OnNetStreamAsyncError);
    // Stream and connection call methods by name on their client object, and a missing one is
    // raised as an asynchronous error. The same object serves both.
    Atom client = kit::newPlainObject(env);
    // The stream's callbacks, under the names the stream calls them by.
    kit::setDynamicProperty(env, client, "onMetaData", sv::boundHandler(env, self, Member::qxStageVideo_onMetaData));
    kit::setDynamicProperty(env, client, "onCuePoint", sv::boundHandler(env, self, Member::qxStageVideo_onCuePoint));
    kit::setDynamicProperty(env, client, "onBWDone", sv::boundHandler(env, self, Member::qxStageVideo_onBWDone));
    kit::setDynamicProperty(env, client, "onBWCheck", sv::boundHandler(env, self, Member::qxStageVideo_onBWCheck));
    kit::set(env, api::Member::NetStream_client, stream, client);
    kit::set(env, api::Member::NetConnection_client, connection, client);
    // A video that still has its plane does not queue another request.
    if (!sv::present(kit::slotValue(self, &fields->m_oStageVideo)))
        sv::callManager(env, Member::qxStageVideoManager_RequestStageVideo, self->toAtom());
}

void qxStageVideo_OnNetStreamStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    std::u16string code = svCode(env, event);
    // A file that cannot be played still settles the video, so "buffered" is not held up, and the
    // loading sign is taken away.
    if (code == u"NetStream.Play.StreamNotFound" || code == u"NetStream.Play.Failed") {
        svSettleVideo(env, self);
        sv::removeFromParent(env, kit::slotValue(self, &fields->m_doLoading));
    } else if (code == u"NetStream.Play.Start" || code == u"NetStream.Buffer.Full") {
        // SeekTo measures its waiting time from this moment.
        fields->m_nLastBufferTime = sv::timerMs(env);
        // The first such status makes the video loaded, and OnBufferReady pauses it. A later one
        // resumes the stream through PlayVideo, if playing is still wanted.
        if (!fields->m_bLoaded)
            kit::call(env, Member::qxStageVideo_OnBufferReady, self->toAtom());
        else if (fields->m_bPlaying)
            kit::call(env, Member::qxIVideo_PlayVideo, self->toAtom());
    } else if (code == u"NetStream.Seek.Notify") {
        kit::call(env, Member::qxStageVideo_OnSeekLoaded, self->toAtom());
    } else if (code == u"NetStream.Play.Stop") {
        fields->m_bPlaying = false;
        int32_t duration = fields->m_nDuration;
        // Allows the end to fall up to 500 ms short. With a duration of 8000 the threshold is
        // 7500, so a stop at 7.6 seconds is complete and one at 3 seconds is not. A clip of 300 ms
        // keeps 300, since 300 - 500 would be negative.
        int32_t threshold = duration - 500 >= 0 ? duration - 500 : duration;
        if (fields->m_bLoaded && sv::streamSeconds(env, self) * 1000 >= threshold)
            sv::report(env, self, "complete");
    }
}

// Only traces. The listener matters all the same, because an error event that nobody listens to is
// raised as an unhandled error.
void qxStageVideo_OnNetStreamError(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"NetStream Error Event");
}

void qxStageVideo_OnNetStreamAsyncError(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"NetStream Async Error Event");
}

// Watches the clock in case no status code announces the start: the first time above zero makes
// the video loaded. If it is loaded but the clock is still at zero, the viewport is placed once
// the sprite is on stage. A loaded stream with a running clock needs nothing from it.
void qxStageVideo_MonitorVideo(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The stream has been released, so there is nothing left to watch.
    if (!sv::present(sv::netStream(env, self))) {
        sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_MonitorVideo, false);
        return;
    }
    bool loaded = (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bLoaded != 0);
    if (sv::streamSeconds(env, self) > 0) {
        if (!loaded) {
            sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_MonitorVideo, false);
            kit::call(env, Member::qxStageVideo_OnBufferReady, self->toAtom());
        }
    } else if (loaded && sv::present(kit::get(env, api::Member::DisplayObject_stage, self->toAtom()))) {
        sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_MonitorVideo, false);
        kit::call(env, Member::qxStageVideo_UpdateStageVideo, self->toAtom(), nullObjectAtom);
    }
}

// Reached from the status handler or from MonitorVideo, whichever notices first; setting m_bLoaded
// at once shuts out the other. The stream is paused, and UpdateSeekReady shows it on the next
// enterFrame.
void qxStageVideo_OnBufferReady(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bLoaded = true);
    kit::call(env, Member::qxStageVideo_UpdateStageVideo, self->toAtom(), nullObjectAtom);
    kit::call(env, api::Member::NetStream_pause, sv::netStream(env, self));
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_UpdateSeekReady, true);
}

// Runs once, a frame after loading. It repeats the pause if playing is not wanted, then opens the
// hole, removes the poster and settles the video.
void qxStageVideo_UpdateSeekReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_UpdateSeekReady, false);
    Atom stream = sv::netStream(env, self);
    if (!kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bPlaying && sv::present(stream))
        kit::call(env, api::Member::NetStream_pause, stream);
    svShowStream(env, self);
}

// After a seek the stream is resumed or paused to match m_bPlaying, whatever state the seek left
// it in, and is then shown.
void qxStageVideo_OnSeekLoaded(SpriteObject* self, MethodEnv* env)
{
    Atom stream = sv::netStream(env, self);
    if (sv::present(stream))
        kit::call(env,
            kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bPlaying ? api::Member::NetStream_resume
                                                                         : api::Member::NetStream_pause,
            stream);
    svShowStream(env, self);
}

// Covers three states: a loaded stream is resumed, a suspended video connects again, and one that
// is still loading just keeps m_bPlaying until its buffer status arrives. "start" is reported in
// all three, possibly before a picture is visible.
void qxStageVideo_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    fields->m_bPlaying = true;
    kit::call(env, Member::qxStageVideo_RemovePoster, self->toAtom());
    if (fields->m_bLoaded) {
        Atom stream = sv::netStream(env, self);
        if (sv::present(stream))
            kit::call(env, api::Member::NetStream_resume, stream);
        // Costs nothing while this video holds the plane, since ResolveStageVideo ignores a winner
        // that is already the holder.
        sv::callManager(env, Member::qxStageVideoManager_RequestStageVideo, self->toAtom());
    } else if (fields->m_bSuspended) {
        // Not forced, so the Wi-Fi rule applies to this reconnection.
        kit::call(env, Member::qxStageVideo_InitStreamingVideo, self->toAtom(), falseAtom);
    }
    sv::report(env, self, "start");
}

// Saves the position before pausing, because PlayHeadTime_get stops reading the stream's clock
// once m_bPlaying is false. Before loading there is no position to save, yet "stop" is still
// reported.
void qxStageVideo_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    fields->m_bPlaying = false;
    Atom stream = sv::netStream(env, self);
    if (fields->m_bLoaded && sv::present(stream)) {
        (fields->m_nPlayheadTime = sv::toInt(sv::streamSeconds(env, self) * 1000));
        kit::call(env, api::Member::NetStream_pause, stream);
    }
    sv::report(env, self, "stop");
}

void qxStageVideo_SeekOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Removed before the retry, since SeekTo may add the listener again when it is still too
    // early; removing it afterwards would lose that new wait.
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_SeekOnFrame, false);
    kit::call(env, Member::qxIVideo_SeekTo, self->toAtom(),
        kit::Ai(env, kit::slots<qxStageVideoInstanceSlots>(env, self)->m_nSeekToOnFrame));
}

void qxStageVideo_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    // There is no stream to move yet, so the position is kept and SetStageVideo passes it to play.
    if (!fields->m_bLoaded) {
        fields->m_nSeekOnReadyPosition = position;
        return;
    }
    // Subtracted in 64 bits so that the difference cannot overflow. At 40 ms the seek is put off
    // to the next frame, at 120 ms it goes ahead. There is one slot for the waiting position, so
    // the latest request replaces an earlier one.
    int64_t since = int64_t(sv::timerMs(env)) - int64_t(fields->m_nLastBufferTime);
    if (since < kStageSeekSettleMs) {
        fields->m_nSeekToOnFrame = position;
        sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_SeekOnFrame, true);
        return;
    }
    // A seek that goes ahead cancels one still waiting, or the older position would be applied a
    // frame later.
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_SeekOnFrame, false);
    Atom stream = sv::netStream(env, self);
    if (!sv::present(stream))
        return;
    double target = position / 1000.0;
    double ahead = target - sv::streamSeconds(env, self);
    // A target at most half a second ahead is left for playback to reach, and no "seek" is
    // reported. At 10.0 seconds, 10300 is skipped, while 10800 and 9900 both seek, because going
    // back is never skipped.
    if (!(ahead > 0.5 || ahead < 0))
        return;
    kit::call(env, api::Member::NetStream_seek, stream, kit::num(env, target));
    // While playing, the position comes from the stream's clock, so the stored one is needed only
    // when paused.
    if (!fields->m_bPlaying)
        fields->m_nPlayheadTime = position;
    sv::report(env, self, "seek");
}

void qxStageVideo_Volume_set(SpriteObject*, int32_t, MethodEnv*) { }
int32_t qxStageVideo_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxStageVideoInstanceSlots>(env, self)->m_nDuration;
}

// Reads the stream's clock in milliseconds while it is loaded and playing; otherwise gives the
// value last stored by PauseVideo or by a seek while paused.
int32_t qxStageVideo_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    if (fields->m_bPlaying && fields->m_bLoaded)
        return sv::toInt(sv::streamSeconds(env, self) * 1000);
    return fields->m_nPlayheadTime;
}

int32_t qxStageVideo_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bLoaded != 0)
        ? sv::toInt(sv::streamSeconds(env, self) + 10000)
        : 0;
}

// m_bPlaying records the wish to play, so a refused video can have it set; the suspended test
// keeps such a video from counting as playing.
bool qxStageVideo_Playing_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bPlaying != 0)
        && !kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bSuspended;
}
bool qxStageVideo_Suspended_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bSuspended != 0);
}
// Follows the "buffered" report, which failed, refused and held back videos reach too, so true
// does not prove that any stream data arrived. IsLoadComplete_get returns the same flag.
bool qxStageVideo_BufferLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bResourceReady != 0);
}
bool qxStageVideo_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bResourceReady != 0);
}

// The metadata is only traced, and only before loading; the duration is not taken from it.
void qxStageVideo_onMetaData(SpriteObject* self, Atom info, MethodEnv* env)
{
    if (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bLoaded)
        return;
    svTraceEntries(env, info);
    tapestry::triggers::trace(env, u"Recieved MetaData");
}

void qxStageVideo_onCuePoint(SpriteObject*, Atom info, MethodEnv* env)
{
    svTraceEntries(env, info);
    tapestry::triggers::trace(env, u"onCuePoint");
}

// Any arguments passed along are ignored; the call is traced and answered, as in onBWCheck.
bool qxStageVideo_onBWDone(SpriteObject*, Atom*, uint32_t, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"onBWDone");
    return true;
}

double qxStageVideo_onBWCheck(SpriteObject*, Atom*, uint32_t, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"onBWCheck");
    return 0;
}

} // namespace mvmplus::courseplayer::compiled
