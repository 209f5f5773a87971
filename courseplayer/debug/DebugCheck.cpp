// qxDebugCheck: a check box with a label and an attached value; a click on the box (not on the
// label) toggles it and announces the change.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Slots/qxDebugCheck.h"
#include "generated/courseplayer/debug/qxDebugCheck.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

// Draws a box, a tick and a label and keeps the tick in step with a stored boolean. The Checked
// setter is where that boolean changes, and it adds or removes the tick to match. A click on the
// box goes through ToggleChecked, which uses the setter and then dispatches an event, while
// setting Checked from code changes the display without announcing it. The text is kept both here
// and in the label, and the attached value is only held for its owner.
qxDebugCheckInstanceSlots* checkFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxDebugCheckInstanceSlots>(env, self);
}

} // namespace

void qxDebugCheck_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    // ToggleChecked builds its event from the same literal, not from this constant. Change both
    // together, or listeners that use the constant will stop hearing the event.
    kit::store(self, &kit::classSlots<qxDebugCheckClassSlots>(self)->EVT_CHECK_TOGGLED,
        kit::newText(env, "qxDebugCheck_toggle"));
}

void qxDebugCheck_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace P = mvmplus::api::Member;
    kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    qxDebugCheckInstanceSlots* f = checkFields(env, self);

    Atom label = dp::newDebugText(env);
    kit::store(self, &f->m_spText, label);
    dp::styleLabel(env, label);
    // The box is 20 wide, so the label starts 5 to the right of it.
    dp::setNumber(env, label, P::DisplayObject_x, 25);

    Atom box = dp::newSprite(env);
    kit::store(self, &f->m_spCheckBorder, box);
    Atom g = dp::graphicsOf(env, box);
    // The white fill also makes the inside of the box clickable; with the outline alone only the
    // line would react.
    kit::call(env, P::Graphics_beginFill, g, kit::num(env, 0xFFFFFF), kit::num(env, 1));
    dp::lineStyle(env, g, 1, 0x000000);
    kit::call(env, P::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, 20), kit::num(env, 20));
    kit::call(env, P::Graphics_endFill, g);
    dp::listen(env, self, nullObjectAtom, box, "click", Member::qxDebugCheck_ToggleChecked);

    Atom check = dp::newShape(env);
    kit::store(self, &f->m_shCheck, check);
    Atom cg = dp::graphicsOf(env, check);
    dp::lineStyle(env, cg, 4, 0x009900);
    // The tick runs from 2,8 through 6,12 to 16,2. Moved by 1 and 3 below, it lies at 3,11, 7,15
    // and 17,5, inside the box of 20 by 20.
    kit::call(env, P::Graphics_moveTo, cg, kit::num(env, 2), kit::num(env, 8));
    kit::call(env, P::Graphics_lineTo, cg, kit::num(env, 6), kit::num(env, 12));
    kit::call(env, P::Graphics_lineTo, cg, kit::num(env, 16), kit::num(env, 2));
    dp::setNumber(env, check, P::DisplayObject_x, 1);
    dp::setNumber(env, check, P::DisplayObject_y, 3);

    // Later children are drawn on top, so the tick must be added after the white box or it would
    // be hidden.
    dp::addChildTo(env, me, box);
    dp::addChildTo(env, me, check);
    dp::addChildTo(env, me, label);
}

void qxDebugCheck_ToggleChecked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    Atom me = self->toAtom();
    // Goes through the property so that the tick follows the value. The event is dispatched
    // afterwards, so a listener that reads Checked gets the new state.
    kit::set(env, Member::qxDebugCheck_Checked, me, kit::A(!checkFields(env, self)->m_bChecked));
    // The event does not bubble and cannot be cancelled. Listeners must be added to the check
    // itself, not to a container around it.
    Atom event = kit::construct(
        env, mvmplus::api::Type::Event, kit::textAtom(env, "qxDebugCheck_toggle"), falseAtom, falseAtom);
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, me, event);
}

bool qxDebugCheck_Checked_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return checkFields(env, self)->m_bChecked;
}

// Setting the same value again is harmless: adding the tick a second time only moves it to the
// top, and removeFromParent does nothing for a tick without a parent.
void qxDebugCheck_Checked_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    qxDebugCheckInstanceSlots* f = checkFields(env, self);
    f->m_bChecked = value;
    Atom check = kit::A(f->m_shCheck);
    if (value)
        dp::addChildTo(env, self->toAtom(), check);
    else
        dp::removeFromParent(env, check);
}

String* qxDebugCheck_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Returns the string given to the setter, without asking the label.
    return checkFields(env, self)->m_strText;
}

void qxDebugCheck_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    qxDebugCheckInstanceSlots* f = checkFields(env, self);
    // The field serves the getter and the label serves the display, so both must be updated
    // together.
    kit::store(self, &f->m_strText, value);
    kit::set(env, Member::qxDebugText_Text, kit::A(f->m_spText), kit::A(value));
}

Atom qxDebugCheck_Data_get(tapestry::SpriteObject* self, MethodEnv* env) { return checkFields(env, self)->m_oData; }

void qxDebugCheck_Data_set(tapestry::SpriteObject* self, Atom value, MethodEnv* env)
{
    // The value is stored as given and has no effect on the box, the tick or the label.
    tapestry::kit::store(self, &checkFields(env, self)->m_oData, value);
}

} // namespace mvmplus::courseplayer::compiled
