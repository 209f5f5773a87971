// The steps of a tween-based animation's update as script methods: collecting the state
// (`GetTargetPropertiesAtTime`), applying it (`UpdateTargetFromProperties`), the position offset
// and the alpha and colour operations. Each class's body runs its own version in the engine
// (TweenBasedAnimation.h); the engine in turn takes every step through the script object's method
// table, so that a subclass overriding a step in script changes what the animation does.

#include "courseplayer/animation/TweenScripting.h"
#include "generated/courseplayer/animation/Ids/qxTextAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenAnimationProperties.h"
#include "generated/courseplayer/animation/Slots/qxTextAnimation.h"
#include "generated/courseplayer/animation/Slots/qxTweenAnimationProperties.h"
#include "generated/courseplayer/animation/qxTextAnimation.h"
#include "generated/courseplayer/animation/qxTweenBasedAnimation.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"

#include <array>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tweenscript;

namespace tweenscript {

namespace {

namespace D = Dispatch;

// Joins the engine's tween animation and its script object in both directions. On the engine's
// side, `ScriptSteps` asks whether the object's class overrides a step; if so it turns the
// arguments into script objects, calls the method and reads the answer back, and if not it reports
// false. On the script's side, the step bodies at the end enter through `runStep` and run the
// engine version of one named class. Both directions share `TweenState`, which remembers the
// effects handed out, the mask tween handed in and the start position last exchanged. Fields are
// copied to script before an override runs and back to the engine after it.
constexpr uint32_t kFirstStep = D::qxTweenBasedAnimation_UpdateTarget;
constexpr uint32_t kLastStep = D::qxTweenBasedAnimation_RemoveColorMatrixes;
// The base's steps take the bits from 0 up to `kLastStep - kFirstStep` in the override mask, so
// the difference has to stay below 28 or they would run into the four bits named below.
static_assert(kLastStep - kFirstStep < 28);
// The text animation's offset steps and the object animation's letter and word steps, after the
// base's.
constexpr uint32_t kUpdateOffsetBit = 28;
constexpr uint32_t kOffsetPointBit = 29;
constexpr uint32_t kCreateTextsBit = 30;
// This is the top bit of the 32-bit mask that `overrides` tests with `1u << bit`. A further
// class-specific step would need a wider mask, or a bit below 28 that the base's steps leave free.
constexpr uint32_t kSyncTextsBit = 31;

qxTweenAnimationPropertiesInstanceSlots* recordFields(BaseObject* record, MethodEnv* env)
{
    return kit::slots<qxTweenAnimationPropertiesInstanceSlots>(env, record);
}

// Reads one flag of a script effect through the property itself and takes it by script truthiness,
// so the answer follows what the object holds now and not what it was made with.
template <class L, bool Writable>
bool flagOfEffect(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& flag, Atom effect)
{
    return atomToBoolean(kit::get(env, flag, effect));
}

// Engine forms handed out are remembered only for a while: a long-lived record handed back later
// is read from its fields.
constexpr size_t kPassedLimit = 256;

// Tells whether a script colour transform still says what the engine effect it was made from says.
// The five flags are compared first, then brightness, then the tint. A false answer isn't an
// error: `engineColorTransform` then reads the object's fields instead of using the remembered
// effect.
bool sameTransform(MethodEnv* env, Atom ct, const anim::ColorEffect& e)
{
    if (e.text != flagOfEffect(env, Member::qxColorTransform_ApplyToText, ct)
        || e.border != flagOfEffect(env, Member::qxColorTransform_ApplyToBorder, ct)
        || e.fill != flagOfEffect(env, Member::qxColorTransform_ApplyToFill, ct)
        || e.resetBefore != flagOfEffect(env, Member::qxColorTransform_ResetBefore, ct)
        || e.resetAfter != flagOfEffect(env, Member::qxColorTransform_ResetAfter, ct))
        return false;
    if (numberOf(env, Member::qxColorTransform_Brightness, ct) != 0)
        return false; // the script set a brightness of its own
    if (e.neutral)
        return true;
    if (numberOf(env, Member::qxColorTransform_TintPercent, ct) != e.tintPercent)
        return false;
    // At a tint of zero percent or less the colour has no say: with both percentages at 0, a
    // script colour of 0xFF0000 against a remembered 0x00FF00 still counts as the same. Above zero
    // the colours must be equal.
    return e.tintPercent <= 0
        || static_cast<uint32_t>(numberOf(env, Member::qxColorTransform_TintColor, ct)) == e.tintColor;
}

// The saturation counterpart of `sameTransform`: three target flags and then the saturation,
// compared exactly. A false answer sends `engineColorMatrix` to the object's own fields.
bool sameMatrix(MethodEnv* env, Atom cm, const anim::SaturationEffect& e)
{
    if (e.text != flagOfEffect(env, Member::qxColorMatrixFilter_ApplyToText, cm)
        || e.border != flagOfEffect(env, Member::qxColorMatrixFilter_ApplyToBorder, cm)
        || e.fill != flagOfEffect(env, Member::qxColorMatrixFilter_ApplyToFill, cm))
        return false;
    return e.neutral || numberOf(env, Member::qxColorMatrixFilter_Saturation, cm) == e.saturation;
}

} // namespace

// ---- colour effects ----

Atom passedColorTransform(MethodEnv* env, TweenState& state, const anim::ColorEffect& effect)
{
    // Makes the script object for an effect and files the engine form under that object, so that
    // `engineColorTransform` can return the exact effect when script hands the same object back
    // unchanged.
    Atom made = colorTransformOf(env, effect);
    // The whole map is dropped when it is full, not its oldest entry: with 256 effects remembered,
    // the next one clears them and becomes the first of a new set. Objects forgotten this way
    // still convert, through their fields.
    if (state.passedTransforms.size() >= kPassedLimit)
        state.passedTransforms.clear();
    state.passedTransforms[atomObject(made)] = effect;
    return made;
}

Atom passedColorMatrix(MethodEnv* env, TweenState& state, const anim::SaturationEffect& effect)
{
    // Works as `passedColorTransform` does, with a map of its own, so filling one kind of effect
    // doesn't push out the other.
    Atom made = colorMatrixOf(env, effect);
    if (state.passedMatrixes.size() >= kPassedLimit)
        state.passedMatrixes.clear();
    state.passedMatrixes[atomObject(made)] = effect;
    return made;
}

// Turns a script colour transform into the engine's form. A null or undefined one raises the
// null-access TypeError. An object this animation handed out and script left alone gives back its
// remembered effect; others are read field by field.
anim::ColorEffect engineColorTransform(MethodEnv* env, TweenState& state, Atom ct)
{
    if (kit::isNothing(ct))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    auto known = state.passedTransforms.find(atomObject(ct));
    // Finding the object in the map isn't enough, since script can change its properties after it
    // was handed out; the remembered effect counts only while the values still agree. It is
    // preferred because it also carries `neutral`, which the reading below doesn't set.
    if (known != state.passedTransforms.end() && sameTransform(env, ct, known->second))
        return known->second;
    // One the script made or changed: its tint, brightness and targets.
    anim::ColorEffect e;
    e.text = flagOfEffect(env, Member::qxColorTransform_ApplyToText, ct);
    e.border = flagOfEffect(env, Member::qxColorTransform_ApplyToBorder, ct);
    e.fill = flagOfEffect(env, Member::qxColorTransform_ApplyToFill, ct);
    e.resetBefore = flagOfEffect(env, Member::qxColorTransform_ResetBefore, ct);
    e.resetAfter = flagOfEffect(env, Member::qxColorTransform_ResetAfter, ct);
    e.tintPercent = numberOf(env, Member::qxColorTransform_TintPercent, ct);
    // The number goes through a signed 32-bit integer before it becomes unsigned, so a negative
    // colour keeps its bit pattern: -1 becomes 0xFFFFFFFF, while 0xFF0000 passes unchanged.
    // Casting a negative double straight to `uint32_t` would be undefined in C++.
    e.tintColor = static_cast<uint32_t>(anim::numberToInt32(numberOf(env, Member::qxColorTransform_TintColor, ct)));
    e.brightness = numberOf(env, Member::qxColorTransform_Brightness, ct);
    return e;
}

// Same order as `engineColorTransform`: refuse null, try the remembered effect, and otherwise
// build one from the three flags and the saturation.
anim::SaturationEffect engineColorMatrix(MethodEnv* env, TweenState& state, Atom cm)
{
    if (kit::isNothing(cm))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    auto known = state.passedMatrixes.find(atomObject(cm));
    if (known != state.passedMatrixes.end() && sameMatrix(env, cm, known->second))
        return known->second;
    // `neutral` keeps its default here, because the script object has no property this reading
    // could take it from.
    anim::SaturationEffect e;
    e.text = flagOfEffect(env, Member::qxColorMatrixFilter_ApplyToText, cm);
    e.border = flagOfEffect(env, Member::qxColorMatrixFilter_ApplyToBorder, cm);
    e.fill = flagOfEffect(env, Member::qxColorMatrixFilter_ApplyToFill, cm);
    e.saturation = numberOf(env, Member::qxColorMatrixFilter_Saturation, cm);
    return e;
}

// Keeps "no list" and "empty list" apart: null gives `nullopt`, while a list of length 0 gives an
// empty vector. The order of the elements is kept, and a null element raises the TypeError from
// `engineColorTransform`, so no partial list is returned.
std::optional<std::vector<anim::ColorEffect>> colorTransformsOf(MethodEnv* env, TweenState& state, Atom list)
{
    if (kit::isNothing(list))
        return std::nullopt;
    std::vector<anim::ColorEffect> out;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(engineColorTransform(env, state, kit::itemOf(env, list, i)));
    return out;
}

// As `colorTransformsOf`, with the same difference between a missing list and an empty one.
std::optional<std::vector<anim::SaturationEffect>> colorMatrixesOf(MethodEnv* env, TweenState& state, Atom list)
{
    if (kit::isNothing(list))
        return std::nullopt;
    std::vector<anim::SaturationEffect> out;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(engineColorMatrix(env, state, kit::itemOf(env, list, i)));
    return out;
}

// Builds the script vector with `passedColorTransform` as the maker of its elements, so the
// effects are remembered one by one. When script passes the vector on, `colorTransformsOf` can
// match its elements to their engine forms.
BaseObject* passedColorTransforms(
    MethodEnv* env, TweenState& state, const std::optional<std::vector<anim::ColorEffect>>& list)
{
    return effectVector(env, ClassNumber::qxColorTransform, list,
        [&](MethodEnv* e, const anim::ColorEffect& effect) { return passedColorTransform(e, state, effect); });
}

BaseObject* passedColorMatrixes(
    MethodEnv* env, TweenState& state, const std::optional<std::vector<anim::SaturationEffect>>& list)
{
    return effectVector(env, ClassNumber::qxColorMatrixFilter, list,
        [&](MethodEnv* e, const anim::SaturationEffect& effect) { return passedColorMatrix(e, state, effect); });
}

// ---- the properties record ----

Atom propertiesAtom(MethodEnv* env, TweenState& state, const anim::TweenAnimationProperties& props)
{
    // Builds the script record for a set of engine properties, the reverse of `propertiesOf`. The
    // record is a separate object: points, matrix and effect lists are made for it, so a change
    // script makes to the record doesn't touch `props` by itself.
    Atom record = kit::construct(env, Type::qxTweenAnimationProperties);
    BaseObject* r = atomObject(record);
    auto point = [&](tapestry::PointObject* qxTweenAnimationPropertiesInstanceSlots::*field,
                     const std::optional<anim::Point>& p) {
        tapestry::PointObject* made = pointObject(env, p);
        storeObject(r, &(recordFields(r, env)->*field), made);
    };
    using F = qxTweenAnimationPropertiesInstanceSlots;
    point(&F::Position, props.position);
    point(&F::Scale, props.scale);
    point(&F::TextStartOffset, props.textStartOffset);
    point(&F::Skew, props.skew);
    point(&F::SkewReg, props.skewReg);
    if (props.maskTween) {
        // The engine knows a mask tween by pointer and script needs the object that stands for it.
        // The stage's list is searched first, and a match with the mask script last handed in
        // replaces what was found. If neither knows the pointer, the record's `MaskTween` isn't
        // written.
        Atom mask = nullObjectAtom;
        for (const ScriptObjectStage::MaskRecord& known : state.stage.masks)
            if (known.tween == props.maskTween)
                mask = known.maskTween;
        if (props.maskTween == state.stage.handedMask.tween)
            mask = state.stage.handedMask.maskTween;
        if (atomIsObject(mask))
            storeObject(r, &recordFields(r, env)->MaskTween, atomObject(mask));
    }
    BaseObject* transforms = passedColorTransforms(env, state, props.colorTransforms);
    storeObject(r, &recordFields(r, env)->ColorTransforms, transforms);
    BaseObject* matrixes = passedColorMatrixes(env, state, props.colorMatrixes);
    storeObject(r, &recordFields(r, env)->ColorMatrixes, matrixes);
    // Written only when the engine has a matrix; otherwise the field stays as the record's
    // constructor left it, and `propertiesOf` reads a null there as "no matrix".
    if (props.matrixTransform)
        storeObject(r, &recordFields(r, env)->MatrixTransform, atomObject(matrixAtomOf(env, *props.matrixTransform)));
    // The remaining fields are plain flags and numbers, so they are assigned directly, without the
    // `storeObject` that the object fields above go through.
    F* f = recordFields(r, env);
    f->ScaleTextOnly = props.scaleTextOnly;
    f->AbsoluteTextStart = props.absoluteTextStart;
    f->AbsoluteTextEnd = props.absoluteTextEnd;
    f->Rotation = props.rotation;
    f->Alpha = props.alpha;
    f->MaskPercent = props.maskPercent;
    return record;
}

// Reads a script record into the engine's form. Anything that isn't a properties record is refused
// with the null-access TypeError before a field is touched. Points, the matrix and the effects are
// taken by value, so later changes to the record don't reach the returned properties.
anim::TweenAnimationProperties propertiesOf(MethodEnv* env, TweenState& state, Atom record)
{
    if (!kit::isInstanceOf(env, record, ClassNumber::qxTweenAnimationProperties))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    BaseObject* r = atomObject(record);
    auto* f = recordFields(r, env);
    anim::TweenAnimationProperties props;
    props.position = pointOf(env, f->Position);
    props.scale = pointOf(env, f->Scale);
    props.textStartOffset = pointOf(env, f->TextStartOffset);
    props.skew = pointOf(env, f->Skew);
    props.skewReg = pointOf(env, f->SkewReg);
    props.scaleTextOnly = f->ScaleTextOnly != 0;
    props.absoluteTextStart = f->AbsoluteTextStart != 0;
    props.absoluteTextEnd = f->AbsoluteTextEnd != 0;
    props.rotation = f->Rotation;
    props.alpha = f->Alpha;
    props.maskPercent = f->MaskPercent;
    // Looks up the mask the other way round from `propertiesAtom`: from the script object to the
    // engine pointer. A mask the stage already lists gives that entry's tween.
    if (f->MaskTween) {
        Atom mask = f->MaskTween->toAtom();
        for (const ScriptObjectStage::MaskRecord& known : state.stage.masks)
            if (known.maskTween == mask)
                props.maskTween = const_cast<anim::MaskTween*>(known.tween);
        // The assignment inside the condition is intended: the object's own engine tween is asked
        // for only when the stage's list had no match. Remembering the pair in `handedMask` is
        // what lets `propertiesAtom` find the script object for this pointer again. There is room
        // for one pair, so a later unlisted mask replaces it.
        if (!props.maskTween && (props.maskTween = maskTweenEngineOf(env, mask))) {
            // One of no entry: it draws itself, kept alive by the animation while it may be drawn.
            state.stage.handedMask = { props.maskTween, mask };
            if (atomIsObject(state.owner)) {
                auto* owner = static_cast<EventDispatcherObject*>(atomObject(state.owner));
                storeAtom(owner, &baseFields(owner, env)->m_oHandedMaskTween, mask);
            }
        }
    }
    if (const tapestry::MatrixObject* m = f->MatrixTransform)
        props.matrixTransform = anim::PlaneMatrix { m->m_slots.a, m->m_slots.b, m->m_slots.c, m->m_slots.d,
            m->m_slots.tx, m->m_slots.ty };
    // A missing list is passed on as null, which the two conversions below turn into `nullopt` and
    // not into an empty list.
    Atom transforms = f->ColorTransforms ? f->ColorTransforms->toAtom() : nullObjectAtom;
    Atom matrixes = f->ColorMatrixes ? f->ColorMatrixes->toAtom() : nullObjectAtom;
    props.colorTransforms = colorTransformsOf(env, state, transforms);
    props.colorMatrixes = colorMatrixesOf(env, state, matrixes);
    return props;
}

// ---- the engine's steps through the method table ----

void ScriptSteps::attach(Atom self, anim::TweenBasedAnimation& animation)
{
    // Ties this object to one script receiver and one engine animation. The animation is given a
    // bare pointer to this object, which therefore has to outlive the steps taken through it.
    m_self = self;
    m_state.owner = self;
    // The override mask belongs to the class of the previous receiver, so it has to be worked out
    // again for the new one.
    m_known = false;
    animation.steps = this;
}

// Whether the receiver's class has a method of its own at a step (bit `bit` of the steps), not one
// of the library's.
bool ScriptSteps::overrides(uint32_t bit)
{
    // Worked out at the first question after `attach` and kept as a bit mask, so later steps cost
    // one bit test and not a walk through the method tables.
    if (!m_known) {
        MethodEnv* env = m_state.stage.env;
        VTable* own = env->toplevel()->toVTable(m_self);
        const uint32_t classes[] = { ClassNumber::qxTweenBasedAnimation, ClassNumber::qxSlideTweenAnimation,
            ClassNumber::qxObjectAnimation, ClassNumber::qxTextAnimation };
        m_overridden = 0;
        for (uint32_t id = kFirstStep; id <= kLastStep; ++id) {
            // Methods are compared by identity with all four library classes. A script subclass of
            // the text animation that leaves a step alone inherits one of their methods and counts
            // as library; one that declares its own version has a method none of the four holds.
            MethodInfo* method = own->requireMethodEnv(id)->method();
            bool library = false;
            for (uint32_t number : classes)
                library = library || kit::courseClass(env, number)->ivtable()->requireMethodEnv(id)->method() == method;
            // The bit is the distance from the first step: the step at `kFirstStep + 3` sets bit
            // 3, which is the value `takes` arrives at from the same dispatch id.
            if (!library)
                m_overridden |= 1u << (id - kFirstStep);
        }
        // The steps of one library class beside the base's: (class, dispatch id, bit).
        const std::array<std::array<uint32_t, 3>, 4> classSteps { {
            { ClassNumber::qxObjectAnimation, D::qxObjectAnimation_CreateTextAnimations, kCreateTextsBit },
            { ClassNumber::qxObjectAnimation, D::qxObjectAnimation_SyncTextAnimations, kSyncTextsBit },
            { ClassNumber::qxTextAnimation, D::qxTextAnimation_UpdateOffset, kUpdateOffsetBit },
            { ClassNumber::qxTextAnimation, D::qxTextAnimation_OffsetPoint_get, kOffsetPointBit },
        } };
        for (const auto& [number, id, bit] : classSteps) {
            // These ids have their meaning only in the class that declares the method and in its
            // subclasses. On another kind of animation the same number could stand for a different
            // method or for none, so the class is checked before the table is read.
            if (!kit::isInstanceOf(env, m_self, number))
                continue;
            VTable* library = kit::courseClass(env, number)->ivtable();
            if (own->requireMethodEnv(id)->method() != library->requireMethodEnv(id)->method())
                m_overridden |= 1u << bit;
        }
        // Set last, so that if a lookup above throws, the half-built mask isn't taken for a
        // finished one.
        m_known = true;
    }
    return (m_overridden & (1u << bit)) != 0;
}

// For the base's steps only: the id must lie between `kFirstStep` and `kLastStep`, since a smaller
// one would wrap around in the unsigned subtraction. The class-specific steps pass their named bit
// to `overrides` directly.
bool ScriptSteps::takes(uint32_t dispatchId) { return overrides(dispatchId - kFirstStep); }

// Wraps a call into script so that both sides see the same state: the engine's values go into the
// object's fields first, and what the method changed there is taken back afterwards. Without the
// first copy the override would read old fields; without the second its changes would be lost to
// the engine.
template <class Call> Atom ScriptSteps::aroundStartPos(Call call)
{
    MethodEnv* env = m_state.stage.env;
    auto* self = static_cast<EventDispatcherObject*>(atomObject(m_self));
    startPosFromEngine(self, env, m_state);
    Atom result = call(env);
    startPosToEngine(self, env, m_state);
    return result;
}

template <class L, uint32_t Min, uint32_t Max, class... Arguments>
Atom ScriptSteps::callOverride(const mvmplus::MethodRef<L, Min, Max>& step, Arguments... arguments)
{
    return aroundStartPos([&](MethodEnv* env) { return kit::callWithFrame(env, step, m_self, arguments...); });
}

template <class L, bool Writable> Atom ScriptSteps::readOverride(const mvmplus::PropertyRef<L, true, Writable>& step)
{
    return aroundStartPos([&](MethodEnv* env) { return kit::getWithFrame(env, step, m_self); });
}

// The bool steps share one contract: false means the class has no method of its own and no script
// was called, true means script has done the step. An override that calls its super method arrives
// in one of the bodies at the end, which run the engine's version without asking here again.
bool ScriptSteps::updateTarget(int32_t time, int32_t duration, bool reverse)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateTarget))
        return false;
    MethodEnv* env = m_state.stage.env;
    callOverride(
        Member::qxTweenBasedAnimation_UpdateTarget, kit::Ai(env, time), kit::Ai(env, duration), kit::A(reverse));
    return true;
}

