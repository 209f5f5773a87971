// The scripted members of the text engine's value classes: the constructors of FontDescription,
// ElementFormat and FontMetrics, which pass every value through the checking setters in a fixed
// order, and the clones, which rebuild an unlocked copy through the constructor.

#include "generated/api/ApiLibrary/ElementFormat.h"
#include "generated/api/ApiLibrary/FontDescription.h"
#include "generated/api/ApiLibrary/FontMetrics.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Objects/FontMetrics.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"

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
    ClassClosure* cls = static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(classNumber);
    Atom argv[kMostArguments + 1] = { cls->toAtom() };
    std::copy(arguments.begin(), arguments.end(), argv + 1);
    return atomObject(cls->construct(static_cast<int32_t>(arguments.size()), argv));
}

} // namespace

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

tapestry::FontDescriptionObject* FontDescription_clone(tapestry::FontDescriptionObject* self, MethodEnv* env)
{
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
    if (!fontDescription) {
        fontDescription
            = static_cast<tapestry::FontDescriptionObject*>(newEngineValue(env, ClassNumber::FontDescription));
    }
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
    if (description)
        description = FontDescription_clone(description, env);
    MvmCore* core = self->core();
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

void FontMetrics_constructor(generated::FontMetricsObject* self, tapestry::RectangleObject* emBox,
    double strikethroughOffset, double strikethroughThickness, double underlineOffset, double underlineThickness,
    double subscriptOffset, double subscriptScale, double superscriptOffset, double superscriptScale, double lineGap,
    MethodEnv*)
{
    auto& slots = self->m_slots;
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
