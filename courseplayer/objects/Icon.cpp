// qxIcon: an art symbol made by its class name, recoloured as a whole or by named children, with a
// hard drop shadow that flips while pressed, a label, and in button mode an invisible click area
// that follows the pointer through "normal", "hover" and "down". The release is caught on the stage.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxIcon.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;
using tapestry::SpriteObject;

constexpr int32_t kButtonMargin = 5;

void queueIconRedraw(MethodEnv* env, SpriteObject* self)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

void adjust(MethodEnv* env, SpriteObject* self)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxIcon_AdjustState);
}

void setState(MethodEnv* env, SpriteObject* self, const char* state)
{
    rt::setField(env, self, "m_strState", rt::textAtom(env, state));
    adjust(env, self);
}

std::u16string iconText(MethodEnv* env, SpriteObject* self, const char* name)
{
    return so::textOf(env, rt::field(env, self, name));
}

void setColor(MethodEnv* env, Atom object, Atom fill)
{
    if (!present(object) || !present(fill))
        return;
    rt::callMethod(env, rt::A(rt::courseClass(env, ClassNumber::qxUtils)), "SetColor", { object, fill });
}

Atom iconStage(MethodEnv* env, SpriteObject* self) { return rt::getProperty(env, self->toAtom(), "stage"); }

void stageListener(MethodEnv* env, SpriteObject* self, const char* handler, bool add)
{
    Atom stage = iconStage(env, self);
    if (!present(stage))
        return;
    if (add)
        so::listenOn(env, self, stage, "mouseUp", handler);
    else
        so::stopListening(env, self, stage, "mouseUp", handler);
}

} // namespace

void script_qxIcon_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxIcon }); }

void qxIcon_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "BUTTON_MARGIN", rt::Ai(env, kButtonMargin));
}

void qxIcon_constructor(SpriteObject* self, MethodEnv* env)
{
    for (const char* name :
        { "m_mcIcon", "m_spClickArea", "m_oIconFill", "m_oShadowFill", "m_oHoverFill", "m_listSubColors" })
        rt::setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_strIconId", "m_strLastIconId", "m_strText" })
        rt::setField(env, self, name, rt::textAtom(env, ""));
    so::setInt(env, self, "m_nShadowAngle", 90);
    so::setBool(env, self, "m_bButtonMode", false);
    so::setBool(env, self, "m_bEnabled", true);
    rt::setField(env, self, "m_strState", rt::textAtom(env, "normal"));
    so::setBool(env, self, "m_bWaitingMouseUp", false);
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    rt::setProperty(env, self->toAtom(), "mouseEnabled", falseAtom);
}

double qxIcon_width_get(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::engine::spriteFields(self, env)->m_bDirty)
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw);
    return tapestry::engine::spriteFields(self, env)->m_nWidth;
}

double qxIcon_height_get(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::engine::spriteFields(self, env)->m_bDirty)
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw);
    return tapestry::engine::spriteFields(self, env)->m_nHeight;
}