// `out` is written only when the script method ran and returned a proper record. A method that
// returns something else ends in the TypeError of `propertiesOf`, with `out` as it was.
bool ScriptSteps::targetPropertiesAtTime(
    int32_t time, int32_t duration, bool reverse, anim::TweenAnimationProperties& out)
{
    if (!takes(D::qxTweenBasedAnimation_GetTargetPropertiesAtTime))
        return false;
    MethodEnv* env = m_state.stage.env;
    Atom record = callOverride(Member::qxTweenBasedAnimation_GetTargetPropertiesAtTime, kit::Ai(env, time),
        kit::Ai(env, duration), kit::A(reverse));
    out = propertiesOf(env, m_state, record);
    return true;
}

bool ScriptSteps::updateTargetFromProperties(anim::TweenAnimationProperties& props, int32_t time, bool reverse)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateTargetFromProperties))
        return false;
    MethodEnv* env = m_state.stage.env;
    Atom record = propertiesAtom(env, m_state, props);
    callOverride(Member::qxTweenBasedAnimation_UpdateTargetFromProperties, record, kit::Ai(env, time), kit::A(reverse));
    return true;
}

// Replaces `p` with the point the override returns. An override that returns nothing raises fault
// 1009, the null-reference error number, and `p` keeps its old value.
bool ScriptSteps::offsetCurPosition(anim::Point& p)
{
    if (!takes(D::qxTweenBasedAnimation_OffsetCurPosition)) {
        // With no override the engine's own step comes next, and it can't see that script has
        // emptied a field it depends on. The check is made here, before false is returned.
        if (m_state.offsetFieldMissing())
            throw anim::AnimationFault { 1009 }; // the script left a field the step reads null
        return false;
    }
    MethodEnv* env = m_state.stage.env;
    Atom q = callOverride(Member::qxTweenBasedAnimation_OffsetCurPosition, makePoint(env, p.x, p.y));
    if (kit::isNothing(q))
        throw anim::AnimationFault { 1009 };
    p = pointFigures(env, q);
    return true;
}

