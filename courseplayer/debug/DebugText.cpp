// qxDebugText: one piece of text over a platform text field, styled by the control (font, size,
// bold, italic, alignment, a colour from a fill, an optional drop shadow), with word wrap and
// either automatic sizing or truncation with "..." to its box, and its measured width and height.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/Ids/qxProjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/debug/Scripts.h"
#include "generated/courseplayer/debug/qxDebugText.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace debugtextparts {

namespace rt = tapestry::triggers;
namespace dp = tapestry::debugpanels;
using tapestry::SpriteObject;

bool on(MethodEnv* env, BaseObject* self, const char* name) { return atomToBoolean(rt::field(env, self, name)); }
void setOn(MethodEnv* env, BaseObject* self, const char* name, bool value)
{
    rt::setField(env, self, name, rt::A(value));
}

void store(MethodEnv* env, SpriteObject* self, const char* name, Atom value)
{
    rt::setField(env, self, name, value);
    dp::queueRedraw(env, self);
}

Atom textField(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_tfText"); }
double fieldNumber(MethodEnv* env, Atom field, const char* name)
{
    return rt::toNumber(rt::getProperty(env, field, name));
}

void applyFormatToWholeText(MethodEnv* env, BaseObject* self)
{
    Atom field = textField(env, self);
    Atom format = rt::field(env, self, "m_oTextFormat");
    rt::setProperty(env, field, "defaultTextFormat", format);
    rt::callMethod(env, field, "setTextFormat", { format, rt::Ai(env, -1), rt::Ai(env, -1) });
}

std::u16string ownText(MethodEnv* env, BaseObject* self) { return rt::textField(env, self->toAtom(), "m_strText"); }

void setFieldText(MethodEnv* env, Atom field, const std::u16string& text)
{
    rt::setProperty(env, field, "text", rt::textAtom(env, text));
}

// Single line: the whole text followed by "...", then one character fewer each time, while the
// field is wider than the box less 3; at most down to one character.
void truncateLine(MethodEnv* env, BaseObject* self, double boxWidth)
{
    Atom field = textField(env, self);
    std::u16string whole = ownText(env, self);
    size_t n = whole.size();
    std::u16string shown = whole;
    while (fieldNumber(env, field, "textWidth") > boxWidth - 3 && n > 0) {
        shown = whole.substr(0, n) + u"...";
        setFieldText(env, field, shown);
        --n;
    }
    setFieldText(env, field, shown);
}

// Several lines: the last line dropped at a time (at most 10 times) while the text is taller than
// the box, the cut text ending in "..." without trailing blanks or dots.
void truncateLines(MethodEnv* env, BaseObject* self, double boxHeight)
{
    Atom field = textField(env, self);
    std::u16string whole = ownText(env, self);
    int64_t n = static_cast<int64_t>(whole.size());
    rt::setProperty(env, field, "autoSize", rt::textAtom(env, "left"));
    for (int round = 0; round < 10; ++round) {
        int32_t lines = atomToInt32(rt::getProperty(env, field, "numLines"));
        if (!(fieldNumber(env, field, "textHeight") > boxHeight && lines > 1))
            break;
        n -= atomToInt32(rt::callMethod(env, field, "getLineLength", { rt::Ai(env, lines - 1) }));
        std::u16string cut = whole.substr(0, static_cast<size_t>(std::max<int64_t>(n, 0)));
        while (!cut.empty() && (cut.back() == u' ' || cut.back() == u'.'))
            cut.pop_back();
        setFieldText(env, field, cut + u"...");
    }
}

void applyShadow(MethodEnv* env, SpriteObject* self)
{
    Atom shadow = rt::field(env, self, "m_oShadowFill");
    if (rt::isNothing(shadow))
        return;
    Atom cls = rt::definition(env, "lumen.filters", "DropShadowFilter");
    Atom filter = rt::constructClass(env, rt::objectOf<ClassClosure>(cls),
        { rt::num(env, 1), rt::num(env, 90), rt::getProperty(env, shadow, "Color"),
            rt::getProperty(env, shadow, "Alpha"), rt::num(env, 0), rt::num(env, 0), rt::num(env, 1), rt::Ai(env, 1),
            falseAtom, falseAtom, falseAtom });
    Atom list = rt::newArray(env);
    rt::push(env, list, filter);
    rt::setProperty(env, self->toAtom(), "filters", list);
}

} // namespace debugtextparts

} // namespace

