// qxSmoothSequenceItem: one item of the sequence control (and its drag ghost), a text object over a
// pill background with a hover highlight; while it is dragged it tells its control where the
// pointer is and sends the drag events that let the control's panel scroll.

#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceItem.h"
#include "generated/courseplayer/controls/qxSmoothSequenceItem.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace sequenceitemparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;

Atom control(MethodEnv* env, BaseObject* self)
{
    Atom parent = rt::field(env, self, "m_oObjectParent");
    return rt::isInstanceOf(env, parent, ClassNumber::qxSmoothSequenceControl) ? parent : nullObjectAtom;
}

Atom colour(MethodEnv* env, BaseObject* self, const char* name)
{
    return so::memberOf(env, rt::field(env, self, "m_listColors"), name);
}

void pill(MethodEnv* env, Atom g, const char* operation, double x, double y, double w, double h, Atom fill, bool border)
{
    Atom art = rt::courseClass(env, ClassNumber::qxArt)->toAtom();
    if (border)
        rt::callMethod(env, art, operation,
            { g, rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h), rt::Ai(env, 1), fill });
    else
        rt::callMethod(
            env, art, operation, { g, rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h), fill });
}

Atom stagePointer(MethodEnv* env, BaseObject* self)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!so::present(stage))
        return nullObjectAtom;
    return rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetMousePos", { stage });
}

} // namespace sequenceitemparts

} // namespace

void qxSmoothSequenceItem_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    const std::pair<const char*, const char*> names[]
        = { { "FILL_BG", "bg" }, { "FILL_STROKE", "stroke" }, { "FILL_INNER", "inner" }, { "FILL_HOVER", "hover" } };
    for (const auto& [name, value] : names)
        rt::initConstant(env, self, name, rt::textAtom(env, value));
}

void qxSmoothSequenceItem_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, String* id, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    namespace lt = tapestry::listtext;
    rt::setField(env, self, "m_dataListItem", data);
    Atom text = rt::construct(env, ClassNumber::qdObjText, {});
    rt::setProperty(env, text, "xscale", rt::num(env, 100));
    rt::setProperty(env, text, "yscale", rt::num(env, 100));
    Atom objectData = rt::construct(env, ClassNumber::qdObjectData, {});
    rt::setProperty(env, objectData, "textdata", so::memberOf(env, data, "textdata"));
    rt::setProperty(env, text, "data", objectData);
    for (const auto& [type, name] :
        { std::pair { "onrollout", "OnRollout" }, std::pair { "onrollover", "OnRollover" } })
        rt::callMethod(env, self->toAtom(), "addEventListener",
            { rt::textAtom(env, type), rt::getProperty(env, self->toAtom(), name) });
    rt::constructBase(env, self, { handler, container, text, slide, trueAtom, rt::A(id) });
    rt::setField(env, self, "m_shSequenceHover", lt::newDisplay(env, "Shape"));
    Atom bg = lt::newDisplay(env, "Shape");
    rt::setField(env, self, "m_shSequenceBg", bg);
    rt::callMethod(env, self->toAtom(), "addChildAt", { bg, rt::Ai(env, 0) });
    const std::pair<const char*, int32_t> margins[]
        = { { "m_nMarginTop", 2 }, { "m_nMarginBottom", 2 }, { "m_nMarginLeft", 10 }, { "m_nMarginRight", 10 } };
    for (const auto& [name, value] : margins)
        so::setInt(env, self, name, value);
    Atom colours = rt::newPlainObject(env);
    rt::setProperty(env, colours, "bg", sc::newFill(env, { 0xFDFDFD, 1, 0, 0xE9E9E9, 1, 255 }));
    rt::setProperty(env, colours, "stroke", sc::newFill(env, { 0xC7C7C7 }));
    rt::setProperty(env, colours, "inner", sc::newFill(env, { 0xFFFFFF }));
    rt::setProperty(env, colours, "hover", sc::newFill(env, { 0xBAFBFB, 1, 0, 0xA6E9E9, 1, 255 }));
    rt::setField(env, self, "m_listColors", colours);
    so::setBool(env, self, "m_bDragEnabled", true);
}

