// The video object's playing side: the medium operations forwarded to its player, the player's
// reports (readiness, the poster taken away at the start, completion and the seeks that leave
// it), "onmediacomplete" fired at most once per completion, and the automatic start of an
// auto-play video in step with its slide's entrance and its own entrance animation.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxIAnimation.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxIMedia.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "generated/courseplayer/media/Slots/qxFLV.h"
#include "generated/courseplayer/media/Slots/qxVideo.h"
#include "generated/courseplayer/media/qxVideo.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace vp = tapestry::media::video;
using tapestry::SpriteObject;

bool hasActionHandler(MethodEnv* env, SpriteObject* self)
{
    return vp::present(kit::slotValue(self, &kit::slots<qxFLVInstanceSlots>(env, self)->m_oActionHandler));
}

// The video is complete at or past the player's duration; the trigger fires once until it is not.
void checkCompletion(MethodEnv* env, SpriteObject* self, int32_t position)
{
    // With a duration of 10000, position 10000 sets m_bVideoComplete and fires the trigger. A
    // second check at 10000 stays silent, a check at 4000 clears both flags, and the next one at
    // 10000 fires again.
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    bool complete = position >= vp::playerInt(env, self, Member::qxIVideo_Duration);
    fields->m_bVideoComplete = complete;
    if (!complete) {
        fields->m_bCompleteTriggered = false;
        return;
    }
    // Without an action handler m_bCompleteTriggered stays false, so a later check can still fire
    // once there is one.
    if (!fields->m_bCompleteTriggered && hasActionHandler(env, self)) {
        // The flag is set before the event goes out, so a handler that seeks to the end again does
        // not fire the trigger a second time from inside itself.
        fields->m_bCompleteTriggered = true;
        vp::fireComplete(env, self);
    }
}

// Both branches name the same event and handler, so that the removal matches the listener that was
// added.
void checkSlideInEveryFrame(MethodEnv* env, SpriteObject* self, bool on)
{
    if (on)
        vp::listen(env, self, self->toAtom(), "enterFrame", Member::qxVideo_CheckSlideIn);
    else
        vp::unlisten(env, self, self->toAtom(), "enterFrame", Member::qxVideo_CheckSlideIn);
}

// Puts the start off until CheckSlideIn finds the slide in. While m_bPlayOnSlideIn is set, the
// Playing getter answers true although the player itself may be idle.
void pendStart(MethodEnv* env, SpriteObject* self)
{
    (kit::slots<qxVideoInstanceSlots>(env, self)->m_bPlayOnSlideIn = true);
    checkSlideInEveryFrame(env, self, true);
}

// Also called when no start is pending, from PauseMedia and on removal from the stage, so it must
// stay harmless in that case.
void endPendingStart(MethodEnv* env, SpriteObject* self)
{
    checkSlideInEveryFrame(env, self, false);
    (kit::slots<qxVideoInstanceSlots>(env, self)->m_bPlayOnSlideIn = false);
}

// From the point of the slide's timeline where the object was shown.
void startFromShowPosition(MethodEnv* env, SpriteObject* self)
{
    int32_t from = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShowSeekPosition;
    // Completion is judged from the target position rather than the player's playhead, so the
    // result does not depend on when the player carries out the seek.
    checkCompletion(env, self, from);
    vp::playerCall(env, self, Member::qxIVideo_SeekTo, kit::Ai(env, from));
    vp::playerCall(env, self, Member::qxIVideo_PlayVideo);
}

// m_bPauseOveride is set by PauseMedia and by showing the object during a slide seek. It holds
// back automatic starts until PlayMedia or a removal from the stage clears it.
bool autoStartAllowed(MethodEnv* env, SpriteObject* self)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bAutoPlay != 0)
        && !kit::slots<qxVideoInstanceSlots>(env, self)->m_bPauseOveride;
}

// The result may be absent, so callers test it with present before reading properties from it.
Atom animationOf(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_animateAction);
}

} // namespace

// Without a player the value is dropped; it is not kept for a player that arrives later.
void qxVideo_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    Atom player = vp::playerOf(env, self);
    if (vp::present(player))
        kit::set(env, Member::qxIVideo_Volume, player, kit::Ai(env, value));
}

