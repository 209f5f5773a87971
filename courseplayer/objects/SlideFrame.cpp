// The slide frame: a stage object that is a player window of its own. Slides play into its slide
// container through the ordinary navigation, addressed by the frame's absolute id; the slide scales
// with the frame or keeps its natural size, clipped to the frame's area on screen.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxISlide.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdObjSlideFrame.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "generated/courseplayer/model/Slots/qdObjSlideFrame.h"
#include "generated/courseplayer/model/Slots/qdWindow.h"
#include "generated/courseplayer/objects/Ids/qxSlideFrame.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxSlideFrame.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace slideframe {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(
        env, mvmplus::api::Type::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}
// Null while the constructor has not yet built the window, and null again once Destroy has run.
Atom windowOf(MethodEnv* env, BaseObject* self) { return ob::slideFrameFields(env, self)->m_oWindow; }
// Answers null both when there is no window and when the window shows no slide, so callers need a
// single presence test.
Atom currentSlide(MethodEnv* env, BaseObject* self)
{
    Atom window = windowOf(env, self);
    return so::present(window) ? kit::get(env, Member::qxWindow_CurrentSlide, window) : nullObjectAtom;
}
// Starts a slide inside this frame by handing the action handler the frame's absolute id as the
// target. The constructor gives the inner window that same id, which is what ties the request to
// this frame.
void play(MethodEnv* env, BaseObject* self, Atom reference)
{
    kit::call(env, Member::qxActionHandler_GotoAndPlaySlide, ob::objectSpriteFields(env, self)->m_oActionHandler,
        reference, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom()),
        kit::construct(env, Type::qxScopeInfo, self->toAtom()));
}
// Counter-scales and clips the slide container, unless the slide scales with the frame.
void fitContainer(MethodEnv* env, SpriteObject* self, bool horizontal, double value)
{
    if (bool(ob::slideFrameFields(env, self)->m_bScaleContents))
        return;
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    Atom container = kit::A(ob::slideFrameFields(env, self)->m_spSlideContainer);
    // The inverse scale cancels the frame's own on this axis: a frame at 2 gives the container
    // 0.5, so the slide is drawn at a net scale of 1.
    kit::set(env, horizontal ? P::DisplayObject_scaleX : P::DisplayObject_scaleY, container, kit::num(env, 1 / value));
    // The clip is measured in the container's units, which the counter-scale has brought back to
    // natural size, so it has to grow with the frame. A frame 200 wide at scale 2 shows 400 units
    // of the slide.
    kit::set(env, P::DisplayObject_scrollRect, container,
        rectangle(env, 0, 0, f->m_nWidth * f->m_nXScale, f->m_nHeight * f->m_nYScale));
}
// Restores the slide the resume text names, and answers the stage object's part that follows.
Atom restoreSlide(MethodEnv* env, BaseObject* self, String* data)
{
    // Null resume data is read as empty text, so the chunk can be built either way.
    Atom chunk = kit::construct(env, Type::qxChunk, data ? kit::A(data) : kit::textAtom(env, ""));
    Atom reference = kit::get(env, Member::qxChunk_Data, chunk);
    if (!kit::isNothing(reference) && !kit::textOf(env, reference).empty()) {
        Atom absolute
            = kit::call(env, Member::qxWindow_GetSlideAbsoluteIdFromResumeString, windowOf(env, self), reference);
        if (!kit::isNothing(absolute)) {
            // The restored slide also becomes the starting slide; otherwise the next transition in
            // would play the authored one over it. If the window cannot resolve the reference, the
            // starting slide stays as it was and nothing is played.
            kit::store(self, &ob::slideFrameFields(env, self)->m_strStartingSlide, kit::textOrNull(env, absolute));
            play(env, self, absolute);
        }
    }
    // Returned whether or not a slide was restored, because the base class still has its own part
    // to read.
    return kit::get(env, Member::qxChunk_Remainder, chunk);
}

} // namespace slideframe

} // namespace

namespace sf = slideframe;

void script_qxSlideFrame_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSlideFrame });
}

