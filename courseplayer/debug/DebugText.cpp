// qxDebugText: one piece of text over a platform text field, styled by the control (font, size,
// bold, italic, alignment, a colour from a fill, an optional drop shadow), with word wrap and
// either automatic sizing or truncation with "..." to its box, and its measured width and height.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/Ids/qxProjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/debug/Scripts.h"
#include "generated/courseplayer/debug/Slots/qxDebugText.h"
#include "generated/courseplayer/debug/qxDebugText.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace debugtextparts {

namespace kit = tapestry::kit;
namespace dp = tapestry::debugpanels;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using tapestry::SpriteObject;

// Typed view of the control's instance slots. Writing a style slot through it only changes the
// stored value, so code outside Redraw that does so must also queue a redraw, as the store helpers
// below do.
qxDebugTextInstanceSlots* fields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxDebugTextInstanceSlots>(env, self);
}

// The platform field is made once by the constructor; Redraw, the truncation and the format helper
// all reach it here.
Atom textField(MethodEnv* env, BaseObject* self) { return kit::A(fields(env, self)->m_tfText); }

void applyFormatToWholeText(MethodEnv* env, BaseObject* self)
{
    // Both steps are needed: the default format styles text that is put in later, while
    // setTextFormat restyles the characters already there (-1, -1 means the whole text). With the
    // default in place, the shortened texts that truncation writes afterwards keep their font,
    // size and colour. Callers skip this for HTML, whose markup carries its own styles.
    Atom field = textField(env, self);
    Atom format = kit::A(fields(env, self)->m_oTextFormat);
    kit::set(env, P::TextField_defaultTextFormat, field, format);
    kit::call(env, P::TextField_setTextFormat, field, format, kit::Ai(env, -1), kit::Ai(env, -1));
}

// The text as it was set, not what the field shows. Truncation starts from it each time, so
// repeated redraws never shorten a text that is already shortened.
std::u16string ownText(MethodEnv* env, BaseObject* self) { return kit::units(fields(env, self)->m_strText); }

void setFieldText(MethodEnv* env, Atom field, const std::u16string& text)
{
    // Changes the field alone; m_strText keeps the whole text, so the Text property still returns
    // it after a truncation.
    kit::set(env, P::TextField_text, field, kit::textAtom(env, text));
}

// Single line: the whole text followed by "...", then one character fewer each time, while the
// field is wider than the box less 3; at most down to one character.
void truncateLine(MethodEnv* env, BaseObject* self, double boxWidth)
{
    Atom field = textField(env, self);
    std::u16string whole = ownText(env, self);
    size_t n = whole.size();
    std::u16string shown = whole;
    // The first test measures the uncut text, so a text that fits gets no dots. Each pass must
    // write to the field, because textWidth is measured from what the field shows. "Hello" is
    // tried as "Hello...", "Hell...", down to "H..."; the n > 0 test then ends the loop even for a
    // box that is narrower than that.
    while (dp::numberOf(env, field, P::TextField_textWidth) > boxWidth - 3 && n > 0) {
        shown = whole.substr(0, n) + u"...";
        setFieldText(env, field, shown);
        --n;
    }
    // When no pass was needed, `shown` is still the whole text.
    setFieldText(env, field, shown);
}

// Several lines: the last line dropped at a time (at most 10 times) while the text is taller than
// the box, the cut text ending in "..." without trailing blanks or dots.
void truncateLines(MethodEnv* env, BaseObject* self, double boxHeight)
{
    Atom field = textField(env, self);
    std::u16string whole = ownText(env, self);
    // Signed, because subtracting line lengths may take it below zero; the cut below clamps it to
    // 0 before it is used as a length.
    int64_t n = static_cast<int64_t>(whole.size());
    // Redraw has just given the field the height of the box; "left" lets it size itself to its
    // text while lines are dropped.
    kit::set(env, P::TextField_autoSize, field, kit::textAtom(env, "left"));
    for (int round = 0; round < 10; ++round) {
        int32_t lines = atomToInt32(kit::get(env, P::TextField_numLines, field));
        // Height and line count are read again in each round, since every cut changes them. The
        // last remaining line is kept even when the box is lower than one line.
        if (!(dp::numberOf(env, field, P::TextField_textHeight) > boxHeight && lines > 1))
            break;
        // Lines are counted from 0, so lines - 1 is the last one. With 60 characters wrapped as
        // 25, 25 and 10, the first round takes n from 60 to 50 and the text ends with its second
        // line.
        n -= atomToInt32(kit::call(env, P::TextField_getLineLength, field, kit::Ai(env, lines - 1)));
        std::u16string cut = whole.substr(0, static_cast<size_t>(std::max<int64_t>(n, 0)));
        // A cut that ends in "one two. " becomes "one two...", not "one two. ...".
        while (!cut.empty() && (cut.back() == u' ' || cut.back() == u'.'))
            cut.pop_back();
        // The text has to be in the field before the next round, which measures it there.
        setFieldText(env, field, cut + u"...");
    }
}

