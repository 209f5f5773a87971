// iosText: the label of the library and the frame over one text field and one text format. Setters
// store and queue one redraw; the redraw applies the format, sets the text, measures it and fits it
// to the box (truncation on one line or several, the box following the text, or shrinking), adds the
// shadow and places the field vertically. Truncation always starts again from the whole text.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosText.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosText.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/MethodFrame.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;
using tapestry::kit::instanceSlots;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

// Coarse and fine steps of shrinking to fit, and the smallest scale it goes down to.
constexpr double kCoarseStep = 0.05;
// Five of these make one coarse step, so the fine search covers exactly the coarse step that
// shrinkToFit takes back.
constexpr double kFineStep = 0.01;
constexpr double kSmallestScale = 0.05;
// An upper bound that is not reached: going from 1 to 0.05 takes 19 coarse steps, and the smallest
// scale ends the loop there.
constexpr int kCoarseSteps = 100;
constexpr int kFineSteps = 5;
// The passes of multi-line truncation.
constexpr int kTruncationPasses = 10;

iosTextInstanceSlots* textSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosTextInstanceSlots>(self, env);
}

// Reaches the fields that belong to iosSprite: the box's width and height, the dirty flag and the
// store of bound handlers. The method frame is needed for the lookup only and ends with the call.
iosSpriteInstanceSlots* spriteBase(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return kit::baseSlots<iosSpriteInstanceSlots>(&frame, self, ClassNumber::iosSprite);
}

// The field and the format exist only from the end of the constructor on; before that these two
// give the atom of a null object.
Atom field(BaseObject* self, MethodEnv* env)
{
    return A(reinterpret_cast<BaseObject*>(textSlots(self, env)->m_tfText));
}
Atom format(BaseObject* self, MethodEnv* env)
{
    return A(reinterpret_cast<BaseObject*>(textSlots(self, env)->m_oTextFormat));
}

// Setters end here instead of redrawing, so several changes in a row cost one redraw.
void queue(tapestry::SpriteObject* self, MethodEnv* env)
{
    kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
}
// Called as a member of the object, so the label's own iosText_Redraw runs. Calling the function
// iosSprite_Redraw directly would run the base part alone and measure nothing.
void redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

// A null string reads as empty, so the callers can measure and cut without a test of their own.
std::u16string textOf(String* text) { return text ? kit::units(text) : std::u16string(); }

// The field's default format and its present text take the control's format.
void applyFormat(BaseObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    Atom fmt = format(self, env);
    // The default format is what text assigned later takes. Truncation assigns the text again
    // after this, and without the default the shortened text would lose its look.
    kit::set(env, api::Member::TextField_defaultTextFormat, tf, fmt);
    kit::call(env, api::Member::TextField_setTextFormat, tf, fmt);
}

// Html_set uses this for adding and for removing, because a listener comes off only when the same
// function is given again.
Atom linkHandler(BaseObject* self, MethodEnv* env)
{
    return kit::boundMethod(env, self, spriteBase(self, env)->m_oOwnHandlers, Member::iosText_HandleLinkEvent);
}

// Cuts whole lines off the end until the text is no taller than the box. Each pass measures the
// field, drops as many characters as its last line holds, adds three dots and sets the result, so
// the next pass measures the new wrapping. It expects the field to hold the whole text, wrapped
// and formatted, as the redraw leaves it.
void multiLineTruncation(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    kit::set(env, api::Member::TextField_autoSize, tf, kit::textAtom(env, u"left"));
    std::u16string whole = textOf(textSlots(self, env)->m_strText);
    // Counts how much of the whole text is kept, not the length of what is shown, so the dots
    // never become part of the text being cut.
    double keep = static_cast<double>(whole.size());
    for (int i = 0; i < kTruncationPasses; ++i) {
        double lines = kit::toNumber(kit::get(env, api::Member::TextField_numLines, tf));
        // Stops once the height fits or one line is left, so a single line is never removed
        // however low the box is. Written as negations, the tests also stop the loop when a
        // measure is not a number.
        if (!(spriteBase(self, env)->m_nHeight < kit::toNumber(kit::get(env, api::Member::TextField_textHeight, tf)))
            || !(lines > 1))
            break;
        Atom last = kit::call(env, api::Member::TextField_getLineText, tf, kit::num(env, lines - 1));
        // For 100 characters with a last line of 20, 80 are kept. From the second pass on the last
        // line includes the three dots, so up to three more characters go than the line really
        // had: a last line of 18 then leaves 62.
        keep -= static_cast<double>(kit::textOf(env, last).size());
        // The count can fall below zero when the dots are subtracted as well; then nothing of the
        // text is kept and only the dots remain.
        std::u16string shown = whole.substr(0, keep > 0 ? static_cast<size_t>(keep) : 0);
        // Spaces and full stops at the cut are removed so that the dots join the last word: "the
        // end. " becomes "the end...".
        while (!shown.empty() && (shown.back() == u' ' || shown.back() == u'.'))
            shown.pop_back();
        shown += u"...";
        storeString(self, &textSlots(self, env)->m_strTruncatedText, kit::newText(env, shown));
        kit::set(env, api::Member::TextField_text, tf, kit::textAtom(env, shown));
        if (shown != whole)
            textSlots(self, env)->m_bPartial = true;
    }
}

