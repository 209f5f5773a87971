// qxSmoothWordDragItem and qxSmoothWordDropArea: the word bank. A word is dragged on the slide's
// drag layer; touching its blank it lights the blank up, and released there it leaves the display
// while the blank takes over its text. A word released elsewhere always goes home. A placed word
// comes back only when another word is dropped on the blank. Both are drawn as pills.

#include "courseplayer/controls/DragDropSupport.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDropArea.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/qxSmoothWordDropArea.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ctl = tapestry::controls;
using so::present;
using tapestry::SpriteObject;

constexpr int32_t kWordMarginFloor = 10;
constexpr double kWordEndInset = 6;

constexpr ctl::ColorDefault kWordItemColors[] = {
    ctl::solidColor("stroke", 0xC7C7C7),
    ctl::solidColor("inner", 0xFFFFFF),
    ctl::gradientColor("bg", 0xFDFDFD, 0xE9E9E9),
    ctl::gradientColor("hover", 0xBAFBFB, 0xA6E9E9),
    ctl::solidColor("correct_stroke", 0x008520),
};

constexpr ctl::ColorDefault kWordAreaColors[] = {
    ctl::gradientColor("stroke", 0x6C6C6C, 0xDBDBDB),
    ctl::solidColor("inner", 0xFFFFFF),
    ctl::gradientColor("bg", 0xFDFDFD, 0xE9E9E9),
    ctl::solidColor("hover", 0x6BF4FE),
    ctl::solidColor("correct_stroke", 0x008520),
    ctl::solidColor("incorrect_stroke", 0xDB0000),
};

Atom wordArt(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxArt)->toAtom(); }

void pillFill(MethodEnv* env, Atom g, int32_t x, int32_t y, int32_t w, int32_t h, Atom fill)
{
    rt::callMethod(
        env, wordArt(env), "DrawPillFill", { g, rt::Ai(env, x), rt::Ai(env, y), rt::Ai(env, w), rt::Ai(env, h), fill });
}

void pillBorder(MethodEnv* env, Atom g, int32_t x, int32_t y, int32_t w, int32_t h, Atom fill)
{
    rt::callMethod(env, wordArt(env), "DrawPillBorderFill",
        { g, rt::Ai(env, x), rt::Ai(env, y), rt::Ai(env, w), rt::Ai(env, h), rt::Ai(env, 1), fill });
}

// The text of a pill clears its rounded ends: margins of half the height less 6, at least 10.
void wordMargins(MethodEnv* env, SpriteObject* self)
{
    int32_t h = tapestry::engine::spriteFields(self, env)->m_nHeight;
    int32_t end = doubleToInt32(h * 0.5 - kWordEndInset);
    so::setInt(env, self, "m_nMarginLeft", std::max(end, kWordMarginFloor));
    so::setInt(env, self, "m_nMarginRight", std::max(end, kWordMarginFloor));
}

// The pill's fill and its two outlines, in `outer` and `inner`.
void wordBackground(MethodEnv* env, SpriteObject* self, const char* outer, const char* inner)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight;
    Atom bg = rt::field(env, self, "m_shWordBg");
    ctl::clearGraphics(env, bg);
    Atom g = ctl::graphicsOf(env, bg);
    pillFill(env, g, 0, 0, w, h, ctl::namedFill(env, self, "bg"));
    pillBorder(env, g, 0, 0, w, h, ctl::namedFill(env, self, outer));
    pillBorder(env, g, 1, 1, w - 2, h - 2, ctl::namedFill(env, self, inner));
}

void wordRedrawText(MethodEnv* env, SpriteObject* self)
{
    so::setBool(env, self, "m_bHasMouseTrigger", true);
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
    wordMargins(env, self);
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
}

Atom wordTextData(MethodEnv* env, Atom data)
{
    return present(data)
        ? rt::callMethod(env, rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom(), "CreateTextObj", { data })
        : nullObjectAtom;
}

