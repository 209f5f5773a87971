// qxText: a slide's text block, shown per state as variable text in a device text field, as
// vector text drawn by its vector factory, or as a text symbol of the course's library; its links,
// background symbol, shadow, placement and accessible kind. The variable text's template is split
// into literal and value pieces, listens to what it names, and is shrunk until it fits its box.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ObjectsRoles.h"
#include "courseplayer/objects/VariableText.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdLink.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

constexpr uint32_t kFocusable = 1048576;
constexpr uint32_t kSelectable = 2097152;
constexpr uint32_t kChecked = 16;
constexpr uint32_t kFocused = 4;
constexpr uint32_t kOffscreen = 65536;
// The fit never shrinks a text below this scale, however tall it is.
constexpr double kSmallestScale = 0.05;

Atom textStateData(MethodEnv* env, SpriteObject* self, Atom name)
{
    return tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_GetStateData, { name });
}

std::u16string text(MethodEnv* env, SpriteObject* self, const char* name)
{
    return so::textOf(env, rt::field(env, self, name));
}
void setText(MethodEnv* env, SpriteObject* self, const char* name, const std::u16string& value)
{
    rt::setField(env, self, name, rt::textAtom(env, value));
}

bool onStage(MethodEnv* env, Atom object) { return present(object) && present(rt::getProperty(env, object, "stage")); }

void removeFromParent(MethodEnv* env, Atom object)
{
    Atom parent = rt::getProperty(env, object, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { object });
}

// A class of the course's symbol library by its linkage name, or undefined.
Atom symbolClass(MethodEnv* env, const std::u16string& name)
{
    std::string ascii(name.begin(), name.end());
    size_t dot = ascii.rfind('.');
    if (dot == std::string::npos)
        return rt::definitionIfAny(env, "", ascii.c_str());
    std::string package = ascii.substr(0, dot);
    return rt::definitionIfAny(env, package.c_str(), ascii.c_str() + dot + 1);
}

// The element the placement moves: the text field, the vector drawing or the text symbol.
Atom placedElement(MethodEnv* env, SpriteObject* self)
{
    if (so::boolField(env, self, "m_bVarText"))
        return rt::field(env, self, "m_tfText");
    if (so::boolField(env, self, "m_bVectorText"))
        return rt::field(env, self, "m_spVectorText");
    return rt::field(env, self, "m_mcEmfText");
}

void initialTextFields(MethodEnv* env, SpriteObject* self)
{
    for (const char* name : { "m_dataText", "m_dataObjectData", "m_oVectorFactory", "m_spVectorText", "m_mcEmfText",
             "m_mcEmfBg", "m_tfText", "m_arrTextData", "m_arrReplace", "m_arrLinks" })
        rt::setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_bVarText", "m_bVectorText", "m_bUsePosition", "m_bHideBg" })
        so::setBool(env, self, name, false);
    so::setBool(env, self, "m_bDevice", true);
    for (const char* name : { "m_strVectorData", "m_strLinkId", "m_strBgEmfId", "m_strLMSText", "m_strVarText" })
        setText(env, self, name, u"");
    setText(env, self, "m_strVTextAlign", u"top");
    for (const char* name : { "m_nTextWidth", "m_nTextHeight", "m_nVOffset" })
        so::setNumber(env, self, name, 0);
    for (const char* name :
        { "m_nTextXPos", "m_nTextYPos", "m_nMarginTop", "m_nMarginBottom", "m_nMarginLeft", "m_nMarginRight" })
        so::setInt(env, self, name, 0);
    so::setInt(env, self, "m_nShadowIndex", -1);
}

struct TextAccKind {
    const char16_t* accType;
    const char16_t* passed;
    uint32_t role;
    const char16_t* defaultAction;
};

const TextAccKind kTextAccKinds[] = {
    { u"text", u"graphic", 40, nullptr },
    { u"image", u"graphic", 40, nullptr },
    { u"button", u"button", 43, u"Press" },
    { u"radio", u"radio", 45, u"Check" },
    { u"checkbox", u"checkbox", 44, u"Check" },
};