void applyShadow(MethodEnv* env, SpriteObject* self)
{
    Atom shadow = kit::A(fields(env, self)->m_oShadowFill);
    if (kit::isNothing(shadow))
        return;
    // Distance 1 at angle 90 puts the shadow one pixel straight below the text. Both blurs are 0,
    // so its edge is hard, and the last three flags leave it an ordinary outer shadow with the
    // text itself still drawn. Colour and alpha come from the fill.
    Atom filter = kit::construct(env, PT::DropShadowFilter, kit::num(env, 1), kit::num(env, 90),
        kit::get(env, Member::wgIFill_Color, shadow), kit::get(env, Member::wgIFill_Alpha, shadow), kit::num(env, 0),
        kit::num(env, 0), kit::num(env, 1), kit::Ai(env, 1), falseAtom, falseAtom, falseAtom);
    // The filters property is assigned as a whole list, so this one replaces whatever list the
    // control had.
    Atom list = kit::newArray(env);
    kit::push(env, list, filter);
    kit::set(env, P::DisplayObject_filters, self->toAtom(), list);
}

// A style setting: kept, and drawn at the next redraw.
template <class Value>
void store(MethodEnv* env, SpriteObject* self, Value qxDebugTextInstanceSlots::*field, Value value)
{
    // Plain assignment is enough for flags and numbers; strings and objects go through storeText
    // and storeFill, which hand the owner to the kit as well. The old value is not compared, so
    // setting an equal value queues a redraw too.
    fields(env, self)->*field = value;
    dp::queueRedraw(env, self);
}

void storeText(MethodEnv* env, SpriteObject* self, String* qxDebugTextInstanceSlots::*field, String* value)
{
    kit::store(self, &(fields(env, self)->*field), value);
    dp::queueRedraw(env, self);
}

void storeFill(MethodEnv* env, SpriteObject* self, BaseObject* qxDebugTextInstanceSlots::*field, BaseObject* value)
{
    kit::storeObject(self, &(fields(env, self)->*field), value);
    dp::queueRedraw(env, self);
}

// A measured size: the text is drawn first when it has not been measured or has changed since.
int32_t measured(SpriteObject* self, MethodEnv* env, double qxDebugTextInstanceSlots::*size)
{
    // -1 marks a size that has not been measured. One redraw fills both width and height, so
    // asking for the second right after the first normally costs no further drawing.
    if (fields(env, self)->*size == -1 || dp::isDirty(env, self))
        dp::redrawNow(env, self->toAtom());
    // Redraw has already rounded the size up, so the conversion loses no fraction.
    return doubleToInt32(fields(env, self)->*size);
}

} // namespace debugtextparts

} // namespace

void script_qxDebugText_init(Atom self, MethodEnv* env)
{
    // A single script defines the text control together with the five debug panel classes.
    builtin::defineClasses(self, env,
        { ClassNumber::qxDebugText, ClassNumber::qxDebugCheck, ClassNumber::qxVectorInspector,
            ClassNumber::qxObjectTree, ClassNumber::qxObjectExplorer, ClassNumber::qxProjectExplorer });
}

void qxDebugText_classInit(ClassClosure*, MethodEnv*) { }

void qxDebugText_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace tp = debugtextparts;
    namespace P = mvmplus::api::Member;
    kit::constructBase(env, self, {});
    // Control and field both start without the pointer. Redraw later gives it back to the field
    // alone, and only while Selectable is set.
    kit::set(env, P::InteractiveObject_mouseEnabled, self->toAtom(), falseAtom);
    Atom field = dp::newTextField(env);
    // The helpers and Redraw read these two slots without a null check, so both must be filled
    // before the first redraw.
    kit::store(self, &tp::fields(env, self)->m_tfText, field);
    kit::store(self, &tp::fields(env, self)->m_oTextFormat, dp::newTextFormat(env));
    kit::set(env, P::InteractiveObject_mouseEnabled, field, falseAtom);
    kit::call(env, P::DisplayObjectContainer_addChild, self->toAtom(), field);
}

