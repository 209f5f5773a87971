// The stage video's hold on the plane: attaching it and starting the stream from the remembered
// position, a refusal, the release that closes the stream and connection and returns to the
// poster (remembering where playback was), and the viewport kept on the box as it lies on stage.

#include "courseplayer/media/StageVideoSupport.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/qxStageVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace sv = tapestry::media::stagevideo;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

// A guarded release step: an error is traced with the step's message, and the release goes on.
void svReleaseStep(MethodEnv* env, const char16_t* message, const std::function<void()>& step)
{
    if (!sv::guarded(env, step))
        rt::trace(env, message);
}

Atom svGlobal(MethodEnv* env, SpriteObject* self, double x, double y)
{
    Atom point = tapestry::media::newOf(env, "lumen.geom", "Point", { rt::num(env, x), rt::num(env, y) });
    return rt::callMethod(env, self->toAtom(), "localToGlobal", { point });
}

double svCoordinate(MethodEnv* env, Atom point, const char* name)
{
    return rt::toNumber(rt::getProperty(env, point, name));
}

} // namespace

void qxStageVideo_SetStageVideo(SpriteObject* self, Atom plane, MethodEnv* env)
{
    bool started = false;
    bool ran = sv::guarded(env, [&] {
        sv::setBool(env, self, "m_bLoading", true);
        rt::callMethod(env, self->toAtom(), "UpdatePosterFrameIcon");
        sv::setBool(env, self, "m_bSuspended", false);
        rt::setField(env, self, "m_oStageVideo", plane);
        if (!sv::present(plane))
            return;
        rt::callMethod(env, self->toAtom(), "UpdateStageVideo", { nullObjectAtom });
        rt::callMethod(env, plane, "attachNetStream", { sv::netStream(env, self) });
        sv::onFrame(env, self, "exitFrame", "UpdateStageVideo", true);
        started = true;
        Atom file = rt::field(env, self, "m_strFileName");
        if (!rt::isNothing(file) && !rt::textOf(env, file).empty()) {
            started = false;
            rt::callMethod(env, sv::netStream(env, self), "play",
                { file, rt::Ai(env, sv::intField(env, self, "m_nSeekOnReadyPosition")) });
            started = true;
            sv::onFrame(env, self, "enterFrame", "MonitorVideo", true);
        }
    });
    if (!ran)
        rt::trace(env, u"PLAY ERROR");
    sv::setBool(env, self, "m_bCreated", started);
    if (!started) {
        sv::setBool(env, self, "m_bVideoReady", true);
        rt::callMethod(env, self->toAtom(), "SetReady");
    }
}

void qxStageVideo_StageVideoBusy(SpriteObject* self, MethodEnv* env)
{
    sv::setBool(env, self, "m_bSuspended", true);
    sv::setBool(env, self, "m_bVideoReady", true);
    rt::callMethod(env, self->toAtom(), "SetReady");
}

