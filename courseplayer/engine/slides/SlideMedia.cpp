// Timeline, animation and media control of a slide base: play, pause and seek requests reach the
// timeline only once the slide base is in (before, they are remembered as the pause-on-in flag),
// the media are paused and resumed by their marks around pauses and seeks, the end of the
// timeline is reported once per pass, and the window's timeline manager hears of every change.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom mediaTimeline(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oTimeline"); }
Atom mediaManager(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oActionAnimationManager"); }
bool mediaIn(MethodEnv* env, BaseObject* self) { return rt::flag(env, self->toAtom(), "m_bSlideIn"); }

void onTimeline(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> args = {})
{
    Atom timeline = mediaTimeline(env, self);
    if (present(timeline))
        rt::callMethod(env, timeline, name, args);
}
void onManager(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom manager = mediaManager(env, self);
    if (present(manager))
        rt::callMethod(env, manager, name);
}
void notifyUpdate(MethodEnv* env, BaseObject* self) { rt::callMethod(env, self->toAtom(), "NotifyTimelineUpdate"); }

bool isVideo(MethodEnv* env, Atom item)
{
    return rt::isInstanceOf(env, item, tapestry::course::classFor(tapestry::course::EngineRole::Video));
}
bool isStageObject(MethodEnv* env, Atom item) { return rt::isInstanceOf(env, item, ClassNumber::qxStageObject); }
bool isPresenterVideo(MethodEnv* env, Atom item)
{
    return rt::isInstanceOf(env, item, tapestry::course::classFor(tapestry::course::EngineRole::PresenterVideo));
}
bool isExpandingLabel(MethodEnv* env, Atom object)
{
    Atom type = rt::getProperty(env, object, "ObjectType");
    std::u16string text = present(type) ? rt::textOf(env, type) : u"";
    return text.size() >= 14 && text.compare(text.size() - 14, 14, u"expandinglabel") == 0;
}
// Timeline media and auto-play videos follow the timeline's pauses and seeks.
bool followsTimeline(MethodEnv* env, Atom item)
{
    return rt::flag(env, item, "TimelineMedia") || (isVideo(env, item) && rt::flag(env, item, "AutoPlay"));
}

template <class Each> void eachMedium(MethodEnv* env, BaseObject* self, Each each)
{
    Atom media = rt::field(env, self, "m_arrMedia");
    for (uint32_t i = 0; present(media) && i < rt::lengthOf(env, media); ++i) {
        Atom item = rt::itemOf(env, media, i);
        if (present(item))
            each(item);
    }
}

// The slide base a trigger action names, or null.
Atom actionTarget(MethodEnv* env, Atom action, Atom scope)
{
    if (!present(action) || !present(scope))
        return nullObjectAtom;
    Atom ref = rt::getProperty(env, action, "objref");
    if (!present(ref))
        return nullObjectAtom;
    Atom value = rt::callMethod(
        env, scope, "GetValue", { rt::getProperty(env, ref, "type"), rt::getProperty(env, ref, "value") });
    Atom target = rt::callMethod(env, scope, "GetObjectByReference",
        { rt::textAtom(env, present(value) ? rt::textOf(env, value) : u""), trueAtom });
    return rt::isInstanceOf(env, target, ClassNumber::qxSlideBase) ? target : nullObjectAtom;
}

Atom ownerWindow(MethodEnv* env, BaseObject* self)
{
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (!present(owner) || !rt::hasPublicMember(env, owner, rt::newText(env, "Window")))
        return nullObjectAtom;
    return rt::getProperty(env, owner, "Window");
}

} // namespace

void qxSlideBase_PlayTimeline(SpriteObject* self, MethodEnv* env)
{
    if (mediaIn(env, self)) {
        onTimeline(env, self, "PlayAnimation");
        onManager(env, self, "ResumeAnimations");
    } else
        rt::setField(env, self, "m_bPauseOnIn", falseAtom);
    notifyUpdate(env, self);
}

void qxSlideBase_PauseTimeline(SpriteObject* self, bool fromTimelineEvent, int32_t time, MethodEnv* env)
{
    if (mediaIn(env, self))
        onTimeline(env, self, "PauseSlide",
            { rt::A(fromTimelineEvent && !rt::flag(env, self->toAtom(), "m_bSeeking")), rt::Ai(env, time) });
    else
        rt::setField(env, self, "m_bPauseOnIn", trueAtom);
    notifyUpdate(env, self);
}

