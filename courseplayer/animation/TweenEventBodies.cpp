// The compiled bodies of the tween entries and the property tweens: each script object keeps the
// engine's tween of its kind (Tween.h) as native state, built once from its data, and answers
// from it. An entry an animation builds is shared between the animation and the script entry
// that stands for it in the animation's entry list.

#include "courseplayer/animation/TweenScripting.h"
#include "generated/courseplayer/animation/Ids/qxTween.h"
#include "generated/courseplayer/animation/Ids/qxTweenAlpha.h"
#include "generated/courseplayer/animation/Ids/qxTweenColor.h"
#include "generated/courseplayer/animation/Ids/qxTweenEvent.h"
#include "generated/courseplayer/animation/Ids/qxTweenMask.h"
#include "generated/courseplayer/animation/Ids/qxTweenMatrix.h"
#include "generated/courseplayer/animation/Ids/qxTweenPosition.h"
#include "generated/courseplayer/animation/Ids/qxTweenRotation.h"
#include "generated/courseplayer/animation/Ids/qxTweenScale.h"
#include "generated/courseplayer/animation/Ids/qxTweenSkew.h"
#include "generated/courseplayer/animation/Slots/qxTween.h"
#include "generated/courseplayer/animation/Slots/qxTweenEvent.h"
#include "generated/courseplayer/animation/Slots/qxTweenMask.h"
#include "generated/courseplayer/animation/Slots/qxTweenMatrix.h"
#include "generated/courseplayer/animation/qxTween.h"
#include "generated/courseplayer/animation/qxTweenAlpha.h"
#include "generated/courseplayer/animation/qxTweenColor.h"
#include "generated/courseplayer/animation/qxTweenEvent.h"
#include "generated/courseplayer/animation/qxTweenMask.h"
#include "generated/courseplayer/animation/qxTweenMatrix.h"
#include "generated/courseplayer/animation/qxTweenPosition.h"
#include "generated/courseplayer/animation/qxTweenRotation.h"
#include "generated/courseplayer/animation/qxTweenScale.h"
#include "generated/courseplayer/animation/qxTweenSkew.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdTweenScale.h"
#include "generated/courseplayer/model/Ids/qdTweenSkew.h"
#include "generated/courseplayer/model/Slots/qdAnimationTween.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tweenscript;

namespace {

qxTweenInstanceSlots* tweenFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxTweenInstanceSlots>(env, self);
}

qxTweenEventInstanceSlots* eventFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxTweenEventInstanceSlots>(env, self);
}

qxTweenMaskInstanceSlots* maskFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxTweenMaskInstanceSlots>(env, self);
}

// The engine's tween of a script tween, of the kind asked for; a script error when it has none.
template <typename Kind> Kind& tweenEngine(BaseObject* self, MethodEnv* env)
{
    PropertyTweenState* state = stateOf<PropertyTweenState>(tweenFields(self, env)->m_oTweenState);
    Kind* tween = state ? dynamic_cast<Kind*>(state->tween.get()) : nullptr;
    if (!tween)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    return *tween;
}

anim::TweenEvent& eventEngine(BaseObject* self, MethodEnv* env)
{
    TweenEventState* state = stateOf<TweenEventState>(eventFields(self, env)->m_oEventState);
    if (!state || !state->event)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    return *state->event;
}

tapestry::PointObject* rotationPointOf(MethodEnv* env, const std::optional<anim::RotationPoint>& p)
{
    if (!p)
        return nullptr;
    Atom made = kit::construct(env, Type::qxRotationPoint, kit::num(env, p->x), kit::num(env, p->y));
    kit::set(env, Member::qxRotationPoint_rotation, made, kit::num(env, p->rotation));
    return static_cast<tapestry::PointObject*>(atomObject(made));
}

tapestry::MatrixObject* matrixObjectOf(MethodEnv* env, const std::optional<anim::PlaneMatrix>& m)
{
    return m ? static_cast<tapestry::MatrixObject*>(atomObject(matrixAtomOf(env, *m))) : nullptr;
}

// An engine object handed to the next constructor of its script class, which takes it instead of
// reading its data again: the entries an animation builds, and their mask tweens.
thread_local std::shared_ptr<anim::TweenEvent> s_adoptedEvent;
thread_local std::shared_ptr<anim::MaskTween> s_adoptedMask;

