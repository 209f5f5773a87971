// Timeline, animation and media control of a slide base: play, pause and seek requests reach the
// timeline only once the slide base is in (before, they are remembered as the pause-on-in flag),
// the media are paused and resumed by their marks around pauses and seeks, the end of the
// timeline is reported once per pass, and the window's timeline manager hears of every change.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdActPauseAnimations.h"
#include "generated/courseplayer/model/Ids/qdActPauseTimeline.h"
#include "generated/courseplayer/model/Ids/qdActPlayTimeline.h"
#include "generated/courseplayer/model/Ids/qdActSeekTimeline.h"
#include "generated/courseplayer/model/Ids/qdNamedValueRef.h"
#include "generated/courseplayer/model/Slots/qdActPauseAnimations.h"
#include "generated/courseplayer/model/Slots/qdActPauseTimeline.h"
#include "generated/courseplayer/model/Slots/qdActPlayTimeline.h"
#include "generated/courseplayer/model/Slots/qdActSeekTimeline.h"
#include "generated/courseplayer/model/Slots/qdNamedValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// Requests act on two collaborators held by the slide base, its timeline and its action animation
// manager, and small helpers skip the call when either is absent. Trigger actions enter through
// the Do functions, which resolve a target slide base from the action and then call the matching
// member on that target. Functions that change playback finish by notifying, and the notice
// travels from the slide base to its owner, to the owner's window and on to that window's timeline
// manager. Flags tie the calls together: the seeking flag is up during the timeline's seek call,
// the complete flag holds until a seek clears it, and ResumeOnSeek on a medium links a pause to
// the later resume.
Atom mediaTimeline(MethodEnv* env, BaseObject* self) { return slideBaseFields(env, self)->m_oTimeline; }
Atom mediaManager(MethodEnv* env, BaseObject* self) { return slideBaseFields(env, self)->m_oActionAnimationManager; }
bool mediaIn(MethodEnv* env, BaseObject* self) { return slideBaseFields(env, self)->m_bSlideIn; }

// Without a timeline the request is dropped, not queued, and any result of the call is discarded.
// Callers therefore cannot tell whether it arrived, and they still send their update notice.
template <class Method, class... Args>
void onTimeline(MethodEnv* env, BaseObject* self, const Method& method, Args... args)
{
    Atom timeline = mediaTimeline(env, self);
    if (present(timeline))
        kit::call(env, method, timeline, args...);
}
template <class Method> void onManager(MethodEnv* env, BaseObject* self, const Method& method)
{
    Atom manager = mediaManager(env, self);
    if (present(manager))
        kit::call(env, method, manager);
}
void notifyUpdate(MethodEnv* env, BaseObject* self)
{
    kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, self->toAtom());
}

// The class is looked up by engine role, while the stage object test below names its class number
// directly.
bool isVideo(MethodEnv* env, Atom item)
{
    return kit::isInstanceOf(env, item, tapestry::course::classFor(tapestry::course::EngineRole::Video));
}
bool isStageObject(MethodEnv* env, Atom item) { return kit::isInstanceOf(env, item, ClassNumber::qxStageObject); }
bool isPresenterVideo(MethodEnv* env, Atom item)
{
    return kit::isInstanceOf(env, item, tapestry::course::classFor(tapestry::course::EngineRole::PresenterVideo));
}
bool isExpandingLabel(MethodEnv* env, Atom object)
{
    Atom type = kit::get(env, Member::qxIObject_ObjectType, object);
    // A missing type becomes empty text, which fails the length test below and so counts as no
    // label.
    std::u16string text = present(type) ? kit::textOf(env, type) : u"";
    // This is a case-sensitive suffix test, 14 being the length of "expandinglabel". A
    // 16-character type such as "myexpandinglabel" is compared from index 2. The size check must
    // stay first, because on shorter text the unsigned subtraction would wrap and compare would
    // throw.
    return text.size() >= 14 && text.compare(text.size() - 14, 14, u"expandinglabel") == 0;
}
// Timeline media and auto-play videos follow the timeline's pauses and seeks.
bool followsTimeline(MethodEnv* env, Atom item)
{
    // Either mark is enough. AutoPlay is read only after the item has proved to be a video, so
    // other media need not offer that property.
    return atomToBoolean(kit::getAbove(env, item, "TimelineMedia"))
        || (isVideo(env, item) && atomToBoolean(kit::getAbove(env, item, "AutoPlay")));
}

