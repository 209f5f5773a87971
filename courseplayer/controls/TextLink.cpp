// qxTextLink: one hyperlink of a text object. Before course data version 4 an invisible rectangle
// with the link's own text (vector commands or a compiled symbol) shown on hover; from version 4
// on the hot areas with a gradient hover shape. Pointer events of the click area become link
// events for the owning text object; while the button is held, hover changes wait for the release.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/controls/Ids/qxTextLink.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxTextLink.h"
#include "generated/courseplayer/controls/qxTextLink.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdLink.h"
#include "generated/courseplayer/model/Ids/qdRectData.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdLink.h"
#include "generated/courseplayer/model/Slots/qdRectData.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
namespace ctl = tapestry::controls;
using so::present;
using tapestry::SpriteObject;

// Turns the pointer's actions on one link's area into named link events and hands them to the text
// object that owns the link. The constructor stores its inputs and then builds the click area in
// one of two ways, chosen by the course data version; both ways end with the same four listeners
// on that area. HandleMouseEvent is the single entry point: real events and those the link makes
// itself pass through it before report calls the parent. Presses and hover changes made with the
// button held also put listeners on the stage, which take themselves off at the release.
// ShowLinkText and ShowLinkHover change only what is displayed and report nothing.
constexpr double kHotAreasVersion = 4;
constexpr uint32_t kClickAreaColor = 0xFF0000;
constexpr uint32_t kHotAreaColor = 0xFFFF00;

qxTextLinkInstanceSlots* linkFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxTextLinkInstanceSlots>(env, self);
}

// A rectangle of the course data (the link's own or a hot area's), its four numbers as given.
template <class Record> Atom rectPart(MethodEnv* env, Atom rect, int32_t Record::*part, const char* name)
{
    // Record is a template parameter because the link and the hot area keep their four numbers in
    // different slot layouts, though the field names are the same.
    return kit::num(env, so::numberOf(kit::fieldIfAny(env, rect, part, name)));
}
// Adds only the outline to g. The caller must have begun a fill before this call and must end it
// afterwards.
template <class Record> void rectangle(MethodEnv* env, Atom g, Atom rect)
{
    kit::call(env, api::Member::Graphics_drawRect, g, rectPart(env, rect, TAPESTRY_SLOT(Record, xpos)),
        rectPart(env, rect, TAPESTRY_SLOT(Record, ypos)), rectPart(env, rect, TAPESTRY_SLOT(Record, width)),
        rectPart(env, rect, TAPESTRY_SLOT(Record, height)));
}

// The link's listener bookkeeping (the sprite base's), with the link's own bound handler.
void linkListen(MethodEnv* env, SpriteObject* self, Atom target, const char* type, const auto& handler)
{
    // The bound handler comes from controlHandler with this link's m_oHandlers field. linkUnlisten
    // asks with the same field and handler, and the two must stay in step, since a listener is
    // taken off by the function it was added with.
    kit::call(env, Member::qxSprite_AddListener, self->toAtom(), target, kit::textAtom(env, type),
        ctl::controlHandler(env, self, &linkFields(env, self)->m_oHandlers, handler), kit::Ai(env, 0));
}
// Target, type and handler must be those given to linkListen. For the stage listeners this means
// the link must still be on the same stage.
void linkUnlisten(MethodEnv* env, SpriteObject* self, Atom target, const char* type, const auto& handler)
{
    kit::call(env, Member::qxSprite_RemoveListener, self->toAtom(), target, kit::textAtom(env, type),
        ctl::controlHandler(env, self, &linkFields(env, self)->m_oHandlers, handler));
}

Atom stageOf(MethodEnv* env, SpriteObject* self)
{
    // The stage property is null while the link is not on the display list. Anything not present
    // is turned into the null atom, so callers have one value to test.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    return present(stage) ? stage : nullObjectAtom;
}

void report(MethodEnv* env, SpriteObject* self, const char* linkEvent)
{
    // Without a parent the event is dropped. Otherwise the parent receives the link itself along
    // with the event name, so one owner can serve several links.
    Atom parent = linkFields(env, self)->m_spParent;
    if (present(parent))
        kit::call(env, Member::qxText_DoLinkEvent, parent, self->toAtom(), kit::textAtom(env, linkEvent));
}

