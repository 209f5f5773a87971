// qxSmoothTextInput: the text entry field. The editable text field sits in a frame (inside a
// scrolling panel when multi-line); the object's "_Text" carries the text in the resume data and a
// bound course variable is written only at the four commit moments (focus out, Enter in a
// single-line field, slide exit, destruction) and read back when it changes elsewhere.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/DragDropSupport.h"
#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothTextInput.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothTextInput.h"
#include "generated/courseplayer/controls/qxSmoothTextInput.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObjTextInput.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdObjTextInput.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

// Runs an editable text field inside a drawn frame and keeps its text in step with a resume
// variable and, where the data names one, a bound variable. InitData reads the settings, the
// constructor applies them to the field, and Redraw and PositionText handle text, placeholder and
// layout. Typing is detected by comparing the field with m_strLastChangeText, both on change
// events and on each frame. The commit methods write through writeBound, and OnVariableChanged
// brings outside changes back. m_bBound, set by the first Redraw, must be true before slide exit
// or destruction may write.
qxSmoothTextInputInstanceSlots* inputFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxSmoothTextInputInstanceSlots>(env, self);
}

namespace textinputparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;
using tapestry::SpriteObject;

// The key code is the one keyboard events report for Enter. The role and the two state bits follow
// the Active Accessibility values for editable text, focusable and selectable; the state values
// are single bits, meant to be combined with OR.
constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kRoleText = 42;
constexpr uint32_t kFocusable = 0x100000;
constexpr uint32_t kSelectable = 0x200000;

Atom entryField(MethodEnv* env, BaseObject* self) { return kit::A(inputFields(env, self)->m_tfText); }
std::u16string fieldText(MethodEnv* env, BaseObject* self)
{
    return so::textOf(env, kit::get(env, api::Member::TextField_text, entryField(env, self)));
}
// Text set from code does not raise the field's change event, so the new text is first noticed by
// CheckChange on a later frame. The placeholder is not touched either; callers hide or show it
// themselves.
void setFieldText(MethodEnv* env, BaseObject* self, const std::u16string& text)
{
    kit::set(env, api::Member::TextField_text, entryField(env, self), kit::textAtom(env, text));
}
bool numeric(MethodEnv* env, BaseObject* self) { return (inputFields(env, self)->m_bNumeric != 0); }
// Whether a text begins with a number as the standard parseInt reads it.
bool beginsWithNumber(MethodEnv* env, const std::u16string& text)
{
    // The parse stops at the first character that does not fit, so "12abc" passes as 12 and "-3/4"
    // as -3. Empty text and "abc" give NaN and fail.
    return !std::isnan(kit::parseIntOf(env, kit::newText(env, text)));
}
Atom boundVariable(MethodEnv* env, BaseObject* self) { return inputFields(env, self)->m_oBindVar; }
// Needs a bound variable: callers test that one is present before asking for its value.
std::u16string boundValue(MethodEnv* env, BaseObject* self)
{
    return so::textOf(env, kit::get(env, Member::qxVariable_Value, boundVariable(env, self)));
}
// A value as a numeric field shows it: the empty text unless it begins with a number.
std::u16string shownValue(MethodEnv* env, BaseObject* self, const std::u16string& value)
{
    // A numeric field turns "abc" into empty text and leaves "12" as it is; a field that is not
    // numeric shows every value unchanged.
    return numeric(env, self) && !beginsWithNumber(env, value) ? u"" : value;
}
// The text without its trailing carriage returns, as long as more than one character remains.
std::u16string trimmedText(MethodEnv* env, BaseObject* self)
{
    std::u16string text = fieldText(env, self);
    // "ab" followed by two carriage returns becomes "ab", but a text that is a single carriage
    // return is kept, because the loop stops at one character.
    while (text.size() > 1 && text.back() == u'\r')
        text.pop_back();
    return text;
}
// Stores the value and tells listeners only if asked, so that a caller can write an unchanged
// value without setting off reactions to it. The variable must be present.
void writeBound(MethodEnv* env, BaseObject* self, const std::u16string& value, bool notify)
{
    Atom variable = boundVariable(env, self);
    kit::set(env, Member::qxVariable_Value, variable, kit::textAtom(env, value));
    if (notify)
        kit::call(env, Member::qxVariable_NotifyValueChanged, variable);
}
Atom placeholder(MethodEnv* env, BaseObject* self) { return inputFields(env, self)->m_spDisplayText; }
void hidePlaceholder(MethodEnv* env, BaseObject* self)
{
    Atom p = placeholder(env, self);
    // Removes the placeholder only when it is a direct child of this object, which lets callers
    // hide it without first checking whether it is showing.
    if (so::present(p) && kit::get(env, api::Member::DisplayObject_parent, p) == self->toAtom())
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), p);
}
void showPlaceholder(MethodEnv* env, BaseObject* self)
{
    Atom p = placeholder(env, self);
    if (so::present(p))
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), p);
}
// Builds a new format from the members InitData filled, so it has to be called after them. Both
// the constructor and PositionText set it as the field's default format.
Atom newTextFormat(MethodEnv* env, BaseObject* self)
{
    Atom format = kit::construct(env, api::Type::TextFormat, kit::A(inputFields(env, self)->m_strFont),
        kit::num(env, inputFields(env, self)->m_nFontSize), kit::Ai(env, inputFields(env, self)->m_nTextColor),
        kit::A(inputFields(env, self)->m_bBold != 0));
    std::u16string align = so::textOf(env, kit::A(inputFields(env, self)->m_strAlign));
    // Alignments other than "right" and "center" fall back to left; empty text and "justify" both
    // end there.
    const char* side = align == u"right" ? "right" : align == u"center" ? "center" : "left";
    kit::set(env, api::Member::TextFormat_align, format, kit::textAtom(env, side));
    return format;
}