void qxSlideBase_PlaySlideAnimations(SpriteObject* self, MethodEnv* env)
{
    onTimeline(env, self, "PlayAnimation");
    onManager(env, self, "ResumeAnimations");
    notifyUpdate(env, self);
}

void qxSlideBase_PauseSlideAnimations(SpriteObject* self, bool pauseActions, bool pauseSpan, MethodEnv* env)
{
    if (!mediaIn(env, self))
        rt::setField(env, self, "m_bPauseOnIn", trueAtom);
    onTimeline(env, self, "PauseAnimation", { rt::A(pauseSpan) });
    if (pauseActions)
        onManager(env, self, "PauseAnimations");
    notifyUpdate(env, self);
}

void qxSlideBase_PauseAnimations(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "PauseSlideAnimations", { trueAtom, trueAtom });
}

void qxSlideBase_PauseOnOpenWindow(SpriteObject* self, MethodEnv* env)
{
    if (!mediaIn(env, self))
        return;
    Atom timeline = mediaTimeline(env, self);
    rt::setField(
        env, self, "m_bResumeOnCloseWindow", rt::A(present(timeline) && rt::flag(env, timeline, "AnimationsPlaying")));
    rt::callMethod(env, self->toAtom(), "PauseSlideAnimations", { trueAtom, trueAtom });
}

void qxSlideBase_ResumeOnCloseWindow(SpriteObject* self, MethodEnv* env)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (present(handler) && rt::hasPublicMember(env, handler, rt::newText(env, "RestoreWebObjects")))
        rt::callMethod(env, handler, "RestoreWebObjects");
    if (rt::flag(env, self->toAtom(), "m_bResumeOnCloseWindow"))
        rt::callMethod(env, self->toAtom(), "PlaySlideAnimations");
    rt::setField(env, self, "m_bResumeOnCloseWindow", falseAtom);
}

void qxSlideBase_SeekSlide(SpriteObject* self, int32_t time, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!rt::flag(env, me, "m_bEnableSeeking") || !mediaIn(env, self) || !rt::flag(env, me, "ObjectReady"))
        return;
    rt::setField(env, self, "m_bTimelineComplete", falseAtom);
    rt::callMethod(env, me, "ResetForSeek");
    rt::setField(env, self, "m_bSeeking", trueAtom);
    onTimeline(env, self, "SeekSlide", { rt::Ai(env, time) });
    rt::setField(env, self, "m_bSeeking", falseAtom);
    notifyUpdate(env, self);
}

void qxSlideBase_SeekTimeline(SpriteObject* self, int32_t time, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom timeline = mediaTimeline(env, self);
    bool paused = !present(timeline) || rt::flag(env, timeline, "IsSlidePaused");
    if (!paused)
        rt::callMethod(env, me, "PauseSlideAnimations", { trueAtom, trueAtom });
    rt::setField(env, self, "m_bTimelineComplete", falseAtom);
    rt::callMethod(env, me, "ResetForSeek");
    rt::setField(env, self, "m_bSeeking", trueAtom);
    onTimeline(env, self, "SeekSlide", { rt::Ai(env, time) });
    rt::setField(env, self, "m_bSeeking", falseAtom);
    if (!paused)
        rt::callMethod(env, me, "PlaySlideAnimations");
    notifyUpdate(env, self);
}

void qxSlideBase_ResetForSeek(SpriteObject* self, MethodEnv* env)
{
    Atom objects = rt::field(env, self, "m_arrObjects");
    for (uint32_t i = 0; present(objects) && i < rt::lengthOf(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (!present(object))
            continue;
        if (!rt::flag(env, object, "ActionControlled")) {
            rt::callMethod(env, object, "RemoveFromStage");
            rt::setProperty(env, object, "OnStage", falseAtom);
        }
        if (isExpandingLabel(env, object))
            rt::callMethod(env, object, "HideComplete", { nullObjectAtom });
    }
}

void qxSlideBase_PauseMedia(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (rt::flag(env, item, "Playing")) {
            rt::callMethod(env, item, "PauseMedia");
            rt::setProperty(env, item, "ResumeOnSeek", trueAtom);
        }
    });
}

void qxSlideBase_PauseTimelineMedia(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (rt::flag(env, item, "Playing") && followsTimeline(env, item)) {
            rt::callMethod(env, item, "PauseMedia");
            rt::setProperty(env, item, "ResumeOnSeek", trueAtom);
        }
    });
}

