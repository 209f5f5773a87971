// The scripted members of the text engine's value classes: the constructors of FontDescription,
// ElementFormat and FontMetrics, which pass every value through the checking setters in a fixed
// order, and the clones, which rebuild an unlocked copy through the constructor.

#include "generated/api/ApiLibrary/ContentElement.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/ElementFormat.h"
#include "generated/api/ApiLibrary/FontDescription.h"
#include "generated/api/ApiLibrary/FontMetrics.h"
#include "generated/api/ApiLibrary/GraphicElement.h"
#include "generated/api/ApiLibrary/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/SpaceJustifier.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TabStop.h"
#include "generated/api/ApiLibrary/Ids/TextJustifier.h"
#include "generated/api/ApiLibrary/Objects/FontMetrics.h"
#include "generated/api/ApiLibrary/Objects/TextJustifier.h"
#include "generated/api/ApiLibrary/SpaceJustifier.h"
#include "generated/api/ApiLibrary/TabStop.h"
#include "generated/api/ApiLibrary/TextBlock.h"
#include "generated/api/ApiLibrary/TextElement.h"
#include "generated/api/ApiLibrary/TextJustifier.h"
#include "generated/api/ApiLibrary/TextLine.h"
#include "generated/api/ApiLibrary/TextLineMirrorRegion.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <span>