// The key typed between two texts: none, "DELETE", the whole new text, or the changed run.
std::u16string typedKey(const std::u16string& now, const std::u16string& before)
{
    if (now == before)
        return u"";
    // A shorter text counts as a deletion even if characters were replaced as well, for example
    // when a selection of five is overwritten by one letter.
    if (now.empty() || now.size() < before.size())
        return u"DELETE";
    if (before.empty())
        return now;
    size_t shorter = std::min(now.size(), before.size());
    // m ends at the first position where the texts differ, counted from the front. For "abc"
    // turning into "abXc" it is 2.
    size_t m = 0;
    while (m < shorter && now[m] == before[m])
        ++m;
    // e is the last differing position in the new text, found by comparing from the back. In
    // "abXc" the final c matches and X does not match b, so e is 4 - 1 - 1 = 2. It stays -1 when
    // the whole shorter text matches.
    long e = -1;
    for (size_t k = 0; k < shorter; ++k) {
        if (now[now.size() - 1 - k] != before[before.size() - 1 - k]) {
            e = long(now.size() - 1 - k);
            break;
        }
    }
    // Repeated letters can put e before m: from "ab" to "aab" m is 1 and e stays -1. Taking the
    // larger gives end 1 and the result "a", and the length below cannot go negative.
    size_t end = size_t(std::max(e, long(m)));
    // Both ends are included. "abc" to "abXc" yields "X", and pasting XY into "ab" to make "aXYb"
    // has m 1 and end 2 and yields "XY".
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
    // InitData reads its settings from this field, so it is stored before the base is constructed.
    kit::storeCoerced(self, &inputFields(env, self)->m_dataTextInput, data);
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabSupported = true;
    // The shapes and the text field also come before the base construction, because Redraw and
    // PositionText use them without testing for null and must not run before they exist.
    kit::storeCoerced(self, &inputFields(env, self)->m_spBorder, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &inputFields(env, self)->m_shHover, kit::construct(env, api::Type::Shape));
    Atom tf = kit::construct(env, api::Type::TextField);
    kit::storeCoerced(self, &inputFields(env, self)->m_tfText, tf);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    Atom me = self->toAtom();

    // The placeholder is an ordinary text object made from the same data block as the input, at
    // scale 100, so that it is not given the input's own scale a second time.
    Atom text = kit::construct(env, Type::qdObjText);
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, xscale), kit::num(env, 100));
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, yscale), kit::num(env, 100));
    kit::setFieldOf(env, text, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data),
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data)));
    Atom shown = kit::construct(
        env, Type::qxText, handler, nullObjectAtom, text, nullObjectAtom, trueAtom, nullStringAtom, falseAtom);
    kit::set(env, Member::qxText_HideBg, shown, trueAtom);
    // The placeholder is drawn over the field, so it and its children must ignore the mouse;
    // otherwise a click on it would not reach the field to give it focus.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, shown, falseAtom);
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, shown, falseAtom);
    kit::storeCoerced(self, &inputFields(env, self)->m_spDisplayText, shown);

    // This and the other settings applied below are filled in by InitData, which the constructor
    // does not call itself. They can be read only after the base construction above.
    bool multiline = (inputFields(env, self)->m_bMultiline != 0);
    kit::set(env, api::Member::TextField_type, tf, kit::textAtom(env, "input"));
    // A limit of 0 means no limit to the field.
    kit::set(env, api::Member::TextField_maxChars, tf, kit::Ai(env, inputFields(env, self)->m_nMaxChars));
    kit::set(env, api::Member::TextField_multiline, tf, kit::A(multiline));
    kit::set(env, api::Member::TextField_wordWrap, tf, kit::A(multiline));
    // With embedded fonts off the field draws with device fonts, which is what lets the "_sans"
    // fallback from InitData work.
    kit::set(env, api::Member::TextField_embedFonts, tf, falseAtom);
    // Only focusIn is registered here; the matching focusOut listener is added by StartTextFocus
    // for as long as the field has focus.
    ctl::objectListen(env, self, tf, "focusIn", Member::qxSmoothTextInput_StartTextFocus);
    Atom slideContainer = kit::get(env, Member::qxStageObject_SlideContainer, me);
    // Leaving the slide is one of the commit moments. An input without a slide container has no
    // such event and relies on the other commits.
    if (so::present(slideContainer))
        ctl::objectListen(
            env, self, slideContainer, "qx_slide_transition_out", Member::qxSmoothTextInput_UpdateBoundVar);
    // In a multi-line field Enter starts a new line, so the commit on Enter is attached to
    // single-line fields only.
    if (!multiline)
        ctl::objectListen(env, self, tf, "keyDown", Member::qxSmoothTextInput_CheckKeyUp);
    // Digits, minus, point and slash can be typed. The restriction applies to user input only and
    // not to text set from code, which is why shownValue and the Text setter check numeric values
    // on their own.
    if (tp::numeric(env, self))
        kit::set(env, api::Member::TextField_restrict, tf, kit::textAtom(env, "0-9\\-\\.\\/"));
    // A default format applies to text set after it, so it is in place before the field receives
    // any text.
    kit::set(env, api::Member::TextField_defaultTextFormat, tf, tp::newTextFormat(env, self));
    qxSmoothTextInput_BuildColorList(self, env);
    // The frame is added before the field or its panel, which keeps its fill behind the text.
    kit::call(env, Member::qxSprite_addChild, me, kit::A(inputFields(env, self)->m_spBorder));
    if (multiline) {
        // A multi-line field lives in the scroll panel's container and not directly in this
        // object. PositionText therefore places it relative to the panel.
        Atom panel = kit::construct(env, Type::qxSmoothScrollArea, handler, parent, nullObjectAtom, slide);
        kit::storeCoerced(self, &inputFields(env, self)->m_spScrollArea, panel);
        kit::call(env, api::Member::DisplayObjectContainer_addChild,
            kit::call(env, Member::qxSmoothScrollArea_GetContainer, panel, trueAtom), tf);
        kit::call(env, Member::qxSprite_addChild, me, panel);
        // Listening to both key events adjusts the panel when a key goes down and again once it is
        // released, by which time the typed character is in the text.
        ctl::objectListen(env, self, tf, "keyDown", Member::qxSmoothTextInput_AdjustScroll);
        ctl::objectListen(env, self, tf, "keyUp", Member::qxSmoothTextInput_AdjustScroll);
    } else {
        kit::call(env, Member::qxSprite_addChild, me, tf);
    }
    ctl::objectListen(env, self, tf, "change", Member::qxSmoothTextInput_KeyboardTextChanged);
    // An existing variable manager is reused, so its other variables are kept; a new one is made
    // only if the object has none.
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (!so::present(manager)) {
        manager = kit::construct(env, Type::qxVariableManager, nullObjectAtom, me);
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager, manager);
    }
    // GetResumeData and SetResumeData look the variable up by this exact name, so the three places
    // have to change together.
    kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, "_Text"),
        kit::textAtom(env, "string"), kit::textAtom(env, ""), trueAtom);
    // With the click area out of the tab order, Tab reaches the text field itself and does not
    // stop twice on one input.
    Atom clickArea = kit::A(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_spClickArea);
    if (so::present(clickArea))
        kit::set(env, api::Member::InteractiveObject_tabEnabled, clickArea, falseAtom);
    kit::set(env, api::Member::InteractiveObject_tabEnabled, tf,
        kit::A((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabSupported != 0)
            && mvmplus::atomToBoolean(kit::get(env, Member::qxStageObject_TabEnabled, me))));
    // The text field receives the mouse itself, so its events are passed to the object's handler;
    // this lets mouse triggers on the object respond over the text.
    ctl::objectListen(env, self, tf, "rollOver", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, tf, "rollOut", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, tf, "click", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, tf, "doubleClick", Member::qxStageObject_HandleMouseEvent);
    ctl::objectListen(env, self, tf, "mouseDown", Member::qxStageObject_HandleMouseEvent);
    // Focus given to the object itself, not to the field, is moved into the field by this handler.
    ctl::objectListen(env, self, me, "focusIn", Member::qxSmoothTextInput_HandleFocusIn);
    // Checking once per frame also catches text changes that arrive without a change event.
    ctl::objectListen(env, self, me, "enterFrame", Member::qxSmoothTextInput_CheckChange);
    kit::storeString(
        self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strAccType, kit::newText(env, "input"));
    kit::call(env, Member::qxStageObject_SetAccProperties, me, kit::textAtom(env, ""),
        mvmplus::uintAtom(env->core(), tp::kRoleText), nullStringAtom, nullObjectAtom);
}