void qxSlideFrame_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideFrame_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // The fields get their values before the base constructor runs. An override reached from
    // there, such as InitData or a scale setter, then finds the data and the container in place,
    // and defaults written afterwards would overwrite what InitData had stored.
    kit::store(self, &ob::slideFrameFields(env, self)->m_strStartingSlide, kit::newText(env, ""));
    kit::store(self, &ob::slideFrameFields(env, self)->m_dataSlideFrame, data);
    kit::store(self, &ob::slideFrameFields(env, self)->m_oWindow, nullObjectAtom);
    kit::store(self, &ob::slideFrameFields(env, self)->m_rectSlide, nullObjectAtom);
    ob::slideFrameFields(env, self)->m_bScaleContents = false;
    Atom container = kit::construct(env, mvmplus::api::Type::Sprite);
    kit::store(self, &ob::slideFrameFields(env, self)->m_spSlideContainer, container);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // The listener registry comes with the base.
    ob::listenOn(env, self, self->toAtom(), "ontransitionin", Member::qxSlideFrame_OnTransitionIn);
    ob::listenOn(env, self, self->toAtom(), "ontransitionoutcomplete", Member::qxSlideFrame_OnTransitionOutComplete);
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // Built after the base constructor, since the width and height are read from the base sprite's
    // slots.
    kit::store(
        self, &ob::slideFrameFields(env, self)->m_rectSlide, sf::rectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
    // The container was created before the base was constructed, but it can join the frame as a
    // child only now that the sprite itself is ready.
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), container);
    Atom windowData = kit::construct(env, Type::qdWindow);
    // The window takes the frame's absolute id as its own. play() names that id as its target, so
    // the two must stay equal or navigation would not reach this window.
    kit::store(atomObject(windowData), &kit::slotsOf<qdWindowInstanceSlots>(env, windowData)->id,
        kit::textOrNull(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())));
    Atom window = kit::construct(env, Type::qxWindow, ob::objectSpriteFields(env, self)->m_oActionHandler,
        self->toAtom(), windowData, kit::Ai(env, -1), trueAtom);
    // Stored before Open, so that a call back into the frame while the window is opening already
    // finds it through windowOf.
    kit::store(self, &ob::slideFrameFields(env, self)->m_oWindow, window);
    kit::set(env, Member::qxWindow_Open, window, trueAtom);
}

// Reads the authored settings after the base has read its own. Without frame data the
// constructor's values remain: contents not scaled and an empty starting slide.
void qxSlideFrame_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = ob::slideFrameFields(env, self)->m_dataSlideFrame;
    if (!so::present(data))
        return;
    auto* record = kit::optionalSlotsOf<qdObjSlideFrameInstanceSlots>(env, data);
    // The record is tested because the data may not be a slide frame record; contents then stay
    // unscaled. The starting slide below likewise falls back to empty text, also when the record
    // has none.
    ob::slideFrameFields(env, self)->m_bScaleContents = record && record->scalecontents;
    kit::store(self, &ob::slideFrameFields(env, self)->m_strStartingSlide,
        kit::newText(env, record && record->startingslide ? kit::units(record->startingslide) : u""));
}

// Lets the base redraw first, then rebuilds the slide rectangle from the current size. A new
// Rectangle is made each time, so one obtained earlier from GetSlideRect does not follow a change
// of size.
void qxSlideFrame_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    kit::store(
        self, &ob::slideFrameFields(env, self)->m_rectSlide, sf::rectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
    kit::set(env, mvmplus::api::Member::DisplayObject_scrollRect,
        kit::A(ob::slideFrameFields(env, self)->m_spSlideContainer),
        sf::rectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
}

// The base setter goes first, because fitContainer works from the scales held in the sprite's
// slots as well as from the value passed in.
void qxSlideFrame_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    kit::callBase(env, self, Dispatch::qxSprite_scaleX_set, { kit::num(env, value) });
    sf::fitContainer(env, self, true, value);
}

// The vertical twin of the setter above. Each setter counter-scales its own axis, but both rebuild
// the whole clip from the two scales.
void qxSlideFrame_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    kit::callBase(env, self, Dispatch::qxSprite_scaleY_set, { kit::num(env, value) });
    sf::fitContainer(env, self, false, value);
}

bool qxSlideFrame_ScaleContents_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::slideFrameFields(env, self)->m_bScaleContents);
}