bool isFocus(MethodEnv* env, SpriteObject* self)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    return present(stage) && rt::getProperty(env, stage, "focus") == self->toAtom();
}

Atom accImpl(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_accImpl"); }

void notify(MethodEnv* env, SpriteObject* self, const char* what)
{
    Atom impl = accImpl(env, self);
    if (present(impl))
        rt::callMethod(env, impl, what, { rt::Ai(env, 0) });
}

} // namespace

void script_qxText_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxText }); }

void qxText_classInit(ClassClosure*, MethodEnv*) { }

void qxText_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, bool ready, String* id,
    bool tabSupported, MethodEnv* env)
{
    initialTextFields(env, self);
    rt::setField(env, self, "m_dataText", data);
    so::setBool(env, self, "m_bTabSupported", tabSupported);
    rt::constructBase(env, self, { handler, parent, data, slide, rt::A(ready), rt::A(id) });
}

void qxText_InitData(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom record = rt::field(env, self, "m_dataText");
    setText(env, self, "m_strAccType", so::textOf(env, memberOf(env, record, "acctype")));
    Atom state = textStateData(env, self, rt::textAtom(env, "_default"));
    rt::setField(env, self, "m_dataObjectData", present(state) ? state : nullObjectAtom);
    std::u16string accType = text(env, self, "m_strAccType");
    TextAccKind kind { u"", u"", 40, nullptr };
    for (const TextAccKind& k : kTextAccKinds) {
        if (accType == k.accType)
            kind = k;
    }
    rt::callMethod(env, self->toAtom(), "SetAccProperties",
        { rt::textAtom(env, kind.passed), mvmplus::uintAtom(env->core(), kind.role),
            kind.defaultAction ? rt::textAtom(env, kind.defaultAction) : nullStringAtom, nullObjectAtom, falseAtom });
    rt::callMethod(env, self->toAtom(), "UpdateTextState");
}

