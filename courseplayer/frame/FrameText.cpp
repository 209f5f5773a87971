// iosText: the label of the library and the frame over one text field and one text format. Setters
// store and queue one redraw; the redraw applies the format, sets the text, measures it and fits it
// to the box (truncation on one line or several, the box following the text, or shrinking), adds the
// shadow and places the field vertically. Truncation always starts again from the whole text.

#include "courseplayer/frame/FrameSupport.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosText.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosText.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/MethodFrame.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
using tapestry::engine::callVirtual;
using tapestry::model::instanceSlots;
using tapestry::model::storeObject;
using tapestry::model::storeString;
using tapestry::triggers::A;

// Coarse and fine steps of shrinking to fit, and the smallest scale it goes down to.
constexpr double kCoarseStep = 0.05;
constexpr double kFineStep = 0.01;
constexpr double kSmallestScale = 0.05;
constexpr int kCoarseSteps = 100;
constexpr int kFineSteps = 5;
// The passes of multi-line truncation.
constexpr int kTruncationPasses = 10;

iosTextInstanceSlots* textSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosTextInstanceSlots>(self, env);
}

iosSpriteInstanceSlots* spriteBase(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return tapestry::model::baseSlots<iosSpriteInstanceSlots>(&frame, self, ClassNumber::iosSprite);
}

Atom field(BaseObject* self, MethodEnv* env)
{
    return A(reinterpret_cast<BaseObject*>(textSlots(self, env)->m_tfText));
}
Atom format(BaseObject* self, MethodEnv* env)
{
    return A(reinterpret_cast<BaseObject*>(textSlots(self, env)->m_oTextFormat));
}

void queue(tapestry::SpriteObject* self, MethodEnv* env)
{
    callVirtual(env, self->toAtom(), Dispatch::iosSprite_QueueRedraw);
}
void redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

