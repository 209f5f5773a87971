// qxSmoothListItem: one row of the drop-down list, a text object over a hover and a selected
// highlight; qxDroplistEvent, by which a row tells the list it was chosen; and the text members
// that the list controls copy from a row's text block.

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
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/controls/Ids/qxDroplistEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothListItem.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxDroplistEvent.h"
#include "generated/courseplayer/controls/Slots/qxSmoothListItem.h"
#include "generated/courseplayer/controls/qxDroplistEvent.h"
#include "generated/courseplayer/controls/qxSmoothListItem.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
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
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace tapestry::listtext {

namespace Member = mvmplus::courseplayer::Member;
namespace api = mvmplus::api;
using mvmplus::courseplayer::qdTextDataInstanceSlots;
using mvmplus::courseplayer::qxObjectSpriteInstanceSlots;
using mvmplus::courseplayer::qxStageObjectInstanceSlots;
using mvmplus::courseplayer::qxTextInstanceSlots;
namespace Type = mvmplus::courseplayer::Type;

namespace {
mvmplus::courseplayer::qxTextInstanceSlots* textFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxTextInstanceSlots>(env, self);
}
} // namespace

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;

// Fills the text fields that the rest of a row's set-up depends on: the two kind flags steer
// startTextContent, and the text height feeds rowHeight, so this has to run before either of them.
// Strings go through textOf and newText, numbers through numberOf and the device flag through
// boolOf, so each field receives a value of its own declared kind whatever the block holds.
void copyTextMembers(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom textData)
{
    std::u16string type = so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, type)));
    // The comparison is exact and case-sensitive, so at most one of the two flags comes out true.
    // A block of type "vartext" gives false and true; a block of some other type gives false for
    // both, and startTextContent then does nothing for it.
    textFields(env, self)->m_bVectorText = type == u"vectortext";
    textFields(env, self)->m_bVarText = type == u"vartext";
    kit::storeString(self, &textFields(env, self)->m_strLMSText,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, lmstext)))));
    kit::storeString(self, &textFields(env, self)->m_strLinkId,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, linkid)))));
    kit::storeString(self, &textFields(env, self)->m_strVTextAlign,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, valign)))));
    textFields(env, self)->m_nTextWidth
        = so::numberOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, width)));
    textFields(env, self)->m_nTextHeight
        = so::numberOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, height)));
    textFields(env, self)->m_bDevice
        = so::boolOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, device)));
    kit::storeString(self, &textFields(env, self)->m_strVarText,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, vartext)))));
}

// Starts the content that needs more than copied fields. The result is true when vector text was
// drawn and false otherwise; InitData uses it to decide whether the height must be measured a
// second time. Both kind flags must already be set by copyTextMembers.
bool startTextContent(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom textData)
{
    if ((kit::slots<qxTextInstanceSlots>(env, self)->m_bVarText != 0))
        kit::call(env, Member::qxText_AddVarListeners, self->toAtom());
    if ((kit::slots<qxTextInstanceSlots>(env, self)->m_bVectorText != 0)) {
        // The factory is built on first use and kept in its field, so a second call draws with the
        // same factory instead of replacing it. It is given the row's action handler, which
        // therefore has to be in place by now.
        if (!so::present(kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_oVectorFactory)))
            kit::storeCoerced(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_oVectorFactory,
                kit::construct(env, Type::qxVectorFactory,
                    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, self->toAtom()));
        kit::call(env, Member::qxText_DrawVectorText, self->toAtom(),
            kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, vectortext)));
        return true;
    }
    return false;
}

// A missing object counts as having no parent. The row uses this as its test for whether a
// highlight is showing: the shapes live as long as the row, and only their place in the display
// list changes.
bool hasParent(mvmplus::MethodEnv* env, mvmplus::Atom display)
{
    return so::present(display) && so::present(kit::get(env, api::Member::DisplayObject_parent, display));
}

// Stricter than hasParent: an object can sit in a container that is itself not on the stage, and
// then it has a parent but its stage property is null.
bool onStage(mvmplus::MethodEnv* env, mvmplus::Atom display)
{
    return so::present(display) && so::present(kit::get(env, api::Member::DisplayObject_stage, display));
}

// The object is asked for its own parent because removeChild belongs to the container and fails
// for something that is not its child. A missing object, or one already detached, is left as it
// is, so calling this twice does no harm.
void removeFromParent(mvmplus::MethodEnv* env, mvmplus::Atom display)
{
    if (!so::present(display))
        return;
    mvmplus::Atom parent = kit::get(env, api::Member::DisplayObject_parent, display);
    if (so::present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, display);
}

