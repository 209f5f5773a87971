// qxSmoothListItem: one row of the drop-down list, a text object over a hover and a selected
// highlight; qxDroplistEvent, by which a row tells the list it was chosen; and the text members
// that the list controls copy from a row's text block.

#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/controls/Ids/qxDroplistEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothListItem.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxDroplistEvent.h"
#include "generated/courseplayer/controls/qxSmoothListItem.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace tapestry::listtext {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;

void copyTextMembers(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom textData)
{
    std::u16string type = so::textOf(env, so::memberOf(env, textData, "type"));
    so::setBool(env, self, "m_bVectorText", type == u"vectortext");
    so::setBool(env, self, "m_bVarText", type == u"vartext");
    rt::setField(env, self, "m_strLMSText", rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, "lmstext"))));
    rt::setField(env, self, "m_strLinkId", rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, "linkid"))));
    rt::setField(
        env, self, "m_strVTextAlign", rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, "valign"))));
    so::setNumber(env, self, "m_nTextWidth", so::numberOf(so::memberOf(env, textData, "width")));
    so::setNumber(env, self, "m_nTextHeight", so::numberOf(so::memberOf(env, textData, "height")));
    so::setBool(env, self, "m_bDevice", so::boolOf(so::memberOf(env, textData, "device")));
    rt::setField(env, self, "m_strVarText", rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, "vartext"))));
}

mvmplus::Atom newDisplay(mvmplus::MethodEnv* env, const char* name)
{
    return rt::constructClass(env, rt::objectOf<mvmplus::ClassClosure>(rt::definition(env, "lumen.display", name)));
}

bool hasParent(mvmplus::MethodEnv* env, mvmplus::Atom display)
{
    return so::present(display) && so::present(rt::getProperty(env, display, "parent"));
}

bool onStage(mvmplus::MethodEnv* env, mvmplus::Atom display)
{
    return so::present(display) && so::present(rt::getProperty(env, display, "stage"));
}

void removeFromParent(mvmplus::MethodEnv* env, mvmplus::Atom display)
{
    if (!so::present(display))
        return;
    mvmplus::Atom parent = rt::getProperty(env, display, "parent");
    if (so::present(parent))
        rt::callMethod(env, parent, "removeChild", { display });
}

void awaitChildReady(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom child)
{
    if (rt::flag(env, child, "ObjectReady"))
        return;
    so::setBool(env, self, "m_bObjectReady", false);
    mvmplus::Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (so::present(owner))
        rt::callMethod(env, owner, "AddWaitObject", { child });
}

} // namespace tapestry::listtext

namespace mvmplus::courseplayer::compiled {

namespace {

namespace listitemparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace lt = tapestry::listtext;

int32_t rowHeight(MethodEnv* env, BaseObject* self)
{
    return mvmplus::doubleToInt32(so::numberField(env, self, "m_nTextHeight") + so::intField(env, self, "m_nMarginTop")
        + so::intField(env, self, "m_nMarginBottom"));
}

void fillShape(MethodEnv* env, BaseObject* self, const char* shape, const char* key)
{
    Atom g = rt::getProperty(env, rt::field(env, self, shape), "graphics");
    rt::callMethod(env, g, "clear");
    auto* sprite = tapestry::engine::spriteFields(self, env);
    Atom fill = so::memberOf(env, rt::field(env, self, "m_listColors"), key);
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxArt)->toAtom(), "DrawRoundFillRect",
        { g, rt::Ai(env, 0), rt::Ai(env, 0), rt::num(env, sprite->m_nWidth), rt::num(env, sprite->m_nHeight),
            rt::Ai(env, 0), fill });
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
    tapestry::triggers::initConstant(
        env, self, "EVENT_ITEM_SELECTED", tapestry::triggers::textAtom(env, "qx_evt_selected"));
}

void qxDroplistEvent_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* qxDroplistEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom copy = rt::construct(env, ClassNumber::qxDroplistEvent,
        { rt::getProperty(env, me, "type"), rt::getProperty(env, me, "bubbles"),
            rt::getProperty(env, me, "cancelable") });
    return rt::objectOf<tapestry::EventObject>(copy);
}

String* qxDroplistEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    Atom names[4] = { stringAtom(core->internConstantString("type")), stringAtom(core->internConstantString("bubbles")),
        stringAtom(core->internConstantString("cancelable")), stringAtom(core->internConstantString("eventPhase")) };
    return mvmplus::api::compiled::Event_formatToString(
        self, core->internConstantString("qxDroplistEvent"), names, 4, env);
}

// ---- qxSmoothListItem ----

void qxSmoothListItem_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::initConstant(env, self, "FILL_HOVER", rt::textAtom(env, "item_hover"));
    rt::initConstant(env, self, "FILL_SELECTED", rt::textAtom(env, "selected"));
}