int32_t qxVideo_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return vp::playerInt(env, self, Member::qxIVideo_Duration);
}
int32_t qxVideo_PlayheadTime_get(SpriteObject* self, MethodEnv* env)
{
    return vp::playerInt(env, self, Member::qxIVideo_PlayHeadTime);
}
bool qxVideo_Playing_get(SpriteObject* self, MethodEnv* env)
{
    // A start that waits for the slide counts as playing, so callers see an auto-play video as
    // running before its player has begun.
    return vp::playerFlag(env, self, Member::qxIVideo_Playing)
        || kit::slots<qxVideoInstanceSlots>(env, self)->m_bPlayOnSlideIn;
}
bool qxVideo_Complete_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bVideoComplete != 0);
}
bool qxVideo_AutoPlay_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bAutoPlay != 0);
}
bool qxVideo_SeekKeyFrame_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bSeekKeyFrame != 0);
}
bool qxVideo_ResumeOnSeek_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bResumeOnSeek != 0);
}
void qxVideo_ResumeOnSeek_set(SpriteObject* self, bool value, MethodEnv* env)
{
    (kit::slots<qxVideoInstanceSlots>(env, self)->m_bResumeOnSeek = value);
}
bool qxVideo_TimelineMedia_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bTimelineMedia != 0);
}
void qxVideo_TimelineMedia_set(SpriteObject* self, bool value, MethodEnv* env)
{
    (kit::slots<qxVideoInstanceSlots>(env, self)->m_bTimelineMedia = value);
}

// Moves a position to a key frame only when m_bSeekKeyFrame is set and the player is a qxFLV;
// otherwise the position comes back unchanged. The class test is needed because
// GetKeyFramePosition is called as a member of qxFLV, not of the players' common contract.
int32_t qxVideo_GetAdjustedPosition(SpriteObject* self, int32_t position, MethodEnv* env)
{
    Atom player = vp::playerOf(env, self);
    if (!kit::slots<qxVideoInstanceSlots>(env, self)->m_bSeekKeyFrame || !vp::present(player)
        || !kit::isInstanceOf(env, player, ClassNumber::qxFLV))
        return position;
    return atomToInt32(kit::call(env, Member::qxFLV_GetKeyFramePosition, player, kit::Ai(env, position)));
}

void qxVideo_SeekMedia(SpriteObject* self, int32_t position, MethodEnv* env)
{
    // Without a player the duration reads as 0, so the completion check below would take any
    // position from 0 up as the end.
    if (!vp::hasPlayer(env, self))
        return;
    checkCompletion(env, self, position);
    vp::playerCall(env, self, Member::qxIVideo_SeekTo, kit::Ai(env, position));
}

void qxVideo_PlayMedia(SpriteObject* self, bool restart, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    // An explicit play request lifts an earlier pause and replaces any pending resume, even when
    // there is no player yet.
    fields->m_bPauseOveride = false;
    fields->m_bResumeOnSeek = false;
    if (!vp::hasPlayer(env, self))
        return;
    // Restart matters only for a completed video, which is rewound and made ready to fire its
    // trigger again. A video paused halfway goes on from where it stands even with restart set.
    if (restart && fields->m_bVideoComplete) {
        fields->m_bVideoComplete = false;
        fields->m_bCompleteTriggered = false;
        vp::playerCall(env, self, Member::qxIVideo_SeekTo, kit::Ai(env, 0));
    }
    // A completed video with restart false is left at its end.
    if (!fields->m_bVideoComplete)
        vp::playerCall(env, self, Member::qxIVideo_PlayVideo);
}

// Setting the override keeps the automatic start from undoing this pause, and ending the pending
// start stops the per-frame check that would otherwise go on waiting for the slide.
void qxVideo_PauseMedia(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxVideoInstanceSlots>(env, self)->m_bPauseOveride = true);
    vp::playerCall(env, self, Member::qxIVideo_PauseVideo);
    endPendingStart(env, self);
}