// Guesses from the field how many characters fit, then takes one away at a time until the text
// with its dots is narrow enough. Like the version for several lines, it needs the whole text in
// the field when it starts.
void singleLineTruncation(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    std::u16string whole = textOf(textSlots(self, env)->m_strText);
    std::u16string shown = whole;
    double width = spriteBase(self, env)->m_nWidth;
    // Asks which character lies 5 pixels inside the right edge of the box, near the top of the
    // line. Starting there saves trying each length down from the full text.
    double index = kit::toNumber(kit::call(env, api::Member::TextField_getCharIndexAtPoint, tf,
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_x, tf)) + width - 5),
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_y, tf)) + 5)));
    if (width > 5) {
        // The platform answers -1 when no character is at that point; the search then starts from
        // the full length.
        double n = index > 0 ? index : static_cast<double>(whole.size());
        // In a box 100 wide the text may measure up to 97. With a first guess of 14 it tries 14
        // characters and the dots, then 13, and so on. It gives up after trying a single
        // character, even if that is still too wide.
        while (width - 3 < kit::toNumber(kit::get(env, api::Member::TextField_textWidth, tf))) {
            shown = whole.substr(0, n > 0 ? static_cast<size_t>(n) : 0) + u"...";
            kit::set(env, api::Member::TextField_text, tf, kit::textAtom(env, shown));
            n -= 1;
            if (n <= 0)
                break;
        }
    } else {
        // A box of 5 pixels or less has no room to search in, so it shows the dots alone, whatever
        // the text is.
        shown = u"...";
    }
    storeString(self, &textSlots(self, env)->m_strTruncatedText, kit::newText(env, shown));
    // Text that fitted is simply set again; for the very narrow box this is the only place where
    // the dots reach the field.
    kit::set(env, api::Member::TextField_text, tf, kit::textAtom(env, shown));
    if (shown != whole)
        textSlots(self, env)->m_bPartial = true;
    // Replaces the height the redraw measured. Here 4 is added and the leading is not taken off,
    // unlike in the redraw.
    textSlots(self, env)->m_nTextHeight = kit::toNumber(kit::get(env, api::Member::TextField_textHeight, tf)) + 4;
}

// Scales the field down until its wrapped text is no taller than the box: first in coarse steps,
// then one coarse step back and down again in fine ones. The height has to be read after each
// step, since every change of scale and width wraps the text anew.
void shrinkToFit(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    double boxWidth = spriteBase(self, env)->m_nWidth;
    double boxHeight = spriteBase(self, env)->m_nHeight;
    kit::set(env, api::Member::TextField_wordWrap, tf, trueAtom);
    // Makes the field's height follow its text; with a fixed height the comparisons below would
    // not notice any shrinking.
    kit::set(env, api::Member::TextField_autoSize, tf, kit::textAtom(env, u"left"));
    kit::set(env, api::Member::DisplayObject_width, tf, kit::num(env, boxWidth));
    // Widens the field as the scale falls, so that more text goes on each line: for a box of 200,
    // a scale of 0.8 sets a width of 250. The width comes last because changing the scale changes
    // it.
    auto apply = [&](double s) {
        kit::set(env, api::Member::DisplayObject_scaleX, tf, kit::num(env, s));
        kit::set(env, api::Member::DisplayObject_scaleY, tf, kit::num(env, s));
        kit::set(env, api::Member::DisplayObject_width, tf, kit::num(env, boxWidth / s));
    };
    // An earlier redraw may have left the field shrunk, and the search has to start from full
    // size.
    kit::set(env, api::Member::DisplayObject_scaleX, tf, kit::num(env, 1));
    kit::set(env, api::Member::DisplayObject_scaleY, tf, kit::num(env, 1));
    double s = 1;
    // Shrinking stops at the smallest scale: below it the text would vanish or turn over.
    for (int i = 0; i < kCoarseSteps && boxHeight < kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf));
         ++i) {
        // Repeated subtraction of 0.05 is not exact, so the small tolerance lets the step that
        // lands on 0.05 itself still count.
        if (s - kCoarseStep < kSmallestScale - 1e-9)
            break;
        s -= kCoarseStep;
        apply(s);
    }
    // If the coarse steps stopped at 0.80, this goes back to 0.85 and the fine loop tries 0.84,
    // 0.83 and so on, at most down to 0.80 again. The result is the largest of these scales that
    // fits.
    s += kCoarseStep;
    apply(s);
    for (int i = 0; i < kFineSteps && boxHeight < kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf));
         ++i) {
        s -= kFineStep;
        apply(s);
    }
    double leading = textSlots(self, env)->m_nLeading;
    // The field measures its text unscaled, so both sizes are multiplied by the scale: a text
    // height of 50 with a leading of 2 at 0.8 gives 38.4.
    textSlots(self, env)->m_nTextHeight
        = s * (kit::toNumber(kit::get(env, api::Member::TextField_textHeight, tf)) - leading);
    textSlots(self, env)->m_nTextWidth
        = s * std::ceil(kit::toNumber(kit::get(env, api::Member::TextField_textWidth, tf)) + 6);
}

} // namespace