// Hands `object` to the constructor run in its scope; a constructor that fails leaves nothing behind.
template <typename Kind> class Adopting {
public:
    Adopting(std::shared_ptr<Kind>& slot, std::shared_ptr<Kind> object)
        : m_slot(slot)
    {
        m_slot = std::move(object);
    }
    ~Adopting() { m_slot = nullptr; }

private:
    std::shared_ptr<Kind>& m_slot;
};

// Folds a scale, skew or matrix element into a matrix tween's segments; other data adds nothing.
void foldIntoMatrix(MethodEnv* env, anim::MatrixTween& tween, Atom data, double initRotation)
{
    if (kit::isNothing(data))
        return;
    runEngine(env, [&] {
        if (kit::isInstanceOf(env, data, ClassNumber::qdTweenScale))
            tween.addScale(scaleData(env, data), initRotation);
        else if (kit::isInstanceOf(env, data, ClassNumber::qdTweenSkew))
            tween.addSkew(skewData(env, data), initRotation);
        else if (kit::isInstanceOf(env, data, ClassNumber::qdTweenMatrix))
            tween.addMatrix(matrixData(env, data));
    });
}

} // namespace

// ---- qxTween ----

void qxTween_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxTweenClassSlots;
    const std::pair<String * S::*, const char*> texts[]
        = { { &S::SEGMENT_QUADRATIC, "quadratic" }, { &S::SEGMENT_CUBIC, "cubic" }, { &S::SEGMENT_LINE, "line" },
              { &S::EASE_BOUNCE, "bounce" }, { &S::EASE_CIRCULAR, "circular" }, { &S::EASE_CUBIC, "cubic" },
              { &S::EASE_EXPONENTIAL, "exponetial" }, { &S::EASE_LINEAR, "linear" },
              { &S::EASE_QUADRATIC, "quadradic" }, { &S::EASE_QUARTIC, "quartic" }, { &S::EASE_QUINTIC, "quintic" },
              { &S::EASE_SINE, "sine" }, { &S::EASE_IN, "easein" }, { &S::EASE_OUT, "easeout" },
              { &S::EASE_INOUT, "easeinout" }, { &S::SLIDE_CURRENT, "slideCurrent" }, { &S::SLIDE_NEW, "slideNew" } };
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(kit::classSlots<S>(self)->*slot), kit::newText(env, text));
    kit::classSlots<S>(self)->PRECISION = anim::BezierSegment::kPrecision;
    // The nine keys of the data, each to its family's number.
    Atom classes = kit::newPlainObject(env);
    for (const char* name :
        { "bounce", "circular", "cubic", "exponetial", "linear", "quadradic", "quartic", "quintic", "sine" })
        kit::setDynamicProperty(
            env, classes, name, kit::Ai(env, static_cast<int32_t>(*anim::easingFamilyNamed(kit::u(name)))));
    kit::storeAtom(self, &kit::classSlots<S>(self)->CLASSES, classes);
}

void qxTween_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    auto* f = tweenFields(self, env);
    storeAtom(self, &f->m_dataTweenBase, nullObjectAtom);
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
    f->m_nDuration = 0;
    kit::storeString(self, &f->m_nEasingType, kit::newText(env, "linear"));
    kit::storeString(self, &tweenFields(self, env)->m_nEasingDirection, kit::newText(env, "easeinout"));
    tweenFields(self, env)->m_clsEasing = static_cast<int32_t>(anim::EasingFamily::Quadratic);
    kit::storeString(self, &tweenFields(self, env)->m_strSlideTarget, kit::newText(env, "slideNew"));
    storeAtom(self, &tweenFields(self, env)->m_oTweenState, nullObjectAtom);
    kit::constructBase(env, self, {});
    storeAtom(self, &tweenFields(self, env)->m_oTarget, kit::isNothing(target) ? nullObjectAtom : target);
    storeAtom(self, &tweenFields(self, env)->m_dataTweenBase, kit::isNothing(data) ? nullObjectAtom : data);
    storeAtom(self, &tweenFields(self, env)->m_oTweenState,
        keepState(env, std::make_unique<PropertyTweenState>(env, tweenFields(self, env)->m_oTarget)));
    qxTween_InitData(self, env);
}