// A pointer event the link makes itself: bubbling, not cancelable, no coordinates.
void handleOwn(MethodEnv* env, SpriteObject* self, const char* type)
{
    // The event is handed straight to HandleMouseEvent and is not dispatched, so other listeners
    // don't see it and its target stays unset. That is enough there, because HandleMouseEvent
    // reads only the type.
    Atom event = kit::construct(env, api::Type::MouseEvent, kit::textAtom(env, type), trueAtom, falseAtom);
    kit::call(env, Member::qxTextLink_HandleMouseEvent, self->toAtom(), event);
}

// Compares object identity. A null event gives false, so HandleReleaseOutside treats it as a
// release outside the link.
bool targetIsClickArea(MethodEnv* env, SpriteObject* self, tapestry::MouseEventObject* event)
{
    return event
        && kit::get(env, api::Member::Event_target, event->toAtom()) == kit::A(linkFields(env, self)->m_spClickArea);
}

// A class of the course's compiled definitions by its full name, or undefined.
Atom symbolClass(MethodEnv* env, const std::u16string& name)
{
    // Each 16-bit unit is narrowed to a char, which keeps only ASCII names intact.
    std::string ascii(name.begin(), name.end());
    // The last dot separates package and class: "a.b.C" is looked up as class "C" in package
    // "a.b". A name without a dot is looked up in the unnamed package.
    size_t dot = ascii.rfind('.');
    if (dot == std::string::npos)
        return kit::definitionIfAny(env, "", ascii.c_str());
    std::string package = ascii.substr(0, dot);
    return kit::definitionIfAny(env, package.c_str(), ascii.c_str() + dot + 1);
}

} // namespace

void script_qxTextLink_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTextLink });
}

void qxTextLink_classInit(ClassClosure*, MethodEnv*) { }

// The order matters: the base is constructed first, and CreateShapeLink comes last because it
// reads m_dataLink, m_bVectorText and m_oActionHandler.
void qxTextLink_constructor(SpriteObject* self, Atom handler, Atom data, Atom parent, bool vectorText, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &linkFields(env, self)->m_oActionHandler, handler);
    kit::storeCoerced(self, &linkFields(env, self)->m_dataLink, data);
    kit::store(self, &linkFields(env, self)->m_spParent, parent);
    linkFields(env, self)->m_bVectorText = vectorText;
    // Starts dirty so that the first ShowLinkText draws the vector text.
    linkFields(env, self)->m_bTextDirty = true;
    kit::call(env, Member::qxTextLink_CreateShapeLink, self->toAtom());
}

// Builds a new string from the link record at each call; nothing is cached here.
String* qxTextLink_LinkId_get(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(env,
        so::textOf(
            env, kit::fieldIfAny(env, linkFields(env, self)->m_dataLink, TAPESTRY_SLOT(qdLinkInstanceSlots, id))));
}

SpriteObject* qxTextLink_LinkClickArea_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(linkFields(env, self)->m_spClickArea));
}

// Becomes true only when CreateShapeLinkText got as far as storing a text sprite. A link built
// with hot areas has none, nor has one whose text data or symbol class was not found.
bool qxTextLink_HasActiveText(SpriteObject* self, MethodEnv* env)
{
    return present(kit::A(linkFields(env, self)->m_spText));
}

// ---- building ----

void qxTextLink_CreateShapeLink(SpriteObject* self, MethodEnv* env)
{
    // Version 4 itself takes the hot areas path, while 3.9 would still take the text path.
    if (so::xmlVersion(env) >= kHotAreasVersion)
        kit::call(env, Member::qxTextLink_CreateShapeLinkHover, self->toAtom());
    else
        kit::call(env, Member::qxTextLink_CreateShapeLinkText, self->toAtom());
}

