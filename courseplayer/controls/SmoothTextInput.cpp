// qxSmoothTextInput: the text entry field. The editable text field sits in a frame (inside a
// scrolling panel when multi-line); the object's "_Text" carries the text in the resume data and a
// bound course variable is written only at the four commit moments (focus out, Enter in a
// single-line field, slide exit, destruction) and read back when it changes elsewhere.

#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothTextInput.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxSmoothTextInput.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace textinputparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;
using tapestry::SpriteObject;

constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kRoleText = 42;
constexpr uint32_t kFocusable = 0x100000;
constexpr uint32_t kSelectable = 0x200000;

Atom field(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_tfText"); }
std::u16string fieldText(MethodEnv* env, BaseObject* self)
{
    return so::textOf(env, rt::getProperty(env, field(env, self), "text"));
}
void setFieldText(MethodEnv* env, BaseObject* self, const std::u16string& text)
{
    rt::setProperty(env, field(env, self), "text", rt::textAtom(env, text));
}
bool numeric(MethodEnv* env, BaseObject* self) { return so::boolField(env, self, "m_bNumeric"); }
// Whether a text begins with a number as the standard parseInt reads it.
bool beginsWithNumber(MethodEnv* env, const std::u16string& text)
{
    return !std::isnan(rt::parseIntOf(env, rt::newText(env, text)));
}
Atom boundVariable(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oBindVar"); }
std::u16string boundValue(MethodEnv* env, BaseObject* self)
{
    return so::textOf(env, rt::getProperty(env, boundVariable(env, self), "Value"));
}
// A value as a numeric field shows it: the empty text unless it begins with a number.
std::u16string shownValue(MethodEnv* env, BaseObject* self, const std::u16string& value)
{
    return numeric(env, self) && !beginsWithNumber(env, value) ? u"" : value;
}
// The text without its trailing carriage returns, as long as more than one character remains.
std::u16string trimmedText(MethodEnv* env, BaseObject* self)
{
    std::u16string text = fieldText(env, self);
    while (text.size() > 1 && text.back() == u'\r')
        text.pop_back();
    return text;
}
void writeBound(MethodEnv* env, BaseObject* self, const std::u16string& value, bool notify)
{
    Atom variable = boundVariable(env, self);
    rt::setProperty(env, variable, "Value", rt::textAtom(env, value));
    if (notify)
        rt::callMethod(env, variable, "NotifyValueChanged");
}
Atom placeholder(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_spDisplayText"); }
void hidePlaceholder(MethodEnv* env, BaseObject* self)
{
    Atom p = placeholder(env, self);
    if (so::present(p) && rt::getProperty(env, p, "parent") == self->toAtom())
        rt::callMethod(env, self->toAtom(), "removeChild", { p });
}
void showPlaceholder(MethodEnv* env, BaseObject* self)
{
    Atom p = placeholder(env, self);
    if (so::present(p))
        rt::callMethod(env, self->toAtom(), "addChild", { p });
}
Atom newTextFormat(MethodEnv* env, BaseObject* self)
{
    Atom format = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.text", "TextFormat")),
        { rt::field(env, self, "m_strFont"), rt::num(env, so::numberField(env, self, "m_nFontSize")),
            rt::field(env, self, "m_nTextColor"), rt::field(env, self, "m_bBold") });
    std::u16string align = so::textOf(env, rt::field(env, self, "m_strAlign"));
    const char* side = align == u"right" ? "right" : align == u"center" ? "center" : "left";
    rt::setProperty(env, format, "align", rt::textAtom(env, side));
    return format;
}
double number(MethodEnv* env, Atom object, const char* name)
{
    return so::numberOf(rt::getProperty(env, object, name));
}
void setNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    rt::setProperty(env, object, name, rt::num(env, value));
}
int32_t margin(MethodEnv* env, BaseObject* self, const char* name) { return so::intField(env, self, name); }

// The key typed between two texts: none, "DELETE", the whole new text, or the changed run.
std::u16string typedKey(const std::u16string& now, const std::u16string& before)
{
    if (now == before)
        return u"";
    if (now.empty() || now.size() < before.size())
        return u"DELETE";
    if (before.empty())
        return now;
    size_t shorter = std::min(now.size(), before.size());
    size_t m = 0;
    while (m < shorter && now[m] == before[m])
        ++m;
    long e = -1;
    for (size_t k = 0; k < shorter; ++k) {
        if (now[now.size() - 1 - k] != before[before.size() - 1 - k]) {
            e = long(now.size() - 1 - k);
            break;
        }
    }
    size_t end = size_t(std::max(e, long(m)));
    return m < now.size() ? now.substr(m, end - m + 1) : u"";
}

} // namespace textinputparts

} // namespace