void qxText_UpdateTextState(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    for (const char* name : { "m_mcEmfText", "m_mcEmfBg" }) {
        Atom symbol = rt::field(env, self, name);
        if (onStage(env, symbol)) {
            removeFromParent(env, symbol);
            rt::setField(env, self, name, nullObjectAtom);
        }
    }
    Atom state = textStateData(env, self, rt::field(env, self, "m_strCurrentState"));
    if (present(state))
        rt::setField(env, self, "m_dataObjectData", state);
    Atom data = rt::field(env, self, "m_dataObjectData");
    if (!present(data))
        return;
    std::u16string oldAction = text(env, self, "m_strAccDefaultAction");
    bool hadAction = present(rt::field(env, self, "m_strAccDefaultAction"));
    uint32_t oldState = mvmplus::atomToUint32(rt::field(env, self, "m_nAccState"));
    uint32_t accState = static_cast<uint32_t>(so::intOf(memberOf(env, data, "accstate"))) | kFocusable;
    rt::setField(env, self, "m_nAccState", mvmplus::uintAtom(env->core(), accState));
    Atom textData = memberOf(env, data, "textdata");
    if (!present(textData))
        return;
    std::u16string type = so::textOf(env, memberOf(env, textData, "type"));
    so::setBool(env, self, "m_bVarText", type == u"vartext");
    Atom vector = memberOf(env, textData, "vectortext");
    Atom reference = memberOf(env, vector, "pr");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (present(reference) && present(handler)) {
        setText(env, self, "m_strVectorData",
            so::textOf(env,
                rt::callMethod(
                    env, handler, "GetPath", { memberOf(env, reference, "l"), memberOf(env, reference, "i") })));
    } else if (present(vector)) {
        setText(env, self, "m_strVectorData", so::textOf(env, memberOf(env, vector, "path")));
    }
    so::setBool(env, self, "m_bVectorText", type == u"vectortext");
    std::u16string alt = so::textOf(env, memberOf(env, textData, "alttext"));
    setText(env, self, "m_strAltText", alt.empty() ? u"unlabled" : alt);
    setText(env, self, "m_strLMSText", so::textOf(env, memberOf(env, textData, "lmstext")));
    setText(env, self, "m_strLinkId", so::textOf(env, memberOf(env, textData, "linkid")));
    setText(env, self, "m_strVTextAlign", so::textOf(env, memberOf(env, textData, "valign")));
    so::setNumber(env, self, "m_nTextWidth", so::numberOf(memberOf(env, textData, "width")));
    so::setNumber(env, self, "m_nTextHeight", so::numberOf(memberOf(env, textData, "height")));
    so::setBool(env, self, "m_bDevice", so::boolOf(memberOf(env, textData, "device")));
    so::setInt(env, self, "m_nTextXPos", so::intOf(memberOf(env, textData, "xpos")));
    so::setInt(env, self, "m_nTextYPos", so::intOf(memberOf(env, textData, "ypos")));
    so::setInt(env, self, "m_nShadowIndex", so::intOf(memberOf(env, textData, "shadowindex"), -1));
    setText(env, self, "m_strVarText", so::textOf(env, memberOf(env, textData, "vartext")));

    if (type == u"vartext") {
        rt::callMethod(env, me, "AddVarListeners");
        Atom emf = memberOf(env, data, "emfdata");
        if (present(emf)) {
            setText(env, self, "m_strBgEmfId", so::textOf(env, memberOf(env, emf, "linkid")));
            rt::callMethod(env, me, "DrawEmfBg");
        }
    } else if (type == u"vectortext") {
        if (!present(rt::field(env, self, "m_oVectorFactory")))
            rt::setField(env, self, "m_oVectorFactory",
                rt::construct(env, ClassNumber::qxVectorFactory,
                    { handler, nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom,
                        nullObjectAtom, falseAtom, rt::textAtom(env, "") }));
        rt::callMethod(env, me, "DrawVectorText", { present(vector) ? vector : nullObjectAtom });
    } else {
        Atom record = rt::field(env, self, "m_dataText");
        Atom items = memberOf(env, data, "itemlist");
        uint32_t count = present(items) ? rt::lengthOf(env, items) : 0;
        if (so::textOf(env, memberOf(env, record, "nodeName")) == u"textfield" && count > 0) {
            Atom links = rt::newArray(env);
            rt::setField(env, self, "m_arrLinks", links);
            for (uint32_t i = 0; i < count; ++i) {
                Atom item = rt::itemOf(env, items, i);
                Atom rect = memberOf(env, item, "rectdata");
                Atom link = rt::construct(env, ClassNumber::qdLink);
                rt::setProperty(env, link, "id", rt::textAtom(env, so::textOf(env, memberOf(env, item, "hotlinkid"))));
                for (const char* side : { "xpos", "ypos", "width", "height" })
                    rt::setProperty(env, link, side, rt::Ai(env, so::intOf(memberOf(env, rect, side))));
                Atom itemText = memberOf(env, item, "textdata");
                rt::setProperty(env, link, "textdata", present(itemText) ? itemText : nullObjectAtom);
                Atom textLink = rt::construct(env, tapestry::course::classFor(tapestry::course::ObjectsRole::TextLink),
                    { handler, link, me, falseAtom });
                rt::push(env, links, textLink);
                rt::callMethod(env, me, "addChild", { textLink });
            }
        }
        rt::callMethod(env, me, "DrawEmfText");
    }

    std::u16string accType = text(env, self, "m_strAccType");
    Atom alt16 = rt::field(env, self, "m_strAltText");
    if (accType == u"text" || accType == u"image") {
        rt::setProperty(env, me, "AccName", alt16);
    } else if (accType == u"button") {
        rt::setProperty(env, me, "AccName", alt16);
        if (isFocus(env, self) && accState != oldState)
            notify(env, self, "NotifyStateChanged");
    } else if (accType == u"checkbox" || accType == u"radio") {
        accState |= kSelectable;
        rt::setField(env, self, "m_nAccState", mvmplus::uintAtom(env->core(), accState));
        std::u16string action = (accState & kChecked) ? u"UnCheck" : u"Check";
        setText(env, self, "m_strAccDefaultAction", action);
        rt::setProperty(env, me, "AccName", alt16);
        if (isFocus(env, self)) {
            if (accState != oldState)
                notify(env, self, "NotifyStateChanged");
            if (!hadAction || action != oldAction)
                notify(env, self, "NotifyActionChanged");
        }
    }
}