void qxTextLink_CreateShapeLinkText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom data = linkFields(env, self)->m_dataLink;
    Atom area = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &linkFields(env, self)->m_spClickArea, area);
    kit::call(env, Member::qxSprite_addChild, me, area);
    Atom g = kit::get(env, api::Member::Sprite_graphics, area);
    // Alpha 0 makes the rectangle invisible, yet a filled area still receives the pointer. Without
    // the fill there would be nothing to hit.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, kClickAreaColor), kit::num(env, 0));
    rectangle<qdLinkInstanceSlots>(env, g, data);
    kit::call(env, api::Member::Graphics_endFill, g);
    // The listeners are added before the text is looked for, so each early return below leaves a
    // link that works but has no text to show.
    kit::call(env, Member::qxTextLink_AddMouseEvents, me);

    Atom textData = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdLinkInstanceSlots, textdata));
    if ((linkFields(env, self)->m_bVectorText != 0)) {
        if (!present(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, vectortext))))
            return;
        // The factory is kept because its commands are not drawn here: ShowLinkText passes them to
        // Redraw at the first showing. Only its display sprite is taken now, as the link's text.
        Atom factory = kit::construct(env, Type::qxVectorFactory, linkFields(env, self)->m_oActionHandler,
            nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom, nullObjectAtom, falseAtom,
            kit::textAtom(env, ""));
        kit::storeCoerced(self, &linkFields(env, self)->m_oVectorFactory, factory);
        kit::storeCoerced(
            self, &linkFields(env, self)->m_spText, kit::get(env, Member::qxVectorFactory_DisplaySprite, factory));
        // Keeps a vector link from going on to the symbol lookup below.
        return;
    }
    Atom cls = symbolClass(
        env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, linkid))));
    // symbolClass gives undefined for an unknown name. The link then stays without text instead of
    // failing.
    if (!atomIsObject(cls))
        return;
    Atom text = kit::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
    // An instance of another type is dropped, because the text is later handled as a sprite and
    // the two mouse settings below need a container.
    if (!kit::isA(env, text, api::Type::Sprite))
        return;
    // The shown text can cover the click area. If it or its children took the pointer, the area
    // would get a rollOut while the pointer is still over the link.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, text, falseAtom);
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, text, falseAtom);
    kit::storeCoerced(self, &linkFields(env, self)->m_spText, text);
}

void qxTextLink_CreateShapeLinkHover(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom data = linkFields(env, self)->m_dataLink;
    Atom area = kit::construct(env, api::Type::Sprite);
    // Gives the hand cursor over the hot areas.
    kit::set(env, api::Member::Sprite_buttonMode, area, trueAtom);
    kit::storeCoerced(self, &linkFields(env, self)->m_spClickArea, area);
    kit::call(env, Member::qxSprite_addChild, me, area);
    Atom hover = kit::construct(env, api::Type::Shape);
    kit::storeCoerced(self, &linkFields(env, self)->m_shHover, hover);
    // Index 0 puts the hover shape beneath the click area, which was added just before.
    kit::call(env, Member::qxSprite_addChildAt, me, hover, kit::Ai(env, 0));
    // Stays hidden until ShowLinkHover is called with true.
    kit::set(env, api::Member::DisplayObject_visible, hover, falseAtom);
    // These values remain in use when the link record has no fill data; otherwise SetFillData
    // replaces them.
    Atom fill = kit::construct(env, Type::qxFill, kit::num(env, 0), kit::num(env, 0), kit::num(env, 0));
    Atom fillData = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdLinkInstanceSlots, fill));
    if (present(fillData))
        kit::call(env, Member::qxFill_SetFillData, fill, fillData);

    Atom areas = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdLinkInstanceSlots, hotareas));
    // With no hot areas the count is 0: both shapes stay empty, so the link exists but the pointer
    // cannot hit it.
    uint32_t count = present(areas) ? kit::lengthOf(env, areas) : 0;
    Atom areaGraphics = kit::get(env, api::Member::Sprite_graphics, area),
         hoverGraphics = kit::get(env, api::Member::Shape_graphics, hover);
    for (uint32_t i = 0; i < count; ++i) {
        Atom rect = kit::itemOf(env, areas, i);
        if (!present(rect))
            continue;
        // Each rectangle gets a fill of its own. Drawn within a single fill, overlapping hot areas
        // would cut holes in each other.
        kit::call(env, api::Member::Graphics_beginFill, areaGraphics, kit::num(env, kHotAreaColor), kit::num(env, 1));
        rectangle<qdRectDataInstanceSlots>(env, areaGraphics, rect);
        kit::call(env, api::Member::Graphics_endFill, areaGraphics);
        // The matrix is requested for each rectangle in turn, so the gradient is laid out for that
        // box and not once across all the hot areas.
        Atom matrix = kit::call(env, Member::qxFill_GetMatrix, fill,
            rectPart(env, rect, TAPESTRY_SLOT(qdRectDataInstanceSlots, xpos)),
            rectPart(env, rect, TAPESTRY_SLOT(qdRectDataInstanceSlots, ypos)),
            rectPart(env, rect, TAPESTRY_SLOT(qdRectDataInstanceSlots, width)),
            rectPart(env, rect, TAPESTRY_SLOT(qdRectDataInstanceSlots, height)));
        kit::call(env, api::Member::Graphics_beginGradientFill, hoverGraphics, kit::get(env, Member::qxFill_Type, fill),
            kit::get(env, Member::qxFill_Colors, fill), kit::get(env, Member::qxFill_Alphas, fill),
            kit::get(env, Member::qxFill_Stops, fill), matrix, kit::textAtom(env, "pad"), kit::textAtom(env, "rgb"),
            kit::num(env, 0));
        rectangle<qdRectDataInstanceSlots>(env, hoverGraphics, rect);
        kit::call(env, api::Member::Graphics_endFill, hoverGraphics);
    }
    kit::call(env, Member::qxTextLink_AddMouseEvents, me);
}