void script_qxSmoothTextInput_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothTextInput });
}

void qxSmoothTextInput_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothTextInput_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    rt::setField(env, self, "m_dataTextInput", data);
    so::setBool(env, self, "m_bTabSupported", true);
    rt::setField(env, self, "m_spBorder", lt::newDisplay(env, "Shape"));
    rt::setField(env, self, "m_shHover", lt::newDisplay(env, "Shape"));
    Atom tf = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.text", "TextField")));
    rt::setField(env, self, "m_tfText", tf);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    Atom me = self->toAtom();

    Atom text = rt::construct(env, ClassNumber::qdObjText, {});
    rt::setProperty(env, text, "xscale", rt::num(env, 100));
    rt::setProperty(env, text, "yscale", rt::num(env, 100));
    rt::setProperty(env, text, "data", so::memberOf(env, data, "data"));
    Atom shown = rt::construct(env, ClassNumber::qxText,
        { handler, nullObjectAtom, text, nullObjectAtom, trueAtom, nullStringAtom, falseAtom });
    rt::setProperty(env, shown, "HideBg", trueAtom);
    rt::setProperty(env, shown, "mouseEnabled", falseAtom);
    rt::setProperty(env, shown, "mouseChildren", falseAtom);
    rt::setField(env, self, "m_spDisplayText", shown);

    bool multiline = so::boolField(env, self, "m_bMultiline");
    rt::setProperty(env, tf, "type", rt::textAtom(env, "input"));
    rt::setProperty(env, tf, "maxChars", rt::Ai(env, so::intField(env, self, "m_nMaxChars")));
    rt::setProperty(env, tf, "multiline", rt::A(multiline));
    rt::setProperty(env, tf, "wordWrap", rt::A(multiline));
    rt::setProperty(env, tf, "embedFonts", falseAtom);
    so::listenOn(env, self, tf, "focusIn", "StartTextFocus");
    Atom slideContainer = rt::getProperty(env, me, "SlideContainer");
    if (so::present(slideContainer))
        so::listenOn(env, self, slideContainer, "qx_slide_transition_out", "UpdateBoundVar");
    if (!multiline)
        so::listenOn(env, self, tf, "keyDown", "CheckKeyUp");
    if (tp::numeric(env, self))
        rt::setProperty(env, tf, "restrict", rt::textAtom(env, "0-9\\-\\.\\/"));
    rt::setProperty(env, tf, "defaultTextFormat", tp::newTextFormat(env, self));
    qxSmoothTextInput_BuildColorList(self, env);
    rt::callMethod(env, me, "addChild", { rt::field(env, self, "m_spBorder") });
    if (multiline) {
        Atom panel = rt::construct(env, ClassNumber::qxSmoothScrollArea, { handler, parent, nullObjectAtom, slide });
        rt::setField(env, self, "m_spScrollArea", panel);
        rt::callMethod(env, rt::callMethod(env, panel, "GetContainer", { trueAtom }), "addChild", { tf });
        rt::callMethod(env, me, "addChild", { panel });
        so::listenOn(env, self, tf, "keyDown", "AdjustScroll");
        so::listenOn(env, self, tf, "keyUp", "AdjustScroll");
    } else {
        rt::callMethod(env, me, "addChild", { tf });
    }
    so::listenOn(env, self, tf, "change", "KeyboardTextChanged");
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!so::present(manager)) {
        manager = rt::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, me });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    rt::callMethod(env, manager, "AddVariable",
        { rt::textAtom(env, "_Text"), rt::textAtom(env, "string"), rt::textAtom(env, ""), trueAtom });
    Atom clickArea = rt::field(env, self, "m_spClickArea");
    if (so::present(clickArea))
        rt::setProperty(env, clickArea, "tabEnabled", falseAtom);
    rt::setProperty(
        env, tf, "tabEnabled", rt::A(so::boolField(env, self, "m_bTabSupported") && rt::flag(env, me, "TabEnabled")));
    for (const char* type : { "rollOver", "rollOut", "click", "doubleClick", "mouseDown" })
        so::listenOn(env, self, tf, type, "HandleMouseEvent");
    so::listenOn(env, self, me, "focusIn", "HandleFocusIn");
    so::listenOn(env, self, me, "enterFrame", "CheckChange");
    rt::setField(env, self, "m_strAccType", rt::textAtom(env, "input"));
    rt::callMethod(env, me, "SetAccProperties",
        { rt::textAtom(env, ""), mvmplus::uintAtom(env->core(), tp::kRoleText), nullStringAtom, nullObjectAtom });
}

