// The colour matrix effect: saturation, brightness, contrast and hue turned into the 4 x 5 matrix of
// a platform colour-matrix filter, put on a display object in place of any colour-matrix filter it
// carries (its other filters kept), and kept in the resume text. Restoring from resume text
// rebuilds the matrix, so a resumed course shows its objects as they were.

#include "courseplayer/animation/ColorEffects.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Slots/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/qxColorMatrixFilter.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace anim = tapestry::animation;
namespace P = mvmplus::api::Member;
using kit::storeObject;

// The typed view of the object's own fields, which the methods below use for every read and write
// of them.
qxColorMatrixFilterInstanceSlots* matrixFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxColorMatrixFilterInstanceSlots>(env, self);
}

ClassClosure* filterClass(MethodEnv* env) { return kit::classOf(env, mvmplus::api::Type::ColorMatrixFilter); }

// Copies the VM fields into the plain struct that the engine functions take. Update and
// GetResumeData both start from this copy, so the matrix shown and the text saved come from the
// same values. The filter object is not part of it.
anim::MatrixValues matrixValuesOf(BaseObject* self, MethodEnv* env)
{
    auto* f = matrixFields(self, env);
    anim::MatrixValues v;
    v.text = f->m_bApplyToText;
    v.border = f->m_bApplyToBorder;
    v.fill = f->m_bApplyToFill;
    v.saturation = f->m_nSaturation;
    v.brightness = f->m_nBrightness;
    v.contrast = f->m_nContrast;
    v.hue = f->m_nHue;
    return v;
}

std::u16string matrixFlagText(bool value) { return value ? u"true" : u"false"; }

} // namespace

void qxColorMatrixFilter_classInit(ClassClosure* self, MethodEnv*)
{
    auto* s = kit::classSlots<qxColorMatrixFilterClassSlots>(self);
    // Each flag is its own bit, so a sum names one set of choices: text, fill and saturation give
    // 1 + 4 + 8 = 13. Contrast and hue are 32 and above, which is where the resume format needs
    // its longer form of the flags.
    s->FLAG_TEXT = 1;
    s->FLAG_BORDER = 2;
    s->FLAG_FILL = 4;
    s->FLAG_SATURATION = 8;
    s->FLAG_BRIGHTNESS = 16;
    s->FLAG_CONTRAST = 32;
    s->FLAG_HUE = 64;
}

void qxColorMatrixFilter_constructor(
    BaseObject* self, bool applyToText, bool applyToBorder, bool applyToFill, MethodEnv* env)
{
    auto* f = matrixFields(self, env);
    // The fields are written directly and not through the setters, because a setter runs Update,
    // which needs the filter that is only created below.
    f->m_nSaturation = f->m_nBrightness = f->m_nContrast = f->m_nHue = 0;
    f->m_bApplyToText = applyToText;
    f->m_bApplyToBorder = applyToBorder;
    f->m_bApplyToFill = applyToFill;
    // The new filter keeps the matrix it was constructed with. No Update runs here, so the first
    // value setter or SetResumeData is what gives it a computed matrix.
    Atom filter = kit::construct(env, mvmplus::api::Type::ColorMatrixFilter);
    storeObject(
        self, &matrixFields(self, env)->m_oFilter, static_cast<tapestry::ColorMatrixFilterObject*>(atomObject(filter)));
}

tapestry::ColorMatrixFilterObject* qxColorMatrixFilter_Filter_get(BaseObject* self, MethodEnv* env)
{
    return matrixFields(self, env)->m_oFilter;
}
// Swaps the filter without writing a matrix to it: the new one shows its own numbers until the
// next Update. Null is accepted, but then a value setter raises a null-object error, while
// SetResumeData only stores the values.
void qxColorMatrixFilter_Filter_set(BaseObject* self, tapestry::ColorMatrixFilterObject* value, MethodEnv* env)
{
    storeObject(self, &matrixFields(self, env)->m_oFilter, value);
}

// Returns a new array of the object's filters without the colour-matrix ones, in their old order:
// blur, matrix, glow gives blur, glow. The object itself is not changed, so the caller has to
// assign the result for it to show. A null object gives an empty array.
ArrayObject* qxColorMatrixFilter_static_ClearColorMatrix(ClassClosure*, tapestry::DisplayObject* object, MethodEnv* env)
{
    Atom kept = kit::newArray(env);
    if (object) {
        Atom filters = kit::get(env, P::DisplayObject_filters, object->toAtom());
        // An object whose filter list is null or undefined counts as having none.
        uint32_t count = kit::isNothing(filters) ? 0 : kit::lengthOf(env, filters);
        for (uint32_t i = 0; i < count; ++i) {
            Atom filter = kit::itemOf(env, filters, i);
            if (!filterClass(env)->isInstance(filter))
                kit::push(env, kept, filter);
        }
    }
    return static_cast<ArrayObject*>(atomObject(kept));
}

