// qxSmoothSequenceItem: one item of the sequence control (and its drag ghost), a text object over a
// pill background with a hover highlight; while it is dragged it tells its control where the
// pointer is and sends the drag events that let the control's panel scroll.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/DragDropSupport.h"
#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceItem.h"
#include "generated/courseplayer/controls/Slots/qxSmoothSequenceItem.h"
#include "generated/courseplayer/controls/qxSmoothSequenceItem.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdListItemData.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdListItemData.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

// Builds and draws one draggable item on top of the inherited text object, and reports its drag to
// the owning control. The constructor wraps the list item's text in a text object for the base,
// InitData copies that text's settings in, and Redraw paints two pill shapes from the colour
// table. StartHover and EndHover show the highlight by adding the hover shape to the display or
// taking it off. A drag runs from StartObjectDrag through a per-frame UpdateDragHover to
// StopObjectDrag, with the inherited m_bDragging flag guarding each step.
qxSmoothSequenceItemInstanceSlots* sequenceItemFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxSmoothSequenceItemInstanceSlots>(env, self);
}

namespace sequenceitemparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;

// Gives the object parent only when it really is a sequence control, and null otherwise. The drag
// methods call control members on the result, so each of them tests it for presence first; an item
// with another kind of parent still drags, but without those calls.
Atom control(MethodEnv* env, BaseObject* self)
{
    Atom parent = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    return kit::isInstanceOf(env, parent, ClassNumber::qxSmoothSequenceControl) ? parent : nullObjectAtom;
}

Atom colour(MethodEnv* env, BaseObject* self, const char* name)
{
    return tapestry::controls::tableColour(env, sequenceItemFields(env, self)->m_listColors, name);
}

// The art library's pill: its fill, or its one-pixel border.
void pill(MethodEnv* env, Atom g, double x, double y, double w, double h, Atom fill, bool border)
{
    if (border)
        kit::callStatic(env, Member::qxArt_static_DrawPillBorderFill, g, kit::num(env, x), kit::num(env, y),
            kit::num(env, w), kit::num(env, h), kit::Ai(env, 1), fill);
    else
        kit::callStatic(env, Member::qxArt_static_DrawPillFill, g, kit::num(env, x), kit::num(env, y), kit::num(env, w),
            kit::num(env, h), fill);
}

// The pointer is asked of the stage, and an item that is not on the display list has none. Null
// then stands for an unknown position, and UpdateDragHover passes it on in its event as it is.
Atom stagePointer(MethodEnv* env, BaseObject* self)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (!so::present(stage))
        return nullObjectAtom;
    return kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
}

} // namespace sequenceitemparts

} // namespace

// These four texts are the same keys the constructor puts in m_listColors and Redraw looks up by
// literal. Changing one here alone would make a caller that passes the constant to SetColor write
// an entry that Redraw does not read.
void qxSmoothSequenceItem_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    kit::storeString(self, &kit::classSlots<qxSmoothSequenceItemClassSlots>(self)->FILL_BG, kit::newText(env, "bg"));
    kit::storeString(
        self, &kit::classSlots<qxSmoothSequenceItemClassSlots>(self)->FILL_STROKE, kit::newText(env, "stroke"));
    kit::storeString(
        self, &kit::classSlots<qxSmoothSequenceItemClassSlots>(self)->FILL_INNER, kit::newText(env, "inner"));
    kit::storeString(
        self, &kit::classSlots<qxSmoothSequenceItemClassSlots>(self)->FILL_HOVER, kit::newText(env, "hover"));
}

