// qxObjectExplorer: the property pane of the project explorer. For the object it is given it lists
// the identity lines, the course variables and the readable simple properties of the engine's own
// classes (found by reflection), and for a vector shape shows the button of the vector inspector.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/debug/qxObjectExplorer.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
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

namespace rt = tapestry::triggers;
namespace dp = tapestry::debugpanels;
using tapestry::SpriteObject;

constexpr uint32_t kClass = ClassNumber::qxObjectExplorer;

void formatText(MethodEnv* env, BaseObject* self, Atom text)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxObjectExplorer_FormatText, { text });
}

void setLine(MethodEnv* env, BaseObject* self, const char* field, const std::u16string& text)
{
    rt::setProperty(env, rt::field(env, self, field), "Text", rt::textAtom(env, text));
}

// A value shown as text: nothing for null or undefined.
Atom valueText(MethodEnv* env, Atom value)
{
    return rt::isNothing(value) ? mvmplus::nullStringAtom : rt::textAtom(env, rt::textOf(env, value));
}

// A new list text: made, added to the pane, styled and recorded.
Atom listText(MethodEnv* env, BaseObject* self, double x)
{
    Atom text = dp::newDebugText(env);
    rt::callMethod(env, self->toAtom(), "addChild", { text });
    rt::setProperty(env, text, "x", rt::num(env, x));
    formatText(env, self, text);
    rt::push(env, rt::field(env, self, "m_arrVariableText"), text);
    return text;
}

void setBox(MethodEnv* env, Atom text, double y, double width)
{
    rt::setProperty(env, text, "y", rt::num(env, y));
    rt::setProperty(env, text, "Truncate", trueAtom);
    rt::setProperty(env, text, "width", rt::num(env, width));
    rt::setProperty(env, text, "height", rt::num(env, 20));
}

void heading(MethodEnv* env, BaseObject* self, const char* title, double y)
{
    Atom text = listText(env, self, 10);
    rt::setProperty(env, text, "Text", rt::textAtom(env, title));
    rt::setProperty(env, text, "y", rt::num(env, y));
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
    rt::setProperty(env, first, "Text", valueText(env, name));
    setBox(env, first, y, nameWidth);
    Atom second = listText(env, self, typeX);
    rt::setProperty(env, second, "Text", valueText(env, type));
    setBox(env, second, y, 70);
    Atom third = listText(env, self, valueX);
    rt::setProperty(env, third, "TextFill", dp::solidFill(env, 0x0000FF));
    rt::setProperty(env, third, "Text", valueText(env, value));
    rt::setProperty(env, third, "y", rt::num(env, y));
}

// The class of the object by its qualified name; nullopt when either lookup raises an error
// (the name is kept for the report), null when the definition is no class.
std::optional<Atom> classOf(MethodEnv* env, Atom object, std::u16string& name)
{
    mvmplus::MvmCore* core = env->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        Atom qualified = rt::callFunction(env, rt::definition(env, "mvmplus", "getQualifiedClassName"), { object });
        name = rt::textOf(env, qualified);
        Atom cls = rt::callFunction(env, rt::definition(env, "lumen.utils", "getDefinitionByName"), { qualified });
        frame.endTryFrame();
        bool isClass = atomIsObject(cls) && !rt::isNothing(cls) && atomObject(cls)->asClassClosure();
        return isClass ? cls : mvmplus::nullObjectAtom;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        return std::nullopt;
    }
}

bool startsWith(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

bool listedType(const std::u16string& type)
{
    return type == u"String" || type == u"Boolean" || type == u"Number" || type == u"int" || type == u"Rectangle";
}

std::u16string attributeOf(MethodEnv* env, Atom element, const char* name)
{
    return rt::textOf(env, rt::callMethod(env, element, "attribute", { rt::textAtom(env, name) }));
}

} // namespace objectexplorerparts

} // namespace

void qxObjectExplorer_classInit(ClassClosure*, MethodEnv*) { }