void iosText_classInit(ClassClosure*, MethodEnv*) { }

// Fills in the defaults, runs the base constructor and only then creates the field and its format.
// No redraw is queued here; the font, size and the rest reach the format at the first redraw.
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
    Atom font = kit::getStatic(env, Member::iosUtils_static_FontName);
    storeString(self, &textSlots(self, env)->m_strFont, kit::newText(env, kit::textOf(env, font)));
    f = textSlots(self, env);
    f->m_bBold = false;
    f->m_bItalic = false;
    f->m_nSize = 12;
    // -1 marks the sizes as not yet measured, which makes the TextWidth and TextHeight getters
    // redraw before they answer.
    f->m_nTextWidth = -1;
    f->m_nTextHeight = -1;
    f->m_bEmbedFonts = false;
    f->m_bAdvancedAntiAlias = true;
    f->m_bAnimateText = false;
    storeObject(self, &f->m_oTextFormat, nullptr);
    storeObject(self, &f->m_oTextFill, nullptr);
    storeObject(self, &f->m_oShadowFill, nullptr);
    // In degrees, clockwise from the right, so the shadow falls straight down.
    f->m_nShadowRotation = 90;
    storeString(self, &f->m_strData, core->internConstantString(""));
    storeString(self, &f->m_strType, core->internConstantString(""));
    f->m_bPartial = false;
    f->m_nLeading = 0;

    // The field and format are still null while this runs. The setters that write to the format at
    // once, such as Leading and TextFill, can be used only after the constructor is done.
    iosSprite_constructor(self, nullptr, false, false, env);
    // The control and its field both ignore the mouse, so what lies under a label gets the press.
    // A redraw gives the mouse back to the field, and only if the text is selectable.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, self->toAtom(), falseAtom);
    Atom tf = kit::construct(env, api::Type::TextField);
    Atom fmt = kit::construct(env, api::Type::TextFormat);
    storeObject(self, &textSlots(self, env)->m_tfText, atomObject(tf));
    storeObject(self, &textSlots(self, env)->m_oTextFormat, atomObject(fmt));
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, tf, falseAtom);
    kit::set(env, api::Member::TextField_embedFonts, tf, A(bool(textSlots(self, env)->m_bEmbedFonts)));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), tf);
}

// Written to the slot, which the measuring subtracts, and to the format, which spaces the lines.
// The field itself takes it when the format is next applied.
void iosText_Leading_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    textSlots(self, env)->m_nLeading = value;
    kit::set(env, api::Member::TextFormat_leading, format(self, env), intAtom(env->core(), value));
}

// Reads the format and not the slot; a format leaves properties that were not set null, which
// counts as 0.
int32_t iosText_Leading_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom leading = kit::get(env, api::Member::TextFormat_leading, format(self, env));
    return kit::isNothing(leading) ? 0 : doubleToInt32(kit::toNumber(leading));
}

