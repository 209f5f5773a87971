// The colour transform effect: a platform colour transform made from a tint colour with a strength
// and a brightness, for the text, border or fill of an object. Setting the tint or the brightness
// rebuilds the multipliers and offsets; restoring it from resume text rebuilds them too, so a
// resumed course shows its objects coloured as they were.

#include "generated/api/ApiLibrary/ColorTransform.h"
#include "courseplayer/animation/ColorEffects.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/ColorTransform.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/animation/Slots/qxColorTransform.h"
#include "generated/courseplayer/animation/qxColorTransform.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace anim = tapestry::animation;
namespace P = mvmplus::api::Member;
using tapestry::ColorTransformObject;

qxColorTransformInstanceSlots* tintFields(ColorTransformObject* self, MethodEnv* env)
{
    return kit::slots<qxColorTransformInstanceSlots>(env, self);
}

// Copies the effect's own fields for the engine. Despite its name, m_nTintPercent holds a fraction
// from the percent setter, so 25 percent is 0.25 and goes into tintFraction unchanged.
anim::TintValues tintValuesOf(ColorTransformObject* self, MethodEnv* env)
{
    auto* f = tintFields(self, env);
    anim::TintValues v;
    v.text = f->m_bApplyToText;
    v.border = f->m_bApplyToBorder;
    v.fill = f->m_bApplyToFill;
    v.brightness = f->m_nBrightness;
    v.tintColor = f->m_nTintColor;
    v.tintFraction = f->m_nTintPercent;
    return v;
}

using TransformSlots = mvmplus::api::ColorTransformInstanceSlots;
// Pointers to the channel fields, so that Update can loop over an index. The order red, green,
// blue must stay that of the arrays in ColorParts, here and in kOffsets, or the channels would be
// swapped.
constexpr double TransformSlots::*kMultipliers[3]
    = { &TransformSlots::redMultiplier, &TransformSlots::greenMultiplier, &TransformSlots::blueMultiplier };
constexpr double TransformSlots::*kOffsets[3]
    = { &TransformSlots::redOffset, &TransformSlots::greenOffset, &TransformSlots::blueOffset };

// The same object seen through the fields of its platform base class. Update writes six of these
// and IsDefault reads all eight.
TransformSlots* transformSlots(ColorTransformObject* self, MethodEnv* env)
{
    return kit::slots<TransformSlots>(env, self);
}

// A plain platform transform constructed without arguments: multipliers of 1 and offsets of 0,
// which leaves colours as they are.
Atom neutralTransform(MethodEnv* env) { return kit::construct(env, mvmplus::api::Type::ColorTransform); }

// Reads the object's Transform, changes its colour part and assigns the Transform back to the
// object, so that the change goes through the object's own setter too.
void setColorTransform(MethodEnv* env, Atom object, Atom transform)
{
    Atom holder = kit::get(env, P::DisplayObject_transform, object);
    kit::set(env, P::Transform_colorTransform, holder, transform);
    kit::set(env, P::DisplayObject_transform, object, holder);
}

std::u16string tintFlagText(bool value) { return value ? u"true" : u"false"; }

} // namespace

void qxColorTransform_classInit(ClassClosure* self, MethodEnv* env)
{
    // This list and the slots array below are matched by index, so an entry added or moved in one
    // must be in the other. The numbers are this effect's own: 8 is brightness here but saturation
    // in the colour matrix effect.
    const std::pair<const char*, int32_t> flags[] = { { "FLAG_TEXT", 1 }, { "FLAG_BORDER", 2 }, { "FLAG_FILL", 4 },
        { "FLAG_BRIGHTNESS", 8 }, { "FLAG_TINT", 16 } };
    auto* s = kit::classSlots<qxColorTransformClassSlots>(self);
    int32_t* slots[] = { &s->FLAG_TEXT, &s->FLAG_BORDER, &s->FLAG_FILL, &s->FLAG_BRIGHTNESS, &s->FLAG_TINT };
    for (size_t i = 0; i < std::size(flags); ++i)
        *slots[i] = flags[i].second;
    (void)env;
}