void qxStageVideo_ReleaseStageVideo(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::trace(env, u"ReleaseStageVideo");
    svReleaseStep(env, u"Error detaching stream", [&] {
        sv::onFrame(env, self, "enterFrame", "MonitorVideo", false);
        Atom stream = sv::netStream(env, self);
        if (sv::present(stream) && sv::boolField(env, self, "m_bLoaded")) {
            int32_t at = sv::boolField(env, self, "m_bPlaying") ? sv::toInt(sv::streamSeconds(env, self) * 1000)
                                                                : sv::intField(env, self, "m_nPlayheadTime");
            sv::setInt(env, self, "m_nSeekOnReadyPosition", at);
        }
        sv::onFrame(env, self, "exitFrame", "UpdateStageVideo", false);
        sv::onFrame(env, self, "enterFrame", "UpdateSeekReady", false);
        Atom connection = rt::field(env, self, "m_oNetConnection");
        if (sv::present(connection)) {
            sv::unlistenDirect(env, self, connection, "netStatus", "onNetStatus");
            sv::unlistenDirect(env, self, connection, "securityError", "onSecurityErrorHandler");
        }
        Atom plane = rt::field(env, self, "m_oStageVideo");
        if (sv::present(plane)) {
            sv::callManager(env, "UpdateViewPort", { rt::field(env, self, "m_rectHide") });
            rt::callMethod(env, plane, "attachNetStream", { nullObjectAtom });
            rt::setField(env, self, "m_oStageVideo", nullObjectAtom);
            rt::trace(env, u"Detached Stage Video");
        }
    });
    svReleaseStep(env, u"Error Closing Stream", [&] {
        Atom stream = sv::netStream(env, self);
        if (!sv::present(stream))
            return;
        sv::unlistenDirect(env, self, stream, "netStatus", "OnNetStreamStatus");
        sv::unlistenDirect(env, self, stream, "ioError", "OnNetStreamError");
        sv::unlistenDirect(env, self, stream, "asyncError", "OnNetStreamAsyncError");
        rt::callMethod(env, stream, "close");
        rt::setField(env, self, "m_oNetStream", nullObjectAtom);
        rt::trace(env, u"NetStream Closed");
    });
    svReleaseStep(env, u"Error Closing Connection", [&] {
        Atom connection = rt::field(env, self, "m_oNetConnection");
        if (!sv::present(connection))
            return;
        rt::callMethod(env, connection, "close");
        rt::setField(env, self, "m_oNetConnection", nullObjectAtom);
        rt::trace(env, u"NetConnection Closed");
    });
    Atom mask = rt::field(env, self, "m_spMask");
    if (sv::present(mask))
        sv::removeFromParent(env, mask);
    rt::setProperty(env, me, "mouseEnabled", trueAtom);
    rt::setProperty(env, me, "mouseChildren", trueAtom);
    Atom poster = rt::field(env, self, "m_spPosterFrame");
    if (sv::present(poster))
        rt::callMethod(env, me, "addChild", { poster });
    Atom parent = rt::getProperty(env, me, "parent");
    if (sv::present(parent))
        rt::callMethod(env, parent, "addChild", { me });
    if (sv::present(rt::field(env, self, "m_doIconPlay")) && sv::present(rt::field(env, self, "m_doLoading")))
        rt::callMethod(env, me, "UpdatePosterFrameIcon");
    for (const char* name : { "m_bCreated", "m_bLoaded", "m_bPlaying" })
        sv::setBool(env, self, name, false);
    sv::setBool(env, self, "m_bSuspended", true);
    rt::trace(env, u"ReleaseStageVideo Complete");
}

void qxStageVideo_UpdateStageVideo(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!sv::present(rt::field(env, self, "m_oStageVideo")))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    Atom a = svGlobal(env, self, 0, 0);
    Atom b = svGlobal(env, self, f->m_nWidth, f->m_nHeight);
    double ax = svCoordinate(env, a, "x"), ay = svCoordinate(env, a, "y");
    double x = std::trunc(ax), y = std::trunc(ay);
    double width = std::floor(svCoordinate(env, b, "x") - ax + 0.5);
    double height = std::floor(svCoordinate(env, b, "y") - ay + 0.5);
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (!sv::present(rt::getProperty(env, self->toAtom(), "stage")) && !sv::boolField(env, self, "m_bPresenterVideo")
        && sv::present(slide)) {
        Atom owner = rt::getProperty(env, slide, "SlideOwner");
        Atom position = sv::present(owner) ? rt::getProperty(env, owner, "SlidePos") : nullObjectAtom;
        if (sv::present(position)) {
            x = std::trunc(x + svCoordinate(env, position, "x"));
            y = std::trunc(y + svCoordinate(env, position, "y"));
        }
    }
    sv::callManager(env, "UpdateViewPort",
        { tapestry::media::newOf(env, "lumen.geom", "Rectangle",
            { rt::num(env, x), rt::num(env, y), rt::num(env, width), rt::num(env, height) }) });
}

} // namespace mvmplus::courseplayer::compiled