// Undoes iosText_SetHangingIndent and applies it at once. A redraw does not touch these three
// properties, so an indent stays until it is cleared here or replaced.
void iosText_ClearHangingIndent(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom fmt = format(self, env);
    kit::set(env, api::Member::TextFormat_indent, fmt, kit::num(env, 0));
    kit::set(env, api::Member::TextFormat_leftMargin, fmt, kit::num(env, 0));
    kit::set(env, api::Member::TextFormat_tabStops, fmt, kit::newArray(env));
    applyFormat(self, env);
}

// Indents every line but the first by the width of the prefix, such as a bullet and a tab. An
// empty or null prefix changes nothing and leaves an earlier indent in place.
void iosText_SetHangingIndent(tapestry::SpriteObject* self, String* prefix, MethodEnv* env)
{
    if (!prefix || prefix->length() == 0)
        return;
    Atom tf = field(self, env);
    // The prefix is measured in the field itself, in the format last applied to it. This
    // overwrites the text on show; the next redraw sets it again from m_strText.
    kit::set(env, api::Member::TextField_text, tf, A(prefix));
    // A measured width of 12.6 gives 17. With an indent of -17 and a left margin of 17 the first
    // line starts at 0 and the others at 17, and the tab stop at 17 brings the text after the
    // prefix into line with them.
    double w = std::trunc(kit::toNumber(kit::get(env, api::Member::TextField_textWidth, tf)) + 5);
    Atom fmt = format(self, env);
    kit::set(env, api::Member::TextFormat_indent, fmt, kit::num(env, -w));
    kit::set(env, api::Member::TextFormat_leftMargin, fmt, kit::num(env, w));
    Atom stops = kit::newArray(env);
    kit::push(env, stops, kit::num(env, w));
    kit::set(env, api::Member::TextFormat_tabStops, fmt, stops);
    applyFormat(self, env);
}

// Queues a redraw because the sizes depend on the font; the event itself is not read.
void iosText_FontChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env) { queue(self, env); }

String* iosText_Data_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strData; }
// Stored for the label's users and never drawn, so no redraw is needed; the same holds for Type.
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