void qxSmoothTextInput_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = rt::field(env, self, "m_dataTextInput");
    if (!so::present(data))
        return;
    const std::pair<const char*, const char*> integers[]
        = { { "m_nMarginLeft", "marginleft" }, { "m_nMarginRight", "marginright" }, { "m_nMarginTop", "margintop" },
              { "m_nMarginBottom", "marginbottom" }, { "m_nMaxChars", "maxchars" } };
    for (const auto& [name, member] : integers)
        so::setInt(env, self, name, so::intOf(so::memberOf(env, data, member)));
    so::setBool(env, self, "m_bNumeric", so::boolOf(so::memberOf(env, data, "numeric")));
    so::setBool(env, self, "m_bMultiline", so::boolOf(so::memberOf(env, data, "multiline")));
    so::setBool(env, self, "m_bBold", so::boolOf(so::memberOf(env, data, "bold")));
    so::setNumber(env, self, "m_nFontSize", so::numberOf(so::memberOf(env, data, "fontsize")));
    rt::setField(env, self, "m_strAlign", rt::textAtom(env, so::textOf(env, so::memberOf(env, data, "align"))));
    double colour = rt::parseIntOf(env, rt::newText(env, so::textOf(env, so::memberOf(env, data, "textcolor"))));
    so::setInt(env, self, "m_nTextColor", std::isnan(colour) ? 0 : mvmplus::doubleToInt32(colour));
    std::u16string font = so::textOf(env, so::memberOf(env, data, "font"));
    rt::setField(env, self, "m_strFont", rt::textAtom(env, font.empty() ? u"_sans" : font));
    std::u16string bind = so::textOf(env, so::memberOf(env, data, "bindto"));
    if (bind.empty())
        return;
    Atom variable = rt::callMethod(env, self->toAtom(), "GetVariable", { rt::textAtom(env, bind), trueAtom });
    if (!so::present(variable))
        return;
    rt::setField(env, self, "m_oBindVar", variable);
    so::listenOn(env, self, variable, "qx_evt_var_changed", "OnVariableChanged");
}

String* qxSmoothTextInput_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::newText(env, textinputparts::trimmedText(env, self));
}

// A numeric field takes only a text that begins with a number: the bound variable's value is the
// one checked when the field is bound, the text itself when it is not.
void qxSmoothTextInput_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    std::u16string text = value ? rt::units(value) : u"";
    tp::setFieldText(env, self, text);
    if (tp::numeric(env, self)) {
        std::u16string checked = so::present(tp::boundVariable(env, self)) ? tp::boundValue(env, self) : text;
        if (!tp::beginsWithNumber(env, checked))
            tp::setFieldText(env, self, u"");
    }
    if (!tp::fieldText(env, self).empty())
        tp::hidePlaceholder(env, self);
}