namespace mvmplus::api::compiled {

namespace {

// The ElementFormat constructor's parameters.
constexpr size_t kMostArguments = 17;

// new C(arguments...) of the class itself. The arguments stay on the stack until the constructor
// has read them.
BaseObject* newEngineValue(MethodEnv* env, uint32_t classNumber, std::span<const Atom> arguments = {})
{
    // The toplevel is cast without a check, so this works only for code running under a player
    // toplevel, which holds the API classes by number.
    ClassClosure* cls = static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(classNumber);
    // Slot 0 holds the class itself as the receiver and the arguments follow from slot 1, so the
    // array needs one place more than the longest argument list. The places left over are zero.
    Atom argv[kMostArguments + 1] = { cls->toAtom() };
    // Nothing here checks the size: a caller may pass at most kMostArguments values. A constructor
    // with more parameters needs that constant raised first.
    std::copy(arguments.begin(), arguments.end(), argv + 1);
    // The count leaves out the receiver: it is 6 for a FontDescription clone, 17 for an
    // ElementFormat clone and 0 for a default description.
    return atomObject(cls->construct(static_cast<int32_t>(arguments.size()), argv));
}

} // namespace

// The setters run in parameter order, so when one of them throws, the properties before it are
// already set and those after it are not.
void FontDescription_constructor(tapestry::FontDescriptionObject* self, String* fontName, String* fontWeight,
    String* fontPosture, String* fontLookup, String* renderingMode, String* cffHinting, MethodEnv*)
{
    native::FontDescription_fontName_set(self, fontName);
    native::FontDescription_fontWeight_set(self, fontWeight);
    native::FontDescription_fontPosture_set(self, fontPosture);
    native::FontDescription_fontLookup_set(self, fontLookup);
    native::FontDescription_renderingMode_set(self, renderingMode);
    native::FontDescription_cffHinting_set(self, cffHinting);
}

void FontDescription_classInit(tapestry::FontDescriptionClass*, MethodEnv*) { }

// The copy is made by class number and not from the object's own class, so an instance of a
// subclass is cloned as a plain FontDescription.
tapestry::FontDescriptionObject* FontDescription_clone(tapestry::FontDescriptionObject* self, MethodEnv* env)
{
    // The constructor takes these by position, so the getters must stay in the order of its
    // parameters. All six are passed, which leaves none of its defaults in play.
    const Atom arguments[] = { stringAtom(native::FontDescription_fontName_get(self)),
        stringAtom(native::FontDescription_fontWeight_get(self)),
        stringAtom(native::FontDescription_fontPosture_get(self)),
        stringAtom(native::FontDescription_fontLookup_get(self)),
        stringAtom(native::FontDescription_renderingMode_get(self)),
        stringAtom(native::FontDescription_cffHinting_get(self)) };
    return static_cast<tapestry::FontDescriptionObject*>(newEngineValue(env, ClassNumber::FontDescription, arguments));
}

// A null description is replaced by a new one with its defaults; storing it locks it.
void ElementFormat_constructor(tapestry::ElementFormatObject* self, tapestry::FontDescriptionObject* fontDescription,
    double fontSize, uint32_t color, double alpha, String* textRotation, String* dominantBaseline,
    String* alignmentBaseline, double baselineShift, String* kerning, double trackingRight, double trackingLeft,
    String* locale, String* breakOpportunity, String* digitCase, String* digitWidth, String* ligatureLevel,
    String* typographicCase, MethodEnv* env)
{
    // The replacement is built with no arguments, so the defaults come from the FontDescription
    // constructor's own declaration. Each format made this way gets a description of its own and
    // shares it with no other format.
    if (!fontDescription) {
        fontDescription
            = static_cast<tapestry::FontDescriptionObject*>(newEngineValue(env, ClassNumber::FontDescription));
    }
    // The description is stored before the other values are checked, so one passed in by the
    // caller is already locked if a later setter throws.
    native::ElementFormat_fontDescription_set(self, fontDescription);
    native::ElementFormat_fontSize_set(self, fontSize);
    native::ElementFormat_color_set(self, color);
    native::ElementFormat_alpha_set(self, alpha);
    native::ElementFormat_textRotation_set(self, textRotation);
    native::ElementFormat_dominantBaseline_set(self, dominantBaseline);
    native::ElementFormat_alignmentBaseline_set(self, alignmentBaseline);
    native::ElementFormat_baselineShift_set(self, baselineShift);
    native::ElementFormat_kerning_set(self, kerning);
    native::ElementFormat_trackingRight_set(self, trackingRight);
    native::ElementFormat_trackingLeft_set(self, trackingLeft);
    native::ElementFormat_locale_set(self, locale);
    native::ElementFormat_breakOpportunity_set(self, breakOpportunity);
    native::ElementFormat_digitCase_set(self, digitCase);
    native::ElementFormat_digitWidth_set(self, digitWidth);
    native::ElementFormat_ligatureLevel_set(self, ligatureLevel);
    native::ElementFormat_typographicCase_set(self, typographicCase);
}

void ElementFormat_classInit(tapestry::ElementFormatClass*, MethodEnv*) { }

// The copy is unlocked and has a copy of the description, which its constructor locks.
tapestry::ElementFormatObject* ElementFormat_clone(tapestry::ElementFormatObject* self, MethodEnv* env)
{
    tapestry::FontDescriptionObject* description = native::ElementFormat_fontDescription_get(self);
    // FontDescription_clone reads its argument at once and needs a real object. A null description
    // stays null here and is turned into a default one by the constructor.
    if (description)
        description = FontDescription_clone(description, env);
    // Numbers and the unsigned color need the core to become atoms, while strings are wrapped
    // without it.
    MvmCore* core = self->core();
    // These 17 values follow the constructor's parameters one for one and fill newEngineValue's
    // array completely: 17 arguments plus the receiver make 18 places. A new format property has
    // to be added here, in the constructor and in kMostArguments together.
    const Atom arguments[] = { description ? description->toAtom() : nullObjectAtom,
        numberAtom(core, native::ElementFormat_fontSize_get(self)),
        uintAtom(core, native::ElementFormat_color_get(self)), numberAtom(core, native::ElementFormat_alpha_get(self)),
        stringAtom(native::ElementFormat_textRotation_get(self)),
        stringAtom(native::ElementFormat_dominantBaseline_get(self)),
        stringAtom(native::ElementFormat_alignmentBaseline_get(self)),
        numberAtom(core, native::ElementFormat_baselineShift_get(self)),
        stringAtom(native::ElementFormat_kerning_get(self)),
        numberAtom(core, native::ElementFormat_trackingRight_get(self)),
        numberAtom(core, native::ElementFormat_trackingLeft_get(self)),
        stringAtom(native::ElementFormat_locale_get(self)),
        stringAtom(native::ElementFormat_breakOpportunity_get(self)),
        stringAtom(native::ElementFormat_digitCase_get(self)), stringAtom(native::ElementFormat_digitWidth_get(self)),
        stringAtom(native::ElementFormat_ligatureLevel_get(self)),
        stringAtom(native::ElementFormat_typographicCase_get(self)) };
    return static_cast<tapestry::ElementFormatObject*>(newEngineValue(env, ClassNumber::ElementFormat, arguments));
}

// The metrics are written straight into the slots with no setter between, so the numbers are kept
// exactly as given, NaN and negative values included.
void FontMetrics_constructor(generated::FontMetricsObject* self, tapestry::RectangleObject* emBox,
    double strikethroughOffset, double strikethroughThickness, double underlineOffset, double underlineThickness,
    double subscriptOffset, double subscriptScale, double superscriptOffset, double superscriptScale, double lineGap,
    MethodEnv*)
{
    auto& slots = self->m_slots;
    // The box is an object reference and is stored through storeRef, while the numbers below need
    // only plain assignment. The metrics keep the caller's rectangle itself and not a copy.
    events::storeRef(slots.emBox, emBox);
    slots.strikethroughOffset = strikethroughOffset;
    slots.strikethroughThickness = strikethroughThickness;
    slots.underlineOffset = underlineOffset;
    slots.underlineThickness = underlineThickness;
    slots.subscriptOffset = subscriptOffset;
    slots.subscriptScale = subscriptScale;
    slots.superscriptOffset = superscriptOffset;
    slots.superscriptScale = superscriptScale;
    slots.lineGap = lineGap;
}

} // namespace mvmplus::api::compiled