double labelNumberOf(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void setNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
void setText(MethodEnv* env, Atom object, const char* name, std::u16string_view value)
{
    tr::setProperty(env, object, name, tr::textAtom(env, value));
}

std::u16string textOf(String* text) { return text ? tr::units(text) : std::u16string(); }

// The field's default format and its present text take the control's format.
void applyFormat(BaseObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    Atom fmt = format(self, env);
    tr::setProperty(env, tf, "defaultTextFormat", fmt);
    tr::callMethod(env, tf, "setTextFormat", { fmt });
}

Atom linkHandler(BaseObject* self, MethodEnv* env)
{
    return tapestry::frame::ownHandler(
        env, self, spriteBase(self, env)->m_oOwnHandlers, ClassNumber::iosText, "HandleLinkEvent");
}

void multiLineTruncation(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    setText(env, tf, "autoSize", u"left");
    std::u16string whole = textOf(textSlots(self, env)->m_strText);
    double keep = static_cast<double>(whole.size());
    for (int i = 0; i < kTruncationPasses; ++i) {
        double lines = labelNumberOf(env, tf, "numLines");
        if (!(spriteBase(self, env)->m_nHeight < labelNumberOf(env, tf, "textHeight")) || !(lines > 1))
            break;
        Atom last = tr::callMethod(env, tf, "getLineText", { tr::num(env, lines - 1) });
        keep -= static_cast<double>(tr::textOf(env, last).size());
        std::u16string shown = whole.substr(0, keep > 0 ? static_cast<size_t>(keep) : 0);
        while (!shown.empty() && (shown.back() == u' ' || shown.back() == u'.'))
            shown.pop_back();
        shown += u"...";
        storeString(self, &textSlots(self, env)->m_strTruncatedText, tr::newText(env, shown));
        setText(env, tf, "text", shown);
        if (shown != whole)
            textSlots(self, env)->m_bPartial = true;
    }
}

void singleLineTruncation(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    std::u16string whole = textOf(textSlots(self, env)->m_strText);
    std::u16string shown = whole;
    double width = spriteBase(self, env)->m_nWidth;
    double index = tr::toNumber(tr::callMethod(env, tf, "getCharIndexAtPoint",
        { tr::num(env, labelNumberOf(env, tf, "x") + width - 5), tr::num(env, labelNumberOf(env, tf, "y") + 5) }));
    if (width > 5) {
        double n = index > 0 ? index : static_cast<double>(whole.size());
        while (width - 3 < labelNumberOf(env, tf, "textWidth")) {
            shown = whole.substr(0, n > 0 ? static_cast<size_t>(n) : 0) + u"...";
            setText(env, tf, "text", shown);
            n -= 1;
            if (n <= 0)
                break;
        }
    } else {
        shown = u"...";
    }
    storeString(self, &textSlots(self, env)->m_strTruncatedText, tr::newText(env, shown));
    setText(env, tf, "text", shown);
    if (shown != whole)
        textSlots(self, env)->m_bPartial = true;
    textSlots(self, env)->m_nTextHeight = labelNumberOf(env, tf, "textHeight") + 4;
}

void shrinkToFit(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    double boxWidth = spriteBase(self, env)->m_nWidth;
    double boxHeight = spriteBase(self, env)->m_nHeight;
    tr::setProperty(env, tf, "wordWrap", trueAtom);
    setText(env, tf, "autoSize", u"left");
    setNumber(env, tf, "width", boxWidth);
    auto apply = [&](double s) {
        setNumber(env, tf, "scaleX", s);
        setNumber(env, tf, "scaleY", s);
        setNumber(env, tf, "width", boxWidth / s);
    };
    setNumber(env, tf, "scaleX", 1);
    setNumber(env, tf, "scaleY", 1);
    double s = 1;
    // Shrinking stops at the smallest scale: below it the text would vanish or turn over.
    for (int i = 0; i < kCoarseSteps && boxHeight < labelNumberOf(env, tf, "height"); ++i) {
        if (s - kCoarseStep < kSmallestScale - 1e-9)
            break;
        s -= kCoarseStep;
        apply(s);
    }
    s += kCoarseStep;
    apply(s);
    for (int i = 0; i < kFineSteps && boxHeight < labelNumberOf(env, tf, "height"); ++i) {
        s -= kFineStep;
        apply(s);
    }
    double leading = textSlots(self, env)->m_nLeading;
    textSlots(self, env)->m_nTextHeight = s * (labelNumberOf(env, tf, "textHeight") - leading);
    textSlots(self, env)->m_nTextWidth = s * std::ceil(labelNumberOf(env, tf, "textWidth") + 6);
}

} // namespace

void iosText_classInit(ClassClosure*, MethodEnv*) { }

void iosText_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosTextInstanceSlots* f = textSlots(self, env);
    storeObject(self, &f->m_tfText, nullptr);
    storeString(self, &f->m_strText, core->internConstantString(""));
    storeString(self, &f->m_strTruncatedText, core->internConstantString(""));
    storeString(self, &f->m_strAlign, core->internConstantString("left"));
    storeString(self, &f->m_strVAlign, core->internConstantString("top"));
    f->m_bHtml = false;
    f->m_bSelectable = false;
    f->m_bWrap = false;
    f->m_bTruncate = false;
    f->m_bAutosize = false;
    f->m_bShrinkToFit = false;
    Atom font = tr::getProperty(env, tr::courseClass(env, ClassNumber::iosUtils)->toAtom(), "FontName");
    storeString(self, &textSlots(self, env)->m_strFont, tr::newText(env, tr::textOf(env, font)));
    f = textSlots(self, env);
    f->m_bBold = false;
    f->m_bItalic = false;
    f->m_nSize = 12;
    f->m_nTextWidth = -1;
    f->m_nTextHeight = -1;
    f->m_bEmbedFonts = false;
    f->m_bAdvancedAntiAlias = true;
    f->m_bAnimateText = false;
    storeObject(self, &f->m_oTextFormat, nullptr);
    storeObject(self, &f->m_oTextFill, nullptr);
    storeObject(self, &f->m_oShadowFill, nullptr);
    f->m_nShadowRotation = 90;
    storeString(self, &f->m_strData, core->internConstantString(""));
    storeString(self, &f->m_strType, core->internConstantString(""));
    f->m_bPartial = false;
    f->m_nLeading = 0;

    iosSprite_constructor(self, nullptr, false, false, env);
    tr::setProperty(env, self->toAtom(), "mouseEnabled", falseAtom);
    Atom tf = tapestry::frame::makeOf(env, "lumen.text", "TextField");
    Atom fmt = tapestry::frame::makeOf(env, "lumen.text", "TextFormat");
    storeObject(self, &textSlots(self, env)->m_tfText, atomObject(tf));
    storeObject(self, &textSlots(self, env)->m_oTextFormat, atomObject(fmt));
    tr::setProperty(env, tf, "mouseEnabled", falseAtom);
    tr::setProperty(env, tf, "embedFonts", A(bool(textSlots(self, env)->m_bEmbedFonts)));
    tr::callMethod(env, self->toAtom(), "addChild", { tf });
}

