// qxObjectExplorer: the property pane of the project explorer. For the object it is given it lists
// the identity lines, the course variables and the readable simple properties of the engine's own
// classes (found by reflection), and for a vector shape shows the button of the vector inspector.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/debug/Slots/qxObjectExplorer.h"
#include "generated/courseplayer/debug/qxObjectExplorer.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <optional>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace objectexplorerparts {

namespace kit = tapestry::kit;
namespace dp = tapestry::debugpanels;
namespace P = mvmplus::api::Member;
namespace B = mvmplus::builtin::Member;
using tapestry::SpriteObject;

qxObjectExplorerInstanceSlots* fields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxObjectExplorerInstanceSlots>(env, self);
}

void formatText(MethodEnv* env, BaseObject* self, Atom text)
{
    kit::callWithFrame(env, Member::qxObjectExplorer_FormatText, self->toAtom(), text);
}

using TextLine = tapestry::SpriteObject* qxObjectExplorerInstanceSlots::*;

void setLine(MethodEnv* env, BaseObject* self, TextLine line, const std::u16string& text)
{
    kit::set(env, Member::qxDebugText_Text, kit::A(fields(env, self)->*line), kit::textAtom(env, text));
}

// A value shown as text: nothing for null or undefined.
Atom valueText(MethodEnv* env, Atom value)
{
    return kit::isNothing(value) ? mvmplus::nullStringAtom : kit::textAtom(env, kit::textOf(env, value));
}

// A new list text: made, added to the pane, styled and recorded.
Atom listText(MethodEnv* env, BaseObject* self, double x)
{
    Atom text = dp::newDebugText(env);
    dp::addChildTo(env, self->toAtom(), text);
    dp::setNumber(env, text, P::DisplayObject_x, x);
    formatText(env, self, text);
    kit::push(env, kit::A(fields(env, self)->m_arrVariableText), text);
    return text;
}

void setBox(MethodEnv* env, Atom text, double y, double width)
{
    dp::setNumber(env, text, P::DisplayObject_y, y);
    kit::set(env, Member::qxDebugText_Truncate, text, trueAtom);
    dp::setNumber(env, text, P::DisplayObject_width, width);
    dp::setNumber(env, text, P::DisplayObject_height, 20);
}

void heading(MethodEnv* env, BaseObject* self, const char* title, double y)
{
    Atom text = listText(env, self, 10);
    kit::set(env, Member::qxDebugText_Text, text, kit::textAtom(env, title));
    dp::setNumber(env, text, P::DisplayObject_y, y);
}

void rule(MethodEnv* env, BaseObject* self, double y)
{
    dp::drawRoundFillRect(env, dp::graphicsOf(env, self->toAtom()), 10, y, 400, 1, 0, dp::solidFill(env, 0x555555));
}

// Three texts of a row: name, type and the value in blue.
void row(MethodEnv* env, BaseObject* self, double y, Atom name, Atom type, Atom value, double nameWidth, double typeX,
    double valueX)
{
    Atom first = listText(env, self, 10);
    kit::set(env, Member::qxDebugText_Text, first, valueText(env, name));
    setBox(env, first, y, nameWidth);
    Atom second = listText(env, self, typeX);
    kit::set(env, Member::qxDebugText_Text, second, valueText(env, type));
    setBox(env, second, y, 70);
    Atom third = listText(env, self, valueX);
    kit::set(env, Member::qxDebugText_TextFill, third, dp::solidFill(env, 0x0000FF));
    kit::set(env, Member::qxDebugText_Text, third, valueText(env, value));
    dp::setNumber(env, third, P::DisplayObject_y, y);
}

