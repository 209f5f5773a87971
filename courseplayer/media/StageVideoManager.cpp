// The stage video manager: one plane (the stage's first), requests of a frame decided together at
// its end (the last wins, the holder is released first, the others are told busy), the plane
// handed over on the next frame, the viewport changed only when it differs, and the blend modes
// of the player and the frame that make the videos' erase masks open onto the plane.

#include "courseplayer/media/StageVideoSupport.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/qxStageVideoManager.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace sv = tapestry::media::stagevideo;
namespace rt = tapestry::triggers;

Atom svmStage(MethodEnv* env, BaseObject* self)
{
    Atom player = rt::field(env, self, "m_oPlayer");
    return sv::present(player) ? rt::getProperty(env, player, "stage") : nullObjectAtom;
}

void svmOnStage(MethodEnv* env, BaseObject* self, const char* type, const char* handler, bool on)
{
    Atom stage = svmStage(env, self);
    if (sv::present(stage))
        (on ? sv::listenDirect : sv::unlistenDirect)(env, self, stage, type, handler);
}

// The stage's planes; none when the stage has no stage video (or cannot tell).
Atom svmPlanes(MethodEnv* env, BaseObject* self)
{
    Atom planes = nullObjectAtom;
    sv::guarded(env, [&] {
        Atom stage = svmStage(env, self);
        if (sv::present(stage))
            planes = rt::getProperty(env, stage, "stageVideos");
    });
    return planes;
}

void svmBlend(MethodEnv* env, Atom display, const char* mode)
{
    if (sv::present(display))
        rt::setProperty(env, display, "blendMode", rt::textAtom(env, mode));
}

void svmArrange(MethodEnv* env, BaseObject* self)
{
    bool window = sv::boolField(env, self, "m_bWindow");
    svmBlend(env, rt::field(env, self, "m_oPlayer"), window ? "layer" : "normal");
    svmBlend(env, rt::field(env, self, "m_oFrame"), window ? "normal" : "layer");
}

bool svmSame(Atom a, Atom b) { return a == b; }

} // namespace

void script_qxStageVideoManager_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStageVideo, ClassNumber::qxStageVideoManager });
}

void qxStageVideoManager_classInit(ClassClosure*, MethodEnv*) { }

void qxStageVideoManager_constructor(BaseObject* self, Atom player, bool, MethodEnv* env)
{
    rt::setField(env, self, "m_arrRequestQueue", rt::newArray(env));
    rt::setField(env, self, "m_rectLastViewPort",
        tapestry::media::newOf(
            env, "lumen.geom", "Rectangle", { rt::num(env, 0), rt::num(env, 0), rt::num(env, 0), rt::num(env, 0) }));
    rt::setField(env, self, "m_oPlayer", player);
}

void qxStageVideoManager_SetFrame(BaseObject* self, Atom frame, MethodEnv* env)
{
    rt::setField(env, self, "m_oFrame", frame);
}

void qxStageVideoManager_SetWindow(BaseObject* self, bool open, MethodEnv* env)
{
    sv::setBool(env, self, "m_bWindow", open);
    if (sv::present(rt::field(env, self, "m_oCurrentStageVideo")) && sv::present(rt::field(env, self, "m_oFrame")))
        svmArrange(env, self);
}

void qxStageVideoManager_ReleaseStageVideo(BaseObject* self, Atom video, MethodEnv* env)
{
    if (sv::present(video) && svmSame(video, rt::field(env, self, "m_oCurrentStageVideo"))) {
        rt::setField(env, self, "m_oCurrentStageVideo", nullObjectAtom);
        svmBlend(env, rt::field(env, self, "m_oFrame"), "normal");
        svmBlend(env, rt::field(env, self, "m_oPlayer"), "normal");
    }
    Atom queue = rt::field(env, self, "m_arrRequestQueue");
    Atom at = rt::callMethod(env, queue, "indexOf", { video });
    if (rt::toNumber(at) >= 0)
        rt::callMethod(env, queue, "splice", { at, rt::Ai(env, 1) });
}

