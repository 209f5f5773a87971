// qxTextLink: one hyperlink of a text object. Before course data version 4 an invisible rectangle
// with the link's own text (vector commands or a compiled symbol) shown on hover; from version 4
// on the hot areas with a gradient hover shape. Pointer events of the click area become link
// events for the owning text object; while the button is held, hover changes wait for the release.

#include "courseplayer/controls/DragControls.h"
#include "generated/courseplayer/controls/Ids/qxTextLink.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxTextLink.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ctl = tapestry::controls;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

constexpr double kHotAreasVersion = 4;
constexpr uint32_t kClickAreaColor = 0xFF0000;
constexpr uint32_t kHotAreaColor = 0xFFFF00;

Atom makeOf(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom cls = rt::definition(env, package, name);
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), arguments);
}

Atom graphicsOf(MethodEnv* env, Atom display) { return rt::getProperty(env, display, "graphics"); }

void rectangle(MethodEnv* env, Atom g, Atom rect)
{
    rt::callMethod(env, g, "drawRect",
        { rt::num(env, so::numberOf(memberOf(env, rect, "xpos"))),
            rt::num(env, so::numberOf(memberOf(env, rect, "ypos"))),
            rt::num(env, so::numberOf(memberOf(env, rect, "width"))),
            rt::num(env, so::numberOf(memberOf(env, rect, "height"))) });
}

// The link's listener bookkeeping (the sprite base's), with the link's own bound handler.
void linkListen(MethodEnv* env, SpriteObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "AddListener",
        { target, rt::textAtom(env, type), ctl::controlHandler(env, self, handler), rt::Ai(env, 0) });
}
void linkUnlisten(MethodEnv* env, SpriteObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "RemoveListener",
        { target, rt::textAtom(env, type), ctl::controlHandler(env, self, handler) });
}

Atom stageOf(MethodEnv* env, SpriteObject* self)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    return present(stage) ? stage : nullObjectAtom;
}

void report(MethodEnv* env, SpriteObject* self, const char* linkEvent)
{
    Atom parent = rt::field(env, self, "m_spParent");
    if (present(parent))
        rt::callMethod(env, parent, "DoLinkEvent", { self->toAtom(), rt::textAtom(env, linkEvent) });
}

// A pointer event the link makes itself: bubbling, not cancelable, no coordinates.
void handleOwn(MethodEnv* env, SpriteObject* self, const char* type)
{
    Atom event = makeOf(env, "lumen.events", "MouseEvent", { rt::textAtom(env, type), trueAtom, falseAtom });
    rt::callMethod(env, self->toAtom(), "HandleMouseEvent", { event });
}

bool targetIsClickArea(MethodEnv* env, SpriteObject* self, tapestry::MouseEventObject* event)
{
    return event && rt::getProperty(env, event->toAtom(), "target") == rt::field(env, self, "m_spClickArea");
}

// A class of the course's compiled definitions by its full name, or undefined.
Atom symbolClass(MethodEnv* env, const std::u16string& name)
{
    std::string ascii(name.begin(), name.end());
    size_t dot = ascii.rfind('.');
    if (dot == std::string::npos)
        return rt::definitionIfAny(env, "", ascii.c_str());
    std::string package = ascii.substr(0, dot);
    return rt::definitionIfAny(env, package.c_str(), ascii.c_str() + dot + 1);
}

} // namespace

void script_qxTextLink_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTextLink });
}

void qxTextLink_classInit(ClassClosure*, MethodEnv*) { }

void qxTextLink_constructor(SpriteObject* self, Atom handler, Atom data, Atom parent, bool vectorText, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::setField(env, self, "m_dataLink", data);
    rt::setField(env, self, "m_spParent", parent);
    so::setBool(env, self, "m_bVectorText", vectorText);
    so::setBool(env, self, "m_bTextDirty", true);
    rt::callMethod(env, self->toAtom(), "CreateShapeLink");
}

String* qxTextLink_LinkId_get(SpriteObject* self, MethodEnv* env)
{
    return rt::newText(env, so::textOf(env, memberOf(env, rt::field(env, self, "m_dataLink"), "id")));
}

SpriteObject* qxTextLink_LinkClickArea_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<SpriteObject>(rt::field(env, self, "m_spClickArea"));
}

bool qxTextLink_HasActiveText(SpriteObject* self, MethodEnv* env) { return present(rt::field(env, self, "m_spText")); }

// ---- building ----