// The class of the object by its qualified name; nullopt when either lookup raises an error
// (the name is kept for the report), null when the definition is no class.
std::optional<Atom> classOf(MethodEnv* env, Atom object, std::u16string& name)
{
    mvmplus::MvmCore* core = env->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        Atom qualified = kit::callFunction(env, kit::definition(env, "mvmplus", "getQualifiedClassName"), { object });
        name = kit::textOf(env, qualified);
        Atom cls = kit::callFunction(env, kit::definition(env, "lumen.utils", "getDefinitionByName"), { qualified });
        frame.endTryFrame();
        bool isClass = atomIsObject(cls) && !kit::isNothing(cls) && atomObject(cls)->asClassClosure();
        return isClass ? cls : mvmplus::nullObjectAtom;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        return std::nullopt;
    }
}

bool listedType(const std::u16string& type)
{
    return type == u"String" || type == u"Boolean" || type == u"Number" || type == u"int" || type == u"Rectangle";
}

std::u16string attributeOf(MethodEnv* env, Atom element, const char* name)
{
    return kit::textOf(env, kit::call(env, B::XML_attribute, element, kit::textAtom(env, name)));
}

} // namespace objectexplorerparts

} // namespace

void qxObjectExplorer_classInit(ClassClosure*, MethodEnv*) { }

void qxObjectExplorer_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace ep = objectexplorerparts;
    namespace P = mvmplus::api::Member;
    using S = qxObjectExplorerInstanceSlots;
    kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    dp::setPanelSize(env, me, 500, 1000);
    struct Line {
        ep::TextLine field;
        double y;
    };
    static constexpr Line kLines[] = { { &S::m_spId, 10 }, { &S::m_spType, 30 }, { &S::m_spAbsoluteId, 50 },
        { &S::m_spParentId, 70 }, { &S::m_spOnStage, 90 } };
    S* f = ep::fields(env, self);
    for (const Line& line : kLines)
        kit::store(self, &(f->*line.field), dp::newDebugText(env));
    kit::store(self, &f->m_spVectorInspector, kit::construct(env, Type::qxVectorInspector));
    for (const Line& line : kLines) {
        Atom text = kit::A(f->*line.field);
        ep::formatText(env, self, text);
        dp::setNumber(env, text, P::DisplayObject_x, 10);
        dp::setNumber(env, text, P::DisplayObject_y, line.y);
        dp::addChildTo(env, me, text);
    }

    Atom button = dp::newSprite(env);
    kit::store(self, &f->m_spVectorButton, button);
    dp::setNumber(env, button, P::DisplayObject_x, 10);
    dp::setNumber(env, button, P::DisplayObject_y, 115);
    Atom label = dp::newDebugText(env);
    dp::setNumber(env, label, P::DisplayObject_y, 5);
    dp::setPanelSize(env, label, 100, 30);
    kit::set(env, Member::qxDebugText_Align, label, kit::textAtom(env, "center"));
    kit::set(env, Member::qxDebugText_TextFill, label, dp::solidFill(env, 0xFFFFFF));
    kit::set(env, Member::qxDebugText_Text, label, kit::textAtom(env, "Vector Inspector"));
    kit::set(env, Member::qxDebugText_Bold, label, trueAtom);
    dp::addChildTo(env, button, label);
    Atom g = dp::graphicsOf(env, button);
    kit::call(env, P::Graphics_beginFill, g, kit::num(env, 0x0889EF), kit::num(env, 1));
    dp::lineStyle(env, g, 2, 0x555555);
    kit::call(env, P::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, 100),
        kit::num(env, 30), kit::num(env, 4), kit::num(env, 4));
    kit::call(env, P::Graphics_endFill, g);
    kit::set(env, P::DisplayObjectContainer_mouseChildren, button, falseAtom);
    dp::listen(env, self, nullObjectAtom, button, "click", Member::qxObjectExplorer_ShowVectorInspector);
}

void qxObjectExplorer_FormatText(tapestry::SpriteObject*, tapestry::SpriteObject* text, MethodEnv* env)
{
    tapestry::debugpanels::styleLabel(env, tapestry::kit::A(text));
}

void qxObjectExplorer_ShowObjectProperties(tapestry::SpriteObject* self, BaseObject* object, MethodEnv* env)
{
    tapestry::kit::storeObject(self, &objectexplorerparts::fields(env, self)->m_oCurrentObject, object);
    tapestry::debugpanels::redrawNow(env, self->toAtom());
}