void qxSmoothTextInput_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = inputFields(env, self)->m_dataTextInput;
    // Without data the members keep the values they have and no variable is bound.
    if (!so::present(data))
        return;
    inputFields(env, self)->m_nMarginLeft
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, marginleft)));
    inputFields(env, self)->m_nMarginRight
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, marginright)));
    inputFields(env, self)->m_nMarginTop
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, margintop)));
    inputFields(env, self)->m_nMarginBottom
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, marginbottom)));
    inputFields(env, self)->m_nMaxChars
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, maxchars)));
    inputFields(env, self)->m_bNumeric
        = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, numeric)));
    inputFields(env, self)->m_bMultiline
        = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, multiline)));
    inputFields(env, self)->m_bBold
        = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, bold)));
    inputFields(env, self)->m_nFontSize
        = so::numberOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, fontsize)));
    kit::storeString(self, &inputFields(env, self)->m_strAlign,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, align)))));
    // The colour arrives as text and is parsed, so "0xFF0000" becomes 16711680. Text that is not a
    // number gives NaN, which is turned into 0, black, before the conversion to an integer.
    double colour = kit::parseIntOf(env,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, textcolor)))));
    inputFields(env, self)->m_nTextColor = std::isnan(colour) ? 0 : mvmplus::doubleToInt32(colour);
    std::u16string font = so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, font)));
    // An empty font name falls back to "_sans", the player's generic device font.
    kit::storeString(self, &inputFields(env, self)->m_strFont, kit::newText(env, font.empty() ? u"_sans" : font));
    std::u16string bind
        = so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjTextInputInstanceSlots, bindto)));
    // With no variable named, m_oBindVar stays unset, and the commit methods test for that before
    // they write.
    if (bind.empty())
        return;
    Atom variable
        = kit::call(env, Member::qxObjectSprite_GetVariable, self->toAtom(), kit::textAtom(env, bind), trueAtom);
    // A name that leads to no variable leaves the field unbound; it then works as a plain input.
    if (!so::present(variable))
        return;
    kit::storeCoerced(self, &inputFields(env, self)->m_oBindVar, variable);
    // Listening begins only once m_oBindVar is stored, so a change event finds the binding
    // complete.
    ctl::objectListen(env, self, variable, "qx_evt_var_changed", Member::qxSmoothTextInput_OnVariableChanged);
}