bool ScriptSteps::updateAlpha(double alpha)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateAlpha))
        return false;
    callOverride(Member::qxTweenBasedAnimation_UpdateAlpha, kit::num(m_state.stage.env, alpha));
    return true;
}

bool ScriptSteps::updateColorTransforms(const std::optional<std::vector<anim::ColorEffect>>& list)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateColorTransforms))
        return false;
    BaseObject* made = passedColorTransforms(m_state.stage.env, m_state, list);
    // `toAtom` can't be called through a null pointer, so a vector that wasn't made is passed as
    // the null atom.
    callOverride(Member::qxTweenBasedAnimation_UpdateColorTransforms, made ? made->toAtom() : nullObjectAtom);
    return true;
}

// Handles one effect, where `updateColorTransforms` handles the list. The two are separate steps
// with bits of their own, so a class may override either without the other.
bool ScriptSteps::updateColorTransform(const anim::ColorEffect& effect)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateColorTransform))
        return false;
    callOverride(
        Member::qxTweenBasedAnimation_UpdateColorTransform, passedColorTransform(m_state.stage.env, m_state, effect));
    return true;
}

bool ScriptSteps::removeColorTransforms()
{
    if (!takes(D::qxTweenBasedAnimation_RemoveColorTransforms))
        return false;
    callOverride(Member::qxTweenBasedAnimation_RemoveColorTransforms);
    return true;
}

