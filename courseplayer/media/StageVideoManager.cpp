// The stage video manager: one plane (the stage's first), requests of a frame decided together at
// its end (the last wins, the holder is released first, the others are told busy), the plane
// handed over on the next frame, the viewport changed only when it differs, and the blend modes
// of the player and the frame that make the videos' erase masks open onto the plane.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/StageVideoSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/StageVideo.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxStageVideoManager.h"
#include "generated/courseplayer/media/qxStageVideoManager.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace sv = tapestry::media::stagevideo;

// Reaches the stage through the player, so the result is null until a player is stored and
// whenever that player is off the display list. svmOnStage and svmPlanes test for that before they
// use it.
Atom svmStage(MethodEnv* env, BaseObject* self)
{
    Atom player = kit::slotValue(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_oPlayer);
    return sv::present(player) ? kit::get(env, api::Member::DisplayObject_stage, player) : nullObjectAtom;
}

// Adds or removes one listener on the stage, as `on` says, and does nothing when there is no
// stage. The handler is named by its member id, so removal needs the same event type and the same
// id that were used to add it.
void svmOnStage(MethodEnv* env, BaseObject* self, const char* type, const auto& handler, bool on)
{
    Atom stage = svmStage(env, self);
    if (!sv::present(stage))
        return;
    if (on)
        sv::listenDirect(env, self, stage, type, handler);
    else
        sv::unlistenDirect(env, self, stage, type, handler);
}

// The stage's planes; none when the stage has no stage video (or cannot tell).
Atom svmPlanes(MethodEnv* env, BaseObject* self)
{
    Atom planes = nullObjectAtom;
    // The result is declared outside the guard, so an error while the stage or its list is read
    // leaves it null. Both callers treat that null like an empty list.
    sv::guarded(env, [&] {
        Atom stage = svmStage(env, self);
        if (sv::present(stage))
            planes = kit::get(env, api::Member::Stage_stageVideos, stage);
    });
    return planes;
}

// A missing player or frame is skipped, which lets callers pass either slot without checking it
// first.
void svmBlend(MethodEnv* env, Atom display, const char* mode)
{
    if (sv::present(display))
        kit::set(env, api::Member::DisplayObject_blendMode, display, kit::textAtom(env, mode));
}

// Gives "layer" to exactly one of player and frame. With the window open the player is the layer
// and the frame is normal; otherwise it is the other way round. An erasing child cuts only into
// the nearest layer group above it, so the layer has to sit on the right ancestor for the hole to
// show the plane.
void svmArrange(MethodEnv* env, BaseObject* self)
{
    qxStageVideoManagerInstanceSlots* fields = kit::slots<qxStageVideoManagerInstanceSlots>(env, self);
    bool window = (fields->m_bWindow != 0);
    svmBlend(env, kit::slotValue(self, &fields->m_oPlayer), window ? "layer" : "normal");
    svmBlend(env, kit::slotValue(self, &fields->m_oFrame), window ? "normal" : "layer");
}

// Compares by identity: two videos are the same only when both atoms refer to the same object.
bool svmSame(Atom a, Atom b) { return a == b; }

} // namespace

void script_qxStageVideoManager_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStageVideo, ClassNumber::qxStageVideoManager });
}

void qxStageVideoManager_classInit(ClassClosure*, MethodEnv*) { }

// The queue starts as an empty array so that its length can be read at once. The remembered
// viewport starts at 0, 0, 0, 0, so the first rectangle with a nonzero side counts as a change and
// reaches the plane. The bool argument is ignored.
void qxStageVideoManager_constructor(BaseObject* self, Atom player, bool, MethodEnv* env)
{
    qxStageVideoManagerInstanceSlots* fields = kit::slots<qxStageVideoManagerInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_arrRequestQueue, kit::newArray(env));
    kit::storeCoerced(self, &fields->m_rectLastViewPort,
        tapestry::media::newOf(env, "lumen.geom", "Rectangle",
            { kit::num(env, 0), kit::num(env, 0), kit::num(env, 0), kit::num(env, 0) }));
    kit::storeCoerced(self, &fields->m_oPlayer, player);
}

// Stores the frame and leaves blend modes alone; they follow at the next RequestStageVideo, or at
// a SetWindow while a video holds the plane.
void qxStageVideoManager_SetFrame(BaseObject* self, Atom frame, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_oFrame, frame);
}