String* qxSmoothTextInput_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Callers get the text without trailing carriage returns, while the field itself keeps them.
    return kit::newText(env, textinputparts::trimmedText(env, self));
}

// A numeric field takes only a text that begins with a number: the bound variable's value is the
// one checked when the field is bound, the text itself when it is not.
void qxSmoothTextInput_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    std::u16string text = value ? kit::units(value) : u"";
    // The text goes in first and is checked afterwards. In an unbound numeric field "abc" is set
    // and then cleared, while "12" stays.
    tp::setFieldText(env, self, text);
    if (tp::numeric(env, self)) {
        std::u16string checked = so::present(tp::boundVariable(env, self)) ? tp::boundValue(env, self) : text;
        if (!tp::beginsWithNumber(env, checked))
            tp::setFieldText(env, self, u"");
    }
    // Only hiding is done here. When the text ends up empty, the placeholder comes back at the
    // next Redraw or when focus leaves the field.
    if (!tp::fieldText(env, self).empty())
        tp::hidePlaceholder(env, self);
}

String* qxSmoothTextInput_GetResumeData(tapestry::SpriteObject* self, bool force, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // An object that is not to be resumed gives empty text unless the caller forces the data.
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bResume != 0) && !force)
        return kit::newText(env, "");
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    // The field's current text is copied into "_Text" before the base collects the data; otherwise
    // the saved state would hold whatever the variable held last.
    Atom variable = kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, "_Text"));
    if (so::present(variable))
        kit::set(env, Member::qxVariable_Value, variable,
            kit::get(env, api::Member::TextField_text, textinputparts::entryField(env, self)));
    Atom data = kit::callSuper(env, Member::qxStageObject_GetResumeData, self, falseAtom);
    return kit::newText(env, so::textOf(env, data));
}

