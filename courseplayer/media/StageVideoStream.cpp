// The stage video's stream and playback: the long-video rule off Wi-Fi, the progressive
// connection and its stream, the status codes that mark it loaded, failed or ended, readiness
// ("buffered" once both the poster and the video side are settled), play, pause and the seek that
// waits until 100 ms after the stream started, and the stream client's callbacks.

#include "courseplayer/media/StageVideoSupport.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/qxStageVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace sv = tapestry::media::stagevideo;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

constexpr int32_t kStageSeekSettleMs = 100;

std::u16string svCode(MethodEnv* env, tapestry::EventObject* event)
{
    Atom info = event ? rt::getProperty(env, event->toAtom(), "info") : nullObjectAtom;
    return sv::textMember(env, info, "code");
}

void svSettleVideo(MethodEnv* env, SpriteObject* self)
{
    sv::setBool(env, self, "m_bVideoReady", true);
    rt::callMethod(env, self->toAtom(), "SetReady");
}

// Resumed while playing is wanted, else paused; the hole opened and the poster taken away.
void svShowStream(MethodEnv* env, SpriteObject* self)
{
    rt::callMethod(env, self->toAtom(), "addChildAt", { rt::field(env, self, "m_spMask"), rt::Ai(env, 0) });
    rt::callMethod(env, self->toAtom(), "RemovePoster");
    sv::setBool(env, self, "m_bLoading", false);
    svSettleVideo(env, self);
}

void svTraceEntries(MethodEnv* env, Atom info)
{
    if (!atomIsObject(info) || atomIsNullOrUndefined(info))
        return;
    for (Atom key : rt::keysOf(env, info)) {
        Atom value = rt::getPublicMember(env, info, rt::newText(env, rt::textOf(env, key)));
        rt::trace(env,
            rt::textOf(env, key) + u" = "
                + (rt::isNothing(value) ? (value == undefinedAtom ? u"undefined" : u"null") : rt::textOf(env, value)));
    }
}

Atom svClientMethod(MethodEnv* env, SpriteObject* self, const char* name) { return sv::boundHandler(env, self, name); }

} // namespace

void qxStageVideo_SetReady(SpriteObject* self, MethodEnv* env)
{
    if (sv::boolField(env, self, "m_bResourceReady") || !sv::boolField(env, self, "m_bImageReady")
        || !sv::boolField(env, self, "m_bVideoReady"))
        return;
    sv::setBool(env, self, "m_bResourceReady", true);
    sv::report(env, self, "buffered");
}

void qxStageVideo_InitStreamingVideo(SpriteObject* self, bool force, MethodEnv* env)
{
    if (!force && sv::heldOffWifi(env, self)) {
        svSettleVideo(env, self);
        return;
    }
    Atom connection = tapestry::media::newOf(env, "lumen.net", "NetConnection");
    rt::setField(env, self, "m_oNetConnection", connection);
    sv::listenDirect(env, self, connection, "netStatus", "onNetStatus");
    sv::listenDirect(env, self, connection, "securityError", "onSecurityErrorHandler");
    rt::callMethod(env, connection, "connect", { nullObjectAtom });
}

void qxStageVideo_PosterClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (sv::heldOffWifi(env, self)) {
        Atom slide = rt::field(env, self, "m_oSlideOwner");
        Atom parent = sv::present(slide) ? rt::getProperty(env, slide, "SlideOwner") : nullObjectAtom;
        rt::construct(env, ClassNumber::iosError, { parent, rt::Ai(env, 5), rt::textAtom(env, "") });
        return;
    }
    sv::setBool(env, self, "m_bPlaying", true);
    rt::callMethod(env, self->toAtom(), "InitStreamingVideo", { trueAtom });
}

void qxStageVideo_onNetStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (svCode(env, event) == u"NetConnection.Connect.Success" && !sv::boolField(env, self, "m_bCreated"))
        rt::callMethod(env, self->toAtom(), "CreateStageVideo");
}

void qxStageVideo_onSecurityErrorHandler(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::trace(env, u"Security Error");
    Atom connection = rt::field(env, self, "m_oNetConnection");
    if (sv::present(connection)) {
        sv::unlistenDirect(env, self, connection, "netStatus", "onNetStatus");
        sv::unlistenDirect(env, self, connection, "securityError", "onSecurityErrorHandler");
    }
    svSettleVideo(env, self);
}