// The saturation twin of `updateColorTransforms`: the vector's elements are remembered on the way
// out, so an override that passes them on unchanged gives the engine its exact effects back.
bool ScriptSteps::updateColorMatrixes(const std::optional<std::vector<anim::SaturationEffect>>& list)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateColorMatrixes))
        return false;
    BaseObject* made = passedColorMatrixes(m_state.stage.env, m_state, list);
    callOverride(Member::qxTweenBasedAnimation_UpdateColorMatrixes, made ? made->toAtom() : nullObjectAtom);
    return true;
}

bool ScriptSteps::updateColorMatrix(const anim::SaturationEffect& effect)
{
    if (!takes(D::qxTweenBasedAnimation_UpdateColorMatrix))
        return false;
    callOverride(
        Member::qxTweenBasedAnimation_UpdateColorMatrix, passedColorMatrix(m_state.stage.env, m_state, effect));
    return true;
}

bool ScriptSteps::removeColorMatrixes()
{
    if (!takes(D::qxTweenBasedAnimation_RemoveColorMatrixes))
        return false;
    callOverride(Member::qxTweenBasedAnimation_RemoveColorMatrixes);
    return true;
}

// Asks `overrides` for a named bit and not `takes`, because this method lies outside the base's
// range of dispatch ids. The same holds for the three steps that follow.
bool ScriptSteps::createTextAnimations()
{
    if (!overrides(kCreateTextsBit))
        return false;
    callOverride(Member::qxObjectAnimation_CreateTextAnimations);
    return true;
}