// Swaps `from` for `to` at `from`'s place among the object's children (nothing when `from` is not one).
void swapShape(MethodEnv* env, SpriteObject* self, Atom from, Atom to)
{
    Atom me = self->toAtom();
    if (!ctl::isChildOf(env, me, from))
        return;
    int32_t at = ctl::childIndex(env, me, from);
    rt::callMethod(env, me, "removeChild", { from });
    rt::callMethod(env, me, "addChildAt", { to, rt::Ai(env, at) });
}

bool touchesArea(MethodEnv* env, SpriteObject* self, Atom area) { return ctl::hitsObject(env, area, self->toAtom()); }

// The placed word's text members copied onto the area (its vector text drawn).
void copyWordText(MethodEnv* env, SpriteObject* self, Atom textData)
{
    std::u16string type = so::textOf(env, so::memberOf(env, textData, "type"));
    so::setBool(env, self, "m_bVectorText", type == u"vectortext");
    so::setBool(env, self, "m_bVarText", type == u"vartext");
    struct Copy {
        const char* from;
        const char* to;
    };
    for (const Copy& c : { Copy { "lmstext", "m_strLMSText" }, Copy { "linkid", "m_strLinkId" },
             Copy { "valign", "m_strVTextAlign" }, Copy { "vartext", "m_strVarText" } })
        rt::setField(env, self, c.to, rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, c.from))));
    so::setInt(env, self, "m_nTextXPos", so::intOf(so::memberOf(env, textData, "xpos")));
    so::setInt(env, self, "m_nTextYPos", so::intOf(so::memberOf(env, textData, "ypos")));
    so::setNumber(env, self, "m_nTextWidth", so::numberOf(so::memberOf(env, textData, "width")));
    so::setNumber(env, self, "m_nTextHeight", so::numberOf(so::memberOf(env, textData, "height")));
    so::setBool(env, self, "m_bDevice", so::boolOf(so::memberOf(env, textData, "device")));
    Atom me = self->toAtom();
    if (type == u"vartext") {
        rt::callMethod(env, me, "AddVarListeners");
    } else if (type == u"vectortext") {
        if (!present(rt::field(env, self, "m_oVectorFactory")))
            rt::setField(env, self, "m_oVectorFactory",
                rt::construct(env, ClassNumber::qxVectorFactory,
                    { rt::field(env, self, "m_oActionHandler"), nullObjectAtom, nullObjectAtom, nullObjectAtom,
                        nullObjectAtom, falseAtom, nullObjectAtom, falseAtom, rt::textAtom(env, "") }));
        Atom vector = so::memberOf(env, textData, "vectortext");
        rt::callMethod(env, me, "DrawVectorText", { present(vector) ? vector : nullObjectAtom });
    }
}

Atom placedTextData(MethodEnv* env, SpriteObject* self)
{
    Atom word = rt::field(env, self, "m_spCurrentDragItem");
    if (!present(word))
        return nullObjectAtom;
    Atom textData = rt::getProperty(env, word, "TextData");
    return present(textData) ? textData : nullObjectAtom;
}

} // namespace

void script_qxSmoothWord_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothWordDragItem, ClassNumber::qxSmoothWordDropArea });
}

// ================= the word =================

void qxSmoothWordDragItem_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothWordDragItem_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_dataDragItem", data);
    rt::constructBase(
        env, self, { handler, parent, wordTextData(env, data), slide, trueAtom, nullStringAtom, trueAtom });
    ctl::listenToRolls(env, self);
    rt::setField(env, self, "m_shWordBg", ctl::newShape(env));
    rt::setField(env, self, "m_shWordHover", ctl::newShape(env));
    rt::callMethod(env, me, "addChildAt",
        { rt::field(env, self, "m_shWordBg"), rt::Ai(env, present(rt::field(env, self, "m_spBg")) ? 1 : 0) });
    ctl::setMargins(env, self, 2, 2, 10, 10);
    rt::callMethod(env, me, "BuildColorList");
    Atom areas = ctl::slideObjectsOfType(env, self, "smoothworddroparea");
    rt::setField(env, self, "m_spDropArea", rt::lengthOf(env, areas) > 0 ? rt::itemOf(env, areas, 0) : nullObjectAtom);
    ctl::createSelectedItem(env, self);
    so::setBool(env, self, "m_bDragEnabled", true);
}