void qxText_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool stateDirty = so::boolField(env, self, "m_bStateDirty");
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    Atom bg = rt::field(env, self, "m_spBg");
    if (so::boolField(env, self, "m_bHideBg") && present(bg))
        removeFromParent(env, bg);
    if (stateDirty) {
        rt::callMethod(env, me, "UpdateTextState");
        so::setBool(env, self, "m_bVarResumeDirty", true);
        rt::callMethod(env, me, "AddVarListeners");
        so::setBool(env, self, "m_bStateDirty", false);
    }
    if (so::boolField(env, self, "m_bVarText"))
        rt::callMethod(env, me, "DrawVarText");
    else if (so::boolField(env, self, "m_bVectorText"))
        rt::callMethod(env, me, "UpdateTextPosition");
    else
        rt::callMethod(env, me, "DrawEmfText");
}

String* qxText_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return rt::newText(env, so::textOf(env, base) + u"/textfield");
}

uint32_t qxText_GetAccStateImpl(SpriteObject* self, MethodEnv* env)
{
    if (!onStage(env, self->toAtom()))
        return kOffscreen;
    uint32_t state = mvmplus::atomToUint32(rt::field(env, self, "m_nAccState"));
    if (isFocus(env, self))
        state |= kFocused;
    return state;
}

bool qxText_HideBg_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bHideBg"); }
void qxText_HideBg_set(SpriteObject* self, bool value, MethodEnv* env) { so::setBool(env, self, "m_bHideBg", value); }
bool qxText_UsePosition_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bUsePosition"); }
void qxText_UsePosition_set(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bUsePosition", value);
}
double qxText_TextWidth_get(SpriteObject* self, MethodEnv* env) { return so::numberField(env, self, "m_nTextWidth"); }
void qxText_TextWidth_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nTextWidth", value);
}
double qxText_TextHeight_get(SpriteObject* self, MethodEnv* env) { return so::numberField(env, self, "m_nTextHeight"); }
void qxText_TextHeight_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nTextHeight", value);
}
double qxText_VectorHeight_get(SpriteObject* self, MethodEnv* env)
{
    Atom sprite = rt::field(env, self, "m_spVectorText");
    if (so::boolField(env, self, "m_bVectorText") && present(sprite))
        return so::numberOf(rt::getProperty(env, sprite, "height"));
    return so::numberField(env, self, "m_nTextHeight");
}

void qxText_TextFill_set(SpriteObject* self, Atom fill, MethodEnv* env)
{
    if (!so::boolField(env, self, "m_bVarText")) {
        Atom symbol = rt::field(env, self, "m_mcEmfText");
        rt::callMethod(env, rt::A(rt::courseClass(env, ClassNumber::qxUtils)), "SetColor", { symbol, fill });
        return;
    }
    Atom field = rt::field(env, self, "m_tfText");
    if (!present(fill) || !present(field))
        return;
    rt::setProperty(env, field, "textColor", rt::getProperty(env, fill, "Color"));
    rt::setProperty(env, field, "alpha", rt::getProperty(env, fill, "Alpha"));
}

// ---- symbols, vector text and placement ----