// The order matters: the flags and the fill are settled first, then the format, then the text, and
// the format is applied before measuring. Fitting comes after that, and the vertical place last,
// since it needs the final heights.
void iosText_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    // Still dirty after the base redraw means that the base did not carry it out, so the label
    // leaves its field and its measured sizes alone.
    if (spriteBase(self, env)->m_bDirty)
        return;
    iosTextInstanceSlots* f = textSlots(self, env);
    // HTML wraps and is never truncated.
    if (f->m_bHtml) {
        // The stored flags themselves are changed, so they keep these values after HTML is turned
        // off again.
        f->m_bWrap = true;
        f->m_bTruncate = false;
    }
    // Text without a colour is red.
    if (!f->m_oTextFill) {
        // The red fill is stored, so TextFill returns it from now on until another is set.
        Atom red = kit::construct(env, Type::iosFill, intAtom(env->core(), 0xFF0000));
        storeObject(self, &textSlots(self, env)->m_oTextFill, atomObject(red));
    }
    Atom tf = field(self, env);
    Atom fmt = format(self, env);
    f = textSlots(self, env);
    kit::set(env, api::Member::TextFormat_bold, fmt, A(bool(f->m_bBold)));
    kit::set(env, api::Member::TextFormat_italic, fmt, A(bool(f->m_bItalic)));
    kit::set(env, api::Member::TextFormat_font, fmt, A(f->m_strFont));
    kit::set(env, api::Member::TextFormat_size, fmt, intAtom(env->core(), f->m_nSize));
    kit::set(env, api::Member::TextFormat_color, fmt,
        kit::get(env, Member::wgIFill_Color, A(textSlots(self, env)->m_oTextFill)));
    kit::set(env, api::Member::TextFormat_align, fmt, A(textSlots(self, env)->m_strAlign));

    f = textSlots(self, env);
    bool html = f->m_bHtml;
    bool wrap = f->m_bWrap;
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, tf, A(bool(f->m_bSelectable)));
    kit::set(env, api::Member::TextField_selectable, tf, A(bool(textSlots(self, env)->m_bSelectable)));
    kit::set(env, api::Member::TextField_wordWrap, tf, A(wrap));
    // Shrinking needs several lines as well, even where wrapping is off; shrinkToFit turns the
    // wrapping on itself.
    kit::set(env, api::Member::TextField_multiline, tf, A(wrap || textSlots(self, env)->m_bShrinkToFit));
    kit::set(env, html ? api::Member::TextField_htmlText : api::Member::TextField_text, tf,
        A(textSlots(self, env)->m_strText));
    kit::set(env, api::Member::TextField_autoSize, tf,
        kit::textAtom(env, textSlots(self, env)->m_bAutosize ? u"left" : u"none"));
    kit::set(env, api::Member::TextField_embedFonts, tf, A(bool(textSlots(self, env)->m_bEmbedFonts)));
    f = textSlots(self, env);
    kit::set(env, api::Member::TextField_antiAliasType, tf,
        kit::textAtom(env, f->m_bAdvancedAntiAlias && !f->m_bAnimateText ? u"advanced" : u"normal"));
    // Applying the format to HTML would overwrite the styles that its markup gives.
    if (!html)
        applyFormat(self, env);
    kit::set(env, api::Member::DisplayObject_width, tf, kit::num(env, spriteBase(self, env)->m_nWidth));
    kit::set(env, api::Member::DisplayObject_height, tf, kit::num(env, spriteBase(self, env)->m_nHeight));

    double leading = textSlots(self, env)->m_nLeading;
    // Measured from the whole text, before any cutting: 40.3 becomes 46.3 and is rounded up to 47.
    // Truncation leaves this width as it is, so TextWidth tells how much room the full text would
    // need.
    textSlots(self, env)->m_nTextWidth
        = std::ceil(kit::toNumber(kit::get(env, api::Member::TextField_textWidth, tf)) + 6);
    textSlots(self, env)->m_nTextHeight
        = std::ceil(kit::toNumber(kit::get(env, api::Member::TextField_textHeight, tf))) - leading;
    // Cleared on each redraw, since only the truncation below sets it, and the text may fit now.
    textSlots(self, env)->m_bPartial = false;

    f = textSlots(self, env);
    // The first mode that applies wins: truncation, then autosize, then shrinking. Several flags
    // can be on together, as turning on Truncate or Autosize does not clear ShrinkToFit.
    if (f->m_bTruncate && f->m_bWrap) {
        multiLineTruncation(self, env);
    } else if (f->m_bTruncate) {
        singleLineTruncation(self, env);
    } else if (f->m_bAutosize) {
        // The box takes the field's size straight into the base's slots, so the control's size
        // setters are not run in the middle of a redraw.
        spriteBase(self, env)->m_nHeight = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf));
        spriteBase(self, env)->m_nWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, tf));
        textSlots(self, env)->m_nTextHeight
            = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf)) - leading;
        textSlots(self, env)->m_nTextWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, tf));
    } else if (f->m_bShrinkToFit) {
        shrinkToFit(self, env);
    }

    // A hard copy of the text one pixel away, without blur, in the colour and alpha of the
    // shadow's fill. The filter sits on the control, not on the field, and is put in a new array
    // because filters take effect only when the property is assigned.
    if (BaseObject* shadow = textSlots(self, env)->m_oShadowFill) {
        Atom s = shadow->toAtom();
        Atom filter = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, 1),
            intAtom(env->core(), textSlots(self, env)->m_nShadowRotation), kit::get(env, Member::wgIFill_Color, s),
            kit::get(env, Member::wgIFill_Alpha, s), kit::num(env, 0), kit::num(env, 0), kit::num(env, 1),
            kit::num(env, 1), falseAtom, falseAtom, falseAtom);
        Atom filters = kit::newArray(env);
        kit::push(env, filters, filter);
        kit::set(env, api::Member::DisplayObject_filters, self->toAtom(), filters);
    }
    if (textSlots(self, env)->m_bAutosize) {
        spriteBase(self, env)->m_nHeight = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf));
        spriteBase(self, env)->m_nWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, tf));
    }
    // In a box of 40 with a field 20 high, bottom gives y = 20 and center gives (40 - 22) * 0.5 =
    // 9. With autosize the box is as high as the field, so center gives -1. Any other value leaves
    // y where it was.
    std::u16string valign = textOf(textSlots(self, env)->m_strVAlign);
    double boxHeight = spriteBase(self, env)->m_nHeight;
    if (valign == u"top")
        kit::set(env, api::Member::DisplayObject_y, tf, kit::num(env, 0));
    else if (valign == u"bottom")
        kit::set(env, api::Member::DisplayObject_y, tf,
            kit::num(env, boxHeight - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf))));
    else if (valign == u"center")
        kit::set(env, api::Member::DisplayObject_y, tf,
            kit::num(
                env, (boxHeight - (kit::toNumber(kit::get(env, api::Member::DisplayObject_height, tf)) + 2)) * 0.5));
}