String* qxSmoothTextInput_GetResumeData(tapestry::SpriteObject* self, bool force, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::boolField(env, self, "m_bResume") && !force)
        return rt::newText(env, "");
    Atom manager = rt::field(env, self, "m_oVariableManager");
    Atom variable = rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, "_Text") });
    if (so::present(variable))
        rt::setProperty(env, variable, "Value", rt::getProperty(env, textinputparts::field(env, self), "text"));
    Atom data = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_GetResumeData, { falseAtom });
    return rt::newText(env, so::textOf(env, data));
}

// The saved text comes back into the field; the bound variable is not written.
void qxSmoothTextInput_SetResumeData(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    Atom manager = rt::field(env, self, "m_oVariableManager");
    Atom variable = rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, "_Text") });
    std::u16string saved = so::present(variable) ? so::textOf(env, rt::getProperty(env, variable, "Value")) : u"";
    tp::setFieldText(env, self, tp::shownValue(env, self, saved));
    if (!tp::fieldText(env, self).empty() || !so::boolField(env, self, "m_bEnabled"))
        tp::hidePlaceholder(env, self);
}

void qxSmoothTextInput_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    so::setBool(env, self, "m_bBound", true);
    Atom me = self->toAtom();
    Atom stage = rt::getProperty(env, me, "stage");
    if (so::present(tp::boundVariable(env, self)) && so::present(stage)
        && rt::getProperty(env, stage, "focus") != tp::field(env, self))
        tp::setFieldText(env, self, tp::shownValue(env, self, tp::boundValue(env, self)));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    bool enabled = so::boolField(env, self, "m_bEnabled");
    if (tp::fieldText(env, self).empty() && enabled) {
        Atom p = tp::placeholder(env, self);
        tp::showPlaceholder(env, self);
        tp::setNumber(env, p, "x", 6);
        double y = so::boolField(env, self, "m_bMultiline")
            ? 6
            : (sprite->m_nHeight - tp::number(env, p, "VectorHeight")) * 0.5 - 1;
        tp::setNumber(env, p, "y", y);
    } else {
        tp::hidePlaceholder(env, self);
    }
    qxSmoothTextInput_PositionText(self, env);
    Atom g = rt::getProperty(env, rt::field(env, self, "m_spBorder"), "graphics");
    rt::callMethod(env, g, "clear");
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    Atom colours = rt::field(env, self, "m_listColors");
    tapestry::scrolling::drawFrame(env, g, 0, 0, w, h, so::memberOf(env, colours, "stroke"));
    tapestry::scrolling::drawFill(env, g, 1, 1, w - 2, h - 2, so::memberOf(env, colours, "bg"));
    tapestry::scrolling::drawFrame(env, g, 1, 1, w - 2, h - 2, so::memberOf(env, colours, "inner"));
    rt::setProperty(env, tp::field(env, self), "type", rt::textAtom(env, enabled ? "input" : "dynamic"));
}

void qxSmoothTextInput_PositionText(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    int32_t left = tp::margin(env, self, "m_nMarginLeft"), right = tp::margin(env, self, "m_nMarginRight");
    int32_t top = tp::margin(env, self, "m_nMarginTop"), bottom = tp::margin(env, self, "m_nMarginBottom");
    Atom tf = tp::field(env, self);
    if (so::boolField(env, self, "m_bMultiline")) {
        tp::setNumber(env, tf, "width", w - (left + right));
        tp::setNumber(env, tf, "height", h - (top + bottom));
        tp::setNumber(env, tf, "x", std::max(0, left - 1));
        tp::setNumber(env, tf, "y", std::max(0, top - 1));
        Atom panel = rt::field(env, self, "m_spScrollArea");
        if (so::present(panel)) {
            tp::setNumber(env, panel, "x", 1);
            tp::setNumber(env, panel, "y", 1);
            tp::setNumber(env, panel, "width", w - 2);
            tp::setNumber(env, panel, "height", h - 2);
        }
        return;
    }
    std::u16string saved = tp::fieldText(env, self);
    tp::setFieldText(env, self, u"");
    rt::setProperty(env, tf, "defaultTextFormat", tp::newTextFormat(env, self));
    tp::setFieldText(env, self, u"Ay");
    rt::setProperty(env, tf, "autoSize", rt::textAtom(env, "left"));
    double lineHeight = mvmplus::doubleToInt32(tp::number(env, tf, "height"));
    rt::setProperty(env, tf, "autoSize", rt::textAtom(env, "none"));
    lineHeight = std::max(lineHeight, h);
    tp::setNumber(env, tf, "height", lineHeight);
    tp::setNumber(env, tf, "width", w - (left + right));
    tp::setFieldText(env, self, tp::shownValue(env, self, saved));
    tp::setNumber(env, tf, "x", left);
    double inner = h - (top + bottom);
    double y = lineHeight > inner
        ? (h - lineHeight) * 0.5
        : std::max<double>(top, top + mvmplus::doubleToInt32((inner - (tp::number(env, tf, "textHeight") + 4)) * 0.5));
    tp::setNumber(env, tf, "y", y);
}