void qxTween_InitData(BaseObject* self, MethodEnv* env)
{
    auto* f = tweenFields(self, env);
    Atom data = f->m_dataTweenBase;
    if (kit::isNothing(data))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    PropertyTweenState* state = stateOf<PropertyTweenState>(f->m_oTweenState);
    if (!state)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    anim::TweenTiming timing;
    readTiming(env, data, timing);
    f = tweenFields(self, env);
    f->m_nDuration = timing.duration;
    kit::storeString(self, &f->m_nEasingDirection, kit::newText(env, timing.easingdir));
    kit::storeString(self, &tweenFields(self, env)->m_nEasingType, kit::newText(env, timing.easing));
    // A name that is not a key keeps the quadratic family.
    if (std::optional<anim::EasingFamily> family = anim::easingFamilyNamed(timing.easing))
        tweenFields(self, env)->m_clsEasing = static_cast<int32_t>(*family);

    anim::AnimatedObject* target = kit::isNothing(tweenFields(self, env)->m_oTarget) ? nullptr : &state->stage;
    Atom atom = self->toAtom();
    auto is = [env, atom](uint32_t number) { return kit::isInstanceOf(env, atom, number); };
    state->tween = runEngine(env, [&]() -> std::shared_ptr<anim::Tween> {
        if (is(ClassNumber::qxTweenAlpha) || is(ClassNumber::qxTweenRotation))
            return std::make_shared<anim::ScalarTween>(target, *scalarData(env, data));
        if (is(ClassNumber::qxTweenScale))
            return std::make_shared<anim::PlanarTween>(target, scaleData(env, data));
        if (is(ClassNumber::qxTweenSkew))
            return std::make_shared<anim::PlanarTween>(target, skewData(env, data));
        if (is(ClassNumber::qxTweenPosition))
            return std::make_shared<anim::PositionTween>(target, positionData(env, data));
        if (is(ClassNumber::qxTweenColor))
            return std::make_shared<anim::ColorTween>(target, colorData(env, data));
        if (is(ClassNumber::qxTweenMask)) {
            if (std::shared_ptr<anim::MaskTween> adopted = std::exchange(s_adoptedMask, nullptr))
                return adopted;
            return std::make_shared<anim::MaskTween>(target, maskData(env, data));
        }
        if (is(ClassNumber::qxTweenMatrix)) {
            double initRotation = kit::slots<qxTweenMatrixInstanceSlots>(env, self)->m_nInitRotation;
            auto matrix = std::make_shared<anim::MatrixTween>(target, timing, initRotation);
            foldIntoMatrix(env, *matrix, data, initRotation);
            return matrix;
        }
        return std::make_shared<anim::Tween>(target, timing);
    });
}

String* qxTween_SlideTarget_get(BaseObject* self, MethodEnv* env) { return tweenFields(self, env)->m_strSlideTarget; }

void qxTween_SlideTarget_set(BaseObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &tweenFields(self, env)->m_strSlideTarget, value);
}

double qxTween_GetDistanceAtTime(BaseObject* self, double distance, double time, bool reverse, MethodEnv* env)
{
    return tweenEngine<anim::Tween>(self, env).distanceAtTime(distance, time, reverse);
}

double qxTween_GetValue(BaseObject* self, String* expression, double fallback, MethodEnv* env)
{
    if (!expression || expression->length() == 0)
        return fallback;
    PropertyTweenState* state = stateOf<PropertyTweenState>(tweenFields(self, env)->m_oTweenState);
    anim::AnimatedObject* target
        = state && !kit::isNothing(tweenFields(self, env)->m_oTarget) ? &state->stage : nullptr;
    if (state)
        state->stage.env = env;
    anim::Expression text = kit::units(expression);
    return runEngine(env, [&] { return anim::readValue(target, text, 0); });
}

// ---- the property tweens ----

void qxTweenAlpha_classInit(ClassClosure*, MethodEnv*) { }
void qxTweenAlpha_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    kit::constructBase(env, self, { target, data });
}
double qxTweenAlpha_GetAlphaAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return tweenEngine<anim::ScalarTween>(self, env).valueAtTime(time, reverse);
}

void qxTweenRotation_classInit(ClassClosure*, MethodEnv*) { }
void qxTweenRotation_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    kit::constructBase(env, self, { target, data });
}
double qxTweenRotation_GetRotationAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return tweenEngine<anim::ScalarTween>(self, env).valueAtTime(time, reverse);
}
// The nearest whole number, halves upward; the places are not used.
double qxTweenRotation_Round(BaseObject*, double value, int32_t, MethodEnv*) { return std::floor(value + 0.5); }