void qxObjectExplorer_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace ep = objectexplorerparts;
    namespace P = mvmplus::api::Member;
    using S = qxObjectExplorerInstanceSlots;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    Atom me = self->toAtom();
    S* f = ep::fields(env, self);
    Atom object = kit::A(f->m_oCurrentObject);
    bool shown = !kit::isNothing(object);
    if (!shown) {
        ep::setLine(env, self, &S::m_spId, u"Id:\t\t\t-");
        ep::setLine(env, self, &S::m_spType, u"Type:\t\t-");
        ep::setLine(env, self, &S::m_spAbsoluteId, u"Absolute Id:\t-");
        ep::setLine(env, self, &S::m_spParentId, u"Parent Id:\t-");
        ep::setLine(env, self, &S::m_spOnStage, u"On Stage:\t-");
    } else {
        ep::setLine(
            env, self, &S::m_spId, u"Id:\t\t\t" + kit::textOf(env, kit::get(env, Member::qxIObject_Id, object)));
        ep::setLine(env, self, &S::m_spType,
            u"Type:\t\t" + kit::textOf(env, kit::get(env, Member::qxIObject_ObjectType, object)));
        ep::setLine(env, self, &S::m_spAbsoluteId,
            u"Absolute Id:\t" + kit::textOf(env, kit::get(env, Member::qxIObject_AbsoluteId, object)));
        Atom inspector = kit::A(f->m_spVectorInspector);
        if (dp::hasParent(env, inspector))
            kit::call(env, Member::qxVectorInspector_Revert, inspector);
        Atom button = kit::A(f->m_spVectorButton);
        if (kit::isInstanceOf(env, object, ClassNumber::qxVectorShape)) {
            dp::addChildTo(env, me, button);
            kit::call(env, Member::qxVectorInspector_SetVectorObject, inspector, object);
        } else {
            dp::removeFromParent(env, button);
            dp::removeFromParent(env, inspector);
        }
        Atom parent = kit::get(env, Member::qxIObject_ObjectParent, object);
        ep::setLine(env, self, &S::m_spParentId,
            kit::isNothing(parent) ? std::u16string(u"Parent Id:\tnull")
                                   : u"Parent Id:\t" + kit::textOf(env, kit::get(env, Member::qxIObject_Id, parent)));
        ep::setLine(env, self, &S::m_spOnStage,
            kit::isInstanceOf(env, object, ClassNumber::qxObjectSprite) ? u"On Stage:\t"
                    + std::u16string(
                        atomToBoolean(kit::get(env, Member::qxSprite_OnStage, object)) ? u"true" : u"false")
                                                                        : std::u16string(u"On Stage:\tNA"));
    }

    kit::call(env, P::Graphics_clear, dp::graphicsOf(env, me));
    Atom texts = kit::A(f->m_arrVariableText);
    for (uint32_t i = 0, n = kit::isNothing(texts) ? 0 : kit::lengthOf(env, texts); i < n; ++i)
        kit::call(env, P::DisplayObjectContainer_removeChild, me, kit::itemOf(env, texts, i));
    kit::store(self, &f->m_arrVariableText, kit::newArray(env));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    if (!shown) {
        sprite->m_nHeight = 10;
        return;
    }

    Atom vars = kit::call(env, Member::qxIObject_GetVariableList, object);
    double b = 130;
    if (!kit::isNothing(vars)) {
        ep::heading(env, self, "Variables", 130);
        ep::rule(env, self, 150);
        uint32_t count = kit::lengthOf(env, vars);
        for (uint32_t i = 0; i < count; ++i) {
            Atom variable = kit::itemOf(env, vars, i);
            ep::row(env, self, 160 + 20.0 * i, kit::get(env, Member::qxVariable_Id, variable),
                kit::get(env, Member::qxVariable_Type, variable), kit::get(env, Member::qxVariable_Value, variable),
                100, 110, 190);
        }
        b = 160 + 20.0 * count;
    }
    ep::heading(env, self, "Properties", b + 20);
    ep::rule(env, self, b + 40);
    int32_t bottom = atomToInt32(kit::callWithFrame(
        env, Member::qxObjectExplorer_ListProperties, me, kit::Ai(env, static_cast<int32_t>(b + 50))));
    tapestry::engine::spriteFields(self, env)->m_nHeight = bottom + 10;
}