// ---- content elements ----

namespace mvmplus::api::compiled {

namespace {

// Writes an atom slot through the collector's write barrier, and only when the atom differs from
// the one already there. The object passed as self must be the one that contains the slot, because
// the barrier is told of that owner.
void storeUserData(BaseObject* self, Atom& slot, Atom value)
{
    if (slot != value)
        atomStoreBarrier(self->core()->gc(), self, &slot, value);
}

ClassClosure* apiClassOf(MethodEnv* env, uint32_t number)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number);
}

// Whether the object being built is of exactly the class (and not of a subclass).
bool builtAs(BaseObject* self, MethodEnv* env, uint32_t number)
{
    // A class's instance traits are one shared object, so comparing pointers is enough. For a
    // GroupElement under construction, the traits are those of GroupElement, and the test against
    // ContentElement is false.
    return self->traits() == apiClassOf(env, number)->ivtable()->traits();
}

} // namespace

// The abstract base: only its subclasses are built.
void ContentElement_constructor(tapestry::ContentElementObject* self, tapestry::ElementFormatObject* elementFormat,
    tapestry::EventDispatcherObject* eventMirror, String* textRotation, MethodEnv* env)
{
    // User data starts as undefined, which a script can tell apart from null. Recreating a line,
    // by contrast, resets it to null.
    storeUserData(self, self->m_slots.userData, undefinedAtom);
    // The element constructors below call this one too, so the test has to be for the exact class:
    // a direct new ContentElement throws, while a TextElement passes and goes on to the setters.
    if (builtAs(self, env, ClassNumber::ContentElement))
        env->toplevel()->throwArgumentError(kErrorClassCannotBeInstantiated, "ContentElement");
    native::ContentElement_elementFormat_set(self, elementFormat);
    native::ContentElement_eventMirror_set(self, eventMirror);
    native::ContentElement_textRotation_set(self, textRotation);
}