void qxTextLink_AddMouseEvents(SpriteObject* self, MethodEnv* env)
{
    // m_spClickArea must already be stored, so both builders call this only after creating the
    // area.
    Atom area = kit::A(linkFields(env, self)->m_spClickArea);
    for (const char* type : { "click", "mouseDown", "rollOver", "rollOut" })
        linkListen(env, self, area, type, Member::qxTextLink_HandleMouseEvent);
}

// ---- the pointer ----

void qxTextLink_HandleMouseEvent(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    std::u16string type = so::textOf(env, kit::get(env, api::Member::Event_type, event->toAtom()));
    bool over = type == u"rollOver", out = type == u"rollOut";
    // While the button is held, hover changes wait for its release.
    if ((over || out) && (kit::statics<qxUtilsClassSlots>(env)->MouseDown != 0)) {
        // The two flags exclude each other and the latest change wins: after an out and then an
        // over, only m_bOverOnRelease is set.
        if (over) {
            linkFields(env, self)->m_bOverOnRelease = true;
            linkFields(env, self)->m_bOutOnRelease = false;
        } else if ((linkFields(env, self)->m_bMouseOver != 0)) {
            // An out is worth keeping only if a rollover was reported before, which m_bMouseOver
            // records.
            linkFields(env, self)->m_bOverOnRelease = false;
            linkFields(env, self)->m_bOutOnRelease = true;
        } else {
            // The flags stay as they were. After a drag onto the link and off again,
            // m_bOverOnRelease is still true, and the target test in HandleHoverEvents then stops
            // the rollover.
            return;
        }
        // However many hover changes occur during one press, a single stage listener is enough.
        if (!(linkFields(env, self)->m_bWaitingMouseUp != 0)) {
            linkFields(env, self)->m_bWaitingMouseUp = true;
            linkListen(env, self, stageOf(env, self), "mouseUp", Member::qxTextLink_HandleHoverEvents);
        }
        return;
    }
    if (type == u"click") {
        report(env, self, "onlinkrelease");
    } else if (type == u"mouseDown") {
        // The listener goes on the stage because a release away from the link does not reach the
        // click area.
        linkListen(env, self, stageOf(env, self), "mouseUp", Member::qxTextLink_HandleReleaseOutside);
        report(env, self, "onlinkpress");
    } else if (out) {
        linkFields(env, self)->m_bMouseOver = false;
        report(env, self, "onlinkrollout");
    } else if (over) {
        linkFields(env, self)->m_bMouseOver = true;
        // m_bMouseOver is updated before the report, so code run by the parent already finds the
        // new state.
        report(env, self, "onlinkrollover");
    } else if (type == u"ReleaseOutside") {
        // This type is not among those registered in AddMouseEvents; HandleReleaseOutside makes
        // it.
        report(env, self, "onlinkreleaseoutside");
    }
}