int32_t qxObjectExplorer_ListProperties(tapestry::SpriteObject* self, int32_t y, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace ep = objectexplorerparts;
    namespace B = mvmplus::builtin::Member;
    Atom object = kit::A(ep::fields(env, self)->m_oCurrentObject);
    if (kit::isNothing(object))
        return y;
    std::u16string name;
    std::optional<Atom> cls = ep::classOf(env, object, name);
    if (!cls) {
        tapestry::triggers::trace(env, u"ERROR: CANNOT RETRIEVE CLASS PROPERTIES");
        Atom text = ep::listText(env, self, 10);
        kit::set(env, Member::qxDebugText_Text, text,
            kit::textAtom(env, u"Unable to retrieve class with class name: " + name));
        kit::set(env, mvmplus::api::Member::DisplayObject_y, text, kit::Ai(env, y));
        return y;
    }
    if (kit::isNothing(*cls))
        return y;
    Atom flags = kit::definition(env, "mvmplus", "LUMEN10_FLAGS");
    Atom description = kit::callFunction(env, kit::definition(env, "mvmplus", "describeType"), { *cls, flags });
    Atom factory = kit::call(env, B::XML_child, description, kit::textAtom(env, "factory"));
    Atom accessors = kit::call(env, B::XMLList_child, factory, kit::textAtom(env, "accessor"));
    Atom records = kit::newArray(env);
    uint32_t count = atomToUint32(kit::call(env, B::XMLList_length, accessors));
    for (uint32_t i = 0; i < count; ++i) {
        Atom accessor = kit::itemOf(env, accessors, i);
        std::u16string type = ep::attributeOf(env, accessor, "type");
        if (!kit::startsWith(ep::attributeOf(env, accessor, "declaredBy"), u"com.brightlane")
            || !kit::startsWith(ep::attributeOf(env, accessor, "access"), u"read") || !ep::listedType(type))
            continue;
        std::u16string property = ep::attributeOf(env, accessor, "name");
        // A record of the listing: a plain object of three names.
        Atom entry = kit::newPlainObject(env);
        kit::setDynamicProperty(env, entry, "Name", kit::textAtom(env, property));
        kit::setDynamicProperty(env, entry, "Type", kit::textAtom(env, type));
        kit::setDynamicProperty(
            env, entry, "Value", kit::call(env, Member::qxIObject_GetProperty, object, kit::textAtom(env, property)));
        kit::push(env, records, entry);
    }
    kit::call(env, B::Array_sortOn, records, kit::textAtom(env, "Name"));
    for (uint32_t i = 0, n = kit::lengthOf(env, records); i < n; ++i) {
        Atom entry = kit::itemOf(env, records, i);
        ep::row(env, self, y, kit::dynamicProperty(env, entry, "Name"), kit::dynamicProperty(env, entry, "Type"),
            kit::dynamicProperty(env, entry, "Value"), 150, 160, 240);
        y += 20;
    }
    return y;
}

// The window opens over the debug panels: the pane's fourth ancestor holds them.
void qxObjectExplorer_ShowVectorInspector(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    Atom inspector = kit::A(objectexplorerparts::fields(env, self)->m_spVectorInspector);
    if (dp::hasParent(env, inspector)) {
        kit::call(env, Member::qxVectorInspector_Revert, inspector);
        dp::removeFromParent(env, inspector);
        return;
    }
    Atom host = self->toAtom();
    for (int i = 0; i < 4; ++i)
        host = kit::get(env, mvmplus::api::Member::DisplayObject_parent, host);
    dp::addChildTo(env, host, inspector);
}

} // namespace mvmplus::courseplayer::compiled