void TextElement_constructor(tapestry::TextElementObject* self, String* text,
    tapestry::ElementFormatObject* elementFormat, tapestry::EventDispatcherObject* eventMirror, String* textRotation,
    MethodEnv* env)
{
    // The base part runs first, so the format, mirror and rotation are in place before the text is
    // set, and a throw from one of them leaves the text unset.
    ContentElement_constructor(self, elementFormat, eventMirror, textRotation, env);
    native::TextElement_text_set(self, text);
}

// The holder sprite is made with the element, so that a graphic has a parent in its lines.
void GraphicElement_constructor(tapestry::GraphicElementObject* self, tapestry::DisplayObject* graphic,
    double elementWidth, double elementHeight, tapestry::ElementFormatObject* elementFormat,
    tapestry::EventDispatcherObject* eventMirror, String* textRotation, MethodEnv* env)
{
    // The holder is created ahead of the base constructor, so it exists before any setter runs,
    // including the one that stores the graphic.
    self->holder = static_cast<tapestry::DisplayObject*>(atomObject(events::constructApi(self, ClassNumber::Sprite)));
    ContentElement_constructor(self, elementFormat, eventMirror, textRotation, env);
    native::GraphicElement_elementWidth_set(self, elementWidth);
    native::GraphicElement_elementHeight_set(self, elementHeight);
    // The graphic is set last, once the holder and both sizes are in place.
    native::GraphicElement_graphic_set(self, graphic);
}

void GroupElement_constructor(tapestry::GroupElementObject* self, BaseObject* elements,
    tapestry::ElementFormatObject* elementFormat, tapestry::EventDispatcherObject* eventMirror, String* textRotation,
    MethodEnv* env)
{
    ContentElement_constructor(self, elementFormat, eventMirror, textRotation, env);
    // The children are handed over after the group's own format, mirror and rotation have been
    // accepted.
    native::GroupElement_setElements(self, elements);
}

// The element count is read again on every step.
int32_t GroupElement_getElementIndex(
    tapestry::GroupElementObject* self, tapestry::ContentElementObject* element, MethodEnv*)
{
    for (int32_t i = 0; i < native::GroupElement_elementCount_get(self); ++i) {
        // Elements are compared by identity, so an equal but separate element does not match. If
        // the same element appeared twice, as in a, b, b, looking for b would give 1, the first
        // place.
        if (native::GroupElement_getElementAt(self, i) == element)
            return i;
    }
    // An empty group ends here as well, since the loop body never runs for a count of 0.
    return -1;
}

// ---- justifiers and tab stops ----

void TextJustifier_constructor(
    tapestry::TextJustifierObject* self, String* locale, String* lineJustification, MethodEnv* env)
{
    // The concrete justifiers call this constructor for their base part and pass the test, as
    // their traits differ. A direct new TextJustifier throws before any property is set.
    if (builtAs(self, env, ClassNumber::TextJustifier))
        env->toplevel()->throwArgumentError(kErrorClassCannotBeInstantiated, "TextJustifier");
    native::TextJustifier_setLocale(self, locale);
    native::TextJustifier_lineJustification_set(self, lineJustification);
}

// The base class has nothing concrete to build, so its clone gives null. A subclass that keeps
// this method instead of overriding it makes cloneJustifier give null too.
tapestry::TextJustifierObject* TextJustifier_clone(tapestry::TextJustifierObject*, MethodEnv*) { return nullptr; }