void qxTweenScale_classInit(ClassClosure*, MethodEnv*) { }
void qxTweenScale_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    kit::constructBase(env, self, { target, data });
}
tapestry::PointObject* qxTweenScale_GetScaleAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return pointObject(env, tweenEngine<anim::PlanarTween>(self, env).valueAtTime(time, reverse));
}
bool qxTweenScale_ApplyToTextOnly_get(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::PlanarTween>(self, env).applyToTextOnly();
}

void qxTweenSkew_classInit(ClassClosure*, MethodEnv*) { }
void qxTweenSkew_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    kit::constructBase(env, self, { target, data });
}
tapestry::PointObject* qxTweenSkew_GetSkewAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return pointObject(env, tweenEngine<anim::PlanarTween>(self, env).valueAtTime(time, reverse));
}
tapestry::PointObject* qxTweenSkew_GetSkewRegPoint(BaseObject* self, MethodEnv* env)
{
    return pointObject(env, tweenEngine<anim::PlanarTween>(self, env).skewRegPoint());
}

void qxTweenPosition_classInit(ClassClosure*, MethodEnv*) { }
void qxTweenPosition_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    kit::constructBase(env, self, { target, data });
}
tapestry::PointObject* qxTweenPosition_GetPointAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::PositionTween& tween = tweenEngine<anim::PositionTween>(self, env);
    return rotationPointOf(env, runEngine(env, [&] { return tween.pointAtTime(time, reverse); }));
}
bool qxTweenPosition_OrientToPath_get(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::PositionTween>(self, env).orientToPath();
}
bool qxTweenPosition_AbsoluteTextStart_get(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::PositionTween>(self, env).absoluteTextStart();
}
bool qxTweenPosition_AbsoluteTextEnd_get(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::PositionTween>(self, env).absoluteTextEnd();
}
bool qxTweenPosition_IsRelative(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::PositionTween>(self, env).isRelative();
}

// ---- qxTweenMatrix ----

void qxTweenMatrix_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxTweenMatrixClassSlots;
    const std::pair<String * S::*, const char*> texts[] = { { &S::FROM_NONE, "fromNone" },
        { &S::FROM_SCALE, "fromScale" }, { &S::FROM_SKEW, "fromSkew" }, { &S::TOP_LEFT, "topleft" },
        { &S::TOP_RIGHT, "topright" }, { &S::BOTTOM_LEFT, "bottomleft" }, { &S::BOTTOM_RIGHT, "bottomright" } };
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(kit::classSlots<S>(self)->*slot), kit::newText(env, text));
}

void qxTweenMatrix_constructor(BaseObject* self, Atom target, Atom data, double initRotation, MethodEnv* env)
{
    kit::slots<qxTweenMatrixInstanceSlots>(env, self)->m_nInitRotation = initRotation;
    kit::constructBase(env, self, { target, data });
}

tapestry::MatrixObject* qxTweenMatrix_GetMatrixAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return matrixObjectOf(env, tweenEngine<anim::MatrixTween>(self, env).matrixAtTime(time, reverse));
}

void qxTweenMatrix_ModifyExistingMatrix(BaseObject* self, Atom data, double initRotation, MethodEnv* env)
{
    kit::slots<qxTweenMatrixInstanceSlots>(env, self)->m_nInitRotation = initRotation;
    foldIntoMatrix(env, tweenEngine<anim::MatrixTween>(self, env), data, initRotation);
}

// ---- qxTweenColor ----

void qxTweenColor_classInit(ClassClosure*, MethodEnv*) { }
void qxTweenColor_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    kit::constructBase(env, self, { target, data });
}

tapestry::ColorTransformObject* qxTweenColor_GetColorTransformAtTime(
    BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::ColorEffect effect = tweenEngine<anim::ColorTween>(self, env).colorTransformAtTime(time, reverse);
    return static_cast<tapestry::ColorTransformObject*>(atomObject(colorTransformOf(env, effect)));
}

BaseObject* qxTweenColor_GetColorMatrixAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    std::optional<anim::SaturationEffect> effect
        = tweenEngine<anim::ColorTween>(self, env).colorMatrixAtTime(time, reverse);
    return effect ? atomObject(colorMatrixOf(env, *effect)) : nullptr;
}

uint32_t qxTweenColor_GetTintColorAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::ColorTween& tween = tweenEngine<anim::ColorTween>(self, env);
    return runEngine(env, [&] { return tween.tintColorAtTime(time, reverse); });
}