void qxSmoothListItem_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, String* id, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    Atom colours = rt::newPlainObject(env);
    rt::setProperty(env, colours, "item_hover", sc::newFill(env, { 0xB2FDFE }));
    rt::setProperty(env, colours, "selected", sc::newFill(env, { 0xFBFE98 }));
    rt::setField(env, self, "m_listColors", colours);
    rt::setField(env, self, "m_dataListItemData", data);
    rt::setField(env, self, "m_shHover", tapestry::listtext::newDisplay(env, "Shape"));
    rt::setField(env, self, "m_shSelected", tapestry::listtext::newDisplay(env, "Shape"));
    Atom text = rt::construct(env, ClassNumber::qdObjText, {});
    rt::setProperty(env, text, "xscale", rt::num(env, 100));
    rt::setProperty(env, text, "yscale", rt::num(env, 100));
    Atom objectData = rt::construct(env, ClassNumber::qdObjectData, {});
    rt::setProperty(env, objectData, "textdata", so::memberOf(env, data, "textdata"));
    rt::setProperty(env, text, "data", objectData);
    for (const auto& [type, handlerName] : { std::pair { "onrollout", "OnRollout" },
             std::pair { "onrollover", "OnRollover" }, std::pair { "onrelease", "OnRelease" } })
        rt::callMethod(env, self->toAtom(), "addEventListener",
            { rt::textAtom(env, type), rt::getProperty(env, self->toAtom(), handlerName) });
    rt::constructBase(env, self, { handler, container, text, slide, trueAtom, rt::A(id), falseAtom });
    rt::callMethod(
        env, self->toAtom(), "SetAccProperties", { rt::textAtom(env, ""), mvmplus::uintAtom(env->core(), 34) });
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
    so::setBool(env, self, "m_bUsePosition", true);
    const std::pair<const char*, int32_t> margins[]
        = { { "m_nMarginTop", 2 }, { "m_nMarginBottom", 2 }, { "m_nMarginLeft", 5 }, { "m_nMarginRight", 0 } };
    for (const auto& [name, value] : margins)
        so::setInt(env, self, name, value);
    so::setBool(env, self, "m_bHasMouseTrigger", true);
    for (const char* type : { "click", "mouseDown", "rollOver", "rollOut", "doubleClick" })
        so::listenOn(env, self, self->toAtom(), type, "HandleMouseEvent");
    Atom item = rt::field(env, self, "m_dataListItemData");
    Atom textData = so::memberOf(env, item, "textdata");
    tapestry::listtext::copyTextMembers(env, self, textData);
    so::setInt(env, self, "m_nTextXPos", so::intOf(so::memberOf(env, textData, "xpos")));
    so::setInt(env, self, "m_nTextYPos", so::intOf(so::memberOf(env, textData, "ypos")));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    sprite->m_nHeight = lp::rowHeight(env, self);
    rt::setField(env, self, "m_strItemData", rt::textAtom(env, so::textOf(env, so::memberOf(env, item, "itemdata"))));
    if (so::boolField(env, self, "m_bVarText"))
        rt::callMethod(env, self->toAtom(), "AddVarListeners");
    if (so::boolField(env, self, "m_bVectorText")) {
        if (!so::present(rt::field(env, self, "m_oVectorFactory")))
            rt::setField(env, self, "m_oVectorFactory",
                rt::construct(
                    env, ClassNumber::qxVectorFactory, { rt::field(env, self, "m_oActionHandler"), self->toAtom() }));
        rt::callMethod(env, self->toAtom(), "DrawVectorText", { so::memberOf(env, textData, "vectortext") });
        sprite->m_nHeight = lp::rowHeight(env, self);
    }
}

void qxSmoothListItem_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace lp = listitemparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
    Atom textData = so::memberOf(env, rt::field(env, self, "m_dataListItemData"), "textdata");
    rt::setProperty(
        env, self->toAtom(), "AccName", rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, "alttext"))));
    lp::fillShape(env, self, "m_shHover", "item_hover");
    lp::fillShape(env, self, "m_shSelected", "selected");
}

void qxSmoothListItem_SetColor(tapestry::SpriteObject* self, String* name, Atom fill, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!name)
        return;
    rt::setPublicMember(env, rt::field(env, self, "m_listColors"), name, fill);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

Atom qxSmoothListItem_TextData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom item = tapestry::triggers::field(env, self, "m_dataListItemData");
    Atom text = tapestry::stageobjects::memberOf(env, item, "textdata");
    return tapestry::stageobjects::present(text) ? text : nullObjectAtom;
}

String* qxSmoothListItem_ItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strItemData"));
}

// Selecting shows the highlight beneath the text and tells the list; clearing tells nobody.
void qxSmoothListItem_SetSelected(tapestry::SpriteObject* self, bool selected, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    Atom highlight = rt::field(env, self, "m_shSelected");
    if (!selected) {
        so::setBool(env, self, "m_bSelected", false);
        if (lt::hasParent(env, highlight))
            lt::removeFromParent(env, highlight);
        return;
    }
    if (!lt::hasParent(env, highlight)) {
        so::setBool(env, self, "m_bSelected", true);
        rt::callMethod(env, self->toAtom(), "addChildAt", { highlight, rt::Ai(env, 0) });
    }
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxDroplistEvent, { rt::textAtom(env, "qx_evt_selected") }) });
}

void qxSmoothListItem_StartHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom hover = rt::field(env, self, "m_shHover");
    if (tapestry::listtext::hasParent(env, hover))
        return;
    int32_t index = so::boolField(env, self, "m_bSelected") ? 1 : 0;
    int32_t count = so::intOf(rt::getProperty(env, self->toAtom(), "numChildren"));
    rt::callMethod(env, self->toAtom(), "addChildAt", { hover, rt::Ai(env, index < count ? index : count) });
}

void qxSmoothListItem_EndHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom hover = tapestry::triggers::field(env, self, "m_shHover");
    if (tapestry::listtext::hasParent(env, hover))
        tapestry::listtext::removeFromParent(env, hover);
}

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

String* qxSmoothListItem_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxText_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothlistitem");
}

} // namespace mvmplus::courseplayer::compiled