void qxSlideBase_ResetResumeOnSeek(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (followsTimeline(env, item))
            rt::setProperty(env, item, "ResumeOnSeek", falseAtom);
    });
}

void qxSlideBase_ResumeMedia(SpriteObject* self, MethodEnv* env)
{
    eachMedium(env, self, [&](Atom item) {
        if (!rt::flag(env, item, "ResumeOnSeek"))
            return;
        rt::setProperty(env, item, "ResumeOnSeek", falseAtom);
        if (isStageObject(env, item)) {
            if (rt::flag(env, item, "OnStage"))
                rt::callMethod(env, item, "PlayMedia", { falseAtom });
        } else
            rt::callMethod(env, item, "PlayMedia", { rt::A(!isPresenterVideo(env, item)) });
    });
}

void qxSlideBase_DoTimelineComplete(SpriteObject* self, MethodEnv* env)
{
    if (rt::flag(env, self->toAtom(), "m_bTimelineComplete"))
        return;
    rt::setField(env, self, "m_bTimelineComplete", trueAtom);
    notifyUpdate(env, self);
    dispatchAction(env, self->toAtom(), "ontimelinecomplete", self->toAtom());
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (present(owner) && rt::hasPublicMember(env, owner, rt::newText(env, "CheckAllTimelinesComplete")))
        rt::callMethod(env, owner, "CheckAllTimelinesComplete");
}

void qxSlideBase_NotifyTimelineUpdate(SpriteObject* self, MethodEnv* env)
{
    Atom window = ownerWindow(env, self);
    if (!present(window))
        return;
    Atom manager = rt::getProperty(env, window, "TimelineManager");
    if (present(manager))
        rt::callMethod(env, manager, "NotifyTimelineUpdate", { self->toAtom() });
}

void qxSlideBase_SetActiveTimeline(SpriteObject* self, MethodEnv* env)
{
    Atom window = ownerWindow(env, self);
    if (present(window)) {
        rt::callMethod(env, window, "SetActiveTimeline", { self->toAtom() });
        return;
    }
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (!present(owner) || !rt::hasPublicMember(env, owner, rt::newText(env, "WaitingSlideInfo")))
        return;
    Atom waiting = rt::getProperty(env, owner, "WaitingSlideInfo");
    if (present(waiting) && rt::getProperty(env, waiting, "WaitingSlide") == owner)
        rt::callMethod(env, waiting, "SetActiveTimeline", { self->toAtom() });
}

void qxSlideBase_DoSeekTimeline(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope);
    if (present(target))
        rt::callMethod(env, target, "SeekTimeline", { rt::getProperty(env, action, "position") });
}
void qxSlideBase_DoPauseTimeline(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope);
    if (present(target))
        rt::callMethod(env, target, "PauseTimeline", { falseAtom, rt::Ai(env, 0) });
}
void qxSlideBase_DoResumeTimeline(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope);
    if (present(target))
        rt::callMethod(env, target, "PlayTimeline");
}
void qxSlideBase_DoPauseAnimations(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom target = actionTarget(env, action, scope);
    if (present(target))
        rt::callMethod(env, target, "PauseAnimations");
}

void qxSlideBase_AddTimelineAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    onTimeline(env, self, "AddAnimation", { animation });
}
void qxSlideBase_RemoveTimelineAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    onTimeline(env, self, "RemoveAnimation", { animation });
}
void qxSlideBase_AddActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = rt::A(given);
    Atom manager = mediaManager(env, self);
    if (present(manager))
        rt::callMethod(env, manager, "AddAnimation", { animation });
}
void qxSlideBase_RemoveActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = rt::A(given);
    Atom manager = mediaManager(env, self);
    if (present(manager))
        rt::callMethod(env, manager, "RemoveAnimation", { animation });
}

bool qxSlideBase_TimelinePlaying_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return mediaIn(env, self) && present(timeline) && rt::flag(env, timeline, "IsSlidePlaying");
}
int32_t qxSlideBase_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return mediaIn(env, self) && present(timeline) ? intField(env, timeline, "PlayHeadTime") : 0;
}
int32_t qxSlideBase_Duration_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return mediaIn(env, self) && present(timeline) ? intField(env, timeline, "Duration") : 0;
}
bool qxSlideBase_AnimationsPlaying_get(SpriteObject* self, MethodEnv* env)
{
    Atom timeline = mediaTimeline(env, self);
    return present(timeline) && rt::flag(env, timeline, "AnimationsPlaying");
}

} // namespace mvmplus::courseplayer::compiled