void script_qxDebugText_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxDebugText, ClassNumber::qxDebugCheck, ClassNumber::qxVectorInspector,
            ClassNumber::qxObjectTree, ClassNumber::qxObjectExplorer, ClassNumber::qxProjectExplorer });
}

void qxDebugText_classInit(ClassClosure*, MethodEnv*) { }

void qxDebugText_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    rt::constructBase(env, self, {});
    rt::setProperty(env, self->toAtom(), "mouseEnabled", falseAtom);
    Atom field = dp::newTextField(env);
    rt::setField(env, self, "m_tfText", field);
    rt::setField(env, self, "m_oTextFormat", dp::newTextFormat(env));
    rt::setProperty(env, field, "mouseEnabled", falseAtom);
    rt::callMethod(env, self->toAtom(), "addChild", { field });
}

void qxDebugText_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace tp = debugtextparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom field = tp::textField(env, self);
    Atom text = rt::field(env, self, "m_strText");
    bool html = tp::on(env, self, "m_bHtml");
    if (html) {
        rt::setProperty(env, field, "htmlText", text);
        tp::setOn(env, self, "m_bWrap", true);
        tp::setOn(env, self, "m_bTruncate", false);
    } else {
        rt::setProperty(env, field, "text", text);
    }
    if (rt::isNothing(rt::field(env, self, "m_oTextFill")))
        rt::setField(env, self, "m_oTextFill", dp::solidFill(env, 0xFF0000));

    Atom format = rt::field(env, self, "m_oTextFormat");
    rt::setProperty(env, format, "bold", rt::field(env, self, "m_bBold"));
    rt::setProperty(env, format, "italic", rt::field(env, self, "m_bItalic"));
    rt::setProperty(env, format, "font", rt::field(env, self, "m_strFont"));
    rt::setProperty(env, format, "size", rt::field(env, self, "m_nSize"));
    rt::setProperty(env, format, "color", rt::getProperty(env, rt::field(env, self, "m_oTextFill"), "Color"));
    rt::setProperty(env, format, "align", rt::field(env, self, "m_strAlign"));

    bool selectable = tp::on(env, self, "m_bSelectable");
    bool wrap = tp::on(env, self, "m_bWrap");
    rt::setProperty(env, field, "mouseEnabled", rt::A(selectable));
    rt::setProperty(env, field, "selectable", rt::A(selectable));
    rt::setProperty(env, field, "wordWrap", rt::A(wrap));
    rt::setProperty(env, field, "multiline", rt::A(wrap));
    rt::setProperty(env, field, "autoSize", rt::textAtom(env, tp::on(env, self, "m_bAutosize") ? "left" : "none"));
    rt::setProperty(env, field, "embedFonts", falseAtom);
    bool advanced = tp::on(env, self, "m_bAdvancedAntiAlias") && !tp::on(env, self, "m_bAnimateText");
    rt::setProperty(env, field, "antiAliasType", rt::textAtom(env, advanced ? "advanced" : "normal"));
    if (!html)
        tp::applyFormatToWholeText(env, self);

    double boxWidth = dp::panelWidth(env, self), boxHeight = dp::panelHeight(env, self);
    rt::setProperty(env, field, "width", rt::num(env, boxWidth));
    rt::setProperty(env, field, "height", rt::num(env, boxHeight));
    rt::setField(env, self, "m_nTextWidth", rt::num(env, std::ceil(tp::fieldNumber(env, field, "textWidth") + 6)));
    rt::setField(env, self, "m_nTextHeight", rt::num(env, std::ceil(tp::fieldNumber(env, field, "textHeight"))));

    if (tp::on(env, self, "m_bTruncate")) {
        if (!tp::on(env, self, "m_bWrap"))
            tp::truncateLine(env, self, boxWidth);
        else
            tp::truncateLines(env, self, boxHeight);
    } else if (tp::on(env, self, "m_bAutosize")) {
        auto* sprite = tapestry::engine::spriteFields(self, env);
        sprite->m_nHeight = dp::toInt(tp::fieldNumber(env, field, "height"));
        sprite->m_nWidth = dp::toInt(tp::fieldNumber(env, field, "width"));
    }
    tp::applyShadow(env, self);
}

String* qxDebugText_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strText"));
}

