// The video object's playing side: the medium operations forwarded to its player, the player's
// reports (readiness, the poster taken away at the start, completion and the seeks that leave
// it), "onmediacomplete" fired at most once per completion, and the automatic start of an
// auto-play video in step with its slide's entrance and its own entrance animation.

#include "courseplayer/media/VideoObjectSupport.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/qxVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace vp = tapestry::media::video;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

bool hasActionHandler(MethodEnv* env, SpriteObject* self)
{
    return vp::present(rt::field(env, self, "m_oActionHandler"));
}

// The video is complete at or past the player's duration; the trigger fires once until it is not.
void checkCompletion(MethodEnv* env, SpriteObject* self, int32_t position)
{
    bool complete = position >= vp::playerInt(env, self, "Duration");
    vp::setBool(env, self, "m_bVideoComplete", complete);
    if (!complete) {
        vp::setBool(env, self, "m_bCompleteTriggered", false);
        return;
    }
    if (!vp::boolField(env, self, "m_bCompleteTriggered") && hasActionHandler(env, self)) {
        vp::setBool(env, self, "m_bCompleteTriggered", true);
        vp::fireComplete(env, self);
    }
}

void checkSlideInEveryFrame(MethodEnv* env, SpriteObject* self, bool on)
{
    (on ? vp::listen : vp::unlisten)(env, self, self->toAtom(), "enterFrame", "CheckSlideIn");
}

void pendStart(MethodEnv* env, SpriteObject* self)
{
    vp::setBool(env, self, "m_bPlayOnSlideIn", true);
    checkSlideInEveryFrame(env, self, true);
}

void endPendingStart(MethodEnv* env, SpriteObject* self)
{
    checkSlideInEveryFrame(env, self, false);
    vp::setBool(env, self, "m_bPlayOnSlideIn", false);
}

// From the point of the slide's timeline where the object was shown.
void startFromShowPosition(MethodEnv* env, SpriteObject* self)
{
    int32_t from = vp::intField(env, self, "m_nShowSeekPosition");
    checkCompletion(env, self, from);
    vp::playerCall(env, self, "SeekTo", { rt::Ai(env, from) });
    vp::playerCall(env, self, "PlayVideo");
}

bool autoStartAllowed(MethodEnv* env, SpriteObject* self)
{
    return vp::boolField(env, self, "m_bAutoPlay") && !vp::boolField(env, self, "m_bPauseOveride");
}

Atom animationOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_animateAction"); }

} // namespace

void qxVideo_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    Atom player = vp::playerOf(env, self);
    if (vp::present(player))
        rt::setProperty(env, player, "Volume", rt::Ai(env, value));
}

int32_t qxVideo_Duration_get(SpriteObject* self, MethodEnv* env) { return vp::playerInt(env, self, "Duration"); }
int32_t qxVideo_PlayheadTime_get(SpriteObject* self, MethodEnv* env)
{
    return vp::playerInt(env, self, "PlayHeadTime");
}
bool qxVideo_Playing_get(SpriteObject* self, MethodEnv* env)
{
    return vp::playerFlag(env, self, "Playing") || vp::boolField(env, self, "m_bPlayOnSlideIn");
}
bool qxVideo_Complete_get(SpriteObject* self, MethodEnv* env) { return vp::boolField(env, self, "m_bVideoComplete"); }
bool qxVideo_AutoPlay_get(SpriteObject* self, MethodEnv* env) { return vp::boolField(env, self, "m_bAutoPlay"); }
bool qxVideo_SeekKeyFrame_get(SpriteObject* self, MethodEnv* env)
{
    return vp::boolField(env, self, "m_bSeekKeyFrame");
}
bool qxVideo_ResumeOnSeek_get(SpriteObject* self, MethodEnv* env)
{
    return vp::boolField(env, self, "m_bResumeOnSeek");
}
void qxVideo_ResumeOnSeek_set(SpriteObject* self, bool value, MethodEnv* env)
{
    vp::setBool(env, self, "m_bResumeOnSeek", value);
}
bool qxVideo_TimelineMedia_get(SpriteObject* self, MethodEnv* env)
{
    return vp::boolField(env, self, "m_bTimelineMedia");
}
void qxVideo_TimelineMedia_set(SpriteObject* self, bool value, MethodEnv* env)
{
    vp::setBool(env, self, "m_bTimelineMedia", value);
}