#define TAPESTRY_COLOR_TWEEN_NUMBER(Name, engine)                                                                      \
    double qxTweenColor_##Name(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)                           \
    {                                                                                                                  \
        return tweenEngine<anim::ColorTween>(self, env).engine(time, reverse);                                         \
    }
TAPESTRY_COLOR_TWEEN_NUMBER(GetTintPercentAtTime, tintPercentAtTime)
TAPESTRY_COLOR_TWEEN_NUMBER(GetBrightnessAtTime, brightnessAtTime)
TAPESTRY_COLOR_TWEEN_NUMBER(GetSaturationAtTime, saturationAtTime)
#undef TAPESTRY_COLOR_TWEEN_NUMBER

#define TAPESTRY_COLOR_TWEEN_FLAG(Name, engine)                                                                        \
    bool qxTweenColor_##Name##_get(BaseObject* self, MethodEnv* env)                                                   \
    {                                                                                                                  \
        return tweenEngine<anim::ColorTween>(self, env).engine();                                                      \
    }
TAPESTRY_COLOR_TWEEN_FLAG(ApplyToBorder, applyToBorder)
TAPESTRY_COLOR_TWEEN_FLAG(ApplyToFill, applyToFill)
TAPESTRY_COLOR_TWEEN_FLAG(ApplyToText, applyToText)
TAPESTRY_COLOR_TWEEN_FLAG(ResetBefore, resetBefore)
TAPESTRY_COLOR_TWEEN_FLAG(ResetAfter, resetAfter)
#undef TAPESTRY_COLOR_TWEEN_FLAG

uint32_t qxTweenColor_HexStringToUint(BaseObject*, String* text, uint32_t fallback, MethodEnv*)
{
    anim::Expression read;
    if (text)
        read = kit::units(text);
    return anim::ColorTween::hexStringToUint(read, fallback);
}

// ---- qxTweenMask ----

void qxTweenMask_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxTweenMaskClassSlots;
    const std::pair<String * S::*, const char*> kinds[] = { { &S::BLINDS, "blinds" }, { &S::BOX, "box" },
        { &S::CHECKERBOARD, "checkerboard" }, { &S::CIRCLE, "circle" }, { &S::CLOCK, "clock" }, { &S::COMB, "comb" },
        { &S::DIAMOND, "diamond" }, { &S::DISSOLVE, "dissolve" }, { &S::FULL, "full" }, { &S::PLUS, "plus" },
        { &S::RANDOM_BARS, "randombars" }, { &S::SPLIT, "split" }, { &S::STRIPS, "strips" }, { &S::WEDGE, "wedge" },
        { &S::WHEEL, "wheel" }, { &S::WIPE, "wipe" } };
    // The kinds of the data, each to its mask class.
    Atom classes = kit::newPlainObject(env);
    for (const auto& [slot, kind] : kinds) {
        kit::storeString(self, &(kit::classSlots<S>(self)->*slot), kit::newText(env, kind));
        kit::setDynamicProperty(env, classes, kind, kit::courseClass(env, maskClassNumber(kit::u(kind)))->toAtom());
    }
    kit::storeAtom(self, &kit::classSlots<S>(self)->CLASSES, classes);
}

void qxTweenMask_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    auto* f = maskFields(self, env);
    kit::storeString(self, &f->m_strType, kit::newText(env, ""));
    storeAtom(self, &maskFields(self, env)->m_shMask, nullObjectAtom);
    maskFields(self, env)->m_bTextOnly = false;
    storeAtom(self, &maskFields(self, env)->m_dataTweenMask, kit::isNothing(data) ? nullObjectAtom : data);
    kit::constructBase(env, self, { target, data });
    kit::storeString(
        self, &maskFields(self, env)->m_strType, kit::newText(env, tweenEngine<anim::MaskTween>(self, env).type()));
}

void qxTweenMask_DrawMaskAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::MaskTween& tween = tweenEngine<anim::MaskTween>(self, env);
    Atom target = tweenFields(self, env)->m_oTarget;
    if (kit::isNothing(target))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::optional<double> progress = tween.drawProgressAtTime(time, reverse);
    if (!progress) {
        kit::callAbove(env, target, "RemoveAnimationMask");
        return;
    }
    drawMaskOn(env, target, maskObjectOf(env, self->toAtom()), *progress);
}

