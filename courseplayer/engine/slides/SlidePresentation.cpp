// qxSlide's presentation aids: zoom and pan of the slide's content (the zoom animator given its
// start and end transforms, the zoom pictures of the background, a video's zoom regions), the
// presenter video shared by the slides of one play group.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/animation/Ids/qxZoomPan.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanBridge.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/model/Ids/qdPresenterRef.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/model/Slots/qdActZoomPan.h"
#include "generated/courseplayer/model/Slots/qdPresenterRef.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdVideoData.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// Turns zoom actions and presenter references into state on the slide, its animator, its
// containers and the action handler. A zoom action becomes a start and an end transform on the
// slide's animator, which then goes to the timeline, while a video's zoom region is written
// straight onto the background and the two layer containers. For the presenter, the handler first
// gives a panel, then the panel gets either a video of the slide's own or one shared through the
// handler's global slot. The shared video is kept while the play group's text stays equal, so the
// slot has to be cleared whenever that video is let go.
std::u16string presText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }

// The global presenter video of the handler paused and let go (not destroyed: a later slide of its
// play group never comes back to it).
void stopGlobalPresenter(MethodEnv* env, Atom handler)
{
    Atom global = kit::get(env, Member::qxActionHandler_GlobalPresenterVideo, handler);
    if (!present(global))
        return;
    kit::call(env, Member::qxSlideBase_PauseMedia, global);
    // With the slot empty, the next slide whose presenter video has a named group builds a new one
    // instead of finding this one.
    kit::set(env, Member::qxActionHandler_GlobalPresenterVideo, handler, nullObjectAtom);
}

// The handler is given a text for the id even when there is none: an absent id becomes empty text.
// Callers that hide the panel pass 0 for both sizes.
Atom showPresenter(MethodEnv* env, Atom handler, bool show, int32_t width, int32_t height, bool flag, Atom id)
{
    return kit::call(env, Member::qxActionHandler_ShowPresenter, handler, kit::A(show), kit::Ai(env, width),
        kit::Ai(env, height), kit::A(flag), present(id) ? id : kit::textAtom(env, ""));
}

} // namespace

// ---- zoom and pan ----

void qxSlide_ZoomPan(SpriteObject* self, BaseObject* actionObject, BaseObject* infoObject, MethodEnv* env)
{
    // The start transform maps the action's last rectangle onto the whole slide and the end
    // transform does the same for its new rectangle, so both are worked out from one slide size.
    // Without an action or an animator nothing changes.
    Atom action = kit::A(actionObject);
    Atom info = kit::A(infoObject);
    Atom zoom = kit::A(slideFields(env, self)->m_oZoomPan);
    if (!present(action) || !present(zoom))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth;
    double h = f->m_nHeight;
    // These four sizes are divisors further down. The test on them is a negated "greater than", so
    // a NaN fails it just as zero and negative sizes do.
    double lastWidth = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, lastwidth)));
    double lastHeight
        = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, lastheight)));
    double width = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, width)));
    double height = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, height)));
    // A rectangle without an area would give the slide an infinite scale.
    if (!(lastWidth > 0 && lastHeight > 0 && width > 0 && height > 0)) {
        triggers::trace(env,
            u"WARNING: A zoom of slide '"
                + presText(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom()))
                + u"' to or from an area without a size is skipped");
        return;
    }
    // Without event info both stay 0, so no time counts as passed and the zoom begins at the
    // present clock.
    int32_t start = 0;
    int32_t now = 0;
    if (present(info)) {
        start = atomToInt32(kit::get(env, Member::qxEventInfo_StartTime, info));
        now = atomToInt32(kit::get(env, Member::qxEventInfo_CurrentTime, info));
    }
    double clock = kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetTime));
    // The animator lives in a field of the slide and is written again for each action. A value
    // left out here would carry over from the zoom before.
    kit::set(env, Member::qxZoomPan_ZoomActionData, zoom, action);
    kit::set(env, Member::qxZoomPan_TriggerTime, zoom, kit::Ai(env, start));
    // The start is moved back by the time gone since the trigger: with a clock of 10000, a trigger
    // at 2000 and an event time of 2300, it becomes 9700 and the zoom is already 300 along.
    kit::set(env, Member::qxZoomPan_StartTime, zoom, kit::Ai(env, doubleToInt32(clock - (now - start))));
    kit::set(env, Member::qxZoomPan_Duration, zoom,
        kit::Ai(env,
            doubleToInt32(
                kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, duration))))));
    // The scale is the slide's size over the rectangle's, so a smaller rectangle enlarges more: a
    // slide 720 wide and a last width of 360 give 2.
    double sx = w / lastWidth;
    double sy = h / lastHeight;
    // The offset is multiplied by the scale because it moves content that is already scaled: a
    // rectangle at x 100 with scale 2 needs -200 for its left edge to land on 0.
    kit::set(env, Member::qxZoomPan_StartXPos, zoom,
        kit::num(
            env, -(kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, lastx))) * sx)));
    kit::set(env, Member::qxZoomPan_StartYPos, zoom,
        kit::num(
            env, -(kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, lasty))) * sy)));
    kit::set(env, Member::qxZoomPan_StartScaleX, zoom, kit::num(env, sx));
    kit::set(env, Member::qxZoomPan_StartScaleY, zoom, kit::num(env, sy));
    // Width and height are scaled independently, so a target rectangle with other proportions than
    // the slide stretches the content instead of leaving a margin.
    double ex = w / width;
    double ey = h / height;
    kit::set(env, Member::qxZoomPan_EndXPos, zoom,
        kit::num(
            env, -(kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, xpos))) * ex)));
    kit::set(env, Member::qxZoomPan_EndYPos, zoom,
        kit::num(
            env, -(kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, ypos))) * ey)));
    kit::set(env, Member::qxZoomPan_EndScaleX, zoom, kit::num(env, ex));
    kit::set(env, Member::qxZoomPan_EndScaleY, zoom, kit::num(env, ey));
    // The transforms are complete before the timeline gets the animator. Without a timeline the
    // slide is still marked as zoomed below, but nothing here starts the animation.
    Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
    if (present(timeline))
        kit::call(env, Member::qxTimeline_AddAnimation, timeline, zoom);
    // The slide records where the zoom ends, not where it is now; these fields are set without
    // waiting for the animation.
    slideFields(env, self)->m_bZoomed = true;
    // The centre of the target rectangle in unscaled units: xpos 100 and width 360 give 280.
    slideFields(env, self)->m_nZoomX
        = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, xpos))) + width * 0.5;
    slideFields(env, self)->m_nZoomY
        = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, ypos))) + height * 0.5;
    // Read back from the animator instead of copied from ex and ey, so the slide holds the scales
    // as the animator answers them.
    slideFields(env, self)->m_nZoomScaleX = kit::toNumber(kit::get(env, Member::qxZoomPan_EndScaleX, zoom));
    slideFields(env, self)->m_nZoomScaleY = kit::toNumber(kit::get(env, Member::qxZoomPan_EndScaleY, zoom));
}