void qxText_DrawEmfText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::u16string linkId = text(env, self, "m_strLinkId");
    if (!present(rt::field(env, self, "m_mcEmfText")) && !linkId.empty()) {
        Atom cls = symbolClass(env, linkId);
        if (!atomIsObject(cls)) {
            so::traceWithId(env, self, (u"ERROR: The emf text with linkid '" + linkId + u"' is not defined. ").c_str());
        } else {
            mvmplus::MvmCore* core = env->core();
            mvmplus::ExceptionFrame guard(core);
            try {
                Atom symbol = rt::constructClass(env, static_cast<mvmplus::ClassClosure*>(atomObject(cls)), {});
                rt::setField(env, self, "m_mcEmfText", symbol);
                rt::setProperty(env, symbol, "mouseEnabled", falseAtom);
                rt::setProperty(env, symbol, "mouseChildren", falseAtom);
                rt::callMethod(env, me, "addChild", { symbol });
                int32_t shadow = so::intField(env, self, "m_nShadowIndex");
                if (shadow >= 0) {
                    Atom child = rt::callMethod(env, symbol, "getChildAt", { rt::Ai(env, shadow) });
                    auto* filterClass = static_cast<mvmplus::ClassClosure*>(
                        atomObject(rt::definition(env, "lumen.filters", "DropShadowFilter")));
                    Atom filter = rt::constructClass(env, filterClass,
                        { rt::num(env, 2), rt::num(env, 45), rt::Ai(env, 0), rt::num(env, 0.35), rt::num(env, 3),
                            rt::num(env, 3), rt::num(env, 1), rt::Ai(env, 1), falseAtom, falseAtom, falseAtom });
                    Atom filters = rt::newArray(env);
                    rt::push(env, filters, filter);
                    rt::setProperty(env, child, "filters", filters);
                }
                guard.endTryFrame();
            } catch (mvmplus::Exception*) {
                guard.beginCatchFrame();
                rt::trace(env, u"CRITICAL ERROR: unable to create object " + linkId + u". Object may be corrupt.");
            }
        }
    }
    rt::callMethod(env, me, "UpdateTextPosition");
}

void qxText_DrawEmfBg(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::u16string linkId = text(env, self, "m_strBgEmfId");
    if (present(rt::field(env, self, "m_mcEmfBg")) || linkId.empty())
        return;
    Atom cls = symbolClass(env, linkId);
    if (!atomIsObject(cls)) {
        so::traceWithId(env, self, (u"ERROR: The emf text bg with linkid '" + linkId + u"' is not defined. ").c_str());
        return;
    }
    Atom symbol = rt::constructClass(env, static_cast<mvmplus::ClassClosure*>(atomObject(cls)), {});
    rt::setField(env, self, "m_mcEmfBg", symbol);
    rt::setProperty(env, symbol, "mouseEnabled", falseAtom);
    rt::setProperty(env, symbol, "mouseChildren", falseAtom);
    Atom field = rt::field(env, self, "m_tfText");
    if (present(field) && rt::getProperty(env, field, "parent") == me)
        rt::callMethod(env, me, "addChildAt", { symbol, rt::callMethod(env, me, "getChildIndex", { field }) });
    else
        rt::callMethod(env, me, "addChild", { symbol });
}

void qxText_DrawVectorText(SpriteObject* self, Atom data, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom factory = rt::field(env, self, "m_oVectorFactory");
    if (!present(factory))
        return;
    rt::callMethod(env, factory, "Redraw", { data, falseAtom, falseAtom });
    Atom sprite = rt::getProperty(env, factory, "DisplaySprite");
    rt::setField(env, self, "m_spVectorText", present(sprite) ? sprite : nullObjectAtom);
    if (present(sprite)) {
        rt::callMethod(env, me, "addChild", { sprite });
        if (so::numberField(env, self, "m_nTextWidth") == 0 && so::numberField(env, self, "m_nTextHeight") == 0) {
            Atom b = rt::callMethod(env, sprite, "getBounds", { sprite });
            double bx = so::numberOf(rt::getProperty(env, b, "x")), by = so::numberOf(rt::getProperty(env, b, "y"));
            so::setNumber(env, self, "m_nTextWidth", 2 * bx + so::numberOf(rt::getProperty(env, b, "width")));
            so::setNumber(env, self, "m_nTextHeight", 2 * by + so::numberOf(rt::getProperty(env, b, "height")));
        }
    }
    rt::callMethod(env, me, "UpdateTextPosition");
}