// A null list means no visits, and empty entries are skipped. The length is read again on each
// pass, so a callback that shortens the list cannot push the index past its end, though removing
// the current entry would move the next one into its place and skip it.
template <class Each> void eachMedium(MethodEnv* env, BaseObject* self, Each each)
{
    Atom media = kit::A(slideBaseFields(env, self)->m_arrMedia);
    for (uint32_t i = 0; present(media) && i < kit::lengthOf(env, media); ++i) {
        Atom item = kit::itemOf(env, media, i);
        if (present(item))
            each(item);
    }
}

// The slide base a trigger action names, or null.
template <class Field> Atom actionTarget(MethodEnv* env, Atom action, Atom scope, Field objref, const char* name)
{
    if (!present(action) || !present(scope))
        return nullObjectAtom;
    Atom ref = kit::fieldOf(env, action, objref, name);
    if (!present(ref))
        return nullObjectAtom;
    // Resolution takes two steps: the scope first turns the reference's type and value into a
    // value, then the text of that value is used to look up the object. An absent value is looked
    // up as empty text.
    Atom value = kit::call(env, Member::qxIObject_GetValue, scope,
        kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, type)),
        kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, value)));
    Atom target = kit::call(env, Member::qxIObject_GetObjectByReference, scope,
        kit::textAtom(env, present(value) ? kit::textOf(env, value) : u""), trueAtom);
    // Callers invoke slide base members on the result without another check, so an object of a
    // different class must become null here.
    return kit::isInstanceOf(env, target, ClassNumber::qxSlideBase) ? target : nullObjectAtom;
}

// Gives null when there is no owner or the owner has no Window member. The member test comes
// before the read because owners are not assumed to be slides.
Atom ownerWindow(MethodEnv* env, BaseObject* self)
{
    Atom owner = slideBaseFields(env, self)->m_oSlideOwner;
    if (!present(owner) || !kit::answers(env, Member::qxSlide_Window, owner))
        return nullObjectAtom;
    return kit::get(env, Member::qxSlide_Window, owner);
}

} // namespace

// Before the slide base is in, the latest request wins: a pause followed by a play leaves
// m_bPauseOnIn false with the timeline untouched. Once in, action animations resume together with
// the timeline.
void qxSlideBase_PlayTimeline(SpriteObject* self, MethodEnv* env)
{
    if (mediaIn(env, self)) {
        onTimeline(env, self, Member::qxTimeline_PlayAnimation);
        onManager(env, self, Member::qxAnimationManager_ResumeAnimations);
    } else
        slideBaseFields(env, self)->m_bPauseOnIn = false;
    notifyUpdate(env, self);
}

// A pause raised by a timeline event during a seek is passed on as an ordinary one:
// fromTimelineEvent true with m_bSeeking true gives false. Before the slide base is in, just the
// wish to pause is kept and the time is dropped. The action animation manager is not touched here.
void qxSlideBase_PauseTimeline(SpriteObject* self, bool fromTimelineEvent, int32_t time, MethodEnv* env)
{
    if (mediaIn(env, self))
        onTimeline(env, self, Member::qxTimeline_PauseSlide,
            kit::A(fromTimelineEvent && !slideBaseFields(env, self)->m_bSeeking), kit::Ai(env, time));
    else
        slideBaseFields(env, self)->m_bPauseOnIn = true;
    notifyUpdate(env, self);
}

// Unlike PlayTimeline, this acts on the timeline and manager whether or not the slide base is in,
// and it leaves m_bPauseOnIn as it was.
void qxSlideBase_PlaySlideAnimations(SpriteObject* self, MethodEnv* env)
{
    onTimeline(env, self, Member::qxTimeline_PlayAnimation);
    onManager(env, self, Member::qxAnimationManager_ResumeAnimations);
    notifyUpdate(env, self);
}