// Two answers are given: the return value says whether script ran the step, and `done` carries
// what the script method answered. `done` is left alone when the return value is false.
bool ScriptSteps::syncTextAnimations(double now, bool& done)
{
    if (!overrides(kSyncTextsBit))
        return false;
    done = mvmplus::atomToBoolean(
        callOverride(Member::qxObjectAnimation_SyncTextAnimations, kit::num(m_state.stage.env, now)));
    return true;
}

bool ScriptSteps::updateOffset()
{
    if (!overrides(kUpdateOffsetBit))
        return false;
    callOverride(Member::qxTextAnimation_UpdateOffset);
    return true;
}

// `OffsetPoint` is a getter in script, so it is read as a property and not called. The fields are
// still exchanged around the read, since a getter can run any script code.
bool ScriptSteps::offsetPoint(anim::Point& p)
{
    if (!overrides(kOffsetPointBit))
        return false;
    MethodEnv* env = m_state.stage.env;
    Atom q = readOverride(Member::qxTextAnimation_OffsetPoint);
    if (kit::isNothing(q))
        throw anim::AnimationFault { 1009 };
    p = pointFigures(env, q);
    return true;
}

// ---- the start position ----

namespace {

// Two NaN coordinates count as equal, although `==` says they differ. Otherwise a position such as
// (NaN, 5) would look changed at each exchange and be written again and again.
bool samePosition(anim::Point a, anim::Point b)
{
    auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
    return same(a.x, b.x) && same(a.y, b.y);
}

} // namespace

// Brings the engine's list of tweens in line with the script's entry array. With the engine
// holding [A, B] and the array [A, C], the second pair differs, so the whole list is rebuilt as
// [A, C]; if all pairs are the same objects in the same order, nothing is touched.
void entriesToEngine(EventDispatcherObject* self, MethodEnv* env, TweenState& state)
{
    anim::TweenBasedAnimation* a = state.tweens();
    if (!a)
        return;
    ArrayObject* list = baseFields(self, env)->m_arrTweens;
    std::vector<std::shared_ptr<anim::TweenEvent>>& events = a->tweens();
    // A null array counts as no entries: an engine list that is empty too is left as it is, and a
    // filled one is emptied.
    const uint32_t count = list ? kit::lengthOf(env, list->toAtom()) : 0;
    bool same = count == events.size();
    for (uint32_t i = 0; same && i < count; ++i) {
        TweenEventState* entry = tweenEventState(env, kit::itemOf(env, list->toAtom(), i));
        // Entries are compared by the engine event they hold, not by their contents, so an entry
        // changed in place still counts as the same. An element that isn't a tween entry only ends
        // the comparison here; the loop below reports it.
        same = entry && entry->event == events[i];
    }
    if (same)
        return;
    // The new list is built on the side, so that an element of the wrong type throws while the
    // engine's list is still whole.
    std::vector<std::shared_ptr<anim::TweenEvent>> read;
    for (uint32_t i = 0; i < count; ++i) {
        TweenEventState* entry = tweenEventState(env, kit::itemOf(env, list->toAtom(), i));
        if (!entry)
            env->toplevel()->throwTypeError(kErrorTypeCoercionFailed, "the entry", "qxTweenEvent");
        read.push_back(entry->event);
    }
    // The replaced events are moved to `retired` and not released, so that pointers to them stay
    // valid while they are held there. Events that stay in the list are covered too, because
    // `read` has its own share in them.
    for (std::shared_ptr<anim::TweenEvent>& gone : events)
        state.retired.push_back(std::move(gone));
    events = std::move(read);
    state.stage.env = env;
    // The masks are noted afresh because the stage's records came from the old entries.
    noteEntryMasks(state.stage, list ? list->toAtom() : nullObjectAtom);
}

