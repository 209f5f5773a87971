// qxSmoothWndButton: a text object whose label is white centred variable text in the frame's font,
// over one of two drawn faces (the pressed face also stands for hover). The data's one-time
// position correction is remembered on the data, which outlives the button.

#include "courseplayer/controls/ControlsRoles.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWndButton.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxSmoothWndButton.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

constexpr int32_t kPositionCorrection = 10;
constexpr int32_t kHeightGrowth = 4;
constexpr int32_t kWidthShrink = 15;
constexpr uint32_t kRolePushButton = 43;

struct Face {
    uint32_t top;
    uint32_t bottom;
};
constexpr Face kNormalFace { 0x575651, 0x41403C };
constexpr Face kPressedFace { 0x41403C, 0x575651 };
constexpr uint32_t kOuterLine = 0x31302C;
constexpr uint32_t kInnerLineTop = 0x777672;
constexpr uint32_t kInnerLineBottom = 0x41403C;

Atom buttonFill(MethodEnv* env, std::initializer_list<Atom> arguments)
{
    return rt::construct(env, tapestry::course::classFor(tapestry::course::ControlsRole::FrameFill), arguments);
}

// Two stops, at 0 and 255, both opaque.
Atom buttonGradient(MethodEnv* env, uint32_t from, uint32_t to)
{
    return buttonFill(env,
        { rt::num(env, from), rt::num(env, 1), rt::num(env, 0), rt::num(env, to), rt::num(env, 1), rt::num(env, 255) });
}

Atom newShape(MethodEnv* env)
{
    Atom cls = rt::definition(env, "lumen.display", "Shape");
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
}

void drawFace(MethodEnv* env, Atom shape, double w, double h, const Face& face)
{
    Atom g = rt::getProperty(env, shape, "graphics");
    Atom art = rt::courseClass(env, tapestry::course::classFor(tapestry::course::ControlsRole::FrameArt))->toAtom();
    Atom n0 = rt::num(env, 0), n1 = rt::num(env, 1), width = rt::num(env, w), height = rt::num(env, h);
    rt::callMethod(env, g, "lineStyle",
        { n1, n0, n1, trueAtom, rt::textAtom(env, "none"), nullObjectAtom, nullObjectAtom, rt::num(env, 3) });
    rt::callMethod(env, art, "StartFill", { g, n0, n0, width, height, buttonGradient(env, face.top, face.bottom) });
    rt::callMethod(
        env, art, "SetGradientLineStyle", { g, n0, n0, width, height, buttonFill(env, { rt::num(env, kOuterLine) }) });
    rt::callMethod(env, g, "drawRoundRect", { n0, n0, width, height, rt::num(env, 10) });
    rt::callMethod(env, g, "endFill");
    Atom innerWidth = rt::num(env, w - 2), innerHeight = rt::num(env, h - 2);
    rt::callMethod(env, art, "SetGradientLineStyle",
        { g, n1, n1, innerWidth, innerHeight, buttonGradient(env, kInnerLineTop, kInnerLineBottom) });
    rt::callMethod(env, g, "drawRoundRect", { n1, n1, innerWidth, innerHeight, rt::num(env, 8) });
}

// Takes every face off the button and puts `face` beneath the label.
void showFace(MethodEnv* env, SpriteObject* self, Atom face)
{
    Atom me = self->toAtom();
    for (const char* name : { "m_shBg", "m_shHoverBg", "m_shDownBg" }) {
        Atom shape = rt::field(env, self, name);
        if (present(shape) && present(rt::getProperty(env, shape, "parent"))
            && atomToBoolean(rt::callMethod(env, me, "contains", { shape })))
            rt::callMethod(env, me, "removeChild", { shape });
    }
    if (present(face))
        rt::callMethod(env, me, "addChildAt", { face, rt::Ai(env, 0) });
}

void listenToSelf(MethodEnv* env, SpriteObject* self, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "addEventListener",
        { rt::textAtom(env, type), rt::getProperty(env, self->toAtom(), handler) });
}

} // namespace

void script_qxSmoothWndButton_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothWndButton });
}

void qxSmoothWndButton_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothWndButton_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    so::setBool(env, self, "m_bTabSupported", true);
    rt::setField(env, self, "m_dataButton", data);
    if (present(data) && !so::boolOf(memberOf(env, data, "modified"))) {
        rt::setProperty(env, data, "modified", trueAtom);
        rt::setProperty(
            env, data, "ypos", rt::num(env, so::numberOf(memberOf(env, data, "ypos")) + kPositionCorrection));
    }
    Atom textData = present(data)
        ? rt::callMethod(env, rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom(), "CreateTextObj", { data })
        : nullObjectAtom;
    rt::constructBase(env, self, { handler, parent, textData, slide, trueAtom, nullStringAtom, trueAtom });
    listenToSelf(env, self, "onrollout", "OnRollout");
    listenToSelf(env, self, "onrollover", "OnRollover");
    listenToSelf(env, self, "onrelease", "OnRelease");
    listenToSelf(env, self, "onpress", "OnPress");
    auto* sprite = tapestry::engine::spriteFields(self, env);
    sprite->m_nHeight += kHeightGrowth;
    sprite->m_nWidth -= kWidthShrink;
    rt::setField(env, self, "m_nAccRole", mvmplus::uintAtom(env->core(), kRolePushButton));
    rt::setField(env, self, "m_strAccType", rt::textAtom(env, "button"));
    rt::setField(env, self, "m_strDefaultAction", rt::textAtom(env, "onrelease"));
    so::listenOn(env, self, self->toAtom(), "keyDown", "HandleKeyDown");
    for (const char* name : { "m_shBg", "m_shHoverBg", "m_shDownBg" })
        rt::setField(env, self, name, newShape(env));
    rt::callMethod(env, self->toAtom(), "addChild", { rt::field(env, self, "m_shBg") });
}