void qxTextLink_CreateShapeLink(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(
        env, self->toAtom(), so::xmlVersion(env) >= kHotAreasVersion ? "CreateShapeLinkHover" : "CreateShapeLinkText");
}

void qxTextLink_CreateShapeLinkText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom data = rt::field(env, self, "m_dataLink");
    Atom area = makeOf(env, "lumen.display", "Sprite");
    rt::setField(env, self, "m_spClickArea", area);
    rt::callMethod(env, me, "addChild", { area });
    Atom g = graphicsOf(env, area);
    rt::callMethod(env, g, "beginFill", { rt::num(env, kClickAreaColor), rt::num(env, 0) });
    rectangle(env, g, data);
    rt::callMethod(env, g, "endFill");
    rt::callMethod(env, me, "AddMouseEvents");

    Atom textData = memberOf(env, data, "textdata");
    if (so::boolField(env, self, "m_bVectorText")) {
        if (!present(memberOf(env, textData, "vectortext")))
            return;
        Atom factory = rt::construct(env, ClassNumber::qxVectorFactory,
            { rt::field(env, self, "m_oActionHandler"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom,
                falseAtom, nullObjectAtom, falseAtom, rt::textAtom(env, "") });
        rt::setField(env, self, "m_oVectorFactory", factory);
        rt::setField(env, self, "m_spText", rt::getProperty(env, factory, "DisplaySprite"));
        return;
    }
    Atom cls = symbolClass(env, so::textOf(env, memberOf(env, textData, "linkid")));
    if (!atomIsObject(cls))
        return;
    Atom text = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
    Atom spriteClass = rt::definition(env, "lumen.display", "Sprite");
    if (!static_cast<ClassClosure*>(atomObject(spriteClass))->isInstance(text))
        return;
    rt::setProperty(env, text, "mouseEnabled", falseAtom);
    rt::setProperty(env, text, "mouseChildren", falseAtom);
    rt::setField(env, self, "m_spText", text);
}

void qxTextLink_CreateShapeLinkHover(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom data = rt::field(env, self, "m_dataLink");
    Atom area = makeOf(env, "lumen.display", "Sprite");
    rt::setProperty(env, area, "buttonMode", trueAtom);
    rt::setField(env, self, "m_spClickArea", area);
    rt::callMethod(env, me, "addChild", { area });
    Atom hover = makeOf(env, "lumen.display", "Shape");
    rt::setField(env, self, "m_shHover", hover);
    rt::callMethod(env, me, "addChildAt", { hover, rt::Ai(env, 0) });
    rt::setProperty(env, hover, "visible", falseAtom);
    Atom fill = rt::construct(env, ClassNumber::qxFill, { rt::num(env, 0), rt::num(env, 0), rt::num(env, 0) });
    Atom fillData = memberOf(env, data, "fill");
    if (present(fillData))
        rt::callMethod(env, fill, "SetFillData", { fillData });

    Atom areas = memberOf(env, data, "hotareas");
    uint32_t count = present(areas) ? rt::lengthOf(env, areas) : 0;
    Atom areaGraphics = graphicsOf(env, area), hoverGraphics = graphicsOf(env, hover);
    for (uint32_t i = 0; i < count; ++i) {
        Atom rect = rt::itemOf(env, areas, i);
        if (!present(rect))
            continue;
        rt::callMethod(env, areaGraphics, "beginFill", { rt::num(env, kHotAreaColor), rt::num(env, 1) });
        rectangle(env, areaGraphics, rect);
        rt::callMethod(env, areaGraphics, "endFill");
        Atom matrix = rt::callMethod(env, fill, "GetMatrix",
            { rt::num(env, so::numberOf(memberOf(env, rect, "xpos"))),
                rt::num(env, so::numberOf(memberOf(env, rect, "ypos"))),
                rt::num(env, so::numberOf(memberOf(env, rect, "width"))),
                rt::num(env, so::numberOf(memberOf(env, rect, "height"))) });
        rt::callMethod(env, hoverGraphics, "beginGradientFill",
            { rt::getProperty(env, fill, "Type"), rt::getProperty(env, fill, "Colors"),
                rt::getProperty(env, fill, "Alphas"), rt::getProperty(env, fill, "Stops"), matrix,
                rt::textAtom(env, "pad"), rt::textAtom(env, "rgb"), rt::num(env, 0) });
        rectangle(env, hoverGraphics, rect);
        rt::callMethod(env, hoverGraphics, "endFill");
    }
    rt::callMethod(env, me, "AddMouseEvents");
}