void qxSmoothSequenceItem_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, String* id, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    namespace lt = tapestry::listtext;
    // Stored ahead of the base construction because InitData takes the item's text from this field
    // and not from a parameter; it has to be in place before InitData can run.
    kit::storeCoerced(self, &sequenceItemFields(env, self)->m_dataListItem, data);
    // The base is given a text object and not the list item, so a stand-alone one is assembled
    // here: scale 100 both ways, and a fresh data object that points at the list item's own text
    // block.
    Atom text = kit::construct(env, Type::qdObjText);
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, xscale), kit::num(env, 100));
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, yscale), kit::num(env, 100));
    Atom objectData = kit::construct(env, Type::qdObjectData);
    kit::setFieldOf(env, objectData, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata),
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata)));
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data), objectData);
    // Its own handlers, each read as a method of the object (bound afresh).
    kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, "onrollout"),
        kit::boundMethod(env, self, undefinedAtom, Member::qxSmoothSequenceItem_OnRollout));
    // Both listeners are attached to the item itself, so the highlight follows the item's own roll
    // events and needs no call from the control.
    kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, "onrollover"),
        kit::boundMethod(env, self, undefinedAtom, Member::qxSmoothSequenceItem_OnRollover));
    // The assembled text object goes to the base in the place of the data; the list item itself
    // stays reachable only through m_dataListItem.
    kit::constructBase(env, self, { handler, container, text, slide, trueAtom, kit::A(id) });
    // The hover shape is created but not added to the display. StartHover adds it, and whether it
    // has a parent is what tells the hover methods if the highlight is showing.
    kit::storeCoerced(self, &sequenceItemFields(env, self)->m_shSequenceHover, kit::construct(env, api::Type::Shape));
    Atom bg = kit::construct(env, api::Type::Shape);
    kit::storeCoerced(self, &sequenceItemFields(env, self)->m_shSequenceBg, bg);
    // Index 0 puts the background beneath whatever children the base has already added, so the
    // pill does not cover the text.
    kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), bg, kit::Ai(env, 0));
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginTop = 2;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginBottom = 2;
    // The side margins are starting values: Redraw replaces them with a value taken from the
    // height, and 10 is also the least it will choose.
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft = 10;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight = 10;
    // Redraw finds its fills in this table by name and SetColor replaces entries in it. It is
    // filled only after the base construction, so neither can see these fills any earlier. The bg
    // and hover fills are given two colours each, stroke and inner a single one.
    Atom colours = kit::newPlainObject(env);
    kit::setDynamicProperty(env, colours, "bg", sc::newFill(env, { 0xFDFDFD, 1, 0, 0xE9E9E9, 1, 255 }));
    kit::setDynamicProperty(env, colours, "stroke", sc::newFill(env, { 0xC7C7C7 }));
    kit::setDynamicProperty(env, colours, "inner", sc::newFill(env, { 0xFFFFFF }));
    kit::setDynamicProperty(env, colours, "hover", sc::newFill(env, { 0xBAFBFB, 1, 0, 0xA6E9E9, 1, 255 }));
    kit::storeCoerced(self, &sequenceItemFields(env, self)->m_listColors, colours);
    // Set once the base is constructed, so that a value the base gives the flag while constructing
    // cannot override it.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragEnabled = true;
}

// The item's own data initialisation: its text members from the text block (the text base sets
// them to their initial values as it is constructed, placement by position included).
void qxSmoothSequenceItem_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    // The item counts as having a mouse trigger whatever its data says, and the five mouse events
    // below all go to the one inherited handler.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bHasMouseTrigger = true;
    ctl::objectListen(env, self, self->toAtom(), "click", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "mouseDown", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "rollOver", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "rollOut", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "doubleClick", Member::qxStageObject_HandleMouseEvent);
    // The list item is the source here, not the text object that was handed to the base. Both lead
    // to the same text block, but only the list item carries itemdata.
    Atom item = sequenceItemFields(env, self)->m_dataListItem;
    Atom textData = kit::fieldIfAny(env, item, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata));
    // Without a text block the text members and the position keep the values they already have;
    // the steps after this block still run.
    if (so::present(textData)) {
        tapestry::listtext::copyTextMembers(env, self, textData);
        kit::slots<qxTextInstanceSlots>(env, self)->m_nTextXPos
            = so::intOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, xpos)));
        kit::slots<qxTextInstanceSlots>(env, self)->m_nTextYPos
            = so::intOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, ypos)));
    }
    // The item data is copied out as text at this point. The ListItemData setter replaces only the
    // object, so ItemData goes on returning this copy until InitData runs again.
    kit::storeString(self, &sequenceItemFields(env, self)->m_strItemData,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, item, TAPESTRY_SLOT(qdListItemDataInstanceSlots, itemdata)))));
    // The sprite height is a whole number, so the fraction of the text height is dropped: 23.7
    // becomes 23. It is read after the text members are copied, so that a height among them would
    // count.
    tapestry::engine::spriteFields(self, env)->m_nHeight
        = mvmplus::doubleToInt32(kit::slots<qxTextInstanceSlots>(env, self)->m_nTextHeight);
    // Comes last because the position, text members and height set above should be in place when
    // the content is started. It is called with an absent text block too.
    tapestry::listtext::startTextContent(env, self, textData);
}