void iosText_Leading_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    textSlots(self, env)->m_nLeading = value;
    tr::setProperty(env, format(self, env), "leading", intAtom(env->core(), value));
}

int32_t iosText_Leading_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom leading = tr::getProperty(env, format(self, env), "leading");
    return tr::isNothing(leading) ? 0 : doubleToInt32(tr::toNumber(leading));
}

void iosText_ClearHangingIndent(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom fmt = format(self, env);
    tr::setProperty(env, fmt, "indent", tr::num(env, 0));
    tr::setProperty(env, fmt, "leftMargin", tr::num(env, 0));
    tr::setProperty(env, fmt, "tabStops", tr::newArray(env));
    applyFormat(self, env);
}

void iosText_SetHangingIndent(tapestry::SpriteObject* self, String* prefix, MethodEnv* env)
{
    if (!prefix || prefix->length() == 0)
        return;
    Atom tf = field(self, env);
    tr::setProperty(env, tf, "text", A(prefix));
    double w = std::trunc(labelNumberOf(env, tf, "textWidth") + 5);
    Atom fmt = format(self, env);
    tr::setProperty(env, fmt, "indent", tr::num(env, -w));
    tr::setProperty(env, fmt, "leftMargin", tr::num(env, w));
    Atom stops = tr::newArray(env);
    tr::push(env, stops, tr::num(env, w));
    tr::setProperty(env, fmt, "tabStops", stops);
    applyFormat(self, env);
}

void iosText_FontChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env) { queue(self, env); }

String* iosText_Data_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strData; }
void iosText_Data_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strData, value);
}
String* iosText_Type_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strType; }
void iosText_Type_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strType, value);
}

void iosText_HandleLinkEvent(tapestry::SpriteObject*, tapestry::TextEventObject*, MethodEnv*) { }