namespace {

// East Asian locales (by their first two characters, case-sensitive) get the East Asian justifier.
tapestry::TextJustifierObject* justifierForLocale(BaseObject* anchor, String* locale, MethodEnv* env)
{
    // The test below needs two characters, so null, an empty string and a single letter such as
    // "e" are refused before substring is called.
    if (!locale || locale->length() < 2)
        env->toplevel()->throwArgumentError(kErrorInvalidParameter);
    // Only the prefix decides: "ja-JP" gives "ja" and matches, "en-US" gives "en" and does not,
    // and "JA" fails because of its case. What follows the second character is not looked at.
    String* language = locale->substring(0, 2);
    MvmCore* core = env->core();
    Atom justifier;
    if (language->equalsLatin1("zh") || language->equalsLatin1("ja") || language->equalsLatin1("ko")) {
        // The whole locale is passed on, not the two letters used for the choice, so "zh-TW" keeps
        // its region in the justifier.
        justifier = events::constructApi(anchor, ClassNumber::EastAsianJustifier,
            { stringAtom(locale), stringAtom(core->internConstantString("allButLast")),
                stringAtom(core->internConstantString("pushInKinsoku")) });
    } else {
        // Other languages start with unjustified lines and letter spacing off. This is also what a
        // text block gets when it is built without a justifier.
        justifier = events::constructApi(anchor, ClassNumber::SpaceJustifier,
            { stringAtom(locale), stringAtom(core->internConstantString("unjustified")), falseAtom });
    }
    return static_cast<tapestry::TextJustifierObject*>(atomObject(justifier));
}

// The justifier's own clone (the subclasses override it).
tapestry::TextJustifierObject* cloneJustifier(tapestry::TextJustifierObject* justifier, MethodEnv*)
{
    // The method is called by its public name so that the override of the object's real class
    // runs. A direct call to TextJustifier_clone would give null for every justifier.
    Atom copy = events::callPublic(justifier, justifier->toAtom(), "clone");
    // A script subclass may return something else from its clone, so the result is checked by
    // type: an object that is not a justifier becomes null instead of being miscast.
    return atomIsNull(copy) ? nullptr : dynamic_cast<tapestry::TextJustifierObject*>(atomObject(copy));
}

} // namespace

tapestry::TextJustifierObject* TextJustifier_static_getJustifierForLocale(
    generated::TextJustifierClass* self, String* locale, MethodEnv* env)
{
    // The class object serves as the anchor, since a static method has no instance to pass.
    return justifierForLocale(self, locale, env);
}

void SpaceJustifier_constructor(
    tapestry::SpaceJustifierObject* self, String* locale, String* lineJustification, bool letterSpacing, MethodEnv* env)
{
    // The base constructor refuses an exact TextJustifier and sets the locale and line
    // justification. Letter spacing belongs to this class alone and follows.
    TextJustifier_constructor(self, locale, lineJustification, env);
    native::SpaceJustifier_letterSpacing_set(self, letterSpacing);
}

tapestry::TextJustifierObject* SpaceJustifier_clone(tapestry::SpaceJustifierObject* self, MethodEnv*)
{
    // The class number is fixed, so a subclass instance comes out as a plain SpaceJustifier unless
    // the subclass has a clone of its own.
    auto* copy = static_cast<tapestry::SpaceJustifierObject*>(
        atomObject(events::constructApi(self, ClassNumber::SpaceJustifier,
            { stringAtom(native::TextJustifier_locale_get(self)),
                stringAtom(native::TextJustifier_lineJustification_get(self)),
                booleanAtom(native::SpaceJustifier_letterSpacing_get(self)) })));
    // The spacing values are not constructor parameters, so they are carried over in a second
    // step. Without it the copy would keep the spacing of a newly built justifier.
    native::SpaceJustifier_cloneSpacing(copy, self);
    return copy;
}

void EastAsianJustifier_constructor(tapestry::EastAsianJustifierObject* self, String* locale, String* lineJustification,
    String* justificationStyle, MethodEnv* env)
{
    TextJustifier_constructor(self, locale, lineJustification, env);
    native::EastAsianJustifier_justificationStyle_set(self, justificationStyle);
}

tapestry::TextJustifierObject* EastAsianJustifier_clone(tapestry::EastAsianJustifierObject* self, MethodEnv*)
{
    auto* copy = static_cast<tapestry::EastAsianJustifierObject*>(
        atomObject(events::constructApi(self, ClassNumber::EastAsianJustifier,
            { stringAtom(native::TextJustifier_locale_get(self)),
                stringAtom(native::TextJustifier_lineJustification_get(self)),
                stringAtom(native::EastAsianJustifier_justificationStyle_get(self)) })));
    // This flag has no constructor parameter either and must be copied by hand. Any further
    // property that the constructor does not take needs the same treatment.
    native::EastAsianJustifier_composeTrailingIdeographicSpaces_set(
        copy, native::EastAsianJustifier_composeTrailingIdeographicSpaces_get(self));
    return copy;
}