void qxSmoothSequenceItem_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The first base pass brings the sprite's size up to date, since the side margins below depend
    // on the height it leaves.
    kit::callSuper(env, Member::qxText_Redraw, self);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    // The margin grows with the height so that text stays clear of the pill's rounded ends. A
    // height of 40 gives 40 * 0.5 - 6 = 14, while a height of 24 gives 6 and is raised to the
    // minimum of 10.
    int32_t side = std::max(mvmplus::doubleToInt32(h * 0.5 - 6), 10);
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft = side;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight = side;
    // The text is laid out a second time because the margins have just changed; without this pass
    // it would keep the layout made with the old ones.
    kit::callSuper(env, Member::qxText_Redraw, self);
    // The hover pill is repainted even while it is off the display, so StartHover only has to add
    // the shape and always shows the current size and colours.
    Atom hover = kit::get(env, api::Member::Shape_graphics, kit::A(sequenceItemFields(env, self)->m_shSequenceHover));
    kit::call(env, api::Member::Graphics_clear, hover);
    // The fill is inset by 2 on each side and the border runs along the full size. For an item of
    // 200 by 40 the fill is 196 by 36, starting at 2, 2.
    ip::pill(env, hover, 2, 2, w - 4, h - 4, ip::colour(env, self, "hover"), false);
    ip::pill(env, hover, 0, 0, w, h, ip::colour(env, self, "hover"), true);
    Atom bg = kit::get(env, api::Member::Shape_graphics, kit::A(sequenceItemFields(env, self)->m_shSequenceBg));
    // Graphics calls add to what is already drawn, so without clearing first, pills of earlier
    // sizes and colours would remain under the new one.
    kit::call(env, api::Member::Graphics_clear, bg);
    // Later calls paint over earlier ones: the fill over the full size, then the outer stroke,
    // then the inner line one pixel further in. At 200 by 40 the inner line encloses 198 by 38.
    ip::pill(env, bg, 0, 0, w, h, ip::colour(env, self, "bg"), false);
    ip::pill(env, bg, 0, 0, w, h, ip::colour(env, self, "stroke"), true);
    ip::pill(env, bg, 1, 1, w - 2, h - 2, ip::colour(env, self, "inner"), true);
}

Atom qxSmoothSequenceItem_ListItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return sequenceItemFields(env, self)->m_dataListItem;
}

void qxSmoothSequenceItem_ListItemData_set(tapestry::SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &sequenceItemFields(env, self)->m_dataListItem, value);
    // The new data is only stored and the state marked dirty. Nothing is redrawn or read from the
    // data within this call.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bStateDirty = true;
}

String* qxSmoothSequenceItem_ItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(sequenceItemFields(env, self)->m_strItemData));
}

bool qxSmoothSequenceItem_DragMode_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return (sequenceItemFields(env, self)->m_bDragMode != 0);
}
// While the mode is on, StartHover and EndHover both return at once, so the highlight stays as it
// was when the mode was set. To drop a visible highlight, call EndHover before switching the mode
// on.
void qxSmoothSequenceItem_DragMode_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    sequenceItemFields(env, self)->m_bDragMode = value;
}
// This index and the review index below are plain storage for callers: the item neither checks
// their range nor uses them itself.
int32_t qxSmoothSequenceItem_InitIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return sequenceItemFields(env, self)->m_nInitIndex;
}
void qxSmoothSequenceItem_InitIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    sequenceItemFields(env, self)->m_nInitIndex = value;
}
int32_t qxSmoothSequenceItem_ReviewIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return sequenceItemFields(env, self)->m_nReviewIndex;
}
void qxSmoothSequenceItem_ReviewIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    sequenceItemFields(env, self)->m_nReviewIndex = value;
}

void qxSmoothSequenceItem_SetColor(tapestry::SpriteObject* self, String* name, Atom fill, MethodEnv* env)
{
    // A null name has no entry to write, so the call is ignored and no redraw is queued.
    if (!name)
        return;
    // Names other than bg, stroke, inner and hover are stored as well, but Redraw does not look
    // them up. The change shows once the queued redraw has run, not on return.
    kit::setDynamicProperty(env, sequenceItemFields(env, self)->m_listColors, name, fill);
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

void qxSmoothSequenceItem_StartHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom hover = kit::A(sequenceItemFields(env, self)->m_shSequenceHover);
    // A highlight that already has a parent is left alone, so repeated roll-over events do not
    // move it about among the children.
    if ((sequenceItemFields(env, self)->m_bDragMode != 0) || tapestry::listtext::hasParent(env, hover))
        return;
    Atom me = self->toAtom();
    // The highlight goes directly above the background and below the text. With the background at
    // index 0 it is inserted at 1, and the text moves up by one. The index is looked up each time
    // because other children may have shifted the background.
    int32_t above = tapestry::stageobjects::intOf(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, me,
                        kit::A(sequenceItemFields(env, self)->m_shSequenceBg)))
        + 1;
    kit::call(env, Member::qxSprite_addChildAt, me, hover, kit::Ai(env, above));
}