void qxDebugText_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    debugtextparts::store(env, self, "m_strText", value ? stringAtom(value) : tapestry::triggers::textAtom(env, ""));
}

#define DEBUG_TEXT_FLAG(Name, field)                                                                                   \
    bool qxDebugText_##Name##_get(tapestry::SpriteObject* self, MethodEnv* env)                                        \
    {                                                                                                                  \
        return debugtextparts::on(env, self, field);                                                                   \
    }                                                                                                                  \
    void qxDebugText_##Name##_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)                            \
    {                                                                                                                  \
        debugtextparts::store(env, self, field, booleanAtom(value));                                                   \
    }

DEBUG_TEXT_FLAG(Html, "m_bHtml")
DEBUG_TEXT_FLAG(Selectable, "m_bSelectable")
DEBUG_TEXT_FLAG(Wrap, "m_bWrap")
DEBUG_TEXT_FLAG(Bold, "m_bBold")
DEBUG_TEXT_FLAG(Italic, "m_bItalic")
DEBUG_TEXT_FLAG(EmbedFonts, "m_bEmbedFonts")
DEBUG_TEXT_FLAG(AdvancedAntiAlias, "m_bAdvancedAntiAlias")
DEBUG_TEXT_FLAG(AnimateText, "m_bAnimateText")
#undef DEBUG_TEXT_FLAG

bool qxDebugText_Truncate_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::on(env, self, "m_bTruncate");
}

void qxDebugText_Truncate_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace tp = debugtextparts;
    tp::setOn(env, self, "m_bTruncate", value);
    if (value && !tp::on(env, self, "m_bHtml"))
        tp::setOn(env, self, "m_bAutosize", false);
    tapestry::debugpanels::queueRedraw(env, self);
}

bool qxDebugText_Autosize_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::on(env, self, "m_bAutosize");
}

void qxDebugText_Autosize_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace tp = debugtextparts;
    tp::setOn(env, self, "m_bAutosize", value);
    if (value)
        tp::setOn(env, self, "m_bTruncate", false);
    tapestry::debugpanels::queueRedraw(env, self);
}

String* qxDebugText_Font_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strFont"));
}

void qxDebugText_Font_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    debugtextparts::store(env, self, "m_strFont", tapestry::triggers::A(value));
}

int32_t qxDebugText_Size_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return atomToInt32(tapestry::triggers::field(env, self, "m_nSize"));
}

void qxDebugText_Size_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    debugtextparts::store(env, self, "m_nSize", tapestry::triggers::Ai(env, value));
}

BaseObject* qxDebugText_TextFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<BaseObject>(tapestry::triggers::field(env, self, "m_oTextFill"));
}

// The colour applies at once, without a redraw; a null fill is a null reference.
void qxDebugText_TextFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace tp = debugtextparts;
    Atom fill = rt::A(value);
    rt::setField(env, self, "m_oTextFill", fill);
    rt::setProperty(env, rt::field(env, self, "m_oTextFormat"), "color", rt::getProperty(env, fill, "Color"));
    if (!tp::on(env, self, "m_bHtml"))
        tp::applyFormatToWholeText(env, self);
}

BaseObject* qxDebugText_ShadowFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<BaseObject>(tapestry::triggers::field(env, self, "m_oShadowFill"));
}

void qxDebugText_ShadowFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    debugtextparts::store(env, self, "m_oShadowFill", tapestry::triggers::A(value));
}

String* qxDebugText_Align_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strAlign"));
}

void qxDebugText_Align_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    debugtextparts::store(env, self, "m_strAlign", tapestry::triggers::A(value));
}

namespace {

int32_t measuredDebugText(tapestry::SpriteObject* self, MethodEnv* env, const char* name)
{
    Atom value = tapestry::triggers::field(env, self, name);
    if (tapestry::triggers::toNumber(value) == -1 || tapestry::debugpanels::isDirty(env, self))
        tapestry::debugpanels::redrawNow(env, self->toAtom());
    return doubleToInt32(tapestry::triggers::toNumber(tapestry::triggers::field(env, self, name)));
}

} // namespace

int32_t qxDebugText_TextWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return measuredDebugText(self, env, "m_nTextWidth");
}

int32_t qxDebugText_TextHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return measuredDebugText(self, env, "m_nTextHeight");
}

} // namespace mvmplus::courseplayer::compiled