void qxStageVideo_CreateStageVideo(SpriteObject* self, MethodEnv* env)
{
    Atom connection = rt::field(env, self, "m_oNetConnection");
    Atom stream
        = tapestry::media::newOf(env, "lumen.net", "NetStream", { connection, rt::textAtom(env, "connectToQDX") });
    rt::setField(env, self, "m_oNetStream", stream);
    sv::listenDirect(env, self, stream, "netStatus", "OnNetStreamStatus");
    sv::listenDirect(env, self, stream, "ioError", "OnNetStreamError");
    sv::listenDirect(env, self, stream, "asyncError", "OnNetStreamAsyncError");
    Atom client = rt::newPlainObject(env);
    for (const char* name : { "onMetaData", "onCuePoint", "onBWDone", "onBWCheck" })
        rt::setPublicMember(env, client, rt::newText(env, name), svClientMethod(env, self, name));
    rt::setProperty(env, stream, "client", client);
    rt::setProperty(env, connection, "client", client);
    if (!sv::present(rt::field(env, self, "m_oStageVideo")))
        sv::callManager(env, "RequestStageVideo", { self->toAtom() });
}

void qxStageVideo_OnNetStreamStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    std::u16string code = svCode(env, event);
    if (code == u"NetStream.Play.StreamNotFound" || code == u"NetStream.Play.Failed") {
        svSettleVideo(env, self);
        sv::removeFromParent(env, rt::field(env, self, "m_doLoading"));
    } else if (code == u"NetStream.Play.Start" || code == u"NetStream.Buffer.Full") {
        sv::setInt(env, self, "m_nLastBufferTime", sv::timerMs(env));
        if (!sv::boolField(env, self, "m_bLoaded"))
            rt::callMethod(env, self->toAtom(), "OnBufferReady");
        else if (sv::boolField(env, self, "m_bPlaying"))
            rt::callMethod(env, self->toAtom(), "PlayVideo");
    } else if (code == u"NetStream.Seek.Notify") {
        rt::callMethod(env, self->toAtom(), "OnSeekLoaded");
    } else if (code == u"NetStream.Play.Stop") {
        sv::setBool(env, self, "m_bPlaying", false);
        int32_t duration = sv::intField(env, self, "m_nDuration");
        int32_t threshold = duration - 500 >= 0 ? duration - 500 : duration;
        if (sv::boolField(env, self, "m_bLoaded") && sv::streamSeconds(env, self) * 1000 >= threshold)
            sv::report(env, self, "complete");
    }
}

void qxStageVideo_OnNetStreamError(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    rt::trace(env, u"NetStream Error Event");
}

void qxStageVideo_OnNetStreamAsyncError(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    rt::trace(env, u"NetStream Async Error Event");
}

void qxStageVideo_MonitorVideo(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!sv::present(sv::netStream(env, self))) {
        sv::onFrame(env, self, "enterFrame", "MonitorVideo", false);
        return;
    }
    bool loaded = sv::boolField(env, self, "m_bLoaded");
    if (sv::streamSeconds(env, self) > 0) {
        if (!loaded) {
            sv::onFrame(env, self, "enterFrame", "MonitorVideo", false);
            rt::callMethod(env, self->toAtom(), "OnBufferReady");
        }
    } else if (loaded && sv::present(rt::getProperty(env, self->toAtom(), "stage"))) {
        sv::onFrame(env, self, "enterFrame", "MonitorVideo", false);
        rt::callMethod(env, self->toAtom(), "UpdateStageVideo", { nullObjectAtom });
    }
}

void qxStageVideo_OnBufferReady(SpriteObject* self, MethodEnv* env)
{
    sv::setBool(env, self, "m_bLoaded", true);
    rt::callMethod(env, self->toAtom(), "UpdateStageVideo", { nullObjectAtom });
    rt::callMethod(env, sv::netStream(env, self), "pause");
    sv::onFrame(env, self, "enterFrame", "UpdateSeekReady", true);
}

void qxStageVideo_UpdateSeekReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sv::onFrame(env, self, "enterFrame", "UpdateSeekReady", false);
    Atom stream = sv::netStream(env, self);
    if (!sv::boolField(env, self, "m_bPlaying") && sv::present(stream))
        rt::callMethod(env, stream, "pause");
    svShowStream(env, self);
}

void qxStageVideo_OnSeekLoaded(SpriteObject* self, MethodEnv* env)
{
    Atom stream = sv::netStream(env, self);
    if (sv::present(stream))
        rt::callMethod(env, stream, sv::boolField(env, self, "m_bPlaying") ? "resume" : "pause");
    svShowStream(env, self);
}

