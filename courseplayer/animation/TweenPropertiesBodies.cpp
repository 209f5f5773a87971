// The compiled bodies of qxTweenAnimationProperties: the state of an animated object at one time,
// and its one-line debug text of the fields that are set.

#include "courseplayer/animation/TweenScripting.h"
#include "generated/courseplayer/animation/Ids/qxTweenAnimationProperties.h"
#include "generated/courseplayer/animation/Slots/qxTweenAnimationProperties.h"
#include "generated/courseplayer/animation/qxTweenAnimationProperties.h"
#include "runtime/api/natives/MatrixClass.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tweenscript;

namespace {

qxTweenAnimationPropertiesInstanceSlots* propertyFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxTweenAnimationPropertiesInstanceSlots>(env, self);
}

// Rounding goes through the script's own Round with 3 as its second argument, and the text is the
// script's conversion of the result, so the figures here follow the script's number format.
std::u16string rounded(MethodEnv* env, double value)
{
    return kit::textOf(env, kit::callStatic(env, Member::qxUtils_static_Round, kit::num(env, value), kit::Ai(env, 3)));
}

std::u16string roundedPoint(MethodEnv* env, tapestry::PointObject* point)
{
    return kit::textOf(env, kit::callStatic(env, Member::qxUtils_static_RoundPoint, point->toAtom()));
}

// A matrix by its parts: rotation, scale and skew in degrees and scale factors, and its translation.
std::u16string matrixText(MethodEnv* env, const tapestry::MatrixObject* m)
{
    // The angles and lengths come from the matrix columns. With a=0, b=2, c=-2, d=0, rot is
    // atan2(2, 0) = 90, both scales are 2, and both skews are 90. A pure rotation thus shows the
    // same angle three times; unequal skew angles mean a real shear.
    const auto& s = m->m_slots;
    constexpr double kDegrees = 180 / 3.14159265358979323846;
    auto r = [env](double v) { return rounded(env, v); };
    return u"rot=" + r(std::atan2(s.b, s.a) * kDegrees) + u", scale: (x=" + r(std::sqrt(s.a * s.a + s.b * s.b))
        + u", y=" + r(std::sqrt(s.c * s.c + s.d * s.d)) + u"), skew: (x=" + r(std::atan2(-s.c, s.d) * kDegrees)
        + u", y=" + r(std::atan2(s.b, s.a) * kDegrees) + u"), pos: (x=" + r(s.tx) + u", y=" + r(s.ty) + u")";
}

} // namespace

void qxTweenAnimationProperties_classInit(ClassClosure*, MethodEnv*) { }

void qxTweenAnimationProperties_constructor(BaseObject* self, MethodEnv* env)
{
    auto* f = propertyFields(self, env);
    f->ScaleTextOnly = f->AbsoluteTextStart = f->AbsoluteTextEnd = 0;
    // These three start at kNoValue instead of zero because zero is a real rotation, alpha or mask
    // percent.
    f->Rotation = f->Alpha = f->MaskPercent = kNoValue;
    // The base constructor runs after the fields have their starting values, so it never sees them
    // unset.
    kit::constructBase(env, self, {});
}

// Adds the set fields in a fixed order. The three text flags set by the constructor are not part
// of the text.
String* qxTweenAnimationProperties_toString(BaseObject* self, MethodEnv* env)
{
    std::u16string text = u"qxTweenAnimationProperties:: ";
    bool first = true;
    auto add = [&](const char* label, const std::u16string& value) {
        // The separator goes before each entry but the first. If 45 and 50 round to themselves, an
        // object with just Rotation and Alpha set ends in "Rotation: 45, Alpha: 50".
        text += (first ? u"" : u", ") + kit::u(label) + value;
        first = false;
    };
    auto point = [&](const char* label, tapestry::PointObject* p) {
        if (p)
            add(label, roundedPoint(env, p));
    };
    auto number = [&](const char* label, double v) {
        // NaN counts as unset here, so a value of zero is still printed.
        if (!std::isnan(v))
            add(label, rounded(env, v));
    };
    auto object = [&](const char* label, BaseObject* o) {
        if (o)
            add(label, kit::textOf(env, o->toAtom()));
    };
    point("Position: ", propertyFields(self, env)->Position);
    point("Scale: ", propertyFields(self, env)->Scale);
    number("Rotation: ", propertyFields(self, env)->Rotation);
    number("Alpha: ", propertyFields(self, env)->Alpha);
    object("MaskTween: ", propertyFields(self, env)->MaskTween);
    number("MaskPercent: ", propertyFields(self, env)->MaskPercent);
    point("Skew: ", propertyFields(self, env)->Skew);
    point("SkewReg: ", propertyFields(self, env)->SkewReg);
    object("ColorTransforms: ", propertyFields(self, env)->ColorTransforms);
    object("ColorMatrixes: ", propertyFields(self, env)->ColorMatrixes);
    if (const tapestry::MatrixObject* m = propertyFields(self, env)->MatrixTransform)
        add("MatrixTransform: ", matrixText(env, m));
    return kit::newText(env, text);
}

} // namespace mvmplus::courseplayer::compiled