void qxTextLink_AddMouseEvents(SpriteObject* self, MethodEnv* env)
{
    Atom area = rt::field(env, self, "m_spClickArea");
    for (const char* type : { "click", "mouseDown", "rollOver", "rollOut" })
        linkListen(env, self, area, type, "HandleMouseEvent");
}

// ---- the pointer ----

void qxTextLink_HandleMouseEvent(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    std::u16string type = so::textOf(env, rt::getProperty(env, event->toAtom(), "type"));
    bool over = type == u"rollOver", out = type == u"rollOut";
    // While the button is held, hover changes wait for its release.
    if ((over || out) && rt::flag(env, so::utilsClass(env), "MouseDown")) {
        if (over) {
            so::setBool(env, self, "m_bOverOnRelease", true);
            so::setBool(env, self, "m_bOutOnRelease", false);
        } else if (so::boolField(env, self, "m_bMouseOver")) {
            so::setBool(env, self, "m_bOverOnRelease", false);
            so::setBool(env, self, "m_bOutOnRelease", true);
        } else {
            return;
        }
        if (!so::boolField(env, self, "m_bWaitingMouseUp")) {
            so::setBool(env, self, "m_bWaitingMouseUp", true);
            linkListen(env, self, stageOf(env, self), "mouseUp", "HandleHoverEvents");
        }
        return;
    }
    if (type == u"click") {
        report(env, self, "onlinkrelease");
    } else if (type == u"mouseDown") {
        linkListen(env, self, stageOf(env, self), "mouseUp", "HandleReleaseOutside");
        report(env, self, "onlinkpress");
    } else if (out) {
        so::setBool(env, self, "m_bMouseOver", false);
        report(env, self, "onlinkrollout");
    } else if (over) {
        so::setBool(env, self, "m_bMouseOver", true);
        report(env, self, "onlinkrollover");
    } else if (type == u"ReleaseOutside") {
        report(env, self, "onlinkreleaseoutside");
    }
}

// The stage's release after a press on the link: a release on the click area is reported by the
// click that follows it.
void qxTextLink_HandleReleaseOutside(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    linkUnlisten(env, self, stageOf(env, self), "mouseUp", "HandleReleaseOutside");
    if (!targetIsClickArea(env, self, event))
        handleOwn(env, self, "ReleaseOutside");
}

// The stage's release after hover changes with the button held: the last of them is reported.
void qxTextLink_HandleHoverEvents(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    if (!present(stage))
        return;
    linkUnlisten(env, self, stage, "mouseUp", "HandleHoverEvents");
    so::setBool(env, self, "m_bWaitingMouseUp", false);
    if (so::boolField(env, self, "m_bOverOnRelease") && !so::boolField(env, self, "m_bMouseOver")) {
        if (targetIsClickArea(env, self, event))
            handleOwn(env, self, "rollOver");
    } else if (so::boolField(env, self, "m_bOutOnRelease")) {
        handleOwn(env, self, "rollOut");
    }
    so::setBool(env, self, "m_bOverOnRelease", false);
    so::setBool(env, self, "m_bOutOnRelease", false);
}

// ---- showing ----

void qxTextLink_ShowLinkText(SpriteObject* self, bool show, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom text = rt::field(env, self, "m_spText");
    if (!present(text))
        return;
    if (!show) {
        if (present(rt::getProperty(env, text, "stage")))
            rt::callMethod(env, rt::getProperty(env, text, "parent"), "removeChild", { text });
        return;
    }
    if (so::boolField(env, self, "m_bVectorText") && so::boolField(env, self, "m_bTextDirty")) {
        so::setBool(env, self, "m_bTextDirty", false);
        Atom vector = memberOf(env, memberOf(env, rt::field(env, self, "m_dataLink"), "textdata"), "vectortext");
        Atom factory = rt::field(env, self, "m_oVectorFactory");
        if (present(factory))
            rt::callMethod(env, factory, "Redraw", { vector });
    }
    rt::callMethod(env, me, "addChild", { text });
}

// The hover shape shown or hidden, and the link moved beneath the rest of its parent.
void qxTextLink_ShowLinkHover(SpriteObject* self, bool visible, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom hover = rt::field(env, self, "m_shHover");
    if (present(hover))
        rt::setProperty(env, hover, "visible", rt::A(visible));
    Atom parent = rt::getProperty(env, me, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "setChildIndex", { me, rt::Ai(env, 0) });
}

} // namespace mvmplus::courseplayer::compiled