void qxSlideFrame_ScaleContents_set(SpriteObject* self, bool value, MethodEnv* env)
{
    // An unchanged value returns early and spares the work of setting both scales again.
    if (bool(ob::slideFrameFields(env, self)->m_bScaleContents) == value)
        return;
    // The flag must be stored before the scales are sent again, because fitContainer decides by
    // it.
    ob::slideFrameFields(env, self)->m_bScaleContents = value;
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // Both scales are copied first, so the second assignment does not depend on what the first one
    // does to the slots.
    double xScale = f->m_nXScale, yScale = f->m_nYScale;
    // Setting the frame's scale to its current value goes through the overriding setter, which is
    // how fitContainer gets to run. When scaling is switched off at 1.25, the container receives 1
    // / 1.25 = 0.8.
    kit::set(env, Member::qxSlideFrame_scaleX, self->toAtom(), kit::num(env, xScale));
    kit::set(env, Member::qxSlideFrame_scaleY, self->toAtom(), kit::num(env, yScale));
}

// The slide starts when the frame comes in, not when it is constructed. The field holds the
// authored slide, or the restored one if restoreSlide has replaced it.
void qxSlideFrame_OnTransitionIn(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sf::play(env, self, kit::A(ob::slideFrameFields(env, self)->m_strStartingSlide));
}

// Takes the slide down once the frame has gone out but keeps the window and container, so a later
// transition in can play again. With no current slide there is nothing to undo.
void qxSlideFrame_OnTransitionOutComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom slide = sf::currentSlide(env, self);
    if (!so::present(slide))
        return;
    // The window lets go of the slide first; the local variable keeps it at hand for the steps
    // below.
    kit::set(env, Member::qxWindow_CurrentSlide, sf::windowOf(env, self), nullObjectAtom);
    Atom holder = kit::get(env, Member::qxStageObject_SlideContainer, self->toAtom());
    // Walks from the slide holding this frame to that slide's window and on to its timeline
    // manager. A null at any step carries through to the manager and skips the handover.
    Atom holderWindow = so::present(holder) ? kit::get(env, Member::qxISlide_Window, holder) : nullObjectAtom;
    Atom manager
        = so::present(holderWindow) ? kit::get(env, Member::qxWindow_TimelineManager, holderWindow) : nullObjectAtom;
    // The active timeline returns to the holding slide only if this frame's slide has it; another
    // active slide is left alone. This comes before the kill, so the manager is not left pointing
    // at a slide whose display has been removed.
    if (so::present(manager) && kit::call(env, Member::qxTimelineManager_GetActiveTimelineSlide, manager) == slide)
        kit::call(env, Member::qxTimelineManager_SetActiveTimelineSlide, manager, holder);
    kit::call(env, Member::qxSlide_KillSlideDisplay, slide);
}

// Writes the slide reference as a leading chunk, followed by the base's own text. restoreSlide
// takes them apart in that order, so the two must change together. With resume off and no force
// the result is empty text, without even a chunk.
String* qxSlideFrame_GetResumeData(SpriteObject* self, bool force, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    if (!bool(ob::stageObjectFields(env, self)->m_bResume) && !force)
        return kit::newText(env, "");
    Atom reference = kit::call(env, Member::qxWindow_GetCurrentSlideResumeReference, sf::windowOf(env, self));
    std::u16string text = kit::isNothing(reference) ? std::u16string() : kit::textOf(env, reference);
    // This one reference is saved as empty text, and restoreSlide plays nothing for an empty
    // reference.
    if (text == u"9")
        text.clear();
    // The base is asked with false whatever force was, so the forcing applies to this method's own
    // test.
    Atom own = kit::callSuper(env, Member::qxStageObject_GetResumeData, self, falseAtom);
    // The chunk is written even when the reference is empty. Leaving it out would make
    // restoreSlide take the start of the base's text for a slide reference.
    return kit::newText(
        env, tapestry::triggers::createChunk(text) + (kit::isNothing(own) ? std::u16string() : kit::textOf(env, own)));
}

// The slide chunk has to come off first: the base expects text that begins with its own part, so
// it is given the remainder and not the full data.
void qxSlideFrame_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom rest = sf::restoreSlide(env, self, data);
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, rest);
}

// The limit concerns the base's part alone; the frame's slide is restored and played just as in
// SetResumeData.
void qxSlideFrame_SetResumeDataLimited(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom rest = sf::restoreSlide(env, self, data);
    kit::callSuper(env, Member::qxStageObject_SetResumeDataLimited, self, rest);
}

// Does nothing, so a request for a click area leaves the frame without one.
void qxSlideFrame_CreateClickArea(SpriteObject*, MethodEnv*) { }