// The saved text comes back into the field; the bound variable is not written.
void qxSmoothTextInput_SetResumeData(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The base runs first because it is what restores the variables; "_Text" read any earlier
    // would still have its old value.
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    Atom variable = kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, "_Text"));
    std::u16string saved
        = so::present(variable) ? so::textOf(env, kit::get(env, Member::qxVariable_Value, variable)) : u"";
    // A saved text that does not begin with a number shows as empty in a numeric field.
    tp::setFieldText(env, self, tp::shownValue(env, self, saved));
    // A disabled field hides the placeholder even when it is empty, in line with Redraw, which
    // shows it only while the field is enabled.
    if (!tp::fieldText(env, self).empty() || !(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bEnabled != 0))
        tp::hidePlaceholder(env, self);
}

void qxSmoothTextInput_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    // From here on the field counts as having taken its value from the variable. UpdateBoundVar
    // and Destroy test the flag, so an input that was never drawn does not overwrite the variable
    // with its empty text.
    inputFields(env, self)->m_bBound = true;
    Atom me = self->toAtom();
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, me);
    // The bound value replaces the text only while the field does not have focus. Without that
    // test a redraw during typing would throw away what has not been committed yet.
    if (so::present(tp::boundVariable(env, self)) && so::present(stage)
        && kit::get(env, api::Member::Stage_focus, stage) != tp::entryField(env, self))
        tp::setFieldText(env, self, tp::shownValue(env, self, tp::boundValue(env, self)));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    bool enabled = (kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bEnabled != 0);
    if (tp::fieldText(env, self).empty() && enabled) {
        Atom p = tp::placeholder(env, self);
        tp::showPlaceholder(env, self);
        kit::set(env, Member::qxStageObject_x, p, kit::num(env, 6));
        // A multi-line placeholder starts near the top; a single-line one is centred and raised by
        // one. With a height of 30 and a text height of 16 that gives (30 - 16) * 0.5 - 1 = 6.
        double y = (inputFields(env, self)->m_bMultiline != 0)
            ? 6
            : (sprite->m_nHeight - so::numberOf(kit::get(env, Member::qxText_VectorHeight, p))) * 0.5 - 1;
        kit::set(env, Member::qxStageObject_y, p, kit::num(env, y));
    } else {
        tp::hidePlaceholder(env, self);
    }
    // Runs after the text has been settled above, because a single-line layout measures that text.
    qxSmoothTextInput_PositionText(self, env);
    Atom g = kit::get(env, api::Member::Shape_graphics, kit::A(inputFields(env, self)->m_spBorder));
    kit::call(env, api::Member::Graphics_clear, g);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    Atom colours = inputFields(env, self)->m_listColors;
    // The outer frame is drawn at full size, the background one pixel inside it, and the inner
    // frame last so that the background does not cover it. At 200 by 30 the inner two measure 198
    // by 28.
    tapestry::scrolling::drawFrame(env, g, 0, 0, w, h, ctl::tableColour(env, colours, "stroke"));
    tapestry::scrolling::drawFill(env, g, 1, 1, w - 2, h - 2, ctl::tableColour(env, colours, "bg"));
    tapestry::scrolling::drawFrame(env, g, 1, 1, w - 2, h - 2, ctl::tableColour(env, colours, "inner"));
    // A "dynamic" field shows its text but cannot be edited, so this line is what keeps a disabled
    // input from being typed into.
    kit::set(
        env, api::Member::TextField_type, tp::entryField(env, self), kit::textAtom(env, enabled ? "input" : "dynamic"));
}