// A multi-line field keeps the end of its text, where the caret is, in view.
void qxSmoothTextInput_AdjustScroll(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom panel = rt::field(env, self, "m_spScrollArea");
    if (!so::present(panel))
        return;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    int32_t left = tp::margin(env, self, "m_nMarginLeft"), right = tp::margin(env, self, "m_nMarginRight");
    int32_t top = tp::margin(env, self, "m_nMarginTop"), bottom = tp::margin(env, self, "m_nMarginBottom");
    Atom tf = tp::field(env, self);
    rt::setProperty(env, tf, "autoSize", rt::textAtom(env, "none"));
    tp::setNumber(env, tf, "width", sprite->m_nWidth - (left + right));
    double textHeight = tp::number(env, tf, "textHeight");
    if (tp::number(env, panel, "height") < textHeight + top + bottom) {
        tp::setNumber(env, tf, "width", sprite->m_nWidth - (left + tp::number(env, panel, "BarWidth") + 1));
        rt::setProperty(env, tf, "autoSize", rt::textAtom(env, "left"));
        rt::setProperty(
            env, panel, "ContentHeight", rt::Ai(env, mvmplus::doubleToInt32(textHeight + top + bottom + 10)));
        rt::callMethod(env, panel, "Redraw");
        rt::callMethod(env, panel, "ScrollTo", { rt::num(env, tp::number(env, tf, "height") + top) });
        return;
    }
    tp::setNumber(env, tf, "height", tp::number(env, panel, "height"));
    rt::setProperty(env, panel, "ContentHeight", rt::Ai(env, mvmplus::doubleToInt32(textHeight + 2)));
    rt::callMethod(env, panel, "Redraw");
}

void qxSmoothTextInput_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    const sc::DefaultColour defaults[] = {
        { "bg", sc::gradient(0xF4F4F4, 1, 0, 0xFFFFFF, 1, 255) },
        { "hover", sc::solid(0x6BF8FF) },
        { "stroke", sc::solid(0xA0A0A0) },
        { "inner", sc::solid(0xF9F9F9) },
    };
    sc::buildColourTable(env, self, rt::field(env, self, "m_dataTextInput"), defaults);
}

void qxSmoothTextInput_StartTextFocus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    tapestry::stageobjects::listenOn(env, self, tp::field(env, self), "focusOut", "EndTextFocus");
    tp::hidePlaceholder(env, self);
    tapestry::triggers::callMethod(env, self->toAtom(), "DoReceivedFocus", { nullObjectAtom });
}

void qxSmoothTextInput_EndTextFocus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace so = tapestry::stageobjects;
    so::stopListening(env, self, tp::field(env, self), "focusOut", "EndTextFocus");
    if (tp::fieldText(env, self).empty() && so::boolField(env, self, "m_bEnabled"))
        tp::showPlaceholder(env, self);
    if (so::present(tp::boundVariable(env, self)))
        tp::writeBound(env, self, tp::trimmedText(env, self), true);
    tapestry::triggers::callMethod(env, self->toAtom(), "DoLoseFocus", { nullObjectAtom });
}