void TabStop_constructor(
    tapestry::TabStopObject* self, String* alignment, double position, String* decimalAlignmentToken, MethodEnv*)
{
    native::TabStop_alignment_set(self, alignment);
    native::TabStop_position_set(self, position);
    native::TabStop_decimalAlignmentToken_set(self, decimalAlignmentToken);
}

// ---- text blocks ----

namespace {

// Follows the script rule for strings as conditions: null and the empty string are false and any
// other string is true, even "0".
bool truthyString(String* value) { return value && value->length() > 0; }

// A new Vector.<TabStop> of new stops copied from the entries of a vector (TypeError 1009 for a
// null entry, 1010 for an undefined one).
BaseObject* copiedTabStops(BaseObject* self, BaseObject* stops, MethodEnv* env)
{
    // A value that is not a typed vector counts as having no entries, so the result is then a new
    // empty vector and not null.
    auto* source = dynamic_cast<TypedVectorObject*>(stops);
    uint32_t length = source ? source->length() : 0;
    // The copy is created at its full length, so each setAt below fills an existing place and the
    // stops keep their order.
    TypedVectorObject* copy = newVectorOfLength(env->toplevel(), apiClassOf(env, ClassNumber::TabStop), length);
    for (uint32_t i = 0; i < length; ++i) {
        Atom entry = source->getAt(i);
        // Undefined and null are told apart because each has its own error. Both checks come
        // before the entry is turned into an object pointer and read.
        if (atomIsUndefined(entry))
            env->toplevel()->throwTypeError(kErrorUndefinedTermAccess);
        if (atomIsNull(entry))
            env->toplevel()->throwTypeError(kErrorNullObjectAccess);
        auto* stop = static_cast<tapestry::TabStopObject*>(atomObject(entry));
        // Each entry becomes a separate TabStop with the same alignment, position and decimal
        // token, so a later change to the source stop does not reach the copy.
        Atom made = events::constructApi(self, ClassNumber::TabStop,
            { stringAtom(native::TabStop_alignment_get(stop)),
                numberAtom(env->core(), native::TabStop_position_get(stop)),
                stringAtom(native::TabStop_decimalAlignmentToken_get(stop)) });
        copy->setAt(i, made);
    }
    return copy;
}

} // namespace

void TextBlock_constructor(tapestry::TextBlockObject* self, tapestry::ContentElementObject* content,
    BaseObject* tabStops, tapestry::TextJustifierObject* textJustifier, String* lineRotation, String* baselineZero,
    int32_t bidiLevel, bool applyNonLinearFontScaling, tapestry::FontDescriptionObject* baselineFontDescription,
    double baselineFontSize, MethodEnv* env)
{
    // The user data slot is set before the first setter call, so it holds undefined even if one of
    // the values below is refused.
    storeUserData(self, self->m_slots.userData, undefinedAtom);
    // Null content and null tab stops skip their setters and leave the block as it was created.
    if (content)
        native::TextBlock_content_set(self, content);
    if (tabStops)
        TextBlock_tabStops_set(self, tabStops, env);
    if (!textJustifier) {
        // The prefix "en" leads to a SpaceJustifier with unjustified lines, so a block built with
        // a null justifier still ends up with one.
        textJustifier = justifierForLocale(self, env->core()->internConstantString("en"), env);
    }
    // The setter clones what it is given, the default from above included, so the caller's
    // justifier stays independent of the block.
    TextBlock_textJustifier_set(self, textJustifier, env);
    native::TextBlock_lineRotation_set(self, lineRotation);
    // A null or empty value leaves the block's own baseline in place, so only a string with at
    // least one character reaches the setter.
    if (truthyString(baselineZero))
        native::TextBlock_baselineZero_set(self, baselineZero);
    native::TextBlock_bidiLevel_set(self, bidiLevel);
    native::TextBlock_applyNonLinearFontScaling_set(self, applyNonLinearFontScaling);
    // The baseline font size counts only together with a description. Without one, the size
    // argument is ignored and its setter is not called.
    if (baselineFontDescription) {
        native::TextBlock_baselineFontDescription_set(self, baselineFontDescription);
        native::TextBlock_baselineFontSize_set(self, baselineFontSize);
    }
}