// Carries script's changes from the object's fields to the engine. Target and entry list come
// first, then rotation and the text flag, then the fields of the particular kind, and the start
// position last. Without an engine animation it does nothing.
void startPosToEngine(EventDispatcherObject* self, MethodEnv* env, TweenState& state)
{
    anim::TweenBasedAnimation* animation = state.tweens();
    if (!animation)
        return;
    // The base's fields the script changed since they were last exchanged, then the kind's own:
    // the target and the entry list as the fields hold them.
    auto* f = baseFields(self, env);
    state.stage.target = f->m_oTarget;
    entriesToEngine(self, env, state);
    f = baseFields(self, env);
    // The field is compared with the value last exchanged, not with the engine's present one. If
    // 10 was exchanged and the engine has since moved to 30, a field still at 10 is no change by
    // script and the 30 stays; a field of 45 is one and is set. Before the first exchange the
    // value is set in any case.
    if (!state.startRotationCopied || !sameFieldNumber(f->m_nStartRotation, *state.startRotationCopied))
        animation->setStartRotation(f->m_nStartRotation);
    state.startRotationCopied = f->m_nStartRotation;
    if (!state.keepTextCopied || (f->m_bKeepTextWithShape != 0) != *state.keepTextCopied)
        animation->setKeepTextWithShape(f->m_bKeepTextWithShape != 0);
    state.keepTextCopied = f->m_bKeepTextWithShape != 0;
    state.fieldsToEngine(self, env);
    tapestry::PointObject* field = baseFields(self, env)->m_ptStartPos;
    // A null start position in the field isn't passed on; the engine keeps the one it has.
    if (!field)
        return;
    anim::Point value { field->m_slots.x, field->m_slots.y };
    // Both the point object and its figures must match the last exchange. After (10, 20) was
    // exchanged, script may set x to 15 on the same object, or put in a new point that is also
    // (10, 20); both count as set by script and reach the engine.
    if (field == state.startPosPoint && samePosition(value, state.startPosValue))
        return;
    animation->setStartPos(value);
    state.startPosPoint = field;
    state.startPosValue = value;
}

// The opposite direction to `startPosToEngine`. Rotation and the text flag are written
// unconditionally, and the copies kept of them make the next `startPosToEngine` see only what
// script changes from here on.
void startPosFromEngine(EventDispatcherObject* self, MethodEnv* env, TweenState& state)
{
    anim::TweenBasedAnimation* animation = state.tweens();
    if (!animation)
        return;
    auto* f = baseFields(self, env);
    f->m_nStartRotation = animation->startRotation();
    f->m_bKeepTextWithShape = animation->keepTextWithShape();
    state.startRotationCopied = f->m_nStartRotation;
    state.keepTextCopied = animation->keepTextWithShape();
    state.fieldsFromEngine(self, env);
    anim::Point value = animation->startPos();
    // The field keeps what the script put there as long as the engine has not moved on since.
    if (state.startPosPoint && samePosition(value, state.startPosValue))
        return;
    // A new point takes the place of the old one instead of the old one being changed, so a point
    // that script still holds from earlier keeps its figures. Remembering the new object and its
    // value marks this as the last exchange.
    tapestry::PointObject* made = pointObject(env, value);
    storeObject(self, &baseFields(self, env)->m_ptStartPos, made);
    state.startPosPoint = made;
    state.startPosValue = value;
}

} // namespace tweenscript

// ---- the steps' bodies ----