// Holds back an object's readiness for a child that is still loading. A ready child changes
// nothing. Otherwise the object's own ready flag is cleared first, and then the slide is given the
// child to wait for; without a slide owner the flag is still cleared, but nobody is told to wait.
void awaitChildReady(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom child)
{
    if (mvmplus::atomToBoolean(kit::get(env, Member::qxObjectSprite_ObjectReady, child)))
        return;
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = false;
    mvmplus::Atom owner = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner;
    if (so::present(owner))
        kit::call(env, Member::qxSlideBase_AddWaitObject, owner, child);
}

} // namespace tapestry::listtext

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

qxSmoothListItemInstanceSlots* rowFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxSmoothListItemInstanceSlots>(env, self);
}

namespace listitemparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace lt = tapestry::listtext;

// The vertical margins are part of the row, so a text height of 20 with the margins of 2 and 2 set
// in InitData gives 24. The left and right margins play no part. Calling this before the margins
// and the text height are set would give a row that is too low.
int32_t rowHeight(MethodEnv* env, BaseObject* self)
{
    return mvmplus::doubleToInt32(kit::slots<qxTextInstanceSlots>(env, self)->m_nTextHeight
        + kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginTop
        + kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginBottom);
}

// Paints one highlight over the row's full current width and height. The key is looked up in the
// row's colour table at the moment of drawing, which is how a colour given to SetColor reaches the
// screen.
void fillShape(MethodEnv* env, BaseObject* self, Atom shape, const char* key)
{
    Atom g = kit::get(env, api::Member::Shape_graphics, shape);
    // Redraw comes here repeatedly for the same shape. Without the clear, an older and larger
    // rectangle would stay visible around a newer, smaller one.
    kit::call(env, api::Member::Graphics_clear, g);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    Atom colours = rowFields(env, self)->m_listColors;
    Atom fill = ctl::tableColour(env, colours, key);
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, kit::Ai(env, 0), kit::Ai(env, 0),
        kit::num(env, sprite->m_nWidth), kit::num(env, sprite->m_nHeight), kit::Ai(env, 0), fill);
}

} // namespace listitemparts

} // namespace

void script_qxSmoothDroplist_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxDroplistEvent, ClassNumber::qxSmoothListItem, ClassNumber::qxSmoothDroplist });
}

// ---- qxDroplistEvent ----

void qxDroplistEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    // SetSelected dispatches this same text as a literal, so the two have to stay equal: a
    // listener registered through the constant would otherwise never hear of a selection.
    kit::storeString(self, &kit::classSlots<qxDroplistEventClassSlots>(self)->EVENT_ITEM_SELECTED,
        kit::newText(env, "qx_evt_selected"));
}

void qxDroplistEvent_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

// The event system calls clone when an event that is already being dispatched is dispatched again.
// Without this override the copy would be a plain Event and lose its class. Only type, bubbles and
// cancelable are carried over; target and phase belong to a dispatch and are set by the next one.
tapestry::EventObject* qxDroplistEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom copy = kit::construct(env, Type::qxDroplistEvent, kit::get(env, api::Member::Event_type, me),
        kit::get(env, api::Member::Event_bubbles, me), kit::get(env, api::Member::Event_cancelable, me));
    return kit::objectOf<tapestry::EventObject>(copy);
}

String* qxDroplistEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    // The count passed along with this array must match its length, so a property added here means
    // changing the 4 in the call as well.
    Atom names[4] = { stringAtom(core->internConstantString("type")), stringAtom(core->internConstantString("bubbles")),
        stringAtom(core->internConstantString("cancelable")), stringAtom(core->internConstantString("eventPhase")) };
    return mvmplus::api::compiled::Event_formatToString(
        self, core->internConstantString("qxDroplistEvent"), names, 4, env);
}

// ---- qxSmoothListItem ----

void qxSmoothListItem_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // The keys "item_hover" and "selected" occur as literals in the constructor's colour table and
    // in Redraw too. Changing a constant alone would make callers of SetColor write an entry that
    // is never drawn.
    kit::storeString(
        self, &kit::classSlots<qxSmoothListItemClassSlots>(self)->FILL_HOVER, kit::newText(env, "item_hover"));
    kit::storeString(
        self, &kit::classSlots<qxSmoothListItemClassSlots>(self)->FILL_SELECTED, kit::newText(env, "selected"));
}