// Puts this effect's filter at the end of the object's list. Earlier colour-matrix filters are
// taken out first, so applying twice leaves one and does not stack them. The text, border and fill
// flags are not looked at here; choosing the right object is up to the caller.
void qxColorMatrixFilter_Apply(BaseObject* self, tapestry::DisplayObject* object, MethodEnv* env)
{
    if (!object)
        return;
    ArrayObject* list = qxColorMatrixFilter_static_ClearColorMatrix(nullptr, object, env);
    tapestry::ColorMatrixFilterObject* filter = matrixFields(self, env)->m_oFilter;
    kit::push(env, list->toAtom(), filter ? filter->toAtom() : nullObjectAtom);
    // The list is a separate array, so pushing to it changes nothing on screen; this assignment
    // does.
    kit::set(env, P::DisplayObject_filters, object->toAtom(), list->toAtom());
}

String* qxColorMatrixFilter_toString(BaseObject* self, MethodEnv* env)
{
    auto* f = matrixFields(self, env);
    std::u16string text = u"qxColorMatrixFilter:: ApplyToText: " + matrixFlagText(f->m_bApplyToText)
        + u"ApplyToBorder: " + matrixFlagText(f->m_bApplyToBorder) + u"ApplyToFill: "
        + matrixFlagText(f->m_bApplyToFill) + u"Saturation: " + kit::numberText(env, f->m_nSaturation) + u"Brightness: "
        + kit::numberText(env, f->m_nBrightness) + u"Contrast: " + kit::numberText(env, f->m_nContrast) + u"Hue: "
        + kit::numberText(env, f->m_nHue);
    return kit::newText(env, text);
}

// Wraps the payload in a chunk. Since the payload keeps integer parts, a saturation of 12.7 comes
// back as 12 after a resume.
String* qxColorMatrixFilter_GetResumeData(BaseObject* self, MethodEnv* env)
{
    return kit::newText(env, tapestry::triggers::createChunk(anim::matrixResumeData(matrixValuesOf(self, env))));
}

// Expects the bare payload, as no chunk is unwrapped here; null is read as an empty payload. All
// seven values are replaced, with none kept from before. They are stored directly so the matrix is
// built once at the end and not after each value.
void qxColorMatrixFilter_SetResumeData(BaseObject* self, String* text, MethodEnv* env)
{
    anim::MatrixValues v = anim::readMatrixResumeData(text ? kit::units(text) : std::u16string());
    auto* f = matrixFields(self, env);
    f->m_bApplyToText = v.text;
    f->m_bApplyToBorder = v.border;
    f->m_bApplyToFill = v.fill;
    f->m_nSaturation = v.saturation;
    f->m_nBrightness = v.brightness;
    f->m_nContrast = v.contrast;
    f->m_nHue = v.hue;
    // Update raises an error without a filter, so the values are then only stored.
    if (f->m_oFilter)
        qxColorMatrixFilter_Update(self, env);
}

// The setter stores the value as given, with no range check, and then rebuilds the whole matrix,
// since the matrix depends on all four values together.
#define TAPESTRY_MATRIX_VALUE(Name, Field)                                                                             \
    double qxColorMatrixFilter_##Name##_get(BaseObject* self, MethodEnv* env)                                          \
    {                                                                                                                  \
        return matrixFields(self, env)->Field;                                                                         \
    }                                                                                                                  \
    void qxColorMatrixFilter_##Name##_set(BaseObject* self, double value, MethodEnv* env)                              \
    {                                                                                                                  \
        matrixFields(self, env)->Field = value;                                                                        \
        qxColorMatrixFilter_Update(self, env);                                                                         \
    }
TAPESTRY_MATRIX_VALUE(Saturation, m_nSaturation)
TAPESTRY_MATRIX_VALUE(Brightness, m_nBrightness)
TAPESTRY_MATRIX_VALUE(Contrast, m_nContrast)
TAPESTRY_MATRIX_VALUE(Hue, m_nHue)
#undef TAPESTRY_MATRIX_VALUE

bool qxColorMatrixFilter_ApplyToText_get(BaseObject* self, MethodEnv* env)
{
    return matrixFields(self, env)->m_bApplyToText;
}
void qxColorMatrixFilter_ApplyToText_set(BaseObject* self, bool value, MethodEnv* env)
{
    // Only the flag is stored and no matrix is rebuilt. Border and fill have no setter here: they
    // come from the constructor or from resume text.
    matrixFields(self, env)->m_bApplyToText = value;
}
bool qxColorMatrixFilter_ApplyToFill_get(BaseObject* self, MethodEnv* env)
{
    return matrixFields(self, env)->m_bApplyToFill;
}
bool qxColorMatrixFilter_ApplyToBorder_get(BaseObject* self, MethodEnv* env)
{
    return matrixFields(self, env)->m_bApplyToBorder;
}

// Computes the matrix from the stored values and never from the filter's present matrix, so
// repeated calls do not add up.
void qxColorMatrixFilter_Update(BaseObject* self, MethodEnv* env)
{
    tapestry::ColorMatrixFilterObject* filter = matrixFields(self, env)->m_oFilter;
    if (!filter)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::array<double, 20> numbers = anim::colorMatrixOf(matrixValuesOf(self, env));
    Atom matrix = kit::newArray(env);
    for (double n : numbers)
        kit::push(env, matrix, kit::num(env, n));
    // The 20 numbers are handed over as one complete array through the filter's property, so the
    // filter never holds a half-written matrix.
    kit::set(env, P::ColorMatrixFilter_matrix, filter->toAtom(), matrix);
}

} // namespace mvmplus::courseplayer::compiled