void qxObjectExplorer_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace ep = objectexplorerparts;
    rt::constructBase(env, self, {});
    Atom me = self->toAtom();
    dp::setPanelSize(env, me, 500, 1000);
    struct Line {
        const char* field;
        double y;
    };
    static constexpr Line kLines[] = { { "m_spId", 10 }, { "m_spType", 30 }, { "m_spAbsoluteId", 50 },
        { "m_spParentId", 70 }, { "m_spOnStage", 90 } };
    for (const Line& line : kLines)
        rt::setField(env, self, line.field, dp::newDebugText(env));
    rt::setField(env, self, "m_spVectorInspector", rt::construct(env, ClassNumber::qxVectorInspector));
    for (const Line& line : kLines) {
        Atom text = rt::field(env, self, line.field);
        ep::formatText(env, self, text);
        rt::setProperty(env, text, "x", rt::num(env, 10));
        rt::setProperty(env, text, "y", rt::num(env, line.y));
        rt::callMethod(env, me, "addChild", { text });
    }

    Atom button = dp::newSprite(env);
    rt::setField(env, self, "m_spVectorButton", button);
    rt::setProperty(env, button, "x", rt::num(env, 10));
    rt::setProperty(env, button, "y", rt::num(env, 115));
    Atom label = dp::newDebugText(env);
    rt::setProperty(env, label, "y", rt::num(env, 5));
    dp::setPanelSize(env, label, 100, 30);
    rt::setProperty(env, label, "Align", rt::textAtom(env, "center"));
    rt::setProperty(env, label, "TextFill", dp::solidFill(env, 0xFFFFFF));
    rt::setProperty(env, label, "Text", rt::textAtom(env, "Vector Inspector"));
    rt::setProperty(env, label, "Bold", trueAtom);
    rt::callMethod(env, button, "addChild", { label });
    Atom g = dp::graphicsOf(env, button);
    rt::callMethod(env, g, "beginFill", { rt::num(env, 0x0889EF), rt::num(env, 1) });
    dp::lineStyle(env, g, 2, 0x555555);
    rt::callMethod(env, g, "drawRoundRect",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, 100), rt::num(env, 30), rt::num(env, 4), rt::num(env, 4) });
    rt::callMethod(env, g, "endFill");
    rt::setProperty(env, button, "mouseChildren", falseAtom);
    dp::listen(env, self, button, "click", ep::kClass, "ShowVectorInspector");
}

void qxObjectExplorer_FormatText(tapestry::SpriteObject*, tapestry::SpriteObject* text, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    Atom t = rt::A(text);
    rt::setProperty(env, t, "Font", rt::textAtom(env, "Brightlane"));
    rt::setProperty(env, t, "Autosize", trueAtom);
    rt::setProperty(env, t, "Size", rt::Ai(env, 13));
    rt::setProperty(env, t, "Bold", falseAtom);
    rt::setProperty(env, t, "TextFill", dp::solidFill(env, 0x000000));
    rt::setProperty(env, t, "Selectable", trueAtom);
    rt::setProperty(env, t, "mouseEnabled", trueAtom);
}

void qxObjectExplorer_ShowObjectProperties(tapestry::SpriteObject* self, BaseObject* object, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_oCurrentObject", tapestry::triggers::A(object));
    tapestry::debugpanels::redrawNow(env, self->toAtom());
}

void qxObjectExplorer_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace ep = objectexplorerparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom me = self->toAtom();
    Atom object = rt::field(env, self, "m_oCurrentObject");
    bool shown = !rt::isNothing(object);
    if (!shown) {
        ep::setLine(env, self, "m_spId", u"Id:\t\t\t-");
        ep::setLine(env, self, "m_spType", u"Type:\t\t-");
        ep::setLine(env, self, "m_spAbsoluteId", u"Absolute Id:\t-");
        ep::setLine(env, self, "m_spParentId", u"Parent Id:\t-");
        ep::setLine(env, self, "m_spOnStage", u"On Stage:\t-");
    } else {
        ep::setLine(env, self, "m_spId", u"Id:\t\t\t" + rt::textOf(env, rt::getProperty(env, object, "Id")));
        ep::setLine(env, self, "m_spType", u"Type:\t\t" + rt::textOf(env, rt::getProperty(env, object, "ObjectType")));
        ep::setLine(env, self, "m_spAbsoluteId",
            u"Absolute Id:\t" + rt::textOf(env, rt::getProperty(env, object, "AbsoluteId")));
        Atom inspector = rt::field(env, self, "m_spVectorInspector");
        if (dp::hasParent(env, inspector))
            rt::callMethod(env, inspector, "Revert");
        Atom button = rt::field(env, self, "m_spVectorButton");
        if (rt::isInstanceOf(env, object, ClassNumber::qxVectorShape)) {
            rt::callMethod(env, me, "addChild", { button });
            rt::callMethod(env, inspector, "SetVectorObject", { object });
        } else {
            dp::removeFromParent(env, button);
            dp::removeFromParent(env, inspector);
        }
        Atom parent = rt::getProperty(env, object, "ObjectParent");
        ep::setLine(env, self, "m_spParentId",
            rt::isNothing(parent) ? std::u16string(u"Parent Id:\tnull")
                                  : u"Parent Id:\t" + rt::textOf(env, rt::getProperty(env, parent, "Id")));
        ep::setLine(env, self, "m_spOnStage",
            rt::isInstanceOf(env, object, ClassNumber::qxObjectSprite)
                ? u"On Stage:\t" + std::u16string(rt::flag(env, object, "OnStage") ? u"true" : u"false")
                : std::u16string(u"On Stage:\tNA"));
    }

    rt::callMethod(env, dp::graphicsOf(env, me), "clear");
    Atom texts = rt::field(env, self, "m_arrVariableText");
    for (uint32_t i = 0, n = rt::isNothing(texts) ? 0 : rt::lengthOf(env, texts); i < n; ++i)
        rt::callMethod(env, me, "removeChild", { rt::itemOf(env, texts, i) });
    rt::setField(env, self, "m_arrVariableText", rt::newArray(env));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    if (!shown) {
        sprite->m_nHeight = 10;
        return;
    }

    Atom vars = rt::callMethod(env, object, "GetVariableList");
    double b = 130;
    if (!rt::isNothing(vars)) {
        ep::heading(env, self, "Variables", 130);
        ep::rule(env, self, 150);
        uint32_t count = rt::lengthOf(env, vars);
        for (uint32_t i = 0; i < count; ++i) {
            Atom variable = rt::itemOf(env, vars, i);
            ep::row(env, self, 160 + 20.0 * i, rt::getProperty(env, variable, "Id"),
                rt::getProperty(env, variable, "Type"), rt::getProperty(env, variable, "Value"), 100, 110, 190);
        }
        b = 160 + 20.0 * count;
    }
    ep::heading(env, self, "Properties", b + 20);
    ep::rule(env, self, b + 40);
    int32_t bottom = atomToInt32(tapestry::engine::callVirtual(
        env, me, Dispatch::qxObjectExplorer_ListProperties, { rt::Ai(env, static_cast<int32_t>(b + 50)) }));
    tapestry::engine::spriteFields(self, env)->m_nHeight = bottom + 10;
}