// Stores the row's own fields first, then wraps the list entry as a text object for the base
// class, registers the row's handlers, and only then runs the base constructor. InitData reads the
// stored entry, so moving that store below the base call could leave it without data.
void qxSmoothListItem_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, String* id, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    // A plain dynamic object is used so that SetColor can replace or add entries by name later.
    // These two entries are the ones Redraw paints with, so a row that nobody recolours still has
    // both fills.
    Atom colours = kit::newPlainObject(env);
    kit::setDynamicProperty(env, colours, "item_hover", sc::newFill(env, { 0xB2FDFE }));
    kit::setDynamicProperty(env, colours, "selected", sc::newFill(env, { 0xFBFE98 }));
    kit::storeCoerced(self, &rowFields(env, self)->m_listColors, colours);
    kit::storeCoerced(self, &rowFields(env, self)->m_dataListItemData, data);
    // Both shapes are created empty and are not added to the row here. Redraw paints them, and
    // SetSelected and StartHover attach them when they are wanted, so showing a highlight needs no
    // drawing of its own.
    kit::storeCoerced(self, &rowFields(env, self)->m_shHover, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &rowFields(env, self)->m_shSelected, kit::construct(env, api::Type::Shape));
    // The base class expects the description of a text object, while the row has only a list
    // entry. The entry's text block is therefore placed in a new object data, and that in a new
    // text object, so the base finds it where it looks for the text of an ordinary text object.
    Atom text = kit::construct(env, Type::qdObjText);
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, xscale), kit::num(env, 100));
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, yscale), kit::num(env, 100));
    Atom objectData = kit::construct(env, Type::qdObjectData);
    kit::setFieldOf(env, objectData, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata),
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata)));
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data), objectData);
    // Its own handlers, each read as a method of the row (bound afresh).
    for (const auto& [type, handler] : { std::pair { "onrollout", Member::qxSmoothListItem_OnRollout },
             std::pair { "onrollover", Member::qxSmoothListItem_OnRollover },
             std::pair { "onrelease", Member::qxSmoothListItem_OnRelease } })
        kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, type),
            kit::boundMethod(env, self, undefinedAtom, handler));
    // The base gets the wrapper built above in place of the list entry; the entry itself stays
    // reachable only through m_dataListItemData, which the row's own methods use.
    kit::constructBase(env, self, { handler, container, text, slide, trueAtom, kit::A(id), falseAtom });
    // The accessible name starts out empty because Redraw fills it from the text block's alttext.
    kit::call(env, Member::qxStageObject_SetAccProperties, self->toAtom(), kit::textAtom(env, ""),
        mvmplus::uintAtom(env->core(), 34));
}

// The row's own data initialisation: the text members from its text block and the pointer
// handlers that raise its trigger events (the base's data initialisation does not run).
void qxSmoothListItem_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace lp = listitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The text base sets its fields to their initial values as it is constructed, so the row's
    // placement by position and its margins are taken here, before its height is measured.
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    // These margins have to stand before the first rowHeight call further down: top and bottom add
    // 4 to the height of each row.
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginTop = 2;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginBottom = 2;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft = 5;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight = 0;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bHasMouseTrigger = true;
    // All five pointer events go to one inherited handler. The constructor listens on the row for
    // "onrollover", "onrollout" and "onrelease", the trigger events, so the path is pointer event,
    // HandleMouseEvent, trigger event, then OnRollover, OnRollout or OnRelease. Dropping one of
    // these listeners cuts off the matching reaction at its source.
    ctl::objectListen(env, self, self->toAtom(), "click", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "mouseDown", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "rollOver", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "rollOut", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, self->toAtom(), "doubleClick", Member::qxStageObject_HandleMouseEvent);
    Atom item = rowFields(env, self)->m_dataListItemData;
    Atom textData = kit::fieldIfAny(env, item, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata));
    // Comes before the measuring and before startTextContent, since both read the fields filled
    // here.
    tapestry::listtext::copyTextMembers(env, self, textData);
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextXPos
        = so::intOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, xpos)));
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextYPos
        = so::intOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, ypos)));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    // A first height from the size stated in the data, so the row already has one when its content
    // is started.
    sprite->m_nHeight = lp::rowHeight(env, self);
    // The same entry is read through two slot layouts: its text block through the general object
    // data, its item data through the list item's own class.
    kit::storeString(self, &rowFields(env, self)->m_strItemData,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, item, TAPESTRY_SLOT(qdListItemDataInstanceSlots, itemdata)))));
    // Drawing vector text can change the text height, so the sum is taken again afterwards. For
    // other kinds of text the first height stands.
    if (tapestry::listtext::startTextContent(env, self, textData))
        sprite->m_nHeight = lp::rowHeight(env, self);
}