// Tells how the last redraw ended and does not redraw by itself, so after a change it is current
// only once the queued redraw has run.
bool iosText_Partial_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bPartial; }

// Returns what the field really shows: HTML without its markup, and truncated text with its dots.
// A waiting redraw is done first so that the answer fits the latest settings.
String* iosText_PlainText_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (spriteBase(self, env)->m_bDirty)
        redraw(self, env);
    return kit::newText(env, kit::textOf(env, kit::get(env, api::Member::TextField_text, field(self, env))));
}

String* iosText_TruncatedText_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return textSlots(self, env)->m_strTruncatedText;
}

String* iosText_Text_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strText; }
void iosText_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    storeString(self, &textSlots(self, env)->m_strText, value);
    // Starts as the whole text, so TruncatedText is right even when several-line truncation finds
    // nothing to cut and stores nothing.
    storeString(self, &textSlots(self, env)->m_strTruncatedText, value);
    queue(self, env);
}

bool iosText_Html_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bHtml; }
// The link listener is added or removed together with the mode. The redraw that follows chooses
// between htmlText and text and adjusts the wrapping.
void iosText_Html_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bHtml = value;
    Atom handler = linkHandler(self, env);
    kit::call(env, value ? Member::iosSprite_AddListener : Member::iosSprite_RemoveListener, self->toAtom(),
        field(self, env), kit::textAtom(env, "link"), handler);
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
// None of these compares with the old value, so setting the same one again queues a redraw too.
// Wrap does not always last: the redraw of HTML turns it on.
TEXT_FLAG(Selectable, m_bSelectable)
TEXT_FLAG(Wrap, m_bWrap)
TEXT_FLAG(Bold, m_bBold)
TEXT_FLAG(Italic, m_bItalic)
TEXT_FLAG(EmbedFonts, m_bEmbedFonts)
TEXT_FLAG(AdvancedAntiAlias, m_bAdvancedAntiAlias)
TEXT_FLAG(AnimateText, m_bAnimateText)
#undef TEXT_FLAG

bool iosText_Truncate_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_bTruncate; }
// A box that follows its text would never need cutting, so autosize gives way. With HTML it stays,
// because the redraw drops the truncation there instead.
void iosText_Truncate_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bTruncate = value;
    if (value && !textSlots(self, env)->m_bHtml)
        textSlots(self, env)->m_bAutosize = false;
    queue(self, env);
}

// Unlike the other mode setters this one queues nothing, so it shows at the next redraw. Turning
// it off does not bring back the two flags it cleared.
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
// Clears Truncate because the redraw tests that first and the box would then never follow the
// text. ShrinkToFit can stay, as it is tested after autosize.
void iosText_Autosize_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    textSlots(self, env)->m_bAutosize = value;
    if (value)
        textSlots(self, env)->m_bTruncate = false;
    queue(self, env);
}

String* iosText_Font_get(tapestry::SpriteObject* self, MethodEnv* env) { return textSlots(self, env)->m_strFont; }
// Reaches the format only in the redraw, so measuring a prefix for a hanging indent before then
// still uses the old font; the same goes for the size.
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
    kit::set(env, api::Member::TextFormat_color, format(self, env), kit::get(env, Member::wgIFill_Color, A(value)));
    // HTML keeps the colours of its markup, so the new colour goes no further than the format.
    if (!textSlots(self, env)->m_bHtml)
        applyFormat(self, env);
}

BaseObject* iosText_ShadowFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return textSlots(self, env)->m_oShadowFill;
}
// The filter is built from the fill during the redraw, so, unlike TextFill, a new shadow waits for
// it.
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
// Only "top", "bottom" and "center" are known to the redraw; the value is stored unchecked.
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

// Works like TextWidth but keeps the fraction. What it holds depends on the mode, since truncation
// on one line, autosize and shrinking each store their own height.
double iosText_TextHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (textSlots(self, env)->m_nTextHeight == -1 || spriteBase(self, env)->m_bDirty)
        redraw(self, env);
    return textSlots(self, env)->m_nTextHeight;
}

// The average over the lines the field holds now, without a redraw first: a text height of 60 over
// 4 lines gives 15. In a shrunk label this is the unscaled height.
double iosText_TextLineHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom tf = field(self, env);
    return kit::toNumber(kit::get(env, api::Member::TextField_textHeight, tf))
        / kit::toNumber(kit::get(env, api::Member::TextField_numLines, tf));
}

} // namespace mvmplus::courseplayer::compiled
