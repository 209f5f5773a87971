// The stand-ins of the animation engine's mask shape, colour transform and colour-matrix effect: the
// classes the display base holds, with no effect of their own yet (a mask is repositioned by the
// effects that draw it, which come with the animation engine).

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxChunk.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxColorTransform.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/Slots/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/Slots/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxColorTransform.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <iterator>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

void script_qxAnimationStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxAnimationMask, ClassNumber::qxColorTransform, ClassNumber::qxColorMatrixFilter });
}

void qxAnimationMask_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationMask_constructor(tapestry::ShapeObject* self, Atom target, MethodEnv* env)
{
    tapestry::model::storeAtom(
        self, &tapestry::model::instanceSlots<qxAnimationMaskInstanceSlots>(self, env)->m_oTarget, target);
    mvmplus::api::compiled::Shape_constructor(self, env);
}

void qxAnimationMask_Reposition(tapestry::ShapeObject*, MethodEnv*) { }

void qxColorTransform_classInit(ClassClosure*, MethodEnv*) { }

void qxColorTransform_constructor(tapestry::ColorTransformObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::ColorTransform_constructor(self, 1, 1, 1, 1, 0, 0, 0, 0, env);
}

void qxColorMatrixFilter_classInit(ClassClosure*, MethodEnv*) { }

void qxColorMatrixFilter_constructor(BaseObject* self, MethodEnv* env)
{
    tapestry::model::storeObject(
        self, &tapestry::model::instanceSlots<qxColorMatrixFilterInstanceSlots>(self, env)->Filter, nullptr);
}

} // namespace mvmplus::courseplayer::compiled

// ---- what the stage objects use of the colour effects ----

namespace mvmplus::courseplayer::compiled {

namespace {

namespace art = tapestry::triggers;

const char* const kColorTransformParts[] = { "redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
    "redOffset", "greenOffset", "blueOffset", "alphaOffset" };

Atom effectChunk(MethodEnv* env, const std::u16string& data)
{
    return art::callMethod(
        env, art::courseClass(env, ClassNumber::qxChunk)->toAtom(), "CreateChunk", { art::textAtom(env, data) });
}

// The numbers of a chunk's data, separated by ",".
std::vector<double> effectNumbers(MethodEnv* env, String* data)
{
    std::vector<double> out;
    std::u16string text = data ? art::units(data) : u"";
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t comma = text.find(u',', start);
        std::u16string part = text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        out.push_back(art::parseFloatOf(env, art::newText(env, part)));
        if (comma == std::u16string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

} // namespace

void qxColorTransform_Apply(tapestry::ColorTransformObject* self, Atom target, MethodEnv* env)
{
    if (atomIsObject(target))
        art::setProperty(env, target, "QXColorTransform", self->toAtom());
}

// The display takes the identity transform (the platform refuses none), and an engine sprite forgets
// the transform it kept.
void qxColorTransform_static_ClearColorTransform(ClassClosure*, Atom target, MethodEnv* env)
{
    if (!atomIsObject(target))
        return;
    if (tapestry::engine::isCourseInstance(env, target, ClassNumber::qxSprite)) {
        auto* sprite = static_cast<BaseObject*>(atomObject(target));
        tapestry::model::storeObject(sprite, &tapestry::engine::spriteFields(sprite, env)->m_oColorTransform,
            static_cast<tapestry::ColorTransformObject*>(nullptr));
    }
    Atom transform = art::getProperty(env, target, "transform");
    if (atomIsObject(transform))
        art::setProperty(env, transform, "colorTransform",
            art::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::ColorTransform), {}));
}

String* qxColorTransform_GetResumeData(tapestry::ColorTransformObject* self, MethodEnv* env)
{
    std::u16string data;
    for (const char* part : kColorTransformParts) {
        if (!data.empty())
            data += u',';
        data += art::numberText(env, art::toNumber(art::getProperty(env, self->toAtom(), part)));
    }
    return art::textOrNull(env, effectChunk(env, data));
}

void qxColorTransform_SetResumeData(tapestry::ColorTransformObject* self, String* data, MethodEnv* env)
{
    std::vector<double> values = effectNumbers(env, data);
    for (size_t i = 0; i < values.size() && i < std::size(kColorTransformParts); ++i)
        art::setProperty(env, self->toAtom(), kColorTransformParts[i], art::num(env, values[i]));
}

void qxColorMatrixFilter_Apply(BaseObject* self, Atom target, MethodEnv* env)
{
    if (atomIsObject(target))
        art::setProperty(env, target, "ColorMatrix", self->toAtom());
}

void qxColorMatrixFilter_static_ClearColorMatrix(ClassClosure*, Atom target, MethodEnv* env)
{
    if (atomIsObject(target))
        art::setProperty(env, target, "ColorMatrix", nullObjectAtom);
}

String* qxColorMatrixFilter_GetResumeData(BaseObject* self, MethodEnv* env)
{
    std::u16string data;
    Atom filter = art::getProperty(env, self->toAtom(), "Filter");
    Atom matrix = atomIsObject(filter) ? art::getProperty(env, filter, "matrix") : nullObjectAtom;
    uint32_t count = atomIsObject(matrix) ? art::lengthOf(env, matrix) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            data += u',';
        data += art::numberText(env, art::toNumber(art::itemOf(env, matrix, i)));
    }
    return art::textOrNull(env, effectChunk(env, data));
}

void qxColorMatrixFilter_SetResumeData(BaseObject* self, String* data, MethodEnv* env)
{
    std::vector<double> values = effectNumbers(env, data);
    if (values.empty())
        return;
    Atom matrix = art::newArray(env);
    for (double v : values)
        art::push(env, matrix, art::num(env, v));
    Atom filter = art::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::ColorMatrixFilter), { matrix });
    art::setProperty(env, self->toAtom(), "Filter", filter);
}

} // namespace mvmplus::courseplayer::compiled