void qxIcon_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    std::u16string id = iconText(env, self, "m_strIconId");
    if (id != iconText(env, self, "m_strLastIconId")) {
        Atom old = rt::field(env, self, "m_mcIcon");
        if (present(old) && rt::getProperty(env, old, "parent") == me)
            rt::callMethod(env, me, "removeChild", { old });
        rt::setField(env, self, "m_mcIcon", nullObjectAtom);
        rt::setField(env, self, "m_strLastIconId", rt::textAtom(env, id));
        std::string ascii(id.begin(), id.end());
        Atom cls = id.empty() ? undefinedAtom : rt::definitionIfAny(env, "", ascii.c_str());
        // An icon the player has no symbol for shows nothing rather than stopping the redraw.
        if (!id.empty() && !atomIsObject(cls))
            rt::trace(env, u"ERROR: The icon '" + id + u"' is not defined.");
        if (atomIsObject(cls)) {
            Atom icon = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
            rt::setField(env, self, "m_mcIcon", icon);
            rt::setProperty(env, icon, "mouseEnabled", falseAtom);
            rt::callMethod(env, me, "addChild", { icon });
            auto* f = tapestry::engine::spriteFields(self, env);
            f->m_nWidth = so::intOf(rt::num(env, so::numberOf(rt::getProperty(env, icon, "width"))));
            f->m_nHeight = so::intOf(rt::num(env, so::numberOf(rt::getProperty(env, icon, "height"))));
        }
    }
    adjust(env, self);
    Atom area = rt::field(env, self, "m_spClickArea");
    if (so::boolField(env, self, "m_bButtonMode") && present(area)) {
        auto* f = tapestry::engine::spriteFields(self, env);
        Atom fill = rt::construct(env, ClassNumber::qxFill, { rt::Ai(env, 0xFF0000), rt::Ai(env, 0), rt::Ai(env, 0) });
        rt::callMethod(env, rt::A(rt::courseClass(env, ClassNumber::qxArt)), "DrawRoundFillRect",
            { rt::getProperty(env, area, "graphics"), rt::Ai(env, -kButtonMargin), rt::Ai(env, -kButtonMargin),
                rt::num(env, f->m_nWidth + 2 * kButtonMargin), rt::num(env, f->m_nHeight + 2 * kButtonMargin),
                rt::Ai(env, 0), fill });
    }
    Atom icon = rt::field(env, self, "m_mcIcon");
    if (!present(icon))
        return;
    Atom colors = rt::field(env, self, "m_listSubColors");
    if (present(colors)) {
        for (Atom key : rt::keysOf(env, colors)) {
            Atom child = rt::callMethod(env, icon, "getChildByName", { rt::textAtom(env, rt::textOf(env, key)) });
            setColor(env, child, rt::getPublicMember(env, colors, rt::newText(env, rt::textOf(env, key))));
        }
    }
    std::u16string label = iconText(env, self, "m_strText");
    if (!label.empty()) {
        Atom field = rt::callMethod(env, icon, "getChildByName", { rt::textAtom(env, "tfText") });
        if (present(field))
            rt::setProperty(env, field, "text", rt::textAtom(env, label));
    }
}

void qxIcon_AdjustState(SpriteObject* self, MethodEnv* env)
{
    std::u16string state = iconText(env, self, "m_strState");
    if (!so::boolField(env, self, "m_bEnabled")) {
        state = u"normal";
        rt::setProperty(env, self->toAtom(), "alpha", rt::num(env, 0.5));
    }
    int32_t angle = 90;
    Atom icon = rt::field(env, self, "m_mcIcon");
    if (state == u"hover" || state == u"down") {
        if (state == u"down")
            angle = -90;
        setColor(env, icon, rt::field(env, self, "m_oHoverFill"));
    } else {
        setColor(env, icon, rt::field(env, self, "m_oIconFill"));
    }
    so::setInt(env, self, "m_nShadowAngle", angle);
    Atom shadow = rt::field(env, self, "m_oShadowFill");
    if (present(shadow)) {
        auto* cls = static_cast<ClassClosure*>(atomObject(rt::definition(env, "lumen.filters", "DropShadowFilter")));
        Atom filter = rt::constructClass(env, cls,
            { rt::num(env, 1), rt::num(env, angle), rt::getProperty(env, shadow, "Color"),
                rt::getProperty(env, shadow, "Alpha"), rt::num(env, 0), rt::num(env, 0), rt::num(env, 1),
                rt::Ai(env, 1), falseAtom, falseAtom, falseAtom });
        Atom filters = rt::newArray(env);
        rt::push(env, filters, filter);
        rt::setProperty(env, self->toAtom(), "filters", filters);
    }
}

void qxIcon_Text_set(SpriteObject* self, String* value, MethodEnv* env)
{
    rt::setField(env, self, "m_strText", value ? rt::A(value) : rt::textAtom(env, ""));
    queueIconRedraw(env, self);
}