namespace {

// The state of the animation a step is called on, ready for the engine at this env.
TweenState& stepState(EventDispatcherObject* self, MethodEnv* env)
{
    // Checks what a step can't do without: the native state, its engine animation and a target. If
    // one is missing, for instance when script calls a step before a target is set, the
    // null-access TypeError is raised before the engine runs.
    auto* f = baseFields(self, env);
    TweenState* state = stateOf<TweenState>(f->m_oTweensState);
    if (!state || !state->tweens() || kit::isNothing(f->m_oTarget))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The environment is set for each call, as `ScriptSteps` and the conversions take theirs from
    // the stage and must not work with that of an earlier call.
    state->stage.env = env;
    state->prepare();
    return *state;
}

// Runs one step of the engine's animation of the kind `Kind` (the class whose body is running).
template <typename Kind, typename Body> auto runStep(EventDispatcherObject* self, MethodEnv* env, Body body)
{
    TweenState& state = stepState(self, env);
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    // `Kind` is the class whose body is running, while the engine object may be of a class derived
    // from it. The cast fails if a body runs on an animation of another kind, such as the slide
    // body on a plain text animation, and this is reported as a null access.
    auto* animation = dynamic_cast<Kind*>(state.tweens());
    if (!animation)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return withStartPos(self, env, state, [&] { return runEngine(env, [&] { return body(*animation, state); }); });
}

template <typename Kind>
BaseObject* propertiesStep(EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    // Checked before `runStep`, so a missing entry list is reported ahead of a missing target or
    // state.
    if (!baseFields(self, env)->m_arrTweens)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // no entry list
    return runStep<Kind>(self, env, [&](Kind& a, TweenState& state) {
        // The qualified call switches off virtual dispatch. A plain call on a text animation would
        // run the text version even when script asked for the base's through super. The other step
        // templates name `Kind` for the same reason.
        anim::TweenAnimationProperties props = a.Kind::targetPropertiesAtTime(time, duration, reverse);
        return atomObject(propertiesAtom(env, state, props));
    });
}

// Applies a record and writes back what the engine changed on the way. `propertiesOf` checks the
// record first, so the writes at the end are reached only with a real one.
template <typename Kind>
void applyStep(EventDispatcherObject* self, BaseObject* record, int32_t time, bool reverse, MethodEnv* env)
{
    runStep<Kind>(self, env, [&](Kind& a, TweenState& state) {
        anim::TweenAnimationProperties props = propertiesOf(env, state, record ? record->toAtom() : nullObjectAtom);
        a.Kind::updateTargetFromProperties(props, time, reverse);
        // The record as the application left it: the position offset, the skew's registration point.
        auto* f = recordFields(record, env);
        storeObject(record, &f->Position, pointObject(env, props.position));
        // Position is written back whatever it is, but the registration point only if the engine
        // has one; otherwise the record keeps the `SkewReg` script gave it.
        if (props.skewReg)
            storeObject(record, &recordFields(record, env)->SkewReg, pointObject(env, props.skewReg));
    });
}

// The offset position: the same point moved (`inPlace`), or a new one.
template <typename Kind>
tapestry::PointObject* offsetStep(EventDispatcherObject* self, tapestry::PointObject* p, MethodEnv* env, bool inPlace)
{
    // The argument is read and checked before the engine's state is looked at, and the figures are
    // copied, so the engine works on its own point and not on the script object.
    std::optional<anim::Point> point = pointOf(env, p);
    if (!point)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return runStep<Kind>(self, env, [&](Kind& a, TweenState& state) {
        // `ScriptSteps::offsetCurPosition` makes this check only when there is no override. An
        // override that calls its super method comes in here instead, so the check is needed in
        // this place too.
        if (state.offsetFieldMissing())
            throw anim::AnimationFault { 1009 }; // the script left a field the step reads null
        anim::Point q = a.Kind::offsetCurPosition(*point);
        if (!inPlace)
            return pointObject(env, q);
        // The caller's own point is changed and returned. If (100, 50) moves to (110, 50), the
        // variable script passed in now reads 110 as well; with `inPlace` false it would still
        // read 100 and the result would be a second object.
        auto* f = kit::slots<mvmplus::api::PointInstanceSlots>(env, p);
        f->x = q.x;
        f->y = q.y;
        return p;
    });
}

template <typename Kind> void alphaStep(EventDispatcherObject* self, double alpha, MethodEnv* env)
{
    runStep<Kind>(self, env, [&](Kind& a, TweenState&) { a.Kind::updateAlpha(alpha); });
}

// A null transform becomes the null atom and raises the TypeError in `engineColorTransform`.
// Bodies that accept null must therefore return before they call this.
template <typename Kind>
void colorTransformStep(EventDispatcherObject* self, tapestry::ColorTransformObject* ct, MethodEnv* env)
{
    runStep<Kind>(self, env, [&](Kind& a, TweenState& state) {
        a.Kind::updateColorTransform(engineColorTransform(env, state, ct ? ct->toAtom() : nullObjectAtom));
    });
}

// The same rule as in `colorTransformStep`: null ends in a TypeError unless the calling body has
// sorted it out beforehand.
template <typename Kind> void colorMatrixStep(EventDispatcherObject* self, BaseObject* cm, MethodEnv* env)
{
    runStep<Kind>(self, env, [&](Kind& a, TweenState& state) {
        a.Kind::updateColorMatrix(engineColorMatrix(env, state, cm ? cm->toAtom() : nullObjectAtom));
    });
}

template <typename Kind> void removeTransformsStep(EventDispatcherObject* self, MethodEnv* env)
{
    runStep<Kind>(self, env, [&](Kind& a, TweenState&) { a.Kind::removeColorTransforms(); });
}

template <typename Kind> void removeMatrixesStep(EventDispatcherObject* self, MethodEnv* env)
{
    runStep<Kind>(self, env, [&](Kind& a, TweenState&) { a.Kind::removeColorMatrixes(); });
}

using Base = anim::TweenBasedAnimation;
using Slide = anim::SlideTweenAnimation;
using Object = anim::ObjectAnimation;
using Text = anim::TextAnimation;

} // namespace

// qxTweenBasedAnimation

void qxTweenBasedAnimation_UpdateTargetFromProperties(
    EventDispatcherObject* self, BaseObject* props, int32_t time, bool reverse, MethodEnv* env)
{
    applyStep<Base>(self, props, time, reverse, env);
}

BaseObject* qxTweenBasedAnimation_GetTargetPropertiesAtTime(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    return propertiesStep<Base>(self, time, duration, reverse, env);
}

tapestry::PointObject* qxTweenBasedAnimation_OffsetCurPosition(
    EventDispatcherObject* self, tapestry::PointObject* p, MethodEnv* env)
{
    // The base moves the point it was given, so the result and the argument are the same object.
    return offsetStep<Base>(self, p, env, true);
}

void qxTweenBasedAnimation_UpdateAlpha(EventDispatcherObject* self, double alpha, MethodEnv* env)
{
    alphaStep<Base>(self, alpha, env);
}

// A null list is allowed here and reaches the engine as `nullopt`. The elements are converted
// inside `runStep`, so an element that is null raises its error after the state and target have
// been checked.
void qxTweenBasedAnimation_UpdateColorTransforms(EventDispatcherObject* self, BaseObject* list, MethodEnv* env)
{
    runStep<Base>(self, env, [&](Base& a, TweenState& state) {
        a.Base::updateColorTransforms(colorTransformsOf(env, state, list ? list->toAtom() : nullObjectAtom));
    });
}