void qxSlideBase_PauseSlideAnimations(SpriteObject* self, bool pauseActions, bool pauseSpan, MethodEnv* env)
{
    // Setting the flag does not replace the pause: the timeline call below is made in either case.
    if (!mediaIn(env, self))
        slideBaseFields(env, self)->m_bPauseOnIn = true;
    onTimeline(env, self, Member::qxTimeline_PauseAnimation, kit::A(pauseSpan));
    // Action animations keep running unless the caller asks for them to stop, whereas pauseSpan is
    // simply handed to the timeline.
    if (pauseActions)
        onManager(env, self, Member::qxAnimationManager_PauseAnimations);
    notifyUpdate(env, self);
}

void qxSlideBase_PauseAnimations(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxSlideBase_PauseSlideAnimations, self->toAtom(), trueAtom, trueAtom);
}

void qxSlideBase_PauseOnOpenWindow(SpriteObject* self, MethodEnv* env)
{
    if (!mediaIn(env, self))
        return;
    Atom timeline = mediaTimeline(env, self);
    // The playing state has to be recorded before the pause below, or it would describe the paused
    // timeline. A slide that was already still is thus not started when the window closes.
    slideBaseFields(env, self)->m_bResumeOnCloseWindow
        = present(timeline) && atomToBoolean(kit::get(env, Member::qxTimeline_AnimationsPlaying, timeline));
    kit::call(env, Member::qxSlideBase_PauseSlideAnimations, self->toAtom(), trueAtom, trueAtom);
}

void qxSlideBase_ResumeOnCloseWindow(SpriteObject* self, MethodEnv* env)
{
    // Web objects are restored whether or not animations were playing when the window opened.
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (present(handler) && kit::answers(env, Member::qxActionHandler_RestoreWebObjects, handler))
        kit::call(env, Member::qxActionHandler_RestoreWebObjects, handler);
    if (slideBaseFields(env, self)->m_bResumeOnCloseWindow)
        kit::call(env, Member::qxSlideBase_PlaySlideAnimations, self->toAtom());
    // The mark is used up here, so a second close without a new open does not start the animations
    // again.
    slideBaseFields(env, self)->m_bResumeOnCloseWindow = false;
}

// Requires seeking to be enabled, the slide base to be in and its objects to be ready; otherwise
// the request is ignored without a notice. It does not pause or resume around the seek, as
// SeekTimeline does.
void qxSlideBase_SeekSlide(SpriteObject* self, int32_t time, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!slideBaseFields(env, self)->m_bEnableSeeking || !mediaIn(env, self)
        || !atomToBoolean(kit::get(env, Member::qxSlideBase_ObjectReady, me)))
        return;
    // Cleared before the seek so that the end can be reported again. Clearing it afterwards would
    // wipe out a completion reported during the seek itself.
    slideBaseFields(env, self)->m_bTimelineComplete = false;
    // The reset comes before the seek so that it clears the stage of the old position and not of
    // the new one.
    kit::call(env, Member::qxSlideBase_ResetForSeek, me);
    // PauseTimeline reads this flag, so it must cover the whole timeline call and drop straight
    // after it.
    slideBaseFields(env, self)->m_bSeeking = true;
    onTimeline(env, self, Member::qxTimeline_SeekSlide, kit::Ai(env, time));
    slideBaseFields(env, self)->m_bSeeking = false;
    notifyUpdate(env, self);
}

void qxSlideBase_SeekTimeline(SpriteObject* self, int32_t time, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom timeline = mediaTimeline(env, self);
    // A missing timeline counts as paused, which skips both the pause and the later resume.
    bool paused = !present(timeline) || atomToBoolean(kit::get(env, Member::qxTimeline_IsSlidePaused, timeline));
    if (!paused)
        kit::call(env, Member::qxSlideBase_PauseSlideAnimations, me, trueAtom, trueAtom);
    slideBaseFields(env, self)->m_bTimelineComplete = false;
    kit::call(env, Member::qxSlideBase_ResetForSeek, me);
    slideBaseFields(env, self)->m_bSeeking = true;
    onTimeline(env, self, Member::qxTimeline_SeekSlide, kit::Ai(env, time));
    slideBaseFields(env, self)->m_bSeeking = false;
    // Uses the state sampled at the start, so a paused timeline stays paused at its new position.
    // A running one sends three notices in all, from the pause, the play and the line below; a
    // paused one sends one.
    if (!paused)
        kit::call(env, Member::qxSlideBase_PlaySlideAnimations, me);
    notifyUpdate(env, self);
}