// Callers never get the stored stops, only copies.
BaseObject* TextBlock_tabStops_get(tapestry::TextBlockObject* self, MethodEnv* env)
{
    // Every read builds a fresh vector with fresh stops, so editing the result does not change the
    // block: a script has to assign the vector back. Null stays null, while an empty vector gives
    // an empty vector.
    BaseObject* stops = native::TextBlock_getTabStops(self);
    return stops ? copiedTabStops(self, stops, env) : nullptr;
}

void TextBlock_tabStops_set(tapestry::TextBlockObject* self, BaseObject* value, MethodEnv* env)
{
    // The copy is finished before the block is touched. If entry 2 of 3 is null, the error is
    // thrown during copying and the block keeps its earlier stops. Assigning null clears them.
    native::TextBlock_setTabStops(self, value ? copiedTabStops(self, value, env) : nullptr);
}

// The block keeps its own copy of the justifier, whose engine justifier is then never changed.
tapestry::TextJustifierObject* TextBlock_textJustifier_get(tapestry::TextBlockObject* self, MethodEnv* env)
{
    // Reading runs the justifier's clone method, so two reads give two different objects, and
    // changes to one take effect only when it is assigned back.
    tapestry::TextJustifierObject* justifier = native::TextBlock_getTextJustifier(self);
    return justifier ? cloneJustifier(justifier, env) : nullptr;
}

void TextBlock_textJustifier_set(tapestry::TextBlockObject* self, tapestry::TextJustifierObject* value, MethodEnv* env)
{
    // A null value is stored as null and not replaced by the default, which only the constructor
    // supplies. A clone method that returns null has the same effect.
    native::TextBlock_setTextJustifier(self, value ? cloneJustifier(value, env) : nullptr);
}

} // namespace mvmplus::api::compiled

// ---- lines ----