void qxStageVideo_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    sv::setBool(env, self, "m_bPlaying", true);
    rt::callMethod(env, self->toAtom(), "RemovePoster");
    if (sv::boolField(env, self, "m_bLoaded")) {
        Atom stream = sv::netStream(env, self);
        if (sv::present(stream))
            rt::callMethod(env, stream, "resume");
        sv::callManager(env, "RequestStageVideo", { self->toAtom() });
    } else if (sv::boolField(env, self, "m_bSuspended")) {
        rt::callMethod(env, self->toAtom(), "InitStreamingVideo", { falseAtom });
    }
    sv::report(env, self, "start");
}

void qxStageVideo_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    sv::setBool(env, self, "m_bPlaying", false);
    Atom stream = sv::netStream(env, self);
    if (sv::boolField(env, self, "m_bLoaded") && sv::present(stream)) {
        sv::setInt(env, self, "m_nPlayheadTime", sv::toInt(sv::streamSeconds(env, self) * 1000));
        rt::callMethod(env, stream, "pause");
    }
    sv::report(env, self, "stop");
}

void qxStageVideo_SeekOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sv::onFrame(env, self, "enterFrame", "SeekOnFrame", false);
    rt::callMethod(env, self->toAtom(), "SeekTo", { rt::Ai(env, sv::intField(env, self, "m_nSeekToOnFrame")) });
}

void qxStageVideo_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!sv::boolField(env, self, "m_bLoaded")) {
        sv::setInt(env, self, "m_nSeekOnReadyPosition", position);
        return;
    }
    int64_t since = int64_t(sv::timerMs(env)) - int64_t(sv::intField(env, self, "m_nLastBufferTime"));
    if (since < kStageSeekSettleMs) {
        sv::setInt(env, self, "m_nSeekToOnFrame", position);
        sv::onFrame(env, self, "enterFrame", "SeekOnFrame", true);
        return;
    }
    sv::onFrame(env, self, "enterFrame", "SeekOnFrame", false);
    Atom stream = sv::netStream(env, self);
    if (!sv::present(stream))
        return;
    double target = position / 1000.0;
    double ahead = target - sv::streamSeconds(env, self);
    if (!(ahead > 0.5 || ahead < 0))
        return;
    rt::callMethod(env, stream, "seek", { rt::num(env, target) });
    if (!sv::boolField(env, self, "m_bPlaying"))
        sv::setInt(env, self, "m_nPlayheadTime", position);
    sv::report(env, self, "seek");
}

void qxStageVideo_Volume_set(SpriteObject*, int32_t, MethodEnv*) { }
int32_t qxStageVideo_Duration_get(SpriteObject* self, MethodEnv* env) { return sv::intField(env, self, "m_nDuration"); }

int32_t qxStageVideo_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    if (sv::boolField(env, self, "m_bPlaying") && sv::boolField(env, self, "m_bLoaded"))
        return sv::toInt(sv::streamSeconds(env, self) * 1000);
    return sv::intField(env, self, "m_nPlayheadTime");
}

int32_t qxStageVideo_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return sv::boolField(env, self, "m_bLoaded") ? sv::toInt(sv::streamSeconds(env, self) + 10000) : 0;
}

bool qxStageVideo_Playing_get(SpriteObject* self, MethodEnv* env)
{
    return sv::boolField(env, self, "m_bPlaying") && !sv::boolField(env, self, "m_bSuspended");
}
bool qxStageVideo_Suspended_get(SpriteObject* self, MethodEnv* env) { return sv::boolField(env, self, "m_bSuspended"); }
bool qxStageVideo_BufferLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return sv::boolField(env, self, "m_bResourceReady");
}
bool qxStageVideo_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return sv::boolField(env, self, "m_bResourceReady");
}

void qxStageVideo_onMetaData(SpriteObject* self, Atom info, MethodEnv* env)
{
    if (sv::boolField(env, self, "m_bLoaded"))
        return;
    svTraceEntries(env, info);
    rt::trace(env, u"Recieved MetaData");
}

void qxStageVideo_onCuePoint(SpriteObject*, Atom info, MethodEnv* env)
{
    svTraceEntries(env, info);
    rt::trace(env, u"onCuePoint");
}

bool qxStageVideo_onBWDone(SpriteObject*, Atom*, uint32_t, MethodEnv* env)
{
    rt::trace(env, u"onBWDone");
    return true;
}

double qxStageVideo_onBWCheck(SpriteObject*, Atom*, uint32_t, MethodEnv* env)
{
    rt::trace(env, u"onBWCheck");
    return 0;
}

} // namespace mvmplus::courseplayer::compiled