// The item's own data initialisation: its text members from the text block (the text base sets
// them to their initial values as it is constructed, placement by position included).
void qxSmoothSequenceItem_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    so::setBool(env, self, "m_bUsePosition", true);
    so::setBool(env, self, "m_bHasMouseTrigger", true);
    for (const char* type : { "click", "mouseDown", "rollOver", "rollOut", "doubleClick" })
        so::listenOn(env, self, self->toAtom(), type, "HandleMouseEvent");
    Atom item = rt::field(env, self, "m_dataListItem");
    Atom textData = so::memberOf(env, item, "textdata");
    if (so::present(textData)) {
        tapestry::listtext::copyTextMembers(env, self, textData);
        so::setInt(env, self, "m_nTextXPos", so::intOf(so::memberOf(env, textData, "xpos")));
        so::setInt(env, self, "m_nTextYPos", so::intOf(so::memberOf(env, textData, "ypos")));
    }
    rt::setField(env, self, "m_strItemData", rt::textAtom(env, so::textOf(env, so::memberOf(env, item, "itemdata"))));
    tapestry::engine::spriteFields(self, env)->m_nHeight
        = mvmplus::doubleToInt32(so::numberField(env, self, "m_nTextHeight"));
    if (so::boolField(env, self, "m_bVarText"))
        rt::callMethod(env, self->toAtom(), "AddVarListeners");
    if (so::boolField(env, self, "m_bVectorText")) {
        if (!so::present(rt::field(env, self, "m_oVectorFactory")))
            rt::setField(env, self, "m_oVectorFactory",
                rt::construct(
                    env, ClassNumber::qxVectorFactory, { rt::field(env, self, "m_oActionHandler"), self->toAtom() }));
        rt::callMethod(env, self->toAtom(), "DrawVectorText", { so::memberOf(env, textData, "vectortext") });
    }
}

void qxSmoothSequenceItem_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    int32_t side = std::max(mvmplus::doubleToInt32(h * 0.5 - 6), 10);
    so::setInt(env, self, "m_nMarginLeft", side);
    so::setInt(env, self, "m_nMarginRight", side);
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
    Atom hover = rt::getProperty(env, rt::field(env, self, "m_shSequenceHover"), "graphics");
    rt::callMethod(env, hover, "clear");
    ip::pill(env, hover, "DrawPillFill", 2, 2, w - 4, h - 4, ip::colour(env, self, "hover"), false);
    ip::pill(env, hover, "DrawPillBorderFill", 0, 0, w, h, ip::colour(env, self, "hover"), true);
    Atom bg = rt::getProperty(env, rt::field(env, self, "m_shSequenceBg"), "graphics");
    rt::callMethod(env, bg, "clear");
    ip::pill(env, bg, "DrawPillFill", 0, 0, w, h, ip::colour(env, self, "bg"), false);
    ip::pill(env, bg, "DrawPillBorderFill", 0, 0, w, h, ip::colour(env, self, "stroke"), true);
    ip::pill(env, bg, "DrawPillBorderFill", 1, 1, w - 2, h - 2, ip::colour(env, self, "inner"), true);
}

Atom qxSmoothSequenceItem_ListItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::field(env, self, "m_dataListItem");
}

void qxSmoothSequenceItem_ListItemData_set(tapestry::SpriteObject* self, Atom value, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_dataListItem", value);
    tapestry::stageobjects::setBool(env, self, "m_bStateDirty", true);
}

String* qxSmoothSequenceItem_ItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strItemData"));
}