void qxSmoothWndButton_InitData(SpriteObject* self, MethodEnv* env)
{
    for (const char* name : { "m_bInternalOverride", "m_bInternalRelease", "m_bInternalPress", "m_bInternalRollover",
             "m_bInternalRollout" })
        so::setBool(env, self, name, true);
    tapestry::engine::callBase(env, self, Dispatch::qxText_InitData);
}

// The label: the state's accessible text ("unlabled" when it has none) as white centred variable
// text in the frame's font, in a box as large as the button.
void qxSmoothWndButton_UpdateTextState(SpriteObject* self, MethodEnv* env)
{
    Atom state = tapestry::engine::callVirtual(
        env, self->toAtom(), Dispatch::qxStageObject_GetStateData, { rt::field(env, self, "m_strCurrentState") });
    rt::setField(env, self, "m_dataObjectData", present(state) ? state : nullObjectAtom);
    if (!present(state))
        return;
    so::setBool(env, self, "m_bVarText", true);
    so::setBool(env, self, "m_bDevice", true);
    rt::setField(env, self, "m_strVTextAlign", rt::textAtom(env, "center"));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    so::setNumber(env, self, "m_nTextWidth", sprite->m_nWidth);
    so::setNumber(env, self, "m_nTextHeight", sprite->m_nHeight);
    std::u16string label = so::textOf(env, memberOf(env, memberOf(env, state, "textdata"), "alttext"));
    if (label.empty())
        label = u"unlabled";
    rt::setField(env, self, "m_strAltText", rt::textAtom(env, label));
    std::u16string font = so::textOf(env,
        rt::getProperty(env,
            rt::courseClass(env, tapestry::course::classFor(tapestry::course::ControlsRole::FrameUtils))->toAtom(),
            "FontName"));
    rt::setField(env, self, "m_strVarText",
        rt::textAtom(
            env, u"<p align='center'><font face='" + font + u"' size='14' color='#ffffff'>" + label + u"</font></p>"));
    rt::callMethod(env, self->toAtom(), "AddVarListeners");
}

void qxSmoothWndButton_Redraw(SpriteObject* self, MethodEnv* env)
{
    so::setBool(env, self, "m_bHasMouseTrigger", true);
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
    Atom normal = rt::field(env, self, "m_shBg");
    Atom pressed = rt::field(env, self, "m_shDownBg");
    for (Atom shape : { normal, pressed })
        rt::callMethod(env, rt::getProperty(env, shape, "graphics"), "clear");
    rt::setField(env, self, "m_shHoverBg", pressed);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    drawFace(env, normal, w, h, kNormalFace);
    drawFace(env, pressed, w, h, kPressedFace);
}

void qxSmoothWndButton_y_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_y_set, { rt::num(env, value - kHeightGrowth) });
}

void qxSmoothWndButton_height_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_height_set, { rt::num(env, value + kHeightGrowth) });
}

String* qxSmoothWndButton_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxText_ObjectType_get);
    return rt::newText(env, so::textOf(env, base) + u"/smoothwndbutton");
}

void qxSmoothWndButton_OnRollover(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "StartHover");
}
void qxSmoothWndButton_OnRollout(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "EndHover");
}
void qxSmoothWndButton_OnPress(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "ButtonDown");
}
void qxSmoothWndButton_OnRelease(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "ButtonUp");
}

// A disabled button ignores the pointer coming over it.
void qxSmoothWndButton_StartHover(SpriteObject* self, MethodEnv* env)
{
    if (!so::boolField(env, self, "m_bEnabled"))
        return;
    showFace(env, self, rt::field(env, self, "m_shHoverBg"));
    so::setBool(env, self, "m_bHover", true);
}

void qxSmoothWndButton_EndHover(SpriteObject* self, MethodEnv* env)
{
    showFace(env, self, rt::field(env, self, "m_shBg"));
    so::setBool(env, self, "m_bHover", false);
}

void qxSmoothWndButton_ButtonDown(SpriteObject* self, MethodEnv* env)
{
    showFace(env, self, rt::field(env, self, "m_shDownBg"));
}

void qxSmoothWndButton_ButtonUp(SpriteObject* self, MethodEnv* env)
{
    showFace(env, self, rt::field(env, self, so::boolField(env, self, "m_bHover") ? "m_shHoverBg" : "m_shBg"));
}

} // namespace mvmplus::courseplayer::compiled