void qxColorTransform_constructor(ColorTransformObject* self, bool applyToText, bool applyToBorder, bool applyToFill,
    bool resetBefore, bool resetAfter, MethodEnv* env)
{
    // The base starts as the identity, four multipliers of 1 and four offsets of 0. That agrees
    // with the zero tint and brightness set below, so no Update is needed.
    mvmplus::api::compiled::ColorTransform_constructor(self, 1, 1, 1, 1, 0, 0, 0, 0, env);
    auto* f = tintFields(self, env);
    f->m_nBrightness = 0;
    f->m_nTintColor = 0;
    f->m_nTintPercent = 0;
    f->m_bApplyToText = applyToText;
    f->m_bApplyToBorder = applyToBorder;
    f->m_bApplyToFill = applyToFill;
    // The two reset flags are set only here. They are not part of TintValues, so resume text
    // neither saves nor restores them.
    f->m_bResetBefore = resetBefore;
    f->m_bResetAfter = resetAfter;
}

double qxColorTransform_Brightness_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_nBrightness;
}
void qxColorTransform_Brightness_set(ColorTransformObject* self, double value, MethodEnv* env)
{
    // Held to -1 to 1, so 1.5 is stored as 1. NaN is tested first and kept as it is.
    double held = std::isnan(value) ? value : std::clamp(value, -1.0, 1.0);
    auto* f = tintFields(self, env);
    // NaN never equals itself, so it needs its own test to count as unchanged. The comparison uses
    // the held value: setting 2 when the brightness is already 1 does nothing.
    if (held == f->m_nBrightness || (std::isnan(held) && std::isnan(f->m_nBrightness)))
        return;
    f->m_nBrightness = held;
    qxColorTransform_Update(self, env);
}

uint32_t qxColorTransform_TintColor_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_nTintColor;
}
void qxColorTransform_TintColor_set(ColorTransformObject* self, uint32_t value, MethodEnv* env)
{
    auto* f = tintFields(self, env);
    // An unchanged colour skips the rebuild, which leaves channel values written through the base
    // class in place.
    if (value == f->m_nTintColor)
        return;
    f->m_nTintColor = value;
    qxColorTransform_Update(self, env);
}

double qxColorTransform_TintPercent_get(ColorTransformObject* self, MethodEnv* env)
{
    // Stored as a fraction and shown as a percentage: 0.25 reads as 25.
    return tintFields(self, env)->m_nTintPercent * 100;
}
void qxColorTransform_TintPercent_set(ColorTransformObject* self, double value, MethodEnv* env)
{
    // Unlike the brightness, the value is not held to a range: 150 is stored as 1.5.
    double fraction = value / 100;
    auto* f = tintFields(self, env);
    if (fraction == f->m_nTintPercent || (std::isnan(fraction) && std::isnan(f->m_nTintPercent)))
        return;
    f->m_nTintPercent = fraction;
    qxColorTransform_Update(self, env);
}

bool qxColorTransform_ApplyToText_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_bApplyToText;
}
void qxColorTransform_ApplyToText_set(ColorTransformObject* self, bool value, MethodEnv* env)
{
    // Stores the flag only; the multipliers and offsets stay as they are.
    tintFields(self, env)->m_bApplyToText = value;
}
bool qxColorTransform_ApplyToFill_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_bApplyToFill;
}
bool qxColorTransform_ApplyToBorder_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_bApplyToBorder;
}
bool qxColorTransform_ResetBefore_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_bResetBefore;
}
bool qxColorTransform_ResetAfter_get(ColorTransformObject* self, MethodEnv* env)
{
    return tintFields(self, env)->m_bResetAfter;
}

// Joins the names without a separator, in the fixed order text, fill, border. Text and border give
// "textborder", and no target gives an empty string.
String* qxColorTransform_Targets_get(ColorTransformObject* self, MethodEnv* env)
{
    auto* f = tintFields(self, env);
    std::u16string text;
    if (f->m_bApplyToText)
        text += u"text";
    if (f->m_bApplyToFill)
        text += u"fill";
    if (f->m_bApplyToBorder)
        text += u"border";
    return kit::newText(env, text);
}