bool qxSmoothSequenceItem_DragMode_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::boolField(env, self, "m_bDragMode");
}
void qxSmoothSequenceItem_DragMode_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    tapestry::stageobjects::setBool(env, self, "m_bDragMode", value);
}
int32_t qxSmoothSequenceItem_InitIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nInitIndex");
}
void qxSmoothSequenceItem_InitIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::stageobjects::setInt(env, self, "m_nInitIndex", value);
}
int32_t qxSmoothSequenceItem_ReviewIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nReviewIndex");
}
void qxSmoothSequenceItem_ReviewIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::stageobjects::setInt(env, self, "m_nReviewIndex", value);
}

void qxSmoothSequenceItem_SetColor(tapestry::SpriteObject* self, String* name, Atom fill, MethodEnv* env)
{
    if (!name)
        return;
    tapestry::triggers::setPublicMember(env, tapestry::triggers::field(env, self, "m_listColors"), name, fill);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

void qxSmoothSequenceItem_StartHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom hover = rt::field(env, self, "m_shSequenceHover");
    if (tapestry::stageobjects::boolField(env, self, "m_bDragMode") || tapestry::listtext::hasParent(env, hover))
        return;
    Atom me = self->toAtom();
    int32_t above = tapestry::stageobjects::intOf(
                        rt::callMethod(env, me, "getChildIndex", { rt::field(env, self, "m_shSequenceBg") }))
        + 1;
    rt::callMethod(env, me, "addChildAt", { hover, rt::Ai(env, above) });
}

void qxSmoothSequenceItem_EndHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom hover = tapestry::triggers::field(env, self, "m_shSequenceHover");
    if (tapestry::stageobjects::boolField(env, self, "m_bDragMode") || !tapestry::listtext::hasParent(env, hover))
        return;
    tapestry::listtext::removeFromParent(env, hover);
}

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
    if (so::boolField(env, self, "m_bDragging"))
        return;
    so::setBool(env, self, "m_bDragging", true);
    Atom owner = ip::control(env, self);
    if (so::present(owner))
        rt::callMethod(env, owner, "StartSequenceDrag", { self->toAtom() });
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (so::present(stage))
        so::listenOn(env, self, stage, "enterFrame", "UpdateDragHover");
    so::dispatchAction(env, self, "ondragstart");
}

void qxSmoothSequenceItem_UpdateDragHover(
    tapestry::SpriteObject* self, tapestry::EventObject* event, bool force, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!(so::boolField(env, self, "m_bDragging") || force) || !event)
        return;
    Atom pointer = ip::stagePointer(env, self);
    Atom owner = ip::control(env, self);
    if (so::present(owner))
        rt::callMethod(env, owner, "MoveCursor");
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(
            env, ClassNumber::qxDragEvent, { rt::textAtom(env, "qx_drag_mousemove"), pointer, trueAtom, trueAtom }) });
}

void qxSmoothSequenceItem_StopObjectDrag(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ip = sequenceitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::boolField(env, self, "m_bDragging"))
        return;
    so::setBool(env, self, "m_bDragging", false);
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (so::present(stage))
        so::stopListening(env, self, stage, "enterFrame", "UpdateDragHover");
    Atom owner = ip::control(env, self);
    if (so::present(owner))
        rt::callMethod(env, owner, "EndSequenceDrag");
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(
            env, ClassNumber::qxDragEvent, { rt::textAtom(env, "qx_drag_end"), nullObjectAtom, trueAtom, trueAtom }) });
    so::dispatchAction(env, self, "ondragend");
}

void qxSmoothSequenceItem_OnBgReady(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom parent = rt::field(env, self, "m_oObjectParent");
    if (tapestry::stageobjects::present(parent))
        rt::callMethod(env, parent, "DecrementReadyCount");
    tapestry::engine::callBase(
        env, self, Dispatch::qxStageObject_OnBgReady, { event ? event->toAtom() : nullObjectAtom });
}

String* qxSmoothSequenceItem_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxText_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothsequenceitem");
}

} // namespace mvmplus::courseplayer::compiled