int32_t qxVideo_GetAdjustedPosition(SpriteObject* self, int32_t position, MethodEnv* env)
{
    Atom player = vp::playerOf(env, self);
    if (!vp::boolField(env, self, "m_bSeekKeyFrame") || !vp::present(player)
        || !rt::isInstanceOf(env, player, ClassNumber::qxFLV))
        return position;
    return atomToInt32(rt::callMethod(env, player, "GetKeyFramePosition", { rt::Ai(env, position) }));
}

void qxVideo_SeekMedia(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!vp::hasPlayer(env, self))
        return;
    checkCompletion(env, self, position);
    vp::playerCall(env, self, "SeekTo", { rt::Ai(env, position) });
}

void qxVideo_PlayMedia(SpriteObject* self, bool restart, MethodEnv* env)
{
    vp::setBool(env, self, "m_bPauseOveride", false);
    vp::setBool(env, self, "m_bResumeOnSeek", false);
    if (!vp::hasPlayer(env, self))
        return;
    if (restart && vp::boolField(env, self, "m_bVideoComplete")) {
        vp::setBool(env, self, "m_bVideoComplete", false);
        vp::setBool(env, self, "m_bCompleteTriggered", false);
        vp::playerCall(env, self, "SeekTo", { rt::Ai(env, 0) });
    }
    if (!vp::boolField(env, self, "m_bVideoComplete"))
        vp::playerCall(env, self, "PlayVideo");
}

void qxVideo_PauseMedia(SpriteObject* self, MethodEnv* env)
{
    vp::setBool(env, self, "m_bPauseOveride", true);
    vp::playerCall(env, self, "PauseVideo");
    endPendingStart(env, self);
}

void qxVideo_CheckSlideIn(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!vp::slideIn(env, self))
        return;
    endPendingStart(env, self);
    if (!rt::flag(env, self->toAtom(), "OnStage") || !autoStartAllowed(env, self))
        return;
    Atom animation = animationOf(env, self);
    bool animating = vp::present(animation) && rt::flag(env, animation, "Animating");
    bool timelineAnimating = vp::present(animation) && rt::flag(env, animation, "TimelineAnimating");
    bool withAnimation = vp::boolField(env, self, "m_bPlayWithAnimation");
    if ((animating && withAnimation) || (!animating && (!timelineAnimating || withAnimation)))
        startFromShowPosition(env, self);
}

void qxVideo_ResetObject(SpriteObject* self, bool keep, MethodEnv* env)
{
    vp::setBool(env, self, "m_bVideoComplete", false);
    vp::setBool(env, self, "m_bCompleteTriggered", false);
    if (keep) {
        if (vp::playerFlag(env, self, "Playing"))
            vp::setBool(env, self, "m_bResumeOnSeek", true);
    } else {
        vp::playerCall(env, self, "SeekTo", { rt::Ai(env, 0) });
        vp::setBool(env, self, "m_bResumeOnSeek", false);
    }
    vp::playerCall(env, self, "PauseVideo");
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_ResetObject, { rt::A(keep) });
}