String* qxTweenMask_Type_get(BaseObject* self, MethodEnv* env) { return maskFields(self, env)->m_strType; }
bool qxTweenMask_TextOnly_get(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::MaskTween>(self, env).textOnly;
}
void qxTweenMask_TextOnly_set(BaseObject* self, bool value, MethodEnv* env)
{
    maskFields(self, env)->m_bTextOnly = value;
    tweenEngine<anim::MaskTween>(self, env).textOnly = value;
}
int32_t qxTweenMask_StartTime_get(BaseObject* self, MethodEnv* env)
{
    return tweenEngine<anim::MaskTween>(self, env).startTime;
}
void qxTweenMask_StartTime_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    tweenEngine<anim::MaskTween>(self, env).startTime = value;
}

String* qxTweenMask_toString(BaseObject* self, MethodEnv* env)
{
    return kit::newText(env, u"qxTweenMask:: Type: " + kit::units(maskFields(self, env)->m_strType));
}

// ---- qxTweenEvent ----

void qxTweenEvent_classInit(ClassClosure*, MethodEnv*) { }

void qxTweenEvent_constructor(BaseObject* self, Atom target, Atom data, double initRotation, MethodEnv* env)
{
    std::shared_ptr<anim::TweenEvent> adopted = std::exchange(s_adoptedEvent, nullptr);
    auto* f = eventFields(self, env);
    storeAtom(self, &f->m_oTarget, kit::isNothing(target) ? nullObjectAtom : target);
    storeAtom(self, &eventFields(self, env)->m_dataAnimationTween, kit::isNothing(data) ? nullObjectAtom : data);
    eventFields(self, env)->m_nInitRotation = initRotation;
    storeObject(self, &eventFields(self, env)->m_oMaskTween, nullptr);
    storeAtom(self, &eventFields(self, env)->m_oEventState, nullObjectAtom);
    kit::constructBase(env, self, {});
    auto state = std::make_unique<TweenEventState>(env, eventFields(self, env)->m_oTarget);
    TweenEventState* kept = state.get();
    storeAtom(self, &eventFields(self, env)->m_oEventState, keepState(env, std::move(state)));
    if (adopted) {
        kept->event = std::move(adopted);
        kept->maskRecord = kit::isNothing(data)
            ? nullObjectAtom
            : kit::fieldOf(env, data, TAPESTRY_SLOT(qdAnimationTweenInstanceSlots, mask));
    } else {
        Atom mask = nullObjectAtom;
        anim::AnimatedObject* on = kit::isNothing(eventFields(self, env)->m_oTarget) ? nullptr : &kept->stage;
        kept->event = runEngine(env, [&] {
            anim::TweenEntryData record = entryData(env, data, &mask);
            return std::make_shared<anim::TweenEvent>(on, record, initRotation);
        });
        kept->maskRecord = mask;
    }
    if (const std::shared_ptr<anim::MaskTween>& maskTween = kept->event->sharedMaskTween()) {
        Adopting adopting(s_adoptedMask, maskTween);
        Atom made
            = kit::construct(env, ClassNumber::qxTweenMask, { eventFields(self, env)->m_oTarget, kept->maskRecord });
        storeObject(self, &eventFields(self, env)->m_oMaskTween, atomObject(made));
    }
}

#define TAPESTRY_TWEEN_EVENT_GETTER(Type, Name, engine)                                                                \
    Type qxTweenEvent_##Name(BaseObject* self, MethodEnv* env) { return eventEngine(self, env).engine(); }
TAPESTRY_TWEEN_EVENT_GETTER(int32_t, StartTime_get, startTime)
TAPESTRY_TWEEN_EVENT_GETTER(int32_t, Duration_get, duration)
TAPESTRY_TWEEN_EVENT_GETTER(int32_t, EndTime_get, endTime)
TAPESTRY_TWEEN_EVENT_GETTER(bool, OrientToPath_get, orientToPath)
TAPESTRY_TWEEN_EVENT_GETTER(bool, AbsoluteTextStart_get, absoluteTextStart)
TAPESTRY_TWEEN_EVENT_GETTER(bool, AbsoluteTextEnd_get, absoluteTextEnd)
TAPESTRY_TWEEN_EVENT_GETTER(bool, IsRelative, isRelative)
TAPESTRY_TWEEN_EVENT_GETTER(bool, ScaleTextOnly_get, scaleTextOnly)
#undef TAPESTRY_TWEEN_EVENT_GETTER