namespace mvmplus::api::compiled {

namespace {

constexpr double kMaxLineWidth = 1000000;

// Both conditions are needed: a line that has become invalid is refused, and so is a valid line of
// another block. A null validity counts as not valid.
bool isValidLineOf(tapestry::TextLineObject* line, tapestry::TextBlockObject* block)
{
    String* validity = native::TextLine_validity_get(line);
    return validity && validity->equalsLatin1("valid") && native::TextLine_textBlock_get(line) == block;
}

// A width above the largest line, or below 0 without fitting something, is refused (NaN passes).
void checkLineWidth(MethodEnv* env, double width, bool fitSomething)
{
    // The limit itself is allowed: 1000000 passes and 1000001 is refused. A width of -5 is
    // refused, but passes when fitSomething is set. NaN passes because both comparisons are false
    // for it.
    if (width > kMaxLineWidth || (width < 0 && !fitSomething))
        env->toplevel()->throwArgumentError(kErrorInvalidParameter, "width");
}

} // namespace

tapestry::TextLineObject* TextBlock_createTextLine(tapestry::TextBlockObject* self,
    tapestry::TextLineObject* previousLine, double width, double lineOffset, bool fitSomething, MethodEnv* env)
{
    // This comes before the argument checks, so a block without content answers null even for a
    // bad previous line or width.
    if (!native::TextBlock_content_get(self))
        return nullptr;
    if (previousLine && !isValidLineOf(previousLine, self))
        env->toplevel()->throwArgumentError(kErrorInvalidParameter, "previousLine");
    checkLineWidth(env, width, fitSomething);
    // A zero width that need not fit anything can hold no text, so there is no line to make. The
    // check above has already run, so -1 throws here where 0 gives null.
    if (!fitSomething && width == 0)
        return nullptr;
    // The last argument is null to ask for a new line. TextBlock_recreateTextLine passes an
    // existing line in that place.
    return native::TextBlock_DoCreateTextLine(self, previousLine, width, lineOffset, fitSomething, nullptr);
}

tapestry::TextLineObject* TextBlock_recreateTextLine(tapestry::TextBlockObject* self,
    tapestry::TextLineObject* textLine, tapestry::TextLineObject* previousLine, double width, double lineOffset,
    bool fitSomething, MethodEnv* env)
{
    // The line to refill must be given, but unlike the previous line it need not be valid or
    // belong to this block.
    if (!textLine)
        env->toplevel()->throwArgumentError(kErrorInvalidParameter, "textLine");
    // A line cannot come after itself, so naming the line being refilled as its own predecessor is
    // refused even when it is valid.
    if (previousLine && (!isValidLineOf(previousLine, self) || previousLine == textLine))
        env->toplevel()->throwArgumentError(kErrorInvalidParameter, "previousLine");
    checkLineWidth(env, width, fitSomething);
    // The old user data is dropped only after all the checks, so a refused call leaves the line as
    // it was.
    storeUserData(textLine, textLine->m_slots.userData, nullObjectAtom);
    // Empty content and a zero width have no early return here as they do in
    // TextBlock_createTextLine, so both go on to the native call.
    return native::TextBlock_DoCreateTextLine(self, previousLine, width, lineOffset, fitSomething, textLine);
}

void TextLine_constructor(tapestry::TextLineObject* self, MethodEnv* env)
{
    storeUserData(self, self->m_slots.userData, undefinedAtom);
    DisplayObjectContainer_constructor(self, env);
}

// The first region of the mirror (TypeError 1009 when the line has no regions).
tapestry::TextLineMirrorRegionObject* TextLine_getMirrorRegion(
    tapestry::TextLineObject* self, tapestry::EventDispatcherObject* mirror, MethodEnv* env)
{
    // Having no regions at all is an error, while having regions of which none fits gives null
    // below. A caller must be ready for both.
    if (!native::TextLine_mirrorRegions_get(self))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The loop walks the line's own region list and compares mirrors by identity. Where several
    // regions share a mirror, the earliest in the list is returned.
    for (tapestry::TextLineMirrorRegionObject* region : self->regions()) {
        if (native::TextLineMirrorRegion_mirror_get(region) == mirror)
            return region;
    }
    return nullptr;
}

void TextLine_flushAtomData(tapestry::TextLineObject*, MethodEnv*) { }

namespace {

[[noreturn]] void refuseLineProperty(MethodEnv* env)
{
    // Shared by the setters below. It never returns, so none of them needs code after the call.
    env->toplevel()->throwIllegalOperationError(tapestry::kErrorTextLineMemberUnimplemented);
}

} // namespace

// The value is not looked at, so assigning null throws just as any other value does. The same
// holds for the four setters that follow.
void TextLine_contextMenu_set(tapestry::TextLineObject*, tapestry::MenuObject*, MethodEnv* env)
{
    refuseLineProperty(env);
}

void TextLine_focusRect_set(tapestry::TextLineObject*, Atom, MethodEnv* env) { refuseLineProperty(env); }

void TextLine_tabChildren_set(tapestry::TextLineObject*, bool, MethodEnv* env) { refuseLineProperty(env); }

void TextLine_tabEnabled_set(tapestry::TextLineObject*, bool, MethodEnv* env) { refuseLineProperty(env); }

void TextLine_tabIndex_set(tapestry::TextLineObject*, int32_t, MethodEnv* env) { refuseLineProperty(env); }

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

// Regions are made by their lines only.
void TextLineMirrorRegion_constructor(tapestry::TextLineMirrorRegionObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