void qxVideo_HandleVideoEvents(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom e = event->toAtom();
    std::u16string action = rt::textOf(env, rt::getProperty(env, e, "Action"));
    if (action == u"complete") {
        vp::setBool(env, self, "m_bVideoComplete", true);
        vp::setInt(env, self, "m_nCompleteTime", vp::playerInt(env, self, "PlayHeadTime"));
        if (hasActionHandler(env, self)) {
            vp::setBool(env, self, "m_bCompleteTriggered", true);
            vp::fireComplete(env, self);
        }
    } else if (action == u"loaderror") {
        Atom player = vp::playerOf(env, self);
        rt::trace(env,
            u"ERROR: Cannot load the file " + rt::textField(env, player, "Url") + u" : "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        vp::decrementReady(env, self);
    } else if (action == u"buffered") {
        vp::decrementReady(env, self);
    } else if (action == u"seek") {
        int32_t playhead = vp::playerInt(env, self, "PlayHeadTime");
        int32_t completeTime = vp::intField(env, self, "m_nCompleteTime");
        bool complete
            = playhead >= vp::playerInt(env, self, "Duration") || (completeTime > 0 && playhead >= completeTime);
        vp::setBool(env, self, "m_bVideoComplete", complete);
        if (!complete)
            vp::setBool(env, self, "m_bCompleteTriggered", false);
    } else if (action == u"start") {
        Atom poster = rt::field(env, self, "m_loaderImage");
        Atom parent = vp::present(poster) ? rt::getProperty(env, poster, "parent") : nullObjectAtom;
        if (vp::present(parent))
            rt::callMethod(env, parent, "removeChild", { poster });
    }
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { e });
}

void qxVideo_AnimationStartIn(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_AnimationStartIn, { rt::A(event) });
    if (!vp::boolField(env, self, "m_bAutoPlay") || !vp::hasPlayer(env, self))
        return;
    int32_t from = vp::intField(env, self, "m_nShowSeekPosition");
    vp::setBool(env, self, "m_bVideoComplete", from >= vp::playerInt(env, self, "Duration"));
    vp::playerCall(env, self, "SeekTo", { rt::Ai(env, from) });
    if (!vp::boolField(env, self, "m_bVideoComplete")) {
        vp::setBool(env, self, "m_bCompleteTriggered", false);
    } else if (!vp::boolField(env, self, "m_bCompleteTriggered") && hasActionHandler(env, self)) {
        vp::setBool(env, self, "m_bCompleteTriggered", true);
        vp::fireComplete(env, self);
    }
    if (!vp::boolField(env, self, "m_bPlayWithAnimation") || vp::boolField(env, self, "m_bPauseOveride"))
        return;
    if (vp::slideIn(env, self) && !vp::slideSeeking(env, self))
        vp::playerCall(env, self, "PlayVideo");
    else
        pendStart(env, self);
}

void qxVideo_AnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_AnimationComplete, { rt::A(event) });
    Atom animation = animationOf(env, self);
    bool entrance = vp::present(animation) && rt::flag(env, animation, "TransitionIn");
    if (vp::boolField(env, self, "m_bPlayWithAnimation") || !entrance || !autoStartAllowed(env, self)
        || !vp::hasPlayer(env, self))
        return;
    if (vp::slideIn(env, self) && !vp::slideSeeking(env, self))
        startFromShowPosition(env, self);
    else
        pendStart(env, self);
}

void qxVideo_ShowObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    if (vp::slideSeeking(env, self)) {
        vp::setBool(env, self, "m_bPauseOveride", true);
        if (vp::boolField(env, self, "m_bAutoPlay"))
            vp::setBool(env, self, "m_bResumeOnSeek", true);
    }
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_ShowObject,
        { rt::A(transition), rt::Ai(env, duration), rt::Ai(env, direction), rt::A(animationId), rt::A(reverse), info });
}

void qxVideo_HandleSlideOut(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "PauseMedia");
}

// A video taken off the stage while playing resumes later, or counts as complete when it was in
// its last half second.
void qxVideo_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    vp::setBool(env, self, "m_bPauseOveride", false);
    if (vp::hasPlayer(env, self)) {
        bool wasPlaying = vp::playerFlag(env, self, "Playing");
        vp::playerCall(env, self, "PauseVideo");
        if (wasPlaying) {
            if (vp::playerInt(env, self, "PlayHeadTime") < vp::playerInt(env, self, "Duration") - 500) {
                vp::setBool(env, self, "m_bResumeOnSeek", true);
            } else {
                vp::setBool(env, self, "m_bVideoComplete", true);
                vp::setBool(env, self, "m_bCompleteTriggered", true);
                vp::fireComplete(env, self);
            }
        }
        vp::playerCall(env, self, "PauseVideo");
    }
    endPendingStart(env, self);
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_HandleRemoveFromStage, { rt::A(event) });
}

} // namespace mvmplus::courseplayer::compiled