// The stage's release after a press on the link: a release on the click area is reported by the
// click that follows it.
void qxTextLink_HandleReleaseOutside(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    // Taken off first, so that one press leads to at most one outside release.
    linkUnlisten(env, self, stageOf(env, self), "mouseUp", Member::qxTextLink_HandleReleaseOutside);
    if (!targetIsClickArea(env, self, event))
        handleOwn(env, self, "ReleaseOutside");
}

// The stage's release after hover changes with the button held: the last of them is reported.
void qxTextLink_HandleHoverEvents(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    if (!present(stage))
        return;
    linkUnlisten(env, self, stage, "mouseUp", Member::qxTextLink_HandleHoverEvents);
    // Cleared before any event is made, so a later press can register the stage listener again.
    linkFields(env, self)->m_bWaitingMouseUp = false;
    // m_bMouseOver still holds the last reported state. If the pointer left a hovered link and
    // came back during the press, m_bOverOnRelease and m_bMouseOver are both true and nothing is
    // reported, since nothing changed.
    if ((linkFields(env, self)->m_bOverOnRelease != 0) && !(linkFields(env, self)->m_bMouseOver != 0)) {
        // HandleMouseEvent tests MouseDown again, so that must already be 0 here. Otherwise the
        // change would be put off once more and then lost when the flags are cleared below.
        if (targetIsClickArea(env, self, event))
            handleOwn(env, self, "rollOver");
    } else if ((linkFields(env, self)->m_bOutOnRelease != 0)) {
        handleOwn(env, self, "rollOut");
    }
    // Both flags are reset even if nothing was reported, so that an old change cannot show up
    // after the next press.
    linkFields(env, self)->m_bOverOnRelease = false;
    linkFields(env, self)->m_bOutOnRelease = false;
}

// ---- showing ----

void qxTextLink_ShowLinkText(SpriteObject* self, bool show, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom text = kit::A(linkFields(env, self)->m_spText);
    if (!present(text))
        return;
    if (!show) {
        // Removal goes through the text's actual parent and happens only while the text is on a
        // stage; removeChild on a container that does not hold the child is an error.
        if (present(kit::get(env, api::Member::DisplayObject_stage, text)))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild,
                kit::get(env, api::Member::DisplayObject_parent, text), text);
        return;
    }
    if ((linkFields(env, self)->m_bVectorText != 0) && (linkFields(env, self)->m_bTextDirty != 0)) {
        // The vector text is drawn at the first showing and reused afterwards, as long as the flag
        // stays false.
        linkFields(env, self)->m_bTextDirty = false;
        Atom vector = kit::fieldIfAny(env,
            kit::fieldIfAny(env, linkFields(env, self)->m_dataLink, TAPESTRY_SLOT(qdLinkInstanceSlots, textdata)),
            TAPESTRY_SLOT(qdTextDataInstanceSlots, vectortext));
        Atom factory = linkFields(env, self)->m_oVectorFactory;
        if (present(factory))
            kit::call(env, Member::qxVectorFactory_Redraw, factory, vector);
    }
    kit::call(env, Member::qxSprite_addChild, me, text);
}

// The hover shape shown or hidden, and the link moved beneath the rest of its parent.
void qxTextLink_ShowLinkHover(SpriteObject* self, bool visible, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom hover = kit::A(linkFields(env, self)->m_shHover);
    // A link built with text has no hover shape, but it still takes part in the reordering below.
    if (present(hover))
        kit::set(env, api::Member::DisplayObject_visible, hover, kit::A(visible));
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
    // Runs on hiding as well as on showing. A link at index 3 goes to 0 and the siblings at 0 to 2
    // move up to 1 to 3, so indexes noted earlier no longer hold.
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_setChildIndex, parent, me, kit::Ai(env, 0));
}

} // namespace mvmplus::courseplayer::compiled