void qxDebugText_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace tp = debugtextparts;
    namespace P = mvmplus::api::Member;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    // The slots are read after the inherited redraw and hold for the rest of the body; Redraw also
    // writes some of them back: the HTML adjustments, the default fill and the measured sizes.
    qxDebugTextInstanceSlots* f = tp::fields(env, self);
    Atom field = tp::textField(env, self);
    Atom text = kit::A(f->m_strText);
    bool html = f->m_bHtml;
    if (html) {
        kit::set(env, P::TextField_htmlText, field, text);
        // HTML text is always wrapped and never truncated. The flags themselves are changed, so
        // Wrap then reads true and Truncate false, and they stay so if Html is switched off later.
        f->m_bWrap = true;
        f->m_bTruncate = false;
    } else {
        kit::set(env, P::TextField_text, field, text);
    }
    // Without a fill the text is drawn red. The default is kept in the slot, so TextFill returns
    // it from the first redraw on.
    if (!f->m_oTextFill)
        kit::store(self, &f->m_oTextFill, dp::solidFill(env, 0xFF0000));

    Atom format = kit::A(f->m_oTextFormat);
    // The flag slots are 32-bit words; the comparison turns them into script booleans.
    kit::set(env, P::TextFormat_bold, format, kit::A(f->m_bBold != 0));
    kit::set(env, P::TextFormat_italic, format, kit::A(f->m_bItalic != 0));
    kit::set(env, P::TextFormat_font, format, kit::A(f->m_strFont));
    kit::set(env, P::TextFormat_size, format, kit::Ai(env, f->m_nSize));
    kit::set(env, P::TextFormat_color, format, kit::get(env, Member::wgIFill_Color, kit::A(f->m_oTextFill)));
    kit::set(env, P::TextFormat_align, format, kit::A(f->m_strAlign));

    bool selectable = f->m_bSelectable;
    bool wrap = f->m_bWrap;
    kit::set(env, P::InteractiveObject_mouseEnabled, field, kit::A(selectable));
    kit::set(env, P::TextField_selectable, field, kit::A(selectable));
    kit::set(env, P::TextField_wordWrap, field, kit::A(wrap));
    kit::set(env, P::TextField_multiline, field, kit::A(wrap));
    // With "none" the field keeps the box size set below; with "left" it sizes itself to the text.
    kit::set(env, P::TextField_autoSize, field, kit::textAtom(env, f->m_bAutosize ? "left" : "none"));
    kit::set(env, P::TextField_embedFonts, field, falseAtom);
    // Text that is being animated falls back to normal anti-aliasing even when the advanced kind
    // was asked for.
    bool advanced = f->m_bAdvancedAntiAlias && !f->m_bAnimateText;
    kit::set(env, P::TextField_antiAliasType, field, kit::textAtom(env, advanced ? "advanced" : "normal"));
    // Must come after the text is set, so that there are characters to format, and before
    // measuring, because font and size decide the width and height.
    if (!html)
        tp::applyFormatToWholeText(env, self);

    // The width has to be set before measuring, since wrapping depends on it.
    double boxWidth = dp::panelWidth(env, self), boxHeight = dp::panelHeight(env, self);
    dp::setNumber(env, field, P::DisplayObject_width, boxWidth);
    dp::setNumber(env, field, P::DisplayObject_height, boxHeight);
    // Taken before truncation, so the measured sizes are those of the whole text. The width gets 6
    // pixels of room and is rounded up: 41.2 gives 47.2, kept as 48. The height is only rounded
    // up.
    f->m_nTextWidth = std::ceil(dp::numberOf(env, field, P::TextField_textWidth) + 6);
    f->m_nTextHeight = std::ceil(dp::numberOf(env, field, P::TextField_textHeight));

    if (f->m_bTruncate) {
        if (!f->m_bWrap)
            tp::truncateLine(env, self, boxWidth);
        else
            tp::truncateLines(env, self, boxHeight);
    } else if (f->m_bAutosize) {
        // The field has sized itself, and the control takes over that size. It is written straight
        // into the sprite's slots, in whole pixels, so later reads of the panel's size see the
        // text's real box.
        auto* sprite = tapestry::engine::spriteFields(self, env);
        sprite->m_nHeight = dp::toInt(dp::numberOf(env, field, P::DisplayObject_height));
        sprite->m_nWidth = dp::toInt(dp::numberOf(env, field, P::DisplayObject_width));
    }
    tp::applyShadow(env, self);
}

String* qxDebugText_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_strText;
}