// The text placement flag is set here: the base constructors give the text fields their first values.
void qxSmoothWordDragItem_InitData(SpriteObject* self, MethodEnv* env)
{
    so::setBool(env, self, "m_bUsePosition", true);
    ctl::handleMouseInternally(env, self);
    Atom data = rt::field(env, self, "m_dataDragItem");
    rt::setField(
        env, self, "m_strConnectData", rt::textAtom(env, so::textOf(env, so::memberOf(env, data, "connectdata"))));
    so::setBool(env, self, "m_bReviewData", so::intOf(so::memberOf(env, data, "reviewdata")) == 1);
    tapestry::engine::callBase(env, self, Dispatch::qxText_InitData);
}

String* qxSmoothWordDragItem_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxText_ObjectType_get);
    return rt::newText(env, so::textOf(env, base) + u"/smoothworddragitem");
}

Atom qxSmoothWordDragItem_DropArea_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_spDropArea");
}

void qxSmoothWordDragItem_DropArea_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_spDropArea", present(value) ? value : nullObjectAtom);
}

Atom qxSmoothWordDragItem_TextData_get(SpriteObject* self, MethodEnv* env)
{
    Atom textData = so::memberOf(env, so::memberOf(env, rt::field(env, self, "m_dataDragItem"), "data"), "textdata");
    return present(textData) ? textData : nullObjectAtom;
}

String* qxSmoothWordDragItem_ConnectData_get(SpriteObject* self, MethodEnv* env)
{
    return rt::newText(env, so::textOf(env, rt::field(env, self, "m_strConnectData")));
}

bool qxSmoothWordDragItem_ReviewData_get(SpriteObject* self, MethodEnv* env)
{
    return so::boolField(env, self, "m_bReviewData");
}

String* qxSmoothWordDragItem_DropTargetId_get(SpriteObject* self, MethodEnv* env)
{
    Atom area = rt::field(env, self, "m_spDropArea");
    if (!present(area) || ctl::selectedItem(env, self) < 0)
        return rt::newText(env, u"");
    return rt::newText(env, so::textOf(env, rt::getProperty(env, area, "Id")));
}

void qxSmoothWordDragItem_OnRollout(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "EndHover");
}

void qxSmoothWordDragItem_OnRollover(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "StartHover");
}

// Another word took the blank: this one is displayed again at its home.
void qxSmoothWordDragItem_DetachDropArea(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom container = rt::field(env, self, "m_oObjectParent");
    if (present(container))
        rt::callMethod(env, container, "AddToStage", { me });
    so::setBool(env, self, "m_bVisible", true);
    ctl::setSelectedItem(env, self, -1);
    rt::setProperty(env, me, "x", rt::field(env, self, "m_nShuffleXPos"));
    rt::setProperty(env, me, "y", rt::field(env, self, "m_nShuffleYPos"));
    so::dispatchAction(env, self, "ondragdisconnect");
}

void qxSmoothWordDragItem_StartHover(SpriteObject* self, MethodEnv* env)
{
    swapShape(env, self, rt::field(env, self, "m_shWordBg"), rt::field(env, self, "m_shWordHover"));
}

void qxSmoothWordDragItem_EndHover(SpriteObject* self, MethodEnv* env)
{
    swapShape(env, self, rt::field(env, self, "m_shWordHover"), rt::field(env, self, "m_shWordBg"));
}

void qxSmoothWordDragItem_StartObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (so::boolField(env, self, "m_bDragging"))
        return;
    Atom me = self->toAtom();
    ctl::beginItemDrag(env, self, "m_spObjectContainer");
    ctl::moveToDragLayer(env, self);
    so::listenOn(env, self, ctl::stageOf(env, me), "enterFrame", "UpdateDragHover");
    so::dispatchAction(env, self, "ondragstart");
    rt::callMethod(env, me, "UpdateDragHover", { nullObjectAtom, falseAtom });
}