void iosText_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    if (spriteBase(self, env)->m_bDirty)
        return;
    iosTextInstanceSlots* f = textSlots(self, env);
    // HTML wraps and is never truncated.
    if (f->m_bHtml) {
        f->m_bWrap = true;
        f->m_bTruncate = false;
    }
    // Text without a colour is red.
    if (!f->m_oTextFill) {
        Atom red = tr::construct(env, ClassNumber::iosFill, { intAtom(env->core(), 0xFF0000) });
        storeObject(self, &textSlots(self, env)->m_oTextFill, atomObject(red));
    }
    Atom tf = field(self, env);
    Atom fmt = format(self, env);
    f = textSlots(self, env);
    tr::setProperty(env, fmt, "bold", A(bool(f->m_bBold)));
    tr::setProperty(env, fmt, "italic", A(bool(f->m_bItalic)));
    tr::setProperty(env, fmt, "font", A(f->m_strFont));
    tr::setProperty(env, fmt, "size", intAtom(env->core(), f->m_nSize));
    tr::setProperty(env, fmt, "color", tr::getProperty(env, A(textSlots(self, env)->m_oTextFill), "Color"));
    tr::setProperty(env, fmt, "align", A(textSlots(self, env)->m_strAlign));

    f = textSlots(self, env);
    bool html = f->m_bHtml;
    bool wrap = f->m_bWrap;
    tr::setProperty(env, tf, "mouseEnabled", A(bool(f->m_bSelectable)));
    tr::setProperty(env, tf, "selectable", A(bool(textSlots(self, env)->m_bSelectable)));
    tr::setProperty(env, tf, "wordWrap", A(wrap));
    tr::setProperty(env, tf, "multiline", A(wrap || textSlots(self, env)->m_bShrinkToFit));
    tr::setProperty(env, tf, html ? "htmlText" : "text", A(textSlots(self, env)->m_strText));
    setText(env, tf, "autoSize", textSlots(self, env)->m_bAutosize ? u"left" : u"none");
    tr::setProperty(env, tf, "embedFonts", A(bool(textSlots(self, env)->m_bEmbedFonts)));
    f = textSlots(self, env);
    setText(env, tf, "antiAliasType", f->m_bAdvancedAntiAlias && !f->m_bAnimateText ? u"advanced" : u"normal");
    if (!html)
        applyFormat(self, env);
    setNumber(env, tf, "width", spriteBase(self, env)->m_nWidth);
    setNumber(env, tf, "height", spriteBase(self, env)->m_nHeight);

    double leading = textSlots(self, env)->m_nLeading;
    textSlots(self, env)->m_nTextWidth = std::ceil(labelNumberOf(env, tf, "textWidth") + 6);
    textSlots(self, env)->m_nTextHeight = std::ceil(labelNumberOf(env, tf, "textHeight")) - leading;
    textSlots(self, env)->m_bPartial = false;

    f = textSlots(self, env);
    if (f->m_bTruncate && f->m_bWrap) {
        multiLineTruncation(self, env);
    } else if (f->m_bTruncate) {
        singleLineTruncation(self, env);
    } else if (f->m_bAutosize) {
        spriteBase(self, env)->m_nHeight = labelNumberOf(env, tf, "height");
        spriteBase(self, env)->m_nWidth = labelNumberOf(env, tf, "width");
        textSlots(self, env)->m_nTextHeight = labelNumberOf(env, tf, "height") - leading;
        textSlots(self, env)->m_nTextWidth = labelNumberOf(env, tf, "width");
    } else if (f->m_bShrinkToFit) {
        shrinkToFit(self, env);
    }

    if (BaseObject* shadow = textSlots(self, env)->m_oShadowFill) {
        Atom s = shadow->toAtom();
        Atom filter = tapestry::frame::makeOf(env, "lumen.filters", "DropShadowFilter",
            { tr::num(env, 1), intAtom(env->core(), textSlots(self, env)->m_nShadowRotation),
                tr::getProperty(env, s, "Color"), tr::getProperty(env, s, "Alpha"), tr::num(env, 0), tr::num(env, 0),
                tr::num(env, 1), tr::num(env, 1), falseAtom, falseAtom, falseAtom });
        Atom filters = tr::newArray(env);
        tr::push(env, filters, filter);
        tr::setProperty(env, self->toAtom(), "filters", filters);
    }
    if (textSlots(self, env)->m_bAutosize) {
        spriteBase(self, env)->m_nHeight = labelNumberOf(env, tf, "height");
        spriteBase(self, env)->m_nWidth = labelNumberOf(env, tf, "width");
    }
    std::u16string valign = textOf(textSlots(self, env)->m_strVAlign);
    double boxHeight = spriteBase(self, env)->m_nHeight;
    if (valign == u"top")
        setNumber(env, tf, "y", 0);
    else if (valign == u"bottom")
        setNumber(env, tf, "y", boxHeight - labelNumberOf(env, tf, "height"));
    else if (valign == u"center")
        setNumber(env, tf, "y", (boxHeight - (labelNumberOf(env, tf, "height") + 2)) * 0.5);
}

bool iosText_Partial_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bPartial; }

String* iosText_PlainText_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (spriteBase(self, env)->m_bDirty)
        redraw(self, env);
    return tr::newText(env, tr::textOf(env, tr::getProperty(env, field(self, env), "text")));
}