void qxSmoothTextInput_HandleFocusIn(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!tapestry::stageobjects::present(stage))
        return;
    Atom tf = tp::field(env, self);
    rt::setProperty(env, stage, "focus", tf);
    std::u16string text = tp::fieldText(env, self);
    if (!text.empty())
        rt::callMethod(env, tf, "setSelection", { rt::Ai(env, 0), rt::Ai(env, int32_t(text.size())) });
}

// Enter commits a single-line field, and only a text that differs from the bound value.
void qxSmoothTextInput_CheckKeyUp(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!event || uint32_t(so::intOf(rt::getProperty(env, event->toAtom(), "keyCode"))) != tp::kKeyEnter)
        return;
    if (!so::present(tp::boundVariable(env, self)))
        return;
    std::u16string text = tp::fieldText(env, self);
    if (tp::boundValue(env, self) != text)
        tp::writeBound(env, self, text, true);
}

// A single character typed becomes a key-down of the object; deletions and pastes do not.
void qxSmoothTextInput_KeyboardTextChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    std::u16string now = tp::fieldText(env, self);
    std::u16string key
        = tp::typedKey(now, tapestry::stageobjects::textOf(env, rt::field(env, self, "m_strLastChangeText")));
    rt::setField(env, self, "m_strLastChangeText", rt::textAtom(env, now));
    if (key.size() != 1 || key == u"DELETE")
        return;
    std::u16string upper = rt::textOf(env, rt::callMethod(env, rt::textAtom(env, key), "toUpperCase"));
    std::u16string lower = rt::textOf(env, rt::callMethod(env, rt::textAtom(env, key), "toLowerCase"));
    bool shift = key == upper && key != lower;
    Atom event
        = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.events", "KeyboardEvent")),
            { rt::textAtom(env, "keyDown"), trueAtom, falseAtom, mvmplus::uintAtom(env->core(), key[0]),
                mvmplus::uintAtom(env->core(), upper.empty() ? key[0] : upper[0]), mvmplus::uintAtom(env->core(), 0),
                falseAtom, falseAtom, rt::A(shift) });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxSmoothTextInput_CheckChange(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    if (tp::fieldText(env, self)
        != tapestry::stageobjects::textOf(env, tapestry::triggers::field(env, self, "m_strLastChangeText")))
        qxSmoothTextInput_KeyboardTextChanged(self, nullptr, env);
}

void qxSmoothTextInput_UpdateBoundVar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace so = tapestry::stageobjects;
    if (!so::present(tp::boundVariable(env, self)) || !so::boolField(env, self, "m_bBound"))
        return;
    std::u16string text = tp::fieldText(env, self);
    bool changed = tp::boundValue(env, self) != text;
    tp::writeBound(env, self, text, changed);
}

void qxSmoothTextInput_OnVariableChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!event)
        return;
    Atom variable = rt::getProperty(env, event->toAtom(), "Variable");
    std::u16string value = so::present(variable) ? so::textOf(env, rt::getProperty(env, variable, "Value")) : u"";
    if (value == tp::trimmedText(env, self))
        return;
    qxSmoothTextInput_Text_set(self, rt::newText(env, tp::shownValue(env, self, value)), env);
}

uint32_t qxSmoothTextInput_GetAccStateImpl(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    uint32_t base
        = mvmplus::atomToUint32(tapestry::engine::callBase(env, self, Dispatch::qxStageObject_GetAccStateImpl));
    return base | tp::kFocusable | tp::kSelectable;
}

void qxSmoothTextInput_AnimationComplete(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom animation = rt::field(env, self, "m_animateAction");
    if (so::boolOf(so::memberOf(env, animation, "TransitionIn")))
        qxSmoothTextInput_PositionText(self, env);
    tapestry::engine::callBase(
        env, self, Dispatch::qxStageObject_AnimationComplete, { event ? event->toAtom() : nullObjectAtom });
}

void qxSmoothTextInput_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace so = tapestry::stageobjects;
    if (so::present(tp::boundVariable(env, self)) && so::boolField(env, self, "m_bBound"))
        tp::writeBound(env, self, tp::trimmedText(env, self), true);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

String* qxSmoothTextInput_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/textinput");
}

} // namespace mvmplus::courseplayer::compiled