void qxText_UpdateTextPosition(SpriteObject* self, MethodEnv* env)
{
    Atom element = placedElement(env, self);
    if (!present(element))
        return;
    bool varText = so::boolField(env, self, "m_bVarText");
    bool vectorText = so::boolField(env, self, "m_bVectorText");
    bool usePosition = so::boolField(env, self, "m_bUsePosition");
    double offset = so::numberField(env, self, "m_nVOffset");
    if ((varText && (present(rt::field(env, self, "m_mcEmfBg")) || usePosition)) || (vectorText && usePosition)) {
        rt::setProperty(env, element, "x", rt::Ai(env, so::intField(env, self, "m_nTextXPos")));
        rt::setProperty(env, element, "y", rt::num(env, so::intField(env, self, "m_nTextYPos") + offset));
        return;
    }
    std::u16string align = text(env, self, "m_strVTextAlign");
    double height = tapestry::engine::spriteFields(self, env)->m_nHeight;
    double textHeight = so::numberField(env, self, "m_nTextHeight");
    if (align == u"top")
        rt::setProperty(env, element, "y", rt::num(env, so::intField(env, self, "m_nMarginTop") + offset));
    else if (align == u"center")
        rt::setProperty(env, element, "y", rt::num(env, std::trunc(offset) + (height - textHeight) * 0.5));
    else if (align == u"bottom")
        rt::setProperty(env, element, "y",
            rt::num(env, height - (textHeight + so::intField(env, self, "m_nMarginBottom") - offset)));
    rt::setProperty(env, element, "x", rt::Ai(env, so::intField(env, self, "m_nMarginLeft")));
}

// ---- links ----

void qxText_DoLinkEvent(SpriteObject* self, Atom link, String* type, MethodEnv* env)
{
    Atom me = self->toAtom();
    const char* hook = tapestry::objects::linkReaction(type ? rt::units(type) : u"");
    if (hook)
        rt::callMethod(env, me, hook, { link });
    rt::callMethod(env, me, "DoLinkActions", { rt::A(type), rt::getProperty(env, link, "LinkId") });
}