// True only when all eight channel values are exactly neutral; a multiplier of 0.999 already makes
// it false. Alpha is tested although Update does not write it, so an alpha set through the base
// class also counts as an effect.
bool qxColorTransform_IsDefault_get(ColorTransformObject* self, MethodEnv* env)
{
    const TransformSlots* parts = transformSlots(self, env);
    for (double TransformSlots::*multiplier : { &TransformSlots::alphaMultiplier, &TransformSlots::redMultiplier,
             &TransformSlots::greenMultiplier, &TransformSlots::blueMultiplier })
        if (parts->*multiplier != 1)
            return false;
    for (double TransformSlots::*offset : { &TransformSlots::alphaOffset, &TransformSlots::redOffset,
             &TransformSlots::greenOffset, &TransformSlots::blueOffset })
        if (parts->*offset != 0)
            return false;
    return true;
}

// Gives the object this transform, or a plain neutral one when this one would change nothing.
// Neither the target flags nor the reset flags are consulted, so the caller decides which object
// to pass and whether to clear it.
void qxColorTransform_Apply(ColorTransformObject* self, tapestry::DisplayObject* object, MethodEnv* env)
{
    if (!object)
        return;
    bool neutral = qxColorTransform_IsDefault_get(self, env);
    setColorTransform(env, object->toAtom(), neutral ? neutralTransform(env) : self->toAtom());
}

// Replaces whatever colour transform the object has with a neutral one; a null object is ignored.
void qxColorTransform_static_ClearColorTransform(ClassClosure*, tapestry::DisplayObject* object, MethodEnv* env)
{
    if (object)
        setColorTransform(env, object->toAtom(), neutralTransform(env));
}

String* qxColorTransform_toString(ColorTransformObject* self, MethodEnv* env)
{
    auto* f = tintFields(self, env);
    std::u16string text = u"qxColorTransform:: Text: " + tintFlagText(f->m_bApplyToText) + u", Border: "
        + tintFlagText(f->m_bApplyToBorder) + u", Fill: " + tintFlagText(f->m_bApplyToFill) + u", Brightness: "
        + kit::numberText(env, f->m_nBrightness) + u", TintColor: " + kit::numberText(env, f->m_nTintColor)
        + u", TintPercent: " + kit::numberText(env, f->m_nTintPercent * 100);
    return kit::newText(env, text);
}

// Saves whole percent, so a brightness of 0.25 goes out as 25 and comes back as 0.25, while finer
// steps are lost.
String* qxColorTransform_GetResumeData(ColorTransformObject* self, MethodEnv* env)
{
    return kit::newText(env, tapestry::triggers::createChunk(anim::tintResumeData(tintValuesOf(self, env))));
}

void qxColorTransform_SetResumeData(ColorTransformObject* self, String* text, MethodEnv* env)
{
    // The present values go in as well, because a payload without a tint keeps the colour the
    // object already has. Null text is read as an empty payload.
    anim::TintValues v = anim::readTintResumeData(text ? kit::units(text) : std::u16string(), tintValuesOf(self, env));
    auto* f = tintFields(self, env);
    f->m_bApplyToText = v.text;
    f->m_bApplyToBorder = v.border;
    f->m_bApplyToFill = v.fill;
    // Written straight to the field, past the setter with its range check and its early return.
    f->m_nBrightness = v.brightness;
    f->m_nTintColor = v.tintColor;
    f->m_nTintPercent = v.tintFraction;
    // Runs even when nothing changed, and once for all values, so the channels always match what
    // was restored.
    qxColorTransform_Update(self, env);
}

// Overwrites the red, green and blue multipliers and offsets from the stored tint and brightness.
// Nothing is taken from their old values, so repeated calls do not build up, but numbers written
// to them directly are lost. Alpha is left alone.
void qxColorTransform_Update(ColorTransformObject* self, MethodEnv* env)
{
    anim::ColorParts parts = anim::tintParts(tintValuesOf(self, env));
    TransformSlots* own = transformSlots(self, env);
    for (int i = 0; i < 3; ++i) {
        own->*kMultipliers[i] = parts.multiplier[i];
        own->*kOffsets[i] = parts.offset[i];
    }
}

} // namespace mvmplus::courseplayer::compiled