void qxSmoothTextInput_PositionText(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    int32_t left = inputFields(env, self)->m_nMarginLeft, right = inputFields(env, self)->m_nMarginRight;
    int32_t top = inputFields(env, self)->m_nMarginTop, bottom = inputFields(env, self)->m_nMarginBottom;
    Atom tf = tp::entryField(env, self);
    if ((inputFields(env, self)->m_bMultiline != 0)) {
        kit::set(env, api::Member::DisplayObject_width, tf, kit::num(env, w - (left + right)));
        kit::set(env, api::Member::DisplayObject_height, tf, kit::num(env, h - (top + bottom)));
        // The panel itself sits at 1, so one is taken off the margin: a left margin of 5 gives 4
        // inside the panel and 5 in the object. With a margin of 0 the maximum keeps the position
        // from going to -1.
        kit::set(env, api::Member::DisplayObject_x, tf, kit::num(env, std::max(0, left - 1)));
        kit::set(env, api::Member::DisplayObject_y, tf, kit::num(env, std::max(0, top - 1)));
        Atom panel = inputFields(env, self)->m_spScrollArea;
        // The panel is inset by one pixel on each side, which leaves the outer frame visible
        // around it.
        if (so::present(panel)) {
            kit::set(env, Member::qxStageObject_x, panel, kit::num(env, 1));
            kit::set(env, Member::qxStageObject_y, panel, kit::num(env, 1));
            kit::set(env, Member::qxSprite_width, panel, kit::num(env, w - 2));
            kit::set(env, Member::qxSprite_height, panel, kit::num(env, h - 2));
        }
        return;
    }
    // The field's own text is used for measuring below, so it is put aside here and restored once
    // the height is known.
    std::u16string saved = tp::fieldText(env, self);
    tp::setFieldText(env, self, u"");
    kit::set(env, api::Member::TextField_defaultTextFormat, tf, tp::newTextFormat(env, self));
    // A sample with a tall letter and a descender gives a full line height that does not depend on
    // what the user has typed, even when that is nothing.
    tp::setFieldText(env, self, u"Ay");
    // Auto-sizing makes the field fit the sample so its height can be read. It has to be off again
    // before the height is set, or the field would go back to fitting its text.
    kit::set(env, api::Member::TextField_autoSize, tf, kit::textAtom(env, "left"));
    double lineHeight = mvmplus::doubleToInt32(so::numberOf(kit::get(env, api::Member::DisplayObject_height, tf)));
    kit::set(env, api::Member::TextField_autoSize, tf, kit::textAtom(env, "none"));
    // The field is at least as tall as the object, so a click anywhere in its height lands on the
    // text field.
    lineHeight = std::max(lineHeight, h);
    kit::set(env, api::Member::DisplayObject_height, tf, kit::num(env, lineHeight));
    kit::set(env, api::Member::DisplayObject_width, tf, kit::num(env, w - (left + right)));
    // The restored text passes the numeric check again, so a numeric field cannot come out of the
    // layout showing text that does not begin with a number.
    tp::setFieldText(env, self, tp::shownValue(env, self, saved));
    kit::set(env, api::Member::DisplayObject_x, tf, kit::num(env, left));
    double inner = h - (top + bottom);
    // A field taller than the space between the margins is centred on the object: measured 20 in a
    // height of 14 gives (14 - 20) * 0.5 = -3. Otherwise the text is centred in the inner height.
    // With height 30, no margins and a text height of 16 that is (30 - 20) * 0.5 = 5. The result
    // is never less than the top margin.
    double y = lineHeight > inner
        ? (h - lineHeight) * 0.5
        : std::max<double>(top,
            top
                + mvmplus::doubleToInt32(
                    (inner - (so::numberOf(kit::get(env, api::Member::TextField_textHeight, tf)) + 4)) * 0.5));
    kit::set(env, api::Member::DisplayObject_y, tf, kit::num(env, y));
}

// A multi-line field keeps the end of its text, where the caret is, in view.
void qxSmoothTextInput_AdjustScroll(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // Single-line fields have no panel and leave here.
    Atom panel = inputFields(env, self)->m_spScrollArea;
    if (!so::present(panel))
        return;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    int32_t left = inputFields(env, self)->m_nMarginLeft, right = inputFields(env, self)->m_nMarginRight;
    int32_t top = inputFields(env, self)->m_nMarginTop, bottom = inputFields(env, self)->m_nMarginBottom;
    Atom tf = tp::entryField(env, self);
    // Auto-size is switched off and the full width restored before measuring, so the text is
    // judged as if no scroll bar were there, whatever the previous call left behind.
    kit::set(env, api::Member::TextField_autoSize, tf, kit::textAtom(env, "none"));
    kit::set(env, api::Member::DisplayObject_width, tf, kit::num(env, sprite->m_nWidth - (left + right)));
    double textHeight = so::numberOf(kit::get(env, api::Member::TextField_textHeight, tf));
    // Text that exactly fits does not scroll: in a panel of 100 with margins of 5 and 5, a text
    // height of 90 fits, while 91 scrolls and sets the content height to 91 + 10 + 10 = 111.
    if (so::numberOf(kit::get(env, Member::qxSprite_height, panel)) < textHeight + top + bottom) {
        // The scroll bar takes the place of the right margin. At a width of 300, a left margin of
        // 5 and a bar of 12, the field becomes 300 - (5 + 12 + 1) = 282 wide.
        kit::set(env, api::Member::DisplayObject_width, tf,
            kit::num(env,
                sprite->m_nWidth
                    - (left + so::numberOf(kit::get(env, Member::qxSmoothScrollArea_BarWidth, panel)) + 1)));
        // The narrower field may wrap into more lines, so it sizes itself to its text; the scroll
        // target below then uses the height it really has.
        kit::set(env, api::Member::TextField_autoSize, tf, kit::textAtom(env, "left"));
        kit::set(env, Member::qxSmoothScrollArea_ContentHeight, panel,
            kit::Ai(env, mvmplus::doubleToInt32(textHeight + top + bottom + 10)));
        // The panel is redrawn with the new content height before it is told to scroll, so that
        // the scroll works on the current range.
        kit::call(env, Member::qxSmoothScrollArea_Redraw, panel);
        kit::call(env, Member::qxSmoothScrollArea_ScrollTo, panel,
            kit::num(env, so::numberOf(kit::get(env, api::Member::DisplayObject_height, tf)) + top));
        return;
    }
    // Text that fits gets a field as tall as the panel, so clicks below the last line still reach
    // it. The height holds because auto-size was switched off above.
    kit::set(env, api::Member::DisplayObject_height, tf,
        kit::num(env, so::numberOf(kit::get(env, Member::qxSprite_height, panel))));
    kit::set(
        env, Member::qxSmoothScrollArea_ContentHeight, panel, kit::Ai(env, mvmplus::doubleToInt32(textHeight + 2)));
    kit::call(env, Member::qxSmoothScrollArea_Redraw, panel);
}