void qxSmoothListItem_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace lp = listitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The text is redrawn first because the highlights below take the sprite's width and height; a
    // size changed by the text drawing is then already in force for them.
    kit::callSuper(env, Member::qxText_Redraw, self);
    Atom textData = kit::fieldIfAny(
        env, rowFields(env, self)->m_dataListItemData, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata));
    // Read again at each redraw, so alternative text changed in the data reaches the accessible
    // name with the next drawing.
    kit::set(env, Member::qxStageObject_AccName, self->toAtom(),
        kit::textAtom(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, alttext)))));
    // Both highlights are painted even while detached. A row resized or recoloured when idle
    // therefore shows the right fill as soon as the pointer enters it.
    lp::fillShape(env, self, kit::A(rowFields(env, self)->m_shHover), "item_hover");
    lp::fillShape(env, self, kit::A(rowFields(env, self)->m_shSelected), "selected");
}

// Replaces or adds one entry of the colour table; a null name is ignored. For example, "selected"
// with a new fill changes the selection highlight, while a name other than the two that Redraw
// asks for is stored without visible effect.
void qxSmoothListItem_SetColor(tapestry::SpriteObject* self, String* name, Atom fill, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!name)
        return;
    kit::setDynamicProperty(env, rowFields(env, self)->m_listColors, name, fill);
    // The new colour is not painted at once: the table is only read in Redraw, so a redraw has to
    // be requested here or the old fill would stay.
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

// An absent text block is always reported as null, so callers do not have to tell undefined from
// null.
Atom qxSmoothListItem_TextData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom item = rowFields(env, self)->m_dataListItemData;
    Atom text = kit::fieldIfAny(env, item, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata));
    return tapestry::stageobjects::present(text) ? text : nullObjectAtom;
}

// Returns the text taken over by InitData, so a later change to the entry's own item data does not
// show here.
String* qxSmoothListItem_ItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(rowFields(env, self)->m_strItemData));
}

// Selecting shows the highlight beneath the text and tells the list; clearing tells nobody.
void qxSmoothListItem_SetSelected(tapestry::SpriteObject* self, bool selected, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    Atom highlight = kit::A(rowFields(env, self)->m_shSelected);
    if (!selected) {
        // The flag is cleared even when the highlight was not showing, because StartHover relies
        // on it to choose the layer of the hover shape.
        rowFields(env, self)->m_bSelected = false;
        if (lt::hasParent(env, highlight))
            lt::removeFromParent(env, highlight);
        return;
    }
    // The highlight is attached only when it has no parent, so selecting a selected row again
    // leaves the layers alone. The event below is still sent, and the list hears of a second click
    // on the same row.
    if (!lt::hasParent(env, highlight)) {
        rowFields(env, self)->m_bSelected = true;
        // Position 0 is beneath everything. With the hover shape showing, the children go from
        // hover, text to selected, hover, text, the same order StartHover produces when the
        // selection came first.
        kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), highlight, kit::Ai(env, 0));
    }
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxDroplistEvent, kit::textAtom(env, "qx_evt_selected")));
}

// Does nothing while the hover shape is showing, so repeated rollover events do not move it about.
void qxSmoothListItem_StartHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom hover = kit::A(rowFields(env, self)->m_shHover);
    if (tapestry::listtext::hasParent(env, hover))
        return;
    // The hover shape goes above the selection highlight but below the text: position 1 in a
    // selected row, position 0 otherwise.
    int32_t index = (rowFields(env, self)->m_bSelected != 0) ? 1 : 0;
    int32_t count = so::intOf(kit::get(env, Member::qxSprite_numChildren, self->toAtom()));
    // addChildAt accepts positions from 0 up to the number of children. The limit matters for a
    // row marked as selected that has no children: position 1 would be out of range, and 0 is
    // used.
    kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), hover, kit::Ai(env, index < count ? index : count));
}

// The counterpart of StartHover; a rollout without a preceding rollover finds no parent and
// changes nothing. The shape is kept for the next hover.
void qxSmoothListItem_EndHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom hover = kit::A(rowFields(env, self)->m_shHover);
    if (tapestry::listtext::hasParent(env, hover))
        tapestry::listtext::removeFromParent(env, hover);
}

// A release always selects and never toggles, so a second click does not clear the row. Clearing
// takes a call of SetSelected with false.
void qxSmoothListItem_OnRelease(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothListItem_SetSelected(self, true, env);
}
void qxSmoothListItem_OnRollover(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothListItem_StartHover(self, env);
}
void qxSmoothListItem_OnRollout(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothListItem_EndHover(self, env);
}

// Extends the base's type path instead of replacing it, so the row still carries the type of a
// text object: a base of "a/b" gives "a/b/smoothlistitem".
String* qxSmoothListItem_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxText_ObjectType, self);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothlistitem");
}

} // namespace mvmplus::courseplayer::compiled