// The background gets the slide's size along with the action, as it is not part of the action's
// own data. A slide without a background ignores the call.
void qxSlide_AddZoomPan(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom bg = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg;
    if (!present(bg))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    kit::call(env, Member::qxBackground_AddBg, bg, action, kit::Ai(env, f->m_nWidth), kit::Ai(env, f->m_nHeight));
}

// Only the background is asked to act: the slide's animator and its recorded zoom centre and scale
// stay as they are.
void qxSlide_ShowZoomArea(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom bg = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg;
    if (present(bg))
        kit::call(env, Member::qxBackground_FadeInZoomBg, bg, action);
}

// A reference that finds no video makes no listener.
void qxSlide_CreateZoomPanListener(SpriteObject* self, MethodEnv* env)
{
    // The object has to be a video and also have the listening method. Anything else is passed
    // over without a trace message.
    Atom object = kit::call(env, Member::qxObjectSprite_GetObjectByReference, self->toAtom(),
        kit::A(slideFields(env, self)->m_strVideoZoom), trueAtom);
    if (present(object)
        && kit::isInstanceOf(env, object, tapestry::course::classFor(tapestry::course::EngineRole::Video))
        && kit::answers(env, Member::qxZoomPanBridge_ListenZoomPan, object))
        kit::call(env, Member::qxZoomPanBridge_ListenZoomPan, object);
}

// Takes effect at once, without the animator and without touching the slide's recorded zoom. The x
// and y are in unscaled units, so x 50 at scale 2 puts the content at -100.
void qxSlide_VideoZoomPan(SpriteObject* self, int32_t x, int32_t y, double scaleX, double scaleY, MethodEnv* env)
{
    auto* f = kit::slots<qxSlideBaseInstanceSlots>(env, self);
    // All three get the same transform, which keeps the background in line with the objects above
    // it. Any of them may be absent.
    for (Atom shown : { f->m_spBg, kit::A(f->m_spScrollingLayer), kit::A(f->m_spNonScrollingLayer) }) {
        if (!present(shown))
            continue;
        kit::set(env, api::Member::DisplayObject_x, shown, kit::num(env, -(x * scaleX)));
        kit::set(env, api::Member::DisplayObject_y, shown, kit::num(env, -(y * scaleY)));
        kit::set(env, api::Member::DisplayObject_scaleX, shown, kit::num(env, scaleX));
        kit::set(env, api::Member::DisplayObject_scaleY, shown, kit::num(env, scaleY));
    }
}

// ---- the presenter video ----