bool qxIcon_ButtonMode_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bButtonMode"); }

void qxIcon_ButtonMode_set(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bButtonMode", value);
    if (value) {
        auto* cls = static_cast<ClassClosure*>(atomObject(rt::definition(env, "lumen.display", "Sprite")));
        Atom area = rt::constructClass(env, cls, {});
        rt::setField(env, self, "m_spClickArea", area);
        rt::callMethod(env, self->toAtom(), "addChild", { area });
        so::listenOn(env, self, area, "mouseOver", "HandleMouseOver");
        so::listenOn(env, self, area, "mouseOut", "HandleMouseOut");
        so::listenOn(env, self, area, "mouseDown", "HandleMouseDown");
    }
    queueIconRedraw(env, self);
}

void qxIcon_HandleMouseOver(SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    if (!so::boolField(env, self, "m_bEnabled") || iconText(env, self, "m_strState") == u"down")
        return;
    bool held = so::boolOf(rt::getProperty(env, rt::A(rt::courseClass(env, ClassNumber::qxUtils)), "MouseDown"));
    if (!held) {
        setState(env, self, "hover");
        return;
    }
    so::setBool(env, self, "m_bWaitingMouseUp", true);
    stageListener(env, self, "HoverMouseUp", true);
}

void qxIcon_HoverMouseUp(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    stageListener(env, self, "HoverMouseUp", false);
    so::setBool(env, self, "m_bWaitingMouseUp", false);
    qxIcon_HandleMouseOver(self, event, env);
}

void qxIcon_HandleMouseOut(SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    if (iconText(env, self, "m_strState") != u"down")
        setState(env, self, "normal");
    if (so::boolField(env, self, "m_bWaitingMouseUp")) {
        so::setBool(env, self, "m_bWaitingMouseUp", false);
        stageListener(env, self, "HoverMouseUp", false);
    }
}

void qxIcon_HandleMouseDown(SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    if (!so::boolField(env, self, "m_bEnabled"))
        return;
    setState(env, self, "down");
    stageListener(env, self, "HandleMouseUp", true);
}

void qxIcon_HandleMouseUp(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    stageListener(env, self, "HandleMouseUp", false);
    Atom target = event ? rt::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    Atom area = rt::field(env, self, "m_spClickArea");
    if (present(target) && target == area) {
        setState(env, self, "hover");
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxIcon_NotifyClicked);
    } else {
        setState(env, self, "normal");
    }
}

void qxIcon_NotifyClicked(SpriteObject*, MethodEnv*) { }

Atom qxIcon_IconFill_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oIconFill"); }
void qxIcon_IconFill_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_oIconFill", value);
    queueIconRedraw(env, self);
}
Atom qxIcon_ShadowFill_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oShadowFill"); }
void qxIcon_ShadowFill_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_oShadowFill", value);
    queueIconRedraw(env, self);
}
Atom qxIcon_HoverFill_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oHoverFill"); }
void qxIcon_HoverFill_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_oHoverFill", value);
    queueIconRedraw(env, self);
}

void qxIcon_SetSubColor(SpriteObject* self, String* name, Atom fill, MethodEnv* env)
{
    Atom colors = rt::field(env, self, "m_listSubColors");
    if (!present(colors)) {
        colors = rt::newPlainObject(env);
        rt::setField(env, self, "m_listSubColors", colors);
    }
    rt::setPublicMember(env, colors, name ? name : rt::newText(env, "null"), fill);
    queueIconRedraw(env, self);
}

String* qxIcon_IconId_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strIconId"));
}
void qxIcon_IconId_set(SpriteObject* self, String* value, MethodEnv* env)
{
    std::u16string id = value ? rt::units(value) : u"";
    if (id == iconText(env, self, "m_strIconId"))
        return;
    rt::setField(env, self, "m_strIconId", rt::textAtom(env, id));
    queueIconRedraw(env, self);
}

} // namespace mvmplus::courseplayer::compiled