// The flag is stored in every case, but the blend modes change at once only while a video holds
// the plane and a frame is set. Otherwise the flag waits for the next RequestStageVideo, which
// arranges them.
void qxStageVideoManager_SetWindow(BaseObject* self, bool open, MethodEnv* env)
{
    qxStageVideoManagerInstanceSlots* fields = kit::slots<qxStageVideoManagerInstanceSlots>(env, self);
    fields->m_bWindow = open;
    if (sv::present(kit::slotValue(self, &fields->m_oCurrentStageVideo))
        && sv::present(kit::slotValue(self, &fields->m_oFrame)))
        svmArrange(env, self);
}

// Does two independent things: the holder gives up the plane and both blend modes go back to
// normal, and a request still queued is withdrawn. A video that is not the holder can therefore
// cancel its request without disturbing the one that is.
void qxStageVideoManager_ReleaseStageVideo(BaseObject* self, Atom video, MethodEnv* env)
{
    qxStageVideoManagerInstanceSlots* fields = kit::slots<qxStageVideoManagerInstanceSlots>(env, self);
    if (sv::present(video) && svmSame(video, kit::slotValue(self, &fields->m_oCurrentStageVideo))) {
        kit::storeCoerced(self, &fields->m_oCurrentStageVideo, nullObjectAtom);
        svmBlend(env, kit::slotValue(self, &fields->m_oFrame), "normal");
        svmBlend(env, kit::slotValue(self, &fields->m_oPlayer), "normal");
    }
    Atom queue = kit::slotValue(self, &fields->m_arrRequestQueue);
    Atom at = kit::call(env, builtin::Member::Array_indexOf, queue, video);
    // indexOf gives -1 for a video that is not queued, and splice would count -1 from the end and
    // remove somebody else's request. Only the first match goes: releasing A from [A, B, A] leaves
    // [B, A].
    if (kit::toNumber(at) >= 0)
        kit::call(env, builtin::Member::Array_splice, queue, at, kit::Ai(env, 1));
}

// Queues the request and grants nothing yet. The blend modes are arranged straight away, before
// the winner is known, provided a frame is set.
void qxStageVideoManager_RequestStageVideo(BaseObject* self, Atom video, MethodEnv* env)
{
    if (sv::present(kit::slotValue(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_oFrame)))
        svmArrange(env, self);
    Atom queue = kit::slotValue(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_arrRequestQueue);
    kit::push(env, queue, video);
    // Only the request that makes the queue one long adds the listener. If A, B and C ask during
    // one frame, A adds it and a single ResolveStageVideo settles all three.
    if (kit::lengthOf(env, queue) == 1)
        svmOnStage(env, self, "exitFrame", Member::qxStageVideoManager_ResolveStageVideo, true);
}

void qxStageVideoManager_ResolveStageVideo(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxStageVideoManagerInstanceSlots* fields = kit::slots<qxStageVideoManagerInstanceSlots>(env, self);
    // Removed first so that one batch is settled once; the next request on an empty queue adds it
    // again.
    svmOnStage(env, self, "exitFrame", Member::qxStageVideoManager_ResolveStageVideo, false);
    Atom queue = kit::slotValue(self, &fields->m_arrRequestQueue);
    Atom winner = nullObjectAtom;
    // Popping from the end makes the latest request win and drops null entries on the way. From
    // [A, B, null] the null is discarded, B wins and A stays in the queue to be told busy.
    while (kit::lengthOf(env, queue) > 0 && !sv::present(winner))
        winner = kit::call(env, builtin::Member::Array_pop, queue);
    Atom current = kit::slotValue(self, &fields->m_oCurrentStageVideo);
    // A winner that already holds the plane is left alone, so a playing video may ask again
    // without its stream being torn down.
    if (sv::present(winner) && !svmSame(winner, current)) {
        // The old holder must let go before the new one is recorded: its release hides the
        // viewport and detaches its stream from the plane. That release does not clear the
        // manager's slot; the store below replaces it.
        if (sv::present(current))
            kit::call(env, Member::qxStageVideo_ReleaseStageVideo, current);
        kit::storeCoerced(self, &fields->m_oCurrentStageVideo, winner);
        // A winner that is already destroyed is recorded as holder, but no handover is scheduled
        // for it.
        if (!atomToBoolean(kit::get(env, Member::qxObject_ObjectDestroyed, winner)))
            svmOnStage(env, self, "enterFrame", Member::qxStageVideoManager_NotifyVideoResolved, true);
    }
    current = kit::slotValue(self, &fields->m_oCurrentStageVideo);
    for (uint32_t i = 0; i < kit::lengthOf(env, queue); ++i) {
        Atom waiting = kit::itemOf(env, queue, i);
        // The holder can still be in the queue if it asked twice: with [A, B, A] the last A wins,
        // the first is skipped here and only B is told busy.
        if (sv::present(waiting) && !svmSame(waiting, current))
            kit::call(env, Member::qxStageVideo_StageVideoBusy, waiting);
    }
    // Refused requests are not carried over to a later frame; a refused video has to ask again.
    kit::storeCoerced(self, &fields->m_arrRequestQueue, kit::newArray(env));
}