void qxSlide_UpdatePresenterVideo(SpriteObject* self, MethodEnv* env)
{
    // There are three cases: no reference, a reference without video data, and one with it. The
    // first two can hide the panel and let the shared video go; the last may build a video.
    // Without a handler there is no panel and no global slot, so nothing is done.
    Atom me = self->toAtom();
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (!present(handler))
        return;
    Atom reference
        = kit::fieldIfAny(env, slideFields(env, self)->m_dataSlide, TAPESTRY_SLOT(qdSlideInstanceSlots, presenterref));
    if (!present(reference)) {
        // A slide without a reference leaves the panel and the shared video alone unless m_bFrame
        // is set, so a presenter can stay on across such slides.
        if (!slideFields(env, self)->m_bFrame)
            return;
        showPresenter(env, handler, false, 0, 0, false, nullObjectAtom);
        stopGlobalPresenter(env, handler);
        return;
    }
    Atom id = kit::fieldIfAny(env, reference, TAPESTRY_SLOT(qdPresenterRefInstanceSlots, id));
    Atom video = kit::fieldIfAny(env, reference, TAPESTRY_SLOT(qdPresenterRefInstanceSlots, videodata));
    if (!present(video)) {
        // The reference exists here, so its id goes along and the flag is true, unlike in the call
        // for a slide without a reference.
        showPresenter(env, handler, false, 0, 0, true, id);
        stopGlobalPresenter(env, handler);
        return;
    }
    // The video data's size, read only when it has one.
    auto size = [&](const auto& property) {
        return kit::answers(env, property, video) ? kit::toNumber(kit::get(env, property, video)) : NAN;
    };
    // The panel has to be obtained before any video is made, because makeVideo reads its size from
    // it.
    Atom panel = showPresenter(env, handler, true, doubleToInt32(size(Member::qdVideoData_width)),
        doubleToInt32(size(Member::qdVideoData_height)), true, id);
    // Stored even when the handler answers no panel, so that a container from an earlier update
    // does not stay in the field.
    kit::storeCoerced(self, &slideFields(env, self)->m_oVidContainer, present(panel) ? panel : nullObjectAtom);
    if (!present(panel))
        return;
    // An absent play group reads as empty text, which is treated below like the group "none".
    std::u16string group
        = presText(env, kit::fieldIfAny(env, video, TAPESTRY_SLOT(qdVideoDataInstanceSlots, playgroupid)));
    Atom global = kit::get(env, Member::qxActionHandler_GlobalPresenterVideo, handler);
    // Going from group "a" to "b" ends the video of "a", while staying in "a" keeps it. A video
    // without a group ends a shared one of a named group too, since the texts differ.
    if (present(global) && presText(env, kit::getAbove(env, global, "PlayGroupId")) != group) {
        kit::callAbove(env, global, "Destroy");
        // The parent is asked for after Destroy, which may already have taken the video off the
        // display list.
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, global);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, global);
        // Both are cleared: the slot for later slides, and the local so that the check further
        // down builds a new video in this same call.
        kit::set(env, Member::qxActionHandler_GlobalPresenterVideo, handler, nullObjectAtom);
        global = nullObjectAtom;
    }
    auto makeVideo = [&] {
        // The constructor gets the panel's size and not the one in the video data. The slide
        // passes itself last.
        return kit::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::PresenterVideo),
            { handler, video,
                kit::Ai(env, doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_width, panel)))),
                kit::Ai(env, doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_height, panel)))),
                me });
    };
    if (group.empty() || group == u"none") {
        Atom own = makeVideo();
        // A video of the slide's own is kept in the slide's field and media list, and the
        // handler's slot does not learn of it. Without a media list it is still added to the
        // panel.
        kit::storeCoerced(self, &slideFields(env, self)->m_objPresentorVideo, own);
        Atom media
            = (present(kit::A(slideBaseFields(env, self)->m_arrMedia)) ? kit::A(slideBaseFields(env, self)->m_arrMedia)
                                                                       : nullObjectAtom);
        if (present(media))
            kit::push(env, media, own);
        kit::call(env, api::Member::DisplayObjectContainer_addChild, panel, own);
        return;
    }
    // The video of this group is already there, so it is neither built again nor added to the
    // panel a second time.
    if (present(global))
        return;
    // The shared video is recorded in the handler alone. The slide's own field and its media list
    // do not get it, as it outlives the slide's turn.
    Atom shared = makeVideo();
    kit::set(env, Member::qxActionHandler_GlobalPresenterVideo, handler, shared);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, panel, shared);
}

// UpdatePresenterVideo fills this field only for a video without a play group, so showing a shared
// one does not make the answer true.
bool qxSlide_HasPresenterVideo_get(SpriteObject* self, MethodEnv* env)
{
    return present(slideFields(env, self)->m_objPresentorVideo);
}

Atom qxSlide_PresenterVideo_get(SpriteObject* self, MethodEnv* env)
{
    return slideFields(env, self)->m_objPresentorVideo;
}

} // namespace mvmplus::courseplayer::compiled