tapestry::MatrixObject* qxTweenEvent_GetMatrixAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return matrixObjectOf(env, eventEngine(self, env).matrixAtTime(time, reverse));
}

tapestry::PointObject* qxTweenEvent_GetPointAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::TweenEvent& event = eventEngine(self, env);
    return rotationPointOf(env, runEngine(env, [&] { return event.pointAtTime(time, reverse); }));
}

double qxTweenEvent_GetRotationAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return eventEngine(self, env).rotationAtTime(time, reverse);
}

tapestry::PointObject* qxTweenEvent_GetScaleAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return pointObject(env, eventEngine(self, env).scaleAtTime(time, reverse));
}

tapestry::PointObject* qxTweenEvent_GetSkewAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return pointObject(env, eventEngine(self, env).skewAtTime(time, reverse));
}

double qxTweenEvent_GetAlphaAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    return eventEngine(self, env).alphaAtTime(time, reverse);
}

tapestry::PointObject* qxTweenEvent_GetSkewRegPoint(BaseObject* self, MethodEnv* env)
{
    return pointObject(env, eventEngine(self, env).skewRegPoint());
}

BaseObject* qxTweenEvent_GetColorTransformsAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::TweenEvent& event = eventEngine(self, env);
    return effectVector(env, ClassNumber::qxColorTransform, event.colorTransformsAtTime(time, reverse),
        [](MethodEnv* e, const anim::ColorEffect& effect) { return colorTransformOf(e, effect); });
}

BaseObject* qxTweenEvent_GetColorMatrixesAtTime(BaseObject* self, int32_t time, bool reverse, MethodEnv* env)
{
    anim::TweenEvent& event = eventEngine(self, env);
    return effectVector(env, ClassNumber::qxColorMatrixFilter, event.colorMatrixesAtTime(time, reverse),
        [](MethodEnv* e, const anim::SaturationEffect& effect) { return colorMatrixOf(e, effect); });
}

BaseObject* qxTweenEvent_MaskTween_get(BaseObject* self, MethodEnv* env)
{
    return eventFields(self, env)->m_oMaskTween;
}

namespace tweenscript {

Atom wrapTweenEvent(
    MethodEnv* env, Atom target, Atom record, double initRotation, std::shared_ptr<anim::TweenEvent> event, Atom)
{
    Adopting adopting(s_adoptedEvent, std::move(event));
    return kit::construct(env, ClassNumber::qxTweenEvent, { target, record, kit::num(env, initRotation) });
}

// Made on the first draw, when the object is in place.
Atom maskObjectOf(MethodEnv* env, Atom maskTween)
{
    if (!kit::isInstanceOf(env, maskTween, ClassNumber::qxTweenMask))
        return nullObjectAtom;
    BaseObject* self = atomObject(maskTween);
    if (kit::isNothing(maskFields(self, env)->m_shMask)) {
        Atom made = makeMaskObject(env, tweenFields(self, env)->m_oTarget, kit::units(maskFields(self, env)->m_strType),
            maskFields(self, env)->m_dataTweenMask);
        storeAtom(self, &maskFields(self, env)->m_shMask, made);
    }
    return maskFields(self, env)->m_shMask;
}

anim::MaskTween* maskTweenEngineOf(MethodEnv* env, Atom maskTween)
{
    if (!kit::isInstanceOf(env, maskTween, ClassNumber::qxTweenMask))
        return nullptr;
    return &tweenEngine<anim::MaskTween>(atomObject(maskTween), env);
}

void noteEntryMasks(ScriptObjectStage& stage, Atom entries)
{
    MethodEnv* env = stage.env;
    stage.masks.clear();
    uint32_t count = kit::isNothing(entries) ? 0 : kit::lengthOf(env, entries);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = kit::itemOf(env, entries, i);
        TweenEventState* state = tweenEventState(env, entry);
        if (state && state->event->maskTween())
            stage.masks.push_back({ state->event->maskTween(), kit::get(env, Member::qxTweenEvent_MaskTween, entry) });
    }
}

TweenEventState* tweenEventState(MethodEnv* env, Atom value)
{
    if (!kit::isInstanceOf(env, value, ClassNumber::qxTweenEvent))
        return nullptr;
    auto* f = kit::slots<qxTweenEventInstanceSlots>(env, atomObject(value));
    return stateOf<TweenEventState>(f->m_oEventState);
}

} // namespace tweenscript

} // namespace mvmplus::courseplayer::compiled