// Runs once, on the enterFrame after the decision, and gives the holder its plane.
void qxStageVideoManager_NotifyVideoResolved(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    svmOnStage(env, self, "enterFrame", Member::qxStageVideoManager_NotifyVideoResolved, false);
    Atom current = kit::slotValue(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_oCurrentStageVideo);
    // The holder may have released itself between the decision and this frame, and then nobody is
    // left to notify.
    if (!sv::present(current))
        return;
    Atom planes = svmPlanes(env, self);
    // Without a plane the holder is still called, with null, so that SetStageVideo can settle it
    // as ready without a stream.
    Atom plane = sv::present(planes) && kit::lengthOf(env, planes) > 0 ? kit::itemOf(env, planes, 0) : nullObjectAtom;
    kit::call(env, Member::qxStageVideo_SetStageVideo, current, plane);
}

// Asks the stage on each call and keeps no answer. It tells whether planes exist, not whether one
// is free; StageVideoAvailable_get tells that.
bool qxStageVideoManager_IsStageVideoEnabled(BaseObject* self, MethodEnv* env)
{
    Atom planes = svmPlanes(env, self);
    return sv::present(planes) && kit::lengthOf(env, planes) != 0;
}

// True while no video holds the plane, even on a stage that has no planes at all.
bool qxStageVideoManager_StageVideoAvailable_get(BaseObject* self, MethodEnv* env)
{
    return !sv::present(
        kit::slotValue(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_oCurrentStageVideo));
}

void qxStageVideoManager_UpdateViewPort(BaseObject* self, tapestry::RectangleObject* rectangle, MethodEnv* env)
{
    if (!rectangle)
        return;
    Atom rect = rectangle->toAtom();
    sv::guarded(env, [&] {
        Atom last = kit::slotValue(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_rectLastViewPort);
        using Bounds = mvmplus::api::RectangleInstanceSlots;
        auto same = [&](double Bounds::*side, const char* name) {
            return kit::toNumber(kit::fieldOf(env, rect, side, name))
                == kit::toNumber(kit::fieldOf(env, last, side, name));
        };
        // Compared side by side and not by identity, because UpdateStageVideo builds a new
        // Rectangle each time. A box resting at 10, 20, 320, 180 ends here on every frame and the
        // plane is not touched.
        if (sv::present(last) && same(TAPESTRY_SLOT(Bounds, x)) && same(TAPESTRY_SLOT(Bounds, y))
            && same(TAPESTRY_SLOT(Bounds, width)) && same(TAPESTRY_SLOT(Bounds, height)))
            return;
        kit::storeCoerced(self, &kit::slots<qxStageVideoManagerInstanceSlots>(env, self)->m_rectLastViewPort, rect);
        Atom stage = svmStage(env, self);
        Atom planes = kit::get(env, api::Member::Stage_stageVideos, stage);
        kit::set(env, api::Member::StageVideo_viewPort, kit::itemOf(env, planes, 0), rect);
    });
}

void qxStageVideoManager_Reset(BaseObject* self, MethodEnv* env)
{
    qxStageVideoManagerInstanceSlots* fields = kit::slots<qxStageVideoManagerInstanceSlots>(env, self);
    // An error in the holder's release stops at this guard, so the frame is still cleared and the
    // pending handover still cancelled below.
    sv::guarded(env, [&] {
        Atom current = kit::slotValue(self, &fields->m_oCurrentStageVideo);
        if (sv::present(current))
            kit::call(env, Member::qxStageVideo_ReleaseStageVideo, current);
        kit::storeCoerced(self, &fields->m_oCurrentStageVideo, nullObjectAtom);
        kit::storeCoerced(self, &fields->m_arrRequestQueue, kit::newArray(env));
    });
    kit::call(env, Member::qxStageVideoManager_SetFrame, self->toAtom(), nullObjectAtom);
    // Cancels a handover that was decided but not yet made. An exitFrame listener may remain;
    // ResolveStageVideo then finds an empty queue, chooses nobody and removes the listener.
    svmOnStage(env, self, "enterFrame", Member::qxStageVideoManager_NotifyVideoResolved, false);
}

} // namespace mvmplus::courseplayer::compiled