void qxDebugText_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    namespace tp = debugtextparts;
    // Null is kept as empty text, so the measuring and cutting code has a string to work on.
    tp::storeText(env, self, &qxDebugTextInstanceSlots::m_strText, value ? value : tapestry::kit::newText(env, ""));
}

// Getter and setter for a flag without side effects on other flags. Truncate and Autosize are
// written out below because each can switch the other off.
#define DEBUG_TEXT_FLAG(Name, field)                                                                                   \
    bool qxDebugText_##Name##_get(tapestry::SpriteObject* self, MethodEnv* env)                                        \
    {                                                                                                                  \
        return debugtextparts::fields(env, self)->field;                                                               \
    }                                                                                                                  \
    void qxDebugText_##Name##_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)                            \
    {                                                                                                                  \
        debugtextparts::store<uint32_t>(env, self, &qxDebugTextInstanceSlots::field, value);                           \
    }

DEBUG_TEXT_FLAG(Html, m_bHtml)
DEBUG_TEXT_FLAG(Selectable, m_bSelectable)
DEBUG_TEXT_FLAG(Wrap, m_bWrap)
DEBUG_TEXT_FLAG(Bold, m_bBold)
DEBUG_TEXT_FLAG(Italic, m_bItalic)
DEBUG_TEXT_FLAG(EmbedFonts, m_bEmbedFonts)
DEBUG_TEXT_FLAG(AdvancedAntiAlias, m_bAdvancedAntiAlias)
DEBUG_TEXT_FLAG(AnimateText, m_bAnimateText)
#undef DEBUG_TEXT_FLAG

bool qxDebugText_Truncate_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_bTruncate;
}

void qxDebugText_Truncate_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    qxDebugTextInstanceSlots* f = debugtextparts::fields(env, self);
    f->m_bTruncate = value;
    // Truncating needs a fixed box, so it ends automatic sizing. For HTML the size setting is left
    // alone, because Redraw drops truncation there anyway.
    if (value && !f->m_bHtml)
        f->m_bAutosize = false;
    tapestry::debugpanels::queueRedraw(env, self);
}

bool qxDebugText_Autosize_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_bAutosize;
}

void qxDebugText_Autosize_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    qxDebugTextInstanceSlots* f = debugtextparts::fields(env, self);
    f->m_bAutosize = value;
    // The counterpart of Truncate_set: a box that grows with its text has nothing to cut.
    // Switching either one off does not switch the other on; with both off the text stays in a
    // fixed box, uncut.
    if (value)
        f->m_bTruncate = false;
    tapestry::debugpanels::queueRedraw(env, self);
}

String* qxDebugText_Font_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_strFont;
}

void qxDebugText_Font_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    debugtextparts::storeText(env, self, &qxDebugTextInstanceSlots::m_strFont, value);
}

int32_t qxDebugText_Size_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_nSize;
}

void qxDebugText_Size_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    debugtextparts::store<int32_t>(env, self, &qxDebugTextInstanceSlots::m_nSize, value);
}

BaseObject* qxDebugText_TextFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Null until a fill is set or the first redraw puts in the red default.
    return debugtextparts::fields(env, self)->m_oTextFill;
}

// The colour applies at once, without a redraw; a null fill is a null reference.
void qxDebugText_TextFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace tp = debugtextparts;
    qxDebugTextInstanceSlots* f = tp::fields(env, self);
    kit::storeObject(self, &f->m_oTextFill, value);
    // The shared format object is updated as well as the slot, so the next redraw arrives at the
    // same colour.
    kit::set(env, mvmplus::api::Member::TextFormat_color, kit::A(f->m_oTextFormat),
        kit::get(env, Member::wgIFill_Color, kit::A(value)));
    if (!f->m_bHtml)
        tp::applyFormatToWholeText(env, self);
}

BaseObject* qxDebugText_ShadowFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_oShadowFill;
}

void qxDebugText_ShadowFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    debugtextparts::storeFill(env, self, &qxDebugTextInstanceSlots::m_oShadowFill, value);
}

String* qxDebugText_Align_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::fields(env, self)->m_strAlign;
}

void qxDebugText_Align_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    debugtextparts::storeText(env, self, &qxDebugTextInstanceSlots::m_strAlign, value);
}

int32_t qxDebugText_TextWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Reading this may draw the control. The value includes the 6 pixels of room added in Redraw.
    return debugtextparts::measured(self, env, &qxDebugTextInstanceSlots::m_nTextWidth);
}

int32_t qxDebugText_TextHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugtextparts::measured(self, env, &qxDebugTextInstanceSlots::m_nTextHeight);
}

} // namespace mvmplus::courseplayer::compiled
