// qxDebugCheck: a check box with a label and an attached value; a click on the box (not on the
// label) toggles it and announces the change.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/qxDebugCheck.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

void qxDebugCheck_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(
        env, self, "EVT_CHECK_TOGGLED", tapestry::triggers::textAtom(env, "qxDebugCheck_toggle"));
}

void qxDebugCheck_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    rt::constructBase(env, self, {});
    Atom me = self->toAtom();

    Atom label = dp::newDebugText(env);
    rt::setField(env, self, "m_spText", label);
    rt::setProperty(env, label, "Font", rt::textAtom(env, "Brightlane"));
    rt::setProperty(env, label, "Autosize", trueAtom);
    rt::setProperty(env, label, "Size", rt::Ai(env, 13));
    rt::setProperty(env, label, "Bold", falseAtom);
    rt::setProperty(env, label, "TextFill", dp::solidFill(env, 0x000000));
    rt::setProperty(env, label, "Selectable", trueAtom);
    rt::setProperty(env, label, "mouseEnabled", trueAtom);
    rt::setProperty(env, label, "x", rt::num(env, 25));

    Atom box = dp::newSprite(env);
    rt::setField(env, self, "m_spCheckBorder", box);
    Atom g = dp::graphicsOf(env, box);
    rt::callMethod(env, g, "beginFill", { rt::num(env, 0xFFFFFF), rt::num(env, 1) });
    dp::lineStyle(env, g, 1, 0x000000);
    rt::callMethod(env, g, "drawRect", { rt::num(env, 0), rt::num(env, 0), rt::num(env, 20), rt::num(env, 20) });
    rt::callMethod(env, g, "endFill");
    dp::listen(env, self, box, "click", ClassNumber::qxDebugCheck, "ToggleChecked");

    Atom check = dp::newShape(env);
    rt::setField(env, self, "m_shCheck", check);
    Atom cg = dp::graphicsOf(env, check);
    dp::lineStyle(env, cg, 4, 0x009900);
    rt::callMethod(env, cg, "moveTo", { rt::num(env, 2), rt::num(env, 8) });
    rt::callMethod(env, cg, "lineTo", { rt::num(env, 6), rt::num(env, 12) });
    rt::callMethod(env, cg, "lineTo", { rt::num(env, 16), rt::num(env, 2) });
    rt::setProperty(env, check, "x", rt::num(env, 1));
    rt::setProperty(env, check, "y", rt::num(env, 3));

    rt::callMethod(env, me, "addChild", { box });
    rt::callMethod(env, me, "addChild", { check });
    rt::callMethod(env, me, "addChild", { label });
}

void qxDebugCheck_ToggleChecked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    rt::setProperty(env, me, "Checked", rt::A(!atomToBoolean(rt::field(env, self, "m_bChecked"))));
    Atom cls = rt::definition(env, "lumen.events", "Event");
    Atom event = rt::constructClass(
        env, rt::objectOf<ClassClosure>(cls), { rt::textAtom(env, "qxDebugCheck_toggle"), falseAtom, falseAtom });
    rt::callMethod(env, me, "dispatchEvent", { event });
}

bool qxDebugCheck_Checked_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(tapestry::triggers::field(env, self, "m_bChecked"));
}

void qxDebugCheck_Checked_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    rt::setField(env, self, "m_bChecked", rt::A(value));
    Atom check = rt::field(env, self, "m_shCheck");
    if (value)
        rt::callMethod(env, self->toAtom(), "addChild", { check });
    else
        dp::removeFromParent(env, check);
}

String* qxDebugCheck_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strText"));
}

void qxDebugCheck_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setField(env, self, "m_strText", rt::A(value));
    rt::setProperty(env, rt::field(env, self, "m_spText"), "Text", rt::A(value));
}

Atom qxDebugCheck_Data_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::field(env, self, "m_oData");
}

void qxDebugCheck_Data_set(tapestry::SpriteObject* self, Atom value, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_oData", value);
}

} // namespace mvmplus::courseplayer::compiled