void qxSmoothWordDragItem_UpdateDragHover(SpriteObject* self, tapestry::EventObject* event, bool force, MethodEnv* env)
{
    if (!ctl::followPointerWhileDragged(env, self, force))
        return;
    Atom area = rt::field(env, self, "m_spDropArea");
    if (present(area)) {
        if (touchesArea(env, self, area)) {
            if (!so::boolField(env, self, "m_bDragOver")) {
                rt::callMethod(env, area, "StartDragHover");
                so::setBool(env, self, "m_bDragOver", true);
                so::dispatchAction(env, self, "ondragover");
            }
        } else {
            rt::callMethod(env, area, "EndDragHover", { trueAtom });
            if (so::boolField(env, self, "m_bDragOver")) {
                so::setBool(env, self, "m_bDragOver", false);
                so::dispatchAction(env, self, "ondragout");
            }
        }
    }
    if (event)
        ctl::dispatchDragEvent(env, self, false);
}

void qxSmoothWordDragItem_StopObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (!ctl::endItemDrag(env, self))
        return;
    Atom me = self->toAtom();
    Atom area = rt::field(env, self, "m_spDropArea");
    if (present(area) && touchesArea(env, self, area)) {
        rt::callMethod(env, area, "EndDragHover", { falseAtom });
        rt::callMethod(env, area, "AttachDragItem", { me });
        ctl::setSelectedItem(env, self, 1);
        rt::callMethod(env, me, "EndHover");
        ctl::removeFromParent(env, me);
        so::dispatchAction(env, self, "ondragconnect");
    } else {
        Atom container = rt::field(env, self, "m_spObjectContainer");
        if (present(container))
            rt::callMethod(env, container, "addChild", { me });
        rt::setProperty(env, me, "x", rt::field(env, self, "m_nShuffleXPos"));
        rt::setProperty(env, me, "y", rt::field(env, self, "m_nShuffleYPos"));
        if (!ctl::pointerOnShape(env, me))
            rt::callMethod(env, me, "EndHover");
    }
    so::setBool(env, self, "m_bDragOver", false);
}

// A word restored as placed stays off the display.
void qxSmoothWordDragItem_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    if (ctl::selectedItem(env, self) < 0)
        return;
    so::setBool(env, self, "m_bVisible", false);
    ctl::removeFromParent(env, self->toAtom());
}

void qxSmoothWordDragItem_Redraw(SpriteObject* self, MethodEnv* env)
{
    wordRedrawText(env, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight;
    Atom hover = rt::field(env, self, "m_shWordHover");
    ctl::clearGraphics(env, hover);
    Atom g = ctl::graphicsOf(env, hover);
    pillFill(env, g, 2, 2, w - 4, h - 4, ctl::namedFill(env, self, "hover"));
    pillBorder(env, g, 0, 0, w, h, ctl::namedFill(env, self, "hover"));
    bool correct = so::boolField(env, self, "m_bReviewMode") && so::boolField(env, self, "m_bReviewData");
    wordBackground(env, self, correct ? "correct_stroke" : "stroke", correct ? "correct_stroke" : "inner");
}

void qxSmoothWordDragItem_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    ctl::buildColorList(env, self, rt::field(env, self, "m_dataDragItem"), kWordItemColors);
}

// ================= the blank =================

void qxSmoothWordDropArea_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothWordDropArea_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_dataDropArea", data);
    rt::constructBase(
        env, self, { handler, parent, wordTextData(env, data), slide, trueAtom, nullStringAtom, trueAtom });
    rt::setField(env, self, "m_shWordBg", ctl::newShape(env));
    rt::setField(env, self, "m_shDockHover", ctl::newShape(env));
    rt::callMethod(env, me, "addChild", { rt::field(env, self, "m_shWordBg") });
    ctl::setMargins(env, self, 2, 2, 10, 10);
    rt::callMethod(env, me, "BuildColorList");
    ctl::createSelectedItem(env, self);
    Atom words = ctl::slideObjectsOfType(env, self, "smoothworddragitem");
    for (uint32_t i = 0; i < rt::lengthOf(env, words); ++i)
        rt::setProperty(env, rt::itemOf(env, words, i), "DropArea", me);
}