void qxSmoothSequenceItem_EndHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom hover = kit::A(sequenceItemFields(env, self)->m_shSequenceHover);
    // The parent test makes a roll-out without an earlier roll-over do nothing.
    if ((sequenceItemFields(env, self)->m_bDragMode != 0) || !tapestry::listtext::hasParent(env, hover))
        return;
    tapestry::listtext::removeFromParent(env, hover);
}

// The event is not used; this and the roll-out handler exist so that listeners can reach the hover
// methods, which callers may also use directly.
void qxSmoothSequenceItem_OnRollover(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothSequenceItem_StartHover(self, env);
}
void qxSmoothSequenceItem_OnRollout(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothSequenceItem_EndHover(self, env);
}

void qxSmoothSequenceItem_StartObjectDrag(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // A second start during a drag would register the frame listener and send the start action
    // again, so it returns here.
    if ((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging != 0))
        return;
    // Set before the control is called, so that code it runs already sees the item as dragging and
    // cannot start the drag a second time.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging = true;
    Atom owner = ip::control(env, self);
    if (so::present(owner))
        kit::call(env, Member::qxSmoothSequenceControl_StartSequenceDrag, owner, self->toAtom());
    // The listener sits on the stage, so the drag is followed on every frame and not only when the
    // pointer moves over the item. With no stage the drag still starts, but without these updates.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (so::present(stage))
        ctl::objectListen(env, self, stage, "enterFrame", Member::qxSmoothSequenceItem_UpdateDragHover);
    so::dispatchAction(env, self, "ondragstart");
}

void qxSmoothSequenceItem_UpdateDragHover(
    tapestry::SpriteObject* self, tapestry::EventObject* event, bool force, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // An update is dropped when no drag is running, unless the caller forces it, and in either
    // case when there is no event. The flag test also covers a frame event that arrives after the
    // drag has ended.
    if (!((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging != 0) || force) || !event)
        return;
    Atom pointer = ip::stagePointer(env, self);
    Atom owner = ip::control(env, self);
    // The control moves its cursor before the event goes out, so listeners to the event find the
    // cursor already updated.
    if (so::present(owner))
        kit::call(env, Member::qxSmoothSequenceControl_MoveCursor, owner);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxDragEvent, kit::textAtom(env, "qx_drag_mousemove"), pointer, trueAtom, trueAtom));
}

void qxSmoothSequenceItem_StopObjectDrag(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // Only a running drag can be stopped, so a repeated call does not send the end event and the
    // end action twice.
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging != 0))
        return;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging = false;
    // The frame listener is removed before the control hears of the end. If the control's handling
    // took the item off the display, the stage would read as null afterwards and the listener
    // could no longer be removed.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (so::present(stage))
        ctl::objectUnlisten(env, self, stage, "enterFrame", Member::qxSmoothSequenceItem_UpdateDragHover);
    Atom owner = ip::control(env, self);
    if (so::present(owner))
        kit::call(env, Member::qxSmoothSequenceControl_EndSequenceDrag, owner);
    // The end event carries no pointer position, unlike the move events; it goes out after the
    // control has finished its part, and the end action follows it.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxDragEvent, kit::textAtom(env, "qx_drag_end"), nullObjectAtom, trueAtom, trueAtom));
    so::dispatchAction(env, self, "ondragend");
}

void qxSmoothSequenceItem_OnBgReady(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // The parent is used whatever its class, without the sequence control test made elsewhere. Its
    // ready count goes down by one on each call, before the base handles the event.
    Atom parent = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    if (tapestry::stageobjects::present(parent))
        kit::call(env, Member::qxStageObject_DecrementReadyCount, parent);
    kit::callSuper(env, Member::qxStageObject_OnBgReady, self, event ? event->toAtom() : nullObjectAtom);
}

String* qxSmoothSequenceItem_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Adds this class's part to the path the text base returns: a base type of "a/b" would give
    // "a/b/smoothsequenceitem".
    Atom base = kit::getSuper(env, Member::qxText_ObjectType, self);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothsequenceitem");
}

} // namespace mvmplus::courseplayer::compiled