void qxSlideFrame_Destroy(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // The slide is fetched and killed while the window is still held, since currentSlide reaches
    // it through that field and would answer null afterwards.
    Atom slide = sf::currentSlide(env, self);
    if (so::present(slide))
        kit::call(env, Member::qxSlide_KillSlideDisplay, slide);
    kit::store(self, &ob::slideFrameFields(env, self)->m_oWindow, nullObjectAtom);
    Atom container = kit::A(ob::slideFrameFields(env, self)->m_spSlideContainer);
    // After a first Destroy both the window and the container are null, so a second call skips
    // these steps and goes on to the base.
    if (so::present(container)) {
        Atom parent = kit::get(env, mvmplus::api::Member::DisplayObject_parent, container);
        // The container may already have been taken off the stage, in which case it has no parent
        // to remove it from.
        if (so::present(parent))
            kit::call(env, mvmplus::api::Member::DisplayObjectContainer_removeChild, parent, container);
        kit::store(self, &ob::slideFrameFields(env, self)->m_spSlideContainer, nullObjectAtom);
    }
    // The base is torn down last, after the frame has released what it added on top.
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

// Extends the base's type path by one segment, so a check for the base's prefix still matches a
// slide frame.
String* qxSlideFrame_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/slideframe");
}

// Accepts the call and keeps nothing; the timeline manager passed in is not stored on the frame.
void qxSlideFrame_SetWindowTimeline(SpriteObject*, BaseObject*, MethodEnv*) { }
// Answers the inner window built by the constructor, not the window in which the frame itself is
// shown.
Atom qxSlideFrame_GetWndInfo(SpriteObject* self, MethodEnv* env) { return sf::windowOf(env, self); }
// Fixed answers for a window inside a slide: no shade, a slide scale of 1 and no fitting. Real
// scaling goes through the frame's scaleX and scaleY and the counter-scale in fitContainer.
double qxSlideFrame_ShadeAlpha_get(SpriteObject*, MethodEnv*) { return 0; }
double qxSlideFrame_SlideScale_get(SpriteObject*, MethodEnv*) { return 1; }
bool qxSlideFrame_ScaleToFit_get(SpriteObject*, MethodEnv*) { return false; }
SpriteObject* qxSlideFrame_GetSlideContainer(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(ob::slideFrameFields(env, self)->m_spSlideContainer));
}
// The rectangle starts at 0, 0 and has the frame's size without its scale: a frame 200 wide at
// scale 2 still answers 200.
tapestry::RectangleObject* qxSlideFrame_GetSlideRect(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::RectangleObject>(kit::A(ob::slideFrameFields(env, self)->m_rectSlide));
}
tapestry::DisplayObject* qxSlideFrame_GetDisplayObject(SpriteObject* self, MethodEnv*) { return self; }
// Title, control visibility and list display requests are accepted and dropped, whereas the
// enabling and layout calls further down are passed on to the action handler.
void qxSlideFrame_SetTitle(SpriteObject*, String*, MethodEnv*) { }
void qxSlideFrame_SetControlVisible(SpriteObject*, String*, bool, MethodEnv*) { }
void qxSlideFrame_SetListDisplayType(SpriteObject*, String*, int32_t, bool, MethodEnv*) { }

void qxSlideFrame_EnableFrameControl(SpriteObject* self, String* name, bool enable, MethodEnv* env)
{
    kit::call(env, Member::qxActionHandler_EnableFrameControl, ob::objectSpriteFields(env, self)->m_oActionHandler,
        kit::A(name), kit::A(enable));
}

// Passes the slide owner along with the control's id, so the handler is told whose control is
// meant; EnableFrameControl above sends no owner.
void qxSlideFrame_EnableWindowControl(SpriteObject* self, String* id, bool enable, MethodEnv* env)
{
    kit::call(env, Member::qxActionHandler_EnableWindowControl, ob::objectSpriteFields(env, self)->m_oActionHandler,
        kit::A(id), kit::A(enable), ob::stageObjectFields(env, self)->m_oSlideOwner);
}

// As with EnableWindowControl, the request carries the slide owner and not the frame's inner
// window.
void qxSlideFrame_SetControlLayout(SpriteObject* self, String* layout, MethodEnv* env)
{
    kit::call(env, Member::qxActionHandler_SetWindowControlLayout, ob::objectSpriteFields(env, self)->m_oActionHandler,
        kit::A(layout), ob::stageObjectFields(env, self)->m_oSlideOwner);
}

} // namespace mvmplus::courseplayer::compiled