void qxSmoothWordDropArea_InitData(SpriteObject* self, MethodEnv* env)
{
    so::setBool(env, self, "m_bUsePosition", true);
    tapestry::engine::callBase(env, self, Dispatch::qxText_InitData);
}

// The state's text, unless a word is placed: then the placed word's text stays, so that a redraw or
// a state change does not bring the blank's own text back.
void qxSmoothWordDropArea_UpdateTextState(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxText_UpdateTextState);
    Atom textData = placedTextData(env, self);
    if (present(textData))
        copyWordText(env, self, textData);
}

TAPESTRY_DROP_AREA_ACCESSORS(qxSmoothWordDropArea, "smoothworddroparea")

void qxSmoothWordDropArea_StartDragHover(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom bg = rt::field(env, self, "m_shWordBg");
    Atom dock = rt::field(env, self, "m_shDockHover");
    if (ctl::isChildOf(env, me, bg))
        rt::callMethod(env, me, "addChildAt", { dock, rt::Ai(env, ctl::childIndex(env, me, bg) + 1) });
    else
        rt::callMethod(env, me, "addChild", { dock });
    so::dispatchAction(env, self, "ondragover");
}

void qxSmoothWordDropArea_EndDragHover(SpriteObject* self, bool fire, MethodEnv* env)
{
    Atom dock = rt::field(env, self, "m_shDockHover");
    if (!ctl::isChildOf(env, self->toAtom(), dock))
        return;
    rt::callMethod(env, self->toAtom(), "removeChild", { dock });
    if (fire)
        so::dispatchAction(env, self, "ondragout");
}

void qxSmoothWordDropArea_AttachDragItem(SpriteObject* self, Atom word, MethodEnv* env)
{
    if (!present(word))
        return;
    Atom held = rt::field(env, self, "m_spCurrentDragItem");
    if (present(held)) {
        rt::callMethod(env, held, "DetachDropArea");
        so::dispatchAction(env, self, "ondragdisconnect");
    }
    rt::setField(env, self, "m_spCurrentDragItem", word);
    ctl::setSelectedItem(env, self, so::intOf(rt::getProperty(env, word, "ObjectIndex")));
    rt::callMethod(env, self->toAtom(), "UpdateSelectedText");
    so::dispatchAction(env, self, "ondragconnect");
}

void qxSmoothWordDropArea_UpdateSelectedText(SpriteObject* self, MethodEnv* env)
{
    Atom textData = placedTextData(env, self);
    if (!present(textData))
        return;
    so::setBool(env, self, "m_bStateDirty", true);
    copyWordText(env, self, textData);
    rt::callMethod(env, self->toAtom(), "Redraw");
}

// A blank restored with a placed word shows that word; an index that names no word of the bank
// leaves the blank as it is.
void qxSmoothWordDropArea_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    int32_t index = ctl::selectedItem(env, self);
    if (index < 0)
        return;
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    Atom word
        = present(slide) ? rt::callMethod(env, slide, "GetObjectByIndex", { rt::Ai(env, index) }) : nullObjectAtom;
    if (ctl::isCourseKind(env, word, "qxSmoothWordDragItem"))
        rt::callMethod(env, self->toAtom(), "AttachDragItem", { word });
}

void qxSmoothWordDropArea_Redraw(SpriteObject* self, MethodEnv* env)
{
    wordRedrawText(env, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight;
    Atom dock = rt::field(env, self, "m_shDockHover");
    ctl::clearGraphics(env, dock);
    pillBorder(env, ctl::graphicsOf(env, dock), 1, 1, w - 2, h - 2, ctl::namedFill(env, self, "hover"));
    if (!so::boolField(env, self, "m_bReviewMode")) {
        wordBackground(env, self, "stroke", "inner");
        return;
    }
    Atom word = rt::field(env, self, "m_spCurrentDragItem");
    const char* review = present(word) && rt::flag(env, word, "ReviewData") ? "correct_stroke" : "incorrect_stroke";
    wordBackground(env, self, review, review);
}

void qxSmoothWordDropArea_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    ctl::buildColorList(env, self, rt::field(env, self, "m_dataDropArea"), kWordAreaColors);
}

} // namespace mvmplus::courseplayer::compiled