void qxSlideBase_ResetForSeek(SpriteObject* self, MethodEnv* env)
{
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    for (uint32_t i = 0; present(objects) && i < kit::lengthOf(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (!present(object))
            continue;
        // Objects under action control keep their place on stage through a seek; the others are
        // taken off and their OnStage mark is lowered to match.
        if (!atomToBoolean(kit::get(env, Member::qxStageObject_ActionControlled, object))) {
            kit::call(env, Member::qxStageObject_RemoveFromStage, object);
            kit::set(env, Member::qxSprite_OnStage, object, falseAtom);
        }
        // Runs for action-controlled labels too, since it stands outside the test above.
        if (isExpandingLabel(env, object))
            kit::call(env, Member::qxStageObject_HideComplete, object, nullObjectAtom);
    }
}

// Marks just the media that were playing, so one that was already paused is not started by
// ResumeMedia.
void qxSlideBase_PauseMedia(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (atomToBoolean(kit::getAbove(env, item, "Playing"))) {
            kit::callAbove(env, item, "PauseMedia");
            kit::setAbove(env, item, "ResumeOnSeek", trueAtom);
        }
    });
}

// Differs from PauseMedia in that media which do not follow the timeline play on and get no mark.
void qxSlideBase_PauseTimelineMedia(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (atomToBoolean(kit::getAbove(env, item, "Playing")) && followsTimeline(env, item)) {
            kit::callAbove(env, item, "PauseMedia");
            kit::setAbove(env, item, "ResumeOnSeek", trueAtom);
        }
    });
}

// Cancels the pending resume of timeline followers. Marks that PauseMedia left on other media
// survive, so ResumeMedia still restarts those.
void qxSlideBase_ResetResumeOnSeek(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (followsTimeline(env, item))
            kit::setAbove(env, item, "ResumeOnSeek", falseAtom);
    });
}

void qxSlideBase_ResumeMedia(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (!atomToBoolean(kit::getAbove(env, item, "ResumeOnSeek")))
            return;
        // The mark is cleared before the stage test, so a stage object that is off stage loses its
        // resume and a later call will not start it.
        kit::setAbove(env, item, "ResumeOnSeek", falseAtom);
        // The argument to PlayMedia depends on the kind of medium: false for a stage object, false
        // for a presenter video that is not a stage object, and true for everything else.
        if (isStageObject(env, item)) {
            if (atomToBoolean(kit::get(env, Member::qxSprite_OnStage, item)))
                kit::callAbove(env, item, "PlayMedia", { falseAtom });
        } else
            kit::callAbove(env, item, "PlayMedia", { kit::A(!isPresenterVideo(env, item)) });
    });
}

void qxSlideBase_DoTimelineComplete(SpriteObject* self, MethodEnv* env)
{
    if (slideBaseFields(env, self)->m_bTimelineComplete)
        return;
    // Set before anything is dispatched, so that a nested call from a handler returns at once and
    // the owner's check already sees this timeline as complete.
    slideBaseFields(env, self)->m_bTimelineComplete = true;
    notifyUpdate(env, self);
    dispatchAction(env, self->toAtom(), "ontimelinecomplete", self->toAtom());
    // The owner is read after the event has been dispatched, so a change made by a handler is
    // respected.
    Atom owner = slideBaseFields(env, self)->m_oSlideOwner;
    if (present(owner) && kit::answers(env, Member::qxSlide_CheckAllTimelinesComplete, owner))
        kit::call(env, Member::qxSlide_CheckAllTimelinesComplete, owner);
}

// Without an owner window or a timeline manager the notice is lost, so callers may send it at any
// time. The slide base passes itself along to tell the manager which timeline changed.
void qxSlideBase_NotifyTimelineUpdate(SpriteObject* self, MethodEnv* env)
{
    Atom window = ownerWindow(env, self);
    if (!present(window))
        return;
    Atom manager = kit::get(env, Member::qxWindow_TimelineManager, window);
    if (present(manager))
        kit::call(env, Member::qxTimelineManager_NotifyTimelineUpdate, manager, self->toAtom());
}