void qxStageVideoManager_RequestStageVideo(BaseObject* self, Atom video, MethodEnv* env)
{
    if (sv::present(rt::field(env, self, "m_oFrame")))
        svmArrange(env, self);
    Atom queue = rt::field(env, self, "m_arrRequestQueue");
    rt::push(env, queue, video);
    if (rt::lengthOf(env, queue) == 1)
        svmOnStage(env, self, "exitFrame", "ResolveStageVideo", true);
}

void qxStageVideoManager_ResolveStageVideo(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    svmOnStage(env, self, "exitFrame", "ResolveStageVideo", false);
    Atom queue = rt::field(env, self, "m_arrRequestQueue");
    Atom winner = nullObjectAtom;
    while (rt::lengthOf(env, queue) > 0 && !sv::present(winner))
        winner = rt::callMethod(env, queue, "pop");
    Atom current = rt::field(env, self, "m_oCurrentStageVideo");
    if (sv::present(winner) && !svmSame(winner, current)) {
        if (sv::present(current))
            rt::callMethod(env, current, "ReleaseStageVideo");
        rt::setField(env, self, "m_oCurrentStageVideo", winner);
        if (!rt::flag(env, winner, "ObjectDestroyed"))
            svmOnStage(env, self, "enterFrame", "NotifyVideoResolved", true);
    }
    current = rt::field(env, self, "m_oCurrentStageVideo");
    for (uint32_t i = 0; i < rt::lengthOf(env, queue); ++i) {
        Atom waiting = rt::itemOf(env, queue, i);
        if (sv::present(waiting) && !svmSame(waiting, current))
            rt::callMethod(env, waiting, "StageVideoBusy");
    }
    rt::setField(env, self, "m_arrRequestQueue", rt::newArray(env));
}

void qxStageVideoManager_NotifyVideoResolved(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    svmOnStage(env, self, "enterFrame", "NotifyVideoResolved", false);
    Atom current = rt::field(env, self, "m_oCurrentStageVideo");
    if (!sv::present(current))
        return;
    Atom planes = svmPlanes(env, self);
    Atom plane = sv::present(planes) && rt::lengthOf(env, planes) > 0 ? rt::itemOf(env, planes, 0) : nullObjectAtom;
    rt::callMethod(env, current, "SetStageVideo", { plane });
}

bool qxStageVideoManager_IsStageVideoEnabled(BaseObject* self, MethodEnv* env)
{
    Atom planes = svmPlanes(env, self);
    return sv::present(planes) && rt::lengthOf(env, planes) != 0;
}

bool qxStageVideoManager_StageVideoAvailable_get(BaseObject* self, MethodEnv* env)
{
    return !sv::present(rt::field(env, self, "m_oCurrentStageVideo"));
}

void qxStageVideoManager_UpdateViewPort(BaseObject* self, tapestry::RectangleObject* rectangle, MethodEnv* env)
{
    if (!rectangle)
        return;
    Atom rect = rectangle->toAtom();
    sv::guarded(env, [&] {
        Atom last = rt::field(env, self, "m_rectLastViewPort");
        auto same = [&](const char* name) {
            return rt::toNumber(rt::getProperty(env, rect, name)) == rt::toNumber(rt::getProperty(env, last, name));
        };
        if (sv::present(last) && same("x") && same("y") && same("width") && same("height"))
            return;
        rt::setField(env, self, "m_rectLastViewPort", rect);
        Atom stage = svmStage(env, self);
        Atom planes = rt::getProperty(env, stage, "stageVideos");
        rt::setProperty(env, rt::itemOf(env, planes, 0), "viewPort", rect);
    });
}

void qxStageVideoManager_Reset(BaseObject* self, MethodEnv* env)
{
    sv::guarded(env, [&] {
        Atom current = rt::field(env, self, "m_oCurrentStageVideo");
        if (sv::present(current))
            rt::callMethod(env, current, "ReleaseStageVideo");
        rt::setField(env, self, "m_oCurrentStageVideo", nullObjectAtom);
        rt::setField(env, self, "m_arrRequestQueue", rt::newArray(env));
    });
    rt::callMethod(env, self->toAtom(), "SetFrame", { nullObjectAtom });
    svmOnStage(env, self, "enterFrame", "NotifyVideoResolved", false);
}

} // namespace mvmplus::courseplayer::compiled