void qxText_DoLinkActions(SpriteObject* self, String* type, String* linkId, MethodEnv* env)
{
    Atom event = rt::construct(env, ClassNumber::qxLinkActionEvent, { rt::A(type), self->toAtom(), rt::A(linkId) });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxText_DoHtmlLinkEvent(SpriteObject* self, tapestry::TextEventObject* event, MethodEnv* env)
{
    Atom target = event ? rt::getProperty(env, event->toAtom(), "text") : nullStringAtom;
    rt::callMethod(env, self->toAtom(), "DoLinkActions", { rt::textAtom(env, "onlinkrelease"), target });
}

void qxText_LinkRelease(SpriteObject*, Atom, MethodEnv*) { }
void qxText_LinkPress(SpriteObject*, Atom, MethodEnv*) { }
void qxText_LinkReleaseOutside(SpriteObject*, Atom, MethodEnv*) { }

void qxText_LinkRollOver(SpriteObject* self, Atom link, MethodEnv* env)
{
    if (!present(link) || !atomToBoolean(rt::callMethod(env, link, "HasActiveText")))
        return;
    Atom symbol = rt::field(env, self, "m_mcEmfText");
    if (onStage(env, symbol))
        removeFromParent(env, symbol);
    rt::callMethod(env, link, "ShowLinkText", { trueAtom });
}

void qxText_LinkRollOut(SpriteObject* self, Atom link, MethodEnv* env)
{
    Atom symbol = rt::field(env, self, "m_mcEmfText");
    if (present(symbol))
        rt::callMethod(env, self->toAtom(), "addChild", { symbol });
    if (present(link) && atomToBoolean(rt::callMethod(env, link, "HasActiveText")))
        rt::callMethod(env, link, "ShowLinkText", { falseAtom });
}

// ---- variable text ----

void qxText_AddVarListeners(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    tapestry::objects::parseTemplate(
        env, self, text(env, self, "m_strVarText"), me, rt::textField(env, me, "AbsoluteId"));
}

void qxText_UpdateAllVars(SpriteObject* self, MethodEnv* env) { tapestry::objects::updateAllValues(env, self); }

void qxText_OnTextVariableChanged(SpriteObject* self, Atom event, MethodEnv* env)
{
    Atom variable = present(event) ? rt::getProperty(env, event, "Variable") : nullObjectAtom;
    if (tapestry::objects::variableChanged(env, self, variable))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
}

void qxText_OnTextPropertyChanged(SpriteObject* self, Atom object, String* name, MethodEnv* env)
{
    if (tapestry::objects::propertyChanged(env, self, object, name))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
}

void qxText_DrawVarText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (so::boolField(env, self, "m_bVarResumeDirty")) {
        rt::callMethod(env, me, "UpdateAllVars");
        so::setBool(env, self, "m_bVarResumeDirty", false);
    }
    Atom field = rt::field(env, self, "m_tfText");
    if (!present(field)) {
        auto* fieldClass
            = static_cast<mvmplus::ClassClosure*>(atomObject(rt::definition(env, "lumen.text", "TextField")));
        field = rt::constructClass(env, fieldClass, {});
        rt::setField(env, self, "m_tfText", field);
        rt::setProperty(env, field, "multiline", trueAtom);
        rt::setProperty(env, field, "tabEnabled", falseAtom);
        rt::setProperty(env, field, "wordWrap", trueAtom);
        rt::setProperty(env, field, "autoSize", rt::textAtom(env, "left"));
        rt::setProperty(env, field, "selectable", falseAtom);
        rt::setProperty(env, field, "antiAliasType", rt::textAtom(env, "advanced"));
        so::listenOn(env, self, field, "link", "DoHtmlLinkEvent");
        Atom events = memberOf(env, rt::field(env, self, "m_dataText"), "events");
        bool linkEvents = false;
        uint32_t count = present(events) ? rt::lengthOf(env, events) : 0;
        for (uint32_t i = 0; i < count && !linkEvents; ++i)
            linkEvents = so::textOf(env, memberOf(env, rt::itemOf(env, events, i), "nodeName")) == u"onlinkrelease";
        rt::setProperty(env, field, "mouseEnabled", rt::A(linkEvents));
        rt::callMethod(env, me, "addChild", { field });
    }

    std::u16string html = tapestry::objects::joinedHtml(env, self);
    double boxWidth = so::numberField(env, self, "m_nTextWidth");
    double boxHeight = so::numberField(env, self, "m_nTextHeight");
    rt::setProperty(env, field, "htmlText", rt::textAtom(env, html));
    rt::setProperty(env, field, "width", rt::num(env, boxWidth));
    rt::setProperty(env, field, "embedFonts", rt::A(!so::boolField(env, self, "m_bDevice")));
    rt::setProperty(env, field, "x", rt::Ai(env, so::intField(env, self, "m_nTextXPos")));
    rt::setProperty(env, field, "y", rt::Ai(env, so::intField(env, self, "m_nTextYPos")));

    Atom format = rt::callMethod(env, field, "getTextFormat");
    Atom leadingValue = present(format) ? rt::getProperty(env, format, "leading") : nullObjectAtom;
    double leading = present(leadingValue) ? std::trunc(rt::toNumber(leadingValue)) : 0;
    if (std::isnan(leading))
        leading = 0;
    double scale = 1;
    rt::setProperty(env, field, "scaleX", rt::num(env, 1));
    rt::setProperty(env, field, "scaleY", rt::num(env, 1));
    auto excess = [&]() { return so::numberOf(rt::getProperty(env, field, "height")) - leading * scale; };
    auto fits = [&]() { return excess() <= boxHeight; };
    auto apply = [&]() {
        rt::setProperty(env, field, "scaleX", rt::num(env, scale));
        rt::setProperty(env, field, "scaleY", rt::num(env, scale));
        rt::setProperty(env, field, "width", rt::num(env, boxWidth / scale));
    };
    for (int i = 0; i < 100 && !fits(); ++i) {
        if (scale - 0.05 < kSmallestScale - 1e-9)
            break;
        scale -= 0.05;
        apply();
    }
    scale += 0.05;
    apply();
    for (int i = 0; i < 5 && !fits(); ++i) {
        scale -= 0.01;
        apply();
    }
    std::u16string align = text(env, self, "m_strVTextAlign");
    if (align == u"top")
        so::setNumber(env, self, "m_nVOffset", 0);
    else if (align == u"center")
        so::setNumber(env, self, "m_nVOffset", (boxHeight - excess()) * 0.5);
    else if (align == u"bottom")
        so::setNumber(env, self, "m_nVOffset", boxHeight - excess());
    rt::setProperty(env, me, "AccName", rt::getProperty(env, field, "text"));
    rt::callMethod(env, me, "UpdateTextPosition");
}

} // namespace mvmplus::courseplayer::compiled