String* iosText_TruncatedText_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return textSlots(self, env)->m_strTruncatedText;
}

String* iosText_Text_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strText; }
void iosText_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strText, value);
    storeString(self, &textSlots(self, env)->m_strTruncatedText, value);
    queue(self, env);
}

bool iosText_Html_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bHtml; }
void iosText_Html_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bHtml = value;
    Atom handler = linkHandler(self, env);
    tr::callMethod(env, self->toAtom(), value ? "AddListener" : "RemoveListener",
        { field(self, env), tr::textAtom(env, "link"), handler });
    queue(self, env);
}

// The flags whose setters only store the value and queue a redraw.
#define TEXT_FLAG(Name, slot)                                                                                          \
    bool iosText_##Name##_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->slot; }     \
    void iosText_##Name##_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)                                \
    {                                                                                                                  \
        textSlots(self, env)->slot = value;                                                                            \
        queue(self, env);                                                                                              \
    }
TEXT_FLAG(Selectable, m_bSelectable)
TEXT_FLAG(Wrap, m_bWrap)
TEXT_FLAG(Bold, m_bBold)
TEXT_FLAG(Italic, m_bItalic)
TEXT_FLAG(EmbedFonts, m_bEmbedFonts)
TEXT_FLAG(AdvancedAntiAlias, m_bAdvancedAntiAlias)
TEXT_FLAG(AnimateText, m_bAnimateText)
#undef TEXT_FLAG

bool iosText_Truncate_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bTruncate; }
void iosText_Truncate_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bTruncate = value;
    if (value && !textSlots(self, env)->m_bHtml)
        textSlots(self, env)->m_bAutosize = false;
    queue(self, env);
}

void iosText_ShrinkToFit_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bShrinkToFit = value;
    if (value) {
        textSlots(self, env)->m_bTruncate = false;
        textSlots(self, env)->m_bAutosize = false;
    }
}
bool iosText_ShrinkToFit_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return textSlots(self, env)->m_bShrinkToFit;
}

bool iosText_Autosize_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bAutosize; }
void iosText_Autosize_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bAutosize = value;
    if (value)
        textSlots(self, env)->m_bTruncate = false;
    queue(self, env);
}

String* iosText_Font_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strFont; }
void iosText_Font_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strFont, value);
    queue(self, env);
}

int32_t iosText_Size_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_nSize; }
void iosText_Size_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    textSlots(self, env)->m_nSize = value;
    queue(self, env);
}

BaseObject* iosText_TextFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return textSlots(self, env)->m_oTextFill;
}
void iosText_TextFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeObject(self, &textSlots(self, env)->m_oTextFill, value);
    // Recoloured at once, without a redraw.
    tr::setProperty(env, format(self, env), "color", tr::getProperty(env, A(value), "Color"));
    if (!textSlots(self, env)->m_bHtml)
        applyFormat(self, env);
}

BaseObject* iosText_ShadowFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return textSlots(self, env)->m_oShadowFill;
}
void iosText_ShadowFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeObject(self, &textSlots(self, env)->m_oShadowFill, value);
    queue(self, env);
}

String* iosText_Align_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strAlign; }
void iosText_Align_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strAlign, value);
    queue(self, env);
}

String* iosText_VAlign_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strVAlign; }
void iosText_VAlign_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strVAlign, value);
    queue(self, env);
}

int32_t iosText_TextWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (textSlots(self, env)->m_nTextWidth == -1 || spriteBase(self, env)->m_bDirty)
        redraw(self, env);
    return doubleToInt32(textSlots(self, env)->m_nTextWidth);
}

double iosText_TextHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (textSlots(self, env)->m_nTextHeight == -1 || spriteBase(self, env)->m_bDirty)
        redraw(self, env);
    return textSlots(self, env)->m_nTextHeight;
}

double iosText_TextLineHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    return labelNumberOf(env, tf, "textHeight") / labelNumberOf(env, tf, "numLines");
}

} // namespace mvmplus::courseplayer::compiled