// Runs on every frame while a start is pending and does nothing until the slide is in.
void qxVideo_CheckSlideIn(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!vp::slideIn(env, self))
        return;
    // The wait ends before the remaining conditions are tested, so there is a single attempt: if
    // the object is off the stage or automatic start is held back, this start is given up, not
    // retried.
    endPendingStart(env, self);
    if (!atomToBoolean(kit::get(env, Member::qxSprite_OnStage, self->toAtom())) || !autoStartAllowed(env, self))
        return;
    Atom animation = animationOf(env, self);
    bool animating = vp::present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, animation));
    bool timelineAnimating
        = vp::present(animation) && atomToBoolean(kit::get(env, Member::qxIAnimation_TimelineAnimating, animation));
    bool withAnimation = (kit::slots<qxVideoInstanceSlots>(env, self)->m_bPlayWithAnimation != 0);
    // With m_bPlayWithAnimation the video starts whether or not an animation runs. Without it, a
    // running animation blocks the start here, and AnimationComplete takes it over once the
    // entrance ends; a timeline animation blocks it as well. With no animation at all, the video
    // starts.
    if ((animating && withAnimation) || (!animating && (!timelineAnimating || withAnimation)))
        startFromShowPosition(env, self);
}

void qxVideo_ResetObject(SpriteObject* self, bool keep, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    fields->m_bVideoComplete = false;
    fields->m_bCompleteTriggered = false;
    // With keep, the position stays and a running player is noted for resuming. Playing has to be
    // read before the PauseVideo below, which would hide it. A player that is not running leaves
    // an earlier m_bResumeOnSeek as it is. Without keep, the video goes back to 0 and the resume
    // request is dropped.
    if (keep) {
        if (vp::playerFlag(env, self, Member::qxIVideo_Playing))
            fields->m_bResumeOnSeek = true;
    } else {
        vp::playerCall(env, self, Member::qxIVideo_SeekTo, kit::Ai(env, 0));
        fields->m_bResumeOnSeek = false;
    }
    vp::playerCall(env, self, Member::qxIVideo_PauseVideo);
    kit::callSuper(env, Member::qxVideo_ResetObject, self, kit::A(keep));
}

// The player's events arrive here and are told apart by their action text. The object first
// updates its own state and then sends the event on as its own, including actions it has no branch
// for.
void qxVideo_HandleVideoEvents(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    if (!event)
        return;
    Atom e = event->toAtom();
    std::u16string action = kit::textOf(env, kit::get(env, Member::qxVideoEvent_Action, e));
    if (action == u"complete") {
        // The playhead is kept as m_nCompleteTime because a player may report its end before the
        // playhead reaches the stated duration; the "seek" branch relies on it.
        fields->m_bVideoComplete = true;
        (fields->m_nCompleteTime = vp::playerInt(env, self, Member::qxIVideo_PlayHeadTime));
        if (hasActionHandler(env, self)) {
            fields->m_bCompleteTriggered = true;
            vp::fireComplete(env, self);
        }
    } else if (action == u"loaderror") {
        Atom player = vp::playerOf(env, self);
        tapestry::triggers::trace(env,
            u"ERROR: Cannot load the file " + kit::textOrEmpty(env, kit::get(env, Member::qxIVideo_Url, player))
                + u" : " + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom())));
        // A failed load takes the same countdown as a buffered one, so a bad file does not leave
        // the object's readiness waiting for a report that will not come.
        vp::decrementReady(env, self);
    } else if (action == u"buffered") {
        vp::decrementReady(env, self);
    } else if (action == u"seek") {
        // Suppose the duration is 10000 and the video ended at 9960. A seek to 9970 then still
        // counts as complete, while one to 9000 clears the state and lets the trigger fire again.
        // While m_nCompleteTime is 0, only the duration decides.
        int32_t playhead = vp::playerInt(env, self, Member::qxIVideo_PlayHeadTime);
        int32_t completeTime = fields->m_nCompleteTime;
        bool complete = playhead >= vp::playerInt(env, self, Member::qxIVideo_Duration)
            || (completeTime > 0 && playhead >= completeTime);
        fields->m_bVideoComplete = complete;
        if (!complete)
            fields->m_bCompleteTriggered = false;
    } else if (action == u"start") {
        // The poster is removed through whatever parent it has now. Once removed it has no parent,
        // so later "start" events leave it alone.
        Atom poster = kit::slotValue(self, &fields->m_loaderImage);
        Atom parent = vp::present(poster) ? kit::get(env, api::Member::DisplayObject_parent, poster) : nullObjectAtom;
        if (vp::present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, poster);
    }
    // Sent after the branches above, so listeners that query the object see the updated completion
    // state.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), e);
}