void qxSmoothTextInput_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    // Redraw looks up "stroke", "bg" and "inner" by these names, so a renamed entry has to change
    // there too. The input's data is passed along with the defaults when the table is built.
    const sc::DefaultColour defaults[] = {
        { "bg", sc::gradient(0xF4F4F4, 1, 0, 0xFFFFFF, 1, 255) },
        { "hover", sc::solid(0x6BF8FF) },
        { "stroke", sc::solid(0xA0A0A0) },
        { "inner", sc::solid(0xF9F9F9) },
    };
    sc::buildColourTable(env, self, inputFields(env, self)->m_dataTextInput, defaults);
}

void qxSmoothTextInput_StartTextFocus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    // The focusOut listener lasts for one period of focus; EndTextFocus removes it again.
    ctl::objectListen(env, self, tp::entryField(env, self), "focusOut", Member::qxSmoothTextInput_EndTextFocus);
    tp::hidePlaceholder(env, self);
    kit::call(env, Member::qxStageObject_DoReceivedFocus, self->toAtom(), nullObjectAtom);
}

void qxSmoothTextInput_EndTextFocus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace so = tapestry::stageobjects;
    ctl::objectUnlisten(env, self, tp::entryField(env, self), "focusOut", Member::qxSmoothTextInput_EndTextFocus);
    // An empty field gets its placeholder back, but only while enabled, the same condition as in
    // Redraw.
    if (tp::fieldText(env, self).empty() && (kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bEnabled != 0))
        tp::showPlaceholder(env, self);
    // The value is written and announced on every loss of focus, changed or not. This comes before
    // the base's focus handling, so reactions to the lost focus already see the new value.
    if (so::present(tp::boundVariable(env, self)))
        tp::writeBound(env, self, tp::trimmedText(env, self), true);
    kit::call(env, Member::qxStageObject_DoLoseFocus, self->toAtom(), nullObjectAtom);
}

void qxSmoothTextInput_HandleFocusIn(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (!tapestry::stageobjects::present(stage))
        return;
    Atom tf = tp::entryField(env, self);
    // Focus lands on the object when it is given focus from outside; it is handed on to the field
    // so that the keys go there.
    kit::set(env, api::Member::Stage_focus, stage, tf);
    std::u16string text = tp::fieldText(env, self);
    // Selecting the whole text means the next character typed replaces it.
    if (!text.empty())
        kit::call(env, api::Member::TextField_setSelection, tf, kit::Ai(env, 0), kit::Ai(env, int32_t(text.size())));
}