void qxTweenBasedAnimation_UpdateColorTransform(
    EventDispatcherObject* self, tapestry::ColorTransformObject* ct, MethodEnv* env)
{
    // Unlike the bodies of the derived classes, the base's has no early return for null, so null
    // raises the TypeError.
    colorTransformStep<Base>(self, ct, env);
}

void qxTweenBasedAnimation_RemoveColorTransforms(EventDispatcherObject* self, MethodEnv* env)
{
    removeTransformsStep<Base>(self, env);
}

void qxTweenBasedAnimation_UpdateColorMatrixes(EventDispatcherObject* self, BaseObject* list, MethodEnv* env)
{
    runStep<Base>(self, env, [&](Base& a, TweenState& state) {
        a.Base::updateColorMatrixes(colorMatrixesOf(env, state, list ? list->toAtom() : nullObjectAtom));
    });
}

void qxTweenBasedAnimation_UpdateColorMatrix(EventDispatcherObject* self, BaseObject* cm, MethodEnv* env)
{
    colorMatrixStep<Base>(self, cm, env);
}

void qxTweenBasedAnimation_RemoveColorMatrixes(EventDispatcherObject* self, MethodEnv* env)
{
    removeMatrixesStep<Base>(self, env);
}

// qxSlideTweenAnimation

tapestry::PointObject* qxSlideTweenAnimation_OffsetCurPosition(
    EventDispatcherObject* self, tapestry::PointObject* p, MethodEnv* env)
{
    // The slide animation returns a new point and leaves the argument as it was, which differs
    // from the base and the text animation. Code that relies on its argument being moved can't be
    // shared between them.
    return offsetStep<Slide>(self, p, env, false);
}

void qxSlideTweenAnimation_UpdateColorTransform(
    EventDispatcherObject* self, tapestry::ColorTransformObject* ct, MethodEnv* env)
{
    // A null transform is ignored here. The return comes before the state is looked at, so no
    // error is raised even if the target is missing.
    if (!ct)
        return;
    colorTransformStep<Slide>(self, ct, env);
}

void qxSlideTweenAnimation_UpdateColorMatrix(EventDispatcherObject* self, BaseObject* cm, MethodEnv* env)
{
    if (!cm)
        return;
    colorMatrixStep<Slide>(self, cm, env);
}

// qxObjectAnimation

void qxObjectAnimation_UpdateTargetFromProperties(
    EventDispatcherObject* self, BaseObject* props, int32_t time, bool reverse, MethodEnv* env)
{
    // Runs the object animation's version of the step, with the same write-back into the record as
    // the base's.
    applyStep<Object>(self, props, time, reverse, env);
}

void qxObjectAnimation_UpdateAlpha(EventDispatcherObject* self, double alpha, MethodEnv* env)
{
    alphaStep<Object>(self, alpha, env);
}

void qxObjectAnimation_UpdateColorTransform(
    EventDispatcherObject* self, tapestry::ColorTransformObject* ct, MethodEnv* env)
{
    if (!ct)
        return;
    colorTransformStep<Object>(self, ct, env);
}

void qxObjectAnimation_RemoveColorTransforms(EventDispatcherObject* self, MethodEnv* env)
{
    removeTransformsStep<Object>(self, env);
}

void qxObjectAnimation_UpdateColorMatrix(EventDispatcherObject* self, BaseObject* cm, MethodEnv* env)
{
    // Null is ignored quietly, as in the slide animation's body, and the filters already applied
    // are left alone; taking them off is a step of its own.
    if (!cm)
        return;
    colorMatrixStep<Object>(self, cm, env);
}

void qxObjectAnimation_RemoveColorMatrixes(EventDispatcherObject* self, MethodEnv* env)
{
    removeMatrixesStep<Object>(self, env);
}

// qxTextAnimation

namespace {

// The shape that owns a text piece, which these steps read (1009 while its field holds none).
void requireTextOwner(EventDispatcherObject* self, MethodEnv* env)
{
    // Reads the field of the script object itself, so it notices an owner that script has cleared
    // since the animation was made.
    if (kit::isNothing(kit::slots<qxTextAnimationInstanceSlots>(env, self)->m_oTargetOwner))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
}

} // namespace

void qxTextAnimation_UpdateTargetFromProperties(
    EventDispatcherObject* self, BaseObject* props, int32_t time, bool reverse, MethodEnv* env)
{
    // The owner is checked before the record, the state and the target, so a missing owner is the
    // error reported when several of them are missing. Applying and collecting properties make
    // this check; the text animation's offset and colour bodies don't.
    requireTextOwner(self, env);
    applyStep<Text>(self, props, time, reverse, env);
}

BaseObject* qxTextAnimation_GetTargetPropertiesAtTime(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    requireTextOwner(self, env);
    return propertiesStep<Text>(self, time, duration, reverse, env);
}

tapestry::PointObject* qxTextAnimation_OffsetCurPosition(
    EventDispatcherObject* self, tapestry::PointObject* p, MethodEnv* env)
{
    // Moves the given point in place, like the base and unlike the slide animation.
    return offsetStep<Text>(self, p, env, true);
}

void qxTextAnimation_UpdateColorTransform(
    EventDispatcherObject* self, tapestry::ColorTransformObject* ct, MethodEnv* env)
{
    // Null is ignored as in the slide and object animations, before the state or the target is
    // checked.
    if (!ct)
        return;
    colorTransformStep<Text>(self, ct, env);
}

void qxTextAnimation_UpdateColorMatrix(EventDispatcherObject* self, BaseObject* cm, MethodEnv* env)
{
    if (!cm)
        return;
    colorMatrixStep<Text>(self, cm, env);
}

void qxTextAnimation_RemoveColorTransforms(EventDispatcherObject* self, MethodEnv* env)
{
    removeTransformsStep<Text>(self, env);
}

void qxTextAnimation_RemoveColorMatrixes(EventDispatcherObject* self, MethodEnv* env)
{
    removeMatrixesStep<Text>(self, env);
}

} // namespace mvmplus::courseplayer::compiled