// When the entrance begins, an auto-play video is moved to its show position even if it is not to
// play yet. Playing during the entrance needs m_bPlayWithAnimation and no pause override.
void qxVideo_AnimationStartIn(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    kit::callSuper(env, Member::qxVideo_AnimationStartIn, self, kit::A(event));
    if (!fields->m_bAutoPlay || !vp::hasPlayer(env, self))
        return;
    int32_t from = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShowSeekPosition;
    (fields->m_bVideoComplete = from >= vp::playerInt(env, self, Member::qxIVideo_Duration));
    vp::playerCall(env, self, Member::qxIVideo_SeekTo, kit::Ai(env, from));
    if (!fields->m_bVideoComplete) {
        fields->m_bCompleteTriggered = false;
    } else if (!fields->m_bCompleteTriggered && hasActionHandler(env, self)) {
        fields->m_bCompleteTriggered = true;
        vp::fireComplete(env, self);
    }
    // A video that does not play with its animation stays at the position just set until
    // AnimationComplete starts it.
    if (!fields->m_bPlayWithAnimation || fields->m_bPauseOveride)
        return;
    // If the slide is not in yet or is seeking, the start is handed to CheckSlideIn, which looks
    // again on the following frames.
    if (vp::slideIn(env, self) && !vp::slideSeeking(env, self))
        vp::playerCall(env, self, Member::qxIVideo_PlayVideo);
    else
        pendStart(env, self);
}

void qxVideo_AnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::callSuper(env, Member::qxVideo_AnimationComplete, self, kit::A(event));
    Atom animation = animationOf(env, self);
    // Exit animations end here too; TransitionIn tells them apart, so that a video is not started
    // just as its object leaves.
    bool entrance = vp::present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, animation));
    // With m_bPlayWithAnimation the start was already dealt with in AnimationStartIn, so starting
    // here would seek the running video back to its show position.
    if (kit::slots<qxVideoInstanceSlots>(env, self)->m_bPlayWithAnimation || !entrance || !autoStartAllowed(env, self)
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
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    Atom info = kit::A(infoObject);
    // During a slide seek the override holds back the automatic start, and an auto-play video asks
    // to be resumed instead. Both are set before the base method, so an entrance begun from there
    // already finds them.
    if (vp::slideSeeking(env, self)) {
        fields->m_bPauseOveride = true;
        if (fields->m_bAutoPlay)
            fields->m_bResumeOnSeek = true;
    }
    kit::callSuper(env, Member::qxVideo_ShowObject, self, kit::A(transition), kit::Ai(env, duration),
        kit::Ai(env, direction), kit::A(animationId), kit::A(reverse), info);
}

void qxVideo_HandleSlideOut(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Going through PauseMedia also sets the pause override and drops a pending start, which
    // pausing the player alone would not do.
    kit::call(env, Member::qxIMedia_PauseMedia, self->toAtom());
}

// A video taken off the stage while playing resumes later, or counts as complete when it was in
// its last half second.
void qxVideo_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    // A pause made during this showing does not carry over: the next time the object is shown, it
    // may start automatically again.
    fields->m_bPauseOveride = false;
    if (vp::hasPlayer(env, self)) {
        // Read before the pause, since afterwards the player would no longer say that it was
        // playing.
        bool wasPlaying = vp::playerFlag(env, self, Member::qxIVideo_Playing);
        vp::playerCall(env, self, Member::qxIVideo_PauseVideo);
        if (wasPlaying) {
            // With a duration of 10000, a playhead of 9499 asks for a resume, while 9500 counts as
            // complete. A clip shorter than 500 is always taken as complete, because the limit is
            // then negative.
            if (vp::playerInt(env, self, Member::qxIVideo_PlayHeadTime)
                < vp::playerInt(env, self, Member::qxIVideo_Duration) - 500) {
                fields->m_bResumeOnSeek = true;
            } else {
                fields->m_bVideoComplete = true;
                fields->m_bCompleteTriggered = true;
                vp::fireComplete(env, self);
            }
        }
        vp::playerCall(env, self, Member::qxIVideo_PauseVideo);
    }
    // Without this the enterFrame check could go on running for an object that has left the stage.
    endPendingStart(env, self);
    kit::callSuper(env, Member::qxVideo_HandleRemoveFromStage, self, kit::A(event));
}

} // namespace mvmplus::courseplayer::compiled