int32_t qxObjectExplorer_ListProperties(tapestry::SpriteObject* self, int32_t y, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace ep = objectexplorerparts;
    Atom object = rt::field(env, self, "m_oCurrentObject");
    if (rt::isNothing(object))
        return y;
    std::u16string name;
    std::optional<Atom> cls = ep::classOf(env, object, name);
    if (!cls) {
        rt::trace(env, u"ERROR: CANNOT RETRIEVE CLASS PROPERTIES");
        Atom text = ep::listText(env, self, 10);
        rt::setProperty(env, text, "Text", rt::textAtom(env, u"Unable to retrieve class with class name: " + name));
        rt::setProperty(env, text, "y", rt::Ai(env, y));
        return y;
    }
    if (rt::isNothing(*cls))
        return y;
    Atom flags = rt::definition(env, "mvmplus", "LUMEN10_FLAGS");
    Atom description = rt::callFunction(env, rt::definition(env, "mvmplus", "describeType"), { *cls, flags });
    Atom factory = rt::callMethod(env, description, "child", { rt::textAtom(env, "factory") });
    Atom accessors = rt::callMethod(env, factory, "child", { rt::textAtom(env, "accessor") });
    Atom records = rt::newArray(env);
    uint32_t count = atomToUint32(rt::callMethod(env, accessors, "length"));
    for (uint32_t i = 0; i < count; ++i) {
        Atom accessor = rt::itemOf(env, accessors, i);
        std::u16string type = ep::attributeOf(env, accessor, "type");
        if (!ep::startsWith(ep::attributeOf(env, accessor, "declaredBy"), u"com.brightlane")
            || !ep::startsWith(ep::attributeOf(env, accessor, "access"), u"read") || !ep::listedType(type))
            continue;
        std::u16string property = ep::attributeOf(env, accessor, "name");
        Atom entry = rt::newPlainObject(env);
        rt::setProperty(env, entry, "Name", rt::textAtom(env, property));
        rt::setProperty(env, entry, "Type", rt::textAtom(env, type));
        rt::setProperty(
            env, entry, "Value", rt::callMethod(env, object, "GetProperty", { rt::textAtom(env, property) }));
        rt::push(env, records, entry);
    }
    rt::callMethod(env, records, "sortOn", { rt::textAtom(env, "Name") });
    for (uint32_t i = 0, n = rt::lengthOf(env, records); i < n; ++i) {
        Atom entry = rt::itemOf(env, records, i);
        ep::row(env, self, y, rt::getProperty(env, entry, "Name"), rt::getProperty(env, entry, "Type"),
            rt::getProperty(env, entry, "Value"), 150, 160, 240);
        y += 20;
    }
    return y;
}

// The window opens over the debug panels: the pane's fourth ancestor holds them.
void qxObjectExplorer_ShowVectorInspector(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    Atom inspector = rt::field(env, self, "m_spVectorInspector");
    if (dp::hasParent(env, inspector)) {
        rt::callMethod(env, inspector, "Revert");
        dp::removeFromParent(env, inspector);
        return;
    }
    Atom host = self->toAtom();
    for (int i = 0; i < 4; ++i)
        host = rt::getProperty(env, host, "parent");
    rt::callMethod(env, host, "addChild", { inspector });
}

} // namespace mvmplus::courseplayer::compiled