void qxSlideBase_SetActiveTimeline(SpriteObject* self, MethodEnv* env)
{
    Atom window = ownerWindow(env, self);
    if (present(window)) {
        kit::call(env, Member::qxWindow_SetActiveTimeline, window, self->toAtom());
        return;
    }
    // With no window of its own, the owner may still be waiting to enter one, and that window is
    // then tried.
    Atom owner = slideBaseFields(env, self)->m_oSlideOwner;
    if (!present(owner) || !kit::answers(env, Member::qxSlide_WaitingSlideInfo, owner))
        return;
    Atom waiting = kit::get(env, Member::qxSlide_WaitingSlideInfo, owner);
    // The waiting window must name this same owner as its waiting slide; if it now waits for a
    // different slide, its active timeline is left alone.
    if (present(waiting) && kit::get(env, Member::qxWindow_WaitingSlide, waiting) == owner)
        kit::call(env, Member::qxWindow_SetActiveTimeline, waiting, self->toAtom());
}

// The receiver is unused, since the slide base to seek comes from the action and may be another
// one. An unresolved target makes the action do nothing.
void qxSlideBase_DoSeekTimeline(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope, TAPESTRY_SLOT(qdActSeekTimelineInstanceSlots, objref));
    if (present(target))
        kit::call(env, Member::qxSlideBase_SeekTimeline, target,
            kit::fieldOf(env, action, TAPESTRY_SLOT(qdActSeekTimelineInstanceSlots, position)));
}
void qxSlideBase_DoPauseTimeline(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope, TAPESTRY_SLOT(qdActPauseTimelineInstanceSlots, objref));
    // False and 0 mark this as a pause that does not come from a timeline event and carries no
    // time.
    if (present(target))
        kit::call(env, Member::qxSlideBase_PauseTimeline, target, falseAtom, kit::Ai(env, 0));
}
void qxSlideBase_DoResumeTimeline(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope, TAPESTRY_SLOT(qdActPlayTimelineInstanceSlots, objref));
    if (present(target))
        kit::call(env, Member::qxSlideBase_PlayTimeline, target);
}
// Reaches further than DoPauseTimeline, because PauseAnimations also stops the target's action
// animations.
void qxSlideBase_DoPauseAnimations(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope, TAPESTRY_SLOT(qdActPauseAnimationsInstanceSlots, objref));
    if (present(target))
        kit::call(env, Member::qxSlideBase_PauseAnimations, target);
}

// Timeline animations are handed to the timeline, while the action pair below uses the animation
// manager. PauseSlideAnimations can stop the first kind without the second, so the choice of list
// matters.
void qxSlideBase_AddTimelineAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    onTimeline(env, self, Member::qxTimeline_AddAnimation, animation);
}
void qxSlideBase_RemoveTimelineAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    onTimeline(env, self, Member::qxTimeline_RemoveAnimation, animation);
}
void qxSlideBase_AddActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = kit::A(given);
    Atom manager = mediaManager(env, self);
    // With no manager the animation is dropped and not kept for later.
    if (present(manager))
        kit::call(env, Member::qxAnimationManager_AddAnimation, manager, animation);
}
void qxSlideBase_RemoveActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = kit::A(given);
    Atom manager = mediaManager(env, self);
    if (present(manager))
        kit::call(env, Member::qxAnimationManager_RemoveAnimation, manager, animation);
}

// Reports false until the slide base is in, whatever the timeline itself says.
bool qxSlideBase_TimelinePlaying_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return mediaIn(env, self) && present(timeline)
        && atomToBoolean(kit::get(env, Member::qxTimeline_IsSlidePlaying, timeline));
}
// Zero stands both for the start of the timeline and for no usable timeline, so callers cannot
// tell the two apart by this value.
int32_t qxSlideBase_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return mediaIn(env, self) && present(timeline)
        ? atomToInt32(kit::get(env, Member::qxTimeline_PlayHeadTime, timeline))
        : 0;
}
// Can be 0 before the slide base is in, so code that divides by it to get a progress share must
// check first.
int32_t qxSlideBase_Duration_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return mediaIn(env, self) && present(timeline) ? atomToInt32(kit::get(env, Member::qxTimeline_Duration, timeline))
                                                   : 0;
}
// Not tied to the slide base being in, unlike the three getters above, which suits
// PlaySlideAnimations acting without that check.
bool qxSlideBase_AnimationsPlaying_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return present(timeline) && atomToBoolean(kit::get(env, Member::qxTimeline_AnimationsPlaying, timeline));
}

} // namespace mvmplus::courseplayer::compiled