// Enter commits a single-line field, and only a text that differs from the bound value.
void qxSmoothTextInput_CheckKeyUp(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // Listens to the key going down, despite the name, and lets keys other than Enter pass
    // untouched.
    if (!event
        || uint32_t(so::intOf(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom()))) != tp::kKeyEnter)
        return;
    if (!so::present(tp::boundVariable(env, self)))
        return;
    std::u16string text = tp::fieldText(env, self);
    // Pressing Enter again on the same text does not announce a change a second time.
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
        = tp::typedKey(now, tapestry::stageobjects::textOf(env, kit::A(inputFields(env, self)->m_strLastChangeText)));
    // The new text is recorded before anything is sent, so neither the frame check nor a listener
    // that leads back here reports the same change twice.
    kit::storeString(self, &inputFields(env, self)->m_strLastChangeText, kit::newText(env, now));
    if (key.size() != 1 || key == u"DELETE")
        return;
    // Comparing both cases finds out whether shift was needed: "A" equals its upper case and
    // differs from its lower case, so shift is set; "a" differs from its upper case; "5" is the
    // same in both, so shift stays off.
    std::u16string upper
        = kit::textOf(env, kit::call(env, builtin::Member::String_toUpperCase, kit::textAtom(env, key)));
    std::u16string lower
        = kit::textOf(env, kit::call(env, builtin::Member::String_toLowerCase, kit::textAtom(env, key)));
    bool shift = key == upper && key != lower;
    // The character code is the letter as typed and the key code its upper case, the way a
    // keyboard reports letters: "a" gives 97 and 65, while "5" gives 53 for both.
    Atom event = kit::construct(env, api::Type::KeyboardEvent, kit::textAtom(env, "keyDown"), trueAtom, falseAtom,
        mvmplus::uintAtom(env->core(), key[0]), mvmplus::uintAtom(env->core(), upper.empty() ? key[0] : upper[0]),
        mvmplus::uintAtom(env->core(), 0), falseAtom, falseAtom, kit::A(shift));
    // Sent from the object and not from the text field, so key triggers on the object fire without
    // running the field's own key listeners.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void qxSmoothTextInput_CheckChange(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    // After a normal change event the two texts already agree, so this does nothing on most
    // frames. The handler does not use its event, so null can be passed.
    if (tp::fieldText(env, self)
        != tapestry::stageobjects::textOf(env, kit::A(inputFields(env, self)->m_strLastChangeText)))
        qxSmoothTextInput_KeyboardTextChanged(self, nullptr, env);
}

void qxSmoothTextInput_UpdateBoundVar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace so = tapestry::stageobjects;
    // Does nothing without a variable, or before the first Redraw has brought the variable's value
    // into the field.
    if (!so::present(tp::boundVariable(env, self)) || !(inputFields(env, self)->m_bBound != 0))
        return;
    std::u16string text = tp::fieldText(env, self);
    // The comparison has to come before the write, since afterwards the two are equal. The value
    // is stored either way, but listeners hear of it only if it differs.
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
    Atom variable = kit::get(env, Member::qxVariableEvent_Variable, event->toAtom());
    std::u16string value
        = so::present(variable) ? so::textOf(env, kit::get(env, Member::qxVariable_Value, variable)) : u"";
    // A commit by this field comes back as a change event with the text it already shows.
    // Returning here leaves the field and its caret alone and ends the round trip.
    if (value == tp::trimmedText(env, self))
        return;
    // Going through the setter also hides the placeholder. In a numeric field a new value of "abc"
    // arrives there as empty text.
    qxSmoothTextInput_Text_set(self, kit::newText(env, tp::shownValue(env, self, value)), env);
}

uint32_t qxSmoothTextInput_GetAccStateImpl(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    uint32_t base = mvmplus::atomToUint32(kit::callSuper(env, Member::qxStageObject_GetAccStateImpl, self));
    // Adds the two bits without clearing any that the base reported; a base state of 0 gives
    // 0x300000.
    return base | tp::kFocusable | tp::kSelectable;
}

void qxSmoothTextInput_AnimationComplete(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom animation = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_animateAction;
    // Only the end of a transition in lays the text out again. The animation is read before the
    // base handler runs, so the check does not depend on what the base does with it.
    if (so::boolOf(kit::getIfAny(env, Member::qxAnimation_TransitionIn, animation)))
        qxSmoothTextInput_PositionText(self, env);
    kit::callSuper(env, Member::qxStageObject_AnimationComplete, self, event ? event->toAtom() : nullObjectAtom);
}

void qxSmoothTextInput_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace tp = textinputparts;
    namespace so = tapestry::stageobjects;
    // The last commit happens before the base is destroyed, while the field and the variable can
    // still be used. As in UpdateBoundVar, an input that was never drawn writes nothing.
    if (so::present(tp::boundVariable(env, self)) && (inputFields(env, self)->m_bBound != 0))
        tp::writeBound(env, self, tp::trimmedText(env, self), true);
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

String* qxSmoothTextInput_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Extends the stage object's type path, so a base type of "a" would give "a/textinput".
    Atom base = kit::getSuper(env, Member::qxStageObject_ObjectType, self);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/textinput");
}

} // namespace mvmplus::courseplayer::compiled
